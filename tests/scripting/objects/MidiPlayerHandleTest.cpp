/*
 * Tests the script's handle on a MIDI player, both with and without a player behind it. The
 * fixture puts a real player into the synth's MIDI chain, scripts work on it through
 * Synth.getMidiPlayer, and the results come back through Globals or from the player itself.
 * Playback callbacks and repainting depend on timers, which the tests call by hand or only
 * inspect, so no test waits for real time.
 */
#include "tests/scripting/api/ApiFixture.h"

#include "modules/MidiPlayer.h"
#include "scripting/objects/ScriptedMidiPlayer.h"

namespace taiv::test
{
namespace
{
using ScriptingObjects::ScriptedMidiPlayer;

/** A MIDI player "Player" beside the interface script. */
struct MidiPlayerHandle : public ApiFixture
{
    // The player is added to the chain and prepared before any script runs, so that scripts can
    // find it by its id. The member is a plain pointer which this struct does not delete.
    MidiPlayerHandle()
    {
        player = new MidiPlayer (&mc, "Player", synth.get());
        synth->getMidiProcessorChain()->getHandler()->add (player, nullptr);
        player->prepareToPlay (44100.0, 512);
    }

    // Null when the global is missing or holds another kind of object.
    ScriptedMidiPlayer* handle (const char* name = "mp") { return dynamic_cast<ScriptedMidiPlayer*> (global (name).getObject()); }

    MidiPlayer* player = nullptr;
};

TEST_F (MidiPlayerHandle, WithoutAPlayerEverythingIsNeutral)
{
    // A handle on a missing player still answers: counts are 0, the time signature is void and
    // actions give false, while the ticks per quarter stay at 960.
    runInit ("const var mp = Synth.getMidiPlayer(\"Nobody\");\n"
             "Globals.r = [mp.isEmpty(), mp.getNumSequences(), mp.getEventList().length, typeof mp.getTimeSignature(),\n"
             "             mp.play(0), mp.getTicksPerQuarter(), mp.record(0), mp.getPlaybackPosition()];\n");
    EXPECT_EQ (globalJson ("r"), "[true, 0, 0, \"void\", false, 960, false, 0.0]");
}

TEST_F (MidiPlayerHandle, AMidiProcessorHandleOnAPlayerGivesItsPlayerHandle)
{
    runInit ("Globals.mp = Synth.getMidiProcessor(\"Player\").asMidiPlayer();\n"
             "Globals.none = Synth.getMidiProcessor(\"nope\").asMidiPlayer();");

    auto* mp = handle();
    ASSERT_NE (mp, nullptr);
    EXPECT_TRUE (mp->checkValidObject());
    EXPECT_TRUE (global ("none").isVoid()) << "a handle on nothing is no player";

    // Muter exists but is not a player, which is a different case from the missing processor
    // above; both give void and not an invalid handle.
    addBuiltInProcessor ("Muter");
    runInit ("Globals.notPlayer = Synth.getMidiProcessor(\"Muter\").asMidiPlayer();");
    EXPECT_TRUE (global ("notPlayer").isVoid());
}

TEST_F (MidiPlayerHandle, NewSequencesAndTimeSignatures)
{
    // The zero denominator is refused. The next call is accepted although its loop ends before it
    // starts, and the end is raised from 0.25 to the start at 0.5.
    runInit ("const var mp = Synth.getMidiPlayer(\"Player\"); Globals.mp = mp;\n"
             "mp.create(4, 4, 2);\n"
             "Globals.sig = mp.getTimeSignature();\n"
             "Globals.n = mp.getNumSequences();\n"
             "Globals.zeroDenominator = mp.setTimeSignature({ \"Nominator\": 4, \"Denominator\": 0, \"NumBars\": 2 });\n"
             "Globals.loops = mp.setTimeSignature({ \"Nominator\": 3, \"Denominator\": 4, \"NumBars\": 4, \"LoopStart\": 0.5, \"LoopEnd\": 0.25 });\n"
             "Globals.sig2 = mp.getTimeSignature();\n"
             "Globals.recorded = mp.record(0);\n");

    EXPECT_EQ ((int) global ("n"), 1);
    EXPECT_EQ ((double) global ("sig").getProperty ("NumBars", {}), 2.0);
    EXPECT_FALSE ((bool) global ("zeroDenominator"));
    EXPECT_TRUE ((bool) global ("loops"));
    EXPECT_EQ ((double) global ("sig2").getProperty ("LoopStart", {}), 0.5);
    EXPECT_EQ ((double) global ("sig2").getProperty ("LoopEnd", {}), 0.5);
    EXPECT_FALSE ((bool) global ("recorded")) << "record answers false even when it starts";

    auto s = player->getCurrentSequence();
    ASSERT_NE (s, nullptr);
    // Four bars of 3/4 are 4 * 3 = 12 quarters, so the length comes from the second signature and
    // not from create().
    EXPECT_DOUBLE_EQ (s->getLengthInQuarters(), 12.0);
}

TEST_F (MidiPlayerHandle, EventListsRoundTripAndNotesBecomeRectangles)
{
    // The list starts with a 5, which is no message and is skipped, so two notes give four events.
    // Tick mode is switched on before the flush, so the timestamps count as ticks on the way in
    // and out: the first note lasts from 0 to 960, one quarter.
    runInit ("const var mp = Synth.getMidiPlayer(\"Player\"); Globals.mp = mp;\n"
             "mp.create(4, 4, 2);\n"
             "mp.setUseTimestampInTicks(true);\n"
             "const var list = [5];\n"
             "for (n in [[60, 0, 960], [64, 1920, 2880]]) {\n"
             "  var on = Engine.createMessageHolder(); on.setType(1); on.setChannel(1); on.setNoteNumber(n[0]); on.setVelocity(100); on.setTimestamp(n[1]); list.push(on);\n"
             "  var off = Engine.createMessageHolder(); off.setType(2); off.setChannel(1); off.setNoteNumber(n[0]); off.setTimestamp(n[2]); list.push(off);\n"
             "}\n"
             "mp.flushMessageList(list);\n"
             "const var events = mp.getEventList();\n"
             "Globals.count = events.length;\n"
             "Globals.ids = [events[0].getEventId(), events[1].getEventId()];\n"
             "Globals.times = [events[0].getTimestamp(), events[1].getTimestamp()];\n"
             "Globals.rects = mp.getNoteRectangleList([0, 0, 100, 128]);\n");

    EXPECT_EQ ((int) global ("count"), 4);
    const auto ids = global ("ids");
    EXPECT_EQ ((int) ids[0], (int) ids[1]) << "a note's on and off share their id";
    EXPECT_EQ (globalJson ("times"), "[0, 960]");

    const auto rects = global ("rects");
    ASSERT_EQ (rects.size(), 2);
    EXPECT_NEAR ((double) rects[0][0], 0.0, 1.0e-4);
    // The area is 128 high for 128 notes, so a note is one unit tall and higher notes lie nearer
    // the top: note 60 starts at 67.
    EXPECT_NEAR ((double) rects[0][1], 127.0 - 60.0, 1.0e-4);
    // Two bars of 4/4 are 8 * 960 = 7680 ticks across a width of 100, so a quarter is 12.5 wide.
    EXPECT_NEAR ((double) rects[0][2], 100.0 * 960.0 / 7680.0, 1.0e-3);
    EXPECT_NEAR ((double) rects[0][3], 1.0, 1.0e-4);
    EXPECT_NEAR ((double) rects[1][1], 127.0 - 64.0, 1.0e-4);
}

TEST_F (MidiPlayerHandle, PlayStateReachesTheScriptOncePerTickWhenAsynchronous)
{
    runInit ("const var mp = Synth.getMidiPlayer(\"Player\"); Globals.mp = mp;\n"
             "Globals.calls = [];\n"
             "mp.create(4, 4, 1);\n"
             "mp.setPlaybackCallback(function(timestamp, state) { Globals.calls.push([timestamp, state]); }, false);\n");
    auto* h = handle();
    ASSERT_NE (h, nullptr);
    ASSERT_NE (h->getPlaybackUpdater(), nullptr);

    // The player starts and stops before the updater looks, so only the final state is reported.
    // The second timer call finds no change and adds no entry.
    player->play (0);
    player->stop (0);
    h->getPlaybackUpdater()->timerCallback();
    h->getPlaybackUpdater()->timerCallback();
    pumpMessages();

    EXPECT_EQ (globalJson ("calls"), "[[0, 0]]");

    // The updater is gone after this call, so a pointer to it must not be kept across it.
    h->setPlaybackCallback (5, false);
    EXPECT_EQ (h->getPlaybackUpdater(), nullptr) << "anything but a function removes the callback";
}

TEST_F (MidiPlayerHandle, RepaintingStartsOnce)
{
    // Switching on twice is not counted: one timer runs, and the single call with false below
    // stops it.
    runInit ("const var mp = Synth.getMidiPlayer(\"Player\"); Globals.mp = mp;\n"
             "mp.setRepaintOnPositionChange(true); mp.setRepaintOnPositionChange(true);\n");
    auto* h = handle();
    ASSERT_NE (h, nullptr);
    EXPECT_TRUE (h->isRepainting());
    EXPECT_TRUE (h->isTimerRunning());
    EXPECT_EQ (h->getTimerInterval(), ScriptedMidiPlayer::repaintIntervalMs);
    h->setRepaintOnPositionChange (false);
    EXPECT_FALSE (h->isTimerRunning());
}

} // namespace
} // namespace taiv::test
