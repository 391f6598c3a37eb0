/*
 * Checks how the network graph finds sliders and labels its cables. Bare JUCE component trees show
 * which children a walk visits and when it ends; a prepared RoutingNetwork with nested chains
 * shows which node gives the update rate for a pair. The label is painted into in-memory images
 * and judged by single pixels, so no window is needed.
 */
#include "controller/MainController.h"
#include "dsp_network/ConnectionBase.h"
#include "tests/dsp_network/routing/RoutingTestSupport.h"
#include "ui/network_editor/NetworkGraphLookups.h"

#include <gtest/gtest.h>

namespace scriptnode::test
{

TEST (NetworkGraphLookups, HiddenParentsHideTheirSliders)
{
    // Nothing here is on the desktop, so juce::Component::isShowing() would be false throughout;
    // the lookup has to go by the visible flags below the root.
    juce::Component root, shownNode, hiddenNode, plain;
    juce::Slider a, b, c, hiddenSlider;
    root.setVisible (true);

    root.addAndMakeVisible (shownNode);
    root.addAndMakeVisible (hiddenNode);
    root.addAndMakeVisible (plain);
    hiddenNode.setVisible (false);
    shownNode.addAndMakeVisible (a);
    // b is visible itself but its parent is not, while hiddenSlider below is the reverse case;
    // both must be missing from the result.
    hiddenNode.addAndMakeVisible (b);
    plain.addAndMakeVisible (c);
    plain.addChildComponent (hiddenSlider);

    juce::Array<juce::Slider*> found;
    collectShowingChildren (&root, found);
    ASSERT_EQ (found.size(), 2);
    EXPECT_EQ (found[0], &a);
    EXPECT_EQ (found[1], &c);
}

TEST (NetworkGraphLookups, ForEachStopsAtTheFirstYes)
{
    juce::Component root, inner;
    juce::Slider first, second, third;
    root.addAndMakeVisible (inner);
    inner.addAndMakeVisible (first);
    inner.addAndMakeVisible (second);
    root.addAndMakeVisible (third);

    juce::Array<juce::Slider*> visited;
    // The walk goes depth first: inner's sliders come before third, and the yes for second ends it
    // before third is reached.
    EXPECT_TRUE (forEachChildOfKind<juce::Slider> (&root, [&] (juce::Slider* s) { visited.add (s); return s == &second; }));
    EXPECT_EQ (visited, juce::Array<juce::Slider*> ({ &first, &second }));

    visited.clear();
    EXPECT_FALSE (forEachChildOfKind<juce::Slider> (&root, [&] (juce::Slider* s) { visited.add (s); return false; }));
    EXPECT_EQ (visited.size(), 3);

    // The component itself comes first.
    EXPECT_TRUE (forEachChildOfKind<juce::Slider> (&third, [&] (juce::Slider* s) { return s == &third; }));
    EXPECT_FALSE (forEachChildOfKind<juce::Slider> (nullptr, [] (juce::Slider*) { return true; }));
}

TEST (NetworkGraphLookups, UpdateRateLabels)
{
    struct Case
    {
        int rate;
        const char* text;
    };

    for (auto c : { Case { 1, "1 sample" }, Case { 0, "0 samples" }, Case { 64, "64 samples" }, Case { -4, "-4 samples" } })
        EXPECT_EQ (getUpdateRateText (c.rate), c.text);

    taiv::MainController mc;
    RoutingNetwork net (mc, "net", routingChainTree ("root", { routingChainTree ("inner", { routingNodeTree ("routing.ms_encode", "a"),
                                                                                            routingNodeTree ("routing.ms_decode", "b") }),
                                                               routingNodeTree ("routing.ms_encode", "c") }));
    net.prepare (44100.0, 512, 2);

    auto* a = net.node ("a");
    auto* b = net.node ("b");
    auto* c = net.node ("c");
    // The closest container of both nodes is the answer: inner for a and b, root for a and c. A
    // node paired with itself is its own answer.
    EXPECT_EQ (getUpdateRateNode (a, a), a);
    EXPECT_EQ (getUpdateRateNode (a, b), net.node ("inner"));
    EXPECT_EQ (getUpdateRateNode (a, c), net.node ("root"));

    // The pill: black inside, the cable colour on its edge, nothing outside.
    juce::Image image (juce::Image::ARGB, 200, 60, true);
    {
        juce::Graphics g (image);
        paintUpdateRateLabel (g, juce::Colours::red, a, b, { 100.0f, 30.0f }, 1.0f);
    }

    // Row 20 lies in the black fill, row 5 outside the pill and row 18 on its edge, where black
    // alone would give a red of 0.
    EXPECT_EQ (image.getPixelAt (100, 20).getARGB(), 0xff000000u);
    EXPECT_EQ (image.getPixelAt (100, 5).getAlpha(), 0);
    EXPECT_GT (image.getPixelAt (100, 18).getRed(), 100);

    juce::Image clear (juce::Image::ARGB, 200, 60, true);
    {
        juce::Graphics g (clear);
        paintUpdateRateLabel (g, juce::Colours::red, a, b, { 100.0f, 30.0f }, 0.0f);
    }

    EXPECT_EQ (clear.getPixelAt (100, 20).getAlpha(), 0);
}

} // namespace scriptnode::test
