/*
 * Runs known signals through a convolution engine and compares the output with values worked out
 * by hand. A small subclass supplies the impulse from a buffer it owns. The usual order is to
 * load, prepare with a block size and rate, then reset so that the gains stand at their targets.
 * At the default wet gain of 1 a unit impulse comes out at 0.5, a factor the wet expectations
 * carry. Some tests add a second thread or pump the message queue to run posted work. The last
 * group calls the static impulse preparation directly, without an engine.
 */
#include "data/MultiChannelAudioBuffer.h"
#include "dsp/convolution/ConvolutionEffectBase.h"
#include "tests/dsp/convolution/ConvolutionTestHelpers.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace taiv;
using namespace taiv::test;

namespace
{
/** The engine with an audio file of its own, as a holder would give it. */
struct Engine : public ConvolutionEffectBase
{
    Engine() : file (new MultiChannelAudioBuffer()) {}

    // The engine reads its impulse through this override, so a test changes the sound by loading
    // into the buffer and rebuilding.
    MultiChannelAudioBuffer* getImpulseBuffer() override
    {
        // The exchange clears the flag as it reads it, so exactly one read throws and the next
        // returns the buffer again. A test can therefore provoke a failure and then check the
        // recovery without touching the flag a second time.
        if (failNextRead.exchange (false))
            throw std::bad_alloc();

        return file.get();
    }

    void load (const std::vector<float>& left, double rate, const std::vector<float>* right = nullptr)
    {
        // The buffer takes the longer side's length. With a left of 1 sample and a right of 3,
        // both channels get 3.
        const auto length = (int) std::max (left.size(), right != nullptr ? right->size() : 0);
        juce::AudioBuffer<float> b (right != nullptr ? 2 : 1, length);
        // Each copy below writes only its own side's samples, so without this clear the rest of
        // the shorter channel would hold undefined values.
        b.clear();
        b.copyFrom (0, 0, left.data(), (int) left.size());

        if (right != nullptr)
            b.copyFrom (1, 0, right->data(), (int) right->size());

        file->loadBuffer (b, rate);
    }

    void loadUnitImpulse (double rate = 44100.0) { load ({ 1.0f }, rate); }

    void process (juce::AudioBuffer<float>& b) { processConvolution (b.getArrayOfWritePointers(), b.getNumSamples(), b.getNumChannels()); }

    void processInBlocks (juce::AudioBuffer<float>& b, int blockSize)
    {
        for (int start = 0; start < b.getNumSamples(); start += blockSize)
        {
            // The last block is cut to what is left: 1024 samples in blocks of 1000 give 1000 and
            // then 24.
            const auto n = juce::jmin (blockSize, b.getNumSamples() - start);
            // The pointers move forward with the start, so the engine works in place on successive
            // stretches of one buffer. The buffer needs at least two channels.
            float* ch[2] = { b.getWritePointer (0, start), b.getWritePointer (1, start) };
            processConvolution (ch, n, 2);
        }
    }

    MultiChannelAudioBuffer::Ptr file;
    std::atomic<bool> failNextRead { false };
};

juce::AudioBuffer<float> ones (int numSamples)
{
    juce::AudioBuffer<float> b (2, numSamples);
    b.clear();

    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (b.getWritePointer (c), 1.0f, numSamples);

    return b;
}

// Compares sample by sample and stops at the first mismatch, as ASSERT leaves this function. The
// calling test carries on after it.
void expectScaledCopy (const juce::AudioBuffer<float>& out, const juce::AudioBuffer<float>& in, float factor, int numChannels,
                       float tolerance = 1.0e-5f)
{
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < in.getNumSamples(); ++i)
            ASSERT_NEAR (out.getSample (c, i), factor * in.getSample (c, i), tolerance) << "channel " << c << " sample " << i;
}
} // namespace

//==============================================================================
TEST (ConvolutionEngine, UnitImpulseGivesHalfTheInputAndNoImpulseSilence)
{
    Engine e;
    auto in = taiv::test::noiseBuffer (2, 512, 1);

    // Before any prepare: dry gain 0 and silent convolvers.
    auto out = in;
    e.process (out);
    expectScaledCopy (out, in, 0.0f, 2);

    e.loadUnitImpulse();
    e.prepareConvolution (512, 44100.0);
    e.resetConvolution(); // the wet gain stands at 1 instead of gliding up from 0
    out = in;
    e.process (out);
    expectScaledCopy (out, in, 0.5f, 2);

    // A buffer with a channel but no samples stands for "no impulse". The dry gain is still 0, so
    // anything heard after the rebuild would be a leftover of the old impulse.
    e.file->loadBuffer (juce::AudioBuffer<float> (1, 0), 44100.0);
    e.rebuildNow();
    out = in;
    e.process (out);
    expectScaledCopy (out, in, 0.0f, 2);
}

TEST (ConvolutionEngine, StereoImpulseFeedsEachSideAndMonoBoth)
{
    Engine e;
    // The right side is a spike of 0.5 at index 2, so its output is the input two samples late at
    // 0.5 * 0.5 = 0.25, with silence in the first two samples. The left side gives the plain half.
    // Crossed channels would fail both checks.
    const std::vector<float> left { 1.0f }, right { 0.0f, 0.0f, 0.5f };
    e.load (left, 44100.0, &right);
    e.prepareConvolution (64, 44100.0);
    e.resetConvolution();

    auto in = taiv::test::noiseBuffer (2, 64, 2);
    auto out = in;
    e.process (out);

    for (int i = 0; i < 64; ++i)
    {
        EXPECT_NEAR (out.getSample (0, i), 0.5f * in.getSample (0, i), 1.0e-5f);
        EXPECT_NEAR (out.getSample (1, i), i >= 2 ? 0.25f * in.getSample (1, i - 2) : 0.0f, 1.0e-5f);
    }
}

TEST (ConvolutionEngine, LongImpulseMatchesDirectConvolutionAndLongBlocksGoInPieces)
{
    const auto h = decayingNoise (3000, 5);
    const auto x = sparseInput (20000, 6);
    const auto expected = directConvolution (x, h);

    // The engine is prepared for 64 samples in both runs. Blocks of 1000 are far above that and
    // must still give the result of the direct convolution.
    for (int blockSize : { 64, 1000 })
    {
        Engine e;
        e.load (h, 48000.0);
        e.prepareConvolution (64, 48000.0);
        e.resetConvolution();

        juce::AudioBuffer<float> b (2, (int) x.size());

        for (int c = 0; c < 2; ++c)
            b.copyFrom (c, 0, x.data(), (int) x.size());

        e.processInBlocks (b, blockSize);

        // The reference is the bare convolution, so it is halved to match the engine's wet level.
        std::vector<double> half (expected);

        for (auto& v : half)
            v *= 0.5;

        EXPECT_LT (relativeError (b.getReadPointer (0), half), 1.0e-5) << blockSize;
        EXPECT_LT (relativeError (b.getReadPointer (1), half), 1.0e-5) << blockSize;
    }
}

TEST (ConvolutionEngine, GainsGlideTowardsTheirTargets)
{
    Engine e;
    // No impulse is loaded, so the wet side adds nothing and the output of a buffer of ones is the
    // dry gain itself.
    e.prepareConvolution (64, 44100.0);
    e.setDryGain (1.0f);

    auto b = ones (64);
    e.process (b);

    float expected = 0.0f;

    for (int i = 0; i < 64; ++i)
    {
        // 0.0099999905f is 1.0f - 0.99f in float arithmetic. The comparison is exact, so the step
        // is written with the same factors: the first sample is about 0.01, the second about
        // 0.0199, and after 64 samples the gain has reached only about 0.47.
        expected = 1.0f * 0.0099999905f + expected * 0.99f;
        ASSERT_EQ (b.getSample (0, i), expected) << i;
        ASSERT_EQ (b.getSample (1, i), expected) << i;
    }

    // A reset stands the gains at their targets.
    e.resetConvolution();
    b = ones (64);
    e.process (b);
    EXPECT_EQ (b.getSample (0, 0), 1.0f);
}

TEST (ConvolutionEngine, PredelayInSamples)
{
    struct Case
    {
        float ms;
        double rate;
        int samples;
    };

    // Samples are milliseconds times rate over 1000, so 50 ms at 48000 Hz give 2400. The first
    // case would be 44100 samples and is held at the limit of 4095.
    const Case cases[] = { { 1000.0f, 44100.0, 4095 }, { 10.0f, 44100.0, 441 }, { 50.0f, 48000.0, 2400 }, { 0.0f, 44100.0, 0 } };

    for (const auto& c : cases)
    {
        Engine e;
        e.prepareConvolution (64, c.rate);
        e.setPredelay (c.ms);
        EXPECT_EQ (e.getPredelaySamples(), c.samples) << c.ms;
    }

    // A new rate recomputes the delay of the stored milliseconds.
    Engine e;
    // Set before any prepare, 10 ms are converted at 44100 Hz, which gives 441. After the prepare
    // at 48000 Hz the same 10 ms must become 480.
    e.setPredelay (10.0f);
    EXPECT_EQ (e.getPredelaySamples(), 441);
    e.loadUnitImpulse (48000.0);
    e.prepareConvolution (64, 48000.0);
    auto b = ones (2048);
    // Audio has to run before the delay is read, because a change that meets a running crossfade
    // is taken up only when that fade ends.
    e.processInBlocks (b, 64);
    EXPECT_EQ (e.getPredelaySamples(), 480);
}

TEST (ConvolutionEngine, PredelayChangeDuringACrossfadeWaitsForItsEnd)
{
    Engine e;
    e.loadUnitImpulse();
    e.prepareConvolution (64, 44100.0);
    e.setPredelay (10.0f);

    // Two blocks of 64 are shorter than the crossfade, so the second setting below arrives while
    // the first is still fading in.
    auto b = ones (128);
    e.processInBlocks (b, 64);
    e.setPredelay (20.0f);
    EXPECT_EQ (e.getPredelaySamples(), 441) << "the crossfade to 441 is still running";

    // These 1024 samples are enough for the first fade to end and the waiting 20 ms, 882 samples,
    // to take over.
    b = ones (1024);
    e.processInBlocks (b, 64);
    EXPECT_EQ (e.getPredelaySamples(), 882);

    // After a reset the delay is exact: the impulse comes out 882 samples later.
    e.resetConvolution();
    juce::AudioBuffer<float> spike (2, 1024);
    spike.clear();
    spike.setSample (0, 0, 1.0f);
    spike.setSample (1, 0, 1.0f);
    e.processInBlocks (spike, 64);
    EXPECT_NEAR (spike.getSample (0, 882), 0.5f, 1.0e-5f);
    // Silence at the first sample also shows that the reset emptied the delay line: the ones fed
    // before would otherwise come out here at 0.5.
    EXPECT_NEAR (spike.getSample (0, 0), 0.0f, 1.0e-5f);
}

TEST (ConvolutionEngine, SwitchingOffFadesOutAndOnFadesBackIn)
{
    Engine e;
    e.loadUnitImpulse();
    e.prepareConvolution (512, 44100.0);
    // The fade length in samples, 60 ms at 44100 Hz. The expected curves below depend on it and on
    // the rate given to the prepare.
    const auto rampLength = 2646;

    e.setProcessInput (false);
    EXPECT_FALSE (e.isProcessingEnabled());

    // Six blocks make 3072 samples, so the buffer covers the whole fade of 2646 and some silence
    // after it.
    auto b = ones (512 * 6);
    e.processInBlocks (b, 512);

    for (int i = 0; i < 512 * 6; ++i)
    {
        // The wet level falls as 1 - g * g, slowly at first. Halfway, at i = 1323, g is 0.5 and
        // the output is 0.5 * 0.75 = 0.375. The minimum holds g at 1 past the end, where the
        // output stays 0.
        const auto g = juce::jmin (1.0f, (float) i / (float) rampLength);
        ASSERT_NEAR (b.getSample (0, i), 0.5f * (1.0f - g * g), 1.0e-5f) << i;
    }

    // Past the fade only the dry gain acts.
    b = ones (512);
    e.setDryGain (0.0f);
    e.processInBlocks (b, 512);
    EXPECT_EQ (b.getMagnitude (0, 512), 0.0f);

    e.setProcessInput (true);
    b = ones (1024);
    e.processInBlocks (b, 512);

    for (int i = 0; i < 512; ++i)
    {
        // Two ramps multiply in the first block after switching on: the input rises linearly over
        // the 512 samples while the wet level rises as g * g. At i = 256 that gives 0.5 * 0.5 *
        // 0.0094, about 0.0023.
        const auto g = (float) i / (float) rampLength;
        ASSERT_NEAR (b.getSample (0, i), 0.5f * ((float) i / 512.0f) * g * g, 1.0e-5f) << i;
    }

    // From the second block on the input is at full level and only the squared fade is left. It is
    // still running at the last sample, where g is about 0.39, so g needs no upper limit here.
    for (int i = 512; i < 1024; ++i)
    {
        const auto g = (float) i / (float) rampLength;
        ASSERT_NEAR (b.getSample (1, i), 0.5f * g * g, 1.0e-5f) << i;
    }
}

TEST (ConvolutionEngine, BadInputSamplesBecomeZeroAndExtraChannelsStayAsTheyAre)
{
    Engine e;
    e.loadUnitImpulse();
    e.prepareConvolution (64, 44100.0);
    e.setDryGain (1.0f);
    e.resetConvolution();

    juce::AudioBuffer<float> b (4, 64);

    for (int c = 0; c < 4; ++c)
        juce::FloatVectorOperations::fill (b.getWritePointer (c), 1.0f, 64);

    // Each bad value sits at its own position, so a failure names its cause. 1.0e-40f is a
    // denormal, finite but too small for a normal float.
    b.setSample (0, 3, std::numeric_limits<float>::quiet_NaN());
    b.setSample (1, 4, std::numeric_limits<float>::infinity());
    b.setSample (0, 5, 1.0e-40f);
    b.setSample (2, 6, 7.0f);

    e.process (b);

    for (int i = 0; i < 64; ++i)
    {
        const auto badLeft = i == 3 || i == 5;
        // A good sample is dry 1 plus wet 0.5. A bad one must give 0 in both parts, and its
        // neighbours must stay at 1.5: a NaN that got as far as the transform would spread over
        // other samples of the block.
        EXPECT_NEAR (b.getSample (0, i), badLeft ? 0.0f : 1.5f, 1.0e-5f) << i;
        EXPECT_NEAR (b.getSample (1, i), i == 4 ? 0.0f : 1.5f, 1.0e-5f) << i;
        // Only the first two channels are processed, so the 7 and the ones pass through unchanged.
        EXPECT_EQ (b.getSample (2, i), i == 6 ? 7.0f : 1.0f) << i;
        EXPECT_EQ (b.getSample (3, i), 1.0f) << i;
    }
}

TEST (ConvolutionEngine, ABlockThatFindsTheLockBusyGetsTheDryGainAndNoWet)
{
    Engine e;
    e.loadUnitImpulse();
    e.prepareConvolution (64, 44100.0);
    e.setDryGain (0.25f);
    e.resetConvolution();

    std::atomic<bool> held { false }, release { false };
    std::thread writer ([&]
    {
        ReadWriteSpinLock::ScopedWriteLock sl (e.getSwapLock());
        held = true;

        // The lock is held until the main thread has finished its block. A process call that
        // waited for the lock would therefore never return, and the test would hang instead of
        // passing.
        while (! release.load())
            std::this_thread::yield();
    });

    // Without this wait the block could run before the writer has the lock, and would then contain
    // the wet signal.
    while (! held.load())
        std::this_thread::yield();

    auto in = taiv::test::noiseBuffer (2, 64, 3);
    auto out = in;
    e.process (out);
    release = true;
    writer.join();

    expectScaledCopy (out, in, 0.25f, 2);

    // With the lock free again the wet part is back at once: 0.25 dry plus 0.5 wet gives 0.75.
    out = in;
    e.process (out);
    expectScaledCopy (out, in, 0.75f, 2);
}

TEST (ConvolutionEngine, OutOfMemoryInARebuildLeavesTheWetSilent)
{
    Engine e;
    e.loadUnitImpulse();
    e.prepareConvolution (64, 44100.0);
    e.resetConvolution();

    // The rebuild reads the impulse through the override, which now throws. The exception must not
    // leave the rebuild, and the earlier impulse must not sound on.
    e.failNextRead = true;
    EXPECT_NO_THROW (e.rebuildNow());

    auto in = taiv::test::noiseBuffer (2, 64, 4);
    auto out = in;
    e.process (out);
    expectScaledCopy (out, in, 0.0f, 2);

    // The flag has cleared itself, so this rebuild succeeds. The full 0.5 from the first sample
    // shows that the failure left the wet gain in place.
    e.rebuildNow();
    out = in;
    e.process (out);
    expectScaledCopy (out, in, 0.5f, 2);
}

TEST (ConvolutionEngine, NonFiniteSettingsAreIgnored)
{
    Engine e;
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();

    // Finite values go in first, so that keeping the old value can be told from falling back to a
    // default. The wet gain is left alone, so its check below expects the default of 1.
    e.setDryGain (0.5f);
    e.setPredelay (10.0f);
    e.setHiCut (1000.0);
    e.setDampingGain (0.5f);

    for (auto v : { nan, inf, -inf })
    {
        e.setDryGain (v);
        e.setWetGain (v);
        e.setPredelay (v);
        e.setDampingGain (v);
        e.setHiCut (v);
    }

    EXPECT_EQ (e.getDryGain(), 0.5f);
    EXPECT_EQ (e.getWetGain(), 1.0f);
    EXPECT_EQ (e.getPredelay(), 10.0f);
    EXPECT_EQ (e.getDampingGain(), 0.5f);
    EXPECT_EQ (e.getHiCut(), 1000.0);
}

TEST (ConvolutionEngine, RebuildTriggersBeforeItRunsGiveOne)
{
    Engine e;
    e.loadUnitImpulse();
    // The queue is pumped before the prepare, so a request made too early would show up here and
    // could not be mistaken for a later one.
    e.requestRebuild();
    pumpMessages();
    EXPECT_EQ (e.getNumRebuilds(), 0) << "not prepared: nothing posted";

    e.prepareConvolution (64, 44100.0);
    // The prepare builds by itself, without the message queue.
    EXPECT_EQ (e.getNumRebuilds(), 1);

    // The three requests are made before any message is handled, so they share one posted rebuild
    // and the count goes from 1 to 2, not to 4.
    for (int i = 0; i < 3; ++i)
        e.requestRebuild();

    pumpMessages();
    EXPECT_EQ (e.getNumRebuilds(), 2);
}

TEST (ConvolutionEngine, BackgroundThreadsFollowTheOptionAndOfflineRendering)
{
    Engine e;
    e.load (decayingNoise (40000, 1), 44100.0);
    e.prepareConvolution (64, 44100.0);

    // True only if both sides have a running thread, so it checks the threads themselves and not
    // just the state the engine reports.
    auto threadsRunning = [&e]
    {
        bool both = false;
        e.inspectConvolvers ([&both] (const MultithreadedConvolver& l, const MultithreadedConvolver& r)
                             { both = l.isThreadRunning() && r.isThreadRunning(); });
        return both;
    };

    e.setUseBackgroundThread (true);
    EXPECT_TRUE (e.isUsingBackgroundThread());
    EXPECT_TRUE (threadsRunning());

    // Offline rendering stops the threads but keeps the stored option, which is why going back to
    // realtime below restarts them without setting it again.
    e.nonRealtimeModeChanged (true);
    EXPECT_FALSE (e.isUsingBackgroundThread());
    EXPECT_FALSE (threadsRunning());

    e.rebuildNow();
    EXPECT_FALSE (e.isUsingBackgroundThread()) << "a rebuild while offline starts no thread";

    e.nonRealtimeModeChanged (false);
    EXPECT_TRUE (e.isUsingBackgroundThread());

    // From another thread the option is stored and the switch waits for the message thread.
    std::thread ([&e] { e.setUseBackgroundThread (false); }).join();
    // Two states differ here: the stored option has changed already, while the convolvers still
    // use their threads until the queue is pumped.
    EXPECT_FALSE (e.getUseBackgroundThreadOption());
    EXPECT_TRUE (e.isUsingBackgroundThread());
    pumpMessages();
    EXPECT_FALSE (e.isUsingBackgroundThread());
    EXPECT_FALSE (threadsRunning());
}

TEST (ConvolutionEngine, NoProcessPathTouchesTheHeap)
{
    Engine e;
    e.load (decayingNoise (40000, 3), 44100.0);
    e.prepareConvolution (64, 44100.0);
    e.setPredelay (5.0f);

    auto b = taiv::test::noiseBuffer (2, 256, 5);
    // Every fourth block has 256 samples, four times the prepared size, so the path that splits
    // long blocks is covered as well. The buffer is processed in place again and again; its
    // contents don't matter, as only heap calls are checked.
    auto run = [&] (int blocks)
    {
        for (int i = 0; i < blocks; ++i)
        {
            float* ch[2] = { b.getWritePointer (0), b.getWritePointer (1) };
            e.processConvolution (ch, i % 4 == 0 ? 256 : 64, 2);
        }
    };

    for (bool threaded : { false, true })
    {
        // Switching comes before the counter exists, since starting a thread may allocate. The
        // four blocks after it keep first-use work out of the count too.
        e.setUseBackgroundThread (threaded);
        run (4);

        ScopedAllocationCounter counter;
        run (300);                // steady state, predelay, blocks longer than prepared
        e.setProcessInput (false); // fade out, then dry only
        // 100 blocks are 25 of 256 and 75 of 64 samples, 11200 in all. That is well past the 2646
        // samples of the fade, so the dry-only path runs too.
        run (100);
        e.setProcessInput (true);  // restart with the faded input, fade in
        run (100);
        e.resetConvolution();
        run (10);

        // One channel pointer with a count of 1 covers the mono call, where a second channel must
        // not be read.
        float* mono[1] = { b.getWritePointer (0) };
        e.processConvolution (mono, 64, 1);

        EXPECT_EQ (counter.getNumHeapCalls(), 0u) << threaded;
    }
}

TEST (ConvolutionEngine, RebuildsAndThreadSwitchesWhileTheAudioThreadRuns)
{
    Engine e;
    e.load (decayingNoise (30000, 8), 44100.0);
    e.prepareConvolution (128, 44100.0);

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::atomic<bool> finite { true };

    // Each block takes fresh input: fed its own output, the reverb's gain
    // grew block by block to infinity on a slow machine, where nothing was wrong.
    std::thread audio ([&]
    {
        const auto input = taiv::test::noiseBuffer (2, 128, 9);
        juce::AudioBuffer<float> b (2, 128);

        while (! stop.load())
        {
            // The true asks the copy to avoid reallocating; the sizes match, so the storage is
            // reused.
            b.makeCopyOf (input, true);
            float* ch[2] = { b.getWritePointer (0), b.getWritePointer (1) };
            e.processConvolution (ch, 128, 2);

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < b.getNumSamples(); ++i)
                    if (! std::isfinite (b.getSample (c, i)))
                        finite = false;

            // Counted only after the block has been processed and checked, so the main thread can
            // use the number as progress.
            blocks.fetch_add (1);
        }
    });

    // The settings change with different periods, so they don't all switch in step and the rebuild
    // meets varying combinations of them.
    for (int i = 0; i < 30; ++i)
    {
        e.setUseBackgroundThread (i % 3 != 0);
        e.nonRealtimeModeChanged (i % 5 == 0);
        e.setDampingGain (i % 2 == 0 ? 0.5f : 1.0f);
        e.setProcessInput (i % 4 != 0);
        e.setPredelay ((float) (i % 7));
        e.rebuildNow();

        // At most one block was already under way when the count was read, so waiting for four
        // more gives at least three that ran wholly with the new settings. Without it the changes
        // could outrun the audio thread.
        const auto target = blocks.load() + 4;

        while (blocks.load() < target)
            std::this_thread::yield();
    }

    // The join comes before the flag is read, so the last block's result is included.
    stop = true;
    audio.join();
    EXPECT_TRUE (finite.load());
}

//==============================================================================
TEST (ImpulsePreparation, ChannelsRateAndLength)
{
    juce::AudioBuffer<float> mono (1, 100);
    mono.clear();
    mono.setSample (0, 0, 1.0f);
    mono.setSample (0, 50, -0.5f);

    // A damping gain of 1 and a cut of 20000 Hz change nothing, and the rates are equal, so the
    // samples can be compared exactly. A mono impulse comes back as two equal channels.
    auto p = ConvolutionEffectBase::prepareImpulse (mono, 44100.0, 44100.0, 1.0f, 20000.0);
    ASSERT_EQ (p.getNumChannels(), 2);
    ASSERT_EQ (p.getNumSamples(), 100);

    for (int i = 0; i < 100; ++i)
    {
        EXPECT_EQ (p.getSample (0, i), mono.getSample (0, i));
        EXPECT_EQ (p.getSample (1, i), mono.getSample (0, i));
    }

    struct Case
    {
        double fileRate, processingRate;
        int length;
    };

    // The length scales with processing rate over file rate: 100 * 44100 / 48000 is 91.875 and
    // becomes 92. A file rate of zero or below counts as no rate, and the length stays 100.
    const Case cases[] = { { 44100.0, 88200.0, 200 }, { 22050.0, 44100.0, 200 }, { 48000.0, 44100.0, 92 },
                           { -1.0, 44100.0, 100 }, { 0.0, 44100.0, 100 } };

    for (const auto& c : cases)
        EXPECT_EQ (ConvolutionEffectBase::prepareImpulse (mono, c.fileRate, c.processingRate, 1.0f, 20000.0).getNumSamples(),
                   c.length) << c.fileRate;

    // Doubling the rate keeps the shape: Lagrange through a smooth curve.
    juce::AudioBuffer<float> sine (1, 400);

    for (int i = 0; i < 400; ++i)
        sine.setSample (0, i, (float) std::sin (i * 0.05));

    auto doubled = ConvolutionEffectBase::prepareImpulse (sine, 44100.0, 88200.0, 1.0f, 20000.0);
    ASSERT_EQ (doubled.getNumSamples(), 800);

    // The interpolator lags by two input samples, which are four at the doubled rate. Output 100
    // thus stands for input position 48, or sin (2.4). The first and last hundred samples are
    // skipped, where the curve starts and breaks off.
    for (int i = 100; i < 700; ++i)
        EXPECT_NEAR (doubled.getSample (0, i), std::sin ((i - 4) * 0.025), 1.0e-3) << i;

    juce::AudioBuffer<float> stereo (2, 10);
    stereo.clear();
    stereo.setSample (0, 1, 0.5f);
    stereo.setSample (1, 2, 0.25f);
    p = ConvolutionEffectBase::prepareImpulse (stereo, 44100.0, 44100.0, 1.0f, 20000.0);
    EXPECT_EQ (p.getSample (0, 1), 0.5f);
    EXPECT_EQ (p.getSample (1, 1), 0.0f);
    EXPECT_EQ (p.getSample (1, 2), 0.25f);
}

TEST (ImpulsePreparation, AForgedPeakIsScaledDownWithItsShape)
{
    juce::AudioBuffer<float> forged (1, 64);
    forged.clear();
    // Both values are finite floats, so a check for NaN and infinity would let them pass. The peak
    // is brought to 1000 and the other sample follows by the same factor, from minus half the peak
    // to -500.
    forged.setSample (0, 0, 2.5e38f);
    forged.setSample (0, 10, -1.25e38f);

    const auto p = ConvolutionEffectBase::prepareImpulse (forged, 44100.0, 44100.0, 1.0f, 20000.0);
    EXPECT_FLOAT_EQ (p.getSample (0, 0), 1000.0f);
    EXPECT_FLOAT_EQ (p.getSample (0, 10), -500.0f);

    // A real impulse's level is left alone, even above full scale.
    juce::AudioBuffer<float> loud (1, 8);
    loud.clear();
    loud.setSample (0, 0, 4.0f);
    EXPECT_EQ (ConvolutionEffectBase::prepareImpulse (loud, 44100.0, 44100.0, 1.0f, 20000.0).getSample (0, 0), 4.0f);
}

TEST (ImpulsePreparation, DampingFallsTowardsItsGain)
{
    const int length = 1000;
    juce::AudioBuffer<float> flat (1, length);
    juce::FloatVectorOperations::fill (flat.getWritePointer (0), 1.0f, length);

    for (float d : { 1.0f, 0.0f, 0.5f })
    {
        const auto p = ConvolutionEffectBase::prepareImpulse (flat, 44100.0, 44100.0, d, 20000.0);

        // The curve starts at 1 and falls towards d. For d = 0.5 the last sample checked, i = 999,
        // is about 0.5 + 0.5 * 0.018 = 0.509; for d = 1 it stays at 1 throughout.
        for (int i = 0; i < length; i += 37)
            EXPECT_NEAR (p.getSample (0, i), d + (1.0f - d) * std::exp (-4.0f * (float) i / (float) length), 1.0e-6f) << d << " " << i;
    }
}

TEST (ImpulsePreparation, HighCutSweepsDownToItsFrequency)
{
    const int length = 44100;
    juce::AudioBuffer<float> nyquist (1, length);

    // Alternating signs are the highest frequency the rate can hold, so the size of each output
    // sample shows directly how much the filter lets through at that moment.
    for (int i = 0; i < length; ++i)
        nyquist.setSample (0, i, (i % 2 == 0) ? 1.0f : -1.0f);

    const auto open = ConvolutionEffectBase::prepareImpulse (nyquist, 44100.0, 44100.0, 1.0f, 20000.0);

    for (int i = 0; i < length; i += 101)
        ASSERT_EQ (open.getSample (0, i), nyquist.getSample (0, i)) << "20000 Hz or more skips the filter";

    const auto cut = ConvolutionEffectBase::prepareImpulse (nyquist, 44100.0, 44100.0, 1.0f, 1000.0);

    // Two one-poles at f pass the highest frequency at ((1 - a) / (1 + a))^2.
    auto nyquistGain = [] (double f)
    {
        // At 1000 Hz a is about 0.867, so the two poles together pass about 0.005 of the signal.
        const auto a = std::exp (-2.0 * juce::MathConstants<double>::pi * f / 44100.0);
        return std::pow ((1.0 - a) / (1.0 + a), 2.0);
    };

    EXPECT_NEAR (std::abs (cut.getSample (0, length - 2)), nyquistGain (1000.0), 0.1 * nyquistGain (1000.0));
    // Early in the impulse the cut must still be high. The bound is half the gain at 9800 Hz,
    // about 0.18, some 36 times what passes at the end.
    EXPECT_GT (std::abs (cut.getSample (0, 200)), 0.5 * nyquistGain (20000.0 * 0.49));
}

TEST (ImpulsePreparation, BadAndTinySamplesBecomeZero)
{
    juce::AudioBuffer<float> b (1, 6);
    b.setSample (0, 0, std::numeric_limits<float>::quiet_NaN());
    b.setSample (0, 1, std::numeric_limits<float>::infinity());
    b.setSample (0, 2, 1.0e-40f);
    // 1.0e-9f is a normal float, yet it must vanish as well: next to 0.1f it is below half a
    // rounding step, so adding 0.1f and taking it away again leaves 0.
    b.setSample (0, 3, 1.0e-9f);
    b.setSample (0, 4, 0.3f);
    b.setSample (0, 5, 1.0e-3f);

    const auto p = ConvolutionEffectBase::prepareImpulse (b, 44100.0, 44100.0, 1.0f, 20000.0);

    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (p.getSample (0, i), 0.0f) << i;

    // Adding and subtracting 0.1f may change the last bits of a sample that is kept. The
    // expectation repeats the same arithmetic, so it can ask for equality.
    EXPECT_EQ (p.getSample (0, 4), (0.3f + 0.1f) - 0.1f);
    EXPECT_NEAR (p.getSample (0, 5), 1.0e-3f, 1.0e-8f);
}
