/*
 * Checks the steps from a source buffer to a spectrogram picture, and the window functions on
 * their own. makeMagnitudeBuffer() gives one sample per frame and one channel per FFT bin;
 * renderSpectrogramImage() then colours the lower half of those channels, with bin 0 in the bottom
 * row. The tests leave the FFT size at its default, for which the buffer has 2048 channels.
 */
#include "dsp/spectrum/FFTHelpers.h"
#include "dsp/spectrum/Spectrum2D.h"

#include <gtest/gtest.h>

#include <cmath>

namespace taiv
{
namespace
{

struct DefaultHolder : public Spectrum2D::Holder
{
    Spectrum2D::Parameters::Ptr getParameters() const override { return parameters; }
    Spectrum2D::Parameters::Ptr parameters { new Spectrum2D::Parameters() };
};

juce::AudioSampleBuffer sine (int n)
{
    juce::AudioSampleBuffer b (1, n);

    for (int i = 0; i < n; ++i)
        b.setSample (0, i, std::sin ((float) i * 0.3f));

    return b;
}

TEST (Spectrum2DBuffer, FramesHopByAQuarterOfTheFFTSize)
{
    struct Case
    {
        int length, oversampling, frames;
    };

    // The counts follow length / 2048 rounded down, times the oversampling, minus one: 4096 gives
    // 2 * 4 - 1 = 7 and 3000 gives 1 * 4 - 1 = 3. A length of 2000 holds no whole FFT block, and
    // 4000 without overlap leaves 1 - 1 = 0.
    for (const auto& c : { Case { 4096, 4, 7 }, Case { 3000, 4, 3 }, Case { 2000, 4, 0 }, Case { 4000, 1, 0 } })
    {
        DefaultHolder h;
        h.parameters->set ("Oversampling", c.oversampling);
        const auto src = sine (c.length);
        Spectrum2D s (&h, src);
        s.parameters = h.parameters;
        const auto m = s.makeMagnitudeBuffer();
        EXPECT_EQ (m.getNumSamples(), c.frames) << c.length;
        EXPECT_EQ (m.getNumChannels(), c.frames > 0 ? 2048 : 0) << c.length;
    }
}

TEST (Spectrum2DBuffer, FrameStartsAreMultiplesOfTheHop)
{
    // A click at 1024 shows in frames starting at 0 and 512 (window 0 keeps it whole).
    DefaultHolder h;
    h.parameters->set ("WindowType", 0);
    juce::AudioSampleBuffer src (1, 4096);
    src.clear();
    // Sample 3500 lies in frames 3 to 6, which start at 1536, 2048, 2560 and 3072; frame 2 ends at
    // 3071.
    src.setSample (0, 3500, 1.0f);
    Spectrum2D s (&h, src);
    s.parameters = h.parameters;
    const auto m = s.makeMagnitudeBuffer();

    ASSERT_EQ (m.getNumSamples(), 7);

    for (int k = 0; k < 7; ++k)
    {
        const auto start = k * 512;
        const auto contains = 3500 >= start && 3500 < start + 2048;
        // A single 1 has magnitude 1 in each bin of an unwindowed FFT, and the scaling by 2 / 2048
        // makes it about 0.00098. Frames 5 and 6 reach past the end of the source and must still
        // show it.
        EXPECT_NEAR (m.getSample (0, k), contains ? 2.0f / 2048.0f : 0.0f, 1e-6f) << k;
    }
}

TEST (Spectrum2DImage, PeakIsTheLastColourAndSilenceTheFirstAtLowBrightness)
{
    DefaultHolder h;
    const auto src = sine (4096);
    Spectrum2D s (&h, src);
    s.parameters = h.parameters;
    auto m = s.makeMagnitudeBuffer();
    const auto img = s.renderSpectrogramImage (m);

    ASSERT_EQ (img.getWidth(), 7);
    ASSERT_EQ (img.getHeight(), 1024);

    const auto& map = Spectrum2D::Parameters::getDefaultColourMap();
    // One hand-made frame gives an image one pixel wide whose peak has a known row.
    juce::AudioSampleBuffer manual (2048, 1);
    manual.clear();
    manual.setSample (0, 0, 1.0f); // the peak, in bin 0 (bottom row)
    const auto single = s.renderSpectrogramImage (manual);
    const auto bottom = single.getPixelAt (0, 1023);
    EXPECT_EQ (bottom.getRed(), map[511].getRed());
    EXPECT_EQ (bottom.getAlpha(), 255);

    const auto top = single.getPixelAt (0, 0);
    // Beside a peak, level 0 takes the first colour at 0.3 of its brightness, cut to a whole
    // number by the cast.
    EXPECT_EQ (top.getRed(), (juce::uint8) (map[0].getRed() * 0.3f));
    EXPECT_EQ (top.getAlpha(), 255);

    juce::AudioSampleBuffer silent (2048, 3);
    silent.clear();
    const auto empty = s.renderSpectrogramImage (silent);
    // Without any peak the pixel stays transparent, unlike the opaque level 0 pixel above.
    EXPECT_EQ (empty.getPixelAt (1, 1).getAlpha(), 0);
}

TEST (FFTWindows, TypesMapOntoTheirWindows)
{
    std::vector<float> block (64, 1.0f);

    auto rect = block;
    FFTHelpers::applyWindow (0, rect.data(), 64, true);
    EXPECT_EQ (rect, block) << "rectangle leaves the block";

    auto unknown = block;
    FFTHelpers::applyWindow (7, unknown.data(), 64, true);
    EXPECT_EQ (unknown, std::vector<float> (64, 0.0f)) << "an unknown type silences";

    for (int t = 1; t <= 6; ++t)
    {
        auto w = block;
        // With the flag set, the window is scaled so that its sum equals the block length: 64 ones
        // still add up to 64.
        FFTHelpers::applyWindow (t, w.data(), 64, true);
        float sum = 0.0f;

        for (auto v : w)
            sum += v;

        EXPECT_NEAR (sum, 64.0f, 0.01f) << "normalised window " << t;
        EXPECT_LT (w.front(), w[32]) << t;
    }
}

TEST (Spectrum2DHolder, DefaultMappings)
{
    DefaultHolder h;
    EXPECT_FLOAT_EQ (h.mapMagnitude (1.0f), 1.0f);
    EXPECT_FLOAT_EQ (h.mapMagnitude (0.0f), 0.0f);
    EXPECT_FLOAT_EQ (h.mapRowToBin (0.0f), 1.0f);
    EXPECT_NEAR (h.mapRowToBin (1.0f), 0.0f, 1e-6f);
}

} // namespace
} // namespace taiv
