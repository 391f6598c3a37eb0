/*
 * Checks the small curve editors of the effect nodes against the path builders they draw from. A
 * host creates the node, takes its editor from the wrapper's extra component factory and places it
 * in a node component. Tests then set parameters, call the editor's timer callback by hand and
 * compare the resulting paths with ones built directly and fitted to the same area. The last test
 * paints an editor and samples its pixels.
 */
#include "dsp_network/fx/FxEditorPaths.h"
#include "tests/dsp_network/support/NodeHarness.h"
#include "tests/support/MessageLoop.h"
#include "tests/widgets/look_and_feel/PaintHelpers.h"
#include "ui/network_editor/ControlNodeEditors.h"
#include "ui/network_editor/FxNodeEditors.h"
#include "ui/network_editor/NodeComponent.h"

#include <gtest/gtest.h>

using namespace scriptnode;
using namespace scriptnode::test;

namespace
{
/** An effect node with its curve editor inside a node component. */
struct FxEditorHost
{
    // The editor may stay null here: a node without a visualiser, such as fx.haas, is a valid case
    // that the first test expects.
    explicit FxEditorHost (const juce::String& path, bool poly = false) : h (path, poly), nodeComponent (h.node())
    {
        registerNodeEditors();
        auto* w = dynamic_cast<WrapperNode*> (h.node());
        editor.reset (dynamic_cast<simple_visualiser*> (w->extraComponentFactory (w->getObjectPtr(), nullptr)));

        if (editor != nullptr)
        {
            nodeComponent.setSize (editor->getWidth(), editor->getHeight());
            nodeComponent.addAndMakeVisible (*editor);
        }
    }

    ~FxEditorHost()
    {
        // The editor is deleted while its parent and the node are alive, then queued messages run
        // before the harness goes.
        editor.reset();
        taiv::test::pumpMessages();
    }

    NodeHarness h;
    NodeComponent nodeComponent;
    std::unique_ptr<simple_visualiser> editor;
};

/** The path fitted into a 100 x 60 visualiser as its timer does. */
juce::Path fitted (juce::Path p)
{
    // A border of 4 on each side leaves 92 x 52 of 100 x 60. Passing false lets both axes stretch
    // independently, so the path fills that area exactly.
    p.scaleToFit (4.0f, 4.0f, 92.0f, 52.0f, false);
    return p;
}
} // namespace

TEST (FxNodeEditors, EachEffectButHaasShowsItsCurveEditor)
{
    struct Case { const char* path; bool poly; bool hasEditor; };
    const Case cases[] = { { "fx.phase_delay", false, true }, { "fx.phase_delay", true, true }, { "fx.bitcrush", false, true },
                           { "fx.sampleandhold", true, true }, { "fx.reverb", false, true }, { "fx.reverb", true, true },
                           { "fx.haas", false, false } };

    for (auto& c : cases)
    {
        FxEditorHost f (c.path, c.poly);
        EXPECT_EQ (f.editor != nullptr, c.hasEditor) << c.path << (c.poly ? " poly" : "");

        if (f.editor != nullptr)
        {
            EXPECT_EQ (f.editor->getBounds(), juce::Rectangle<int> (0, 0, 100, 60)) << c.path;
            f.editor->timerCallback();
            // Rounding outwards to whole pixels keeps small float errors of the scaling out of the
            // comparison.
            EXPECT_EQ (f.editor->curvePath.getBounds().getSmallestIntegerContainer(), juce::Rectangle<int> (4, 4, 92, 52)) << c.path;
        }
    }
}

TEST (FxNodeEditors, CurvesFollowTheParameters)
{
    FxEditorHost p ("fx.phase_delay");
    ASSERT_NE (p.editor, nullptr);
    p.h.setParameter ("Frequency", 1000.0);
    p.editor->timerCallback();
    juce::Path main, reference;
    fx::EditorPaths::createPhaseDelayPaths (1000.0, main, reference);
    // Comparing the text form checks each path element, not just the bounds, which are the same
    // for all fitted curves.
    EXPECT_EQ (p.editor->curvePath.toString(), fitted (main).toString());
    EXPECT_EQ (p.editor->guidePath.toString(), fitted (reference).toString()) << "the reference sine as the guide";

    FxEditorHost s ("fx.sampleandhold");
    ASSERT_NE (s.editor, nullptr);
    s.h.setParameter ("Counter", 9.0);
    s.editor->timerCallback();
    // The expected path is built with 0.0 although Counter is 9, so this setting has to end up as
    // the undistorted curve.
    EXPECT_EQ (s.editor->curvePath.toString(), fitted (fx::EditorPaths::createSampleAndHoldPath (0.0)).toString()) << "the plain sine";

    FxEditorHost b ("fx.bitcrush");
    b.h.setParameter ("BitDepth", 4.0);
    b.editor->timerCallback();
    // Mode is read back from the node, so the expected path uses whatever value the node starts
    // with.
    EXPECT_EQ (b.editor->curvePath.toString(), fitted (fx::EditorPaths::createBitcrushPath (4.0, b.h.parameter ("Mode")->getValue())).toString());
}

TEST (FxNodeEditors, SampleAndHoldOutsideANodeDrawsNothingAndAColourlessNodeDrawsGrey)
{
    // With a null object there is no node to read a parameter from, and the callback has to cope
    // with that.
    fx::sampleandhold_editor loose (nullptr);
    loose.timerCallback();
    EXPECT_TRUE (loose.curvePath.isEmpty());

    FxEditorHost r ("fx.reverb");
    ASSERT_NE (r.editor, nullptr);
    r.editor->curveThickness = 4.0f;
    r.editor->timerCallback();
    auto image = taiv::test::paintComponent (*r.editor);
    EXPECT_TRUE (taiv::test::closeTo (image.getPixelAt (12, 30), juce::Colour (0xffaaaaaa), 4)) << image.getPixelAt (12, 30).toString();
    // The curve starts 4 pixels down and its 4 pixel stroke reaches 2 further up, so the top row
    // shows background only.
    EXPECT_TRUE (taiv::test::areaIs (image, { 0, 0, 100, 1 }, juce::Colour (0xff060609)));
}
