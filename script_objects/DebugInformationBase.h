#pragma once

#include "script_objects/DebugableObject.h"

#include <juce_graphics/juce_graphics.h>

#include <atomic>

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

    /** The code that names the entry's object, by which a debug view finds it
        again after a recompile; empty for entries that name nothing. */
    virtual juce::String getExpressionText() const { return {}; }

    /** The help text shown with the entry; empty unless an entry says more. */
    virtual juce::AttributedString getDescription() const { return {}; }

    /** The popup the debugger shows for the entry: the watched object's own
        one, told the entry's expression first; none without an object. */
    virtual std::unique_ptr<juce::Component> createPopupComponent()
    {
        if (auto* o = getObject())
        {
            o->currentExpression = getExpressionText();
            return o->createPopupComponent();
        }

        return {};
    }

    virtual DebugableObjectBase* getObject() { return nullptr; }
    virtual const DebugableObjectBase* getObjectConst() const { return nullptr; }
};

class ComponentForDebugInformation;

/** What gives the debugger its watch entries: the script engine. */
class ApiProviderBase
{
public:
    class Holder;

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

/** What debug views reach a script engine through: the script processor,
    whose engine every compile replaces. The compile holds the debug lock for
    writing while it swaps the engine or rebuilds its entries and raises the
    busy flag for its whole run; views read under the lock and give up while
    the flag is up. Views are registered and told on the message thread. */
class ApiProviderBase::Holder
{
public:
    Holder();
    virtual ~Holder();

    /** The current engine, or null. */
    virtual ApiProviderBase* getProviderBase() = 0;

    virtual int getCodeFontSize() const { return 15; }

    /** Every registered view that is still alive updates: it finds its
        object again and repaints. From another thread the call is posted to
        the message thread. */
    virtual void notifyDebugViews();

    juce::ReadWriteLock& getDebugLock() const noexcept { return debugLock; }

    bool isDebugBusy() const noexcept { return debugBusy.load(); }
    void setDebugBusy (bool shouldBeBusy) noexcept { debugBusy.store (shouldBeBusy); }

    /** Message thread; views register themselves when made. */
    void addDebugView (ComponentForDebugInformation* view);
    void removeDebugView (ComponentForDebugInformation* view);
    int getNumDebugViews() const noexcept { return debugViews.size(); }

protected:
    /** First thing in the most derived destructor: views read the holder as
        gone from now on, while the engine still exists. */
    void detachDebugViews();

private:
    mutable juce::ReadWriteLock debugLock;
    std::atomic<bool> debugBusy { false };
    juce::Array<juce::WeakReference<ComponentForDebugInformation>> debugViews;

    JUCE_DECLARE_WEAK_REFERENCEABLE (Holder)
};

} // namespace taiv
