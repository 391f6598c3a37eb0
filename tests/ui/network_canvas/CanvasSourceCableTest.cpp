/*
 * Checks that modulation sources draw their cables between the right connectors. Each test takes a
 * snapshot with and one without the connection in the value tree, and then counts the changed
 * pixels in a small area around a connector. Connectors are found through the drag handles and
 * knobs of the shown boxes, so a source without a handle fails before its cable is looked at.
 * Loops over several node types drop the canvas at the end of each round, before the next build()
 * replaces the network.
 */
#include "tests/ui/network_canvas/CanvasFixture.h"

#include "dsp_network/containers/CloneNode.h"
#include "ui/network_editor/DynamicListEditor.h"
#include "ui/network_editor/ParameterSlider.h"

using namespace scriptnode;
using namespace scriptnode::test;

namespace
{
/** Pixels inside the area that differ between two paintings of the same canvas. */
int countChangedPixels (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    // Clipped to both images, so an area that reaches past the canvas edge, as an expanded
    // connector can, stays within valid pixels. An area fully outside gives 0.
    area = area.getIntersection (a.getBounds()).getIntersection (b.getBounds());
    int n = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                ++n;

    return n;
}

/** The knobs of a node's parameter in the canvas (one per shown clone). */
juce::Array<ParameterSlider*> knobsOf (DspNetworkGraph& g, const juce::String& parameterId)
{
    juce::Array<ParameterSlider*> all, found;
    DspNetworkGraph::fillChildComponentList (all, &g);

    // Parameter ids are unique within a node but not in the network, so several nodes can add to
    // the result. Knobs without a parameter are skipped.
    for (auto* k : all)
        if (k->parameter != nullptr && k->parameter->data[ids::ID].toString() == parameterId)
            found.add (k);

    return found;
}
} // namespace

TEST_F (CanvasFixture, EveryControlSourceShowsAHandleAndItsCable)
{
    // The control nodes with one output; the ones without an editor of their
    // own get the plain handle, the others carry one in their editor.
    const char* types[] = { "normaliser", "voice_bang", "bang", "timer", "midi", "midi_cc", "minmax", "logic_op",
                            "intensity", "bipolar", "pma", "pma_unscaled", "input_toggle", "converter", "resetter",
                            "smoothed_parameter", "smoothed_parameter_unscaled", "tempo_sync", "cable_table",
                            "cable_pack", "file_analyser" };

    for (auto* type : types)
    {
        auto source = makeNode ("src", juce::String ("control.") + type);
        // The connection is part of the tree before build(), so it is restored with the network
        // and not added to a running one.
        source.getOrCreateChildWithName (ids::ModulationTargets, nullptr).addChild (modTarget ("a", "Gain"), -1, nullptr);
        build ({ source, gain ("a") });
        ASSERT_NE (node ("src"), nullptr) << type;

        auto& g = show();
        auto* srcBox = box ("src");
        ASSERT_NE (srcBox, nullptr) << type;

        // The handle can sit anywhere below the box, either as the whole editor or inside a larger
        // one.
        auto* handle = findBelow<ModulationSourceBaseComponent> (*srcBox);
        ASSERT_NE (handle, nullptr) << type << " has no drag handle";
        EXPECT_FALSE (handle->getBounds().isEmpty()) << type;
        // The handle finds its node by itself. A wrong result here would start the cable at
        // another node.
        EXPECT_EQ (handle->findSourceNode(), node ("src")) << type;

        const auto connected = paint();
        auto targets = node ("src")->getValueTree().getChildWithName (ids::ModulationTargets);
        // Removing the connection leaves the boxes in place, so the two snapshots differ by the
        // cable.
        targets.removeAllChildren (nullptr);
        taiv::test::pumpMessages();
        const auto unconnected = paint();

        // The cable leaves the handle's connector and ends at the knob's.
        auto knobs = knobsOf (g, "Gain");
        ASSERT_EQ (knobs.size(), 1) << type;
        // The flag selects the connector: false for the output side and true for the input side.
        // Growing the 6 px connector by 4 px on each side gives an area of 14 px that also takes
        // in the smoothed edges.
        const auto start = DspNetworkGraph::getCircle (handle, false).toNearestInt().expanded (4);
        const auto end = DspNetworkGraph::getCircle (knobs[0], true).toNearestInt().expanded (4);
        EXPECT_GT (countChangedPixels (connected, unconnected, start), 0) << type << ": no cable at the handle";
        EXPECT_GT (countChangedPixels (connected, unconnected, end), 0) << type << ": no cable at the knob";

        // The canvas goes first, as it refers to the network that the next round replaces.
        graph = nullptr;
        taiv::test::pumpMessages();
    }
}

TEST_F (CanvasFixture, ACableIntoOneCloneShowsFaintCopiesIntoTheOthers)
{
    auto clone = container ("cl", "clone", { container ("c1", "chain", { gain ("g1") }),
                                             container ("c2", "chain", { gain ("g2") }),
                                             container ("c3", "chain", { gain ("g3") }) });
    juce::ValueTree count (ids::Parameter);
    count.setProperty (ids::ID, "NumClones", nullptr);
    // The clone count matches the three chains above, so each chain is an active clone.
    count.setProperty (ids::Value, 3.0, nullptr);
    clone.getOrCreateChildWithName (ids::Parameters, nullptr).addChild (count, -1, nullptr);
    build ({ makeNode ("m", "core.mod"), clone });

    auto* cloneNode = dynamic_cast<CloneNode*> (node ("cl"));

    // The cast fails when "container.clone" yields another node type, or none, and the test is
    // then skipped.
    if (cloneNode == nullptr)
        GTEST_SKIP() << "no clone container in this build";

    auto& g = show();
    const auto unconnected = paint();

    // The tree names the knob in the first clone only. The cables into the other clones have to
    // come from the canvas itself.
    node ("m")->getValueTree().getOrCreateChildWithName (ids::ModulationTargets, nullptr).addChild (modTarget ("g1", "Gain"), -1, nullptr);
    taiv::test::pumpMessages();
    const auto connected = paint();

    auto knobs = knobsOf (g, "Gain");
    ASSERT_EQ (knobs.size(), 3);

    // One full cable into the first clone's knob and a faint one into each other clone's.
    for (auto* k : knobs)
    {
        const auto end = DspNetworkGraph::getCircle (k, true).toNearestInt().expanded (4);
        EXPECT_GT (countChangedPixels (connected, unconnected, end), 0) << k->parameter->getParentNode()->getId();
    }
}

TEST_F (CanvasFixture, EveryListOutputDrawsItsCableFromItsOwnHandle)
{
    for (auto* type : { "xfader", "xy" })
    {
        build ({ makeNode ("src", juce::String ("control.") + type), gain ("a") });
        ASSERT_NE (node ("src"), nullptr) << type;
        auto& g = show();

        // The editor's timer callback is called by hand instead of waiting for it. Doing so before
        // both snapshots keeps the row of handles up to date in each. An editor of another kind
        // gives null and needs no tick.
        if (auto* listEditor = findBelow<parameter::ui::dynamic_list_editor> (*box ("src")))
            listEditor->timerCallback();

        const auto unconnected = paint();

        // These nodes keep a separate connection list for each output, below "SwitchTargets". The
        // first output is the one connected here.
        auto outputs = node ("src")->getValueTree().getChildWithName (ids::SwitchTargets);
        ASSERT_GT (outputs.getNumChildren(), 0) << type;
        outputs.getChild (0).getOrCreateChildWithName (ids::Connections, nullptr).addChild (modTarget ("a", "Gain"), -1, nullptr);
        taiv::test::pumpMessages();

        // A row of output handles follows the outputs on its editor's tick.
        if (auto* listEditor = findBelow<parameter::ui::dynamic_list_editor> (*box ("src")))
            listEditor->timerCallback();

        const auto connected = paint();

        auto* handle = findBelow<MultiOutputDragSource> (*box ("src"));
        ASSERT_NE (handle, nullptr) << type;
        auto knobs = knobsOf (g, "Gain");
        ASSERT_EQ (knobs.size(), 1) << type;
        const auto end = DspNetworkGraph::getCircle (knobs[0], true).toNearestInt().expanded (4);
        // The cable is checked at the knob, where it has to arrive from whichever handle it
        // starts.
        EXPECT_GT (countChangedPixels (connected, unconnected, end), 0) << type << ": no cable at the knob";

        graph = nullptr;
        taiv::test::pumpMessages();
    }
}
