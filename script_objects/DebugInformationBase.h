#pragma once

#include "script_objects/DebugableObject.h"

#include <juce_graphics/juce_graphics.h>

namespace taiv
{

/** One entry of the script debugger's watch list: a named thing with its
    kind, texts and children, optionally standing for a debuggable object.
    Read on the message thread; entries may outlive what they describe and
    then answer from their defaults. */
class DebugInformationBase : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<DebugInformationBase>;

    ~DebugInformationBase() override = default;

    virtual int getType() const
    {
        auto* o = getObjectConst();
        return o != nullptr ? o->getSubTypeNumber() : 0;
    }

    virtual int getNumChildElements() const
    {
        auto* o = getObjectConst();
        return o != nullptr ? juce::jmax (0, o->getNumChildElements()) : 0;
    }

    virtual Ptr getChildElement (int index)
    {
        auto* o = getObject();
        return o != nullptr ? o->getChildElement (index) : nullptr;
    }

    virtual juce::String getTextForName() const
    {
        auto* o = getObjectConst();
        return o != nullptr ? o->getDebugName() : "undefined";
    }

    virtual juce::String getCategory() const
    {
        auto* o = getObjectConst();
        return o != nullptr ? o->getCategory() : juce::String();
    }

    virtual DebugableObjectBase::Location getLocation() const
    {
        auto* o = getObjectConst();
        return o != nullptr ? o->getLocation() : DebugableObjectBase::Location();
    }

    virtual juce::String getTextForDataType() const { return "unknown"; }

    virtual juce::String getTextForType() const
    {
        auto* o = getObjectConst();
        return o != nullptr ? o->getDebugDataType() : "undefined";
    }

    virtual juce::String getTextForValue() const
    {
        auto* o = getObjectConst();
        return o != nullptr ? o->getDebugValue() : "empty";
    }

    virtual bool isWatchable() const
    {
        auto* o = getObjectConst();
        return o != nullptr ? o->isWatchable() : true;
    }

    virtual bool isAutocompleteable() const
    {
        auto* o = getObjectConst();
        return o != nullptr ? o->isAutocompleteable() : true;
    }

    virtual juce::String getCodeToInsert() const { return {}; }

    /** The help text shown with the entry; empty unless an entry says more. */
    virtual juce::AttributedString getDescription() const { return {}; }

    /** The popup the debugger shows for the entry: the watched object's own
        one, told the entry's code text first; none without an object. */
    virtual std::unique_ptr<juce::Component> createPopupComponent()
    {
        if (auto* o = getObject())
        {
            o->currentExpression = getCodeToInsert();
            return o->createPopupComponent();
        }

        return {};
    }

    virtual DebugableObjectBase* getObject() { return nullptr; }
    virtual const DebugableObjectBase* getObjectConst() const { return nullptr; }
};

/** What gives the debugger its watch entries: the script engine. */
class ApiProviderBase
{
public:
    virtual ~ApiProviderBase() = default;

    virtual int getNumWatchEntries() const = 0;
    virtual DebugInformationBase::Ptr getWatchEntry (int index) const = 0;
    virtual void getWatchTypeBadge (int type, juce::Colour& colour, char& letter) const = 0;
    virtual juce::String getWatchTooltip (const juce::String& expression) = 0;
    virtual DebugableObjectBase* getWatchObject (const juce::String& expression) = 0;

    /** The object of the first entry whose name text is `token`, or null. */
    DebugableObjectBase* findDebugObject (const juce::String& token) const
    {
        if (token.isEmpty())
            return nullptr;

        for (int i = 0; i < getNumWatchEntries(); ++i)
            if (auto entry = getWatchEntry (i))
                if (entry->getTextForName() == token)
                    return entry->getObject();

        return nullptr;
    }
};

} // namespace taiv
