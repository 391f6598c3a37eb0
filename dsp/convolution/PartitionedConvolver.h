#pragma once

#include "dsp/convolution/RealFFT.h"

#include <memory>
#include <vector>

namespace taiv::convolution
{

/** Uniformly partitioned FFT convolution without added latency: the impulse is
    cut into partitions of one block, each convolved in the frequency domain
    with the matching past input block. Blocks of any length may be fed; each
    call transforms the part of the current block seen so far, while the older
    partitions are summed once per block. `init` and `reset` allocate and belong
    to a loading thread; `process` and `clearHistory` never allocate, lock or wait. */
class PartitionedConvolver
{
public:
    PartitionedConvolver() = default;

    /** Blocks of blockSize (raised to a power of two) over the impulse; an empty
        impulse or a block size below 1 leaves the convolver silent. */
    void init (int blockSize, const float* impulse, int impulseLength);

    /** Drops the impulse: the convolver produces silence. */
    void reset();

    /** Overwrites output with input convolved with the impulse; input and output may be the same. */
    void process (const float* input, float* output, int numSamples) noexcept;

    /** Zeroes the past input and the overlap; the impulse stays. */
    void clearHistory() noexcept;

    int getBlockSize() const noexcept { return blockSize; }
    int getNumPartitions() const noexcept { return numPartitions; }
    bool hasImpulse() const noexcept { return numPartitions > 0; }

private:
    float* binsRe (std::vector<float>& v, int partition) noexcept { return v.data() + (size_t) partition * (size_t) numBins; }
    float* binsIm (std::vector<float>& v, int partition) noexcept { return v.data() + ((size_t) partition + (size_t) numPartitions) * (size_t) numBins; }

    int blockSize = 0, numBins = 0, numPartitions = 0;
    int current = 0, inputPosition = 0;

    std::unique_ptr<RealFFT> fft;
    std::vector<float> impulseSpectra, inputSpectra; // all real parts, then all imaginary parts
    std::vector<float> accumulatedRe, accumulatedIm, sumRe, sumIm;
    std::vector<float> inputBlock, timeBuffer, overlap;

    JUCE_DECLARE_NON_COPYABLE (PartitionedConvolver)
};

} // namespace taiv::convolution
