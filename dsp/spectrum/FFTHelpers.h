#pragma once

namespace taiv
{

/** Window functions shared by the analysers, the script FFT object and the
    spectrogram. Any thread; allocates the window table per call. */
struct FFTHelpers
{
    enum WindowType
    {
        Rectangle = 0,
        Triangle,
        Hamming,
        Hann,
        BlackmanHarris,
        Kaiser,
        FlatTop,
        numWindowTypes
    };

    /** Multiplies the n values by the window of that type; with normalise the
        window sums to n. Type 0 leaves the block alone, an unknown type zeroes it. */
    static void applyWindow (int windowType, float* data, int n, bool normalise);
};

} // namespace taiv
