#include "ui/network_editor/NodeComponent.h"
#include "ui/network_editor/NodeDataLookAndFeel.h"

#include <gtest/gtest.h>

using namespace scriptnode;
using complex_ui_laf = scriptnode::data::ui::pimpl::complex_ui_laf;

TEST (NodeDataLook, TheNodeColourComesFromTheNearestNodeComponent)
{
    juce::Component loose, child;
    EXPECT_EQ (complex_ui_laf::getNodeColour (&loose), juce::Colour (0xFFDADADA)) << "outside any node";

    NodeComponent nc (nullptr);
    nc.addAndMakeVisible (child);
    EXPECT_EQ (complex_ui_laf::getNodeColour (&child), juce::Colour (0xFFDADADA)) << "a node component without a node";
}

TEST (NodeDataLook, AlphaFractions)
{
    struct Case { float a; int byte; };
    const Case cases[] = { { -1.0f, 0 }, { 0.0f, 0 }, { 0.1f, 26 }, { 0.5f, 128 }, { 0.9f, 230 }, { 1.0f, 255 }, { 2.0f, 255 } };

    for (const auto& c : cases)
        EXPECT_EQ ((int) complex_ui_laf::alphaFromFraction (c.a), c.byte) << c.a;
}

TEST (NodeDataLook, SlidersOtherThanVerticalBarsDrawNothing)
{
    complex_ui_laf laf;
    juce::Slider s;
    s.setSize (20, 100);
    s.setRange (0.0, 1.0);
    s.setValue (0.5);

    auto draw = [&] (juce::Slider::SliderStyle style)
    {
        juce::Image image (juce::Image::ARGB, 20, 100, true);
        juce::Graphics g (image);
        laf.drawLinearSlider (g, 0, 0, 20, 100, 0.0f, 0.0f, 0.0f, style, s);

        int opaque = 0;

        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 20; ++x)
                opaque += image.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;

        return opaque;
    };

    EXPECT_GT (draw (juce::Slider::LinearBarVertical), 0);

    for (auto style : { juce::Slider::LinearHorizontal, juce::Slider::LinearVertical, juce::Slider::LinearBar,
                        juce::Slider::TwoValueHorizontal, juce::Slider::ThreeValueVertical })
        EXPECT_EQ (draw (style), 0) << (int) style;
}

TEST (NodeDataLook, PanelsAreDarkWithAnOutlineAndCurvesTakeTheNodeColour)
{
    complex_ui_laf laf;
    taiv::FilterGraph graph;
    graph.setSize (50, 40);

    juce::Image image (juce::Image::ARGB, 50, 40, true);
    juce::Graphics g (image);
    laf.drawGraphBackground (g, graph);
    EXPECT_EQ (image.getPixelAt (0, 0), juce::Colour (0xFF060609));
    EXPECT_EQ (image.getPixelAt (10, 10), juce::Colour (0xFF262626));

    juce::Path p;
    p.addRectangle (0.0f, 20.0f, 50.0f, 20.0f);
    laf.drawResponsePath (g, graph, p);
    EXPECT_EQ (image.getPixelAt (1, 30), juce::Colour (0xFF262626)) << "the inner band stays clear";
    EXPECT_NE (image.getPixelAt (25, 30), juce::Colour (0xFF262626)) << "the response is filled inside";

    taiv::SliderPack narrow;
    narrow.setSize (1, 40);
    juce::Image small (juce::Image::ARGB, 1, 40, true);
    juce::Graphics sg (small);
    laf.drawSliderPackBackground (sg, narrow);
    EXPECT_EQ (small.getPixelAt (0, 20), juce::Colour (0xFF060609)) << "only the panel";
}
