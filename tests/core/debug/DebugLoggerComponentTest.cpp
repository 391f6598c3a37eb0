/*
 * Checks the bar that shows the debug logger's state: its controls, its painting and its reaction
 * to the log. The bar listens to the logger, appears when the log opens, hides when it closes and
 * flashes after problems were written. The tests run without a message loop: they call paint,
 * buttonClicked and both timerCallback methods by hand. A logged problem therefore reaches the bar
 * only after logger.timerCallback(), and a flash ends only with bar.timerCallback().
 */
#include "core/debug/DebugLoggerComponent.h"
#include "tests/core/debug/LoggerTestSupport.h"

using namespace taiv;
using namespace taiv::test;

namespace
{
struct LoggerBarTest : public ::testing::Test
{
    LoggerBarTest()
    {
        bar.setSize (800, 90);
    }

    // Calls paint() directly, which draws the bar's own content without its child components.
    // Pixels counted in this image therefore come from the bar and not from its buttons. The image
    // starts out transparent, so nothing is left over from an earlier painting.
    juce::Image paintBar()
    {
        juce::Image image (juce::Image::ARGB, bar.getWidth(), bar.getHeight(), true);
        juce::Graphics g (image);
        bar.paint (g);
        return image;
    }

    // Counts nearly white pixels as a measure of drawn text. The tests compare counts instead of
    // exact pixels, so the result does not hang on how a font is rendered.
    static int countBrightPixels (const juce::Image& image, juce::Rectangle<int> area)
    {
        int n = 0;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                n += image.getPixelAt (x, y).getBrightness() > 0.9f ? 1 : 0;

        return n;
    }

    // The order matters: the logger takes the environment's address and the bar refers to the
    // logger. Members are destroyed in reverse, so the bar can still sign off from a living
    // logger.
    TemporaryHome home;
    FakeEnvironment environment;
    DebugLogger logger { &environment };
    DebugLoggerComponent bar { logger };
};
} // namespace

TEST_F (LoggerBarTest, Controls)
{
    // The log has not been opened here and the bar was not shown, so the getters themselves have
    // to create the controls.
    EXPECT_EQ (bar.getOpenFolderButton().getButtonText(), "Open log folder");
    EXPECT_EQ (bar.getStopButton().getButtonText(), "Stop & show file");
    EXPECT_EQ (bar.getLevelSelector().getName(), "Warning Level");
    EXPECT_EQ (bar.getLevelSelector().getNumItems(), 3);
    EXPECT_EQ (bar.getLevelSelector().getItemText (0), "Low");
    EXPECT_EQ (bar.getLevelSelector().getItemId (2), 3);
    EXPECT_EQ (bar.getLevelSelector().getSelectedItemIndex(), 2);
    EXPECT_EQ (logger.getWarningLevel(), 2);
    EXPECT_EQ (bar.getStopButton().findColour (juce::TextButton::textColourOffId), juce::Colours::white);

    EXPECT_EQ (bar.getOpenFolderButton().getBounds(), juce::Rectangle<int> (680, 5, 100, 20));
    EXPECT_EQ (bar.getStopButton().getBounds(), juce::Rectangle<int> (680, 35, 100, 20));
    EXPECT_EQ (bar.getLevelSelector().getBounds(), juce::Rectangle<int> (520, 25, 140, 30));
}

TEST_F (LoggerBarTest, ControlsComeWithTheFirstShowing)
{
    // Most editors never show the bar: a hidden one has built nothing yet.
    EXPECT_EQ (bar.getNumChildComponents(), 0);
    EXPECT_GT (countBrightPixels (paintBar(), { 520, 5, 140, 20 }), 20) << "the level caption is drawn anyway";

    ASSERT_TRUE (logger.openLogFile().wasOk());
    ASSERT_TRUE (bar.isVisible());
    // Opening the log showed the bar, and that built the three controls. No getter has run before
    // this line, so the count is the work of the showing alone.
    ASSERT_EQ (bar.getNumChildComponents(), 3);
    EXPECT_EQ (bar.getLevelSelector().getBounds(), juce::Rectangle<int> (520, 25, 140, 30));
    EXPECT_EQ (&bar.getOpenFolderButton(), bar.getChildComponent (0));
}

TEST_F (LoggerBarTest, ShownWhileTheLogIsOpen)
{
    bar.setVisible (false);
    ASSERT_TRUE (logger.openLogFile().wasOk());
    EXPECT_TRUE (bar.isVisible());

    logger.closeLog();
    EXPECT_FALSE (bar.isVisible());
}

TEST_F (LoggerBarTest, PaintsBlackAndFlashesRedAfterProblems)
{
    auto steady = paintBar();
    // A point near the lower left corner, away from text and controls, so it shows the plain
    // background. Its alpha of 0xCC is 204 of 255, or 80 %.
    auto background = steady.getPixelAt (5, 80);
    EXPECT_EQ (background.getAlpha(), 0xCC);
    EXPECT_EQ (background.getRed(), 0);

    // The top line is white at 40 % over the background.
    EXPECT_GT (steady.getPixelAt (400, 0).getRed(), 0x30);

    // The error text is drawn in opaque white, left in the text area.
    int brightInTextArea = 0;

    for (int y = 35; y < 55; ++y)
        for (int x = 20; x < 200; ++x)
            brightInTextArea += steady.getPixelAt (x, y).getBrightness() > 0.9f ? 1 : 0;

    EXPECT_GT (brightInTextArea, 20);
    EXPECT_FALSE (bar.isTimerRunning()) << "nothing to time before a flash";

    ASSERT_TRUE (logger.openLogFile().wasOk());
    DebugLogger::Failure f;
    f.failureType = DebugLogger::Assertion;
    logger.addFailure (f);
    // addFailure only queues the problem. The logger's timer writes it and then tells its
    // listeners, and that starts the flash.
    logger.timerCallback();

    EXPECT_TRUE (bar.isFlashing());
    EXPECT_EQ (bar.getTimerInterval(), 100);
    auto flash = paintBar();
    EXPECT_GT (flash.getPixelAt (5, 80).getRed(), 0xA0);
    EXPECT_EQ (flash.getPixelAt (5, 80).getGreen(), 0);

    // One tick, 100 ms in real use, ends the flash and stops the timer, so an idle bar runs no
    // timer.
    bar.timerCallback();
    EXPECT_FALSE (bar.isFlashing());
    EXPECT_FALSE (bar.isTimerRunning());
    EXPECT_EQ (paintBar().getPixelAt (5, 80).getRed(), 0);
}

TEST_F (LoggerBarTest, ErrorCountIsTheOneAtRepaint)
{
    // Repaints before counting, so the count reflects the error number at that moment. The area is
    // the line of the error text, y from 35 to 54.
    auto countBright = [this]
    {
        auto image = paintBar();
        int n = 0;

        for (int y = 35; y < 55; ++y)
            for (int x = 20; x < 300; ++x)
                n += image.getPixelAt (x, y).getBrightness() > 0.9f ? 1 : 0;

        return n;
    };

    const int before = countBright();
    ASSERT_TRUE (logger.openLogFile().wasOk());

    for (int i = 0; i < 12; ++i)
        logger.checkAssertion (nullptr, 1, false, 1.0);

    // Lets the logger process the twelve failed assertions, so that its error count is up to date
    // when the bar paints next.
    logger.timerCallback();
    EXPECT_EQ (logger.getErrorCount(), 12);
    EXPECT_NE (countBright(), before); // "# Errors: 12" has more ink than "# Errors: 0"
}

TEST_F (LoggerBarTest, StopButtonClosesAndShowsTheFile)
{
    RevealRecorder reveals;
    ASSERT_TRUE (logger.openLogFile().wasOk());
    // Taken before the click, because the click closes the log and the reveal is compared with the
    // file that was open.
    const auto file = logger.getLogFile();

    bar.buttonClicked (&bar.getStopButton());

    EXPECT_FALSE (logger.isEnabled());
    EXPECT_FALSE (bar.isVisible());
    EXPECT_EQ (reveals.revealed, juce::Array<juce::File> ({ file }));

    bar.buttonClicked (&bar.getOpenFolderButton());
    EXPECT_EQ (reveals.revealed.getLast(), DebugLogger::getLogFolder());
    EXPECT_TRUE (DebugLogger::getLogFolder().isDirectory());
}

TEST_F (LoggerBarTest, ChoosingLowSetsTheLevel)
{
    ASSERT_TRUE (logger.openLogFile().wasOk());
    // The synchronous notification makes the selector call its listener before this returns; an
    // asynchronous one would need a running message loop.
    bar.getLevelSelector().setSelectedItemIndex (0, juce::sendNotificationSync);

    EXPECT_EQ (logger.getWarningLevel(), 0);
    logger.timerCallback();
    // The expected text stops before the callback index, which does not matter here.
    EXPECT_TRUE (readLog (logger).contains ("New Warning level selected: 0(CI: `"));
}

TEST (LoggerBar, RemovesItselfFromTheLogger)
{
    TemporaryHome home;
    FakeEnvironment environment;
    DebugLogger logger (&environment);

    {
        // The bar lives only for this block while the logger goes on, so the opening and closing
        // below would reach a dangling listener if the bar had not removed itself.
        DebugLoggerComponent bar (logger);
    }

    ASSERT_TRUE (logger.openLogFile().wasOk()); // no call into the destroyed bar
    logger.closeLog();
}
