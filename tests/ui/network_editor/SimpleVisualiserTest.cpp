/*
 * Checks the base of the small node displays with a subclass that draws one line. Parameter values
 * come from the node component above it, and a timer tick rebuilds the curve and scales it to the
 * display.
 */
#include "tests/ui/network_editor/NetworkEditorFixture.h"
#include "ui/network_editor/SimpleVisualiser.h"

using namespace scriptnode;
using namespace scriptnode::test;

namespace
{
/** A line from 0 to the first parameter's value. */
struct LineVisualiser : public simple_visualiser
{
    LineVisualiser() : simple_visualiser (nullptr) {}

    void buildCurve (juce::Path& curve) override
    {
        lastValue = getParameterValue (0);
        curve.startNewSubPath (0.0f, 0.0f);
        // The added 1 keeps the line sloping at value 0, so there is a height to scale.
        curve.lineTo (1.0f, (float) lastValue + 1.0f);
    }

    double lastValue = -1.0;
};

using Visualisers = NetworkEditorFixture;
} // namespace

TEST_F (Visualisers, ReadTheParametersOfTheNodeAbove)
{
    LineVisualiser loose;
    EXPECT_EQ (loose.getWidth(), 100);
    EXPECT_EQ (loose.getHeight(), 60);
    EXPECT_EQ (loose.getParameterValue (0), 0.0) << "outside a node";

    NodeComponent nc (node ("five"));
    LineVisualiser v;
    nc.addAndMakeVisible (v);

    parameterTree (node ("five"), "Small").setProperty (ids::Value, 3.0, nullptr);
    EXPECT_EQ (v.getParameterValue (5), 0.0) << "past the parameters";

    node ("five")->getParameterFromName ("Small")->setValueAsync (2.5);
    EXPECT_DOUBLE_EQ (v.getParameterValue (1), 2.5) << "the callback's last value";

    v.timerCallback();
    EXPECT_FALSE (v.curvePath.isEmpty());
    // 100 x 60 less a margin of 4 on each side leaves 92 x 52.
    EXPECT_EQ (v.curvePath.getBounds(), juce::Rectangle<float> (4.0f, 4.0f, 92.0f, 52.0f)) << "fitted into the display";
}
