/*
 * Compares single frames of a ramp, whose values give the frame number away, with what a streaming
 * sound holds in memory or reads from disk. A test usually writes its file into the fixture's
 * folder, builds a sound on it and sets its start, direction or loop. It then looks at the
 * preload, at a loop buffer, or at a target filled by fillSampleBuffer. Those fills run directly
 * on the test's thread and need the voice count raised first, because a sound that no voice holds
 * reads nothing.
 */
#include "StreamingTestHelpers.h"

#include "tests/support/AddressSpaceCap.h"

using namespace taiv;
using namespace taiv::test;

namespace
{

using StreamingSoundTest = StreamingFixture;

TEST_F (StreamingSoundTest, APreloadThatCannotBeAllocatedThrowsAndLeavesAnEmptyBuffer)
{
   #if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "sanitizers reserve more address space than the cap leaves";
   #endif

    const auto file = writeStreamingRamp (folder.get(), "huge.wav", 2, 3000);
    StreamingSamplerSound::Ptr sound (new StreamingSamplerSound (file, &soundPool));
    // A working preload comes first, so that the zero sizes below show that the failed call
    // dropped the old buffer instead of keeping it.
    sound->setPreloadSize (2048);
    juce::String error;

    {
        const ScopedAddressSpaceCap cap (256 << 20);
        ASSERT_TRUE (cap.isActive());

        try
        {
            sound->setPreloadSize (1 << 30); // 2^30 stereo floats: 8 GB
        }
        catch (const StreamingSamplerSound::LoadingError& e)
        {
            error = e.errorDescription;
        }
    }

    EXPECT_EQ (error, "Preload error (max memory exceeded).");
    EXPECT_EQ (sound->getPreloadBuffer().size(), 0);
    EXPECT_EQ (sound->getPreloadSize(), 0);

    // The sound recovers with a size that fits.
    sound->setPreloadSize (4096, true);
    EXPECT_EQ (sound->getPreloadBuffer().getFloatBuffer().getSample (0, 2999), streamingRampValue (0, 2999));
}

TEST_F (StreamingSoundTest, PreloadSizes)
{
    const auto file = writeStreamingRamp (folder.get(), "short.wav", 2, 1000);

    {
        StreamingSamplerSound::Ptr sound (new StreamingSamplerSound (file, &soundPool));
        sound->setPreloadSize (512);
        // Covering the file is not what sets this flag: the request for 512 is raised to 2048
        // frames, which hold all 1000, and it still reads false.
        EXPECT_FALSE (sound->isEntireSampleLoaded());
        EXPECT_EQ (sound->getPreloadBuffer().size(), 2048);
        EXPECT_EQ (sound->getSampleLength(), 1000);
        EXPECT_DOUBLE_EQ (sound->getSampleRate(), 44100.0);

        const auto& b = sound->getPreloadBuffer().getFloatBuffer();
        EXPECT_FLOAT_EQ (b.getSample (0, 999), streamingRampValue (0, 999));
        EXPECT_FLOAT_EQ (b.getSample (1, 10), streamingRampValue (1, 10));

        // The 1048 frames past the end of the file must be cleared, or a voice would play whatever
        // the memory held.
        for (int i = 1000; i < 2048; ++i)
            ASSERT_EQ (b.getSample (0, i), 0.0f) << i;
    }

    {
        StreamingSamplerSound::Ptr sound (new StreamingSamplerSound (file, &soundPool));
        // -1 asks for the whole sample. The minimum of 2048 holds here too, so the size exceeds
        // the file's 1000 frames.
        sound->setPreloadSize (-1);
        EXPECT_TRUE (sound->isEntireSampleLoaded());
        EXPECT_EQ (sound->getPreloadSize(), 2048);

        // Asking for the whole sample again changes nothing.
        sound->getPreloadBuffer().getFloatBuffer().setSample (0, 0, 5.0f);
        sound->setPreloadSize (-1);
        // The ramp starts at 0 and stays below 1, so the 5 survives only if the buffer was not
        // read again.
        EXPECT_EQ (sound->getPreloadBuffer().getFloatBuffer().getSample (0, 0), 5.0f);

        sound->setPreloadSize (5000);
        EXPECT_TRUE (sound->isEntireSampleLoaded());
        EXPECT_EQ (sound->getPreloadSize(), 5000);
    }

    {
        StreamingSamplerSound::Ptr sound (new StreamingSamplerSound (file, &soundPool));
        sound->setPurged (true);
        sound->setPreloadSize (-1);
        EXPECT_EQ (sound->getPreloadBuffer().size(), 0);

        StreamingSamplerSound::Ptr missing (new StreamingSamplerSound (folder.get().getChildFile ("none.wav"), &soundPool));
        missing->setPreloadSize (4096);
        EXPECT_TRUE (missing->isMissing());
        EXPECT_EQ (missing->getPreloadBuffer().size(), 0);
    }
}

TEST_F (StreamingSoundTest, FilesThatAreNotMappedStillRead)
{
    // FLAC has no memory-mapped reader: it used to stream silence.
    const auto file = writeStreamingRamp (folder.get(), "ramp.flac", 1, 20000);
    StreamingSamplerSound::Ptr sound (new StreamingSamplerSound (file, &soundPool));
    sound->setPreloadSize (4096);
    EXPECT_FALSE (sound->isStereo());
    EXPECT_FLOAT_EQ (sound->getPreloadBuffer().getFloatBuffer().getSample (0, 4000), streamingRampValue (0, 4000));

    brik::HybridSampleBuffer target (true, 2, 4096);
    sound->increaseVoiceCount();
    // Starts well behind the 4096 preloaded frames, so the data has to come from the file.
    sound->fillSampleBuffer (target, 4096, 10000);
    EXPECT_FLOAT_EQ (target.getFloatBuffer().getSample (0, 5), streamingRampValue (0, 10005));
    sound->decreaseVoiceCount();
}

TEST_F (StreamingSoundTest, FillReadsOnlyForHeldSounds)
{
    const auto file = writeStreamingRamp (folder.get(), "long.wav", 2, 30000);
    StreamingSamplerSound::Ptr sound (new StreamingSamplerSound (file, &soundPool));
    sound->setSampleStart (100);
    sound->setPreloadSize (4096);
    EXPECT_EQ (sound->getSampleLength(), 29900);
    EXPECT_FLOAT_EQ (sound->getPreloadBuffer().getFloatBuffer().getSample (0, 0), streamingRampValue (0, 100));

    brik::HybridSampleBuffer target (true, 2, 1024);
    target.clear();
    // No voice holds the sound yet, so the cleared target must stay as it is. A read would put
    // frame 5101 at index 1, which is not zero.
    sound->fillSampleBuffer (target, 1024, 5000);
    EXPECT_EQ (target.getFloatBuffer().getSample (0, 1), 0.0f);

    sound->increaseVoiceCount();
    sound->fillSampleBuffer (target, 1024, 5000);
    EXPECT_FLOAT_EQ (target.getFloatBuffer().getSample (0, 1), streamingRampValue (0, 5101));
    EXPECT_FLOAT_EQ (target.getFloatBuffer().getSample (1, 1), streamingRampValue (1, 5101));

    // Past the end of the file the rest stays silent.
    sound->fillSampleBuffer (target, 1024, 29500);
    // 29500 plus the sample start of 100 is frame 29600, which leaves 400 frames to read. Index
    // 500 lies behind them and held ramp data from the fill before, so this fill has to clear it.
    EXPECT_FLOAT_EQ (target.getFloatBuffer().getSample (0, 0), streamingRampValue (0, 29600));
    EXPECT_EQ (target.getFloatBuffer().getSample (0, 500), 0.0f);
    sound->decreaseVoiceCount();
    // One release more than there were holds: the count stops at 0 instead of going negative.
    sound->decreaseVoiceCount();
    EXPECT_EQ (sound->getVoiceCount(), 0);
}

TEST_F (StreamingSoundTest, ReversedSoundsReadMirrored)
{
    const auto file = writeStreamingRamp (folder.get(), "rev.wav", 1, 10000);
    StreamingSamplerSound::Ptr sound (new StreamingSamplerSound (file, &soundPool));
    sound->setPreloadSize (-1);
    sound->setReversed (true);
    // The size is the same as before and a plain call would change nothing, so true asks for the
    // reload that brings in the reversed frames.
    sound->setPreloadSize (-1, true);

    const auto& b = sound->getPreloadBuffer().getFloatBuffer();
    EXPECT_FLOAT_EQ (b.getSample (0, 0), streamingRampValue (0, 9999));
    EXPECT_FLOAT_EQ (b.getSample (0, 9999), streamingRampValue (0, 0));

    brik::HybridSampleBuffer target (true, 1, 100);
    sound->increaseVoiceCount();
    sound->fillSampleBuffer (target, 100, 5000);
    // Position p reads frame 9999 - p, so 5000 gives 4999, and 99 positions further on gives 4900.
    EXPECT_FLOAT_EQ (target.getFloatBuffer().getSample (0, 0), streamingRampValue (0, 4999));
    EXPECT_FLOAT_EQ (target.getFloatBuffer().getSample (0, 99), streamingRampValue (0, 4900));
    sound->decreaseVoiceCount();
}

TEST_F (StreamingSoundTest, LoopsInsideThePreloadRepeat)
{
    const auto file = writeStreamingRamp (folder.get(), "loop.wav", 1, 50000);
    StreamingSamplerSound::Ptr sound (new StreamingSamplerSound (file, &soundPool));
    sound->setPreloadSize (8192);
    sound->setLoopEnabled (true);
    sound->setLoopStart (1000);
    sound->setLoopEnd (1500);
    // Called once all three loop settings are in place, so that the preload follows one complete
    // loop.
    sound->loopChanged();

    const auto& b = sound->getPreloadBuffer().getFloatBuffer();
    EXPECT_FLOAT_EQ (b.getSample (0, 1499), streamingRampValue (0, 1499));
    // The loop end is exclusive: 1499 is the last frame played and position 1500 is frame 1000
    // again. Position 8000 is 6500 past the end, 13 whole rounds of 500, so it lands on 1000 too.
    EXPECT_FLOAT_EQ (b.getSample (0, 1500), streamingRampValue (0, 1000));
    EXPECT_FLOAT_EQ (b.getSample (0, 8000), streamingRampValue (0, 1000 + (8000 - 1500) % 500));

    // A fill far behind the loop wraps into it.
    brik::HybridSampleBuffer target (true, 1, 300);
    sound->increaseVoiceCount();
    sound->fillSampleBuffer (target, 300, 20000);
    EXPECT_FLOAT_EQ (target.getFloatBuffer().getSample (0, 0), streamingRampValue (0, 1000 + (20000 - 1000) % 500));
    sound->decreaseVoiceCount();
}

TEST_F (StreamingSoundTest, ShortLoopsBeyondThePreloadStayInMemory)
{
    const auto file = writeStreamingRamp (folder.get(), "small.wav", 2, 60000);

    struct Case
    {
        int loopStart, loopEnd;
        bool inMemory;
    };

    // The first loop lies behind the preload, and its 8000 frames get a buffer of their own; with
    // 8192 frames it is too long for one. The last loop ends inside the 4096 preloaded frames, so
    // it needs no second buffer.
    const Case cases[] = { { 30000, 38000, true }, { 30000, 38192, false }, { 1000, 3000, false } };

    for (auto& c : cases)
    {
        StreamingSamplerSound::Ptr sound (new StreamingSamplerSound (file, &soundPool));
        sound->setPreloadSize (4096);
        sound->setLoopEnabled (true);
        sound->setLoopStart (c.loopStart);
        sound->setLoopEnd (c.loopEnd);
        sound->loopChanged();
        EXPECT_EQ (sound->getSmallLoopBuffer() != nullptr, c.inMemory) << c.loopEnd;

        if (c.inMemory)
        {
            EXPECT_FLOAT_EQ (sound->getSmallLoopBuffer()->getFloatBuffer().getSample (1, 7), streamingRampValue (1, c.loopStart + 7));

            brik::HybridSampleBuffer target (true, 2, 20000);
            sound->increaseVoiceCount();
            // The fill is longer than the loop and wraps more than once: 1000 frames up to 37999,
            // then 8000 from 30000, then from 30000 again at index 9000. Index 9001 is therefore
            // frame 30001.
            sound->fillSampleBuffer (target, 20000, 37000);
            EXPECT_FLOAT_EQ (target.getFloatBuffer().getSample (0, 999), streamingRampValue (0, 37999));
            EXPECT_FLOAT_EQ (target.getFloatBuffer().getSample (0, 1000), streamingRampValue (0, 30000));
            EXPECT_FLOAT_EQ (target.getFloatBuffer().getSample (0, 9001), streamingRampValue (0, 30001));
            sound->decreaseVoiceCount();
        }
    }
}

TEST_F (StreamingSoundTest, CrossfadeGammaIsClampedAndTheFadeShortened)
{
    const auto file = writeStreamingRamp (folder.get(), "xf.wav", 2, 20000);

    struct Case
    {
        float gamma, effective;
    };

    for (auto c : { Case { 100.0f, 32.0f }, Case { 0.001f, 0.03125f }, Case { 1.0f, 1.0f } })
    {
        StreamingSamplerSound sound (file, &soundPool);
        sound.setCrossfadeGamma (c.gamma);
        EXPECT_FLOAT_EQ (sound.getEffectiveCrossfadeGamma(), c.effective);
    }

    StreamingSamplerSound::Ptr sound (new StreamingSamplerSound (file, &soundPool));
    sound->setPreloadSize (4096);
    sound->setLoopEnabled (true);
    sound->setLoopStart (300);
    sound->setLoopEnd (10000);
    sound->setLoopCrossfade (1000); // longer than the loop start
    sound->loopChanged();
    // The fade-in takes the frames just before the loop start. Only 300 exist there, so the fade
    // is cut from 1000 to 300 and covers 9700 to 10000.
    EXPECT_EQ (sound->getCrossfadeArea(), juce::Range<int> (9700, 10000));
    ASSERT_NE (sound->getLoopBuffer(), nullptr);

    // Linear: the first fade sample is all fade-out source, the middle half each.
    const auto& xf = sound->getLoopBuffer()->getFloatBuffer();
    EXPECT_NEAR (xf.getSample (0, 0), streamingRampValue (0, 9700), 1.0e-6f);
    // Index 150 is frame 9850, 150 before the loop end, and is mixed with frame 150, equally far
    // before the start at 300. No gamma was set, so the equal halves also pin down the default.
    EXPECT_NEAR (xf.getSample (0, 150), 0.5f * (streamingRampValue (0, 150) + streamingRampValue (0, 9850)), 1.0e-6f);
}

TEST (StreamingSoundNames, HashesAndForeignReferences)
{
    // The running value is multiplied by 101 before the next character is added: 97 * 101 + 98 =
    // 9895.
    EXPECT_EQ (StreamingSamplerSound::hashText ("ab"), (juce::int64) ('a' * 101 + 'b'));

    // The name must be cut at the backslash even where that is no path separator, and a sound
    // without a pool must still take a preload request.
    StreamingSamplerSound foreign ("C:\\Samples\\Piano\\C3.wav", nullptr);
    EXPECT_TRUE (foreign.isMissing());
    EXPECT_EQ (foreign.getFileName(), "C3.wav");
    foreign.setPreloadSize (4096);
    EXPECT_EQ (foreign.getPreloadBuffer().size(), 0);
}

} // namespace
