/*
 * Convolves by overlap-add in the frequency domain. init stores one spectrum per impulse
 * partition, and process keeps equally many input spectra in a ring, multiplies each with its
 * matching partition and transforms the sum back. The first half of the result plus the overlap
 * saved from the previous block is the output; the second half becomes the next overlap. Without
 * an impulse, process writes silence.
 */
#include "dsp/convolution/PartitionedConvolver.h"

#include <algorithm>

namespace taiv::convolution
{

namespace
{
/** acc += a * b over n complex bins held as separate real and imaginary parts. */
void multiplyAdd (float* accRe, float* accIm, const float* aRe, const float* aIm, const float* bRe, const float* bIm,
                  int n) noexcept
{
    for (int k = 0; k < n; ++k)
    {
        accRe[k] += aRe[k] * bRe[k] - aIm[k] * bIm[k];
        accIm[k] += aRe[k] * bIm[k] + aIm[k] * bRe[k];
    }
}
} // namespace

void PartitionedConvolver::init (int newBlockSize, const float* impulse, int impulseLength)
{
    reset();

    if (newBlockSize < 1 || impulse == nullptr || impulseLength < 1)
        return;

    const auto b = juce::nextPowerOfTwo (newBlockSize);
    // Rounds up, so a short last partition counts: 1000 samples in blocks of 256 give 4
    // partitions, the last holding 232 samples and zeros.
    const auto parts = (impulseLength + b - 1) / b;

    // Twice the block size, because two segments of b samples convolve to 2b - 1 samples; a
    // shorter transform would wrap the end onto the start.
    auto newFFT = std::make_unique<RealFFT> (2 * b);
    const auto bins = newFFT->getNumBins();

    std::vector<float> spectra ((size_t) parts * (size_t) bins * 2);
    std::vector<float> segment ((size_t) (2 * b), 0.0f);

    for (int p = 0; p < parts; ++p)
    {
        const auto start = p * b;
        const auto num = std::min (b, impulseLength - start);
        std::fill (segment.begin(), segment.end(), 0.0f);
        std::copy (impulse + start, impulse + start + num, segment.begin());

        newFFT->forward (segment.data(), spectra.data() + (size_t) p * (size_t) bins,
                         spectra.data() + ((size_t) p + (size_t) parts) * (size_t) bins);
    }

    inputSpectra.assign (spectra.size(), 0.0f);
    impulseSpectra = std::move (spectra);
    accumulatedRe.assign ((size_t) bins, 0.0f);
    accumulatedIm.assign ((size_t) bins, 0.0f);
    sumRe.assign ((size_t) bins, 0.0f);
    sumIm.assign ((size_t) bins, 0.0f);
    inputBlock.assign ((size_t) b, 0.0f);
    timeBuffer.assign ((size_t) (2 * b), 0.0f);
    overlap.assign ((size_t) b, 0.0f);
    fft = std::move (newFFT);

    // Sizes are set after the allocations: if one throws, numPartitions is still 0 from reset and
    // process stays silent.
    blockSize = b;
    numBins = bins;
    numPartitions = parts;
    current = 0;
    inputPosition = 0;
}

void PartitionedConvolver::reset()
{
    blockSize = numBins = numPartitions = 0;
    current = inputPosition = 0;
    fft.reset();

    for (auto* v : { &impulseSpectra, &inputSpectra, &accumulatedRe, &accumulatedIm, &sumRe, &sumIm, &inputBlock,
                     &timeBuffer, &overlap })
    {
        v->clear();
        v->shrink_to_fit();
    }
}

void PartitionedConvolver::clearHistory() noexcept
{
    for (auto* v : { &inputSpectra, &accumulatedRe, &accumulatedIm, &sumRe, &sumIm, &inputBlock, &timeBuffer, &overlap })
        std::fill (v->begin(), v->end(), 0.0f);

    current = 0;
    inputPosition = 0;
}

void PartitionedConvolver::process (const float* input, float* output, int numSamples) noexcept
{
    if (numPartitions == 0)
    {
        std::fill (output, output + std::max (0, numSamples), 0.0f);
        return;
    }

    int done = 0;

    while (done < numSamples)
    {
        const bool blockStarts = inputPosition == 0;
        // Never crosses a block end: with blocks of 256 and 200 samples already in, a call with
        // 100 runs as 56, then 44.
        const auto num = std::min (numSamples - done, blockSize - inputPosition);

        std::copy (input + done, input + done + num, inputBlock.data() + inputPosition);

        std::copy (inputBlock.begin(), inputBlock.end(), timeBuffer.begin());
        std::fill (timeBuffer.begin() + blockSize, timeBuffer.end(), 0.0f);
        // A partly filled block is transformed again on each call, overwriting its own slot; the
        // samples not fed yet count as zeros.
        fft->forward (timeBuffer.data(), binsRe (inputSpectra, current), binsIm (inputSpectra, current));

        if (blockStarts)
        {
            // The older blocks do not change until this one is full: their sum
            // is formed once per block.
            std::fill (accumulatedRe.begin(), accumulatedRe.end(), 0.0f);
            std::fill (accumulatedIm.begin(), accumulatedIm.end(), 0.0f);

            for (int p = 1; p < numPartitions; ++p)
            {
                // Slot current + p holds the input from p blocks ago, which belongs to partition
                // p. With 4 partitions and current at 2, p = 1, 2, 3 reads slots 3, 0, 1.
                const auto past = (current + p) % numPartitions;
                multiplyAdd (accumulatedRe.data(), accumulatedIm.data(), binsRe (inputSpectra, past),
                             binsIm (inputSpectra, past), binsRe (impulseSpectra, p), binsIm (impulseSpectra, p),
                             numBins);
            }
        }

        // Works on a copy, since later calls within the same block need the sum of the older
        // blocks without the newest one.
        std::copy (accumulatedRe.begin(), accumulatedRe.end(), sumRe.begin());
        std::copy (accumulatedIm.begin(), accumulatedIm.end(), sumIm.begin());
        multiplyAdd (sumRe.data(), sumIm.data(), binsRe (inputSpectra, current), binsIm (inputSpectra, current),
                     binsRe (impulseSpectra, 0), binsIm (impulseSpectra, 0), numBins);

        fft->inverse (sumRe.data(), sumIm.data(), timeBuffer.data());

        for (int i = 0; i < num; ++i)
            output[done + i] = timeBuffer[(size_t) (inputPosition + i)] + overlap[(size_t) (inputPosition + i)];

        inputPosition += num;
        done += num;

        if (inputPosition == blockSize)
        {
            std::fill (inputBlock.begin(), inputBlock.end(), 0.0f);
            // Saved only once the block is full; before that the second half still lacks the
            // contribution of samples to come.
            std::copy (timeBuffer.begin() + blockSize, timeBuffer.end(), overlap.begin());
            inputPosition = 0;
            // Steps backwards, from 0 to the last slot, so the next block overwrites the oldest
            // spectrum and the one just finished becomes p = 1.
            current = (current > 0 ? current : numPartitions) - 1;
        }
    }
}

} // namespace taiv::convolution
