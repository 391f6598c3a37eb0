/*
 * Splits a long impulse over three partitioned convolvers and adds their outputs. The head answers
 * each piece at once, while the same input is collected in a tail block that feeds the two later
 * stages. Their results are written to one buffer and heard from another, exchanged when the tail
 * block is full, and that delay stands in for the offset of their impulse part.
 */
#include "dsp/convolution/TwoStageConvolver.h"

#include <algorithm>
#include <cmath>

namespace taiv::convolution
{

void TwoStageConvolver::init (int headSize, int tailSize, const float* impulse, int length)
{
    reset();

    if (headSize < 1 || tailSize < 1 || impulse == nullptr)
        return;

    // The negated comparison is also true for NaN, so trailing NaN samples are dropped as well.
    while (length > 0 && ! (std::abs (impulse[length - 1]) >= trailingSilence))
        --length;

    if (length < 1)
        return;

    const auto a = juce::nextPowerOfTwo (headSize), b = juce::nextPowerOfTwo (tailSize);
    // Both are powers of two, so the tail block is a whole number of head blocks and its end is
    // also the end of a head block.
    headBlockSize = std::min (a, b);
    tailBlockSize = std::max (a, b);

    // With blocks of 256 and 1024 and 5000 samples, the head takes 0 to 1023, the first tail 1024
    // to 2047 and the tail the other 2952, in 3 partitions of 1024.
    head.init (headBlockSize, impulse, std::min (length, tailBlockSize));

    if (length > tailBlockSize)
    {
        firstTail.init (headBlockSize, impulse + tailBlockSize, std::min (length - tailBlockSize, tailBlockSize));
        tailInput.assign ((size_t) tailBlockSize, 0.0f);
        firstTailOutput.assign ((size_t) tailBlockSize, 0.0f);
        firstTailReady.assign ((size_t) tailBlockSize, 0.0f);
        hasFirstTail = true;
    }

    if (length > 2 * tailBlockSize)
    {
        tail.init (tailBlockSize, impulse + 2 * tailBlockSize, length - 2 * tailBlockSize);
        backgroundInput.assign ((size_t) tailBlockSize, 0.0f);
        tailOutput.assign ((size_t) tailBlockSize, 0.0f);
        tailReady.assign ((size_t) tailBlockSize, 0.0f);
        hasTail = true;
    }

    impulseLength = length;
    tailInputFill = 0;
}

void TwoStageConvolver::reset()
{
    // A pending or running task uses the tail convolver and its buffers, so it has to end before
    // they are freed.
    waitForTailTask();

    head.reset();
    firstTail.reset();
    tail.reset();
    hasFirstTail = hasTail = false;
    headBlockSize = tailBlockSize = impulseLength = 0;
    tailInputFill = 0;
    releaseBuffers();
}

void TwoStageConvolver::releaseBuffers()
{
    for (auto* v : { &tailInput, &firstTailOutput, &firstTailReady, &backgroundInput, &tailOutput, &tailReady })
    {
        v->clear();
        v->shrink_to_fit();
    }
}

void TwoStageConvolver::clearHistory() noexcept
{
    // A task still running writes the tail output: let it end first.
    waitForTailTask();

    head.clearHistory();
    firstTail.clearHistory();
    tail.clearHistory();

    for (auto* v : { &tailInput, &firstTailOutput, &firstTailReady, &backgroundInput, &tailOutput, &tailReady })
        std::fill (v->begin(), v->end(), 0.0f);

    tailInputFill = 0;
}

void TwoStageConvolver::runTailTask() noexcept
{
    if (hasTail)
        tail.process (backgroundInput.data(), tailOutput.data(), tailBlockSize);
}

void TwoStageConvolver::process (const float* input, float* output, int numSamples) noexcept
{
    if (impulseLength == 0)
    {
        std::fill (output, output + std::max (0, numSamples), 0.0f);
        return;
    }

    if (! hasFirstTail)
    {
        head.process (input, output, numSamples);
        return;
    }

    int done = 0;

    while (done < numSamples)
    {
        // Stops at the next head block end, so the first tail is fed whole blocks: with H = 256
        // and a fill of 300, at most 212 samples.
        const auto num = std::min (numSamples - done, headBlockSize - (tailInputFill % headBlockSize));

        // Read before the head writes: input and output may be the same.
        std::copy (input + done, input + done + num, tailInput.data() + tailInputFill);
        head.process (input + done, output + done, num);

        // What the tail stages computed one (and two) tail blocks ago for these samples.
        for (int i = 0; i < num; ++i)
            output[done + i] += firstTailReady[(size_t) (tailInputFill + i)];

        if (hasTail)
            for (int i = 0; i < num; ++i)
                output[done + i] += tailReady[(size_t) (tailInputFill + i)];

        tailInputFill += num;
        done += num;

        if (tailInputFill % headBlockSize == 0)
        {
            const auto offset = tailInputFill - headBlockSize;
            // The result lands at the same offset as its input and is heard one tail block later,
            // after the swap.
            firstTail.process (tailInput.data() + offset, firstTailOutput.data() + offset, headBlockSize);
        }

        if (tailInputFill == tailBlockSize)
        {
            std::swap (firstTailReady, firstTailOutput);

            if (hasTail)
            {
                // Collects the task started one tail block ago. It has to finish before the swap
                // and the copy, as it reads backgroundInput and writes tailOutput. Input block n
                // is handed over at its end, collected at the end of block n + 1 and heard during
                // n + 2, which matches the 2T offset.
                waitForTailTask();
                std::swap (tailReady, tailOutput);
                std::copy (tailInput.begin(), tailInput.end(), backgroundInput.begin());
                startTailTask();
            }

            tailInputFill = 0;
        }
    }
}

} // namespace taiv::convolution
