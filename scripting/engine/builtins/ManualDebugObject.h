#pragma once

#include "script_objects/DebugInformation.h"

#include <memory>

namespace taiv
{

namespace ManualDebugObject
{
/** A watch entry that owns the documentation object it shows. */
class Holder : public ObjectDebugInformation
{
public:
    explicit Holder (DebugableObjectBase* newObject);

    DebugableObjectBase* getObject() override { return ownedObject.get(); }
    const DebugableObjectBase* getObjectConst() const override { return ownedObject.get(); }

    std::unique_ptr<DebugableObjectBase> ownedObject;
};
} // namespace ManualDebugObject

/** Documents the graphics object `g` that paint routines receive. */
class ManualGraphicsObject : public DebugableObjectBase
{
public:
    juce::Identifier getObjectName() const override { return "Graphics"; }
    bool isWatchable() const override { return false; }
    juce::Identifier getInstanceName() const override { return "g"; }
    void getAllFunctionNames (juce::Array<juce::Identifier>&) const override {}
};

/** Documents the mouse-event object of mouse callbacks, property by property. */
class ManualEventObject : public DebugableObjectBase
{
public:
    juce::Identifier getObjectName() const override { return "event"; }
    int getSubTypeNumber() const override { return 2; }
    bool isWatchable() const override { return false; }
    int getNumChildElements() const override;
    juce::ReferenceCountedObjectPtr<DebugInformationBase> getChildElement (int index) override;
    juce::Identifier getInstanceName() const override { return "event"; }
    juce::ReferenceCountedObjectPtr<DebugInformationBase> getChildElementByName (const juce::Identifier& name) override;
    void getAllConstants (juce::Array<juce::Identifier>& names) const override;

    /** The callback property names of the mouse-callback component, in order. */
    static const juce::StringArray& getPropertyNames();
};

} // namespace taiv
