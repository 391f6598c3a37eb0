/*
 * Checks the overlay that covers the interface while a problem state is set: its text, button
 * layout, blurred backdrop, hiding and button actions. States are switched on and off with
 * setState; several can be set together, and the lowest number decides what is shown. Clicks are
 * made by passing a button straight to buttonClicked. Dialogs that follow are answered from a
 * script, which also records what was asked, so those tests run the message loop before they look.
 */
#include "controller/FrontendHandler.h"
#include "controller/MainController.h"
#include "controller/SampleManager.h"
#include "tests/support/AudioRoadFixtures.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/ScriptedDialogAnswerer.h"
#include "tests/widgets/look_and_feel/PaintHelpers.h"
#include "ui/frontend/DeactiveOverlay.h"
#include "ui/frontend/ModalBaseWindow.h"

#include <gtest/gtest.h>

namespace taiv::test
{

namespace
{
/** A bright interface under the overlay, in a window that takes dialogs. */
struct OverlayHost : public juce::Component,
                     public ModalBaseWindow
{
    // Solid white makes the darkening measurable: whatever the overlay paints on top shows as a
    // drop from 255.
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::white); }
};
} // namespace

// Members are built in the order they are declared and destroyed in reverse, so the overlay goes
// before its host, and both go before the controller the overlay points to.
struct DeactiveOverlayFixture : public ::testing::Test
{
    DeactiveOverlayFixture()
    {
        host.setSize (600, 400);
        host.addAndMakeVisible (overlay);
        overlay.setBounds (host.getLocalBounds());
        // Each test begins with this state cleared, whatever construction left behind.
        overlay.setState (DeactiveOverlay::SampleFolderMissing, false);
    }

    ~DeactiveOverlayFixture() override
    {
        // Runs before any member is destroyed: the overlay leaves its host, then queued messages
        // are delivered while their targets still exist.
        host.removeChildComponent (&overlay);
        pumpMessages();
    }

    // Declared first, so it is in place before the controller is constructed.
    TemporaryHome home; // the sample link and the default sample folder are the test's own
    MainController mc;
    // Shared with the installed answerer: a test queues replies in answers and reads the recorded
    // questions from asked.
    std::shared_ptr<ScriptedDialogAnswerer::Shared> answers = ScriptedDialogAnswerer::install (mc.getDialogService());
    OverlayHost host;
    DeactiveOverlay overlay { &mc };
};

TEST_F (DeactiveOverlayFixture, HiddenAndEmptyUntilAStateIsSet)
{
    EXPECT_FALSE (overlay.isVisible());
    EXPECT_TRUE (overlay.getText().isEmpty());
    EXPECT_EQ (overlay.getFadeSteps(), 0);
}

TEST_F (DeactiveOverlayFixture, TextOfTheLowestStateAndItsButtons)
{
    struct Case
    {
        std::vector<int> states;
        juce::String text;
        bool install, choose, ignore;
        juce::String ignoreText;
    };

    overlay.customMessage = "custom";

    // In the row with 9 and 10 the text and buttons equal those of 9 alone: 10 by itself would
    // show the ignore button, but the lower number wins. States 8, 11 and 12 take the custom
    // message and differ in whether a button dismisses them and what it says.
    const Case cases[] = {
        { { 10 }, "The sample directory could not be located. \nClick below to choose the sample folder.", false, true, true, "Ignore" },
        { { 9 }, "Please click below to install the samples from the downloaded archive or point to the location where you've already installed the samples.", true, true, false, "" },
        { { 9, 10 }, "Please click below to install the samples from the downloaded archive or point to the location where you've already installed the samples.", true, true, false, "" },
        { { 11 }, "custom", false, false, true, "Ignore" },
        { { 12 }, "custom", false, false, true, "OK" },
        { { 8 }, "custom", false, false, false, "" },
        { { 0 }, "The application directory is not found. (The installation seems to be broken. Please reinstall this software.)", false, false, false, "" },
    };

    for (const auto& c : cases)
    {
        overlay.clearAllStates();

        // Buttons keep what earlier steps left: start from all hidden.
        overlay.getChooseButton().setVisible (false);
        overlay.getIgnoreButton().setVisible (false);

        for (auto s : c.states)
            overlay.setState (s, true);

        // Names the first state of the row in a failure message, since the rows share these
        // checks.
        SCOPED_TRACE (c.states.front());
        EXPECT_TRUE (overlay.isVisible());
        EXPECT_EQ (overlay.getText(), c.text);
        // The loop does not reset this button, yet the row for 11 expects it hidden right after a
        // row with 9 showed it.
        EXPECT_EQ (overlay.getInstallButton().isVisible(), c.install);
        EXPECT_EQ (overlay.getChooseButton().isVisible(), c.choose);
        EXPECT_EQ (overlay.getIgnoreButton().isVisible(), c.ignore);

        if (c.ignore)
        {
            EXPECT_EQ (overlay.getIgnoreButton().getButtonText(), c.ignoreText);
        }
    }
}

TEST_F (DeactiveOverlayFixture, LayoutOfTheFolderAndInstallStates)
{
    overlay.setState (DeactiveOverlay::SampleFolderMissing, true);
    const auto choose = overlay.getChooseButton().getBounds();
    // In the 600 by 400 overlay this is x 200, y 184, so the ignore button starts at y 224.
    EXPECT_EQ (choose, overlay.getLocalBounds().withSizeKeepingCentre (200, 32));
    EXPECT_EQ (overlay.getIgnoreButton().getBounds(), choose.withY (choose.getY() + 40));

    // Both states are set now and the layout follows the lower one, which also hides the ignore
    // button shown a moment ago.
    overlay.setState (DeactiveOverlay::NoSamplesInstalled, true);
    // The two buttons touch: 175 + 32 = 207, and 207 + 18 = 225. Together they form a block 50
    // high around the middle at 200.
    EXPECT_EQ (overlay.getInstallButton().getBounds(), juce::Rectangle<int> (200, 175, 200, 32));
    EXPECT_EQ (overlay.getChooseButton().getBounds(), juce::Rectangle<int> (200, 207, 200, 18));
    EXPECT_FALSE (overlay.getIgnoreButton().isVisible());
}

TEST_F (DeactiveOverlayFixture, DarkensABlurredSnapshotTakenOncePerAppearance)
{
    overlay.setState (DeactiveOverlay::DismissableError, true);
    // Messages run before the count is read, so work queued by the appearance is included.
    pumpMessages();

    EXPECT_EQ (overlay.getNumSnapshotsTaken(), 1);
    ASSERT_TRUE (overlay.getBlurredBackground().isValid());
    EXPECT_EQ (overlay.getDarkeningAlpha(), 168);

    // White under black at alpha 168, give or take the noise.
    const auto image = paintComponent (overlay);
    const auto corner = image.getPixelAt (1, 1);
    EXPECT_EQ (corner.getAlpha(), 255);
    // White keeps 255 - 168 = 87, so values from 71 to 103 pass.
    EXPECT_NEAR (corner.getRed(), 255 - 168, 16);

    // A second message only changes text and layout: no new snapshot.
    overlay.customMessage = "second";
    overlay.setState (DeactiveOverlay::DismissableInfo, true);
    pumpMessages();
    EXPECT_EQ (overlay.getNumSnapshotsTaken(), 1);
}

TEST_F (DeactiveOverlayFixture, ClearingTheLastStateHidesAtTheFirstTick)
{
    overlay.setState (DeactiveOverlay::DismissableError, true);
    pumpMessages();

    overlay.setState (DeactiveOverlay::DismissableError, false);
    // Text goes at once, but the component stays visible until the timer has ticked.
    EXPECT_TRUE (overlay.isVisible());
    EXPECT_EQ (overlay.getFadeSteps(), 1);
    EXPECT_TRUE (overlay.getText().isEmpty());

    // Called directly, so the test does not depend on the timer's real interval.
    overlay.timerCallback();
    EXPECT_FALSE (overlay.isVisible());
    EXPECT_FALSE (overlay.isTimerRunning());

    // The next appearance takes a new snapshot.
    overlay.setState (DeactiveOverlay::DismissableError, true);
    pumpMessages();
    EXPECT_EQ (overlay.getNumSnapshotsTaken(), 2);
}

TEST_F (DeactiveOverlayFixture, IgnoreButtonDismissesByState)
{
    auto& handler = mc.getSampleManager().getProjectHandler();
    // Set to false first, otherwise the check after the click would pass without the click doing
    // anything.
    handler.setAllSamplesFound (false);

    overlay.setState (DeactiveOverlay::SampleFolderMissing, true);
    overlay.buttonClicked (&overlay.getIgnoreButton());
    EXPECT_TRUE (handler.areSamplesFound());
    EXPECT_FALSE (overlay.check (DeactiveOverlay::SampleFolderMissing));

    // Error and info go together.
    overlay.setState (DeactiveOverlay::DismissableError, true);
    overlay.setState (DeactiveOverlay::DismissableInfo, true);
    overlay.buttonClicked (&overlay.getIgnoreButton());
    EXPECT_FALSE (overlay.hasAnyState());
}

TEST_F (DeactiveOverlayFixture, ChooseAsksFirstWhileNoSamplesAreInstalled)
{
    overlay.setState (DeactiveOverlay::NoSamplesInstalled, true);

    // OK: the folder chooser comes next, which this answer cancels.
    answers->answers.push_back (ScriptedDialogAnswerer::ok());
    answers->answers.push_back (ScriptedDialogAnswerer::cancel());
    overlay.buttonClicked (&overlay.getChooseButton());
    // The loop is run twice because the second dialog comes only after the first has been
    // answered.
    pumpMessages();
    pumpMessages();

    ASSERT_EQ (answers->asked.size(), 2u);
    EXPECT_EQ (answers->asked[0].title, "Have you installed the samples yet");
    EXPECT_EQ (answers->asked[0].icon, DialogService::Question);
    EXPECT_EQ (answers->asked[1].kind, DialogService::Kind::Folder);
    EXPECT_EQ (answers->asked[1].title, "Select Sample Location");
    // Cancelling the folder chooser leaves the problem unsolved, so the state stays set.
    EXPECT_TRUE (overlay.check (DeactiveOverlay::NoSamplesInstalled));

    // Cancel: the installer's first message instead.
    answers->asked.clear();
    overlay.buttonClicked (&overlay.getChooseButton());
    pumpMessages();
    pumpMessages();

    // The installer may go on asking, so the number is a lower bound and just the second question
    // is pinned down.
    ASSERT_GE (answers->asked.size(), 2u);
    EXPECT_EQ (answers->asked[1].title, "Choose the Sample Archive");
}

} // namespace taiv::test
