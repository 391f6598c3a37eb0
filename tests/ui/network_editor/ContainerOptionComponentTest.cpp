/*
 * Checks the small strips beside a container's parameters: the macro toolbar, the block size box
 * and the clone strip, each made through the container's option component factory. Tests press a
 * button, pump the message loop so that the scripted dialog answer arrives, then look at the node
 * tree. The dialogs answer later, not inside the click, so several tests destroy the strip in
 * between. The last one edits clones while a second thread keeps processing.
 */
#include "dsp_network/containers/CloneNode.h"
#include "dsp_network/containers/FixBlockXComponent.h"
#include "dsp_network/containers/FixedBlockNode.h"
#include "tests/dsp_network/containers/ContainerFixture.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/ScriptedDialogAnswerer.h"
#include "ui/network_editor/CloneOptionComponent.h"
#include "ui/network_editor/ContainerOptionComponents.h"
#include "ui/network_editor/MacroToolbar.h"

#include <atomic>
#include <memory>
#include <thread>

using namespace scriptnode;
using namespace scriptnode::test;
using taiv::DialogService;
using taiv::test::ScriptedDialogAnswerer;

namespace
{
struct OptionFixture : public ContainerTest
{
    OptionFixture()
    {
        // The factories are one static set shared by all containers. The fixture keeps a copy from
        // before the installation and puts it back in the destructor, so other tests see what they
        // had.
        saved = NodeContainer::getOptionComponentFactories();
        installContainerOptionComponents();
    }

    ~OptionFixture() override { NodeContainer::getOptionComponentFactories() = saved; }

    std::unique_ptr<juce::Component> optionsOf (DspNetwork* net, const juce::String& id)
    {
        // createOptionComponent() hands over a raw pointer that the caller owns, and may return
        // null for kinds without a strip.
        return std::unique_ptr<juce::Component> (ContainerHelpers::asContainer (net->findNodeById (id))->createOptionComponent());
    }

    /** A clone container "cl" of n chains holding one probe each, all running. */
    static juce::ValueTree clones (int n)
    {
        juce::Array<juce::ValueTree> children;

        for (int i = 0; i < n; ++i)
            children.add (container ("ch" + juce::String (i + 1), "chain", { probe ("p" + juce::String (i + 1)) }));

        auto c = container ("cl", "clone", children);
        juce::ValueTree p (ids::Parameter);
        p.setProperty (ids::ID, "NumClones", nullptr);
        p.setProperty (ids::Value, (double) n, nullptr);
        c.getOrCreateChildWithName (ids::Parameters, nullptr).addChild (p, -1, nullptr);
        return c;
    }

    /** How many pixels of the area are not fully transparent. */
    static int paintedPixels (juce::Component& c, juce::Rectangle<int> area)
    {
        // The snapshot starts out transparent, so what is counted was painted by the component or
        // its children.
        auto image = c.createComponentSnapshot (c.getLocalBounds(), false, 1.0f);
        int n = 0;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                n += image.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;

        return n;
    }

    NodeContainer::OptionComponentFactories saved;
    // Shared with the installed answerer, so a test can set new answers and read the questions
    // asked at any time after installation.
    std::shared_ptr<ScriptedDialogAnswerer::Shared> answers = ScriptedDialogAnswerer::install (mc.getDialogService());
};

/** The parameter strip a toolbar sits in: it only records the drag mode. */
struct TestStrip : public juce::Component,
                   public MacroToolbar::Host
{
    // Keeps every call in order, so a test sees both how often and in which direction the mode was
    // switched.
    void setMacroDragMode (bool on) override { modes.push_back (on); }
    std::vector<bool> modes;
};
} // namespace

TEST_F (OptionFixture, EachContainerKindGetsItsOwnStrip)
{
    auto* net = build ({ container ("ch", "chain"), container ("os4", "oversample4x"), container ("os", "oversample"),
                         container ("fb", "fix32_block"), container ("fx", "fix_blockx"), clones (2) },
                       2, 64);

    const struct
    {
        const char* id;
        const char* kind;
    } cases[] = { { "ch", "toolbar" }, { "fb", "toolbar" }, { "os4", "none" }, { "os", "empty" }, { "fx", "blocksize" }, { "cl", "clone" } };

    for (auto& c : cases)
    {
        auto comp = optionsOf (net, c.id);
        // Null is tested first, as the casts below would also give null for it. "empty" is a
        // component that exists but has no children, which differs from "none".
        const juce::String kind = comp == nullptr                                          ? "none"
                                : dynamic_cast<MacroToolbar*> (comp.get()) != nullptr         ? "toolbar"
                                : dynamic_cast<CloneOptionComponent*> (comp.get()) != nullptr ? "clone"
                                : dynamic_cast<FixBlockXComponent*> (comp.get()) != nullptr   ? "blocksize"
                                : comp->getNumChildComponents() == 0                          ? "empty"
                                                                                               : "other";
        EXPECT_EQ (kind, c.kind) << c.id;
    }

    // Without the editor's factories the container layer makes no toolbar of its own.
    NodeContainer::getOptionComponentFactories() = {};
    EXPECT_EQ (optionsOf (net, "ch"), nullptr);
    EXPECT_EQ (optionsOf (net, "cl"), nullptr);
}

TEST_F (OptionFixture, MacroToolbarLaysOutAndPaintsTwoIcons)
{
    auto* net = build ({ container ("ch", "chain") }, 2, 64);
    auto comp = optionsOf (net, "ch");
    auto* bar = dynamic_cast<MacroToolbar*> (comp.get());
    ASSERT_NE (bar, nullptr);

    // Each button sits in a square of a third of the height: 40 / 3 = 13, less a margin of 3 on
    // each side, gives 7. The second square starts at 13, so its button is at 16.
    EXPECT_EQ (bar->getBounds(), juce::Rectangle<int> (0, 0, 32, 40));
    EXPECT_EQ (bar->getAddButton().getBounds(), juce::Rectangle<int> (3, 3, 7, 7));
    EXPECT_EQ (bar->getDragButton().getBounds(), juce::Rectangle<int> (3, 16, 7, 7));
    // The order of the children is fixed, with the drag button first although it is laid out below
    // the add button.
    EXPECT_EQ (bar->getChildComponent (0), &bar->getDragButton());
    EXPECT_EQ (bar->getChildComponent (1), &bar->getAddButton());
    EXPECT_TRUE (bar->getDragButton().getClickingTogglesState());
    EXPECT_FALSE (bar->getAddButton().getClickingTogglesState());

    MacroToolbar::Factory f;
    EXPECT_EQ (f.getId(), "ParameterEditIcons");
    EXPECT_FALSE (f.createPath ("add").isEmpty());
    EXPECT_FALSE (f.createPath ("drag").isEmpty());
    // Names are matched without regard to case, and an unknown name gives an empty path instead of
    // a fallback icon.
    EXPECT_FALSE (f.createPath ("Add").isEmpty());
    EXPECT_TRUE (f.createPath ("other").isEmpty());

    EXPECT_GT (paintedPixels (*bar, bar->getAddButton().getBounds()), 0);
    EXPECT_GT (paintedPixels (*bar, bar->getDragButton().getBounds()), 0);
    // Both buttons end at x = 10, so from 12 on the toolbar must leave its background transparent.
    EXPECT_EQ (paintedPixels (*bar, { 12, 0, 20, 40 }), 0);

    // A tall toolbar: squares of a third of the height, capped by the width.
    bar->setSize (20, 90);
    // A third of 90 would be 30, but the width of 20 is the limit: 20 - 6 = 14, and the second
    // button starts at 20 + 3 = 23.
    EXPECT_EQ (bar->getAddButton().getBounds(), juce::Rectangle<int> (3, 3, 14, 14));
    EXPECT_EQ (bar->getDragButton().getBounds(), juce::Rectangle<int> (3, 23, 14, 14));
}

TEST_F (OptionFixture, AddAsksForANewNameUntilItIsFree)
{
    auto* net = build ({ container ("ch", "chain") }, 2, 64);
    auto* chain = net->findNodeById ("ch");
    auto comp = optionsOf (net, "ch");
    auto* bar = dynamic_cast<MacroToolbar*> (comp.get());
    ASSERT_NE (bar, nullptr);

    // The answer is queued before the click, and the parameter exists only after the pump has
    // delivered it.
    answers->answers = { ScriptedDialogAnswerer::ok ("Gain") };
    bar->buttonClicked (&bar->getAddButton());
    taiv::test::pumpMessages();
    ASSERT_NE (chain->getParameterFromName ("Gain"), nullptr);
    ASSERT_EQ (answers->asked.size(), 1u);
    EXPECT_EQ (answers->asked[0].kind, DialogService::Kind::TextPrompt);
    EXPECT_EQ (answers->asked[0].title, "Enter Parameter");
    EXPECT_EQ (answers->asked[0].message, "Enter the parameter name");
    EXPECT_EQ (answers->asked[0].defaultText, "Parameter");

    // Taken: refused with a message, asked again until the name is new.
    answers->asked.clear();
    // Used up in order: a taken name, the message confirmed, the same name again, the message once
    // more, then a free name. Questions 0, 2 and 4 are prompts, 1 and 3 are messages.
    answers->answers = { ScriptedDialogAnswerer::ok ("Gain"), ScriptedDialogAnswerer::ok(), ScriptedDialogAnswerer::ok ("Gain"),
                         ScriptedDialogAnswerer::ok(), ScriptedDialogAnswerer::ok ("Mix") };
    bar->buttonClicked (&bar->getAddButton());

    // Each answer may bring up the next dialog in a later turn, so one pump is not enough; ten are
    // more than the five dialogs need.
    for (int i = 0; i < 10; ++i)
        taiv::test::pumpMessages();

    ASSERT_EQ (answers->asked.size(), 5u);
    EXPECT_EQ (answers->asked[1].kind, DialogService::Kind::Message);
    EXPECT_EQ (answers->asked[1].title, "Already there");
    EXPECT_EQ (answers->asked[1].message, "The parameter Gain already exists. You need to be more creative.");
    EXPECT_EQ (answers->asked[2].message, "Enter a new parameter name");
    EXPECT_EQ (answers->asked[4].message, "Enter a new parameter name");
    // Gain from the first round and Mix from this one; the refused attempts have added nothing.
    EXPECT_EQ (chain->getNumParameters(), 2);
    EXPECT_NE (chain->getParameterFromName ("Mix"), nullptr);

    // Cancelled, first time or after a refusal: nothing is added, no empty id.
    for (auto list : { std::deque<DialogService::Answer> { ScriptedDialogAnswerer::cancel() },
                       std::deque<DialogService::Answer> { ScriptedDialogAnswerer::ok ("Mix"), ScriptedDialogAnswerer::ok(),
                                                           ScriptedDialogAnswerer::cancel() } })
    {
        answers->answers = list;
        bar->buttonClicked (&bar->getAddButton());

        for (int i = 0; i < 10; ++i)
            taiv::test::pumpMessages();

        EXPECT_EQ (chain->getNumParameters(), 2);
        EXPECT_EQ (chain->getParameterFromName (""), nullptr);
    }

    // An answer that comes after the toolbar is gone changes nothing.
    answers->answers = { ScriptedDialogAnswerer::ok ("Late") };
    bar->buttonClicked (&bar->getAddButton());
    // The click has opened the dialog but its answer is still pending, so it arrives when the
    // toolbar no longer exists.
    comp.reset();
    taiv::test::pumpMessages();
    EXPECT_EQ (chain->getParameterFromName ("Late"), nullptr);
}

TEST_F (OptionFixture, DragSwitchesTheStripItSitsIn)
{
    auto* net = build ({ container ("a", "chain"), container ("b", "chain") }, 2, 64);
    TestStrip stripA, stripB;
    // Declared after the strips, so the toolbars are destroyed first and leave their parents while
    // those are still there.
    auto barA = optionsOf (net, "a"), barB = optionsOf (net, "b");
    stripA.addAndMakeVisible (*barA);
    stripB.addAndMakeVisible (*barB);
    auto& drag = dynamic_cast<MacroToolbar&> (*barA).getDragButton();

    // triggerClick() only posts the click, so each one needs a pump before the next; otherwise the
    // two modes could not be told apart.
    drag.triggerClick();
    taiv::test::pumpMessages();
    drag.triggerClick();
    taiv::test::pumpMessages();

    EXPECT_EQ (stripA.modes, (std::vector<bool> { true, false }));
    // The toolbar looks for the strip it is a child of, so the other one hears nothing.
    EXPECT_TRUE (stripB.modes.empty());
    EXPECT_FALSE (drag.getToggleState());

    // Without a strip around it the click only toggles.
    stripA.removeChildComponent (barA.get());
    drag.triggerClick();
    taiv::test::pumpMessages();
    EXPECT_TRUE (drag.getToggleState());
    EXPECT_EQ (stripA.modes.size(), 2u);
}

TEST_F (OptionFixture, BlockSizeBoxOffersTheChunkSizes)
{
    auto* net = build ({ container ("fx", "fix_blockx") }, 2, 64);
    auto comp = optionsOf (net, "fx");
    auto* box = dynamic_cast<FixBlockXComponent*> (comp.get());
    ASSERT_NE (box, nullptr);

    // The box is 128 wide with 10 pixels on either side, which makes 148.
    EXPECT_EQ (box->getBounds(), juce::Rectangle<int> (0, 0, 148, 32));
    auto& combo = box->getBlockSizeBox();
    EXPECT_EQ (combo.getBounds(), juce::Rectangle<int> (10, 0, 128, 32));

    juce::StringArray items;

    for (int i = 0; i < combo.getNumItems(); ++i)
        items.add (combo.getItemText (i));

    EXPECT_EQ (items, juce::StringArray ({ "8", "16", "32", "64", "128", "256" }));
    // The current size shows up in the box only after the message loop has run.
    taiv::test::pumpMessages();
    EXPECT_EQ (combo.getText(), "64");

    // The change is sent at once, but the node is checked after a pump, when both the stored size
    // and the chunk size it was prepared with have to be 128.
    combo.setText ("128", juce::sendNotificationSync);
    taiv::test::pumpMessages();
    EXPECT_EQ (nodeAs<FixedBlockXNode> (net, "fx")->getBlockSize(), 128);
    EXPECT_EQ (nodeAs<FixedBlockXNode> (net, "fx")->getPreparedChunkSize(), 128);
}

TEST_F (OptionFixture, CloneStripLaysOutThreeSquaresAndFollowsShowClones)
{
    auto* net = build ({ clones (2) }, 2, 64);
    // The undo at the end needs an active undo manager, and it must be on before the clicks are
    // made.
    net->setEnableUndoManager (true);
    auto* cl = nodeAs<CloneNode> (net, "cl");
    // Starts from hidden clones and without undo, so the first click below has to switch to shown.
    cl->getValueTree().setProperty (ids::ShowClones, false, nullptr);

    auto comp = optionsOf (net, "cl");
    auto* strip = dynamic_cast<CloneOptionComponent*> (comp.get());
    ASSERT_NE (strip, nullptr);

    // Three squares as wide as the strip, 24 each, with a margin of 2 around the 20 pixel buttons:
    // they start at 2, 26 and 50. Nothing is painted from 74 down.
    EXPECT_EQ (strip->getBounds(), juce::Rectangle<int> (0, 0, 24, 90));
    EXPECT_EQ (strip->getDuplicateButton().getBounds(), juce::Rectangle<int> (2, 2, 20, 20));
    EXPECT_EQ (strip->getHideButton().getBounds(), juce::Rectangle<int> (2, 26, 20, 20));
    EXPECT_EQ (strip->getDeleteButton().getBounds(), juce::Rectangle<int> (2, 50, 20, 20));
    EXPECT_EQ (strip->getDuplicateButton().getName(), "duplicate");

    for (auto* b : { &strip->getDuplicateButton(), &strip->getHideButton(), &strip->getDeleteButton() })
        EXPECT_GT (paintedPixels (*strip, b->getBounds()), 0) << b->getName();

    EXPECT_EQ (paintedPixels (*strip, { 0, 74, 24, 16 }), 0);

    EXPECT_FALSE (strip->getHideButton().getToggleState());

    for (auto shown : { true, false })
    {
        // One transaction per click, so the undo after the loop reverts only the second one and
        // brings the clones back into view.
        net->getUndoManager()->beginNewTransaction();
        strip->getHideButton().triggerClick();
        taiv::test::pumpMessages();
        EXPECT_EQ ((bool) cl->getValueTree()[ids::ShowClones], shown);
        EXPECT_EQ (strip->getHideButton().getToggleState(), shown);
    }

    net->undo();
    EXPECT_TRUE ((bool) cl->getValueTree()[ids::ShowClones]);
}

TEST_F (OptionFixture, DeleteKeepsTheFirstCloneAndDuplicateFillsToTheAnswer)
{
    auto* net = build ({ clones (6) }, 2, 64);
    auto* cl = nodeAs<CloneNode> (net, "cl");
    cl->getValueTree().setProperty (ids::DisplayedClones, "1-3", nullptr);

    auto comp = optionsOf (net, "cl");
    auto* strip = dynamic_cast<CloneOptionComponent*> (comp.get());
    ASSERT_NE (strip, nullptr);

    // "4" on six clones: the other five go, three copies of the first come.
    answers->answers = { ScriptedDialogAnswerer::ok ("4") };
    strip->buttonClicked (&strip->getDuplicateButton());
    taiv::test::pumpMessages();
    // The answer is the total number of clones, not the number to add: the first one plus three
    // copies.
    ASSERT_EQ (cl->getNumChildren(), 4);
    EXPECT_EQ (cl->getChild (0)->getId(), "ch1");
    EXPECT_EQ (net->findNodeById ("ch6"), nullptr);

    for (int i = 1; i < 4; ++i)
        EXPECT_TRUE (CloneNode::cloneTreesMatch (cl->getChild (0)->getValueTree(), cl->getChild (i)->getValueTree()));

    // Set again before the deletion: a range of clones to show would name clones that are gone, so
    // the delete button has to remove it.
    cl->getValueTree().setProperty (ids::DisplayedClones, "1-3", nullptr);
    strip->buttonClicked (&strip->getDeleteButton());
    // The tree is already trimmed when the click returns, before any message has run.
    EXPECT_EQ (cl->getNumChildren(), 1);
    EXPECT_FALSE (cl->getValueTree().hasProperty (ids::DisplayedClones));
    EXPECT_EQ (cl->getChild (0)->getId(), "ch1");

    // The removed nodes go on the next message-thread turn.
    ASSERT_NE (net->findNodeById ("ch2"), nullptr);
    taiv::test::pumpMessages();
    EXPECT_EQ (net->findNodeById ("ch2"), nullptr);

    // What they held stays among the network's unused nodes.
    ASSERT_NE (net->findNodeById ("p6"), nullptr);
    EXPECT_FALSE (net->isInsideNetworkTree (net->findNodeById ("p6")));

    // Each case starts from the count the previous one left, so the answer has to hold both
    // growing and shrinking: 4, 1, 1, 3, 1, then the maximum. Text without a number and negative
    // values come out as 1, and 999 is held at maxNumClones.
    const struct
    {
        const char* answer;
        int numClones;
    } cases[] = { { "4", 4 }, { "abc", 1 }, { "1", 1 }, { "3", 3 }, { "-5", 1 }, { "999", CloneOptionComponent::maxNumClones } };

    for (auto& c : cases)
    {
        answers->asked.clear();
        answers->answers = { ScriptedDialogAnswerer::ok (c.answer) };
        strip->buttonClicked (&strip->getDuplicateButton());
        taiv::test::pumpMessages();

        ASSERT_EQ (answers->asked.size(), 1u);
        EXPECT_EQ (answers->asked[0].message, "Enter the number of clones you want to create");
        EXPECT_EQ (cl->getNumChildren(), c.numClones) << c.answer;
        EXPECT_TRUE (net->getErrorList().getErrorText (cl).isEmpty()) << c.answer;

        // Every clone has ids of its own.
        juce::StringArray idsSeen;
        cl->forEachNode ([&] (NodeBase* n)
        {
            EXPECT_FALSE (idsSeen.contains (n->getId())) << n->getId();
            idsSeen.add (n->getId());
            // Returning false lets the walk go on, so that each node inside the container is
            // compared with those before it.
            return false;
        });
    }

    // Copies of the first clone process like it.
    answers->answers = { ScriptedDialogAnswerer::ok ("3") };
    strip->buttonClicked (&strip->getDuplicateButton());
    taiv::test::pumpMessages();
    ASSERT_EQ (cl->getNumChildren(), 3);
    // The parameter has to follow the number of children, or some of the new clones would not run.
    EXPECT_EQ ((int) cl->getParameterFromName ("NumClones")->getValue(), 3);

    auto b = makeBuffer (2, 64);
    // Read before processing, as the buffer is overwritten in place.
    const auto in = b.getSample (0, 5);
    run (net, b);
    // Each of the three clones adds the input once, so the sum is three times the input; a copy
    // that did not run would lower it.
    EXPECT_FLOAT_EQ (b.getSample (0, 5), 3.0f * in);
}

TEST_F (OptionFixture, DuplicateAnsweredAfterTheStripIsGoneAddsNothing)
{
    auto* net = build ({ clones (2) }, 2, 64);
    auto* cl = nodeAs<CloneNode> (net, "cl");
    auto comp = optionsOf (net, "cl");
    auto* strip = dynamic_cast<CloneOptionComponent*> (comp.get());
    ASSERT_NE (strip, nullptr);

    answers->answers = { ScriptedDialogAnswerer::ok ("5") };
    strip->buttonClicked (&strip->getDuplicateButton());
    comp.reset();
    taiv::test::pumpMessages();
    // One clone is left, not two: the click removes the others at once and only the filling waits
    // for the answer, which comes too late here.
    EXPECT_EQ (cl->getNumChildren(), 1);
}

TEST_F (OptionFixture, FillAndTrimWhileAnotherThreadProcesses)
{
    auto* net = build ({ clones (3) }, 2, 64);
    auto* cl = nodeAs<CloneNode> (net, "cl");
    auto comp = optionsOf (net, "cl");
    auto* strip = dynamic_cast<CloneOptionComponent*> (comp.get());
    ASSERT_NE (strip, nullptr);

    // Both counters are used by two threads, so they are atomic; the main thread reads numBlocks
    // to know that processing is under way.
    std::atomic<bool> stop { false };
    std::atomic<int> numBlocks { 0 };

    std::thread audio ([&]
    {
        // The thread registers itself before its first block and unregisters itself before it
        // ends, so both calls have to stay inside the lambda.
        mc.getKillStateHandler().registerAudioThread();
        juce::AudioBuffer<float> b (2, 64);

        while (! stop.load())
        {
            // Processing writes into the same buffer, so it is reset for each block; otherwise the
            // summed clones would make the signal grow without end.
            b.clear();
            b.setSample (0, 0, 1.0f);
            ProcessBlockData d { const_cast<float**> (b.getArrayOfWritePointers()), nullptr, 64, 0, 2 };
            holder.processActiveNetwork (d);
            ++numBlocks;
        }

        mc.getKillStateHandler().unregisterAudioThread();
    });

    // Waits until two blocks are done, so the edits really overlap with processing instead of
    // finishing before the thread has started. From here to the join only EXPECT is used: an
    // ASSERT would return early, and destroying a thread that was not joined ends the program.
    while (numBlocks.load() < 2)
        std::this_thread::yield();

    for (int round = 0; round < 8; ++round)
    {
        // Gives 2, 3, 4, 5 and then the same again. Odd rounds also trim to one clone, so the
        // filling starts from one clone in some rounds and from several in others.
        answers->answers = { ScriptedDialogAnswerer::ok (juce::String (2 + round % 4)) };
        strip->buttonClicked (&strip->getDuplicateButton());
        taiv::test::pumpMessages();
        EXPECT_EQ (cl->getNumChildren(), 2 + round % 4);

        if ((round & 1) != 0)
        {
            strip->buttonClicked (&strip->getDeleteButton());
            taiv::test::pumpMessages();
            EXPECT_EQ (cl->getNumChildren(), 1);
        }
    }

    const auto before = numBlocks.load();

    // The first of these blocks may have begun before the last edit, but the second began after
    // it, so the final state has been processed too.
    while (numBlocks.load() < before + 2)
        std::this_thread::yield();

    stop = true;
    // The thread uses locals of this test by reference, so it must have ended before they go and
    // before the error list is read.
    audio.join();
    EXPECT_TRUE (net->getErrorList().isEmpty());
}
