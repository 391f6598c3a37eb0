/*
 * Calls a front end the way a host does, with blocks, bypass, the offline flag, editors opening
 * and closing and state restores, and checks what comes out. ScalingFrontend replaces the
 * rendering with a fixed gain per channel and logs its chunks, so a test can tell from sample
 * values which channel a result came from, and from the log how a block was sliced. Its root
 * module logs the offline and suspension notices it gets. Expected samples are compared exactly,
 * against a copy of the input taken beforehand because processBlock writes in place.
 */
#include "plugin/FrontendProcessor.h"
#include "core/audio/NonRealtimeProcessor.h"
#include "core/threads/JavascriptThreadPool.h"
#include "core/threads/KillStateHandler.h"
#include "core/threads/LockFreeDispatcher.h"
#include "core/threads/PooledUIUpdater.h"
#include "core/threads/SuspendableTimer.h"
#include "modules/Processor.h"
#include "tests/support/AudioRoadFixtures.h"
#include "tests/support/CountingAllocator.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

using namespace taiv;

namespace
{
    /** A module that hears the offline switch and the timer suspension. */
    struct ModeModule : public Processor,
                        public NonRealtimeProcessor,
                        public SuspendableTimer::Manager
    {
        explicit ModeModule (MainController* mc) : Processor (mc) {}

        void nonRealtimeModeChanged (bool offline) override
        {
            ++numOfflineSwitches;
            lastOffline = offline;
        }

        // Both arrays grow together: entry i of toldOnTheMessageThread says where entry i of
        // suspensions was delivered. Repeats are logged too, so a redundant notice shows up as an
        // extra entry.
        void suspendStateChanged (bool suspended) override
        {
            suspensions.add (suspended);
            toldOnTheMessageThread.add (juce::MessageManager::getInstance()->isThisTheMessageThread());
        }

        int numOfflineSwitches = 0;
        bool lastOffline = false;
        juce::Array<bool> suspensions, toldOnTheMessageThread;
    };

    /** The front end with a root stand-in: left times two, right times three,
        plus an offset so that the processing of silence is visible. */
    struct ScalingFrontend : public FrontendProcessor,
                             public test::ChunkRecorder
    {
        float offset = 0.0f;

        void renderChunk (juce::AudioBuffer<float>& b, juce::MidiBuffer& midi) override
        {
            // Recorded before the loop below changes the samples.
            record (b, midi);

            // Channel 0 is scaled by 2 and channel 1 by 3. With the offset at zero, an input of
            // 0.5 gives 1.0 on the left and 1.5 on the right, so swapped or mixed channels cannot
            // pass for correct ones.
            for (int c = 0; c < b.getNumChannels(); ++c)
                for (int i = 0; i < b.getNumSamples(); ++i)
                    b.setSample (c, i, b.getSample (c, i) * (float) (c + 2) + offset);
        }

        Processor* getRootProcessor() const override { return &root; }

        // Mutable because the const getRootProcessor hands out a non-const pointer. As a member it
        // is built after the FrontendProcessor base and destroyed before it, so the base's
        // constructor and destructor run without it.
        mutable ModeModule root { this };
    };

    using test::makeRamp;
}

TEST (FrontendHostInterface, StereoBlocksReachTheRendererAndMonoBlocksComeBackAsTheLeftResult)
{
    ScalingFrontend p;
    p.prepareToPlay (44100.0, 512);

    auto stereo = makeRamp (2, 300);
    const auto input = stereo;
    juce::MidiBuffer midi;
    p.processBlock (stereo, midi);

    EXPECT_EQ (stereo.getSample (0, 10), input.getSample (0, 10) * 2.0f);
    EXPECT_EQ (stereo.getSample (1, 10), input.getSample (1, 10) * 3.0f);

    auto mono = makeRamp (1, 300);
    const auto monoInput = mono;
    p.processBlock (mono, midi);

    // A factor of exactly 2 shows the left result alone came back; averaging both channels of a
    // duplicated input would give 2.5.
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ (mono.getSample (0, i), monoInput.getSample (0, i) * 2.0f) << i;
}

TEST (FrontendHostInterface, AMonoBlockMarkedClearIsProcessedAsSilenceAndCopiedBack)
{
    ScalingFrontend p;
    p.offset = 0.25f;
    p.prepareToPlay (44100.0, 128);

    juce::AudioBuffer<float> mono (1, 128);
    // Besides zeroing the samples, JUCE's clear sets a flag that lets later buffer operations skip
    // them. The rendered offset, 0 * 2 + 0.25, has to come back in spite of that flag.
    mono.clear();
    ASSERT_TRUE (mono.hasBeenCleared());

    juce::MidiBuffer midi;
    p.processBlock (mono, midi);

    EXPECT_EQ (mono.getSample (0, 0), 0.25f);
    EXPECT_EQ (mono.getSample (0, 127), 0.25f);
}

// A mono block longer than announced used to overrun the internal stereo
// buffer; it is now rendered in slices of the prepared size.
TEST (FrontendHostInterface, AMonoBlockLongerThanPreparedIsRenderedInSlicesWithoutAllocating)
{
    ScalingFrontend p;
    p.prepareToPlay (44100.0, 256);

    // 1001 is 3 * 256 + 233, so the last slice is a short one.
    auto mono = makeRamp (1, 1001);
    const auto input = mono;
    juce::MidiBuffer midi;
    midi.ensureSize (1024);
    juce::AudioBuffer<float> warmUp (1, 256);
    // Lets any allocation of a first block happen before the counting starts; clearCalls then
    // drops this block from the log, so that calls[0] is the first slice of the long one.
    p.processBlock (warmUp, midi);
    p.clearCalls();

    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), 300);
    midi.addEvent (juce::MidiMessage::noteOff (1, 60), 1000);

    {
        taiv::test::ScopedAllocationCounter counter;
        p.processBlock (mono, midi);
        EXPECT_EQ (counter.getNumHeapCalls(), 0u);
    }

    ASSERT_EQ (p.numCalls, 4);
    EXPECT_EQ (p.calls[0].numSamples, 256);
    EXPECT_EQ (p.calls[3].numSamples, 1001 - 3 * 256);

    // Each note reaches the slice it falls into, at its place there.
    EXPECT_EQ (p.calls[0].numMidi + p.calls[2].numMidi, 0);
    ASSERT_EQ (p.calls[1].numMidi, 1);
    ASSERT_EQ (p.calls[3].numMidi, 1);
    // Positions are relative to the slice: 300 lies in 256 to 511 and becomes 44, while 1000 lies
    // in the slice from 768 and becomes 232, its last sample.
    EXPECT_EQ (p.calls[1].midiPositions[0], 300 - 256);
    EXPECT_EQ (p.calls[3].midiPositions[0], 1000 - 768);

    for (int i = 0; i < 1001; ++i)
        ASSERT_EQ (mono.getSample (0, i), input.getSample (0, i) * 2.0f) << i;
}

TEST (FrontendHostInterface, LongStereoBlocksAtOddSizesAreChunkedWithoutAllocating)
{
    ScalingFrontend p;
    p.prepareToPlay (44100.0, 1500);

    juce::MidiBuffer midi;
    auto warmUp = makeRamp (2, 64);
    p.processBlock (warmUp, midi);

    // Sizes on both sides of the 512-sample chunk, all within the prepared 1500: 511 takes one
    // chunk, 513 two, 1200 and 1499 three each.
    for (const auto size : { 1, 7, 511, 513, 1200, 1499 })
    {
        p.clearCalls();
        auto b = makeRamp (2, size);
        const auto input = b;

        {
            taiv::test::ScopedAllocationCounter counter;
            p.processBlock (b, midi);
            EXPECT_EQ (counter.getNumHeapCalls(), 0u) << size;
        }

        // The division rounds up: for 513, 1024 / 512 is 2. The last sample of the right channel
        // is checked next, as it lies in the final, usually partial, chunk.
        EXPECT_EQ (p.numCalls, (size + 511) / 512) << size;
        EXPECT_EQ (b.getSample (1, size - 1), input.getSample (1, size - 1) * 3.0f) << size;
    }
}

TEST (FrontendHostInterface, BypassIsDelayedByTheReportedLatency)
{
    FrontendProcessor p;
    p.setLatencySamples (100);
    p.prepareToPlay (44100.0, 512);

    juce::AudioBuffer<float> b (2, 512);
    b.clear();
    // The impulses sit at different places, 0 and 5, so each channel must show its own delay: they
    // come out at 100 and 105.
    b.setSample (0, 0, 1.0f);
    b.setSample (1, 5, 1.0f);
    juce::MidiBuffer midi;
    p.processBlockBypassed (b, midi);

    EXPECT_EQ (b.getSample (0, 100), 1.0f);
    EXPECT_EQ (b.getSample (1, 105), 1.0f);
    EXPECT_EQ (b.getSample (0, 0), 0.0f);
}

TEST (FrontendHostInterface, TheOfflineSwitchReachesTheEngineAtTheNextChunkOnce)
{
    ScalingFrontend p;
    p.prepareToPlay (44100.0, 64);
    juce::AudioBuffer<float> b (2, 64);
    juce::MidiBuffer midi;

    p.setNonRealtime (true);
    EXPECT_TRUE (p.isNonRealtime());
    EXPECT_EQ (p.root.numOfflineSwitches, 0);

    // The first block delivers the switch; the second shows that it is not delivered again while
    // the mode stays the same.
    p.processBlock (b, midi);
    p.processBlock (b, midi);
    EXPECT_EQ (p.root.numOfflineSwitches, 1);
    EXPECT_TRUE (p.root.lastOffline);
    EXPECT_TRUE (p.isUsingNonRealtimeMode());

    p.setNonRealtime (false);
    p.processBlock (b, midi);
    EXPECT_EQ (p.root.numOfflineSwitches, 2);
    EXPECT_FALSE (p.root.lastOffline);
}

TEST (FrontendHostInterface, OpeningAnEditorResumesTheInterfaceTimersAtOnce)
{
    FrontendProcessor p;
    auto* updater = p.getGlobalUIUpdater();
    ASSERT_NE (updater, nullptr);

    p.editorOpened();
    EXPECT_FALSE (updater->isSuspended());

    // Closing waits half a second before suspending; reopening in between
    // leaves the timers running.
    p.editorClosed();
    EXPECT_FALSE (updater->isSuspended());
    p.editorOpened();
    EXPECT_FALSE (updater->isSuspended());

    p.editorClosed();
    p.editorClosed(); // never below zero
    p.editorOpened();
    EXPECT_FALSE (updater->isSuspended());
}

TEST (FrontendHostInterface, TimerSuspensionReachesTheModulesOnlyWhenItChanges)
{
    ScalingFrontend p;

    // Start-up asked for the suspension half a second on.
    p.applySuspensionState();
    // The same state applied again adds no entry. Calling it directly spares the test the
    // half-second wait.
    p.applySuspensionState();
    EXPECT_EQ (p.root.suspensions, juce::Array<bool> ({ true }));

    p.editorOpened();
    EXPECT_EQ (p.root.suspensions, juce::Array<bool> ({ true, false }));

    p.editorOpened(); // a second editor changes nothing
    EXPECT_EQ (p.root.suspensions.size(), 2);
}

// A host's restore on a thread of its own, or inside its audio callback:
// the interface timers run while it does, and only the message thread tells
// the modules so, as the suspension is the message thread's.
TEST (FrontendHostInterface, ARestoreOffTheMessageThreadLeavesTheTimersToTheMessageThread)
{
    using KSH = MainController::KillStateHandler;

    for (const auto inAudioCallback : { false, true })
    {
        SCOPED_TRACE (inAudioCallback ? "inside an audio callback" : "on a host's thread");
        ScalingFrontend p;
        juce::MemoryBlock state;
        p.getStateInformation (state);

        // Suspended, as half a second after start-up without an editor.
        p.applySuspensionState();
        ASSERT_EQ (p.root.suspensions, juce::Array<bool> ({ true }));

        std::thread host ([&]
        {
            // Optional so that one lambda serves both cases; declared at this level, the callback
            // scope lasts until the restore below has returned.
            std::optional<KSH::ScopedAudioCallback> callback;

            if (inAudioCallback)
                callback.emplace (p.getKillStateHandler());

            p.setStateInformation (state.getData(), (int) state.getSize());
        });

        host.join();
        // The order counts: the host thread has ended, the road is then waited for, and only after
        // that is the dispatcher's timer called by hand to deliver what was left for this thread.
        p.getJavascriptThreadPool().runOnRoadAndWait ({});
        p.getLockFreeDispatcher().timerCallback();

        EXPECT_EQ (p.root.suspensions, juce::Array<bool> ({ true, false })) << "resumed for the restore";
        // The first entry comes from the direct call above, the second from the restore.
        EXPECT_EQ (p.root.toldOnTheMessageThread, juce::Array<bool> ({ true, true }));
    }
}
