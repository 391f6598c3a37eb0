#include "ui/network_editor/NodeDataLookAndFeel.h"

#include <gtest/gtest.h>

#include <cmath>

using complex_ui_laf = scriptnode::data::ui::pimpl::complex_ui_laf;

namespace
{
/** A thumbnail-sized component at (20, 10) in a 300 x 100 parent, drawn into an image of its own. */
struct ThumbnailLook : public ::testing::Test
{
    ThumbnailLook()
    {
        parent.setSize (300, 100);
        parent.addAndMakeVisible (thumbnail);
        thumbnail.setBounds (20, 10, 200, 80);
    }

    template <typename F> juce::Image draw (F&& f)
    {
        juce::Image img (juce::Image::ARGB, 200, 80, true);
        juce::Graphics g (img);
        f (g);
        return img;
    }

    juce::Component parent, thumbnail;
};
} // namespace

TEST_F (ThumbnailLook, TheBackgroundIsADarkPanelWithAFrame)
{
    auto img = draw ([this] (juce::Graphics& g) { complex_ui_laf::paintThumbnailBackground (g, thumbnail, { 0, 0, 200, 80 }); });

    // Black at 0x4c inside, twice that where the frame lies over the panel.
    EXPECT_EQ (img.getPixelAt (100, 40).getAlpha(), 0x4c);
    EXPECT_GT (img.getPixelAt (0, 40).getAlpha(), 0x4c);
    EXPECT_EQ (img.getPixelAt (100, 40).getRed(), 0);
}

TEST_F (ThumbnailLook, AnEnabledWaveIsFilledAndOutlinedAndADisabledOneFainter)
{
    juce::Path wave;
    wave.addRectangle (40.5f, 20.5f, 120.0f, 40.0f);

    auto on = draw ([&] (juce::Graphics& g) { complex_ui_laf::paintThumbnailPath (g, thumbnail, true, wave); });
    auto off = draw ([&] (juce::Graphics& g) { complex_ui_laf::paintThumbnailPath (g, thumbnail, false, wave); });

    // Outside a node the colour is the default light grey at full brightness: white.
    EXPECT_EQ (on.getPixelAt (100, 40).getAlpha(), 0x4c);
    EXPECT_EQ (off.getPixelAt (100, 40).getAlpha(), 0x1a);
    EXPECT_GT (on.getPixelAt (40, 40).getAlpha(), 0xc0);
    EXPECT_LT (off.getPixelAt (40, 40).getAlpha(), 0xc0);
}

TEST_F (ThumbnailLook, AHintSitsInTheMiddleAndAFileNameAtTheRight)
{
    const juce::Rectangle<float> area (0.0f, 20.0f, 60.0f, 20.0f);

    auto hint = draw ([&] (juce::Graphics& g) { complex_ui_laf::paintThumbnailText (g, thumbnail, "Drop audio file or Right click to open browser", area); });
    auto name = draw ([&] (juce::Graphics& g) { complex_ui_laf::paintThumbnailText (g, thumbnail, "loop.wav", area); });

    // The box is 60 x 25 around the area's centre for the hint; for a name it
    // ends 10 pixels left of the thumbnail's right edge in its parent (220).
    EXPECT_GT (hint.getPixelAt (30, 30).getAlpha(), 0);
    EXPECT_EQ (hint.getPixelAt (180, 30).getAlpha(), 0);
    EXPECT_EQ (name.getPixelAt (30, 30).getAlpha(), 0);
    EXPECT_GT (name.getPixelAt (180, 30).getAlpha(), 0);
}

TEST (ThumbnailLookInANode, AThumbnailWithTheNodeLookPaintsItsDarkPanel)
{
    complex_ui_laf laf;
    taiv::TaivAudioThumbnail thumbnail;
    thumbnail.setLookAndFeel (&laf);
    thumbnail.setSize (200, 80);

    // Quiet samples: the wave stays near the middle line, away from the pixel read.
    auto* samples = new juce::VariantBuffer (1000);

    for (int i = 0; i < samples->size; ++i)
        samples->buffer.setSample (0, i, 0.01f * (float) std::sin (0.1 * i));

    thumbnail.setBuffer (juce::var (samples));
    thumbnail.buildNow();
    ASSERT_FALSE (thumbnail.isEmpty());

    auto img = thumbnail.createComponentSnapshot (thumbnail.getLocalBounds(), true, 1.0f);
    EXPECT_EQ (img.getPixelAt (100, 15).getAlpha(), 0x4c);
    EXPECT_EQ (img.getPixelAt (100, 15).getRed(), 0);
    thumbnail.setLookAndFeel (nullptr);
}
