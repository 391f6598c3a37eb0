/*
 * Creates envelope nodes in a test network, takes the display each wrapper node supplies as its
 * extra component, and checks child bounds, handle texts and the drawn curve. A host template
 * keeps harness, node component and display together, so a test only names a node path and a
 * display type. The marker test skips the host and feeds a small sample table straight to the
 * static curve builder, which makes the expected positions exact.
 */
#include "tests/dsp_network/support/NodeHarness.h"
#include "tests/support/MessageLoop.h"
#include "tests/widgets/look_and_feel/PaintHelpers.h"
#include "ui/network_editor/ControlNodeEditors.h"
#include "ui/network_editor/EnvelopeDisplays.h"
#include "ui/network_editor/NodeComponent.h"
#include "widgets/data_editors/AhdsrGraph.h"

#include <gtest/gtest.h>

using namespace scriptnode;
using namespace scriptnode::envelope::dynamic;
using namespace scriptnode::test;

namespace
{
template <typename Display> struct DisplayHost
{
    explicit DisplayHost (const juce::String& path) : h (path), nodeComponent (h.node())
    {
        // Registration comes before extraComponentFactory is called, since that call is what
        // delivers the display.
        registerNodeEditors();
        h.network().setEnableUndoManager (true);
        auto* w = dynamic_cast<WrapperNode*> (h.node());
        // A component of another type casts to null, so a test has to assert on the display before
        // it dereferences it.
        display.reset (dynamic_cast<Display*> (w->extraComponentFactory (w->getObjectPtr(), nullptr)));

        if (display != nullptr)
        {
            nodeComponent.setSize (display->getWidth(), display->getHeight());
            nodeComponent.addAndMakeVisible (*display);
        }
    }

    ~DisplayHost()
    {
        // The display goes before the component that shows it, and the queue is drained while
        // network and node still exist.
        display.reset();
        taiv::test::pumpMessages();
    }

    NodeHarness h;
    NodeComponent nodeComponent;
    std::unique_ptr<Display> display;
};
} // namespace

TEST (EnvelopeDisplays, AhdsrLayoutHandlesAndSlotMark)
{
    DisplayHost<ahdsr_display> d ("envelope.ahdsr");
    ASSERT_NE (d.display, nullptr);
    auto& e = *d.display;
    EXPECT_EQ (e.getBounds(), juce::Rectangle<int> (0, 0, 200, 100));
    EXPECT_EQ (e.graph.getBounds(), juce::Rectangle<int> (0, 0, 90, 90));
    EXPECT_EQ (e.cvHandle.getBounds(), juce::Rectangle<int> (100, 0, 100, 32));
    EXPECT_EQ (e.gtHandle.getBounds(), juce::Rectangle<int> (100, 58, 100, 32));
    EXPECT_EQ (e.cvHandle.textFunction (0), "CV");
    EXPECT_EQ (e.gtHandle.textFunction (1), "GT");

    ASSERT_NE (dynamic_cast<taiv::AhdsrGraph*> (e.graph.getDisplay()), nullptr);
    // The 90 pixel graph splits into 62 for the curve and 28 for the button: 3 + 22 + 3.
    EXPECT_EQ (e.graph.getDisplay()->getBounds(), juce::Rectangle<int> (0, 0, 62, 90));
    EXPECT_EQ (e.graph.getExternalButton().getBounds(), juce::Rectangle<int> (65, 65, 22, 22));
    EXPECT_EQ (e.graph.getExternalButton().getName(), "displaybuffer");
    EXPECT_TRUE (e.graph.getOutline().isEmpty() || e.graph.getSlotIndex() == -1);

    e.graph.handleMenuResult (2);
    taiv::test::pumpMessages();
    EXPECT_EQ (e.graph.getSlotIndex(), 0);
}

TEST (EnvelopeDisplays, ArLayoutAndCurve)
{
    DisplayHost<env_display> d ("envelope.simple_ar");
    ASSERT_NE (d.display, nullptr);
    auto& e = *d.display;
    EXPECT_EQ (e.getBounds(), juce::Rectangle<int> (0, 0, 300, 84));
    EXPECT_EQ (e.curve.getBounds(), juce::Rectangle<int> (0, 0, 200, 74));
    EXPECT_EQ (e.cvHandle.getBounds(), juce::Rectangle<int> (210, 0, 90, 32));
    EXPECT_EQ (e.gtHandle.getBounds(), juce::Rectangle<int> (210, 42, 90, 32));

    // Calling the timer callback by hand builds the curve at once, without waiting for a real
    // tick.
    e.curve.timerCallback();
    EXPECT_FALSE (e.curve.curvePath.isEmpty()) << "the simulated note";
}

TEST (EnvelopeDisplays, ArMarkerStandsWhereTheCurveReachesTheValue)
{
    const float samples[] = { 0.0f, 0.3f, 0.6f, 1.0f, 1.0f, 0.6f, 0.3f, 0.0f };

    struct Case { float a, g; bool marker; float x; };
    // A gate of 1 searches the rise and a gate of 0 the fall: 0.6 is found at index 2 or at index
    // 5. The value 1 takes index 3, the first of the two peaks, and 0 gets no marker.
    const Case cases[] = { { 0.0f, 1.0f, false, 0.0f }, { 1.0f, 1.0f, true, 3.0f }, { 0.6f, 0.0f, true, 5.0f }, { 0.6f, 1.0f, true, 2.0f } };

    for (auto& c : cases)
    {
        juce::Path p;
        env_display::createCurve (p, samples, 8, c.a, c.g);
        int subPaths = 0;
        float lastX = -1.0f;

        for (juce::Path::Iterator it (p); it.next();)
            if (it.elementType == juce::Path::Iterator::startNewSubPath)
            {
                ++subPaths;
                // The curve opens the first sub-path and the marker a second, so the last start
                // seen is the marker's x.
                lastX = it.x1;
            }

        EXPECT_EQ (subPaths, c.marker ? 2 : 1) << c.a << " " << c.g;

        if (c.marker)
        {
            EXPECT_EQ (lastX, c.x) << c.a << " " << c.g;
        }
    }

    juce::Path empty;
    env_display::createCurve (empty, nullptr, 0, 1.0f, 1.0f);
    // Without samples the path still has a point at (0, 1), not at the origin.
    EXPECT_EQ (empty.getBounds(), juce::Rectangle<float> (0.0f, 1.0f, 0.0f, 0.0f));
}
