#pragma once

#include "script_objects/DebugInformationBase.h"

namespace taiv
{

/** The base of a debugger popup that shows one script object. It remembers
    the expression of the entry it was opened from and, once a recompile
    has destroyed its object, finds the new object of that expression among
    the engine's entries. Mixed into a component; message thread. */
class ComponentForDebugInformation
{
public:
    /** The entries a search visits at most, and how deep it goes: values
        that hold themselves give endless children. */
    static constexpr int maxSearchEntries = 4096;
    static constexpr int maxSearchDepth = 16;

    ComponentForDebugInformation (DebugableObjectBase* object, ApiProviderBase::Holder* holder);
    virtual ~ComponentForDebugInformation();

    /** Called once the search has bound a new object. */
    virtual void refreshAfterSearch() {}

    /** What the holder's notifyDebugViews calls: finds the object again and
        repaints the component this is mixed into. */
    virtual void updateDebugView();

    /** Rebinds to the live object of the remembered expression when the
        object is gone. Does nothing while the object lives, without a
        holder, or while the holder is busy or writing its entries (the
        next update tries again). */
    void searchDebugObject();

    DebugableObjectBase* getDebugObject() const noexcept { return debugObject.get(); }

    template <class ObjectType> ObjectType* getObject() const noexcept
    {
        return dynamic_cast<ObjectType*> (debugObject.get());
    }

    ApiProviderBase::Holder* getHolder() const noexcept { return holder.get(); }

    /** The holder's lock, or the view's own once the holder is gone. */
    juce::ReadWriteLock& getDebugLock() const noexcept;

    const juce::String& getRememberedName() const noexcept { return rememberedName; }

    /** "no object", centred: what a view shows while it is unbound. */
    static void paintNoObject (juce::Graphics& g, juce::Rectangle<int> area);

private:
    bool searchEntry (DebugInformationBase& entry, int depth, int& budget);

    mutable juce::ReadWriteLock ownLock;
    juce::String rememberedName;
    juce::WeakReference<ApiProviderBase::Holder> holder;
    juce::WeakReference<DebugableObjectBase> debugObject;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ComponentForDebugInformation)
};

} // namespace taiv
