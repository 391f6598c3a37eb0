#include "tests/ui/network_canvas/CanvasFixture.h"
#include "ui/network_editor/ParameterSlider.h"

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

    const auto b = network->getRootNode()->getBoundsInGraph ({ 10, 10 });
    EXPECT_EQ (b.getWidth(), 148);   // an empty serial container, parameters hidden
    EXPECT_EQ (b.getHeight(), 82);
    EXPECT_EQ (g.getWidth(), 168);
    EXPECT_EQ (g.getHeight(), 102);
    ASSERT_NE (g.getRootComponent(), nullptr);
    EXPECT_EQ (g.getRootComponent()->getBounds(), juce::Rectangle<int> (10, 10, 148, 82));
    EXPECT_NE (dynamic_cast<SerialNodeComponent*> (g.getRootComponent()), nullptr);

    g.setSize (15, 15);
    EXPECT_EQ (g.getRootComponent()->getWidth(), 0);
}

TEST_F (CanvasFixture, FoldedContainersAndShownParametersSizeTheColumn)
{
    build ({ container ("inner", "chain", { gain ("a") }) });
    auto* inner = node ("inner");

    const auto open = inner->getBoundsInGraph ({});
    inner->getValueTree().setProperty (ids::Folded, true, nullptr);
    EXPECT_EQ (inner->getBoundsInGraph ({}), juce::Rectangle<int> (0, 0, 128, 24));

    inner->getValueTree().setProperty (ids::Folded, false, nullptr);
    inner->getValueTree().setProperty (ids::ShowParameters, true, nullptr);
    EXPECT_EQ (inner->getBoundsInGraph ({}).getHeight(), open.getHeight() + 86);
}

TEST_F (CanvasFixture, ANodeChangeRebuildsOnceAFoldOnlyResizes)
{
    build ({ gain ("a") });
    auto& g = show();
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
        auto t = nodes.getChild (0).createCopy();
        t.setProperty (ids::ID, id, nullptr);
        network->createNodeFromTree (false, t, true);
        nodes.addChild (t, -1, nullptr);
    }

    taiv::test::pumpMessages();
    EXPECT_EQ (g.numRebuilds, before + 1);
    EXPECT_NE (g.getRootComponent(), firstRoot);
    EXPECT_NE (box ("d"), nullptr);

    // A displayed-clones change rebuilds.
    auto* second = g.getRootComponent();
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

    for (int i = 0; i < 3; ++i)
        o.timerCallback();

    EXPECT_NEAR (o.alpha, 0.3f, 1e-5f);

    o.setEnabled (false);

    for (int i = 0; i < 3; ++i)
        o.timerCallback();

    EXPECT_NEAR (o.alpha, 0.0f, 1e-5f);
    EXPECT_FALSE (o.isTimerRunning());

    o.setEnabled (true);

    for (int i = 0; i < 12; ++i)
        o.timerCallback();

    EXPECT_EQ (o.alpha, 1.0f);
    EXPECT_FALSE (o.isTimerRunning());
    o.setEnabled (false);
    o.stopTimer();
}

TEST_F (CanvasFixture, TheBoxOutlineTellsTheNodesState)
{
    build ({ gain ("a") });
    auto& g = show();
    auto* a = box ("a");
    ASSERT_NE (a, nullptr);
    const auto topLeft = g.getLocalPoint (a, juce::Point<int> (0, 30));

    auto outlineAt = [&]
    {
        auto img = paint();
        return pixel (img, topLeft.x, topLeft.y);
    };

    EXPECT_EQ (pixel (paint(), 2, 2), juce::Colour (0xff1d1d1d));
    EXPECT_EQ (a->getOutlineColour(), juce::Colour (0xff555555));
    EXPECT_EQ (outlineAt(), juce::Colour (0xff555555));

    node ("a")->getValueTree().setProperty (ids::NodeColour, (juce::int64) 0xff3366aa, nullptr);
    taiv::test::pumpMessages();
    EXPECT_EQ (a->getOutlineColour(), juce::Colour (0xff3366aa));

    network->getErrorList().reportError (node ("a"), { 2, 2, 1 }, "too few");
    EXPECT_EQ (a->getOutlineColour(), juce::Colour (0xffff0000));
    EXPECT_EQ (a->getErrorMessage(), "a - too few");
    network->getErrorList().clearError (node ("a"), 2);

    network->addToSelection (node ("a"), 0);
    taiv::test::pumpMessages();
    EXPECT_TRUE (a->selected);
    EXPECT_EQ (outlineAt(), juce::Colour (0xff90ffb1));
}

TEST_F (CanvasFixture, TheHeaderNamesPolyphonyAndPowerIcons)
{
    struct Case { const char* path; const char* on; const char* off; };
    const Case cases[] = { { "core.gain", "on", "on" }, { "container.soft_bypass", "on", "on" },
                           { "container.midichain", "midichain", "chain" }, { "container.split", "split", "on" },
                           { "container.fix32_block", "fix32_block", "chain" }, { "container.frame2_block", "frame2_block", "chain" } };

    build ({});

    for (auto& c : cases)
    {
        auto t = makeNode ("x", c.path);
        auto* n = network->createNodeFromTree (false, t, true);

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

    h.mouseDrag (mouseEvent (&h, { 30.0f, 5.0f }, { 5.0f, 5.0f }));   // 25 px
    EXPECT_FALSE (h.isDragging);
    EXPECT_EQ (g.currentlyDraggedComponent, nullptr);

    h.mouseDrag (mouseEvent (&h, { 31.0f, 5.0f }, { 5.0f, 5.0f }));   // 26 px
    EXPECT_TRUE (h.isDragging);
    EXPECT_EQ (g.currentlyDraggedComponent.get(), a);
    EXPECT_EQ (a->getParentComponent(), &g);

    // The root cannot be dragged.
    auto* root = dynamic_cast<NodeComponent*> (g.getRootComponent());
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

    h.mouseDoubleClick (mouseEvent (&h, { (float) power.getRight() + 1.5f, (float) power.getCentreY() }, {}, {}, 2));
    EXPECT_FALSE ((bool) tree[ids::Folded]);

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
    um->beginNewTransaction();

    a->getHeader().powerButton.triggerClick();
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
    EXPECT_EQ (rootChildIds(), juce::StringArray ({ "a" }));
}

TEST_F (CanvasFixture, ACableSagsBelowItsConnectors)
{
    juce::Image img (juce::Image::ARGB, 200, 200, true);
    juce::Graphics g (img);

    const juce::Rectangle<float> r1 (50.0f, 50.0f, 6.0f, 6.0f), r2 (150.0f, 50.0f, 6.0f, 6.0f);
    const auto mid = DspNetworkGraph::paintCable (g, r1, r2, juce::Colour (0xffbe952c), 1.0f, juce::Colour (0xffaaaaaa), true);

    // Side by side: the middle lies 48.5 px below the centres.
    EXPECT_NEAR (mid.y, 53.0f + 48.5f, 0.5f);
    EXPECT_NEAR (mid.x, 103.0f, 1.0f);
    EXPECT_EQ (img.getPixelAt ((int) mid.x, (int) std::round (mid.y)), juce::Colour (0xffbe952c));

    // Swapping the ends draws the same cable.
    juce::Image other (juce::Image::ARGB, 200, 200, true);
    juce::Graphics g2 (other);
    const juce::Rectangle<float> low (150.0f, 90.0f, 6.0f, 6.0f);
    juce::Image first (juce::Image::ARGB, 200, 200, true);
    juce::Graphics g1 (first);
    DspNetworkGraph::paintCable (g1, r1, low, juce::Colours::white, 0.6f, juce::Colours::red);
    DspNetworkGraph::paintCable (g2, low, r1, juce::Colours::white, 0.6f, juce::Colours::red);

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
    EXPECT_TRUE (DspNetworkGraph::getCircle (&loose, true).isEmpty());

    build ({});
    auto& g = show();
    juce::Component c;
    c.setBounds (20, 20, 40, 100);
    g.addAndMakeVisible (c);
    c.getProperties().set ("circleOffsetY", -10);
    EXPECT_EQ (DspNetworkGraph::getCircle (&c, true), juce::Rectangle<float> (37.0f, 76.0f, 6.0f, 6.0f));
    EXPECT_EQ (DspNetworkGraph::getCircle (&c, false), juce::Rectangle<float> (37.0f, 110.0f, 6.0f, 6.0f));
    g.removeChildComponent (&c);
}

TEST_F (CanvasFixture, PaintingNeverWritesTheModulationList)
{
    build ({ makeNode ("m", "core.mod"), gain ("a") });
    auto& g = show();
    auto mt = node ("m")->getValueTree();

    // A node that lost its list reads as unconnected and stays without one.
    mt.removeChild (mt.getChildWithName (ids::ModulationTargets), nullptr);
    network->getUndoManager()->clearUndoHistory();
    paint();
    EXPECT_FALSE (mt.getChildWithName (ids::ModulationTargets).isValid());
    EXPECT_FALSE (network->getUndoManager()->canUndo());
    juce::ignoreUnused (g);
}

TEST_F (CanvasFixture, FoldedNodesHideTheirCables)
{
    build ({ makeNode ("m", "core.mod"), container ("inner", "chain", { gain ("a") }) });
    node ("m")->getValueTree().getOrCreateChildWithName (ids::ModulationTargets, nullptr).addChild (modTarget ("a", "Gain"), -1, nullptr);
    auto& g = show();

    const auto withCable = paint();
    node ("inner")->getValueTree().setProperty (ids::Folded, true, nullptr);
    taiv::test::pumpMessages();
    const auto folded = paint();

    // The modulation colour shows somewhere only while the target is visible.
    auto countCableColour = [] (const juce::Image& img)
    {
        int n = 0;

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
        return std::abs ((int) c.getGreen() - 0x1d);
    };

    const int full = strength (paint());
    const auto atFull = paint().getPixelAt (p.x, p.y);  // the modulation colour 0xffbe952c
    EXPECT_GT (atFull.getRed(), atFull.getGreen());
    EXPECT_GT (atFull.getGreen(), atFull.getBlue());

    g.showCables = false;
    const int faint = strength (paint());

    mouse = g.getLocalPoint (handles[0], handles[0]->getLocalBounds().getCentre());
    const int hovered = strength (paint());
    buttonDown = true;
    const int pressed = strength (paint());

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
    macro.getOrCreateChildWithName (ids::Connections, nullptr).addChild (modTarget ("a", "Gain"), -1, nullptr);
    rootTree.getOrCreateChildWithName (ids::Parameters, nullptr).addChild (macro, -1, nullptr);
    rootTree.setProperty (ids::ShowParameters, true, nullptr);
    auto& g = show();
    taiv::test::pumpMessages();

    juce::Array<MacroParameterSlider*> macros;
    juce::Array<ParameterSlider*> knobs;
    DspNetworkGraph::fillChildComponentList (macros, &g);
    DspNetworkGraph::fillChildComponentList (knobs, &g);
    ASSERT_EQ (macros.size(), 1);

    ParameterSlider* target = nullptr;

    for (auto* k : knobs)
        if (k->node.get() == node ("a"))
            target = k;

    ASSERT_NE (target, nullptr);

    juce::Image scratch (juce::Image::ARGB, g.getWidth(), g.getHeight(), true);
    juce::Graphics sg (scratch);
    const auto mid = DspNetworkGraph::paintCable (sg, DspNetworkGraph::getCircle (&macros[0]->slider, true),
                                                  DspNetworkGraph::getCircle (target, true), juce::Colours::white, 1.0f,
                                                  juce::Colours::white, true)
                         .roundToInt();

    // The middle of the 2-pixel cable: grey-white before, green after.
    const auto before = paint().getPixelAt (mid.x, mid.y);
    EXPECT_EQ (before.getRed(), before.getGreen());
    EXPECT_EQ (before.getGreen(), before.getBlue());
    EXPECT_GT (before.getGreen(), 0x80);

    node ("a")->getValueTree().setProperty (ids::NodeColour, (juce::int64) 0xff30c060, nullptr);
    taiv::test::pumpMessages();
    const auto after = paint().getPixelAt (mid.x, mid.y);
    EXPECT_GT (after.getGreen(), after.getRed() + 0x20);
    EXPECT_GT (after.getGreen(), after.getBlue() + 0x20);
}
