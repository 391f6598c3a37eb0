/*
 * Tests the editor frame as a whole: a bar of action buttons above a zoomable viewport that holds
 * the canvas. Clicks and content swaps finish later than the call that starts them, so the tests
 * pump the message loop or move a fake clock before they check the result. The bar has to follow
 * the content of the viewport, including content that is no canvas.
 */
#include "tests/ui/network_canvas/CanvasFixture.h"

#include "ui/network_editor/DspNetworkEditorFrame.h"

using namespace scriptnode;
using namespace scriptnode::test;

namespace
{
/** The frame over the fixture's network, on a clock the test moves. */
struct Frame : public CanvasFixture
{
    DspNetworkEditorFrame& open()
    {
        // The lambda reads the member at the time of the call, so a later change to now is seen by
        // the frame without telling it.
        frame = std::make_unique<DspNetworkEditorFrame> (network, [this] { return now; });
        frame->setVisible (true);
        taiv::test::pumpMessages();
        return *frame;
    }

    /** Runs a content swap of the viewport to its end. */
    void swapTo (juce::Component* next)
    {
        auto& v = frame->getViewport();
        v.setNewContent (next, nullptr);
        // The swap waits for swapDelay to pass. Moving the clock by just that amount and calling
        // the timer by hand completes it without real waiting.
        now += (juce::uint32) taiv::ZoomableViewport::swapDelay;
        v.timerCallback();
    }

    ~Frame() override
    {
        // The frame goes first, while the fixture's network still exists, since base class members
        // outlive this destructor body. Pumping then handles messages that are still queued.
        frame = nullptr;
        taiv::test::pumpMessages();
    }

    juce::uint32 now = 1000;
    std::unique_ptr<DspNetworkEditorFrame> frame;
};
} // namespace

TEST_F (Frame, TheBarActsOnTheCanvasShownNow)
{
    build ({ gain ("a") });
    auto& f = open();
    ASSERT_NE (f.getGraph(), nullptr);
    EXPECT_EQ (f.getBarNetwork(), network);

    for (auto* text : { "Add", "Fit", "Cables", "Signal", "Freeze", "Undo", "Redo" })
        EXPECT_NE (f.findActionButton (text), nullptr) << text;

    EXPECT_EQ (f.getViewport().getY(), DspNetworkEditorFrame::barHeight);
    EXPECT_EQ (f.getViewport().getHeight(), f.getHeight() - DspNetworkEditorFrame::barHeight);

    const bool cables = f.getGraph()->showCables;
    // triggerClick() posts the click instead of running it, so the flag changes no earlier than
    // the next pump. Comparing with the old value keeps the test independent of the default.
    f.findActionButton ("Cables")->triggerClick();
    taiv::test::pumpMessages();
    EXPECT_NE (f.getGraph()->showCables, cables);

    auto* um = network->getUndoManager();
    // A transaction on either side of the change makes the fold one undo step of its own, so a
    // single click on Undo reverts it and nothing else.
    um->beginNewTransaction();
    node ("a")->getValueTree().setProperty (ids::Folded, true, um);
    um->beginNewTransaction();
    f.findActionButton ("Undo")->triggerClick();
    taiv::test::pumpMessages();
    EXPECT_FALSE ((bool) node ("a")->getValueTree()[ids::Folded]);
    f.findActionButton ("Redo")->triggerClick();
    taiv::test::pumpMessages();
    EXPECT_TRUE ((bool) node ("a")->getValueTree()[ids::Folded]);

    // The bar's strip and the zoom at its right end, painted headless.
    const auto image = f.createComponentSnapshot (f.getLocalBounds(), true, 1.0f);
    // This pixel is 70 px from the right edge and 3 px down, inside the bar's strip and above the
    // viewport.
    EXPECT_EQ (image.getPixelAt (f.getWidth() - 70, 3), juce::Colour (0xff262626));
    EXPECT_TRUE (f.getZoomText().endsWith ("%"));
}

TEST_F (Frame, ASwapOfTheViewRebuildsTheBarForTheNewContent)
{
    build ({ gain ("a") });
    auto& f = open();
    // A SafePointer turns null when its component is deleted, which lets the test prove that the
    // old button was destroyed and not just hidden.
    juce::Component::SafePointer<juce::Button> oldFit (f.findActionButton ("Fit"));

    // Something that is not a canvas: no actions to offer.
    auto* plain = new juce::Component();
    plain->setSize (100, 100);
    swapTo (plain);
    EXPECT_EQ (f.getGraph(), nullptr);
    EXPECT_EQ (oldFit, nullptr) << "the old bar is gone";
    EXPECT_TRUE (f.actionButtons.isEmpty());
    EXPECT_EQ (f.getBarNetwork(), nullptr);

    // A canvas again: a new bar, bound to it.
    swapTo (new DspNetworkGraph (network));
    ASSERT_NE (f.getGraph(), nullptr);
    EXPECT_EQ (f.getBarNetwork(), network);
    ASSERT_NE (f.findActionButton ("Fit"), nullptr);
    EXPECT_FALSE (f.findActionButton ("Fit")->getBounds().isEmpty()) << "laid out after the rebuild";
}
