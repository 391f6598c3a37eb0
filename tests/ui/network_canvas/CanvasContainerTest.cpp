/*
 * Checks the boxes that draw the nodes: where containers place their children and markers, and how
 * macro sliders, clone cards, comments, headers and drag and drop behave. Most tests build a
 * network, show it and fetch a box by its node id. They then change the node's tree or call a
 * mouse, key or button handler directly. Many changes reach the boxes through posted messages, so
 * pumpMessages() comes before the checks. A rebuild replaces the boxes, so a pointer taken before
 * it must be fetched again, while ValueTree handles stay usable.
 */
#include "tests/support/ScriptedDialogAnswerer.h"
#include "tests/ui/network_canvas/CanvasFixture.h"

using namespace scriptnode;
using namespace scriptnode::test;
using taiv::test::ScriptedDialogAnswerer;

namespace
{
// Adds one parameter with the range 0 to 1 per name. The tree comes in by value, but a ValueTree
// is a handle, so the caller's tree is changed as well; returning it only lets the call be nested
// inside build().
juce::ValueTree withMacros (juce::ValueTree c, juce::StringArray names)
{
    auto list = c.getOrCreateChildWithName (ids::Parameters, nullptr);

    for (auto& n : names)
    {
        juce::ValueTree p (ids::Parameter);
        p.setProperty (ids::ID, n, nullptr);
        p.setProperty (ids::MinValue, 0.0, nullptr);
        p.setProperty (ids::MaxValue, 1.0, nullptr);
        // Starts empty but has to exist: the F11 test looks this list up and adds its targets to
        // it.
        p.addChild (juce::ValueTree (ids::Connections), -1, nullptr);
        // Index -1 appends, so the parameters, and with them the sliders, follow the order of the
        // names.
        list.addChild (p, -1, nullptr);
    }

    return c;
}
} // namespace

TEST_F (CanvasFixture, SerialColumnsPlaceChildrenAndMarkers)
{
    build ({ gain ("a"), gain ("b") });
    auto& g = show();
    auto* root = dynamic_cast<SerialNodeComponent*> (g.getRootComponent());
    ASSERT_NE (root, nullptr);
    ASSERT_EQ (root->childNodeComponents.size(), 2);

    auto* a = root->childNodeComponents[0];
    auto* b = root->childNodeComponents[1];
    // 58 is the top of the first child while the parameters are hidden.
    EXPECT_EQ (a->getY(), 58);
    EXPECT_EQ (b->getY(), a->getBottom() + 10);

    EXPECT_EQ (root->getInsertPosition ({ 5, 0 }), 0);
    // The middle of a child already counts as behind it, so this point gives 1 and not 0.
    EXPECT_EQ (root->getInsertPosition ({ 5, a->getY() + a->getHeight() / 2 }), 1);
    // A point far below the last child gives the number of children, which is the index for
    // appending.
    EXPECT_EQ (root->getInsertPosition ({ 5, 10000 }), 2);
    // The bar is 5 high and starts 7 above b. In the gap of 10 that leaves 3 pixels below a and 2
    // above b. It is inset by 10 on both sides, hence the width minus 20.
    EXPECT_EQ (root->getInsertMarker (1), juce::Rectangle<float> (10.0f, (float) (b->getY() - 7), (float) (root->getWidth() - 20), 5.0f));
    EXPECT_EQ (root->getInsertMarker (2).getY(), (float) (root->getHeight() - 24 - 7));

    // Showing the parameters moves the children down to 144.
    network->getRootNode()->getValueTree().setProperty (ids::ShowParameters, true, nullptr);
    taiv::test::pumpMessages();
    // The root's box is fetched again after the pump because the change may have replaced it.
    root = dynamic_cast<SerialNodeComponent*> (g.getRootComponent());
    // 144 is 58 plus 86, the height the macro slider test below gives to the parameter strip.
    EXPECT_EQ (root->childNodeComponents[0]->getY(), 144);
    EXPECT_TRUE (root->parameters->isVisible());
}

// A split is the row counterpart of the serial column: the same gap of 10 and marker offset of 7,
// measured along x instead of y.
TEST_F (CanvasFixture, SplitsDrawTheirSocketsAndLinesPerChannel)
{
    build ({ container ("s", "split", { gain ("a"), gain ("b"), gain ("c") }) }, 2);
    auto& g = show();
    auto* split = dynamic_cast<ParallelNodeComponent*> (box ("s"));
    ASSERT_NE (split, nullptr);
    ASSERT_EQ (split->childNodeComponents.size(), 3);

    // Children side by side from x 10 with gaps of 10.
    EXPECT_EQ (split->childNodeComponents[0]->getX(), 10);
    EXPECT_EQ (split->childNodeComponents[1]->getX(), split->childNodeComponents[0]->getRight() + 10);
    EXPECT_EQ (split->getInsertPosition ({ 0, 0 }), 0);
    EXPECT_EQ (split->getInsertPosition ({ 100000, 0 }), 3);
    EXPECT_EQ (split->getInsertMarker (1).getX(), (float) (split->childNodeComponents[1]->getX() - 7));

    // Between the sockets and the children only the signal lines are bright.
    auto countLines = [&]
    {
        // Fetched on each call, since the bypass change between the two counts may have replaced
        // the box.
        auto* s = dynamic_cast<ParallelNodeComponent*> (box ("s"));
        // The split's bounds are converted to canvas coordinates and drawn at scale 1, so a
        // pixel's position in the image equals its position in the split.
        auto img = g.createComponentSnapshot (g.getLocalArea (s, s->getLocalBounds()), true, 1.0f);
        int lit = 0;

        for (int y = 48; y < 57; ++y)
            for (int x = 0; x < img.getWidth(); ++x)
            {
                const auto c = img.getPixelAt (x, y);
                // The darkest of the three channels has to reach 0x90 (144), so only light, nearly
                // grey pixels count. A strong colour such as (255, 160, 40) has a minimum of 40
                // and is left out.
                lit += juce::jmin (c.getRed(), c.getGreen(), c.getBlue()) >= 0x90 ? 1 : 0;
            }

        return lit;
    };

    // Proves that the scan finds the lines at all. Without it, the zero expected after the bypass
    // would mean nothing.
    EXPECT_GT (countLines(), 0);

    // A bypassed split keeps its sockets and loses its lines.
    node ("s")->getValueTree().setProperty (ids::Bypassed, true, nullptr);
    taiv::test::pumpMessages();
    const int lit = countLines();
    EXPECT_EQ (lit, 0);
}

TEST_F (CanvasFixture, MacroSlidersFollowTheOptionStripInARow)
{
    build ({ withMacros (container ("m", "chain", { gain ("a") }), { "P1", "P2", "P3" }) });
    show();
    auto* m = dynamic_cast<ContainerComponent*> (box ("m"));
    ASSERT_NE (m, nullptr);
    auto& pc = *m->parameters;
    ASSERT_EQ (pc.sliders.size(), 3);
    // setSize() calls resized() before it returns, so the slider bounds can be read without
    // pumping messages.
    pc.setSize (500, 86);

    // Not every container has an option component. Without one the width is 0 and the sliders
    // start at the left edge.
    const int strip = pc.optionComponent != nullptr ? juce::jmin (pc.optionComponent->getWidth(), 500) : 0;

    if (pc.optionComponent != nullptr)
    {
        // Strip and sliders share the same rows: 15 pixels stay free at the top, and 86 minus 15
        // leaves a height of 71.
        EXPECT_EQ (pc.optionComponent->getBounds(), juce::Rectangle<int> (0, 15, strip, 71));
    }

    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (pc.sliders[i]->getBounds(), juce::Rectangle<int> (strip + 100 * i, 15, 100, 71)) << i;

    // Past the width the sliders get no room.
    pc.setSize (strip + 250, 86);
    // The third slider starts at strip + 200 in a width of strip + 250, so it keeps 50 of its 100
    // pixels.
    EXPECT_EQ (pc.sliders[2]->getWidth(), 50);
    EXPECT_NE (dynamic_cast<MacroParameterSlider*> (pc.sliders[0]), nullptr);
}

TEST_F (CanvasFixture, DeleteOnAMacroSliderRemovesTheParameterUndoably)
{
    build ({ withMacros (container ("m", "chain", { gain ("a") }), { "P1", "P2" }) });
    auto& g = show();
    auto* m = dynamic_cast<ContainerComponent*> (box ("m"));
    auto* slider = dynamic_cast<MacroParameterSlider*> (m->parameters->sliders[0]);
    ASSERT_NE (slider, nullptr);
    auto params = node ("m")->getValueTree().getChildWithName (ids::Parameters);
    auto* um = network->getUndoManager();
    um->beginNewTransaction();

    EXPECT_FALSE (slider->keyPressed (juce::KeyPress (juce::KeyPress::deleteKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_TRUE (slider->keyPressed (juce::KeyPress (juce::KeyPress::deleteKey)));
    // Removing the parameter rebuilds the sliders and would destroy this one while its own
    // keyPressed() is still running, so the removal waits for the message loop.
    EXPECT_EQ (params.getNumChildren(), 2);  // posted, not done in the key handler
    taiv::test::pumpMessages();
    EXPECT_EQ (params.getNumChildren(), 1);
    EXPECT_EQ (params.getChild (0)[ids::ID].toString(), "P2");

    // The old slider pointer must not be used after the pump. The handle in params still refers to
    // the same list and shows the result.
    auto* rebuilt = dynamic_cast<ContainerComponent*> (box ("m"));
    EXPECT_EQ (rebuilt->parameters->sliders.size(), 1);

    um->beginNewTransaction();
    EXPECT_TRUE (um->undo());
    EXPECT_EQ (params.getNumChildren(), 2);
    juce::ignoreUnused (g);
}

TEST_F (CanvasFixture, F11OnAMacroSliderSelectsItsTargets)
{
    auto m = withMacros (container ("m", "chain", { gain ("a"), gain ("b"), gain ("c") }), { "P1" });
    auto connections = m.getChildWithName (ids::Parameters).getChild (0).getChildWithName (ids::Connections);
    connections.addChild (modTarget ("a", "Gain"), -1, nullptr);
    connections.addChild (modTarget ("c", "Gain"), -1, nullptr);
    // No node has this id. Such a target is skipped, so three connections select two nodes.
    connections.addChild (modTarget ("gone", "Gain"), -1, nullptr);
    build ({ m });
    show();
    auto* slider = dynamic_cast<MacroParameterSlider*> (dynamic_cast<ContainerComponent*> (box ("m"))->parameters->sliders[0]);
    ASSERT_NE (slider, nullptr);

    // Selecting b first shows that F11 replaces the selection, because b is not among the targets.
    network->selectOnly (node ("b"));
    EXPECT_FALSE (slider->keyPressed (juce::KeyPress (juce::KeyPress::F11Key, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_TRUE (slider->keyPressed (juce::KeyPress (juce::KeyPress::F11Key)));

    const auto sel = network->getSelection();
    ASSERT_EQ (sel.size(), 2);
    // The selected nodes come in the order of the connections.
    EXPECT_EQ (sel[0].get(), node ("a"));
    EXPECT_EQ (sel[1].get(), node ("c"));
}

// The area covers the whole canvas, so x lies inside it too. It is left out because inner is
// already taken, and an action on inner covers its content as well.
TEST_F (CanvasFixture, TheLassoSkipsTheRootAndChildrenOfTakenContainers)
{
    build ({ gain ("a"), container ("inner", "chain", { gain ("x") }) });
    auto& g = show();
    auto* root = dynamic_cast<ContainerComponent*> (g.getRootComponent());

    juce::Array<NodeLassoItem> items;
    root->findLassoItemsInArea (items, g.getLocalBounds());

    ASSERT_EQ (items.size(), 2);
    EXPECT_EQ (items[0].get(), node ("a"));
    EXPECT_EQ (items[1].get(), node ("inner"));
}

TEST_F (CanvasFixture, ACopyDropGivesNewIdsAMoveKeepsThem)
{
    build ({ gain ("a"), container ("inner", "chain", { gain ("x") }) });
    auto& g = show();
    auto* inner = dynamic_cast<ContainerComponent*> (box ("inner"));
    auto* a = box ("a");
    auto* root = dynamic_cast<ContainerComponent*> (g.getRootComponent());

    // Copy a into inner after x.
    root->nodeDragStarted (a);
    // Once the drag has started, the box no longer belongs to the root's list, so the test owns it
    // and must delete it.
    std::unique_ptr<NodeComponent> held (a);
    // A placeholder holds the place of a in the list while the box is dragged.
    EXPECT_NE (dynamic_cast<DeactivatedComponent*> (root->childNodeComponents[0]), nullptr);
    root->insertDraggedNode (nullptr, true);    // no drop position: only the placeholder goes
    // Only the box of inner is left. The node a itself is still in the tree, as the check of the
    // root's ids below shows.
    EXPECT_EQ (root->childNodeComponents.size(), 1);

    inner->setDropTarget ({ 5, 10000 });
    // The point lies far below x, the only child, so the index is 1, behind it.
    EXPECT_EQ (inner->dropPosition, 1);
    inner->insertDraggedNode (held.get(), true);

    auto innerNodes = node ("inner")->getValueTree().getChildWithName (ids::Nodes);
    ASSERT_EQ (innerNodes.getNumChildren(), 2);
    // The original a stays in the root, so the copy needs another id.
    EXPECT_NE (innerNodes.getChild (1)[ids::ID].toString(), "a");
    EXPECT_EQ (rootChildIds(), juce::StringArray ({ "a", "inner" }));

    // Move: a leaves the root and goes in front of x.
    inner->setDropTarget ({ 5, 1 });
    // The point at y 1 is above x, so the drop position is 0. The same held box serves again,
    // since the copy before left it intact.
    inner->insertDraggedNode (held.get(), false);
    EXPECT_EQ (rootChildIds(), juce::StringArray ({ "inner" }));
    // A moved node keeps its id, so whatever refers to it by that id still finds it.
    EXPECT_EQ (innerNodes.getChild (0)[ids::ID].toString(), "a");

    // (0, 0) clears the drop position.
    inner->setDropTarget ({ 5, 1 });
    inner->setDropTarget ({});
    EXPECT_EQ (inner->dropPosition, -1);
    // The box is deleted before the pump, so the posted updates run with the drag fully finished.
    held = nullptr;
    taiv::test::pumpMessages();
}

TEST_F (CanvasFixture, CloneCardsStackWithFadingOpacity)
{
    DuplicateComponent d (nullptr, 1);
    d.setSize (300, 128);
    auto cards = d.getCards();
    ASSERT_EQ (cards.size(), 1);
    EXPECT_EQ (cards[0].first.getHeight(), 107);

    DuplicateComponent many (nullptr, 40);
    many.setSize (300, 128);
    cards = many.getCards();
    // The number of cards stops at 16, however many clones there are: 40 clones still give 16.
    ASSERT_EQ (cards.size(), 16);
    EXPECT_EQ (cards[14].first.getHeight(), 6);
    EXPECT_EQ (cards[15].first.getHeight(), 3);
    // The opacity falls from 0.9 at card 0 to 0.2 at card 7, which is 0.1 per card.
    EXPECT_FLOAT_EQ (cards[7].second, 0.2f);
    EXPECT_FLOAT_EQ (cards[0].second, 0.9f);

    // Without a node a click does nothing and the range reads "[]".
    many.mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 1.0f, 0, 0, 0, 0, &many,
                                      &many, juce::Time(), {}, juce::Time(), 1, false));
}

TEST_F (CanvasFixture, SignalArrowsMoveAlongTheirLine)
{
    juce::Path p;
    // With 0 as the last argument nothing is added to the path.
    ContainerComponent::addSignalArrows (p, { 0.0f, 0.0f }, { 0.0f, 24.0f }, 0.0f, 0.0f);
    EXPECT_TRUE (p.isEmpty());

    // The same line with 4 as the last argument gets arrows. The path was still empty, so they
    // come from this call, and they may not reach past the line's end at 24.
    ContainerComponent::addSignalArrows (p, { 0.0f, 0.0f }, { 0.0f, 24.0f }, 0.0f, 4.0f);
    EXPECT_FALSE (p.isEmpty());
    EXPECT_LE (p.getBounds().getBottom(), 24.0f);
}

TEST_F (CanvasFixture, TheCloneRangePromptWritesWhatWasTyped)
{
    build ({ gain ("a"), gain ("b") });
    show();
    auto answers = ScriptedDialogAnswerer::install (mc.getDialogService());
    auto* root = network->getRootNode();
    DuplicateComponent d (root, 1);
    d.setSize (300, 128);

    // The click opens the prompt, but the scripted answer is handled in the message loop, so a
    // click without the pump would leave the property unwritten.
    auto click = [&d]
    {
        d.mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 1.0f, 0, 0, 0, 0, &d, &d,
                                       juce::Time(), {}, juce::Time(), 1, false));
        taiv::test::pumpMessages();
    };

    answers->answers = { ScriptedDialogAnswerer::ok ("0-1") };
    click();
    ASSERT_EQ (answers->asked.size(), 1u);
    EXPECT_EQ (answers->asked[0].defaultText, "1-3,5,8");
    // The count comes from the two children of the root, not from the 1 given to the constructor.
    EXPECT_TRUE (answers->asked[0].message.contains ("Number of clones: **2**"));
    EXPECT_EQ (root->getValueTree()[ids::DisplayedClones].toString(), "0-1");

    // Cancel writes an empty range.
    answers->answers = { ScriptedDialogAnswerer::cancel() };
    click();
    // A missing property and an empty one both read as "", so the presence check is what proves
    // that the cancel wrote a value.
    EXPECT_TRUE (root->getValueTree().hasProperty (ids::DisplayedClones));
    EXPECT_EQ (root->getValueTree()[ids::DisplayedClones].toString(), "");
}

TEST_F (CanvasFixture, ACommentWidensItsNodeAndDrawsBesideIt)
{
    build ({ gain ("a") });
    auto& g = show();
    const auto before = network->getRootNode()->getBoundsInGraph ({});

    node ("a")->getValueTree().setProperty (ids::Comment, "Keeps the level", nullptr);
    taiv::test::pumpMessages();

    // The reference stays in use across both comment changes below, so one object serves the node
    // with and without a comment.
    auto& help = node ("a")->getHelpManager();
    EXPECT_GT (help.getHelpWidth(), 0.0f);
    EXPECT_LE (help.getHelpWidth(), 300.0f);
    EXPECT_GT (help.getHelpHeight(), 0.0f);
    ASSERT_NE (help.getRenderer(), nullptr);

    // The column makes room for the panel; the box itself keeps its width.
    const auto after = network->getRootNode()->getBoundsInGraph ({});
    // Equality is allowed, since a column that is already wide enough need not grow.
    EXPECT_GE (after.getWidth(), before.getWidth());
    // The node reserves room for the panel plus 30 pixels, and the box gets what is left. With a
    // panel of 200 the box is 230 narrower than the node's bounds.
    EXPECT_EQ (box ("a")->getWidth(), node ("a")->getBoundsInGraph ({}).getWidth() - juce::roundToInt (help.getHelpWidth() + 30.0f));
    juce::ignoreUnused (g);

    node ("a")->getValueTree().setProperty (ids::Comment, "", nullptr);
    taiv::test::pumpMessages();
    EXPECT_EQ (help.getHelpHeight(), 0.0f);
    // Without a comment there is no renderer, so code that draws the panel has to check for null.
    EXPECT_EQ (help.getRenderer(), nullptr);
}

TEST_F (CanvasFixture, TheEmbeddedNetworkBarOffersNoFreezeWithoutACompiledNode)
{
    build ({ gain ("a") });
    show();
    NodeComponent::EmbeddedNetworkBar bar (node ("a"), network);

    EXPECT_EQ (bar.getWidth(), 100);
    EXPECT_EQ (bar.getHeight(), 24);
    EXPECT_FALSE (bar.freezeButton.isEnabled());
    // JUCE stores a component's alpha in 8 bits, so 0.1 does not come back exactly and needs the
    // tolerance.
    EXPECT_NEAR (bar.freezeButton.getAlpha(), 0.1f, 0.01f);
    EXPECT_FALSE (bar.warningButton.isVisible());

    // The warning is only a sign; goto outside a viewport does nothing.
    bar.buttonClicked (&bar.warningButton);
    bar.buttonClicked (&bar.gotoButton);
    EXPECT_FALSE (node ("a")->getValueTree().hasProperty (ids::Frozen));

    // The freeze button writes "Frozen" with undo.
    bar.freezeButton.setToggleState (true, juce::dontSendNotification);
    network->getUndoManager()->beginNewTransaction();
    // Called directly, the handler runs although the button is disabled. It writes the toggle
    // state, which therefore had to be set beforehand, without a notification that would trigger
    // the handler early.
    bar.buttonClicked (&bar.freezeButton);
    EXPECT_TRUE ((bool) node ("a")->getValueTree()[ids::Frozen]);
    network->getUndoManager()->beginNewTransaction();
    EXPECT_TRUE (network->getUndoManager()->undo());
    EXPECT_FALSE ((bool) node ("a")->getValueTree()[ids::Frozen]);
}

// The drag description is empty and the same for both headers, so the difference in the answers
// comes from the target node.
TEST_F (CanvasFixture, OnlySoftBypassHeadersTakeABypassCable)
{
    build ({ gain ("a"), container ("sb", "soft_bypass", { gain ("x") }) });
    show();
    juce::Component source;
    juce::DragAndDropTarget::SourceDetails details ({}, &source, {});

    EXPECT_FALSE (box ("a")->getHeader().isInterestedInDragSource (details));

    auto* sb = box ("sb");
    ASSERT_NE (sb, nullptr);
    EXPECT_TRUE (sb->getHeader().isInterestedInDragSource (details));

    auto& h = sb->getHeader();
    details.localPosition = h.powerButton.getBounds().getCentre();
    details.localPosition -= h.powerButton.getPosition();
    h.itemDragEnter (details);
    EXPECT_TRUE (h.isHoveringOverBypass);
    // Leaving the header must clear the flag, or it would stay marked as a drop target after the
    // cable has moved on.
    h.itemDragExit (details);
    EXPECT_FALSE (h.isHoveringOverBypass);
}

TEST_F (CanvasFixture, SwitchingAChainToHorizontalRebuildsTheCanvasLater)
{
    build ({ container ("inner", "chain", { gain ("x"), gain ("y") }) });
    auto& g = show();
    ASSERT_NE (dynamic_cast<SerialNodeComponent*> (box ("inner")), nullptr);

    node ("inner")->setNodeProperty (ids::IsVertical, false);
    taiv::test::pumpMessages();
    // Column and row are different classes, so the direction cannot change inside the existing
    // box. A new one takes its place, and the pointer has to be fetched again.
    auto* row = dynamic_cast<ParallelNodeComponent*> (box ("inner"));
    ASSERT_NE (row, nullptr);
    EXPECT_EQ (row->childNodeComponents[1]->getX(), row->childNodeComponents[0]->getRight() + 10);
    EXPECT_EQ (row->childNodeComponents[0]->getY(), row->childNodeComponents[1]->getY());

    // The canvas may be gone before the posted rebuild runs.
    node ("inner")->setNodeProperty (ids::IsVertical, true);
    // The canvas is deleted between the property change and the pump, so the posted rebuild must
    // notice that its target is gone.
    graph = nullptr;
    taiv::test::pumpMessages();
    juce::ignoreUnused (g);
}

TEST_F (CanvasFixture, TheDragModeLocksTheKnobAndSurvivesARebuild)
{
    build ({ withMacros (container ("m", "chain", { gain ("a") }), { "P1", "P2" }) });
    auto& g = show();
    auto* m = dynamic_cast<ContainerComponent*> (box ("m"));
    auto* s = dynamic_cast<MacroParameterSlider*> (m->parameters->sliders[0]);
    ASSERT_NE (s, nullptr);
    EXPECT_FALSE (s->isInDragMode());
    EXPECT_TRUE (s->slider.isEnabled());

    // The toolbar's drag button switches the strip it sits in.
    m->parameters->setMacroDragMode (true);
    EXPECT_TRUE (s->isInDragMode());
    // A disabled slider ignores the mouse, so dragging on it cannot change the parameter's value
    // by accident.
    EXPECT_FALSE (s->slider.isEnabled());

    // The description names the source by node id and parameter id instead of a pointer, so it
    // does not depend on the slider staying alive.
    auto description = s->createDragDescription();
    EXPECT_EQ (description[ids::ID].toString(), "m");
    EXPECT_EQ (description[ids::ParameterId].toString(), "P1");
    EXPECT_FALSE ((bool) description[ids::Automated]);

    // A rebuild brings the sliders back in drag mode.
    g.rebuildNodeComponents();
    // The rebuild made new sliders, so the mode must be kept somewhere that outlives them. The
    // second slider is checked to show that it applies to the whole strip.
    auto* again = dynamic_cast<MacroParameterSlider*> (dynamic_cast<ContainerComponent*> (box ("m"))->parameters->sliders[1]);
    ASSERT_NE (again, nullptr);
    EXPECT_TRUE (again->isInDragMode());

    // The tint covers the knob, not the 8 pixels above the bottom strip.
    again->setSize (100, 71);
    // The image starts fully transparent, so an alpha above 0 can only come from the paint call
    // under test.
    juce::Image img (juce::Image::ARGB, 100, 71, true);
    juce::Graphics ig (img);
    again->paintOverChildren (ig);
    EXPECT_GT (img.getPixelAt (5, 5).getAlpha(), 0);
    EXPECT_EQ (img.getPixelAt (5, 65).getAlpha(), 0);

    // The mode can also be switched on a single slider, and leaving it gives the knob back.
    again->setDragMode (false);
    EXPECT_TRUE (again->slider.isEnabled());
}

TEST_F (CanvasFixture, TheMouseOverAContainerMarksWhereANodeWouldGo)
{
    build ({ gain ("a"), gain ("b") });
    auto& g = show();
    auto* root = dynamic_cast<SerialNodeComponent*> (g.getRootComponent());
    auto* b = root->childNodeComponents[1];

    // The point is 3 pixels above b, inside the gap of 10 between the two children, which is
    // insert position 1.
    root->mouseMove (mouseEvent (root, { 5.0f, (float) b->getY() - 3.0f }, { 5.0f, (float) b->getY() - 3.0f }, {}));
    EXPECT_EQ (root->addPosition, 1);

    // A click there asks for the creation popup at that index.
    juce::Array<int> indexes;
    g.showCreationPopup = [&] (DspNetworkGraph&, NodeContainer*, int i) { indexes.add (i); };
    // The fixture's mouse position is kept in canvas coordinates, so the point is converted from
    // the root's box to match the click that follows.
    mouse = g.getLocalPoint (root, juce::Point<int> (5, b->getY() - 3));
    root->mouseDown (mouseEvent (root, { 5.0f, (float) b->getY() - 3.0f }, { 5.0f, (float) b->getY() - 3.0f }));
    EXPECT_EQ (indexes, juce::Array<int> ({ 1 }));

    // The exit resets the position to -1, so a later N key no longer finds a hovered insert point.
    root->mouseExit (mouseEvent (root, { -5.0f, -5.0f }, { -5.0f, -5.0f }, {}));
    EXPECT_EQ (root->addPosition, -1);
}
