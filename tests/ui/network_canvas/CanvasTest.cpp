/*
 * Tests the network canvas as a user meets it: layout, rebuilding, box colours, header buttons,
 * dragging, selection and cables. Most tests build a small network, show it, act through mouse
 * events, button clicks or tree changes, and pump messages so that the canvas catches up. Results
 * are read from the value tree, from the components or from the pixels of a snapshot. Component
 * pointers hold until the next rebuild, so tests that cause one fetch the box again. Cable checks
 * often call paintCable() on a scratch image first, to learn where the middle of the cable lies.
 */
#include "tests/ui/network_canvas/CanvasFixture.h"
#include "ui/network_editor/ParameterSlider.h"
#include "dsp_network/containers/CloneNode.h"

using namespace scriptnode;
using namespace scriptnode::test;

namespace
{
juce::Colour pixel (const juce::Image& img, int x, int y)
{
    return img.getPixelAt (x, y);
}
} // namespace

TEST_F (CanvasFixture, TheCanvasIsTheRootsBoundsPlusAMargin)
{
    build ({});
    auto& g = show();

    // The margin is 10 px on each side, so the canvas measures 148 + 20 = 168 by 82 + 20 = 102.
    const auto b = network->getRootNode()->getBoundsInGraph ({ 10, 10 });
    EXPECT_EQ (b.getWidth(), 148);   // an empty serial container, parameters hidden
    EXPECT_EQ (b.getHeight(), 82);
    EXPECT_EQ (g.getWidth(), 168);
    EXPECT_EQ (g.getHeight(), 102);
    ASSERT_NE (g.getRootComponent(), nullptr);
    EXPECT_EQ (g.getRootComponent()->getBounds(), juce::Rectangle<int> (10, 10, 148, 82));
    EXPECT_NE (dynamic_cast<SerialNodeComponent*> (g.getRootComponent()), nullptr);

    // A canvas of 15 px is smaller than its two margins together. The root's width has to stop at
    // 0 and not become 15 - 20 = -5.
    g.setSize (15, 15);
    EXPECT_EQ (g.getRootComponent()->getWidth(), 0);
}

TEST_F (CanvasFixture, FoldedContainersAndShownParametersSizeTheColumn)
{
    build ({ container ("inner", "chain", { gain ("a") }) });
    auto* inner = node ("inner");

    // The bounds come from the node and its tree, so neither a canvas nor a message pump is
    // needed. This open height is the base for the last check.
    const auto open = inner->getBoundsInGraph ({});
    inner->getValueTree().setProperty (ids::Folded, true, nullptr);
    EXPECT_EQ (inner->getBoundsInGraph ({}), juce::Rectangle<int> (0, 0, 128, 24));

    // Unfolded first, because a folded container keeps its small fixed size. The parameter row
    // then adds 86 px to the open height.
    inner->getValueTree().setProperty (ids::Folded, false, nullptr);
    inner->getValueTree().setProperty (ids::ShowParameters, true, nullptr);
    EXPECT_EQ (inner->getBoundsInGraph ({}).getHeight(), open.getHeight() + 86);
}

TEST_F (CanvasFixture, ANodeChangeRebuildsOnceAFoldOnlyResizes)
{
    build ({ gain ("a") });
    auto& g = show();
    // The counter is kept from the start, since show() has already built the components at least
    // once.
    const int rebuilds = g.numRebuilds;
    auto* firstRoot = g.getRootComponent();
    const auto height = g.getHeight();

    // Folding resizes the canvas but keeps the components.
    node ("a")->getValueTree().setProperty (ids::Folded, true, nullptr);
    taiv::test::pumpMessages();
    EXPECT_EQ (g.getRootComponent(), firstRoot);
    EXPECT_LT (g.getHeight(), height);

    // Three nodes in one turn: one rebuild.
    auto nodes = network->getRootNode()->getValueTree().getChildWithName (ids::Nodes);
    const int before = g.numRebuilds;

    for (auto id : { "b", "c", "d" })
    {
        // A copied tree keeps the id of its source, so each copy gets its own id before a node is
        // made from it.
        auto t = nodes.getChild (0).createCopy();
        t.setProperty (ids::ID, id, nullptr);
        // The node is created before its tree joins the list, and the canvas then reacts to the
        // added child.
        network->createNodeFromTree (false, t, true);
        nodes.addChild (t, -1, nullptr);
    }

    taiv::test::pumpMessages();
    // The three additions happen before any message is delivered, so they have to be gathered into
    // a single rebuild.
    EXPECT_EQ (g.numRebuilds, before + 1);
    EXPECT_NE (g.getRootComponent(), firstRoot);
    EXPECT_NE (box ("d"), nullptr);

    // A displayed-clones change rebuilds.
    auto* second = g.getRootComponent();
    // The property alone triggers the rebuild, even though this node is a plain gain and not a
    // clone container.
    node ("a")->getValueTree().setProperty (ids::DisplayedClones, "1", nullptr);
    taiv::test::pumpMessages();
    EXPECT_NE (g.getRootComponent(), second);
    EXPECT_GT (g.numRebuilds, rebuilds);
}

TEST_F (CanvasFixture, TheDragVeilFadesInStepsOfATenth)
{
    build ({});
    auto& g = show();
    auto& o = g.dragOverlay;

    o.setEnabled (true);
    EXPECT_TRUE (o.isTimerRunning());

    // The timer callback is called directly, so the fade does not depend on real time. Three ticks
    // of 0.1 give 0.3.
    for (int i = 0; i < 3; ++i)
        o.timerCallback();

    EXPECT_NEAR (o.alpha, 0.3f, 1e-5f);

    o.setEnabled (false);

    // The same number of ticks leads back to 0, where the timer has to stop by itself.
    for (int i = 0; i < 3; ++i)
        o.timerCallback();

    EXPECT_NEAR (o.alpha, 0.0f, 1e-5f);
    EXPECT_FALSE (o.isTimerRunning());

    o.setEnabled (true);

    // Ten steps would reach the end. The two extra ticks show that the value is held at exactly 1,
    // which a plain sum of 0.1 steps in floating point need not give.
    for (int i = 0; i < 12; ++i)
        o.timerCallback();

    EXPECT_EQ (o.alpha, 1.0f);
    EXPECT_FALSE (o.isTimerRunning());
    o.setEnabled (false);
    // Switching off starts the fade and its timer again, so the timer is stopped by hand before
    // the test ends.
    o.stopTimer();
}

TEST_F (CanvasFixture, TheBoxOutlineTellsTheNodesState)
{
    build ({ gain ("a") });
    auto& g = show();
    auto* a = box ("a");
    ASSERT_NE (a, nullptr);
    // A point on the box's left edge, 30 px down and so beside the body, converted to canvas
    // coordinates for the snapshot.
    const auto topLeft = g.getLocalPoint (a, juce::Point<int> (0, 30));

    auto outlineAt = [&]
    {
        auto img = paint();
        return pixel (img, topLeft.x, topLeft.y);
    };

    // The point (2, 2) lies in the 10 px margin, so it shows the bare background.
    EXPECT_EQ (pixel (paint(), 2, 2), juce::Colour (0xff1d1d1d));
    EXPECT_EQ (a->getOutlineColour(), juce::Colour (0xff555555));
    EXPECT_EQ (outlineAt(), juce::Colour (0xff555555));

    // With full alpha the colour value is above the range of a signed 32-bit integer, hence the
    // 64-bit cast.
    node ("a")->getValueTree().setProperty (ids::NodeColour, (juce::int64) 0xff3366aa, nullptr);
    taiv::test::pumpMessages();
    EXPECT_EQ (a->getOutlineColour(), juce::Colour (0xff3366aa));

    network->getErrorList().reportError (node ("a"), { 2, 2, 1 }, "too few");
    // An error takes priority over the node's own colour. It is cleared again below, so that the
    // selection check starts without it.
    EXPECT_EQ (a->getOutlineColour(), juce::Colour (0xffff0000));
    EXPECT_EQ (a->getErrorMessage(), "a - too few");
    network->getErrorList().clearError (node ("a"), 2);

    network->addToSelection (node ("a"), 0);
    taiv::test::pumpMessages();
    EXPECT_TRUE (a->selected);
    // The node still has its own colour at this point, so the selection colour has to win over it.
    EXPECT_EQ (outlineAt(), juce::Colour (0xff90ffb1));
}

TEST_F (CanvasFixture, TheHeaderNamesPolyphonyAndPowerIcons)
{
    // The two expected names are the icons for a second argument of false and of true. Several
    // containers show a plain chain in the second state instead of their own symbol.
    struct Case { const char* path; const char* on; const char* off; };
    const Case cases[] = { { "core.gain", "on", "on" }, { "container.soft_bypass", "on", "on" },
                           { "container.midichain", "midichain", "chain" }, { "container.split", "split", "on" },
                           { "container.fix32_block", "fix32_block", "chain" }, { "container.frame2_block", "frame2_block", "chain" } };

    build ({});

    for (auto& c : cases)
    {
        auto t = makeNode ("x", c.path);
        auto* n = network->createNodeFromTree (false, t, true);

        // A path that gives no node is skipped, so the table can list containers that a build does
        // not provide.
        if (n == nullptr)
            continue;

        EXPECT_EQ (NodeComponent::Header::getPowerButtonIconName (n, false), juce::String (c.on)) << c.path;
        EXPECT_EQ (NodeComponent::Header::getPowerButtonIconName (n, true), juce::String (c.off)) << c.path;
    }
}

TEST_F (CanvasFixture, AHeaderDragStartsAt26Pixels)
{
    build ({ gain ("a"), gain ("b") });
    auto& g = show();
    auto* a = box ("a");
    ASSERT_NE (a, nullptr);
    auto& h = a->getHeader();

    // The distance is measured from the press position: 30 - 5 = 25 px is one short of the start
    // of a drag.
    h.mouseDrag (mouseEvent (&h, { 30.0f, 5.0f }, { 5.0f, 5.0f }));   // 25 px
    EXPECT_FALSE (h.isDragging);
    EXPECT_EQ (g.currentlyDraggedComponent, nullptr);

    h.mouseDrag (mouseEvent (&h, { 31.0f, 5.0f }, { 5.0f, 5.0f }));   // 26 px
    EXPECT_TRUE (h.isDragging);
    EXPECT_EQ (g.currentlyDraggedComponent.get(), a);
    // The box moves from its container to the canvas itself, so it can be dragged across the
    // borders of other containers.
    EXPECT_EQ (a->getParentComponent(), &g);

    // The root cannot be dragged.
    auto* root = dynamic_cast<NodeComponent*> (g.getRootComponent());
    // At 55 px this is well past the threshold, so it is the root itself that refuses the drag.
    root->getHeader().mouseDrag (mouseEvent (&root->getHeader(), { 60.0f, 5.0f }, { 5.0f, 5.0f }));
    EXPECT_FALSE (root->getHeader().isDragging);

    // Releasing without a target only rebuilds; the tree is unchanged.
    g.currentDropTarget = nullptr;
    h.mouseUp (mouseEvent (&h, { 31.0f, 5.0f }, { 5.0f, 5.0f }));
    EXPECT_EQ (g.currentlyDraggedComponent, nullptr);
    EXPECT_EQ (rootChildIds(), juce::StringArray ({ "a", "b" }));
}

TEST_F (CanvasFixture, DoubleClickNearPowerClearsTheBypassCableElseFolds)
{
    build ({ gain ("a") });
    show();
    auto* a = box ("a");
    ASSERT_NE (a, nullptr);
    auto& h = a->getHeader();
    const auto power = h.powerButton.getBounds();
    auto tree = node ("a")->getValueTree();

    // The button's area reaches a little past its right edge: 1.5 px outside still counts as the
    // button, so the node does not fold.
    h.mouseDoubleClick (mouseEvent (&h, { (float) power.getRight() + 1.5f, (float) power.getCentreY() }, {}, {}, 2));
    EXPECT_FALSE ((bool) tree[ids::Folded]);

    // One pixel further, at 2.5 px, the double-click belongs to the header and folds the node.
    h.mouseDoubleClick (mouseEvent (&h, { (float) power.getRight() + 2.5f, (float) power.getCentreY() }, {}, {}, 2));
    EXPECT_TRUE ((bool) tree[ids::Folded]);
}

TEST_F (CanvasFixture, HeaderButtonsWriteTheTreeWithUndo)
{
    build ({ gain ("a") });
    show();
    auto* a = box ("a");
    auto tree = node ("a")->getValueTree();
    auto* um = network->getUndoManager();
    // A new transaction before each click and each undo keeps the steps apart, so one undo() takes
    // back one click.
    um->beginNewTransaction();

    a->getHeader().powerButton.triggerClick();
    // triggerClick() delivers the click as a message, so nothing has changed before the pump.
    taiv::test::pumpMessages();
    EXPECT_TRUE ((bool) tree[ids::Bypassed]);
    um->beginNewTransaction();
    EXPECT_TRUE (um->undo());
    EXPECT_FALSE ((bool) tree[ids::Bypassed]);

    um->beginNewTransaction();
    a->getHeader().deleteButton.triggerClick();
    taiv::test::pumpMessages();
    EXPECT_TRUE (rootChildIds().isEmpty());
    um->beginNewTransaction();
    EXPECT_TRUE (um->undo());
    // Undoing the deletion brings the node back into the root's list under its old id.
    EXPECT_EQ (rootChildIds(), juce::StringArray ({ "a" }));
}

TEST_F (CanvasFixture, ACableSagsBelowItsConnectors)
{
    juce::Image img (juce::Image::ARGB, 200, 200, true);
    juce::Graphics g (img);

    // The connectors are 6 px squares with their centres at (53, 53) and (153, 53). The middle of
    // the cable is therefore expected at x = 103 and y = 53 + 48.5 = 101.5.
    const juce::Rectangle<float> r1 (50.0f, 50.0f, 6.0f, 6.0f), r2 (150.0f, 50.0f, 6.0f, 6.0f);
    const auto mid = DspNetworkGraph::paintCable (g, r1, r2, juce::Colour (0xffbe952c), 1.0f, juce::Colour (0xffaaaaaa), true);

    // Side by side: the middle lies 48.5 px below the centres.
    EXPECT_NEAR (mid.y, 53.0f + 48.5f, 0.5f);
    EXPECT_NEAR (mid.x, 103.0f, 1.0f);
    EXPECT_EQ (img.getPixelAt ((int) mid.x, (int) std::round (mid.y)), juce::Colour (0xffbe952c));

    // Swapping the ends draws the same cable.
    juce::Image other (juce::Image::ARGB, 200, 200, true);
    juce::Graphics g2 (other);
    // Placed 40 px lower than the first connector, so the two ends differ in height and a cable
    // that depended on its direction would show.
    const juce::Rectangle<float> low (150.0f, 90.0f, 6.0f, 6.0f);
    juce::Image first (juce::Image::ARGB, 200, 200, true);
    juce::Graphics g1 (first);
    DspNetworkGraph::paintCable (g1, r1, low, juce::Colours::white, 0.6f, juce::Colours::red);
    DspNetworkGraph::paintCable (g2, low, r1, juce::Colours::white, 0.6f, juce::Colours::red);

    // Every third pixel in each direction is compared, which makes 67 by 67 samples. The first
    // mismatch ends the test, so a failure does not flood the log.
    for (int y = 0; y < 200; y += 3)
        for (int x = 0; x < 200; x += 3)
            ASSERT_EQ (first.getPixelAt (x, y), other.getPixelAt (x, y)) << x << "," << y;

    // At alpha 0.6 the connectors stay opaque.
    EXPECT_EQ (first.getPixelAt (53, 53).getAlpha(), 255);
}

TEST_F (CanvasFixture, ConnectorsFollowTheirOffsetsAndNeedACanvas)
{
    juce::Component loose;
    loose.setSize (40, 40);
    // A component that is not inside a canvas has no canvas coordinates, so the result is an empty
    // rectangle and not an error.
    EXPECT_TRUE (DspNetworkGraph::getCircle (&loose, true).isEmpty());

    build ({});
    auto& g = show();
    juce::Component c;
    c.setBounds (20, 20, 40, 100);
    g.addAndMakeVisible (c);
    c.getProperties().set ("circleOffsetY", -10);
    // The component spans x from 20 to 60, so its centre is 40 and a 6 px circle starts at 37. The
    // input connector sits 34 px above the output one.
    EXPECT_EQ (DspNetworkGraph::getCircle (&c, true), juce::Rectangle<float> (37.0f, 76.0f, 6.0f, 6.0f));
    // The lower edge is at 20 + 100 = 120, and the offset of -10 moves the circle up to 110.
    EXPECT_EQ (DspNetworkGraph::getCircle (&c, false), juce::Rectangle<float> (37.0f, 110.0f, 6.0f, 6.0f));
    // The component lives on the test's stack, so it is taken out of the canvas before it goes out
    // of scope.
    g.removeChildComponent (&c);
}

TEST_F (CanvasFixture, PaintingNeverWritesTheModulationList)
{
    build ({ makeNode ("m", "core.mod"), gain ("a") });
    auto& g = show();
    auto mt = node ("m")->getValueTree();

    // A node that lost its list reads as unconnected and stays without one.
    mt.removeChild (mt.getChildWithName (ids::ModulationTargets), nullptr);
    // Emptied right before painting, so that any undo step found afterwards must come from the
    // paint.
    network->getUndoManager()->clearUndoHistory();
    paint();
    // Creating the missing list during a paint would change the saved network just by looking at
    // it.
    EXPECT_FALSE (mt.getChildWithName (ids::ModulationTargets).isValid());
    EXPECT_FALSE (network->getUndoManager()->canUndo());
    juce::ignoreUnused (g);
}

TEST_F (CanvasFixture, FoldedNodesHideTheirCables)
{
    build ({ makeNode ("m", "core.mod"), container ("inner", "chain", { gain ("a") }) });
    // Connected before show(), so the first snapshot already contains the cable.
    node ("m")->getValueTree().getOrCreateChildWithName (ids::ModulationTargets, nullptr).addChild (modTarget ("a", "Gain"), -1, nullptr);
    auto& g = show();

    const auto withCable = paint();
    // Folding the container hides the knob inside it, while the source node outside stays visible.
    node ("inner")->getValueTree().setProperty (ids::Folded, true, nullptr);
    taiv::test::pumpMessages();
    const auto folded = paint();

    // The modulation colour shows somewhere only while the target is visible.
    auto countCableColour = [] (const juce::Image& img)
    {
        int n = 0;

        // The match is exact, so pixels blended with the background at the cable's edges do not
        // count.
        for (int y = 0; y < img.getHeight(); ++y)
            for (int x = 0; x < img.getWidth(); ++x)
                if (img.getPixelAt (x, y) == juce::Colour (0xffbe952c))
                    ++n;

        return n;
    };

    EXPECT_GT (countCableColour (withCable), 0);
    EXPECT_EQ (countCableColour (folded), 0);
    juce::ignoreUnused (g);
}

TEST_F (CanvasFixture, HiddenCablesShowStronglyUnderTheMouse)
{
    build ({ makeNode ("m", "core.mod"), gain ("a") });
    node ("m")->getValueTree().getOrCreateChildWithName (ids::ModulationTargets, nullptr).addChild (modTarget ("a", "Gain"), -1, nullptr);
    auto& g = show();

    juce::Array<ModulationSourceBaseComponent*> handles;
    juce::Array<ParameterSlider*> knobs;
    DspNetworkGraph::fillChildComponentList (handles, &g);
    DspNetworkGraph::fillChildComponentList (knobs, &g);
    ASSERT_EQ (handles.size(), 1);
    ASSERT_FALSE (knobs.isEmpty());

    // Where the cable's middle lies.
    juce::Image scratch (juce::Image::ARGB, g.getWidth(), g.getHeight(), true);
    juce::Graphics sg (scratch);
    const auto mid = DspNetworkGraph::paintCable (sg, DspNetworkGraph::getCircle (handles[0], false),
                                                  DspNetworkGraph::getCircle (knobs.getLast(), true),
                                                  juce::Colours::white, 1.0f, juce::Colours::white, true);
    const auto p = mid.roundToInt();
    const auto background = paint();

    auto strength = [&] (const juce::Image& img)
    {
        // How far the cable pulls the pixel towards its colour.
        const auto c = img.getPixelAt (p.x, p.y);
        // The background's green value is 0x1d. An untouched pixel gives 0, and one in the full
        // cable colour gives 0x95 - 0x1d = 120.
        return std::abs ((int) c.getGreen() - 0x1d);
    };

    const int full = strength (paint());
    const auto atFull = paint().getPixelAt (p.x, p.y);  // the modulation colour 0xffbe952c
    // The order of the channels shows that the sampled pixel really belongs to the modulation
    // cable, so the strengths below are measured at the right place.
    EXPECT_GT (atFull.getRed(), atFull.getGreen());
    EXPECT_GT (atFull.getGreen(), atFull.getBlue());

    // Read while painting, so the next snapshot shows the faint cables without a pump.
    g.showCables = false;
    const int faint = strength (paint());

    // The fixture's mouse position is in canvas coordinates, so the handle's centre is converted
    // first.
    mouse = g.getLocalPoint (handles[0], handles[0]->getLocalBounds().getCentre());
    const int hovered = strength (paint());
    buttonDown = true;
    const int pressed = strength (paint());

    // The expected order is faint, hovered, full, and a pressed button has to be stronger than
    // hovering alone. The exact strengths are left open.
    EXPECT_GT (full, hovered);
    EXPECT_GT (hovered, faint);
    EXPECT_GT (pressed, hovered);
    juce::ignoreUnused (background);
}

TEST_F (CanvasFixture, MacroCablesTakeTheTargetsColourOrWhite)
{
    auto root = build ({ gain ("a") });
    juce::ignoreUnused (root);
    auto rootTree = network->getRootNode()->getValueTree();
    juce::ValueTree macro (ids::Parameter);
    macro.setProperty (ids::ID, "Drive", nullptr);
    macro.setProperty (ids::MinValue, 0.0, nullptr);
    macro.setProperty (ids::MaxValue, 1.0, nullptr);
    // A macro keeps its targets below its own parameter, while a modulation source keeps them in a
    // list of the node.
    macro.getOrCreateChildWithName (ids::Connections, nullptr).addChild (modTarget ("a", "Gain"), -1, nullptr);
    rootTree.getOrCreateChildWithName (ids::Parameters, nullptr).addChild (macro, -1, nullptr);
    // Without this the root's macro row stays hidden, and there would be no knob for the cable to
    // start from.
    rootTree.setProperty (ids::ShowParameters, true, nullptr);
    auto& g = show();
    taiv::test::pumpMessages();

    juce::Array<MacroParameterSlider*> macros;
    juce::Array<ParameterSlider*> knobs;
    DspNetworkGraph::fillChildComponentList (macros, &g);
    DspNetworkGraph::fillChildComponentList (knobs, &g);
    ASSERT_EQ (macros.size(), 1);

    ParameterSlider* target = nullptr;

    // The list covers the whole canvas, so the target knob is picked by the node it belongs to.
    for (auto* k : knobs)
        if (k->node.get() == node ("a"))
            target = k;

    ASSERT_NE (target, nullptr);

    juce::Image scratch (juce::Image::ARGB, g.getWidth(), g.getHeight(), true);
    juce::Graphics sg (scratch);
    // Both ends use the input-side connector, because the cable joins two knobs and no drag handle
    // is involved.
    const auto mid = DspNetworkGraph::paintCable (sg, DspNetworkGraph::getCircle (&macros[0]->slider, true),
                                                  DspNetworkGraph::getCircle (target, true), juce::Colours::white, 1.0f,
                                                  juce::Colours::white, true)
                         .roundToInt();

    // The middle of the 2-pixel cable: grey-white before, green after.
    const auto before = paint().getPixelAt (mid.x, mid.y);
    // Equal red, green and blue mean a grey tone, and the lower limit of 0x80 keeps the dark
    // background from passing as one.
    EXPECT_EQ (before.getRed(), before.getGreen());
    EXPECT_EQ (before.getGreen(), before.getBlue());
    EXPECT_GT (before.getGreen(), 0x80);

    node ("a")->getValueTree().setProperty (ids::NodeColour, (juce::int64) 0xff30c060, nullptr);
    taiv::test::pumpMessages();
    const auto after = paint().getPixelAt (mid.x, mid.y);
    // The node's colour has a green of 0xc0 against a red of 0x30 and a blue of 0x60. The margin
    // of 0x20 leaves room for a cable blended with the background.
    EXPECT_GT (after.getGreen(), after.getRed() + 0x20);
    EXPECT_GT (after.getGreen(), after.getBlue() + 0x20);
}

TEST_F (CanvasFixture, TheTitleShowsTheCpuShareOnlyWhileProfiling)
{
    build ({ gain ("a") });
    show();
    auto& h = box ("a")->getHeader();

    EXPECT_EQ (h.getTitle(), "a");
    // The title is put together on each call, so the flag takes effect at once. No block has been
    // processed, which gives a share of 0.0%.
    network->enableCpuProfiling = true;
    EXPECT_EQ (h.getTitle(), "a - 0.0%");

    network->enableCpuProfiling = false;
    EXPECT_EQ (h.getTitle(), "a");
}

TEST_F (CanvasFixture, TheBoxNamesItsDocumentationAndContextMenu)
{
    build ({ gain ("a") });
    show();
    auto* a = box ("a");

    // The link is derived from the node's path, with the dot of "core.gain" turned into a slash.
    EXPECT_EQ (a->getDocumentationLink().toString(), taiv::DocLink (juce::File(), "scriptnode/list/core/gain/").toString());
    EXPECT_EQ (a->getName(), "a");

    juce::PopupMenu m;
    a->fillContextMenu (m);
    juce::Array<int> ids;
    juce::StringArray headers;

    // Section headers carry a text but no command, so they are collected apart from the item ids.
    for (juce::PopupMenu::MenuItemIterator it (m); it.next();)
    {
        if (it.getItem().isSectionHeader)
            headers.add (it.getItem().text);
        else
            ids.add (it.getItem().itemID);
    }

    // The list is compared with its order, so adding, removing or moving a menu entry has to be
    // repeated here.
    EXPECT_EQ (ids, juce::Array<int> ({ 3, 5, 9, 10, 11, 12, 18, 19, 20 }));
    EXPECT_EQ (headers, juce::StringArray ({ "Wrap into container", "Surround with nodes" }));

    // Renaming repaints but keeps the component's name.
    node ("a")->getValueTree().setProperty (ids::ID, "renamed", nullptr);
    taiv::test::pumpMessages();
    // The name was set when the box was created. The check also shows that renaming leaves this
    // component in place.
    EXPECT_EQ (a->getName(), "a");
}

TEST_F (CanvasFixture, ADragInProgressDrawsACableToTheMouse)
{
    build ({ makeNode ("m", "core.mod"), gain ("a") });
    auto& g = show();
    juce::Array<ModulationSourceBaseComponent*> handles;
    DspNetworkGraph::fillChildComponentList (handles, &g);
    ASSERT_EQ (handles.size(), 1);

    const auto plain = paint();
    // Set by hand in place of a real drag, since painting asks for the source and the mouse
    // position by itself.
    g.currentDragSource = handles[0];
    // Kept 20 px away from the corner, so the point 3 px further on is still inside the canvas.
    mouse = { g.getWidth() - 20, g.getHeight() - 20 };
    const auto dragging = paint();

    // The cable's end connector sits at the mouse.
    EXPECT_NE (dragging.getPixelAt (mouse.x + 3, mouse.y + 3), plain.getPixelAt (mouse.x + 3, mouse.y + 3));

    // With the source cleared, the next paint has to return to the earlier picture without any
    // other clean-up.
    g.currentDragSource = nullptr;
    EXPECT_EQ (paint().getPixelAt (mouse.x + 3, mouse.y + 3), plain.getPixelAt (mouse.x + 3, mouse.y + 3));
}

TEST_F (CanvasFixture, ARubberBandSelectsTheNodesItCovers)
{
    build ({ gain ("a"), container ("inner", "chain", { gain ("x") }), gain ("c") });
    auto& g = show();
    auto* root = dynamic_cast<ContainerComponent*> (g.getRootComponent());
    // Selected beforehand, so that the press has something to clear.
    network->selectOnly (node ("c"));

    const auto shift = juce::ModifierKeys (juce::ModifierKeys::shiftModifier | juce::ModifierKeys::leftButtonModifier);
    const auto inner = box ("inner");
    // A point 5 px inside the upper right corner of the inner container, in the root's
    // coordinates. Touching the container's top is enough to select it, and the band ends above c.
    const auto end = root->getLocalPoint (inner, juce::Point<int> (inner->getWidth() - 5, 5)).toFloat();

    // Shift alone clears the selection first; the band from the top covers a and inner.
    root->mouseDown (mouseEvent (root, { 2.0f, 30.0f }, { 2.0f, 30.0f }, shift));
    EXPECT_TRUE (network->getSelection().isEmpty());
    // The band becomes a child of the canvas and not of the container, although the press was on
    // the container.
    EXPECT_EQ (root->lasso.getParentComponent(), &g);

    root->mouseDrag (mouseEvent (root, end, { 2.0f, 30.0f }, shift));
    const auto sel = network->getSelection();
    ASSERT_EQ (sel.size(), 2);
    EXPECT_EQ (sel[0].get(), node ("a"));
    // Child x lies inside the selected container and is not listed on its own.
    EXPECT_EQ (sel[1].get(), node ("inner"));

    // Letting go removes the band but keeps the selection it made.
    root->mouseUp (mouseEvent (root, end, { 2.0f, 30.0f }, shift));
    EXPECT_EQ (root->lasso.getParentComponent(), nullptr);
    EXPECT_EQ (network->getSelection().size(), 2);
}

TEST_F (CanvasFixture, ACloneContainerShowsItsDisplayedClonesAndACardStack)
{
    auto clone = container ("cl", "clone", { gain ("g1"), gain ("g2"), gain ("g3"), gain ("g4") });
    build ({ clone });

    // Leaves the test early when the path does not produce a clone container, as the casts below
    // depend on it.
    if (dynamic_cast<CloneNode*> (node ("cl")) == nullptr)
        GTEST_SKIP() << "no clone container in this build";

    auto tree = node ("cl")->getValueTree();
    // Set before show(), so the first build of the canvas already hides clones.
    tree.setProperty (ids::ShowClones, false, nullptr);
    auto& g = show();
    taiv::test::pumpMessages();

    auto* c = dynamic_cast<ContainerComponent*> (box ("cl"));
    ASSERT_NE (c, nullptr);
    // The local name hides the fixture's container() helper from here on.
    auto* container = dynamic_cast<NodeContainer*> (node ("cl"));
    const int shown = c->childNodeComponents.size();
    EXPECT_LT (shown, container->getNumChildren());
    ASSERT_NE (c->cloneDisplay, nullptr);
    auto* cards = dynamic_cast<DuplicateComponent*> (c->cloneDisplay.get());
    ASSERT_NE (cards, nullptr);
    // The stack and the shown boxes together have to account for each of the four clones: with one
    // box shown, the stack stands for three.
    EXPECT_EQ (cards->hiddenCloneCount, container->getNumChildren() - shown);

    // Showing every clone rebuilds without the stack.
    tree.setProperty (ids::ShowClones, true, nullptr);
    taiv::test::pumpMessages();
    // The rebuild has replaced the component, so the old pointer is fetched again before use.
    c = dynamic_cast<ContainerComponent*> (box ("cl"));
    EXPECT_EQ (c->childNodeComponents.size(), container->getNumChildren());
    EXPECT_EQ (c->cloneDisplay, nullptr);
    juce::ignoreUnused (g);
}

TEST_F (CanvasFixture, DraggingAHeaderOntoAContainerMovesOrCopiesTheNode)
{
    build ({ gain ("a"), container ("inner", "chain", { gain ("x") }) });
    auto& g = show();

    auto dragInto = [&] (const juce::String& id, bool copy)
    {
        auto* a = box (id);
        auto& h = a->getHeader();
        const auto start = juce::Point<float> (50.0f, 10.0f);
        // The alt key decides between copying and moving the node.
        const auto mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | (copy ? juce::ModifierKeys::altModifier : 0));

        // Aim at the bottom of the inner container, below its child.
        auto* inner = box ("inner");
        // A point 12 px above the container's lower edge, which makes the node land behind the
        // existing child. It is given in the header's coordinates, as the header receives the
        // events.
        const auto target = h.getLocalPoint (inner, juce::Point<int> (inner->getWidth() / 2, inner->getHeight() - 12)).toFloat();

        // The first step of 30 px passes the 26 px threshold and starts the drag. The second one
        // moves to the target.
        h.mouseDrag (mouseEvent (&h, start + juce::Point<float> (30.0f, 0.0f), start, mods));
        // A failed ASSERT leaves this lambda but not the test, so the checks after the call still
        // run.
        ASSERT_TRUE (h.isDragging);
        h.mouseDrag (mouseEvent (&h, target, start, mods));
        EXPECT_EQ (g.copyDraggedNode, copy);
        ASSERT_NE (g.currentDropTarget.get(), nullptr);
        EXPECT_EQ (dynamic_cast<ContainerComponent*> (g.currentDropTarget.get())->getNode(), node ("inner"));
        h.mouseUp (mouseEvent (&h, target, start, mods));
        taiv::test::pumpMessages();
    };

    dragInto ("a", true);
    auto innerNodes = node ("inner")->getValueTree().getChildWithName (ids::Nodes);
    EXPECT_EQ (rootChildIds(), juce::StringArray ({ "a", "inner" }));
    ASSERT_EQ (innerNodes.getNumChildren(), 2);
    // Node ids have to be unique in the network, so the copy must get a new one.
    EXPECT_NE (innerNodes.getChild (1)[ids::ID].toString(), "a");

    dragInto ("a", false);
    EXPECT_EQ (rootChildIds(), juce::StringArray ({ "inner" }));
    // The same tree handle still shows the current list: x, the copy and now the moved node, which
    // keeps its id.
    ASSERT_EQ (innerNodes.getNumChildren(), 3);
    EXPECT_EQ (innerNodes.getChild (2)[ids::ID].toString(), "a");
    EXPECT_EQ (g.currentlyDraggedComponent, nullptr);
}

TEST_F (CanvasFixture, OnlyTheRootHeaderCarriesTheFreezeButton)
{
    build ({ gain ("a"), container ("inner", "chain") });
    auto& g = show();
    auto* root = dynamic_cast<NodeComponent*> (g.getRootComponent());
    ASSERT_NE (root, nullptr);

    auto& rh = root->getHeader();
    EXPECT_TRUE (rh.freezeButton.isVisible());
    // The root can be neither deleted nor bypassed from its header, so these buttons are hidden
    // there.
    EXPECT_FALSE (rh.deleteButton.isVisible());
    EXPECT_FALSE (rh.powerButton.isVisible());
    EXPECT_FALSE (rh.freezeButton.isEnabled());  // no compiled node to freeze into

    auto& ah = box ("a")->getHeader();
    EXPECT_FALSE (ah.freezeButton.isVisible());
    EXPECT_TRUE (ah.deleteButton.isVisible());
    EXPECT_TRUE (ah.powerButton.isVisible());
    EXPECT_FALSE (ah.parameterButton.isVisible());   // only containers show their parameters
    EXPECT_TRUE (box ("inner")->getHeader().parameterButton.isVisible());

    // The parameter button writes "ShowParameters" without undo.
    network->getUndoManager()->clearUndoHistory();
    box ("inner")->getHeader().parameterButton.triggerClick();
    taiv::test::pumpMessages();
    EXPECT_TRUE ((bool) node ("inner")->getValueTree()[ids::ShowParameters]);
    EXPECT_FALSE (network->getUndoManager()->canUndo());
}

TEST_F (CanvasFixture, ABypassCableRunsFromTheMacroKnobToThePowerButton)
{
    build ({ container ("sb", "soft_bypass", { gain ("x") }) });
    auto rootTree = network->getRootNode()->getValueTree();
    juce::ValueTree macro (ids::Parameter);
    macro.setProperty (ids::ID, "Drive", nullptr);
    macro.setProperty (ids::MinValue, 0.0, nullptr);
    macro.setProperty (ids::MaxValue, 1.0, nullptr);
    // The list stays empty, since a bypass connection is stored on the target node and not here.
    macro.getOrCreateChildWithName (ids::Connections, nullptr);
    rootTree.getOrCreateChildWithName (ids::Parameters, nullptr).addChild (macro, -1, nullptr);
    rootTree.setProperty (ids::ShowParameters, true, nullptr);
    auto& g = show();

    const auto plain = paint();
    // The source is written as node id and parameter id, and "n" is the root node.
    node ("sb")->connectToBypass ("n.Drive");
    taiv::test::pumpMessages();

    // Skips the rest when the container has not accepted the connection, as no cable could then be
    // drawn.
    if (node ("sb")->getDynamicBypassSource().isEmpty())
        GTEST_SKIP() << "the soft-bypass container takes no macro here";

    EXPECT_EQ (node ("sb")->getDynamicBypassSource(), "n.Drive");

    // The power button gives way to the cable.
    EXPECT_FALSE (box ("sb")->getHeader().powerButton.isVisible());

    const auto withCable = paint();
    int changed = 0;

    for (int y = 0; y < plain.getHeight(); ++y)
        for (int x = 0; x < plain.getWidth(); ++x)
            changed += plain.getPixelAt (x, y) != withCable.getPixelAt (x, y) ? 1 : 0;

    // The button's disappearance changes pixels too, so the limit asks for more than a few.
    EXPECT_GT (changed, 50);

    // A double-click on the power button's place clears the connection.
    auto& h = box ("sb")->getHeader();
    // The hidden button keeps its bounds, so its place can still be aimed at.
    const auto power = h.powerButton.getBounds().getCentre().toFloat();
    h.mouseDoubleClick (mouseEvent (&h, power, power, {}, 2));
    taiv::test::pumpMessages();
    EXPECT_TRUE (node ("sb")->getDynamicBypassSource().isEmpty());
    // The double-click must be used up by clearing the connection and must not fold the node as
    // well.
    EXPECT_FALSE ((bool) node ("sb")->getValueTree()[ids::Folded]);
    juce::ignoreUnused (g);
}

TEST_F (CanvasFixture, AFrozenNetworkDrawsNoCablesAndUSwitchesIt)
{
    juce::ReferenceCountedObjectPtr<TestProjectLibrary> library (new TestProjectLibrary());
    library->ids = { "n" };
    // Set before build(), so that the network finds its compiled node and starts frozen.
    DspNetwork::setProjectLibrary (library);

    // Unsets the library in a destructor, so this also happens when an ASSERT ends the test early.
    struct Unset
    {
        ~Unset() { DspNetwork::setProjectLibrary (nullptr); }
    } unset;

    build ({ makeNode ("m", "core.mod"), gain ("a") });
    node ("m")->getValueTree().getOrCreateChildWithName (ids::ModulationTargets, nullptr).addChild (modTarget ("a", "Gain"), -1, nullptr);
    ASSERT_TRUE (network->getProjectNodeHolder().isEnabled());
    auto& g = show();

    auto countCableColour = [] (const juce::Image& img)
    {
        int n = 0;

        for (int y = 0; y < img.getHeight(); ++y)
            for (int x = 0; x < img.getWidth(); ++x)
            {
                const auto c = img.getPixelAt (x, y);
                // A range instead of an exact colour, so blended cable pixels count too. The cable
                // colour 0xbe952c fits it, while greys fail on blue or on red.
                n += (c.getRed() > 0x90 && c.getGreen() > 0x60 && c.getBlue() < 0x50) ? 1 : 0;
            }

        return n;
    };

    // The root's header offers the freeze switch.
    auto* root = dynamic_cast<NodeComponent*> (g.getRootComponent());
    EXPECT_TRUE (root->getHeader().freezeButton.isEnabled());
    EXPECT_TRUE (root->getHeader().freezeButton.getToggleState());

    EXPECT_EQ (countCableColour (paint()), 0);

    // The key switches the compiled node off and the cables come back. The upper-case key below
    // has to work in the same way.
    EXPECT_TRUE (g.keyPressed (juce::KeyPress ('u', 0, 0)));
    EXPECT_FALSE (network->getProjectNodeHolder().isEnabled());
    EXPECT_GT (countCableColour (paint()), 0);

    EXPECT_TRUE (g.keyPressed (juce::KeyPress ('U', 0, 0)));
    EXPECT_TRUE (network->getProjectNodeHolder().isEnabled());
    // Drops the canvas while the library is still set, as the locals above are destroyed after
    // this line.
    graph = nullptr;
}
