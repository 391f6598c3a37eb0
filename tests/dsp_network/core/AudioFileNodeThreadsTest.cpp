/*
 * Runs the file player, the granulator and the recorder on a second thread while the test's own
 * thread replaces file data, moves the loop range, changes parameters and resizes recordings.
 * whileAudioRuns makes the two sides overlap: it waits until the audio callback has run twice,
 * does the work, then stops and joins. Results are asserted after the join, so buffers written by
 * the audio callback can be read without a race.
 */
#include "data/MultiChannelAudioBuffer.h"
#include "dsp_network/core/GranulatorNode.h"
#include "dsp_network/core/RecorderNode.h"
#include "tests/dsp_network/support/NodeHarness.h"

#include <gtest/gtest.h>

#include <thread>

using namespace scriptnode;
using namespace scriptnode::test;

namespace
{
juce::AudioBuffer<float> audioFileThreadsNoise (int numChannels, int numSamples, int seed)
{
    juce::Random r (seed);
    juce::AudioBuffer<float> b (numChannels, numSamples);

    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            b.setSample (c, i, r.nextFloat() - 0.5f);

    return b;
}

/** Runs `audio` on a stand-in audio thread until `work` on this thread returns. */
template <typename Audio, typename Work> void whileAudioRuns (Audio&& audio, Work&& work)
{
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::thread t ([&]
    {
        while (! stop.load())
        {
            audio();
            blocks.fetch_add (1);
        }
    });

    // Both sides overlap: the work starts once audio is running.
    while (blocks.load() < 2)
        std::this_thread::yield();

    // The flag is raised only after the work returns, and the join lets a block in progress finish
    // before the caller reads or destroys what both lambdas reference.
    work();
    stop = true;
    t.join();
}
} // namespace

//==============================================================================
TEST (AudioFileNodeThreadsTest, PlayersSurviveDataSwapsWhileProcessing)
{
    for (auto path : { "core.file_player", "core.granulator" })
    {
        for (double mode : { 0.0, 1.0, 2.0 })
        {
            SCOPED_TRACE (juce::String (path) + " mode " + juce::String (mode));
            NodeHarness h (path, juce::String (path) == "core.file_player");
            auto* file = h.embeddedData<taiv::MultiChannelAudioBuffer>();
            file->loadBuffer (audioFileThreadsNoise (2, 3000, 1), 44100.0);
            h.prepare (44100.0, 64, 2);

            if (juce::String (path) == "core.file_player")
                h.setParameter ("PlaybackMode", mode);
            else
                h.setParameter ("Density", 0.99);

            juce::AudioBuffer<float> b (2, 64);
            // Touched only by the audio callback, so a plain int is enough; the notes cycle
            // through 60 to 71.
            int round = 0;

            whileAudioRuns (
                [&]
                {
                    b.clear();
                    taiv::TaivEvent on (taiv::TaivEvent::Type::NoteOn, 1, (uint8_t) (60 + (round++ % 12)), 100);
                    h.node()->handleEvent (on);
                    h.process (b);
                    h.processFrames (b);
                },
                [&]
                {
                    for (int i = 0; i < 60; ++i)
                    {
                        // Channel count, length and rate change with each load: i = 0 gives 1
                        // channel of 200 samples, i = 59 gives 2 channels of 2383. The loop set
                        // next ends at 100 + i, which stays inside each new buffer.
                        file->loadBuffer (audioFileThreadsNoise (1 + i % 2, 200 + 37 * i, i), 22050.0 + i);
                        file->setLoopRange ({ i, 100 + i });

                        if (juce::String (path) == "core.file_player")
                            h.setParameter ("Gate", (double) (i % 2));
                    }
                });

            EXPECT_TRUE (b.getMagnitude (0, 64) < 100.0f);
        }
    }
}

TEST (AudioFileNodeThreadsTest, RecordingHandOverAndResizesWhileProcessing)
{
    NodeHarness h ("core.recorder");
    auto* file = h.embeddedData<taiv::MultiChannelAudioBuffer>();
    auto* rec = h.object<core::recorder>();
    h.prepare (44100.0, 64, 2);
    h.setParameter ("RecordingLength", 5.0);
    h.mc.getGlobalUIUpdater()->timerCallback();
    const auto input = audioFileThreadsNoise (2, 64, 3);
    std::atomic<int> blocks { 0 };
    int handedOver = 0;

    // Ticks until the condition holds, for as many audio blocks as a
    // recording takes many times over: the audio thread's pace, not this
    // thread's, decides how long a recording lasts.
    auto tickUntil = [&] (auto&& done)
    {
        // Each audio pass feeds 64 samples as a block and 64 as frames, so 2000 passes are 256000
        // samples per channel. A recording that does not finish ends the wait instead of hanging
        // the test.
        const int until = blocks.load() + 2000;

        while (! done() && blocks.load() < until)
        {
            h.mc.getGlobalUIUpdater()->timerCallback();
            std::this_thread::yield();
        }

        // Asked once more, so a condition met just as the limit is reached still counts.
        return done();
    };

    whileAudioRuns (
        [&]
        {
            auto b = input;
            h.process (b);
            h.processFrames (b);
            blocks.fetch_add (1);
        },
        [&]
        {
            // Five recordings, each resized once while the audio thread
            // writes it, so the timer replaces its buffer mid-way.
            for (int round = 0; round < 5; ++round)
            {
                rec->setState (1.0);
                // A short recording can end before this thread sees a write position, so leaving
                // the Recording state also ends the wait.
                tickUntil ([&] { return rec->getWritePosition() > 0 || rec->getRecordingState() != core::recorder::Recording; });
                rec->setRecordingLength (2.0 + round);

                if (tickUntil ([&] { return rec->getRecordingState() == core::recorder::Idle; }))
                    ++handedOver;
            }
        });

    EXPECT_EQ (handedOver, 5);
    EXPECT_EQ (file->getAsString(), "{INTERNAL}");
}
