/*
 * Tests how a host block travels through the controller: it is cut into chunks of at most 512
 * samples, given its MIDI, faded or silenced by the kill state and the audio lock, and passed to
 * renderChunk. The tests drive processBlockCommon on a RootStandIn and compare what its recorder
 * caught with the state of the buffers afterwards. Around that path they also check the exclusive
 * use by an offline render, denormal flushing, transport notes, heap use, the CPU display and the
 * delivery of host MIDI to the keyboard state. Recorded calls pile up until clearCalls().
 */
#include "tests/core/audio/AudioRoadHelpers.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/DrivenClock.h"

#include "core/notify/CustomKeyboardState.h"
#include "core/platform/AudioThreadPlatform.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

using namespace taiv;
using namespace taiv::test;

namespace
{
    // The audio buffer is local and dropped afterwards, so callers judge the result by what the
    // controller recorded and by what is left in the MIDI buffer.
    void render (MainController& mc, int numSamples, juce::MidiBuffer& midi, int numChannels = 2, float value = 1.0f)
    {
        juce::AudioBuffer<float> b (numChannels, numSamples);
        fill (b, value);
        mc.processBlockCommon (b, midi);
    }

    void render (MainController& mc, int numSamples)
    {
        juce::MidiBuffer midi;
        render (mc, numSamples, midi);
    }
}

TEST (ChunkedRenderer, CutsBlocksIntoChunksAndCarriesMidiIntoTheRightChunk)
{
    // An event's chunk and position follow from its host position. In the block of 1200, position
    // 600 lies 88 samples into the second chunk (600 - 512), and 1199 lies 175 into the third
    // (1199 - 1024).
    struct Event { int hostPosition, chunk, position; };
    struct Case { int blockSize; std::vector<int> chunks; std::vector<Event> events; };

    const Case cases[] = {
        { 100,  { 100 },           { { 0, 0, 0 }, { 99, 0, 99 } } },
        { 512,  { 512 },           { { 511, 0, 511 } } },
        { 513,  { 512, 1 },        { { 511, 0, 511 }, { 512, 1, 0 } } },
        { 1200, { 512, 512, 176 }, { { 0, 0, 0 }, { 600, 1, 88 }, { 1199, 2, 175 } } },
        { 1024, { 512, 512 },      { { 1023, 1, 511 } } },
    };

    for (const auto& c : cases)
    {
        // A new controller for each case starts with no recorded calls, so call i is chunk i.
        RootStandIn mc;
        mc.prepareToPlay (44100.0, c.blockSize);

        juce::MidiBuffer midi;

        for (const auto& e : c.events)
            midi.addEvent (juce::MidiMessage::noteOn (1, 64, 0.5f), e.hostPosition);

        render (mc, c.blockSize, midi);

        ASSERT_EQ (mc.numCalls, (int) c.chunks.size()) << c.blockSize;

        for (size_t i = 0; i < c.chunks.size(); ++i)
            EXPECT_EQ (mc.calls[i].numSamples, c.chunks[i]) << c.blockSize << " chunk " << i;

        // Positions are grouped by chunk, with an empty list where none is expected, so an event
        // that lands in the wrong chunk fails for both chunks.
        std::vector<std::vector<int>> expected (c.chunks.size());

        for (const auto& e : c.events)
            expected[(size_t) e.chunk].push_back (e.position);

        for (size_t i = 0; i < c.chunks.size(); ++i)
        {
            const auto& call = mc.calls[i];
            EXPECT_EQ (std::vector<int> (call.midiPositions.begin(), call.midiPositions.begin() + call.numMidi), expected[i])
                << c.blockSize << " chunk " << i;
        }

        // Host MIDI is rendered nowhere: the block returns with an empty buffer
        // when it was not cut, the chunk buffers are emptied when it was.
        if (c.chunks.size() == 1)
        {
            // A block that fits one chunk is passed on with the host's own MIDI buffer, so the
            // addresses are equal.
            EXPECT_EQ (mc.calls[0].midi, &midi);
            EXPECT_TRUE (midi.isEmpty());
        }
    }
}

TEST (ChunkedRenderer, ASuspendedRendererOnlyStepsTheKillState)
{
    RootStandIn mc;
    mc.prepareToPlay (44100.0, 512);
    // Suspending bypasses rendering but not the state step: the checks below find the kill state
    // at Running while the samples and the MIDI event are as they were passed in.
    mc.getChunkedRenderer().setSuspended (true);

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), 3);

    juce::AudioBuffer<float> b (2, 700);
    fill (b, 0.5f);
    mc.processBlockCommon (b, midi);

    EXPECT_EQ (mc.numCalls, 0);
    EXPECT_EQ (mc.getKillStateHandler().getState(), MainController::KillStateHandler::Running);
    EXPECT_EQ (b.getSample (1, 699), 0.5f);
    EXPECT_EQ (midi.getNumEvents(), 1);
}

TEST (AudioBlockBody, FadesOutOverOneChunkStaysSilentAndFadesBackIn)
{
    RootStandIn mc;
    mc.prepareToPlay (44100.0, 100);
    auto& h = mc.getKillStateHandler();

    // The host's silence is only what the test makes: a test thread held up
    // before the last ticket goes must not find the host stopped, whose
    // audio would come back at full level.
    h.setClock (DrivenClock::read, DrivenClock::sleep);

    render (mc, 100);
    ASSERT_EQ (h.getState(), MainController::KillStateHandler::Running);

    // While this ticket is held the engine has to go silent: the next block fades out and the ones
    // after it render nothing.
    const auto ticket = h.tryTakeTicket();
    ASSERT_NE (ticket, 0);

    mc.clearCalls();
    juce::AudioBuffer<float> b (2, 100);
    fill (b, 1.0f);
    juce::MidiBuffer midi;
    mc.processBlockCommon (b, midi);

    ASSERT_EQ (mc.numCalls, 1);

    // The input is all ones, so the recorded samples are the gain itself: 1.0 at k = 0, 0.5 at k =
    // 50 and 0.01 at k = 99. The ramp is already applied when the chunk reaches renderChunk.
    for (int k = 0; k < 100; ++k)
        EXPECT_NEAR (mc.firstChannelInput[(size_t) k], 1.0f - (float) k / 100.0f, 1.0e-5f) << k;

    // Suspended: silent, nothing rendered, MIDI left as it came.
    mc.clearCalls();
    fill (b, 1.0f);
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), 0);
    mc.processBlockCommon (b, midi);
    EXPECT_EQ (mc.numCalls, 0);
    EXPECT_EQ (b.getMagnitude (0, 100), 0.0f);
    EXPECT_EQ (midi.getNumEvents(), 1);

    // With the only ticket gone the next block renders again, on a ramp from 0.0 up to 0.99.
    h.removeTicket (ticket);

    mc.clearCalls();
    fill (b, 1.0f);
    mc.processBlockCommon (b, midi);
    ASSERT_EQ (mc.numCalls, 1);

    for (int k = 0; k < 100; ++k)
        EXPECT_NEAR (mc.firstChannelInput[(size_t) k], (float) k / 100.0f, 1.0e-5f) << k;

    // The state is still FadingIn after the block that carried the ramp; it takes one more block
    // to reach Running.
    EXPECT_EQ (h.getState(), MainController::KillStateHandler::FadingIn);
    render (mc, 100);
    EXPECT_EQ (h.getState(), MainController::KillStateHandler::Running);
}

TEST (AudioBlockBody, ABusyAudioLockSilencesTheChunkAndKeepsTheUptimeRunning)
{
    RootStandIn mc;
    mc.prepareToPlay (48000.0, 480);
    render (mc, 480);
    ASSERT_EQ (mc.numCalls, 1);

    const auto uptimeBefore = mc.getUptime();
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), 5);
    juce::AudioBuffer<float> b (2, 960);

    {
        // The lock is held for this scope only. The buffer is filled inside it, so the silence
        // found afterwards was written by the block itself.
        const test::LockHeldElsewhere busy (mc.getAudioLock());
        fill (b, 1.0f);
        mc.processBlockCommon (b, midi);
    }

    EXPECT_EQ (mc.numCalls, 1);
    EXPECT_EQ (b.getMagnitude (0, 960), 0.0f);
    EXPECT_EQ (mc.getCpuUsage(), 0.0f);
    // 960 samples at 48000 Hz are 0.02 seconds: time goes on for the silenced block as it would
    // for a rendered one.
    EXPECT_NEAR (mc.getUptime() - uptimeBefore, 0.02, 1.0e-9);

    render (mc, 480);
    EXPECT_EQ (mc.numCalls, 2);
}

TEST (AudioBlockBody, AnOfflineRenderHasTheEngineToItselfWhileTheHostRendersBlocks)
{
    // The host renders all along; this thread takes the engine as the
    // offline renderer does. A host block overlapping one of the export's
    // would record into the same calls at once.
    RootStandIn mc;
    mc.prepareToPlay (44100.0, 64);
    auto& h = mc.getKillStateHandler();

    std::atomic<bool> hostRuns { true };
    std::atomic<int> hostBlocks { 0 };

    // The host thread has its own buffers and shares only the controller. Its counter goes up
    // after every returned block, whether or not that block was rendered, so it shows that the
    // host keeps trying.
    std::thread host ([&]
    {
        juce::AudioBuffer<float> b (2, 64);
        juce::MidiBuffer midi;

        while (hostRuns.load())
        {
            fill (b, 1.0f);
            mc.processBlockCommon (b, midi);
            hostBlocks.fetch_add (1);
            std::this_thread::yield();
        }

        mc.getKillStateHandler().unregisterAudioThread();
    });

    // Three finished blocks prove that the host thread is really running before the engine is
    // taken from it.
    while (hostBlocks.load() < 3)
        std::this_thread::yield();

    // The order matters: first the export thread is named, then a block already under way is
    // waited for. Waiting first would let a new host block start in between.
    h.setExportThread (juce::Thread::getCurrentThreadId());

    while (h.isAnyBlockRunning())
        std::this_thread::yield();

    // Cleared only once no block is running, because a host block would be writing to the same
    // records.
    mc.clearCalls();

    for (int i = 0; i < 20; ++i)
        render (mc, 64);

    // Wait until the host has tried a few blocks of its own meanwhile.
    for (const auto start = hostBlocks.load(); hostBlocks.load() < start + 3;)
        std::this_thread::yield();

    // Each of the 20 blocks of 64 samples is one chunk, so a higher count would mean a host block
    // got through. The check must not return early: destroying the host thread before it is joined
    // would end the process.
    EXPECT_EQ (mc.numCalls, 20);
    h.setExportThread (nullptr);

    hostRuns.store (false);
    host.join();
}

TEST (AudioBlockBody, DenormalsAreFlushedOnlyDuringTheChunk)
{
    struct Probe : public RootStandIn
    {
        bool flushing = false;

        void renderChunk (juce::AudioBuffer<float>& b, juce::MidiBuffer& m) override
        {
            // Read inside the render call, on the rendering thread, because the setting is gone
            // again once the chunk ends.
            flushing = platform::ScopedDenormalFlush::isFlushingDenormals();
            RootStandIn::renderChunk (b, m);
        }
    };

    Probe mc;
    mc.prepareToPlay (44100.0, 64);

    // Whether or not the host flushes already, the chunk flushes and the
    // host's setting is what remains.
    for (const bool hostFlushes : { false, true })
    {
        // Filled only in the second pass, where it lives to the end of the iteration and plays a
        // host that has flushing switched on around the whole block.
        std::optional<platform::ScopedDenormalFlush> host;

        if (hostFlushes)
            host.emplace();

        const auto before = platform::ScopedDenormalFlush::isFlushingDenormals();
        // Reset so that the true left by the first pass cannot satisfy the second.
        mc.flushing = false;
        render (mc, 64);
        EXPECT_TRUE (mc.flushing) << hostFlushes;
        EXPECT_EQ (platform::ScopedDenormalFlush::isFlushingDenormals(), before) << hostFlushes;
    }
}

TEST (AudioBlockBody, TheHostStartingAndStoppingPutsOneTransportNoteIntoTheChunk)
{
    RootWithPlayHead host;
    auto& mc = host.mc;
    auto& playHead = host.playHead;
    mc.prepareToPlay (44100.0, 256);

    // Four blocks follow: stopped, playing, still playing, stopped. Each is one chunk and the
    // records are never cleared, so calls[0] to calls[3] match them. Only the two changes may add
    // an event.
    playHead.set (120.0, 4, 4, false);
    render (mc, 256);
    EXPECT_EQ (mc.calls[0].numEvents, 0);

    playHead.set (120.0, 4, 4, true);
    render (mc, 256);
    ASSERT_EQ (mc.calls[1].numEvents, 1);
    const auto on = mc.calls[1].events[0];
    EXPECT_TRUE (on.isNoteOn());
    EXPECT_EQ (on.getNoteNumber(), 60);
    EXPECT_EQ (on.getVelocity(), 127);
    EXPECT_EQ (on.getChannel(), 1);
    EXPECT_EQ (on.getTimestamp(), 0u);

    render (mc, 256);
    EXPECT_EQ (mc.calls[2].numEvents, 0);

    playHead.set (120.0, 4, 4, false);
    render (mc, 256);
    ASSERT_EQ (mc.calls[3].numEvents, 1);
    EXPECT_TRUE (mc.calls[3].events[0].isNoteOff());
}

TEST (AudioBlockBody, RendersLongMultiChannelBlocksWithoutTouchingTheHeap)
{
    RootWithPlayHead host;
    auto& mc = host.mc;
    auto& playHead = host.playHead;
    playHead.set (128.0, 3, 4, true, 0.5);
    mc.prepareToPlay (44100.0, 1500);

    RecordingTempoListener listener;
    mc.registerTempoListener (&listener);
    mc.registerBeatListener (&listener);

    // The buffers are made once out here, as the render() helper would allocate a new audio buffer
    // for each block and spoil the count.
    juce::AudioBuffer<float> b (2, 1500);
    juce::MidiBuffer midi;
    // Room reserved here lets the loop add its two events without allocating.
    midi.ensureSize (1024);
    render (mc, 1500); // settles the first-chunk state changes
    // The listener's own arrays would otherwise grow inside the callbacks and be counted against
    // the audio road.
    listener.tempos.ensureStorageAllocated (64);
    listener.transport.ensureStorageAllocated (64);
    listener.beats.ensureStorageAllocated (64);
    listener.bars.ensureStorageAllocated (64);
    listener.signatures.ensureStorageAllocated (64);

    // Counting starts here, after all setup, so it covers the eight blocks below.
    ScopedAllocationCounter counter;

    for (int i = 0; i < 8; ++i)
    {
        playHead.set (128.0, 3, 4, true, 0.5 + i);
        midi.clear();
        // The block of 1500 samples is cut into 512, 512 and 476, which puts this event in the
        // second chunk at 188 and the next one in the third at 376.
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), 700);
        midi.addEvent (juce::MidiMessage::noteOff (1, 60), 1400);
        fill (b, 0.25f);
        mc.processBlockCommon (b, midi);
    }

    EXPECT_EQ (counter.getNumHeapCalls(), 0u);
    // The listener is declared after the host and so destroyed before it; without this the
    // controller would be left with pointers to a dead object.
    mc.unregisterTempoListener (&listener);
    mc.unregisterBeatListener (&listener);
}

TEST (AudioBlockBody, CpuUsageShowsPeaksAtOnceAndDecaysSlowly)
{
    // A fall from 50 to 40 moves the shown value by only 0.5, while a rise to 60 is taken over in
    // full.
    struct Case { float stored, measured, expected; };

    for (const auto& c : { Case { 50.0f, 40.0f, 49.5f }, Case { 50.0f, 60.0f, 60.0f }, Case { 0.0f, 0.0f, 0.0f } })
        EXPECT_FLOAT_EQ (AudioRoadState::smoothCpuUsage (c.stored, c.measured), c.expected);

    RootStandIn mc;
    mc.prepareToPlay (44100.0, 256);
    render (mc, 256);
    // The actual load depends on the machine, so all that can be checked is that something was
    // measured.
    EXPECT_GT (mc.getCpuUsage(), 0.0f);
}

TEST (AudioBlockBody, HostMidiReachesTheKeyboardStateAtTheNextTickWithoutTouchingTheHeap)
{
    struct Recorder : public CustomKeyboardState::Listener
    {
        // Notes and other messages go into one string, which shows their order across both kinds
        // of callback.
        void handleNoteOn (juce::MidiKeyboardState*, int channel, int note, float) override { log << "on" << channel << ":" << note << " "; }
        void handleNoteOff (juce::MidiKeyboardState*, int channel, int note, float) override { log << "off" << channel << ":" << note << " "; }
        void handleMessage (const juce::MidiMessage& m) override { log << m.getDescription() << "; "; }
        juce::String log;
    };

    RootStandIn mc;
    mc.prepareToPlay (44100.0, 1024);
    auto& state = mc.getKeyboardState();
    Recorder r;
    state.addMessageListener (&r);

    juce::MidiBuffer midi;
    midi.ensureSize (1024);
    juce::AudioBuffer<float> b (2, 1024);
    const juce::uint8 sysex[] = { 1, 2, 3 };

    midi.addEvent (juce::MidiMessage::noteOn (3, 60, (juce::uint8) 100), 10);
    midi.addEvent (juce::MidiMessage::createSysExMessage (sysex, 3), 20); // too long: skipped
    midi.addEvent (juce::MidiMessage::pitchWheel (3, 12288), 600);         // in the second chunk
    midi.addEvent (juce::MidiMessage::noteOff (3, 60), 1000);
    fill (b, 0.0f);

    {
        // The counter covers the block alone, since building the log string in the callbacks
        // allocates.
        ScopedAllocationCounter counter;
        mc.processBlockCommon (b, midi);
        EXPECT_EQ (counter.getNumHeapCalls(), 0u);
    }

    EXPECT_EQ (r.log, "") << "nothing is told on the audio thread";
    // Not only the listeners wait for the tick: the keyboard state itself has not taken the note
    // yet.
    EXPECT_FALSE (state.isNoteOn (3, 60));

    // The tick is called by hand, so the test depends on no running timer. It delivers the events
    // of both chunks in their order, without the skipped sysex.
    state.getIncomingMidiTimer().timerCallback();
    EXPECT_EQ (r.log, "on3:60 Pitch wheel 12288 Channel 3; off3:60 ");

    // What the offline renderer feeds through the same road is no incoming MIDI.
    r.log = {};
    midi.clear();
    midi.addEvent (juce::MidiMessage::noteOn (1, 61, (juce::uint8) 100), 0);
    // Naming this thread as the export thread makes the next block count as an offline render, so
    // its note must not be queued for the keyboard state.
    mc.getKillStateHandler().setExportThread (juce::Thread::getCurrentThreadId());
    mc.processBlockCommon (b, midi);
    mc.getKillStateHandler().setExportThread (nullptr);
    EXPECT_EQ (state.dispatchIncomingMidi(), 0);
    EXPECT_EQ (r.log, "");

    // The recorder is destroyed before the controller, so it has to be taken off the list first.
    state.removeMessageListener (&r);
}
