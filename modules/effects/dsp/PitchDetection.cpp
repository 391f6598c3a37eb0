/*
 * Finds a pitch from the distances between strong peaks and troughs. The signal is examined at up
 * to six levels, each with half the samples of the one before, and a period counts only when two
 * neighbouring levels agree on it. The estimator assumes 44100 Hz; the buffer function mixes the
 * input to mono, calls it and scales its answer to the real rate.
 */
#include "modules/effects/dsp/PitchDetection.h"

#include <cmath>
#include <vector>

namespace taiv
{

namespace
{
// Gives 512 for 1000 and 0 for a negative count. A power of two can be halved at each level
// without a sample left over.
int largestPowerOfTwoNotAbove (int n)
{
    if (n <= 1)
        return juce::jmax (0, n);

    int p = 1;

    while (p * 2 <= n)
        p *= 2;

    return p;
}
} // namespace

double estimateWaveletPitch (const float* source, int start, int count)
{
    const int n = largestPowerOfTwoNotAbove (count);

    if (n < 2 || source == nullptr)
        return 0.0;

    std::vector<float> s (source + start, source + start + n);
    std::vector<int> histogram ((size_t) n), minima ((size_t) n), maxima ((size_t) n);

    double dc = 0.0;
    float maxValue = 0.0f, minValue = 0.0f;

    for (auto v : s)
    {
        dc += v;
        maxValue = juce::jmax (maxValue, v);
        minValue = juce::jmin (minValue, v);
    }

    dc /= (double) n;
    // Extrema must reach three quarters of the largest deviation from the mean, which keeps small
    // ripples out. Averaging pairs preserves the mean, so this threshold and dc serve for all
    // levels.
    const double threshold = 0.75 * juce::jmax ((double) maxValue - dc, dc - (double) minValue);

    double previousMode = -1.0;
    int length = n;

    for (int level = 0; level < 6; ++level)
    {
        // The smallest spacing between extrema of one kind, and also the tolerance for comparing
        // distances. It shrinks with the level: 14, 7, 3, 1, 0, 0 samples.
        const int delta = (int) (44100.0 / ((double) (1 << level) * 3000.0));

        if (length < 2)
            return 0.0;

        int numMinima = 0, numMaxima = 0;
        int lastMinimum = -1000000, lastMaximum = -1000000;
        bool findMinimum = false, findMaximum = false;
        double previousSlope = -1000.0;
        bool slopeSet = false;

        for (int i = 2; i < length; ++i)
        {
            const double x = (double) s[(size_t) i] - dc;
            const double y = (double) s[(size_t) i - 1] - dc;
            const double d = x - y;

            // Crossing the mean upwards arms the search for one maximum, crossing it downwards for
            // one minimum. Accepting an extremum disarms the search, so each half wave yields at
            // most one.
            if (y <= 0.0 && x > 0.0)
                findMaximum = true;

            if (y >= 0.0 && x < 0.0)
                findMinimum = true;

            if (slopeSet)
            {
                if (findMinimum && previousSlope < 0.0 && d >= 0.0
                    && std::abs (x) >= threshold && i > lastMinimum + delta)
                {
                    minima[(size_t) numMinima++] = i;
                    lastMinimum = i;
                    findMinimum = false;
                }

                if (findMaximum && previousSlope > 0.0 && d <= 0.0
                    && std::abs (x) >= threshold && i > lastMaximum + delta)
                {
                    maxima[(size_t) numMaxima++] = i;
                    lastMaximum = i;
                    findMaximum = false;
                }
            }

            previousSlope = d;
            slopeSet = true;
        }

        if (numMinima == 0 && numMaxima == 0)
            return 0.0;

        std::fill (histogram.begin(), histogram.end(), 0);

        auto countDistances = [&histogram] (const std::vector<int>& positions, int num)
        {
            for (int k = 0; k < num; ++k)
            {
                if (k + 1 < num)
                    ++histogram[(size_t) std::abs (positions[(size_t) k] - positions[(size_t) k + 1])];

                // The next but one extremum counts as well. Positions 10, 110 and 210 add two
                // entries at 100 and one at 200.
                if (k + 2 < num)
                    ++histogram[(size_t) std::abs (positions[(size_t) k] - positions[(size_t) k + 2])];
            }
        };

        countDistances (minima, numMinima);
        countDistances (maxima, numMaxima);

        int bestDistance = -1, bestSum = -1;

        for (int i = 0; i < length; ++i)
        {
            int sum = 0;

            for (int j = juce::jmax (0, i - delta); j <= juce::jmin (length - 1, i + delta); ++j)
                sum += histogram[(size_t) j];

            // On a tie the distance exactly twice the best so far wins, the longer period.
            // Otherwise the first window with the highest sum stays: with two entries at 100 and a
            // delta of 14 that is 86, as its window ends at 100.
            if (sum == bestSum && i == 2 * bestDistance)
                bestDistance = i;
            else if (sum > bestSum)
            {
                bestSum = sum;
                bestDistance = i;
            }
        }

        double weighted = 0.0;
        int weight = 0;

        for (int j = juce::jmax (0, bestDistance - delta); j <= juce::jmin (n - 1, bestDistance + delta); ++j)
        {
            if (histogram[(size_t) j] == 0)
                continue;

            // The weighted mean moves the window centre back to the true distance; for the window
            // around 86 the entries at 100 give a mode of 100.
            weighted += (double) j * histogram[(size_t) j];
            weight += histogram[(size_t) j];
        }

        // Without two extrema of one kind there is no distance, hence no period.
        if (weight == 0)
            return 0.0;

        const double mode = weighted / (double) weight;

        // Halving the samples should halve the period. A mode of 100 at level 0 and 50 at level 1
        // differ by 0 after doubling, so the result is 44100 / (1 * 100) = 441 Hz. The first level
        // has nothing to compare with and can never return a pitch.
        if (previousMode > -1.0 && std::abs (2.0 * mode - previousMode) <= 2.0 * delta)
        {
            if (previousMode <= 0.0)
                return 0.0;

            return 44100.0 / (std::pow (2.0, level - 1) * previousMode);
        }

        previousMode = mode;

        if (level == 5)
            return 0.0;

        // In place is fine because the write index never passes the read index.
        for (int i = 0; i < length / 2; ++i)
            s[(size_t) i] = (s[(size_t) (2 * i)] + s[(size_t) (2 * i + 1)]) * 0.5f;

        length /= 2;
    }

    return 0.0;
}

double detectPitch (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples, double sampleRate)
{
    if (numSamples <= 0 || buffer.getNumChannels() == 0)
        return 0.0;

    std::vector<float> mono ((size_t) numSamples);
    const float* left = buffer.getReadPointer (0, startSample);

    if (buffer.getNumChannels() == 2)
    {
        const float* right = buffer.getReadPointer (1, startSample);

        for (int i = 0; i < numSamples; ++i)
            mono[(size_t) i] = (left[i] + right[i]) * 0.5f;
    }
    else
        std::copy (left, left + numSamples, mono.begin());

    const double f = estimateWaveletPitch (mono.data(), 0, numSamples);
    // A period of 100 samples is reported as 441 Hz; at 48000 Hz it is really 441 * 48000 / 44100
    // = 480 Hz.
    return f == 0.0 ? 0.0 : f * sampleRate / 44100.0;
}

} // namespace taiv
