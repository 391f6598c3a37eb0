/*
 * Checks the editor of the clone_cable node: its layout, the list of modes, the graph with one
 * point per clone, and painting with no node behind it. CloneCableHost makes the editor through
 * the node's own component factory and puts it inside a NodeComponent, as a child sized to fit.
 * The tests then change clone count and parameters on the node and read the result back from
 * getPoints() or from painted pixels.
 */
#include "tests/dsp_network/control/ControlSourceHarness.h"
#include "tests/support/MessageLoop.h"
#include "tests/widgets/look_and_feel/PaintHelpers.h"
#include "ui/network_editor/CloneCableEditor.h"
#include "ui/network_editor/ControlNodeEditors.h"
#include "ui/network_editor/NodeComponent.h"

using namespace scriptnode;
using namespace scriptnode::test;

namespace
{
struct CloneCableHost : public ControlSourceHarness
{
    CloneCableHost() : ControlSourceHarness ("clone_cable"), nodeComponent (node())
    {
        registerNodeEditors();
        auto* w = dynamic_cast<WrapperNode*> (node());
        // The cast gives null when the factory makes some other component or none, which is why
        // tests assert on editor before using it.
        editor.reset (dynamic_cast<duplilogic::clone_cable_editor*> (w->extraComponentFactory (w->getObjectPtr(), nullptr)));

        if (editor != nullptr)
        {
            nodeComponent.setSize (editor->getWidth(), editor->getHeight());
            nodeComponent.addAndMakeVisible (*editor);
        }
    }

    ~CloneCableHost()
    {
        // The editor goes while its parent and the node still exist; messages it left behind are
        // then run before the base fixture is torn down.
        editor.reset();
        taiv::test::pumpMessages();
    }

    void setClones (int n) { object<control::clone_cable>()->setNumClones ((double) n); }

    NodeComponent nodeComponent;
    std::unique_ptr<duplilogic::clone_cable_editor> editor;
};
} // namespace

TEST (CloneCableEditor, LayoutAndModes)
{
    CloneCableHost h;
    ASSERT_NE (h.editor, nullptr);
    // From the top: 28 for the mode box, a gap of 10, 150 for the graph, 10 more, 28 for the
    // dragger and 10 below, which makes 236.
    EXPECT_EQ (h.editor->getBounds(), juce::Rectangle<int> (0, 0, 150, 236));
    EXPECT_EQ (h.editor->mode.getBounds(), juce::Rectangle<int> (0, 0, 150, 28));
    EXPECT_EQ (h.editor->dragger.getBounds(), juce::Rectangle<int> (0, 198, 150, 28));
    EXPECT_EQ (h.editor->graphArea, juce::Rectangle<float> (0.0f, 38.0f, 150.0f, 150.0f));

    EXPECT_FALSE (h.editor->modesInitialised);
    // The mode box is filled on the first timer tick and not in the constructor, so the test ticks
    // by hand.
    h.editor->timerCallback();
    EXPECT_TRUE (h.editor->modesInitialised);
    EXPECT_EQ (h.editor->mode.getNumItems(), 8);
}

TEST (CloneCableEditor, OnePointPerCloneAcrossTheGraph)
{
    CloneCableHost h;
    ASSERT_NE (h.editor, nullptr);

    struct Case { int n; int points; };
    // One clone gives no points at all, the same as none; drawing starts at two.
    for (auto c : { Case { 0, 0 }, Case { 1, 0 }, Case { 2, 2 }, Case { 40, 40 } })
    {
        h.setClones (c.n);
        const auto points = h.editor->getPoints();
        ASSERT_EQ (points.size(), c.points) << c.n;

        if (c.points >= 2)
        {
            // The points keep 5 pixels from each side, so on a width of 150 they run from 5 to 145
            // however many clones there are.
            EXPECT_FLOAT_EQ (points.getFirst().x, 5.0f);
            EXPECT_FLOAT_EQ (points.getLast().x, 145.0f);
        }
    }

    h.setClones (4);
    h.set ("Value", 1.0);
    h.set ("Gamma", 0.0);
    const auto points = h.editor->getPoints();
    ASSERT_EQ (points.size(), 4);
    // The graph covers y from 38 to 188. With the 5 pixel inset, value 0 lands on 183 and value 1
    // on 43.
    EXPECT_FLOAT_EQ (points[0].y, 183.0f) << "Spread: the first clone 0, at the bottom";
    EXPECT_FLOAT_EQ (points[3].y, 43.0f) << "the last 1, at the top";

    auto image = taiv::test::paintComponent (*h.editor);
    EXPECT_TRUE (taiv::test::closeTo (image.getPixelAt (145, 43), juce::Colour (0xffdadada), 4)) << "a colourless node";
    // x = 1 lies left of the inset, where no point can be, so the background must show.
    EXPECT_TRUE (taiv::test::closeTo (image.getPixelAt (1, 100), juce::Colour (0xff262626), 4));
}

TEST (CloneCableEditor, WithoutANodeOnlyTheBackground)
{
    duplilogic::clone_cable_editor e (nullptr, nullptr);
    EXPECT_TRUE (e.getPoints().isEmpty());
    auto image = taiv::test::paintComponent (e);
    EXPECT_TRUE (taiv::test::areaIs (image, { 10, 60, 100, 100 }, juce::Colour (0xff262626)));
}
