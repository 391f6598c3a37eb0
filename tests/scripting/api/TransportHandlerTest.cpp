/*
 * Checks how a script's transport handler registers callbacks and delivers tempo, signature,
 * transport, beat and grid changes to them. The tests compile an onInit that stores the handler in
 * a global, fetch it from there and call its event methods by hand. Synchronous callbacks run
 * inside that call, while asynchronous ones wait for runPooledTick(). Each compile replaces the
 * handler, so it has to be fetched again afterwards.
 */
#include "tests/scripting/api/ApiFixture.h"

#include "controller/MainController.h"
#include "core/threads/PooledUIUpdater.h"
#include "scripting/api/ScriptingApiTransportHandler.h"
#include "tests/support/CountingAllocator.h"

namespace taiv::test
{
namespace
{

/** A handler made by onInit and kept in Globals.th; the pooled tick and the
    script jobs are run by hand. */
struct TransportHandlerTest : public ApiFixture
{
    // Looks the object up on each call, so it follows a new compile. The result is null if the
    // global holds something else.
    ScriptingApi::TransportHandler* handler()
    {
        return dynamic_cast<ScriptingApi::TransportHandler*> (global ("th").getObject());
    }

    // The tick comes first: it passes on the pending changes, and pumping the messages then runs
    // what it posted.
    void runPooledTick()
    {
        mc.getGlobalUIUpdater()->timerCallback();
        pumpMessages();
    }

    // Compiles the code after a line that creates the handler. An empty result means that it
    // compiled; the content properties are reset before each try.
    juce::String failureOf (const juce::String& code)
    {
        processor->getScriptingContent()->setPropertyTree (juce::ValueTree ("ContentProperties"), false);
        return compileWith ("Globals.th = Engine.createTransportHandler();\n" + code).r.getErrorMessage();
    }
};

TEST_F (TransportHandlerTest, SynchronousCallbacksMustBeFittingInlineFunctions)
{
    struct Case { const char* code; const char* error; };
    const Case cases[] = {
        { "Globals.th.setOnTempoChange(true, function(bpm) {});", "Must use inline functions for synchronous callback" },
        { "inline function g(a, b) {}; Globals.th.setOnGridChange(true, g);", "Parameter amount mismatch for callback. Expected 3" },
        { "inline function s(a) {}; Globals.th.setOnSignatureChange(true, s);", "Parameter amount mismatch for callback. Expected 2" },
    };

    for (const auto& c : cases)
        EXPECT_TRUE (failureOf (c.code).contains (c.error)) << c.code << "\n" << failureOf (c.code);

    // The same anonymous function that was refused above is accepted once the callback is
    // asynchronous.
    EXPECT_EQ (failureOf ("Globals.th.setOnTempoChange(false, function(bpm) {});"), "");
}

TEST_F (TransportHandlerTest, NewCallbacksHearTheCurrentStateAtOnce)
{
    // The start values differ from the expected ones, so a callback that never ran would be
    // noticed. Globals.beat is not set at all and must stay void, as a beat has no current state
    // to announce.
    runInit ("Globals.th = Engine.createTransportHandler();\n"
             "Globals.tempo = 0; Globals.sig = []; Globals.playing = 5;\n"
             "Globals.th.setOnTempoChange(false, function(bpm) { Globals.tempo = bpm; });\n"
             "Globals.th.setOnSignatureChange(false, function(n, d) { Globals.sig = [n, d]; });\n"
             "Globals.th.setOnTransportChange(false, function(p) { Globals.playing = p; });\n"
             "Globals.th.setOnBeatChange(false, function(b, n) { Globals.beat = b; });\n");

    EXPECT_EQ ((double) global ("tempo"), 120.0);
    EXPECT_EQ (globalJson ("sig"), "[4, 4]");
    EXPECT_FALSE ((bool) global ("playing"));
    EXPECT_TRUE (global ("beat").isVoid());
}

TEST_F (TransportHandlerTest, SynchronousRunsAtOnceAsynchronousMergesIntoOneLaterCall)
{
    runInit ("Globals.th = Engine.createTransportHandler();\n"
             "Globals.syncTempo = 0; Globals.asyncCalls = 0; Globals.asyncTempo = 0;\n"
             "inline function onTempo(bpm) { Globals.syncTempo = bpm; }\n"
             "Globals.th.setOnTempoChange(true, onTempo);\n"
             "Globals.th.setOnTempoChange(false, function(bpm) { Globals.asyncCalls++; Globals.asyncTempo = bpm; });\n"
             "inline function onGrid(i, t, f) { Globals.grid = [i, t, f]; }\n"
             "Globals.th.setOnGridChange(true, onGrid);\n");

    auto* th = handler();
    ASSERT_NE (th, nullptr);
    // Registering already calls the function, so later calls are counted from here.
    const auto callsAtInstall = (int) global ("asyncCalls");

    th->tempoChanged (130.0);
    EXPECT_EQ ((double) global ("syncTempo"), 130.0);
    th->tempoChanged (150.0);
    // Two changes are pending by now, but nothing has run. The tick then makes a single call with
    // the latest tempo, 150.
    EXPECT_EQ ((int) global ("asyncCalls"), callsAtInstall);

    runPooledTick();
    EXPECT_EQ ((int) global ("asyncCalls"), callsAtInstall + 1);
    EXPECT_EQ ((double) global ("asyncTempo"), 150.0);

    th->onGridChange (7, 256, true);
    EXPECT_EQ (globalJson ("grid"), "[7, 256, true]");
}

TEST_F (TransportHandlerTest, OneFunctionIsRegisteredOncePerEvent)
{
    runInit ("Globals.th = Engine.createTransportHandler();\n"
             "Globals.calls = 0;\n"
             "inline function count(a) { Globals.calls++; }\n"
             "Globals.th.setOnTempoChange(false, count);\n"
             "Globals.th.setOnTempoChange(true, count);\n"
             "Globals.th.setOnTransportChange(true, count);\n");

    const auto atInstall = (int) global ("calls");
    // Each of the three registrations calls the function once, including the second one for the
    // same event.
    EXPECT_EQ (atInstall, 3);

    handler()->tempoChanged (100.0);
    runPooledTick();
    // Only one more call: registering synchronously replaced the asynchronous entry, or the tick
    // would have added another.
    EXPECT_EQ ((int) global ("calls"), atInstall + 1);

    handler()->onTransportChange (true);
    EXPECT_EQ ((int) global ("calls"), atInstall + 2);
}

TEST_F (TransportHandlerTest, BeatDeliveryFollowsTheBeatCallback)
{
    runInit ("Globals.th = Engine.createTransportHandler();\n"
             "Globals.th.setOnBeatChange(false, function(b, n) {});\n");

    auto& beatListeners = mc.getAudioRoad().beatListeners;
    EXPECT_TRUE (beatListeners.contains (handler()));

    // Compiling again creates a new handler, so the check below asks about that one. Passing
    // undefined removes the callback and with it the beat listener.
    runInit ("Globals.th = Engine.createTransportHandler();\n"
             "Globals.th.setOnBeatChange(false, function(b, n) {});\n"
             "Globals.th.setOnBeatChange(false, undefined);\n");
    EXPECT_FALSE (beatListeners.contains (handler()));
}

TEST_F (TransportHandlerTest, MasterClockControls)
{
    runInit ("Globals.th = Engine.createTransportHandler();");
    auto* th = handler();
    auto& clock = mc.getAudioRoad().masterClock;

    struct GridCase { int index; bool accepted; };
    for (auto c : { GridCase { 19, false }, GridCase { -1, false }, GridCase { 0, true }, GridCase { 18, true } })
    {
        reports.clear();
        // Set to a known value before each case, so that a refused index can be seen to leave it
        // alone. The indexes 0 and 18 are the accepted ends.
        clock.gridTempoIndex = 5;
        th->setEnableGrid (true, c.index);
        EXPECT_EQ (clock.gridTempoIndex, c.accepted ? c.index : 5) << c.index;
        EXPECT_EQ (reports.getReports().isEmpty(), c.accepted) << c.index;

        if (! c.accepted)
        {
            EXPECT_EQ (reports.getReports(), juce::StringArray ("Illegal tempo value. Use 1-18"));
        }
    }

    th->setSyncMode (1);
    // The state is set by hand. While the clock follows the host, a request to start the internal
    // clock must change nothing.
    clock.state = MasterClock::FollowingHost;
    clock.requestedState = MasterClock::FollowingHost;
    th->startInternalClock (0);
    EXPECT_EQ (clock.requestedState, MasterClock::FollowingHost);

    th->setSyncMode (2);
    clock.state = MasterClock::Stopped;
    th->startInternalClock (64);
    EXPECT_EQ (clock.requestedState, MasterClock::RunningInternal);
    EXPECT_EQ (clock.startOffset, 64);
    EXPECT_EQ ((int) th->getConstantValue (5), 5);
}

TEST_F (TransportHandlerTest, AudioThreadDeliveryToAsynchronousCallbacksDoesNotAllocate)
{
    runInit ("Globals.th = Engine.createTransportHandler();\n"
             "Globals.th.setOnTempoChange(false, function(a) {});\n"
             "Globals.th.setOnTransportChange(false, function(a) {});\n"
             "Globals.th.setOnBeatChange(false, function(a, b) {});\n"
             "Globals.th.setOnGridChange(false, function(a, b, c) {});\n"
             "Globals.th.setOnSignatureChange(false, function(a, b) {});\n");

    auto* th = handler();
    // Delivers what the registrations left pending, before the counting starts.
    runPooledTick();

    // No tick runs while this counts, so it measures only the handing over of the values and not
    // the script functions.
    ScopedAllocationCounter counter;
    th->tempoChanged (90.0);
    th->onTransportChange (true);
    th->onBeatChange (3, false);
    th->onGridChange (2, 100, false);
    th->onSignatureChange (3, 4);
    EXPECT_EQ (counter.getNumHeapCalls(), 0u);
}

} // namespace
} // namespace taiv::test
