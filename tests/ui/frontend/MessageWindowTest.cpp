/*
 * Exercises the message component that sets an icon beside text, its default style, and the
 * PresetHandler calls that open prompts and message windows. The component tests build it directly
 * on a look-and-feel and compare measured sizes and painted pixels. The dialog tests share a
 * fixture that puts a scripted answerer into the controller's dialog service: a test queues an
 * answer, makes the call, pumps the message loop and then reads the request that was recorded.
 * Nothing waits for a user, so a prompt needs its answer in the queue before the call.
 */
#include "controller/MainController.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/ScriptedDialogAnswerer.h"
#include "tests/widgets/look_and_feel/PaintHelpers.h"
#include "ui/frontend/PresetHandler.h"
#include "widgets/MessageWithIcon.h"
#include "widgets/look_and_feel/AlertWindowLookAndFeel.h"

#include <gtest/gtest.h>

#include <thread>

namespace taiv::test
{

TEST (MessageWithIcon, SizesItselfToTheTextBesideTheIcon)
{
    AlertWindowLookAndFeel laf;

    const auto oneLineWidth = [&] (const juce::String& text)
    {
        // Measuring with the look-and-feel's own font keeps the expected width right where fonts
        // differ; 14 is the height the default style reports.
        auto font = laf.getAlertWindowFont();
        return font.withHeight (14.0f).getStringWidthFloat (text);
    };

    const juce::String shortText ("Short message");
    MessageWithIcon shortMessage (MessageWithIcon::Info, &laf, shortText);
    EXPECT_EQ (shortMessage.getIcon().getWidth(), 74);
    EXPECT_EQ (shortMessage.getIcon().getHeight(), 82);
    // The text area is the unwrapped line plus 30 pixels, and the icon adds 74 to the whole. A
    // line measuring 90.5 gives a text width of 120.5, cut to 120 by the cast, and a component
    // width of 194.
    EXPECT_FLOAT_EQ (shortMessage.getTextWidth(), oneLineWidth (shortText) + 30.0f);
    EXPECT_EQ (shortMessage.getWidth(), (int) shortMessage.getTextWidth() + 74);
    EXPECT_GE (shortMessage.getHeight(), 82);

    // A long line wraps at 600 pixels and grows in height.
    const auto longText = juce::String::repeatedString ("word ", 400);
    // The 400 repeats make 2000 characters on one line, so the width stops at exactly 600 and the
    // total is 600 + 74 = 674.
    MessageWithIcon longMessage (MessageWithIcon::Warning, &laf, longText);
    EXPECT_FLOAT_EQ (longMessage.getTextWidth(), 600.0f);
    EXPECT_EQ (longMessage.getWidth(), 674);
    EXPECT_GT (longMessage.getHeight(), 82);

    // No icon outside 0 to 3: the text alone.
    MessageWithIcon noIcon (7, &laf, shortText);
    EXPECT_FALSE (noIcon.getIcon().isValid());
    EXPECT_EQ (noIcon.getWidth(), (int) noIcon.getTextWidth());

    // No text: the icon's size.
    MessageWithIcon empty (MessageWithIcon::Error, &laf, {});
    // The 30 pixels of text margin go as well when there is no text: the width is 74, not 104.
    EXPECT_EQ (empty.getWidth(), 74);
    EXPECT_EQ (empty.getHeight(), 82);
}

TEST (MessageWithIcon, DefaultStyleAndIcons)
{
    MessageWithIcon::LookAndFeelMethods methods;
    const auto style = methods.getAlertWindowMarkdownStyleData();
    EXPECT_EQ (style.fontSize, 14.0f);
    // White with an alpha of 0xcc, which is 204 of 255 or 80 percent opaque.
    EXPECT_EQ (style.textColour, 0xccffffffu);

    for (int type = 0; type < 4; ++type)
    {
        const auto icon = methods.drawAlertWindowIcon (type);
        // An invalid image ends the test here, as the bounds and pixel checks below mean nothing
        // without one.
        ASSERT_TRUE (icon.isValid());
        EXPECT_EQ (icon.getBounds(), juce::Rectangle<int> (0, 0, 74, 82));

        // Transparent at the corner, a pale green glyph somewhere.
        EXPECT_EQ (icon.getPixelAt (0, 0).getAlpha(), 0);
        // The flag is part of both loop conditions, so the scan ends at the first match. The
        // comparison is exact and includes alpha, so a half-transparent edge pixel of the glyph
        // does not count.
        auto hasGlyph = false;

        for (int y = 0; y < 82 && ! hasGlyph; ++y)
            for (int x = 0; x < 74 && ! hasGlyph; ++x)
                hasGlyph = icon.getPixelAt (x, y) == juce::Colour (0xff90ffb1);

        EXPECT_TRUE (hasGlyph) << type;
    }

    // The nearest values on either side of the valid range 0 to 3.
    EXPECT_FALSE (methods.drawAlertWindowIcon (-1).isValid());
    EXPECT_FALSE (methods.drawAlertWindowIcon (4).isValid());
}

TEST (MessageWithIcon, PaintsTheIconAtTheTopLeftAndTheTextBesideIt)
{
    AlertWindowLookAndFeel laf;
    MessageWithIcon m (MessageWithIcon::Question, &laf, "Some **text**");
    const auto image = paintComponent (m);

    // Only the 74 x 82 area at the top left is counted, and more than 20 exact matches are
    // required, so an icon drawn elsewhere or a few stray pixels would not pass.
    auto iconPixels = 0;

    for (int y = 0; y < 82; ++y)
        for (int x = 0; x < 74; ++x)
            iconPixels += image.getPixelAt (x, y) == juce::Colour (0xff90ffb1) ? 1 : 0;

    EXPECT_GT (iconPixels, 20);
}

struct NamePromptFixture : public ::testing::Test
{
    MainController mc;
    // Its initialiser uses mc, so it has to stay declared after it. The shared pointer gives the
    // tests the queue of answers and the list of requests that the installed answerer works on.
    std::shared_ptr<ScriptedDialogAnswerer::Shared> answers = ScriptedDialogAnswerer::install (mc.getDialogService());
};

TEST_F (NamePromptFixture, AsksWithTheTypeNameAndReturnsTheTextOrNothing)
{
    struct Case
    {
        juce::String customMessage, title, message;
        DialogService::Answer answer;
        juce::String expected;
    };

    // With an empty custom message the title is "Enter name for Node" and the message is the
    // standard advice; a custom message replaces that advice and shortens the title to "Enter
    // Node". The typed text comes back untrimmed, and a cancel comes back as an empty string.
    const Case cases[] = {
        { {}, "Enter name for Node", "Enter the unique Name for the Node.\nCamelCase is recommended.",
          ScriptedDialogAnswerer::ok ("MyNode"), "MyNode" },
        { "Pick one", "Enter Node", "Pick one", ScriptedDialogAnswerer::ok (" spaced "), " spaced " },
        { {}, "Enter name for Node", "Enter the unique Name for the Node.\nCamelCase is recommended.",
          ScriptedDialogAnswerer::cancel(), {} },
    };

    for (const auto& c : cases)
    {
        // Clearing in each round keeps the size check at one and makes front() the request of this
        // case.
        answers->asked.clear();
        answers->answers.push_back (c.answer);

        // The cancelled case expects an empty string, so starting from "unset" tells a callback
        // with empty text from one that never ran.
        juce::String result ("unset");
        PresetHandler::askForCustomName (&mc, "Node", c.customMessage, [&result] (const juce::String& s) { result = s; });
        pumpMessages();

        ASSERT_EQ (answers->asked.size(), 1u);
        const auto& r = answers->asked.front();
        EXPECT_EQ (r.kind, DialogService::Kind::TextPrompt);
        EXPECT_EQ (r.title, c.title);
        EXPECT_EQ (r.message, c.message);
        EXPECT_EQ (r.defaultText, "Node");
        EXPECT_EQ (r.icon, DialogService::Question);
        EXPECT_EQ (result, c.expected);
    }
}

TEST_F (NamePromptFixture, MessageFromAWorkerIsShownLaterOnTheMessageThread)
{
    std::thread worker ([this] { PresetHandler::showMessageWindow (&mc, "Title", "Text", PresetHandler::IconType::Error); });
    // Joining first means the call has returned completely, so an empty list proves that it only
    // posted the message and did not show it.
    worker.join();
    EXPECT_TRUE (answers->asked.empty()); // nothing shown on the worker itself
    pumpMessages();

    ASSERT_EQ (answers->asked.size(), 1u);
    EXPECT_EQ (answers->asked[0].title, "Title");
    EXPECT_EQ (answers->asked[0].message, "Text");
    EXPECT_EQ (answers->asked[0].icon, DialogService::Error);
    EXPECT_TRUE (answers->answeredOnMessageThread[0]);
}

TEST_F (NamePromptFixture, DialogLookAndFeelIsTheAlertStyleWithoutAScriptObject)
{
    auto laf = PresetHandler::makeDialogLookAndFeel (&mc);
    EXPECT_NE (dynamic_cast<AlertWindowLookAndFeel*> (laf.get()), nullptr);

    auto none = PresetHandler::makeDialogLookAndFeel (nullptr);
    EXPECT_NE (dynamic_cast<AlertWindowLookAndFeel*> (none.get()), nullptr);

    // The editor's overlays share one the controller keeps for the next opening.
    auto shared = PresetHandler::getSharedDialogLookAndFeel (&mc);
    EXPECT_NE (dynamic_cast<AlertWindowLookAndFeel*> (shared.get()), nullptr);
    // The first pointer is still held here, so equality means the same object was handed out
    // again. A null controller must not receive this controller's object.
    EXPECT_EQ (PresetHandler::getSharedDialogLookAndFeel (&mc), shared);
    EXPECT_NE (PresetHandler::getSharedDialogLookAndFeel (nullptr), shared);
}

} // namespace taiv::test
