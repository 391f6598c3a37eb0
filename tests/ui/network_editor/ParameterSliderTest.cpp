#include "tests/support/JuceAssertionTrap.h"
#include "tests/ui/network_editor/NetworkEditorFixture.h"
#include "tests/widgets/data_editors/MouseEvents.h"
#include "ui/network_editor/DefaultParameterNodeComponent.h"
#include "ui/network_editor/ParameterSlider.h"

using namespace scriptnode;
using namespace scriptnode::test;

namespace
{
struct Knobs : public NetworkEditorFixture
{
    std::unique_ptr<ParameterSlider> knob (const juce::String& nodeId, int index)
    {
        auto k = std::make_unique<ParameterSlider> (node (nodeId), index);
        k->setSize (100, 66);
        taiv::test::pumpMessages();
        return k;
    }

    juce::ValueTree macroList() const
    {
        return node ("macros")->getValueTree().getChildWithName (ids::Parameters).getChild (0).getChildWithName (ids::Connections);
    }

    static juce::Colour pixel (juce::Component& c, int x, int y)
    {
        auto image = c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
        return image.getPixelAt (x, y);
    }
};

/** A drag source that sits inside the node component of a node. */
struct SourceInNode
{
    explicit SourceInNode (NodeBase* n) : component (n)
    {
        component.addAndMakeVisible (source);
    }

    NodeComponent component;
    juce::Component source;
};
} // namespace

TEST_F (Knobs, FollowTheTreeOfTheirParameter)
{
    auto k = knob ("a", 0);
    EXPECT_EQ (k->getName(), "Gain");
    EXPECT_EQ (k->getTooltip(), "a.Gain");
    EXPECT_TRUE (k->isEnabled());
    EXPECT_FALSE (k->learnable) << "only knobs of the root node take links";

    auto tree = parameterTree (node ("a"), "Gain");
    network->getUndoManager()->clearUndoHistory();
    setRange (tree, 0.0, 2.0, 0.5, 1.0);
    tree.setProperty (ids::Value, 1.0, nullptr);
    taiv::test::pumpMessages();

    EXPECT_DOUBLE_EQ (k->getValue(), 1.0);
    EXPECT_DOUBLE_EQ (k->getMaximum(), 2.0);
    EXPECT_DOUBLE_EQ (k->getInterval(), 0.5);
    EXPECT_FALSE (network->getUndoManager()->canUndo()) << "a value from the tree is not written back";

    k->setValue (1.5, juce::sendNotificationSync);
    EXPECT_DOUBLE_EQ ((double) tree[ids::Value], 1.5);
    EXPECT_TRUE (network->getUndoManager()->canUndo()) << "a user change goes through the undo manager";
}

TEST_F (Knobs, ValueTexts)
{
    auto mode = knob ("five", 0);

    struct Case { double value; const char* text; };
    const Case names[] = { { 1.7, "On" }, { -0.5, "Off" }, { -1.5, "" }, { 2.0, "" }, { 0.0, "Off" } };

    for (const auto& c : names)
        EXPECT_EQ (mode->getTextFromValue (c.value), c.text) << c.value;

    EXPECT_DOUBLE_EQ (mode->getValueFromText ("On"), 1.0);
    EXPECT_DOUBLE_EQ (mode->getValueFromText ("3.5"), 3.5);

    EXPECT_EQ (knob ("five", 1)->getTextFromValue (1.27), "1.27") << "a span of 4 gives two decimals";
    EXPECT_EQ (knob ("five", 2)->getTextFromValue (1.27), "1.3");

    // Values that are no ints name nothing; a NaN is written as a word.
    for (const double v : { std::numeric_limits<double>::quiet_NaN(), 1.0e300, -2147483649.0 })
        EXPECT_EQ (mode->getTextFromValue (v), "") << v;

    EXPECT_EQ (knob ("five", 2)->getTextFromValue (std::numeric_limits<double>::quiet_NaN()), "nan");
}

TEST_F (Knobs, AConnectedKnobIsDisabledAndADoubleClickFreesIt)
{
    auto k = knob ("a", 0);
    auto* gain = node ("a")->getParameterFromName ("Gain");

    ASSERT_TRUE (gain->addConnectionFrom (request ("macros", "Param1")).isObject());
    taiv::test::pumpMessages();
    EXPECT_FALSE (k->isEnabled());
    EXPECT_TRUE (k->automated);
    EXPECT_TRUE (k->isRunning()) << "the flash ring polls only while connected";

    k->mouseDoubleClick (taiv::test::mouseEventAt (*k, { 50.0f, 30.0f }, taiv::test::leftButton, { -1.0f, -1.0f }, 2));
    taiv::test::pumpMessages();

    EXPECT_FALSE ((bool) gain->data.getProperty (ids::Automated, false));
    EXPECT_EQ (macroList().getNumChildren(), 0);
    EXPECT_TRUE (k->isEnabled());
    EXPECT_FALSE (k->isRunning());
}

TEST_F (Knobs, TheFlashRingLightsOnMovesAndFadesInThirteenTicks)
{
    auto k = knob ("a", 0);
    auto* gain = node ("a")->getParameterFromName ("Gain");
    gain->addConnectionFrom (request ("macros", "Param1"));
    taiv::test::pumpMessages();

    gain->data.setProperty (ids::Value, 0.5, nullptr);
    k->timerCallback();
    EXPECT_FLOAT_EQ (k->modulationFlash, 1.0f);

    int ticks = 0;

    while (k->modulationFlash > 0.0f && ticks < 100)
    {
        k->timerCallback();
        ++ticks;
    }

    EXPECT_EQ (ticks, 13);

    k->setSize (100, 66);
    auto lit = [&] { return pixel (*k, 50 - 15, 27 + 0); };
    gain->data.setProperty (ids::Value, 0.9, nullptr);
    k->timerCallback();
    EXPECT_GT (lit().getBrightness(), 0.5f) << "the ring's left edge at full brightness";
}

TEST_F (Knobs, DropsConnectTheDraggedSource)
{
    auto k = knob ("a", 0);
    SourceInNode own (node ("a"));
    SourceInNode mod (node ("mod"));
    juce::Component loose;

    using Details = juce::DragAndDropTarget::SourceDetails;
    const auto description = request ("mod", {}, true);

    EXPECT_FALSE (k->isInterestedInDragSource (Details (description, k.get(), {})));
    EXPECT_FALSE (k->isInterestedInDragSource (Details (description, &loose, {}))) << "no node component above";

    EXPECT_FALSE (k->isInterestedInDragSource (Details (description, &own.source, {})));
    EXPECT_TRUE (k->dragRefused) << "its own node";

    k->itemDragExit (Details (description, &own.source, {}));
    EXPECT_FALSE (k->dragRefused);

    ASSERT_TRUE (k->isInterestedInDragSource (Details (description, &mod.source, {})));
    k->itemDragEnter (Details (description, &mod.source, {}));
    EXPECT_EQ (k->dropHighlight, 1);
    EXPECT_EQ (pixel (*k, 0, 30), juce::Colour (0xff90ffb1)) << "the outline of an accepted drag";

    k->itemDropped (Details (description, &mod.source, {}));
    EXPECT_EQ (k->dropHighlight, -1);
    EXPECT_TRUE (k->currentConnection.isObject());
    taiv::test::pumpMessages();
    EXPECT_FALSE (k->isEnabled());
    EXPECT_EQ (node ("mod")->getValueTree().getChildWithName (ids::ModulationTargets).getNumChildren(), 1);
}

TEST_F (Knobs, TheKnobAreaAndItsProportion)
{
    EXPECT_EQ (ParameterKnobLookAndFeel::getKnobArea (100, 66), juce::Rectangle<int> (26, 3, 48, 48));
    EXPECT_EQ (ParameterKnobLookAndFeel::getKnobArea (100, 40), juce::Rectangle<int> (26, -1, 48, 48));

    struct Case { double value, start, end, skew; float p; };
    const Case cases[] = {
        { 0.5, 0.0, 1.0, 2.0, 0.25f },
        { -1.0, 0.0, 1.0, 1.0, 0.0f },
        { 3.0, 0.0, 1.0, 1.0, 1.0f },
        { 0.0, 0.0, 0.0, 1.0, 0.0f },
    };

    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (ParameterKnobLookAndFeel::getKnobProportion (c.value, c.start, c.end, c.skew), c.p) << c.value;
}

TEST_F (Knobs, TheLabelShowsTheNameAndIsPaintedBelowTheKnob)
{
    auto k = knob ("five", 3);
    ParameterKnobLookAndFeel::SliderLabel* label = nullptr;

    for (auto* c : k->getChildren())
        if (auto* l = dynamic_cast<ParameterKnobLookAndFeel::SliderLabel*> (c))
            label = l;

    ASSERT_NE (label, nullptr);
    EXPECT_EQ (label->getText(), "Bipolar");
    EXPECT_EQ (label->getBounds(), juce::Rectangle<int> (0, 48, 100, 18));
    EXPECT_EQ (label->findColour (juce::Label::textColourId), juce::Colours::white);

    juce::Image image (juce::Image::ARGB, 100, 66, true);
    juce::Graphics g (image);
    k->paintEntireComponent (g, false);
    EXPECT_GT (image.getPixelAt (50, 27).getAlpha(), 0) << "the knob is drawn in its area";

    auto* button = &k->rangeButton;
    EXPECT_EQ (button->getBounds(), juce::Rectangle<int> (2, 2, 14, 14));
}

//==============================================================================
TEST_F (Knobs, NodeComponentsLayTheirKnobsOutInRows)
{
    struct Case
    {
        int w, h;
        std::vector<juce::Rectangle<int>> expected;
    };

    // "five" has 5 parameters.
    const Case cases[] = {
        { 520, 120, { { 10, 34, 100, 66 }, { 110, 34, 100, 66 }, { 210, 34, 100, 66 }, { 310, 34, 100, 66 }, { 410, 34, 100, 66 } } },
        { 320, 170, { { 10, 34, 100, 66 }, { 110, 34, 100, 66 }, { 210, 34, 100, 66 }, { 60, 100, 100, 60 }, { 160, 100, 100, 60 } } },
        { 90, 400, { { -5, 34, 70, 66 }, { -5, 100, 70, 66 }, { -5, 166, 70, 66 }, { -5, 232, 70, 66 }, { -5, 298, 70, 66 } } },
    };

    DefaultParameterNodeComponent c (node ("five"));
    ASSERT_EQ (c.sliders.size(), 5);

    for (const auto& cs : cases)
    {
        c.setSize (cs.w, cs.h);

        for (int i = 0; i < 5; ++i)
            EXPECT_EQ (c.sliders[i]->getBounds(), cs.expected[i]) << cs.w << " x " << cs.h << " knob " << i;
    }

    auto* extra = new juce::Component();
    extra->setSize (10, 40);
    c.setExtraComponent (extra);
    c.setSize (520, 200);
    EXPECT_EQ (extra->getBounds(), juce::Rectangle<int> (10, 34, 500, 40)) << "the extra editor keeps its height";
    EXPECT_EQ (c.sliders[0]->getY(), 84);
}

TEST_F (Knobs, AddingAParameterRebuildsTheKnobs)
{
    DefaultParameterNodeComponent c (node ("a"));
    ASSERT_EQ (c.sliders.size(), 1);
    juce::Component::SafePointer<ParameterSlider> first (c.sliders[0]);

    auto t = parameterTree (node ("a"), "Gain").createCopy();
    t.setProperty (ids::ID, "Extra", nullptr);
    node ("a")->getValueTree().getChildWithName (ids::Parameters).appendChild (t, nullptr);
    taiv::test::pumpMessages();

    EXPECT_EQ (c.sliders.size(), node ("a")->getNumParameters());
    EXPECT_EQ (first, nullptr) << "every knob was made again";
}

//==============================================================================
#include "ui/floating_tiles/ZoomableViewport.h"
#include "ui/network_editor/MacroPropertyEditor.h"

TEST_F (Knobs, ARightClickOpensTheConnectionEditorInTheViewport)
{
    auto* content = new juce::Component();
    content->setSize (800, 600);
    taiv::ZoomableViewport viewport (content);
    viewport.setSize (800, 600);

    auto* k = new ParameterSlider (node ("a"), 0);
    content->addAndMakeVisible (k);
    k->setBounds (10, 10, 100, 66);
    taiv::test::pumpMessages();

    k->mouseDown (taiv::test::mouseEventAt (*k, { 50.0f, 30.0f }, taiv::test::rightButton));
    ASSERT_NE (viewport.getModalWindow(), nullptr);
    auto* editor = dynamic_cast<MacroPropertyEditor*> (viewport.getModalWindow()->getContent());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getName(), "Edit Parameter");
    EXPECT_FALSE (editor->sourceMode);

    viewport.showModalWindow (nullptr, {});
    delete k;
}

TEST_F (Knobs, RootKnobsHandTheirParameterToAWaitingLink)
{
    auto net = makeNetwork ("rooted");
    addMacro (net.getChild (0), "Root1", 0.0, 4.0);
    juce::ValueTree state ("Processor");
    state.getOrCreateChildWithName ("Networks", nullptr).addChild (net, -1, nullptr);
    TestHolder rootHolder (&mc);
    rootHolder.restoreNetworks (state);
    auto* root = rootHolder.getActiveNetwork()->getRootNode();
    ASSERT_EQ (root->getNumParameters(), 1);

    ParameterSlider::ParameterLinkInfo received;
    int calls = 0;
    ParameterSlider::setPendingLinkFunction ([&] (const ParameterSlider::ParameterLinkInfo& info)
    {
        received = info;
        ++calls;
        return true;
    });

    ParameterSlider k (root, 0);
    k.setSize (100, 66);
    taiv::test::pumpMessages();
    EXPECT_TRUE (k.learnable);

    k.mouseDown (taiv::test::mouseEventAt (k, { 50.0f, 30.0f }));
    EXPECT_EQ (calls, 1);
    EXPECT_EQ (received.parameterId, "Root1");
    EXPECT_EQ (received.text, "Root1");
    EXPECT_DOUBLE_EQ (received.range.end, 4.0);

    auto gain = knob ("a", 0);
    gain->mouseDown (taiv::test::mouseEventAt (*gain, { 50.0f, 30.0f }));
    EXPECT_EQ (calls, 1) << "only root knobs are linked";

    ParameterSlider::setPendingLinkFunction ({});
}

TEST_F (Knobs, TheLabelFollowsAgainHoweverItsEditorCloses)
{
    auto k = knob ("five", 1);
    ParameterKnobLookAndFeel::SliderLabel* label = nullptr;

    for (auto* c : k->getChildren())
        if (auto* l = dynamic_cast<ParameterKnobLookAndFeel::SliderLabel*> (c))
            label = l;

    ASSERT_NE (label, nullptr);
    const taiv::test::OffTheScreenFocus offTheScreen;

    for (bool discard : { true, false })
    {
        label->showEditor();
        ASSERT_NE (label->getCurrentTextEditor(), nullptr);
        EXPECT_FALSE (label->textUpdatesEnabled);
        EXPECT_EQ (label->getCurrentTextEditor()->getText(), "1.00") << "the value text to edit";

        label->hideEditor (discard);
        EXPECT_TRUE (label->textUpdatesEnabled) << (discard ? "escape" : "focus lost");
    }
}
