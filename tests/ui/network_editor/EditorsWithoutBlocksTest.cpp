#include "tests/dsp_network/control/ControlSourceHarness.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/MessageLoop.h"
#include "tests/widgets/look_and_feel/PaintHelpers.h"
#include "ui/network_editor/CloneCableEditor.h"
#include "ui/network_editor/ControlNodeEditors.h"
#include "ui/network_editor/ValueNodeEditors.h"

#include <functional>

using namespace scriptnode;
using namespace scriptnode::test;

// While a prepared network gets no blocks (a host that stopped calling), a
// value set on the message thread waits for the audio thread's next entry.
// A node's editor shows it at once, as it will show it once that entry has
// given it to the node.
namespace
{
using Reading = std::vector<double>;

struct Case
{
    const char* node;
    const char* parameter;
    double value;
    std::function<Reading (juce::Component&)> read;
};

/** The alpha of the pixel at (x, y) of each point, painted off screen. */
Reading alphasAt (juce::Component& c, std::initializer_list<juce::Point<int>> points)
{
    auto image = taiv::test::paintComponent (c);
    Reading r;

    for (auto p : points)
        r.push_back (image.getPixelAt (p.x, p.y).getAlpha());

    return r;
}

Reading pointHeights (juce::Component& c)
{
    Reading r;

    for (auto p : dynamic_cast<duplilogic::clone_cable_editor&> (c).getPoints())
        r.push_back (p.y);

    return r;
}

const Case cases[] = {
    { "xfader", "Value", 0.75, [] (juce::Component& c) -> Reading
      {
          auto& graph = dynamic_cast<faders::dynamic_editor&> (c).graph;
          graph.timerCallback();
          return { graph.inputValue };
      } },
    { "input_toggle", "Input", 1.0, [] (juce::Component& c) { return alphasAt (c, { { 150, 46 }, { 250, 46 } }); } },
    { "clone_cable", "Value", 0.8, pointHeights },
    { "clone_cable", "Gamma", 0.6, pointHeights },
    { "clone_cable", "NumClones", 6.0, pointHeights },
};
} // namespace

TEST (EditorsWithoutBlocks, AnEditorShowsAValueThatWaitsForTheAudioThread)
{
    registerNodeEditors();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.node) + " " + c.parameter);
        ControlSourceHarness h (c.node);

        if (juce::String (c.node) == "clone_cable")
        {
            h.setParameter ("NumClones", 4.0);
            h.setParameter ("Value", 1.0);
        }

        h.prepare (44100.0, 512, 1);
        auto* w = dynamic_cast<WrapperNode*> (h.node());
        ASSERT_NE (w, nullptr);
        std::unique_ptr<juce::Component> editor (w->extraComponentFactory (w->getObjectPtr(), nullptr));
        ASSERT_NE (editor, nullptr);

        const auto before = c.read (*editor);
        h.parameter (c.parameter)->setValueAsync (c.value);
        ASSERT_EQ (h.network().getPendingChanges().getNumListed(), 1) << "the value waits";

        const auto waiting = c.read (*editor);
        EXPECT_NE (waiting, before);

        {
            taiv::test::ScopedAllocationCounter counter;
            h.applyWaitingChanges();
            EXPECT_EQ (counter.getNumHeapCalls(), 0u) << "the entry that takes the value";
        }

        EXPECT_EQ (c.read (*editor), waiting);
        editor.reset();
        taiv::test::pumpMessages();
    }
}
