/*
 * Maps a window number to the matching JUCE window and multiplies the block by it in place; null
 * data or a length below one returns at once.
 */
#include "dsp/spectrum/FFTHelpers.h"

#include <juce_dsp/juce_dsp.h>

namespace taiv
{

void FFTHelpers::applyWindow (int windowType, float* data, int n, bool normalise)
{
    if (data == nullptr || n <= 0)
        return;

    using W = juce::dsp::WindowingFunction<float>;
    W::WindowingMethod method;

    // Our numbering is stored in scripts and presets: map each one explicitly.
    switch (windowType)
    {
        case Rectangle: return;
        case Triangle: method = W::triangular; break;
        case Hamming: method = W::hamming; break;
        case Hann: method = W::hann; break;
        case BlackmanHarris: method = W::blackmanHarris; break;
        case Kaiser: method = W::kaiser; break;
        case FlatTop: method = W::flatTop; break;
        default: juce::FloatVectorOperations::clear (data, n); return;
    }

    // The last argument is the Kaiser beta, which the other methods ignore. The table gets exactly
    // n entries, the length multiplied below.
    W window ((size_t) n, method, normalise, 15.0f);
    window.multiplyWithWindowingTable (data, (size_t) n);
}

} // namespace taiv
