#pragma once

#include "dsp/convolution/PartitionedConvolver.h"

namespace taiv::convolution
{

/** Convolution with a long impulse at the cost of a short one, without added
    latency. With a head block H and a tail block T (powers of two, H <= T):
    impulse samples [0, T) run at once in blocks of H; [T, 2T) run in blocks of H
    as well, one tail block ahead of when they are heard; [2T, end) run once per
    tail block, a whole tail block ahead, as a task that a subclass may move to
    another thread (startTailTask / waitForTailTask). `init` and `reset` allocate
    and belong to a loading thread; `process` never allocates or locks. */
class TwoStageConvolver
{
public:
    /** Samples at the end of the impulse quieter than this are dropped. */
    static constexpr float trailingSilence = 1.0e-8f;

    TwoStageConvolver() = default;
    virtual ~TwoStageConvolver() = default;

    /** Orders the two sizes, raises them to powers of two and drops trailing
        near-silence. A size below 1 or an empty impulse leaves it silent. */
    void init (int headBlockSize, int tailBlockSize, const float* impulse, int impulseLength);

    /** Drops the impulse: silence from now on. */
    void reset();

    /** Overwrites output with the convolution of input with the whole impulse. */
    void process (const float* input, float* output, int numSamples) noexcept;

    /** Zeroes every input, output and overlap buffer; the impulse stays. */
    void clearHistory() noexcept;

    int getHeadBlockSize() const noexcept { return headBlockSize; }
    int getTailBlockSize() const noexcept { return tailBlockSize; }

    /** The impulse length in use, after trailing near-silence was dropped. */
    int getImpulseLength() const noexcept { return impulseLength; }
    bool hasImpulse() const noexcept { return impulseLength > 0; }

protected:
    /** A full tail block was copied to the background input: convolve it (runTailTask). */
    virtual void startTailTask() noexcept { runTailTask(); }

    /** Returns once the task started last has finished; its output is swapped in next. */
    virtual void waitForTailTask() noexcept {}

    /** The task: the background input through the tail convolver into the tail output. */
    void runTailTask() noexcept;

private:
    void releaseBuffers();

    int headBlockSize = 0, tailBlockSize = 0, impulseLength = 0;
    PartitionedConvolver head, firstTail, tail;
    bool hasFirstTail = false, hasTail = false;

    std::vector<float> tailInput, firstTailOutput, firstTailReady;
    std::vector<float> backgroundInput, tailOutput, tailReady;
    int tailInputFill = 0;

    JUCE_DECLARE_NON_COPYABLE (TwoStageConvolver)
};

} // namespace taiv::convolution
