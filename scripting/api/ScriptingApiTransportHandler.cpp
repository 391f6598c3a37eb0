/*
 * Brings clock events from the engine to script callbacks and passes clock commands from scripts
 * to the master clock. An event method stores the new state in atomics and calls deliver, which
 * writes the arguments into the installed callbacks of that event. A synchronous callback then
 * runs at once; an asynchronous one posts a pooled message that returns through
 * handlePooledMessage and ends in callLater. setCallback fills the slots that deliver reads, so an
 * event without a callback costs only the stores and two empty checks. The commands to the master
 * clock run under the audio lock.
 */
#include "scripting/api/ScriptingApiTransportHandler.h"
#include "core/util/CheckedNumber.h"

#include "controller/MainController.h"
#include "core/threads/LockHelpers.h"
#include "scripting/api/ScriptErrorReport.h"
#include "scripting/engine/InlineFunction.h"
#include "scripting/processors/ProcessorWithScriptingContent.h"

namespace taiv::ScriptingApi
{

namespace
{
using TransportEvent = TransportHandler::Event;

// The cast is unchecked. It relies on the wrappers that use it being registered by the
// TransportHandler constructor on its own object.
TransportHandler& asTransportHandler (ApiClass* o) { return *static_cast<TransportHandler*> (o); }

// The event is a template argument, so each script function gets its own plain function pointer
// and needs no captured state.
template <TransportEvent E>
juce::var setTransportCallback (ApiClass* o, const juce::var& synchronous, const juce::var& f)
{
    asTransportHandler (o).setCallback (E, (bool) synchronous, f);
    return {};
}
} // namespace

//==============================================================================
TransportHandler::Callback::Callback (TransportHandler& parent, Event e, const juce::var& function, bool isSynchronous)
    : event (e),
      synchronous (isSynchronous),
      holder (parent.getScriptProcessor(), function, getNumArguments (e)),
      functionObject (function)
{
    // The initialiser list leaves these out, and a default-constructed std::atomic had no defined
    // value before C++20.
    for (auto& a : arguments)
        a.store (0.0);

    // Makes the parent receive the pooled message that deliver sends, which is how
    // handlePooledMessage gets to callLater.
    addPooledChangeListener (&parent);

    if (auto* mc = parent.getScriptMainController())
        setHandler (mc->getGlobalUIUpdater());

    holder.keepFunctionAlive();

    if (! synchronous)
        holder.markHighPriority();
}

TransportHandler::Callback::~Callback()
{
    holder.clear();
}

// Values an event does not use keep the default 0.0, and fillArguments does not pass them on.
void TransportHandler::Callback::setArguments (double a, double b, double c) noexcept
{
    arguments[0].store (a);
    arguments[1].store (b);
    arguments[2].store (c);
}

// Turns the stored doubles back into the types the script expects and returns how many were
// written. A grid event stored as 5.0, 120.0, 1.0 becomes 5, 120, true with a count of 3, so
// target needs room for three values.
int TransportHandler::Callback::fillArguments (juce::var* target) const
{
    const auto a = arguments[0].load(), b = arguments[1].load(), c = arguments[2].load();

    switch (event)
    {
        case Event::Tempo:     target[0] = a; break;
        case Event::Transport: target[0] = a != 0.0; break;
        // The host's numbers: what is no finite number reads as 0.
        case Event::Signature: target[0] = checkedInt (a, 0); target[1] = checkedInt (b, 0); break;
        case Event::Beat:      target[0] = checkedInt (a, 0); target[1] = b != 0.0; break;
        case Event::Grid:      target[0] = checkedInt (a, 0); target[1] = checkedInt (b, 0); target[2] = c != 0.0; break;
        case Event::numEvents: break;
    }

    return getNumArguments (event);
}

// Runs the script function on the calling thread and returns when it is done.
void TransportHandler::Callback::callNow()
{
    std::array<juce::var, 3> args;
    const auto n = fillArguments (args.data());
    holder.callSynchronously (args.data(), n);
}

// Reads the arguments now, not when the event came in. If the tempo goes to 120 and then 124
// before the pooled message is handled, the script gets one call with 124.
void TransportHandler::Callback::callLater()
{
    std::array<juce::var, 3> args;
    const auto n = fillArguments (args.data());
    holder.call (args.data(), n);
}

void TransportHandler::Callback::deliver()
{
    if (synchronous)
        callNow();
    else
        sendPooledChangeMessage();
}

// Compares object identity, so two functions with the same text count as different, and a value
// that is no object never matches.
bool TransportHandler::Callback::holds (const juce::var& function) const
{
    return function.isObject() && function.getObject() == functionObject.getObject();
}

//==============================================================================
TransportHandler::TransportHandler (ProcessorWithScriptingContent* owner)
    : ConstScriptingObject (owner, 6)
{
    // These numbers reach MasterClock::SyncModes through a plain cast in setSyncMode, so they have
    // to stay in step with that enum.
    storeConstant ("Inactive", 0);
    storeConstant ("ExternalOnly", 1);
    storeConstant ("InternalOnly", 2);
    storeConstant ("PreferInternal", 3);
    storeConstant ("PreferExternal", 4);
    storeConstant ("SyncInternal", 5);

    // Registered from the start, so lastTempo is current before a script installs its first
    // callback. The beat listener waits until setCallback needs it.
    if (auto* mc = getScriptMainController())
        mc->registerTempoListener (this);

    addFunction ("setOnTempoChange", &setTransportCallback<Event::Tempo>);
    addFunction ("setOnBeatChange", &setTransportCallback<Event::Beat>);
    addFunction ("setOnGridChange", &setTransportCallback<Event::Grid>);
    addFunction ("setOnSignatureChange", &setTransportCallback<Event::Signature>);
    addFunction ("setOnTransportChange", &setTransportCallback<Event::Transport>);
    addFunction ("setSyncMode", [] (ApiClass* o, const juce::var& m) -> juce::var { asTransportHandler (o).setSyncMode (checkedInt (m, 0)); return {}; });
    addFunction ("startInternalClock", [] (ApiClass* o, const juce::var& t) -> juce::var
    {
        asTransportHandler (o).startInternalClock (checkedInt (t, 0));
        return {};
    });
    addFunction ("stopInternalClock", [] (ApiClass* o, const juce::var& t) -> juce::var
    {
        asTransportHandler (o).stopInternalClock (checkedInt (t, 0));
        return {};
    });
    addFunction ("setEnableGrid", [] (ApiClass* o, const juce::var& on, const juce::var& index) -> juce::var
    {
        // A value that is no number becomes -1 here, not 0 as in the functions above, so that
        // setEnableGrid rejects it.
        asTransportHandler (o).setEnableGrid ((bool) on, checkedInt (index, -1));
        return {};
    });
}

TransportHandler::~TransportHandler()
{
    if (auto* mc = getScriptMainController())
    {
        // The registrations go first because an event arriving later would read the callback slots
        // emptied below.
        mc->unregisterTempoListener (this);
        mc->unregisterBeatListener (this);
    }

    masterReference.clear();

    for (auto* callbacks : { &asyncCallbacks, &syncCallbacks })
        for (auto i = callbacks->size(); i-- > 0;)
            (*callbacks)[i].reset();
}

// The count has to agree with what fillArguments writes. It is also the parameter count demanded
// of a synchronous inline function.
int TransportHandler::getNumArguments (Event e) noexcept
{
    switch (e)
    {
        case Event::Tempo:
        case Event::Transport: return 1;
        case Event::Signature:
        case Event::Beat: return 2;
        case Event::Grid: return 3;
        case Event::numEvents: break;
    }

    return 0;
}

// Returns the owning pointer by reference, so callers can install or reset through it.
// Event::numEvents is no valid index.
std::unique_ptr<TransportHandler::Callback>& TransportHandler::slot (Event e, bool synchronous) noexcept
{
    return (synchronous ? syncCallbacks : asyncCallbacks)[(size_t) e];
}

void TransportHandler::setCallback (Event event, bool synchronous, const juce::var& function)
{
    if (event == Event::Beat || event == Event::Grid)
    {
        auto* mc = getScriptMainController();

        if (function.isUndefined())
        {
            if (mc != nullptr)
                mc->unregisterBeatListener (this);

            return;
        }

        if (mc != nullptr)
            mc->registerBeatListener (this);
    }

    // A function is never registered twice for one event.
    if (auto& other = slot (event, ! synchronous); other != nullptr && other->holds (function))
        other.reset();

    const auto expected = getNumArguments (event);

    if (synchronous)
    {
        // A value that holds no object gives a null pointer, which dynamic_cast passes through, so
        // it fails the same test as an ordinary function.
        auto* inlineFunction = dynamic_cast<TaivJavascriptEngine::RootObject::InlineFunction::Object*> (function.getObject());

        if (inlineFunction == nullptr)
            throw juce::String ("Must use inline functions for synchronous callback");

        // A grid callback declared with two parameters stops here with "Expected 3". The thrown
        // string becomes a located script error in ApiCall::evaluate.
        if (inlineFunction->parameterNames.size() != expected)
            throw juce::String ("Parameter amount mismatch for callback. Expected ") + juce::String (expected);
    }

    auto& target = slot (event, synchronous);
    // The new callback is fully built before the assignment destroys the one it replaces.
    target = std::make_unique<Callback> (*this, event, function, synchronous);

    // Loads the remembered state for the first call. Before any event has come in, a signature
    // callback hears 4 and 4.
    switch (event)
    {
        case Event::Tempo: target->setArguments (lastTempo.load()); break;
        case Event::Transport: target->setArguments (playing.load() ? 1.0 : 0.0); break;
        case Event::Signature: target->setArguments (numerator.load(), denominator.load()); break;
        // Beat and grid callbacks leave here and first run at their next event.
        default: return;
    }

    // Whatever its mode, the new callback hears the current state now.
    target->callNow();
}

void TransportHandler::deliver (Event e, double a, double b, double c) noexcept
{
    // The synchronous callback goes first. Both slots can be filled at once, with different
    // functions.
    for (auto synchronous : { true, false })
    {
        if (auto* cb = slot (e, synchronous).get())
        {
            cb->setArguments (a, b, c);
            cb->deliver();
        }
    }
}

void TransportHandler::tempoChanged (double bpm)
{
    // Stored even when no callback is installed, because setCallback hands this value to a
    // callback installed later.
    lastTempo.store (bpm);
    deliver (Event::Tempo, bpm);
}

void TransportHandler::onTransportChange (bool isPlaying)
{
    playing.store (isPlaying);
    deliver (Event::Transport, isPlaying ? 1.0 : 0.0);
}

void TransportHandler::onBeatChange (int beatIndex, bool isNewBar)
{
    lastBeat.store (beatIndex);
    lastNewBar.store (isNewBar);
    deliver (Event::Beat, beatIndex, isNewBar ? 1.0 : 0.0);
}

void TransportHandler::onSignatureChange (int newNumerator, int newDenominator)
{
    numerator.store (newNumerator);
    denominator.store (newDenominator);
    deliver (Event::Signature, newNumerator, newDenominator);
}

void TransportHandler::onGridChange (int gridIndex, uint16_t timestamp, bool first)
{
    lastGridIndex.store (gridIndex);
    lastGridTimestamp.store (timestamp);
    lastFirstGrid.store (first);
    deliver (Event::Grid, gridIndex, timestamp, first ? 1.0 : 0.0);
}

// Second half of the asynchronous path: the broadcaster is the callback whose deliver posted the
// message.
void TransportHandler::handlePooledMessage (PooledUIUpdater::Broadcaster* b)
{
    if (auto* cb = dynamic_cast<Callback*> (b))
        cb->callLater();
}

//==============================================================================
void TransportHandler::setSyncMode (int mode)
{
    if (auto* mc = getScriptMainController())
    {
        // Held to the end of the block, so the change to the clock cannot overlap with other code
        // that holds the audio lock.
        LockHelpers::ScopedLockByType sl (mc, LockHelpers::Type::AudioLock);
        mc->getAudioRoad().masterClock.syncMode = (MasterClock::SyncModes) mode;
    }
}

void TransportHandler::startInternalClock (int timestamp)
{
    if (auto* mc = getScriptMainController())
    {
        LockHelpers::ScopedLockByType sl (mc, LockHelpers::Type::AudioLock);
        mc->getAudioRoad().masterClock.requestState (MasterClock::RunningInternal, timestamp);
    }
}

void TransportHandler::stopInternalClock (int timestamp)
{
    if (auto* mc = getScriptMainController())
    {
        LockHelpers::ScopedLockByType sl (mc, LockHelpers::Type::AudioLock);
        mc->getAudioRoad().masterClock.requestState (MasterClock::Stopped, timestamp);
    }
}

void TransportHandler::setEnableGrid (bool enabled, int tempoIndex)
{
    if (! juce::isPositiveAndNotGreaterThan (tempoIndex, 18))
    {
        reportScriptError ("Illegal tempo value. Use 1-18");
        return;
    }

    if (auto* mc = getScriptMainController())
    {
        LockHelpers::ScopedLockByType sl (mc, LockHelpers::Type::AudioLock);
        mc->getAudioRoad().masterClock.setGrid (enabled, tempoIndex);
    }
}

} // namespace taiv::ScriptingApi
