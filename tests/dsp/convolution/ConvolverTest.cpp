/*
 * Tests the parts beneath the engine: the real FFT against the textbook sum, and the two-stage
 * convolver, with and without its tail thread, against a direct convolution in double precision. A
 * convolver is given head and tail block sizes and an impulse, may then get its thread, and is fed
 * in blocks whose lengths need not match those sizes. The results must agree to 1.0e-5 of the peak
 * whichever way the tail is computed. Other tests cover dropping the impulse, clearing only the
 * history, heap use and the thread's start and stop.
 */
#include "dsp/convolution/ConvolutionEffectBase.h"
#include "dsp/convolution/MultithreadedConvolver.h"
#include "dsp/convolution/RealFFT.h"
#include "tests/dsp/convolution/ConvolutionTestHelpers.h"
#include "tests/support/CountingAllocator.h"

#include <gtest/gtest.h>

using namespace taiv;
using namespace taiv::test;

namespace
{
/** Runs x through the convolver in blocks of blockSize, in place as the engine does. */
std::vector<float> runInBlocks (convolution::TwoStageConvolver& c, std::vector<float> x, int blockSize)
{
    for (size_t start = 0; start < x.size(); start += (size_t) blockSize)
    {
        const auto n = (int) std::min ((size_t) blockSize, x.size() - start);
        // Input and output are the same memory, so the convolver must have read a sample before it
        // overwrites it. The vector was passed by value, and the caller's signal stays intact.
        c.process (x.data() + start, x.data() + start, n);
    }

    return x;
}
} // namespace

TEST (RealFFT, InverseGivesTheInputBackAndBinsMatchTheDefinition)
{
    for (int size : { 2, 8, 64, 1024 })
    {
        convolution::RealFFT fft (size);
        // A real signal's spectrum is mirrored, so half the bins plus one hold all of it. Size 2,
        // the smallest, has two: the sum and the difference of the samples.
        ASSERT_EQ (fft.getNumBins(), size / 2 + 1);

        std::vector<float> x ((size_t) size), back ((size_t) size), re ((size_t) fft.getNumBins()), im ((size_t) fft.getNumBins());
        juce::Random rng (size);

        for (auto& v : x)
            v = rng.nextFloat() - 0.5f;

        fft.forward (x.data(), re.data(), im.data());

        for (int k = 0; k < fft.getNumBins(); ++k)
        {
            double sr = 0.0, si = 0.0;

            for (int n = 0; n < size; ++n)
            {
                // The negative angle fixes the sign of the imaginary part, and the sums are not
                // divided by the size. The forward transform must follow both conventions.
                const auto a = -2.0 * juce::MathConstants<double>::pi * k * n / size;
                sr += x[(size_t) n] * std::cos (a);
                si += x[(size_t) n] * std::sin (a);
            }

            EXPECT_NEAR (re[(size_t) k], sr, 1.0e-4) << size << " bin " << k;
            EXPECT_NEAR (im[(size_t) k], si, 1.0e-4) << size << " bin " << k;
        }

        // No scaling is applied here, so the inverse itself must undo the factor of size that the
        // round trip brings.
        fft.inverse (re.data(), im.data(), back.data());

        for (int n = 0; n < size; ++n)
            EXPECT_NEAR (back[(size_t) n], x[(size_t) n], 1.0e-5) << size;
    }
}

TEST (Convolver, MatchesDirectConvolutionForEveryImpulseAndBlockSize)
{
    for (int length : { 1, 100, 513, 5000, 96000 })
    {
        const auto h = decayingNoise (length, length);

        for (int blockSize : { 32, 64, 480, 512 })
        {
            const auto sizes = ConvolutionEffectBase::computeSizes (blockSize, length);
            // The run outlasts the impulse by more than two tail blocks. For impulse 96000 and
            // block 512, with a tail of 8192, it is 96000 + 16384 + 1536 + 17 = 113937 samples,
            // which also ends in a partial block of 273.
            const auto runLength = length + 2 * sizes.tail + 3 * blockSize + 17;
            const auto x = sparseInput (runLength, blockSize + length);
            const auto expected = directConvolution (x, h);

            for (bool threaded : { false, true })
            {
                MultithreadedConvolver c;
                c.init (sizes.head, sizes.tail, h.data(), length);
                c.enableBackgroundThread (threaded);

                const auto y = runInBlocks (c, x, blockSize);
                EXPECT_LT (relativeError (y, expected), 1.0e-5)
                    << "impulse " << length << ", block " << blockSize << (threaded ? ", tail thread" : "");

                // Work reaches the thread only for the impulse beyond its first two tail blocks.
                // With 5000 samples and a tail of 8192 there is none, so a count is expected only
                // for longer impulses.
                if (threaded && length > 2 * sizes.tail)
                {
                    EXPECT_GT (c.getNumTasksRunInBackground(), 0) << length << " " << blockSize;
                }
            }
        }
    }
}

TEST (Convolver, BlocksOfChangingLengthGiveTheSameResult)
{
    const auto h = decayingNoise (3000, 7);
    const auto x = sparseInput (12000, 3);
    const auto expected = directConvolution (x, h);

    MultithreadedConvolver c;
    c.init (64, 256, h.data(), (int) h.size());

    auto y = x;
    // The pieces fall below, on and above the head block of 64: 1 and 63 fill one block together,
    // 64 fills the next, and 65 runs one sample over, which shifts all that follow.
    const int pieces[] = { 1, 63, 64, 65, 7, 128, 200, 3 };

    for (size_t start = 0, i = 0; start < y.size(); ++i)
    {
        const auto n = (int) std::min ((size_t) pieces[i % 8], y.size() - start);
        c.process (y.data() + start, y.data() + start, n);
        start += (size_t) n;
    }

    EXPECT_LT (relativeError (y, expected), 1.0e-5);
}

TEST (Convolver, SizesAreOrderedAndRaisedToPowersOfTwo)
{
    struct Case
    {
        int blockSize, length, head, tail, usedHead, usedTail;
    };

    // The first sizes are those computed for the engine, the last two those the convolver really
    // uses. It swaps them if the head is the larger, as with 16384 and 8192, and a head of 0
    // leaves it without an impulse.
    const Case cases[] = {
        { 512, 100, 512, 512, 512, 512 },
        { 512, 96000, 512, 8192, 512, 8192 },
        { 480, 5000, 512, 8192, 512, 8192 },
        { 512, 1000, 512, 512, 512, 512 },
        { 512, 1500, 512, 1024, 512, 1024 },
        { 16384, 96000, 16384, 8192, 8192, 16384 },
        { 0, 1000, 0, 1024, 0, 0 },
    };

    const auto h = decayingNoise (96000, 1);

    for (const auto& c : cases)
    {
        const auto s = ConvolutionEffectBase::computeSizes (c.blockSize, c.length);
        EXPECT_EQ (s.head, c.head) << c.blockSize << " " << c.length;
        EXPECT_EQ (s.tail, c.tail) << c.blockSize << " " << c.length;

        convolution::TwoStageConvolver conv;
        conv.init (s.head, s.tail, h.data(), c.length);
        EXPECT_EQ (conv.getHeadBlockSize(), c.usedHead) << c.blockSize << " " << c.length;
        EXPECT_EQ (conv.getTailBlockSize(), c.usedTail) << c.blockSize << " " << c.length;
        EXPECT_EQ (conv.hasImpulse(), c.usedHead > 0);
    }
}

TEST (Convolver, EmptyResetAndTrailingSilence)
{
    std::vector<float> x (300, 1.0f);

    convolution::TwoStageConvolver empty;
    EXPECT_FALSE (empty.hasImpulse());
    auto y = runInBlocks (empty, x, 64);
    EXPECT_EQ (*std::max_element (y.begin(), y.end()), 0.0f);

    // Trailing near-silence is dropped; quiet samples inside stay.
    std::vector<float> h (1000, 0.0f);
    h[0] = 1.0f;
    h[500] = 1.0e-6f;
    h[900] = 1.0e-9f;
    convolution::TwoStageConvolver c;
    c.init (64, 64, h.data(), (int) h.size());
    // The sample at 900 is too quiet to count and the one at 500 is not, so the length is 500 + 1.
    EXPECT_EQ (c.getImpulseLength(), 501);

    // A reset drops the impulse too, unlike clearing the history.
    c.reset();
    EXPECT_FALSE (c.hasImpulse());
    y = runInBlocks (c, x, 64);
    EXPECT_EQ (*std::max_element (y.begin(), y.end()), 0.0f);

    std::vector<float> silent (100, 0.0f);
    // Trimming an all-silent impulse leaves nothing, so the convolver ends up as if it had never
    // been given one.
    c.init (64, 64, silent.data(), 100);
    EXPECT_FALSE (c.hasImpulse());
}

TEST (Convolver, ClearingKeepsTheImpulse)
{
    const auto h = decayingNoise (5000, 11);
    const auto x = sparseInput (20000, 5);
    const auto expected = directConvolution (x, h);

    for (bool threaded : { false, true })
    {
        MultithreadedConvolver c;
        c.init (64, 1024, h.data(), (int) h.size());
        c.enableBackgroundThread (threaded);

        // 7777 samples are 121 blocks of 64 and 33 more, so the clear arrives with a block partly
        // filled. It must reset that position as well as the stored signal, or the next run would
        // not match.
        auto noise = sparseInput (7777, 9);
        runInBlocks (c, noise, 64);
        c.clearHistory();

        EXPECT_LT (relativeError (runInBlocks (c, x, 64), expected), 1.0e-5) << threaded;
    }
}

TEST (Convolver, ProcessingAndClearingNeverTouchTheHeap)
{
    const auto h = decayingNoise (40000, 2);

    for (bool threaded : { false, true })
    {
        MultithreadedConvolver c;
        c.init (64, 8192, h.data(), (int) h.size());
        c.enableBackgroundThread (threaded);

        std::vector<float> x (64, 0.25f);
        ScopedAllocationCounter counter;

        for (int i = 0; i < 600; ++i)
        {
            // Mixing 17 and 64 keeps moving the block boundaries. About 14500 samples pass on each
            // side of the clear, enough to complete a tail block of 8192 both times.
            c.process (x.data(), x.data(), i % 3 == 0 ? 17 : 64);

            if (i == 300)
                c.clearHistory();
        }

        EXPECT_EQ (counter.getNumHeapCalls(), 0u) << threaded;
    }
}

TEST (Convolver, BackgroundThreadStartsAndStops)
{
    const auto h = decayingNoise (40000, 4);
    MultithreadedConvolver c;
    c.init (64, 1024, h.data(), (int) h.size());

    EXPECT_FALSE (c.isUsingBackgroundThread());
    EXPECT_FALSE (c.isThreadRunning());

    c.enableBackgroundThread (true);
    EXPECT_TRUE (c.isUsingBackgroundThread());
    EXPECT_TRUE (c.isThreadRunning());

    // While the task is pending or taken back, results stay exact either way.
    std::vector<float> x (64 * 64, 0.0f);
    // One spike in 4096 samples, which span four tail blocks of 1024.
    x[0] = 1.0f;
    runInBlocks (c, x, 64);

    c.enableBackgroundThread (false);
    EXPECT_FALSE (c.isUsingBackgroundThread());
    EXPECT_FALSE (c.isThreadRunning());

    // Read after the thread has stopped, so no late task can raise the number between the two
    // reads.
    const auto before = c.getNumTasksRunInBackground();
    runInBlocks (c, x, 64);
    EXPECT_EQ (c.getNumTasksRunInBackground(), before) << "the tail runs inline";
}
