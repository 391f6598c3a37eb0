/*
 * Drives the expansion bar and its two popups against a real handler whose root is a temporary
 * folder. The fixture scripts the dialog answers in advance, so a click on a button can complete
 * without a user. Tests change state through the bar or the handler, pump the message loop, and
 * then compare the selector entries, the current expansion or the generated markdown.
 */
#include "controller/MainController.h"
#include "pools/Expansion.h"
#include "pools/ExpansionHandler.h"
#include "tests/modules/support/GeneratorTestDoubles.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/PrivateTempFolder.h"
#include "tests/support/ScriptedDialogAnswerer.h"
#include "ui/expansions/ExpansionEditBar.h"
#include "ui/floating_tiles/FloatingTile.h"

#include <gtest/gtest.h>

namespace taiv::test
{
namespace
{

struct ExpansionBarFixture : public ::testing::Test
{
    ExpansionBarFixture()
    {
        answers = ScriptedDialogAnswerer::install (mc.getDialogService());
        handler.setExpansionType<Expansion>();
        handler.setExpansionRootFolder (folder.get());
    }

    // Joins id and text for each entry, as in "1 First", so a single comparison covers ids, names
    // and order.
    juce::StringArray items (juce::ComboBox& c)
    {
        juce::StringArray result;

        for (int i = 0; i < c.getNumItems(); ++i)
            result.add (juce::String (c.getItemId (i)) + " " + c.getItemText (i));

        return result;
    }

    // Declaration order matters: the handler and the tile take the controller's address, and
    // members are destroyed in reverse, so both go before the controller, and the handler goes
    // before its folder.
    RootController mc;
    PrivateTempFolder folder { "taiv_exp_bar" };
    ExpansionHandler handler { &mc };
    std::shared_ptr<ScriptedDialogAnswerer::Shared> answers;
    FloatingTile tile { &mc, nullptr };
};

TEST_F (ExpansionBarFixture, LayoutAt400By28)
{
    ExpansionEditBar bar (&tile);
    EXPECT_EQ (bar.getFixedHeight(), 28);
    bar.setSize (400, 28);

    // The expected numbers fit together across the 400 pixels: Edit ends at 369 + 28 = 397,
    // leaving the same margin of 3 as on the left, and Rebuild ends at 369, where Edit begins. The
    // selector spans 45 to 327, which leaves gaps of 14 after New (ending at 31) and before
    // Rebuild (starting at 341).
    EXPECT_EQ (bar.getButton ("New")->getBounds(), juce::Rectangle<int> (3, 3, 28, 22));
    EXPECT_EQ (bar.getButton ("Edit")->getBounds(), juce::Rectangle<int> (369, 3, 28, 22));
    EXPECT_EQ (bar.getButton ("Rebuild")->getBounds(), juce::Rectangle<int> (341, 3, 28, 22));
    EXPECT_EQ (bar.getSelector().getBounds(), juce::Rectangle<int> (45, 2, 282, 24));
    EXPECT_EQ (bar.getSelector().getName(), "Expansion Selector");
    EXPECT_EQ (bar.getButton ("New")->getTooltip(), "Create a new expansion pack folder");

    // Narrow bars never get negative sizes.
    bar.setSize (10, 28);
    // At width 400 everything beside the selector takes 400 - 282 = 118 pixels, so plain
    // subtraction at width 10 would give -108.
    EXPECT_GE (bar.getSelector().getWidth(), 0);

    juce::Image img (juce::Image::ARGB, 400, 28, true);
    bar.setSize (400, 28);
    {
        // The inner block ends the Graphics object before the pixel is read, so any drawing still
        // pending reaches the image first.
        juce::Graphics g (img);
        bar.paintEntireComponent (g, false);
    }
    // x = 35 lies in the gap between New and the selector, where only the bar's own background
    // shows.
    EXPECT_EQ (img.getPixelAt (35, 14), juce::Colour (0xff333333));
}

TEST_F (ExpansionBarFixture, SelectorFollowsTheHandler)
{
    ExpansionEditBar bar (&tile);
    auto& selector = bar.getSelector();
    EXPECT_EQ (items (selector), juce::StringArray ({ "4096 No expansion" }));

    // "New" through the dialog service's folder chooser.
    answers->answers.push_back (ScriptedDialogAnswerer::ok ({}, folder.get().getChildFile ("First")));
    // triggerClick() posts the click instead of running it, so the answer must already be queued
    // when pumpMessages() delivers it.
    bar.getButton ("New")->triggerClick();
    pumpMessages();
    EXPECT_EQ (handler.getNumExpansions(), 1);
    EXPECT_EQ (items (selector), juce::StringArray ({ "4096 No expansion", "1 First" }));
    // A ComboBox reports id 0 when nothing is selected, which is why the "No expansion" entry
    // carries a real id, 4096.
    EXPECT_EQ (selector.getSelectedId(), 0) << "refilling selects nothing";

    selector.setSelectedId (1, juce::sendNotificationSync);
    pumpMessages();
    ASSERT_NE (handler.getCurrentExpansion(), nullptr);
    EXPECT_EQ (handler.getCurrentExpansion()->getName(), "First");

    selector.setSelectedId (4096, juce::sendNotificationSync);
    pumpMessages();
    EXPECT_EQ (handler.getCurrentExpansion(), nullptr);
    EXPECT_EQ (selector.getText(), "No expansion");
}

TEST_F (ExpansionBarFixture, StatusPageAndContentTable)
{
    EXPECT_EQ (ExpansionHandlerPopup::createStatusText (handler),
               "### Global Expansion Properties\nThere are 0 expansions that have been initialised successfully.  \n"
               "The current expansion has not been set\n#### Allowed expansion types\n- **FileBase**\n"
               "#### Expansion list\n| Expansion | Type |\n| ==== | === |\n\n");

    handler.createNewExpansion (folder.get().getChildFile ("First"));
    handler.createNewExpansion (folder.get().getChildFile ("Second"));
    // Making the second expansion current lets the table below show both forms: a plain name for
    // First and a bold one for Second.
    handler.setCurrentExpansionByName ("Second");
    pumpMessages();

    const auto text = ExpansionHandlerPopup::createStatusText (handler);
    EXPECT_TRUE (text.contains ("| First | File-Based |\n| **Second** | File-Based |\n"));
    EXPECT_FALSE (text.contains ("error"));

    // 1572864 / (1024 * 1024) = 1.5, so a megabyte is counted in binary units here.
    EXPECT_EQ (ExpansionEditPopup::toMegabytes (1572864), "1.5");

    auto* second = handler.getCurrentExpansion();
    ASSERT_NE (second, nullptr);
    const auto audio = second->getSubDirectory (FileHandlerBase::AudioFiles);
    audio.createDirectory();
    // Zero bytes are enough, since the table reports the file count and size; the length matches
    // the 1.5 checked above.
    juce::MemoryBlock bytes (1572864, true);
    audio.getChildFile ("a.wav").replaceWithData (bytes.getData(), bytes.getSize());

    const auto table = ExpansionEditPopup::createContentTable (*second);
    juce::StringArray lines;
    lines.addLines (table);
    // Guards the indexed reads up to lines[7]; a StringArray returns an empty string beyond its
    // end, which would make a short table harder to diagnose.
    ASSERT_GE (lines.size(), 8);
    EXPECT_TRUE (lines[3].startsWith ("| **AdditionalSourceCode** |"));
    // Only this directory was given known content, so its row is compared in full while the others
    // are matched by name.
    EXPECT_EQ (lines[4], "| **AudioFiles** | 1 | `1.5 MB` |");
    EXPECT_TRUE (lines[5].startsWith ("| **SampleMaps** |"));
    EXPECT_TRUE (lines[6].startsWith ("| **Images** |"));
    EXPECT_TRUE (lines[7].startsWith ("| **MidiFiles** |"));

    // The popup gets only the controller, so its title depends on Second still being the current
    // expansion.
    ExpansionEditPopup edit (&mc);
    edit.initialise();
    EXPECT_EQ (edit.getName(), "Edit Second");
    EXPECT_EQ (edit.getWidth(), 350);
    EXPECT_GT (edit.getPanel().getNumChildComponents(), 0);

    ExpansionHandlerPopup status (&mc);
    status.initialise();
    EXPECT_EQ (status.getWidth(), 500);
    EXPECT_EQ (status.refreshButton.getBounds(), juce::Rectangle<int> (10, 10, 160, 30));
}

} // namespace
} // namespace taiv::test
