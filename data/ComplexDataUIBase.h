#pragma once

#include "core/threads/ListenerCalls.h"
#include "core/threads/PooledUIUpdater.h"
#include "core/threads/ReadWriteSpinLock.h"
#include "core/util/CheckedNumber.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <optional>

namespace taiv
{
class ComplexDataUIBase;
class Table;
class SampleLookupTable;
class SliderPackData;
class MultiChannelAudioBuffer;
class FilterDataObject;
class SimpleRingBuffer;
} // namespace taiv

// Whatever pointer or array lets the last reference to a data object go frees
// it through ComplexDataUIBase::destroy: declared before the classes, so that
// no reference to one is let go another way.
namespace juce
{
template <> struct ContainerDeletePolicy<taiv::ComplexDataUIBase> { static void destroy (taiv::ComplexDataUIBase*); };
template <> struct ContainerDeletePolicy<taiv::Table> { static void destroy (taiv::Table*); };
template <> struct ContainerDeletePolicy<taiv::SampleLookupTable> { static void destroy (taiv::SampleLookupTable*); };
template <> struct ContainerDeletePolicy<taiv::SliderPackData> { static void destroy (taiv::SliderPackData*); };
template <> struct ContainerDeletePolicy<taiv::MultiChannelAudioBuffer> { static void destroy (taiv::MultiChannelAudioBuffer*); };
template <> struct ContainerDeletePolicy<taiv::FilterDataObject> { static void destroy (taiv::FilterDataObject*); };
template <> struct ContainerDeletePolicy<taiv::SimpleRingBuffer> { static void destroy (taiv::SimpleRingBuffer*); };
} // namespace juce

namespace taiv
{

/** The event hub of a complex data object: tells its listeners that the data
    changed. A synchronous send calls the listeners on the sending thread, with
    the hub's lock let go; deliveries take turns, one thread at a time (see
    ListenerCalls). An asynchronous send (the form for the audio thread) takes
    no lock and never allocates: it keeps the highest pending type with its
    number, which the hub's pooled timer delivers on the message thread. The
    timer exists exactly while the hub has a pooled updater and a listener. */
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

    /** The hub's pooled timer: delivers what is pending, on the message thread. */
    class Updater : public PooledUIUpdater::SimpleTimer
    {
    public:
        // Started once made and detached before it goes: hubs are made and
        // dropped off the message thread while it ticks.
        Updater (ComplexDataUIUpdaterBase& h, PooledUIUpdater* u) : SimpleTimer (u, false), hub (h) { start(); }
        ~Updater() override { detach(); }
        void timerCallback() override { hub.deliverPendingEvent(); }

    private:
        ComplexDataUIUpdaterBase& hub;
    };

    ComplexDataUIUpdaterBase() = default;
    virtual ~ComplexDataUIUpdaterBase();

    /** Adds the listener once; dead entries are dropped on the way. */
    void addEventListener (EventListener* l);

    /** Removes the listener's entries and the dead ones; when another thread
        is telling it, returns once that call ended (at once from inside a
        call on the delivering thread). */
    void removeEventListener (EventListener* l);

    int getNumListeners() const;

    /** Creates or deletes the pooled timer so that it runs exactly while there
        is a pooled updater and a listener. */
    void updateUpdater();

    /** Sets the pooled updater under the hub's lock and updates the timer. */
    void setUpdater (PooledUIUpdater* u);
    PooledUIUpdater* getUpdater() const noexcept { return globalUIUpdater; }
    bool hasTimer() const;

    /** Whether a component listens (a display or an editor), which only the
        message thread may touch, and a timer runs that can tell it there. */
    bool hasComponentsToTellByTimer() const;

    /** Synchronous (sendNotificationSync): delivered when forced, or when the type is
        not below the pending one and the value differs from the stored one; each
        listener then also gets the display value unless the type is DisplayValue;
        whatever was pending when the send began is cleared, and what is posted
        while the listeners run (a listener's own sends among it) stays pending.
        Asynchronous: kept for the timer when not
        below the pending type. Never allocates or locks in the asynchronous form. */
    void sendEvent (EventType t, const juce::var& value, juce::NotificationType n = juce::sendNotificationAsync,
                    bool forceUpdate = false);

    /** The asynchronous DisplayValue in its cheapest form, for lookups on the audio
        thread: stores the value and marks a DisplayValue pending unless something
        is; a pending DisplayValue is delivered with the latest value. One relaxed
        store and one load when an event is already pending. */
    void postDisplayValue (float v) noexcept
    {
        lastDisplayValue.store (v, std::memory_order_relaxed);

        // Inline, as lookups post on every read: only an idle hub needs the exchange.
        if (((pending.load (std::memory_order_relaxed) >> typeShift) & 0xff) == 0)
            markDisplayValuePending (v);
    }

    /** A display value that shows a value other threads may replace at any
        moment (one that waits for the audio thread): `read` gives what to show
        of it, or nothing once there is none. Posted, then read again and posted
        again while it changed: of two threads posting at once, the one that
        read the older value may post last, and then its second read finds the
        newer one. The stores are sequentially consistent, so a second read that
        finds no change comes after any post that could stand over it. Never
        allocates or waits. */
    template <typename Read> void postFollowedDisplayValue (Read&& read) noexcept
    {
        for (auto v = read(); v.has_value();)
        {
            lastDisplayValue.store (*v);

            if (unpack (pending.load()).type == EventType::Idle)
                markDisplayValuePending (*v);

            const auto again = read();

            // Compared bit for bit: a value that is not a number equals nothing.
            if (! again.has_value() || std::memcmp (&*again, &*v, sizeof (*v)) == 0)
                return;

            v = again;
        }
    }

    /** The timer's step: sends what is pending synchronously and forced. */
    void deliverPendingEvent();

    EventType getPendingEvent() const noexcept { return unpack (pending.load()).type; }

    /** Marks a pending ContentEdit as told: listeners heard of the edit as
        it was written (the user's edit on the face, kept then beside a
        compile that would restore older data over it before the tick).
        Gives the mark (1 to 32767, a new one each time, 0 where no edit is
        pending): each listener that heard of it notes it, and the tick runs
        nothing for it there; the others (a pack whose script kept nothing)
        are told as ever. A later post of an edit replaces the mark with its
        own word. Never allocates or locks. */
    int markPendingEditTold() noexcept;

    /** Whether the calling thread is delivering, from the timer, the edit
        marked told with this mark (not 0): a listener that noted it heard of
        it at its write and has nothing more to do. */
    bool isDeliveringAnEditToldAs (int mark) const noexcept;

    /** The same for the hub at this address, which is never read: a
        listener may keep it past the hub's life. */
    static bool isDeliveringAnEditToldAs (const ComplexDataUIUpdaterBase* hub, int mark) noexcept;

    /** Calls tell (listener) for each listener now, on the calling thread,
        in turn with the hub's deliveries (the listener stays while it is
        called). Not for the audio thread. */
    template <typename Tell> void tellEveryListenerNow (Tell&& tell)
    {
        calls.tellListed (updateLock, listeners, [&] (EventListener& l, auto&&) { tell (l); });
    }

    /** The number stored with the pending (or last pending) event; void when there was none. */
    juce::var getLastValue() const noexcept { return unpack (pending.load()).toVar(); }

    float getLastDisplayValue() const noexcept { return lastDisplayValue.load (std::memory_order_relaxed); }
    void setLastDisplayValue (float v) noexcept { lastDisplayValue.store (v, std::memory_order_relaxed); }

    juce::CriticalSection& getUpdateLock() noexcept { return updateLock; }

private:
    /** The pending type and its number, handed over in one 64-bit word so that
        the timer never reads a type with another send's number. */
    struct Pending
    {
        enum class Kind : juce::uint8
        {
            none,
            integer,
            number
        };

        EventType type = EventType::Idle;
        Kind kind = Kind::none;
        juce::uint32 bits = 0;

        juce::var toVar() const noexcept;
        static Pending fromVar (EventType t, const juce::var& v) noexcept;
    };

    static constexpr int typeShift = 40;

    // Above the type: cleared with it wherever the pending event is taken.
    static constexpr int toldShift = 48;

    // Above the told bit, the mark that names the telling.
    static constexpr int markShift = 49;
    static constexpr juce::uint32 maxMark = 0x7fff;

    static juce::uint64 pack (const Pending& p) noexcept;
    static Pending unpack (juce::uint64 word) noexcept;

    void markDisplayValuePending (float v) noexcept;

    /** Calls every listener with the event, and each with the display value
        too unless the delivered type is DisplayValue; leaves what is pending
        alone. */
    void callListeners (EventType t, const juce::var& value, EventType effectiveType);
    void pruneDeadListeners();
    std::unique_ptr<Updater> updateTimerLocked();

    PooledUIUpdater* globalUIUpdater = nullptr;
    juce::CriticalSection updateLock;
    std::unique_ptr<Updater> updater;
    std::atomic<float> lastDisplayValue { 1.0f };
    std::atomic<juce::uint64> pending { 0 };
    std::atomic<juce::uint32> editsMarked { 0 };
    juce::Array<juce::WeakReference<EventListener>> listeners;
    ListenerCalls calls;

    JUCE_DECLARE_NON_COPYABLE (ComplexDataUIUpdaterBase)
};

/** Reference-counted base of the data objects that modules, networks and scripts
    share: tables, slider packs, audio files, filter data and display buffers.
    Its data lock guards buffer swaps (write side) against readers (read side);
    the audio thread only takes the read side, which waits no longer than a swap.

    Its lifetime lock lets a thread read an object it holds only weakly (a
    host's state request reading the table of a module that a script replaces
    or removes meanwhile): the reader finds and reads the object under it, and
    the last reference's release clears the weak references under it before
    any destructor runs, so an object found there lives until the read ends.
    Who takes it: such readers (never the audio thread), and whichever thread
    lets the last reference to a data object go, which is never the audio
    thread either (it frees no data). Objects are owned through reference-
    counted pointers and arrays only, which free them that way; one freed
    otherwise (a local one) clears its weak references under the lock in the
    base destructor, after its subclass has gone. */
class ComplexDataUIBase : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<ComplexDataUIBase>;
    using WeakPtr = juce::WeakReference<ComplexDataUIBase>;

    /** Under the lifetime lock: read (the object) when the reference still
        names one, which is not freed before read returns. Keep it short: it
        holds up every release of a last reference. Not the audio thread. */
    template <typename Read> static bool readIfAlive (const WeakPtr& ref, Read&& read)
    {
        const juce::ScopedLock sl (getLifetimeLock());

        if (auto* o = ref.get())
        {
            read (*o);
            return true;
        }

        return false;
    }

    /** The last reference went: clears the weak references under the
        lifetime lock, then deletes the object outside it. */
    static void destroy (ComplexDataUIBase* o);

    /** The interface of the components that edit or show a data object. */
    class EditorBase
    {
    public:
        virtual ~EditorBase() = default;

        /** Connects the editor to a data object; null disconnects it. */
        virtual void setComplexDataUIBase (ComplexDataUIBase* newData) = 0;

        /** Stores the look-and-feel as the editor's special one, taking ownership
            when asked, and gives it to the editor's component. */
        virtual void setSpecialLookAndFeel (juce::LookAndFeel* l, bool shouldOwn);

        juce::LookAndFeel* getSpecialLookAndFeel() const noexcept { return laf; }

    private:
        std::unique_ptr<juce::LookAndFeel> ownedLaf;
        juce::LookAndFeel* laf = nullptr;
    };

    /** Told when the object behind a slot or editor is replaced by another. */
    class SourceListener
    {
    public:
        virtual ~SourceListener() { masterReference.clear(); }
        virtual void sourceHasChanged (ComplexDataUIBase* oldSource, ComplexDataUIBase* newSource) = 0;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (SourceListener)
    };

    /** A list of source listeners and the last object announced to them.
        Message and script threads only. */
    class SourceWatcher
    {
    public:
        /** Adds the listener once. */
        void addSourceListener (SourceListener* l);

        /** Removes every entry of the listener, scanning from the end. */
        void removeSourceListener (SourceListener* l);

        /** When the object differs from the last announced one, tells every live
            listener (old, new) in list order and remembers the new one. */
        void setNewSource (ComplexDataUIBase* newSource);

        ComplexDataUIBase* getLastSource() const noexcept { return lastSource.get(); }
        int getNumSourceListeners() const noexcept { return listeners.size(); }

    private:
        juce::Array<juce::WeakReference<SourceListener>> listeners;
        juce::WeakReference<ComplexDataUIBase> lastSource;
    };

    ComplexDataUIBase() = default;
    ~ComplexDataUIBase() override;

    virtual bool setFromString (const juce::String& text) = 0;
    virtual juce::String getAsString() const = 0;

    ComplexDataUIUpdaterBase& getUpdater() noexcept { return internalUpdater; }
    ReadWriteSpinLock& getDataLock() noexcept { return dataLock; }

    void setGlobalUIUpdater (PooledUIUpdater* u) { internalUpdater.setUpdater (u); }

    void setUndoManager (juce::UndoManager* um) noexcept { undoManager = um; }
    juce::UndoManager* getUndoManager() const noexcept { return undoManager; }

protected:
    ComplexDataUIUpdaterBase internalUpdater;
    ReadWriteSpinLock dataLock;

private:
    static juce::CriticalSection& getLifetimeLock();

    juce::UndoManager* undoManager = nullptr;

    // JUCE's macro would clear the weak references once more as the member
    // goes, outside the lifetime lock: cleared under it before, that is all.
    juce::WeakReference<ComplexDataUIBase>::Master masterReference;
    friend class juce::WeakReference<ComplexDataUIBase>;

    JUCE_DECLARE_NON_COPYABLE (ComplexDataUIBase)
};

/** A call posted to the message thread that runs only while its component
    still exists. */
struct SafeAsyncCall
{
    template <typename ComponentType>
    static void call (ComponentType* c, std::function<void (ComponentType&)> f)
    {
        juce::Component::SafePointer<juce::Component> safe (c);

        juce::MessageManager::callAsync ([safe, f]
        {
            if (auto* comp = dynamic_cast<ComponentType*> (safe.getComponent()))
                f (*comp);
        });
    }

    static void repaint (juce::Component* c)
    {
        call<juce::Component> (c, [] (juce::Component& comp) { comp.repaint(); });
    }
};

} // namespace taiv
