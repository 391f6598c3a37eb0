#pragma once

#include "script_objects/DebugInformationBase.h"

#include <functional>

namespace taiv
{

/** The type text of a value as the watch table shows it. */
juce::String varTypeText (const juce::var& v);

/** The value text of a value as the watch table shows it. */
juce::String varValueText (const juce::var& v);

/** "[a, b, c, d, (...)]": at most four elements; an array nested in itself
    or deeper than six levels writes as "[...]". */
juce::String arrayDebugText (const juce::var& v);

/** A watch entry that stands for a value. Made after a compile on the
    compiling thread, read on the message thread. */
class DebugInformation : public DebugInformationBase
{
public:
    explicit DebugInformation (int entryKind) : kind (entryKind) {}

    virtual juce::var getValue() const = 0;

    int getType() const override { return kind; }
    juce::String getTextForDataType() const override { return varTypeText (getValue()); }

    /** The object's own popup, else the JSON view of an object or array value
        (when the interface has registered one). */
    std::unique_ptr<juce::Component> createPopupComponent() override;
    juce::String getCodeToInsert() const override { return getTextForName(); }
    juce::String getExpressionText() const override { return getCodeToInsert(); }

    const int kind;
};

/** An entry for a debuggable object, held weakly. */
class DebugableObjectInformation : public DebugInformation
{
public:
    DebugableObjectInformation (DebugableObjectBase* o, int entryKind, const juce::String& namePrefix = {})
        : DebugInformation (entryKind), object (o), prefix (namePrefix) {}

    juce::var getValue() const override { return {}; }
    juce::String getTextForName() const override;
    juce::String getTextForType() const override;
    juce::String getTextForValue() const override;
    juce::String getCodeToInsert() const override;
    bool isWatchable() const override;

    DebugableObjectBase* getObject() override { return object.get(); }
    const DebugableObjectBase* getObjectConst() const override { return object.get(); }

    juce::WeakReference<DebugableObjectBase> object;
    juce::String prefix;
};

/** An entry whose value is read on demand, so it always shows the current
    value of a slot it does not own. */
class LambdaValueInformation : public DebugInformation
{
public:
    using ValueFunction = std::function<juce::var()>;

    LambdaValueInformation (const ValueFunction& f, const juce::Identifier& entryName, const juce::String& namePrefix,
                            int entryKind, const DebugableObjectBase::Location& l)
        : DebugInformation (entryKind), valueFunction (f), name (entryName.toString()), prefix (namePrefix), location (l) {}

    ~LambdaValueInformation() override { masterReference.clear(); }

    juce::var getValue() const override { return valueFunction ? valueFunction() : juce::var(); }
    juce::String getTextForName() const override;
    juce::String getTextForType() const override { return varTypeText (getValue()); }
    juce::String getTextForValue() const override { return varValueText (getValue()); }
    DebugableObjectBase::Location getLocation() const override { return location; }
    int getNumChildElements() const override;
    Ptr getChildElement (int index) override;

    DebugableObjectBase* getObject() override;
    const DebugableObjectBase* getObjectConst() const override;

    ValueFunction valueFunction;
    juce::String name;
    juce::String prefix;
    DebugableObjectBase::Location location;

    JUCE_DECLARE_WEAK_REFERENCEABLE (LambdaValueInformation)
};

/** Makes a plain dynamic object debuggable: its methods and other
    properties become the function and constant lists. */
class DynamicDebugableObjectWrapper : public DebugableObjectBase
{
public:
    DynamicDebugableObjectWrapper (juce::DynamicObject* t, const juce::Identifier& objectId, const juce::Identifier& instanceId)
        : objectName (objectId), instanceName (instanceId), target (t) {}

    juce::Identifier getObjectName() const override { return objectName; }
    juce::String getDebugValue() const override { return instanceName.toString(); }
    juce::Identifier getInstanceName() const override { return instanceName; }
    void getAllFunctionNames (juce::Array<juce::Identifier>& names) const override;
    void getAllConstants (juce::Array<juce::Identifier>& names) const override;
    juce::var getConstantValue (int index) const override;

    juce::Identifier objectName;
    juce::Identifier instanceName;
    juce::DynamicObject::Ptr target;
};

/** An entry for one property of a dynamic object, which it keeps alive. */
class DynamicObjectDebugInformation : public DebugInformation
{
public:
    DynamicObjectDebugInformation (juce::DynamicObject* o, const juce::Identifier& propertyId, int entryKind)
        : DebugInformation (entryKind), owner (o), id (propertyId) {}

    juce::var getValue() const override { return owner != nullptr ? owner->getProperty (id) : juce::var(); }
    juce::String getTextForName() const override { return id.toString(); }
    juce::String getTextForType() const override { return varTypeText (getValue()); }
    juce::String getTextForValue() const override { return varValueText (getValue()); }
    bool isWatchable() const override;
    int getNumChildElements() const override;
    Ptr getChildElement (int index) override;

    DebugableObjectBase* getObject() override;
    const DebugableObjectBase* getObjectConst() const override;

    juce::DynamicObject::Ptr owner;
    juce::Identifier id;
    std::unique_ptr<DynamicDebugableObjectWrapper> wrapper;
};

/** An entry whose texts all come from a debuggable object. */
class ObjectDebugInformation : public DebugInformationBase
{
public:
    ObjectDebugInformation (DebugableObjectBase* o, int entryKind = -1) : kind (entryKind), object (o) {}

    int getType() const override;
    juce::String getTextForName() const override;
    juce::String getTextForDataType() const override { return "unknown"; }
    juce::String getTextForType() const override;
    juce::String getTextForValue() const override;
    juce::String getCodeToInsert() const override;
    juce::String getExpressionText() const override { return getCodeToInsert(); }

    DebugableObjectBase* getObject() override { return object.get(); }
    const DebugableObjectBase* getObjectConst() const override { return object.get(); }

    int kind;
    juce::WeakReference<DebugableObjectBase> object;
};

/** An entry whose texts are plain fields, for things no object stands behind. */
class SettableDebugInfo : public DebugInformationBase
{
public:
    int getType() const override { return kind; }
    juce::String getTextForName() const override { return name; }
    juce::String getCategory() const override { return category; }
    juce::String getTextForDataType() const override { return dataTypeText; }
    juce::String getTextForType() const override { return typeText; }
    juce::String getTextForValue() const override { return valueText; }
    bool isWatchable() const override { return watchable; }
    bool isAutocompleteable() const override { return autocompleteable; }
    juce::String getCodeToInsert() const override { return codeToInsert; }
    juce::AttributedString getDescription() const override { return description; }

    int kind = 0;
    juce::String name, typeText, dataTypeText, valueText, codeToInsert, category;
    juce::AttributedString description;
    bool watchable = false;
    bool autocompleteable = false;
};

} // namespace taiv
