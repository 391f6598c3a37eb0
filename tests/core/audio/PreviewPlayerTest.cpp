/*
 * Plays buffers through a controller block by block and compares what comes out, sample by sample,
 * with what was handed in. The fixture prepares the controller, block() renders one silent host
 * block, and play() strings blocks together and can note the preview index after each one.
 * Hand-overs and stops happen between blocks on the test's own thread, so their effect on the
 * sound shows in the block that follows. On top of plain playback the tests cover replacement,
 * resampling, mixing with existing output, heap use and audio files.
 */
#include "tests/core/audio/AudioRoadHelpers.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/PrivateTempFolder.h"

#include "core/audio/PreviewPlayer.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

using namespace taiv;
using namespace taiv::test;

// Audio previews: a buffer handed to the controller plays once into the host's
// output, its index following it, and a stop or a newer preview ends it.

namespace
{
/** Channel c, sample i: a value no other sample of the buffer has. */
juce::AudioBuffer<float> makePreview (int numChannels, int numSamples, float offset = 0.0f)
{
    juce::AudioBuffer<float> b (numChannels, numSamples);

    // Channel 0 starts at 0.25 and channel 1 at 0.5, both rising by 1/4096 per sample, so over
    // 1000 samples channel 0 ends near 0.494 and does not reach channel 1. Multiples of 1/4096 in
    // this range are exact as floats, which lets expectSamples compare without a tolerance.
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            b.setSample (c, i, offset + (float) (c + 1) * 0.25f + (float) i / 4096.0f);

    return b;
}

struct PreviewFixture : public ::testing::Test
{
    // The rate matches the 44100.0 most previews are handed over with, so those play sample for
    // sample; 300 is also the default length of block().
    PreviewFixture() { mc.prepareToPlay (44100.0, 300); }

    /** One silent host block through the controller; what came out. */
    juce::AudioBuffer<float> block (int numSamples = 300)
    {
        juce::AudioBuffer<float> b (2, numSamples);
        // A new AudioBuffer is not zeroed, and the preview is added to what the buffer holds, so
        // without this the exact comparisons would see leftover memory.
        b.clear();
        juce::MidiBuffer midi;
        mc.processBlockCommon (b, midi);
        return b;
    }

    /** Host blocks of 300 until `total` samples have come out, in one buffer,
        with the preview index after each block. */
    juce::AudioBuffer<float> play (int total, std::vector<int>* indices = nullptr)
    {
        juce::AudioBuffer<float> all (2, total);
        all.clear();

        for (int pos = 0; pos < total; pos += 300)
        {
            // The last block shrinks to what is left: a total of 1000 would give 300, 300, 300 and
            // 100, so the copy stays inside `all`.
            const auto n = juce::jmin (300, total - pos);
            const auto b = block (n);

            for (int c = 0; c < 2; ++c)
                all.copyFrom (c, pos, b, c, 0, n);

            if (indices != nullptr)
                indices->push_back (mc.getPreviewIndex());
        }

        return all;
    }

    // Compares both output channels with the preview, or with silence when `preview` is null.
    // Differences are counted and reported once per channel, so a shifted preview gives one
    // failure with a number instead of hundreds. The comparison is exact, so it does not suit
    // resampled output.
    static void expectSamples (const juce::AudioBuffer<float>& out, int outStart, const juce::AudioBuffer<float>* preview,
                               int previewStart, int length, const char* what)
    {
        for (int c = 0; c < 2; ++c)
        {
            // A mono preview is expected on both sides: with one channel, jmin (1, 0) picks
            // channel 0 for the right output as well.
            const int source = preview != nullptr ? juce::jmin (c, preview->getNumChannels() - 1) : 0;
            int mismatches = 0;

            for (int i = 0; i < length; ++i)
            {
                const auto expected = preview != nullptr ? preview->getSample (source, previewStart + i) : 0.0f;
                mismatches += out.getSample (c, outStart + i) != expected ? 1 : 0;
            }

            EXPECT_EQ (mismatches, 0) << what << ", channel " << c;
        }
    }

    RootStandIn mc;
};

TEST_F (PreviewFixture, APreviewPlaysIntoTheOutputOnceAndThenStops)
{
    EXPECT_EQ (mc.getPreviewIndex(), -1);

    const auto preview = makePreview (2, 1000);
    mc.previewBuffer (preview, 44100.0);
    EXPECT_EQ (mc.getPreviewIndex(), -1) << "taken by the next block";

    std::vector<int> indices;
    const auto out = play (1800, &indices);

    expectSamples (out, 0, &preview, 0, 1000, "the preview");
    expectSamples (out, 1000, nullptr, 0, 800, "after its end");
    // Three blocks take 900 samples; the fourth plays the last 100 and already reports -1, not
    // 1000. The two blocks after it stay silent.
    EXPECT_EQ (indices, (std::vector<int> { 300, 600, 900, -1, -1, -1 }));

    // The controller's timer frees what the audio thread let go.
    mc.getPreviewPlayer().releaseFinished();
    EXPECT_EQ (mc.getPreviewPlayer().getNumHeldBuffers(), 0u);
}

TEST_F (PreviewFixture, StoppingEndsThePreviewAtOnce)
{
    const auto preview = makePreview (2, 1000);
    mc.previewBuffer (preview, 44100.0);

    const auto first = block();
    expectSamples (first, 0, &preview, 0, 300, "before the stop");
    EXPECT_EQ (mc.getPreviewIndex(), 300);

    mc.stopPreview();
    // The index is back at -1 as soon as the stop returns, before another block runs. The next 900
    // samples must be exact zeros, which also rules out a fading tail.
    EXPECT_EQ (mc.getPreviewIndex(), -1);
    expectSamples (play (900), 0, nullptr, 0, 900, "after the stop");
    EXPECT_EQ (mc.getPreviewIndex(), -1);

    // Stopping with nothing playing, or twice, changes nothing.
    mc.stopPreview();
    mc.stopPreview();
    expectSamples (block(), 0, nullptr, 0, 300, "stopped twice");
    EXPECT_EQ (mc.getPreviewIndex(), -1);

    // Handed over and stopped before a block took it: it never plays.
    mc.previewBuffer (preview, 44100.0);
    mc.stopPreview();
    expectSamples (block(), 0, nullptr, 0, 300, "stopped before it started");
    // The count is down to zero here although this test does not call releaseFinished() itself.
    EXPECT_EQ (mc.getPreviewPlayer().getNumHeldBuffers(), 0u);
}

TEST_F (PreviewFixture, ANewPreviewReplacesTheOneThatPlays)
{
    const auto a = makePreview (2, 1000);
    // The offsets keep the three apart: a stays below 0.75, b starts at 2.25 and c at 4.25, so a
    // sample of the wrong preview cannot match by chance.
    const auto b = makePreview (2, 500, 2.0f);
    const auto c = makePreview (2, 400, 4.0f);

    mc.previewBuffer (a, 44100.0);
    expectSamples (block(), 0, &a, 0, 300, "a");

    mc.previewBuffer (b, 44100.0);
    std::vector<int> indices;
    const auto out = play (900, &indices);
    expectSamples (out, 0, &b, 0, 500, "b from its start");
    expectSamples (out, 500, nullptr, 0, 400, "nothing of a after b");
    // b has 500 samples: its first block ends at 300, and the second reaches the end after 200
    // more and reports -1. a still had 700 samples to go, and the silence after b shows it does
    // not resume.
    EXPECT_EQ (indices, (std::vector<int> { 300, -1, -1 }));

    // Two hand-overs between blocks: only the newer one plays.
    mc.previewBuffer (a, 44100.0);
    mc.previewBuffer (c, 44100.0);
    const auto last = play (600);
    expectSamples (last, 0, &c, 0, 400, "c");
    expectSamples (last, 400, nullptr, 0, 200, "after c");
}

TEST_F (PreviewFixture, MonoPreviewsPlayOnBothSidesAndOtherRatesAreResampled)
{
    const auto mono = makePreview (1, 200);
    // A source rate of 0 counts as the output's own rate, so the 200 samples come out one for one.
    mc.previewBuffer (mono, 0.0);
    expectSamples (block(), 0, &mono, 0, 200, "mono, at the output's rate");

    // Recorded at half the output's rate: twice as long, every other sample
    // halfway between two of the preview's, the index counting the preview's.
    const auto slow = makePreview (2, 100);
    mc.previewBuffer (slow, 22050.0);
    const auto out = block (150);
    // The step is 22050 / 44100 = 0.5, so 150 output samples advance the index by 75.
    EXPECT_EQ (mc.getPreviewIndex(), 75);

    // Output 2k falls on preview sample k, and output 2k + 1 halfway to sample k + 1. The last k,
    // 73, checks outputs 146 and 147 against preview samples 73 and 74.
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < 74; ++k)
        {
            EXPECT_FLOAT_EQ (out.getSample (c, 2 * k), slow.getSample (c, k)) << k;
            EXPECT_FLOAT_EQ (out.getSample (c, 2 * k + 1), 0.5f * (slow.getSample (c, k) + slow.getSample (c, k + 1))) << k;
        }

    // 25 preview samples are left, which is 50 output samples, so one more block of 300 runs past
    // the end.
    play (300);
    EXPECT_EQ (mc.getPreviewIndex(), -1);
}

TEST_F (PreviewFixture, ThePreviewIsAddedToWhatTheEngineRendered)
{
    const auto preview = makePreview (2, 100);
    mc.previewBuffer (preview, 44100.0);

    block(); // past the fade-in of a fresh controller
    mc.previewBuffer (preview, 44100.0);

    // block() clears its buffer, so this one is built by hand with 0.5 already in it.
    juce::AudioBuffer<float> b (2, 100);
    fill (b, 0.5f);
    juce::MidiBuffer midi;
    mc.processBlockCommon (b, midi);

    // For channel 0 the preview holds 0.25 + 37/4096, about 0.259, so about 0.759 is expected; a
    // preview that replaced the output would give 0.259.
    for (int c = 0; c < 2; ++c)
        EXPECT_FLOAT_EQ (b.getSample (c, 37), 0.5f + preview.getSample (c, 37));
}

TEST_F (PreviewFixture, TheAudioCallbackNeverTouchesTheHeap)
{
    const auto a = makePreview (2, 1000);
    const auto b = makePreview (1, 700);

    juce::AudioBuffer<float> host (2, 300);
    juce::MidiBuffer midi;
    // One block runs uncounted, so work done just once on a first block stays out of the count.
    mc.processBlockCommon (host, midi);

    // Hand-overs on this (message) thread between the counted blocks.
    size_t heapCalls = 0;

    auto countedBlocks = [&] (int n)
    {
        // The counter lives for this loop alone, so the previewBuffer() and stopPreview() calls
        // between the runs are not counted.
        ScopedAllocationCounter counter;

        for (int i = 0; i < n; ++i)
            mc.processBlockCommon (host, midi);

        heapCalls += counter.getNumHeapCalls();
    };

    mc.previewBuffer (a, 44100.0);
    countedBlocks (2);
    mc.previewBuffer (b, 22050.0);
    countedBlocks (2);
    // b lasts 1400 output samples at half the rate and has had 600, so the stop hits it in the
    // middle.
    mc.stopPreview();
    countedBlocks (1);
    mc.previewBuffer (a, 44100.0);
    // a needs four of these six blocks; the others run after its end, so finishing a preview is
    // counted too.
    countedBlocks (6);

    EXPECT_EQ (heapCalls, 0u);
    EXPECT_EQ (mc.getPreviewIndex(), -1);
}

TEST_F (PreviewFixture, AnAudioFilePlaysAndAnUnreadableOneSaysWhy)
{
    PrivateTempFolder folder ("taiv_preview");
    const auto preview = makePreview (2, 600);
    const auto wav = folder.getChildFile ("p.wav");

    {
        // The writer owns the stream. It has to be destroyed before the file is read, since that
        // completes the WAV header, hence the inner scope. JUCE stores 32-bit WAV samples as
        // floats, so the file gives back the exact values.
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
            new juce::FileOutputStream (wav), 44100.0, 2, 32, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (preview, 0, preview.getNumSamples());
    }

    EXPECT_TRUE (mc.previewFile (wav).wasOk());
    const auto out = play (900);
    expectSamples (out, 0, &preview, 0, 600, "the file");
    expectSamples (out, 600, nullptr, 0, 300, "after the file");

    const auto text = folder.getChildFile ("p.txt");
    text.replaceWithText ("no audio");

    // Two ways to fail: a file that holds no audio and one that does not exist. Both must name the
    // full path in the message and leave no preview behind.
    for (const auto& f : { text, folder.getChildFile ("missing.wav") })
    {
        const auto r = mc.previewFile (f);
        EXPECT_TRUE (r.failed()) << f.getFileName();
        EXPECT_TRUE (r.getErrorMessage().contains (f.getFullPathName())) << r.getErrorMessage();
    }

    EXPECT_EQ (mc.getPreviewIndex(), -1);
}

} // namespace
