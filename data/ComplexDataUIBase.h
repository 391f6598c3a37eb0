#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

namespace taiv
{

class PooledUIUpdater;

/** The event hub of a complex data object: tells its listeners that the data
    changed. Sends from any thread; listeners are called under the hub's lock on
    the sending thread. Delivery through the pooled interface timer comes with
    the hub's timer; until then asynchronous events stay pending. */
class ComplexDataUIUpdaterBase
{
public:
    enum class EventType
    {
        Idle = 0,
        DisplayValue,
        ContentEdit,
        ContentReplaced
    };

    class EventListener
    {
    public:
        virtual ~EventListener() { masterReference.clear(); }
        virtual void onComplexDataEvent (EventType t, const juce::var& value) = 0;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (EventListener)
    };

    virtual ~ComplexDataUIUpdaterBase() = default;

    void addEventListener (EventListener* l);
    void removeEventListener (EventListener* l);

    /** Called with the lock held after the pooled updater was set or listeners changed. */
    void updateUpdater() {}

    void setUpdater (PooledUIUpdater* u) noexcept { globalUIUpdater = u; }
    PooledUIUpdater* getUpdater() const noexcept { return globalUIUpdater; }

    void sendEvent (EventType t, const juce::var& value, juce::NotificationType n = juce::sendNotificationAsync, bool forceUpdate = false);

    EventType getPendingEvent() const noexcept { return pendingType; }
    float getLastDisplayValue() const noexcept { return lastDisplayValue; }

    juce::CriticalSection& getUpdateLock() noexcept { return updateLock; }

private:
    PooledUIUpdater* globalUIUpdater = nullptr;
    EventType pendingType = EventType::Idle;
    float lastDisplayValue = 0.0f;
    juce::var lastValue;
    juce::Array<juce::WeakReference<EventListener>> listeners;
    juce::CriticalSection updateLock;
};

/** Reference-counted base of the data objects that modules, networks and scripts
    share: tables, slider packs, audio files, filter data and display buffers.
    Its lock guards structural changes; the audio thread never waits on it. */
class ComplexDataUIBase : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<ComplexDataUIBase>;

    ~ComplexDataUIBase() override = default;

    virtual bool setFromString (const juce::String& text) = 0;
    virtual juce::String getAsString() const = 0;

    ComplexDataUIUpdaterBase& getUpdater() noexcept { return internalUpdater; }
    juce::CriticalSection& getDataLock() noexcept { return dataLock; }

    void setGlobalUIUpdater (PooledUIUpdater* u)
    {
        const juce::ScopedLock sl (internalUpdater.getUpdateLock());
        internalUpdater.setUpdater (u);
        internalUpdater.updateUpdater();
    }

    void setUndoManager (juce::UndoManager* um) noexcept { undoManager = um; }
    juce::UndoManager* getUndoManager() const noexcept { return undoManager; }

protected:
    ComplexDataUIUpdaterBase internalUpdater;

private:
    juce::CriticalSection dataLock;
    juce::UndoManager* undoManager = nullptr;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ComplexDataUIBase)
};

} // namespace taiv
