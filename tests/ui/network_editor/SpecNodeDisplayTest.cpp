/*
 * Checks the display that prints the processing specs of a node, first alone and then inside its
 * node component. The harness prepares the node with known specs, and layout, text runs and
 * painted pixels are compared with them.
 */
#include "ui/network_editor/SpecNodeComponent.h"
#include "ui/network_editor/SpecNodeDisplay.h"

#include "tests/dsp_network/support/NodeHarness.h"
#include "tests/widgets/look_and_feel/PaintHelpers.h"

#include <gtest/gtest.h>

using namespace scriptnode;
using namespace scriptnode::test;

TEST (SpecNodeDisplay, BoxAndTextRuns)
{
    NodeHarness h ("analyse.specs");
    auto* spec = dynamic_cast<analyse::SpecNode*> (h.node());
    ASSERT_NE (spec, nullptr);
    h.prepare (44100.0, 512, 2);

    // The second argument moves the box down: 24 plus a margin of 10 puts its top at 34, and 130 -
    // 34 - 10 leaves a height of 86.
    analyse::SpecNodeDisplay d (*spec, 24);
    EXPECT_EQ (d.getBounds(), juce::Rectangle<int> (0, 0, 256, 130));
    EXPECT_EQ (d.getBoxArea(), juce::Rectangle<int> (10, 34, 236, 86));

    auto text = d.createText();
    // Five labels and five values alternate, each with a colour run of its own: labels at alpha
    // 0x99, values brighter at 0xe6.
    ASSERT_EQ (text.getNumAttributes(), 10);
    EXPECT_EQ (text.getText(), "Channel Amount: 2\nSamplerate: 44100 | Block Size: 512\nMIDI: false |Polyphony: false\n");
    EXPECT_EQ (text.getAttribute (0).colour.getARGB(), 0x99ffffffu);
    EXPECT_EQ (text.getAttribute (1).colour.getARGB(), 0xe6ffffffu);

    auto image = taiv::test::paintComponent (d);
    EXPECT_TRUE (taiv::test::areaIs (image, { 12, 112, 20, 6 }, juce::Colour (0xff262626)));
    EXPECT_TRUE (taiv::test::areaIs (image, { 10, 60, 1, 20 }, juce::Colour (0xff060609)));
    EXPECT_FALSE (taiv::test::anyPainted (image, { 0, 0, 256, 30 }));

    NodeHarness poly ("analyse.specs", true);
    poly.prepare (44100.0, 512, 2);
    analyse::SpecNodeDisplay p (*dynamic_cast<analyse::SpecNode*> (poly.node()));
    EXPECT_TRUE (p.createText().getText().contains ("MIDI: true | Polyphony: true\n"));
}

TEST (SpecNodeComponent, StandsForSpecsNodesOnlyAndShowsTheBox)
{
    NodeHarness h ("analyse.specs");
    h.prepare (44100.0, 512, 2);
    std::unique_ptr<NodeComponent> c (analyse::SpecNodeComponent::create (h.node(), nullptr));
    ASSERT_NE (c, nullptr);
    EXPECT_EQ (c->getBounds(), juce::Rectangle<int> (0, 0, 256, 130));
    EXPECT_EQ (c->getNode(), h.node());

    auto* sc = dynamic_cast<analyse::SpecNodeComponent*> (c.get());
    ASSERT_NE (sc, nullptr);
    // The display covers the whole component, so whatever it painted above its box would hide what
    // the component draws there.
    EXPECT_EQ (sc->display.getBounds(), c->getLocalBounds());
    EXPECT_EQ (sc->display.getBoxArea(), juce::Rectangle<int> (10, 34, 236, 86));

    auto image = taiv::test::paintComponent (*c);
    EXPECT_TRUE (taiv::test::areaIs (image, { 12, 112, 20, 6 }, juce::Colour (0xff262626)));

    NodeHarness other ("fx.haas");
    // The factory function answers null for a node of another type and for no node at all.
    EXPECT_EQ (analyse::SpecNodeComponent::create (other.node(), nullptr), nullptr);
    EXPECT_EQ (analyse::SpecNodeComponent::create (nullptr, nullptr), nullptr);
}
