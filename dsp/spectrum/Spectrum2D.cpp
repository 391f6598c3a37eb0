/*
 * Cuts the source into overlapping frames, windows and transforms each one, and stores the bin
 * magnitudes as one channel per bin. The renderer then picks a bin for each image row through the
 * holder's curve, scales its levels to the loudest value and looks up a colour. Both steps read
 * the same shared parameters, so a size changed between them meets a buffer of the old size, which
 * the renderer handles by clamping bins and rows.
 */
#include "dsp/spectrum/Spectrum2D.h"

#include "dsp/spectrum/FFTHelpers.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <vector>

namespace taiv
{

//==============================================================================
Spectrum2D::Parameters::Parameters()
{
    set ("FFTSize", 11, juce::dontSendNotification);
}

juce::StringArray Spectrum2D::Parameters::getParameterIds()
{
    return { "FFTSize", "DynamicRange", "Oversampling", "ColourScheme", "WindowType" };
}

void Spectrum2D::Parameters::set (const juce::Identifier& id, int value, juce::NotificationType n)
{
    if (id == juce::Identifier ("FFTSize"))
    {
        order = juce::jlimit (7, 15, value);
        fftSize = 1 << order;
        // Listeners get the clamped order, not the request: 20 is announced as 15, with an fftSize
        // of 32768.
        value = order;
    }
    else if (id == juce::Identifier ("DynamicRange"))
        dynamicRange = juce::jmax (1, value);
    else if (id == juce::Identifier ("Oversampling"))
        oversamplingFactor = juce::jlimit (1, 16, value);
    else if (id == juce::Identifier ("ColourScheme"))
        colourScheme = value;
    else if (id == juce::Identifier ("WindowType"))
        windowType = value;
    else
        return;

    notifier.sendMessage (n, id, value);
}

const Spectrum2D::Parameters::ColourMap& Spectrum2D::Parameters::getDefaultColourMap()
{
    static const ColourMap map = []
    {
        ColourMap m;
        juce::ColourGradient grad (juce::Colours::black, 0.0f, 0.0f, juce::Colours::white, 511.0f, 0.0f, false);
        grad.addColour (0.25, juce::Colour (0xff1a237e));
        grad.addColour (0.5, juce::Colour (0xffc62828));
        grad.addColour (0.75, juce::Colour (0xffffd600));

        for (int i = 0; i < 512; ++i)
            m[(size_t) i] = grad.getColourAtPosition ((double) i / 511.0).getPixelARGB();

        return m;
    }();

    return map;
}

//==============================================================================
float Spectrum2D::Holder::mapMagnitude (float level) const
{
    // At least 1, since it divides below; 110 stands in when the holder has no parameters. With
    // 110, level 0.1 is -20 dB, so v = 90 / 110 = 0.82 and the result 0.67. Level 0 skips the
    // logarithm and maps to 0.
    const auto range = (float) juce::jmax (1, getParameters() != nullptr ? getParameters()->dynamicRange : 110);
    auto db = -range;

    if (level > 0.0f)
        db = juce::jmax (-range, 20.0f * std::log10 (level));

    const auto v = (db + range) / range;
    return v * v;
}

float Spectrum2D::Holder::mapRowToBin (float rowFraction) const
{
    if (rowFraction <= 0.0f)
        return 1.0f;

    // Computes x^0.2 through the logarithm, which is why row 0 returns early. The middle row gives
    // 1 - 0.87 = 0.13, so most of the height goes to the low bins.
    return 1.0f - std::exp (0.2f * std::log (rowFraction));
}

//==============================================================================
Spectrum2D::Spectrum2D (Holder* h, const juce::AudioSampleBuffer& s)
    : parameters (new Parameters()), holder (h), source (s)
{
}

juce::AudioSampleBuffer Spectrum2D::makeMagnitudeBuffer()
{
    const auto fftSize = parameters->fftSize;
    const auto numSource = source.getNumChannels() > 0 ? source.getNumSamples() : 0;
    // Only whole FFT blocks count: 10000 samples at size 2048 and factor 4 make 4 * 4 = 16 frames,
    // of which the first 15 are written.
    const auto frames = (numSource / fftSize) * parameters->oversamplingFactor;

    if (frames < 2)
        return {};

    juce::dsp::FFT fft (parameters->order);
    juce::AudioSampleBuffer result (fftSize, frames - 1);
    result.clear();

    const auto* src = source.getReadPointer (0);
    // A full-scale sine centred on a bin has a transform magnitude of fftSize / 2 under a window
    // summing to fftSize, so this scale brings it to 1.
    const auto scale = 2.0f / (float) fftSize;

    for (int k = 0; k < frames - 1; ++k)
    {
        const auto start = k * fftSize / parameters->oversamplingFactor;
        // The real-only transform works in place and needs twice the FFT size for its interleaved
        // complex output. Starting from zeros also pads a late frame that reaches past the end of
        // the source.
        std::vector<float> work ((size_t) fftSize * 2, 0.0f);
        const auto numToCopy = juce::jmin (fftSize, numSource - start);

        if (numToCopy > 0)
            juce::FloatVectorOperations::copy (work.data(), src + start, numToCopy);

        FFTHelpers::applyWindow (parameters->windowType, work.data(), fftSize, true);
        // With false the negative frequencies are filled in too; the loop below reads all fftSize
        // bins.
        fft.performRealOnlyForwardTransform (work.data(), false);

        for (int j = 0; j < fftSize; ++j)
        {
            const auto re = work[(size_t) (2 * j)];
            const auto im = work[(size_t) (2 * j + 1)];
            result.setSample (j, k, std::sqrt (re * re + im * im) * scale);
        }
    }

    return result;
}

juce::Image Spectrum2D::renderSpectrogramImage (const juce::AudioSampleBuffer& magnitudes)
{
    const auto frames = magnitudes.getNumSamples();
    const auto height = magnitudes.getNumChannels() / 2;

    if (frames <= 0 || height <= 0)
        return {};

    juce::Image img (juce::Image::ARGB, frames, height, true);

    auto* h = holder.get();
    // The loudest bin of any frame becomes level 1. A peak of zero has to leave before the
    // division by it.
    const auto peak = magnitudes.hasBeenCleared() ? 0.0f : magnitudes.getMagnitude (0, frames);
    const auto rows = parameters->fftSize / 2;

    if (peak <= 0.0f || rows == 0 || h == nullptr)
        return img;

    const auto& map = *parameters->colourMap;

    for (int r = 0; r < rows; ++r)
    {
        auto bin = (int) (h->mapRowToBin ((float) r / (float) rows) * (float) rows);
        // Row 0 maps to fraction 1, which is bin 1024 of 1024, one past the end, and is clamped to
        // 1023. The channel count also limits it, for a buffer made at a smaller size.
        bin = juce::jlimit (0, juce::jmin (rows, magnitudes.getNumChannels()) - 1, bin);

        if (r >= height)
            break;

        const auto* row = magnitudes.getReadPointer (bin);

        for (int x = 0; x < frames; ++x)
        {
            const auto level = juce::jlimit (0.0f, 1.0f, row[x] / peak);
            auto v = h->mapMagnitude (level);
            v = std::pow (v, 0.6f);
            // v = 1 rounds to 512, one past the last colour, hence the clamp to 511.
            const auto index = juce::jlimit (0, 511, juce::roundToInt (v * 512.0f));
            const auto brightness = juce::jlimit (0.0f, 1.0f, 0.7f * v + 0.3f);
            const auto c = map[(size_t) index];
            img.setPixelAt (x, r, juce::Colour ((juce::uint8) (c.getRed() * brightness), (juce::uint8) (c.getGreen() * brightness),
                                                (juce::uint8) (c.getBlue() * brightness), (juce::uint8) 255));
        }
    }

    return img;
}

} // namespace taiv
