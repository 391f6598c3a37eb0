#include "data/ComplexDataUIBase.h"

#include "data/FilterDataObject.h"
#include "data/MultiChannelAudioBuffer.h"
#include "data/SimpleRingBuffer.h"
#include "data/SliderPackData.h"
#include "data/Table.h"

#include <cstring>

namespace taiv
{

namespace
{
juce::uint32 floatBits (float f) noexcept
{
    juce::uint32 b;
    std::memcpy (&b, &f, sizeof (b));
    return b;
}

float bitsToFloat (juce::uint32 b) noexcept
{
    float f;
    std::memcpy (&f, &b, sizeof (f));
    return f;
}

// The hub whose marked edit this thread's timer delivers now, if any, and
// its mark.
thread_local const ComplexDataUIUpdaterBase* deliveringAnEditTold = nullptr;
thread_local int markOfTheEditDelivered = 0;
} // namespace

juce::var ComplexDataUIUpdaterBase::Pending::toVar() const noexcept
{
    switch (kind)
    {
        case Kind::integer: return (int) bits;
        case Kind::number: return (double) bitsToFloat (bits);
        case Kind::none: break;
    }

    return {};
}

ComplexDataUIUpdaterBase::Pending ComplexDataUIUpdaterBase::Pending::fromVar (EventType t, const juce::var& v) noexcept
{
    Pending p;
    p.type = t;

    if (v.isInt() || v.isBool())
    {
        p.kind = Kind::integer;
        p.bits = (juce::uint32) (int) v;
    }
    else if (v.isInt64() && juce::isPositiveAndBelow ((juce::int64) v + 0x80000000LL, 0x100000000LL))
    {
        p.kind = Kind::integer;
        p.bits = (juce::uint32) (int) (juce::int64) v;
    }
    else if (! v.isVoid() && ! v.isUndefined())
    {
        // Events carry indices and positions; anything else travels as its number.
        p.kind = Kind::number;
        p.bits = floatBits (checkedFloat (v, 0.0f));
    }

    return p;
}

juce::uint64 ComplexDataUIUpdaterBase::pack (const Pending& p) noexcept
{
    return ((juce::uint64) (juce::uint8) p.type << typeShift) | ((juce::uint64) (juce::uint8) p.kind << 32) | p.bits;
}

ComplexDataUIUpdaterBase::Pending ComplexDataUIUpdaterBase::unpack (juce::uint64 word) noexcept
{
    Pending p;
    p.type = (EventType) (int) ((word >> typeShift) & 0xff);
    p.kind = (Pending::Kind) (juce::uint8) ((word >> 32) & 0xff);
    p.bits = (juce::uint32) (word & 0xffffffffu);
    return p;
}

//==============================================================================
ComplexDataUIUpdaterBase::~ComplexDataUIUpdaterBase()
{
    std::unique_ptr<Updater> oldTimer;

    {
        const juce::ScopedLock sl (updateLock);
        listeners.clear();
        calls.entriesLeft();
        oldTimer = std::move (updater);
    }
}

void ComplexDataUIUpdaterBase::pruneDeadListeners()
{
    if (listeners.removeIf ([] (const juce::WeakReference<EventListener>& l) { return l.get() == nullptr; }) > 0)
        calls.entriesLeft();
}

void ComplexDataUIUpdaterBase::addEventListener (EventListener* l)
{
    std::unique_ptr<Updater> oldTimer;

    {
        const juce::ScopedLock sl (updateLock);
        pruneDeadListeners();

        if (l != nullptr)
            listeners.addIfNotAlreadyThere (l);

        oldTimer = updateTimerLocked();
    }
}

void ComplexDataUIUpdaterBase::removeEventListener (EventListener* l)
{
    std::unique_ptr<Updater> oldTimer;

    {
        const juce::ScopedLock sl (updateLock);

        if (l != nullptr)
        {
            listeners.removeAllInstancesOf (l);
            calls.entriesLeft();
        }

        pruneDeadListeners();
        oldTimer = updateTimerLocked();
    }

    // With the lock let go: a call under way on the delivering thread ends
    // before the listener may go.
    oldTimer.reset();

    if (l != nullptr)
        calls.waitForCallsOnOtherThreads (l);
}

int ComplexDataUIUpdaterBase::getNumListeners() const
{
    const juce::ScopedLock sl (updateLock);
    return listeners.size();
}

bool ComplexDataUIUpdaterBase::hasTimer() const
{
    const juce::ScopedLock sl (updateLock);
    return updater != nullptr;
}

bool ComplexDataUIUpdaterBase::hasComponentsToTellByTimer() const
{
    const juce::ScopedLock sl (updateLock);

    if (updater == nullptr)
        return false;

    for (const auto& l : listeners)
        if (dynamic_cast<juce::Component*> (l.get()) != nullptr)
            return true;

    return false;
}

void ComplexDataUIUpdaterBase::setUpdater (PooledUIUpdater* u)
{
    std::unique_ptr<Updater> oldTimer, staleTimer;

    {
        const juce::ScopedLock sl (updateLock);

        // A timer bound to another updater goes; a new one is made for the new updater.
        if (u != globalUIUpdater)
            oldTimer = std::move (updater);

        globalUIUpdater = u;
        staleTimer = updateTimerLocked();
    }
}

void ComplexDataUIUpdaterBase::updateUpdater()
{
    std::unique_ptr<Updater> oldTimer;

    {
        const juce::ScopedLock sl (updateLock);
        oldTimer = updateTimerLocked();
    }
}

std::unique_ptr<ComplexDataUIUpdaterBase::Updater> ComplexDataUIUpdaterBase::updateTimerLocked()
{
    if (globalUIUpdater != nullptr && updater == nullptr && ! listeners.isEmpty())
    {
        // Made with the hub's lock let go: starting it takes the pooled updater's
        // lock, which a tick holds while it takes the hub's.
        auto* u = globalUIUpdater;
        std::unique_ptr<Updater> created;

        {
            const juce::ScopedUnlock su (updateLock);
            created = std::make_unique<Updater> (*this, u);
        }

        if (globalUIUpdater != u || updater != nullptr || listeners.isEmpty())
            return created; // no longer wanted: deleted by the caller after unlocking

        updater = std::move (created);
    }

    // Handed back to be deleted after the hub's lock is released: deleting a
    // timer waits for a running tick, and the tick takes the hub's lock.
    if ((listeners.isEmpty() || globalUIUpdater == nullptr) && updater != nullptr)
        return std::move (updater);

    return nullptr;
}

void ComplexDataUIUpdaterBase::sendEvent (EventType t, const juce::var& value, juce::NotificationType n, bool forceUpdate)
{
    if (n == juce::dontSendNotification)
        return;

    if (t == EventType::DisplayValue)
        lastDisplayValue.store (checkedFloat (value, 0.0f), std::memory_order_relaxed);

    if (n != juce::sendNotificationSync && t == EventType::DisplayValue)
    {
        postDisplayValue (checkedFloat (value, 0.0f));
        return;
    }

    if (n != juce::sendNotificationSync)
    {
        const auto newWord = pack (Pending::fromVar (t, value));
        auto current = pending.load();

        for (;;)
        {
            if ((int) t < (int) unpack (current).type)
                return;

            if (pending.compare_exchange_weak (current, newWord))
                return;
        }
    }

    // What is pending now is this send's to clear, and it is taken before any
    // listener runs: an event posted meanwhile (by a listener, or by another
    // thread while the listeners run) stays for the next tick. A send from a
    // listener of this hub is made while the listeners run, so it leaves
    // what is pending alone. The number stays.
    auto word = pending.load();

    if (! calls.isDeliveringOnThisThread())
    {
        while (! pending.compare_exchange_weak (word, word & 0xffffffffffULL))
        {
        }
    }

    const auto before = unpack (word);
    const bool deliver = forceUpdate || ((int) t >= (int) before.type && value != before.toVar());

    // This send is none of the timer's: a marked edit it took is told again.
    const juce::ScopedValueSetter<const ComplexDataUIUpdaterBase*> notTheTimers (deliveringAnEditTold, nullptr);

    if (deliver)
        callListeners (t, value, (int) before.type > (int) t ? before.type : t);
}

void ComplexDataUIUpdaterBase::callListeners (EventType t, const juce::var& value, EventType effectiveType)
{
    // With the lock let go: a listener may run a script's callback, which
    // takes locks that a thread holds while it adds or removes a listener here.
    calls.tellListed (updateLock, listeners, [&] (EventListener& l, auto&& stillListed)
    {
        l.onComplexDataEvent (t, value);

        if (effectiveType != EventType::DisplayValue && stillListed())
            l.onComplexDataEvent (EventType::DisplayValue, (double) getLastDisplayValue());
    });
}

void ComplexDataUIUpdaterBase::markDisplayValuePending (float v) noexcept
{
    auto current = pending.load (std::memory_order_relaxed);

    while (unpack (current).type == EventType::Idle)
    {
        Pending p;
        p.type = EventType::DisplayValue;
        p.kind = Pending::Kind::number;
        p.bits = floatBits (v);

        if (pending.compare_exchange_weak (current, pack (p)))
            return;
    }
}

void ComplexDataUIUpdaterBase::deliverPendingEvent()
{
    // Taken in the one step that clears it: an edit posted after a pending
    // display value was seen replaces it before the take, so it is delivered
    // here, or, posted after the take, stays for the next tick. The number stays.
    auto word = pending.load();

    while (! pending.compare_exchange_weak (word, word & 0xffffffffffULL))
    {
    }

    const auto p = unpack (word);

    if (p.type == EventType::Idle)
        return;

    // A pending display value goes out as the latest one posted.
    const auto value = p.type == EventType::DisplayValue ? juce::var ((double) getLastDisplayValue()) : p.toVar();
    const auto told = p.type == EventType::ContentEdit && ((word >> toldShift) & 1) != 0;
    const juce::ScopedValueSetter<const ComplexDataUIUpdaterBase*> marked (deliveringAnEditTold, told ? this : nullptr);
    const juce::ScopedValueSetter<int> mark (markOfTheEditDelivered, told ? (int) ((word >> markShift) & maxMark) : 0);
    callListeners (p.type, value, p.type);
}

int ComplexDataUIUpdaterBase::markPendingEditTold() noexcept
{
    const auto mark = (editsMarked.fetch_add (1) % maxMark) + 1;
    const auto bits = ((juce::uint64) 1 << toldShift) | ((juce::uint64) mark << markShift);
    auto current = pending.load();

    while (unpack (current).type == EventType::ContentEdit)
        if (pending.compare_exchange_weak (current, (current & 0xffffffffffffULL) | bits))
            return (int) mark;

    return 0;
}

bool ComplexDataUIUpdaterBase::isDeliveringAnEditToldAs (int mark) const noexcept
{
    return isDeliveringAnEditToldAs (this, mark);
}

bool ComplexDataUIUpdaterBase::isDeliveringAnEditToldAs (const ComplexDataUIUpdaterBase* hub, int mark) noexcept
{
    return mark != 0 && hub != nullptr && deliveringAnEditTold == hub && markOfTheEditDelivered == mark;
}

//==============================================================================
void ComplexDataUIBase::EditorBase::setSpecialLookAndFeel (juce::LookAndFeel* l, bool shouldOwn)
{
    laf = l;
    std::unique_ptr<juce::LookAndFeel> previous;

    if (shouldOwn && l != ownedLaf.get())
    {
        previous = std::move (ownedLaf);
        ownedLaf.reset (l);
    }

    // The component lets go of the previous one before it is deleted.
    if (auto* c = dynamic_cast<juce::Component*> (this))
        c->setLookAndFeel (l);
}

//==============================================================================
void ComplexDataUIBase::SourceWatcher::addSourceListener (SourceListener* l)
{
    for (const auto& w : listeners)
        if (w.get() == l)
            return;

    listeners.add (l);
}

void ComplexDataUIBase::SourceWatcher::removeSourceListener (SourceListener* l)
{
    for (int i = listeners.size(); --i >= 0;)
    {
        auto* existing = listeners.getReference (i).get();

        if (existing == nullptr || existing == l)
            listeners.remove (i);
    }
}

void ComplexDataUIBase::SourceWatcher::setNewSource (ComplexDataUIBase* newSource)
{
    auto* old = lastSource.get();

    if (old == newSource)
        return;

    lastSource = newSource;

    // A copy: a listener may leave the list while it is told.
    auto copy = listeners;

    for (auto& w : copy)
        if (auto* l = w.get())
            l->sourceHasChanged (old, newSource);
}

//==============================================================================
juce::CriticalSection& ComplexDataUIBase::getLifetimeLock()
{
    static juce::CriticalSection lock;
    return lock;
}

void ComplexDataUIBase::destroy (ComplexDataUIBase* o)
{
    {
        // A reader that found it before this finishes its read first; none
        // finds it after.
        const juce::ScopedLock sl (getLifetimeLock());
        o->masterReference.clear();
    }

    delete o;
}

ComplexDataUIBase::~ComplexDataUIBase()
{
    // Only weak references can find it; cleared under the lock unless there
    // are none (a local object's).
    if (masterReference.getNumActiveWeakReferences() == 0)
    {
        masterReference.clear();
        return;
    }

    const juce::ScopedLock sl (getLifetimeLock());
    masterReference.clear();
}

} // namespace taiv

namespace juce
{
void ContainerDeletePolicy<taiv::ComplexDataUIBase>::destroy (taiv::ComplexDataUIBase* o) { taiv::ComplexDataUIBase::destroy (o); }
void ContainerDeletePolicy<taiv::Table>::destroy (taiv::Table* o) { taiv::ComplexDataUIBase::destroy (o); }
void ContainerDeletePolicy<taiv::SampleLookupTable>::destroy (taiv::SampleLookupTable* o) { taiv::ComplexDataUIBase::destroy (o); }
void ContainerDeletePolicy<taiv::SliderPackData>::destroy (taiv::SliderPackData* o) { taiv::ComplexDataUIBase::destroy (o); }
void ContainerDeletePolicy<taiv::MultiChannelAudioBuffer>::destroy (taiv::MultiChannelAudioBuffer* o) { taiv::ComplexDataUIBase::destroy (o); }
void ContainerDeletePolicy<taiv::FilterDataObject>::destroy (taiv::FilterDataObject* o) { taiv::ComplexDataUIBase::destroy (o); }
void ContainerDeletePolicy<taiv::SimpleRingBuffer>::destroy (taiv::SimpleRingBuffer* o) { taiv::ComplexDataUIBase::destroy (o); }
} // namespace juce
