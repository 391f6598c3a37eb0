/*
 * Checks the spectrogram code from its parameters to the finished image. A source buffer is cut
 * into overlapping frames, createSpectrumData() turns them into one channel per bin and one sample
 * per frame, and createSpectrumImage() draws the lower half of the bins. Parameters objects share
 * one colour table, so a test that changes its scheme has to set the old one again before it ends.
 */
#include "dsp/math/Spectrum2D.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace taiv;

namespace
{
// Overrides getParameters() alone, so tests that call the mappings of level and row get the base
// class behaviour.
struct DefaultHolder : public Spectrum2D::Holder
{
    Spectrum2D::Parameters::Ptr getParameters() const override { return parameters; }
    Spectrum2D::Parameters::Ptr parameters { new Spectrum2D::Parameters() };
};

TEST (Spectrum2D, ParametersStartWithTheirDefaultsAndTakeTheDefaultSize)
{
    Spectrum2D::Parameters p;
    EXPECT_EQ (p.fftSize, 0);
    EXPECT_EQ (p.order, 0);
    EXPECT_EQ (p.oversampling, 4);
    EXPECT_EQ (p.windowType, 4);
    EXPECT_EQ (p.dynamicRange, 110);

    p.useDefaultFFTSize();
    EXPECT_EQ (p.order, 11);
    EXPECT_EQ (p.fftSize, 2048);
}

TEST (Spectrum2D, DefaultMappingsOfLevelAndRow)
{
    DefaultHolder h;

    struct Case { float magnitude, intensity; };

    // The expected intensity is the square of the level's place in the 110 dB range: -55 dB lies
    // halfway, and 0.5 * 0.5 = 0.25. Zero, a negative magnitude and 1.0e-7 (-140 dB, below the
    // range) give 0.
    for (auto c : { Case { 1.0f, 1.0f }, Case { 0.0f, 0.0f }, Case { -1.0f, 0.0f },
                    Case { std::pow (10.0f, -55.0f / 20.0f), 0.25f }, Case { 1.0e-7f, 0.0f } })
        EXPECT_NEAR (h.getIntensityForMagnitude (c.magnitude), c.intensity, 1.0e-5f) << c.magnitude;

    EXPECT_FLOAT_EQ (h.getBinPositionForRow (0.0f), 1.0f);
    EXPECT_FLOAT_EQ (h.getBinPositionForRow (1.0f), 0.0f);
    // The curve is bent: the middle row reads near position 0.129 instead of 0.5, so low bins take
    // up more rows.
    EXPECT_NEAR (h.getBinPositionForRow (0.5f), 0.129f, 0.001f);
}

TEST (Spectrum2D, TheColourTableIsSharedAndChangesOnlyOnANewScheme)
{
    Spectrum2D::Parameters a, b;
    ASSERT_EQ (a.lookupTable, b.lookupTable);
    auto& table = *a.lookupTable;
    EXPECT_EQ (table.getColourScheme(), 2);

    const auto mid = table.getColour (256).getNativeARGB();
    table.setColourScheme (2);
    EXPECT_EQ (table.getColour (256).getNativeARGB(), mid);

    table.setColourScheme (7); // black to white
    EXPECT_EQ (juce::Colour (table.getColour (0).getNativeARGB()), juce::Colour (0xff000000));
    EXPECT_EQ (juce::Colour (table.getColour (511).getNativeARGB()), juce::Colour (0xffffffff));
    const auto grey = juce::Colour (table.getColour (256).getNativeARGB());
    EXPECT_EQ (grey.getRed(), grey.getBlue());
    // Entry 256 of 0 to 511 is 256 / 511 * 255 = 127.7; the tolerance leaves room for rounding.
    EXPECT_NEAR ((int) grey.getRed(), 128, 2);
    table.setColourScheme (2);
}

TEST (Spectrum2D, DataHasAColumnPerFrameButTheLastAndTheImageHalfTheSize)
{
    DefaultHolder h;
    // order and fftSize are set separately here and must agree: 2 to the power of 8 is 256.
    h.parameters->order = 8;
    h.parameters->fftSize = 256;
    h.parameters->oversampling = 4; // hop 64

    juce::AudioBuffer<float> sine (1, 1024);

    for (int i = 0; i < 1024; ++i)
        sine.setSample (0, i, std::sin ((float) i * juce::MathConstants<float>::twoPi * 32.0f / 256.0f));

    Spectrum2D s (&h, sine);
    s.parameters = h.parameters;
    const auto data = s.createSpectrumData();
    ASSERT_EQ (data.getNumChannels(), 256);
    ASSERT_EQ (data.getNumSamples(), 1024 / 64 - 1);

    // The tone's bin is the loudest of a full frame.
    int loudest = 0;

    // With 32 cycles per 256 samples the tone falls in bin 32. For real input the bins above 128
    // mirror the lower ones, so the search stops there.
    for (int bin = 1; bin < 128; ++bin)
        if (data.getSample (bin, 0) > data.getSample (loudest, 0))
            loudest = bin;

    EXPECT_EQ (loudest, 32);

    const auto img = s.createSpectrumImage (data);
    EXPECT_EQ (img.getWidth(), 15);
    EXPECT_EQ (img.getHeight(), 128);
    EXPECT_EQ (img.getPixelAt (0, 0).getAlpha(), 255);

    // Silence: a black image; too short: no data.
    juce::AudioBuffer<float> silence (1, 1024);
    silence.clear();
    Spectrum2D quiet (&h, silence);
    quiet.parameters = h.parameters;
    const auto black = quiet.createSpectrumImage (quiet.createSpectrumData());
    ASSERT_TRUE (black.isValid());

    for (auto p : { juce::Point<int> (0, 0), juce::Point<int> (7, 64), juce::Point<int> (14, 127) })
        EXPECT_EQ (black.getPixelAt (p.x, p.y), juce::Colour (0xff000000));

    // 100 samples do not fill one frame of 256.
    juce::AudioBuffer<float> tiny (1, 100);
    tiny.clear();
    Spectrum2D shortOne (&h, tiny);
    shortOne.parameters = h.parameters;
    EXPECT_EQ (shortOne.createSpectrumData().getNumSamples(), 0);
}

TEST (FFTHelpers, WindowsByTypeAndUnknownTypesClear)
{
    for (int type = 0; type < FFTHelpers::numWindowTypes; ++type)
    {
        // A block of ones turns into the window itself, so data[32] reads its centre and data[0]
        // its edge.
        std::vector<float> data (64, 1.0f);
        FFTHelpers::applyWindow (type, data.data(), 64, false);
        EXPECT_GT (data[32], 0.5f) << type;

        if (type == FFTHelpers::Rectangle)
            EXPECT_EQ (data[0], 1.0f);
        else
            EXPECT_LT (data[0], 0.5f) << type;
    }

    std::vector<float> data (16, 1.0f);
    FFTHelpers::applyWindow (7, data.data(), 16, false);
    EXPECT_EQ (*std::max_element (data.begin(), data.end()), 0.0f);
}

} // namespace
