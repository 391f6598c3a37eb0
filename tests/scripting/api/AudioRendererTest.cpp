/*
 * Renders lists of message holders offline through AudioRenderer and checks the length, the
 * samples, the refusals and the state the host's audio is left in. The length comes from the
 * timestamp of the last event that counts, and the result is read from the renderer's channels, so
 * the tests start a render, wait for its thread and then look. Progress reports to a script
 * function arrive as separate script jobs and need a second wait. The last test builds its own
 * controller, whose generator turns the rendered events into sound.
 */
#include "tests/scripting/api/ApiFixture.h"

#include "controller/MainController.h"
#include "core/threads/JavascriptThreadPool.h"
#include "scripting/api/AudioRenderer.h"
#include "scripting/objects/ScriptingMessageHolder.h"
#include "tests/support/DrivenClock.h"
#include "tests/support/Watchdog.h"

#include <thread>

namespace taiv::test
{
namespace
{

struct OfflineRender : public ApiFixture
{
    OfflineRender()
    {
        mc.prepareAudio (44100.0, 512);
        synth->prepareToPlay (44100.0, 512);
    }

    // Wraps one note-on on channel 1 with velocity 100 in a script object. The returned var holds
    // a counted reference, so the raw pointer needs no delete.
    juce::var holder (int timestamp, int number = 60)
    {
        auto* h = new ScriptingObjects::ScriptingMessageHolder (processor);
        TaivEvent e (TaivEvent::Type::NoteOn, 1, (uint8_t) number, 100);
        e.setTimestamp (timestamp);
        h->setMessage (e);
        return juce::var (h);
    }

    /** The script jobs the render posted have run; jobs that never run are
        named by the watchdog. */
    bool waitForScriptJobs()
    {
        auto& pool = mc.getJavascriptThreadPool();
        const Watchdog watchdog ("the script jobs the render posted", 60);

        while (! pool.isIdle())
            std::this_thread::yield();

        return true;
    }
};

TEST_F (OfflineRender, TheLastEventSetsTheLengthAndTheCallbackHearsTheEnd)
{
    // The 5 is no message holder and must not disturb the render: the length still comes from the
    // third holder's 44100.
    runInit ("Globals.reports = [];\n"
             "const var events = [];\n"
             "for (t in [0, 22050, 44100]) { var m = Engine.createMessageHolder(); m.setTimestamp(t); m.setNoteNumber(60); events.push(m); }\n"
             "events.push(5);\n"
             "Engine.renderAudio(events, function(p) { Globals.reports.push([p.finished, p.progress, p.channels.length, p.channels[0].length]); });\n");

    auto* engine = processor->getEngineObject();
    ASSERT_NE (engine, nullptr);
    auto* renderer = engine->getCurrentRenderer();
    ASSERT_NE (renderer, nullptr);
    EXPECT_EQ (renderer->getThreadName(), "AudioExportThread");
    EXPECT_EQ (renderer->getNumSamplesToRender(), 44100);

    {
        const Watchdog watchdog ("the render's thread's end", 60);
        ASSERT_TRUE (renderer->waitForThreadToExit (-1));
    }
    // The end of the thread doesn't mean the function has heard everything: its calls run in the
    // script pool, and Globals.reports is read after they are done.
    ASSERT_TRUE (waitForScriptJobs());

    ASSERT_EQ (renderer->getChannels().size(), 2);

    for (const auto& c : renderer->getChannels())
        EXPECT_EQ (juce::VariantBuffer::fromVar (c)->size, 44100);

    const auto reports = global ("reports");
    ASSERT_GE (reports.size(), 2);
    EXPECT_EQ (juce::JSON::toString (reports[0], true), "[false, 0.0, 2, 44100]");
    EXPECT_EQ (juce::JSON::toString (reports[reports.size() - 1], true), "[true, 1.0, 2, 44100]");
    EXPECT_EQ (mc.getKillStateHandler().getExportThread(), nullptr);
}

TEST_F (OfflineRender, NoHoldersOrNoBlockSizeRenderNothing)
{
    // Neither the number nor the string is a holder, so there is no last event to take a length
    // from; start answers false and no thread runs.
    AudioRenderer onlyOthers (processor, {});
    EXPECT_FALSE (onlyOthers.start (juce::Array<juce::var> { 1, "x" }));
    EXPECT_FALSE (onlyOthers.isThreadRunning());

    // The holder at 100 would give a length, so here the block size of 0 alone makes the start
    // fail.
    synth->prepareToPlay (44100.0, 0);
    AudioRenderer noBlocks (processor, {});
    EXPECT_FALSE (noBlocks.start (juce::Array<juce::var> { holder (100) }));
}

TEST_F (OfflineRender, ALengthOfMoreThanAGigabyteIsAReportedRefusal)
{
    // The latest timestamp an event holds: 2^28 - 1 samples on two channels.
    AudioRenderer tooLong (processor, {});
    // 268435455 samples times 2 channels times 4 bytes per float is about 2 GB, twice the limit.
    EXPECT_FALSE (tooLong.start (juce::Array<juce::var> { holder ((1 << 28) - 1) }));
    EXPECT_FALSE (tooLong.isThreadRunning());
    EXPECT_EQ (reports.getReports(), juce::StringArray ("The rendered audio would take more than 1 GB: the last event is too late"));
}

TEST_F (OfflineRender, OnlyTheFirst256HoldersCount)
{
    juce::Array<juce::var> list;

    // Indices 0 to 255 sit at 1000 and the 44 after them at 90000, so counting even one of the
    // later ones would give 90000 instead of 1000.
    for (int i = 0; i < 300; ++i)
        list.add (holder (i < 256 ? 1000 : 90000));

    AudioRenderer r (processor, {});
    ASSERT_TRUE (r.start (list));
    EXPECT_EQ (r.getNumSamplesToRender(), 1000);
    {
        const Watchdog watchdog ("the render's thread's end", 60);
        EXPECT_TRUE (r.waitForThreadToExit (-1));
    }
}

TEST_F (OfflineRender, ASecondRenderStopsTheFirstWhileTheHostRendersBlocks)
{
    // A host thread renders blocks all along: once the first render has
    // started the kill-state machine, the next render waits for it to
    // suspend the host's audio.
    std::atomic<bool> hostRuns { true };

    std::thread host ([&]
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;

        while (hostRuns.load())
        {
            buffer.clear();
            mc.processBlockCommon (buffer, midi);
            std::this_thread::yield();
        }

        mc.getKillStateHandler().unregisterAudioThread();
    });

    ScriptingApi::Engine engine (processor);
    // One minute, 2646000 samples, is long enough that the second call normally meets a render in
    // progress, yet far below the size limit.
    engine.renderAudio (juce::Array<juce::var> { holder (44100 * 60) }, {});
    ASSERT_NE (engine.getCurrentRenderer(), nullptr);

    engine.renderAudio (juce::Array<juce::var> { holder (2048) }, {});
    ASSERT_NE (engine.getCurrentRenderer(), nullptr);
    {
        const Watchdog watchdog ("the render's thread's end", 60);
        EXPECT_TRUE (engine.getCurrentRenderer()->waitForThreadToExit (-1));
    }
    EXPECT_EQ (juce::VariantBuffer::fromVar (engine.getCurrentRenderer()->getChannels()[0])->size, 2048);

    // The lambda holds the flag by reference and a std::thread may not be destroyed while
    // joinable, so the loop is ended and joined before both go out of scope.
    hostRuns.store (false);
    host.join();
}

// A host that played and then stopped calling (its transport stopped) fades
// nothing out for the render: the render suspends it itself and starts at
// once, and the audio may run again after it.
TEST_F (OfflineRender, AfterTheHostStoppedCallingARenderStartsWithoutIt)
{
    auto& h = mc.getKillStateHandler();
    // The handler reads a clock the test moves by hand, so the long silence of the host costs no
    // real waiting.
    h.setClock (DrivenClock::read, DrivenClock::sleep);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    // One block marks the audio as running; then time moves on without another block, which is how
    // a stopped host looks to the handler.
    mc.processBlockCommon (buffer, midi);
    ASSERT_TRUE (h.isAudioRunning());
    DrivenClock::advance (DrivenClock::hostStoppedLongAgo);

    AudioRenderer r (processor, {});
    ASSERT_TRUE (r.start (juce::Array<juce::var> { holder (2048) }));
    {
        const Watchdog watchdog ("the render's thread's end", 60);
        ASSERT_TRUE (r.waitForThreadToExit (-1)) << "the render waits for a fade-out that never comes";
    }
    EXPECT_EQ (juce::VariantBuffer::fromVar (r.getChannels()[0])->size, 2048);

    // The render must give back what it took: no export thread, no open ticket, and the state is
    // Running again so that host blocks can play.
    EXPECT_EQ (h.getExportThread(), nullptr);
    EXPECT_EQ (h.getNumTickets(), 0);
    EXPECT_EQ (h.getState(), MainControllerBase::KillStateHandler::Running);
}

/** A controller that renders its root generator with the chunk's engine
    events, as the front end renders its root chain. */
struct RenderingController : public RootController
{
    // Takes the events from the audio road's master event buffer and ignores the MIDI buffer it is
    // handed. A root that is null or no ModulatorSynth leaves the chunk as it is.
    void renderChunk (juce::AudioBuffer<float>& chunk, juce::MidiBuffer&) override
    {
        if (auto* s = dynamic_cast<ModulatorSynth*> (root))
            s->renderNextBlockWithModulators (chunk, getAudioRoad().masterEventBuffer);
    }
};

TEST (OfflineRenderNotes, TheRenderersEventsPlayAsNotesWhileHostMidiStaysOut)
{
    JavascriptMidiProcessor::registerModuleCreator();
    RenderingController mc;
    auto synth = std::make_unique<TestGenerator> (&mc);
    mc.root = synth.get();

    auto* processor = new JavascriptMidiProcessor (&mc, "Interface");
    synth->getMidiProcessorChain()->getHandler()->add (processor, nullptr);
    auto* recorder = new TestMidiProcessor (&mc, "Recorder");
    synth->getMidiProcessorChain()->getHandler()->add (recorder, nullptr);

    synth->addEnvelope();
    synth->setAttribute (ModulatorSynth::Gain, 1.0f, juce::dontSendNotification);
    mc.prepareAudio (44100.0, 512);
    synth->prepareToPlay (44100.0, 512);

    const auto holder = [processor] (TaivEvent::Type type, int timestamp)
    {
        auto* h = new ScriptingObjects::ScriptingMessageHolder (processor);
        TaivEvent e (type, 1, 60, 100);
        e.setTimestamp (timestamp);
        h->setMessage (e);
        return juce::var (h);
    };

    // The controller event at 4000 plays no note; it sets the length to 4000, so 2000 samples
    // after the note-off are left to check for silence.
    AudioRenderer r (processor, {});
    ASSERT_TRUE (r.start (juce::Array<juce::var> { holder (TaivEvent::Type::NoteOn, 100),
                                                   holder (TaivEvent::Type::NoteOff, 2000),
                                                   holder (TaivEvent::Type::Controller, 4000) }));
    {
        const Watchdog watchdog ("the render's thread's end", 60);
        ASSERT_TRUE (r.waitForThreadToExit (-1));
    }

    ASSERT_EQ (recorder->numSeen, 3);
    const auto& on = recorder->seen[0];
    const auto& off = recorder->seen[1];
    EXPECT_TRUE (on.isNoteOn());
    EXPECT_EQ (on.getNoteNumber(), 60);
    EXPECT_TRUE (off.isNoteOff());
    EXPECT_EQ (off.getEventId(), on.getEventId()) << "the note-off finds its note";
    EXPECT_EQ (recorder->seen[2].getType(), TaivEvent::Type::Controller);

    // The note sounds from its timestamp to its note-off, in the rendered buffer.
    auto* left = juce::VariantBuffer::fromVar (r.getChannels()[0]);
    ASSERT_NE (left, nullptr);
    ASSERT_EQ (left->size, 4000);
    const auto* data = left->getReadPointer();
    // Samples 0 to 99 lie before the note, 100 to 1999 inside it. The last check starts at 2100,
    // which leaves the 100 samples after the note-off unchecked.
    EXPECT_EQ (juce::FloatVectorOperations::findMaximum (data, 100), 0.0f);
    EXPECT_GT (juce::FloatVectorOperations::findMaximum (data + 100, 1900), 0.5f);
    EXPECT_EQ (juce::FloatVectorOperations::findMaximum (data + 2100, 1900), 0.0f);

    // A host block's notes never play (the recorder holds the render's three).
    {
        juce::AudioBuffer<float> b (2, 512);
        b.clear();
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 50, (juce::uint8) 100), 0);
        mc.processBlockCommon (b, midi);
        EXPECT_EQ (recorder->numSeen, 3);
        EXPECT_EQ (b.getMagnitude (0, 512), 0.0f);
    }

    // The controller's root pointer doesn't own the generator, so it is cleared before the
    // generator is deleted.
    synth->getMidiProcessorChain()->getHandler()->clear();
    mc.root = nullptr;
    synth = nullptr;
}

} // namespace
} // namespace taiv::test
