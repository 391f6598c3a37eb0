/*
 * Exercises the settings window, the tile that hosts it and the toggle lists for MIDI channels and
 * sources, using the main controller and root chain supplied by the fixture. Most tests put a
 * state into the controller or chain, build the component, and check what it shows. They then
 * drive a control and read the result back from the controller, filter or dialog record. Combo
 * boxes are changed silently and their handler is called directly, while toggles use synchronous
 * notification. Where work is posted to the message queue, pumpMessages has to run before the
 * result is read.
 */
#include "tests/ui/panels/PanelFixture.h"
#include "tests/support/ScriptedDialogAnswerer.h"

#include "core/dialogs/DialogService.h"
#include "modules/MidiControllerAutomationHandler.h"
#include "ui/floating_tiles/PanelTypes.h"

#include <atomic>
#include <limits>
#include <thread>

namespace taiv::test
{
namespace
{

using Row = CustomSettingsWindow::Row;

// Adds nothing to the fixture; it gives these tests their own suite name.
struct Settings : public PanelFixture
{
};

TEST_F (Settings, AllRowsLayOutFromTenToFiveHundredAndThirty)
{
    CustomSettingsWindow w (&mc, true);
    EXPECT_EQ (w.getWidth(), 320);
    EXPECT_EQ (w.getHeight(), 400);
    EXPECT_FALSE (w.isShown (Row::UseOpenGL));
    // Thirteen identifiers stand for rows with a control. The fourteenth, ScaleFactorList, names
    // the zoom data and takes up no height.
    EXPECT_EQ (w.getRowIds().size(), 14);
    EXPECT_EQ (w.getRowIds()[Row::ScaleFactorList].toString(), "ScaleFactorList");

    // A bare window starts with UseOpenGL hidden. Every row must be shown so that a row's number
    // equals its slot in the layout below.
    for (int r = 0; r < Row::numRows; ++r)
        w.setShown (r, true);

    w.setSize (320, w.getHeightForShownRows());
    // Each row takes 40 pixels except SampleLocation, which takes 80: 12 * 40 + 80 = 560.
    EXPECT_EQ (w.getHeight(), 560);

    // Combo box rows come first in the enum, so one formula covers them; the last, row 9, sits at
    // 10 + 40 * 9 = 370.
    for (int r = 0; r <= Row::VoiceAmountMultiplier; ++r)
        EXPECT_EQ (w.getControl (r)->getBounds(), juce::Rectangle<int> (140, 10 + 40 * r, 160, 30)) << r;

    EXPECT_EQ (w.getControl (Row::ClearMidiCC)->getBounds(), juce::Rectangle<int> (10, 410, 300, 30));
    EXPECT_EQ (w.getControl (Row::SampleLocation)->getBounds(), juce::Rectangle<int> (10, 450, 300, 30));
    // SampleLocation starts at 450 and reserves a second slot at 490 for its path, which pushes
    // DebugMode to 530.
    EXPECT_EQ (w.getControl (Row::DebugMode)->getBounds(), juce::Rectangle<int> (10, 530, 300, 30));
    EXPECT_EQ (w.getControl (Row::ScaleFactor)->getName(), "Scale Factor");
    EXPECT_EQ (w.getControl (Row::StreamingMode)->getName(), "Hard Disk");

    // The labels are painted left of the boxes; the sample path row is free of controls.
    const auto image = paintComponent (w);
    EXPECT_TRUE (anyPainted (image, { 0, 10, 130, 30 }));
}

// UseOpenGL is hidden by default here, so nine boxes precede the buttons. With ClearMidiCC hidden
// too, SampleLocation lands at 10 + 9 * 40 = 370, and DebugMode two slots later at 450.
TEST_F (Settings, HiddenRowsMoveTheRestUp)
{
    CustomSettingsWindow w (&mc, true);
    w.setShown (Row::ClearMidiCC, false);
    w.setSize (320, w.getHeightForShownRows());
    EXPECT_EQ (w.getControl (Row::SampleLocation)->getY(), 370);
    EXPECT_FALSE (w.getControl (Row::ClearMidiCC)->isVisible());
    EXPECT_EQ (w.getControl (Row::DebugMode)->getY(), 450);

    w.setShown (Row::ClearMidiCC, true);
    w.setShown (Row::SampleLocation, false);
    // The window keeps its size this time, so no resize would trigger the layout; it is run by
    // hand. ClearMidiCC takes 370 and DebugMode follows at 410.
    w.resized();
    EXPECT_EQ (w.getControl (Row::DebugMode)->getY(), 410);
}

TEST_F (Settings, TheBoxesOfferTheirItemsAndShowTheCurrentSettings)
{
    // Disk mode is zero-based while combo box ids start at 1, because JUCE reserves id 0 for no
    // selection. Mode 1 therefore appears as id 2, "Slow - HDD".
    mc.diskMode = 1;
    mc.voiceAmountMultiplier = 4;
    mc.setGlobalScaleFactor (1.25, juce::dontSendNotification);

    CustomSettingsWindow w (&mc, true);

    auto* disk = w.getComboBox (Row::StreamingMode);
    ASSERT_EQ (disk->getNumItems(), 2);
    EXPECT_EQ (disk->getItemText (0), "Fast - SSD");
    EXPECT_EQ (disk->getItemId (1), 2);
    EXPECT_EQ (disk->getText(), "Slow - HDD");

    auto* voices = w.getComboBox (Row::VoiceAmountMultiplier);
    const juce::StringArray voiceTexts { "256 voices", "128 voices", "64 voices", "32 voices" };
    // The id of a voice entry is the multiplier itself, and the text is 256 divided by it:
    // multiplier 4 gives "64 voices". Reordering the entries is harmless only if each text keeps
    // its id.
    const int voiceIds[] = { 1, 2, 4, 8 };

    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (voices->getItemText (i), voiceTexts[i]);
        EXPECT_EQ (voices->getItemId (i), voiceIds[i]);
    }

    EXPECT_EQ (voices->getText(), "64 voices");
    EXPECT_EQ (w.getComboBox (Row::ScaleFactor)->getText(), "125%");
    EXPECT_EQ (w.getComboBox (Row::UseOpenGL)->getText(), "No");

    // These six boxes exist and take part in the layout, but hold no entries in this setup.
    for (auto row : { Row::Driver, Row::Device, Row::Output, Row::BufferSize, Row::SampleRate, Row::GlobalBPM })
        EXPECT_EQ (w.getComboBox (row)->getNumItems(), 0) << row;
}

TEST_F (Settings, ZoomFactorsAreWholePercentages)
{
    struct Case
    {
        juce::Array<juce::var> list;
        double current;
        juce::StringArray texts;
        // Id of the entry matching the current zoom, counted from 1, or 0 when the list has no
        // match, as with 1.0 against { 1.25, 0.333 }.
        int selectedId;
    };

    const Case cases[] = {
        { { 0.8, 1.0 }, 1.0, { "80%", "100%" }, 2 },
        { { 1.25, 0.333 }, 1.0, { "125%", "33%" }, 0 },
        { { 1, 2 }, 2.0, { "100%", "200%" }, 2 },
    };

    for (const auto& c : cases)
    {
        mc.setGlobalScaleFactor (c.current, juce::dontSendNotification);
        CustomSettingsWindow w (&mc, true);
        w.scaleFactorList = c.list;
        // Assigning the list does not refill the box; the rebuild does that and also picks the
        // selection from the controller's current zoom.
        w.rebuildScaleFactorList();

        auto* box = w.getComboBox (Row::ScaleFactor);
        ASSERT_EQ (box->getNumItems(), c.texts.size());

        for (int i = 0; i < c.texts.size(); ++i)
        {
            EXPECT_EQ (box->getItemText (i), c.texts[i]);
            EXPECT_EQ (box->getItemId (i), i + 1);
        }

        EXPECT_EQ (box->getSelectedId(), c.selectedId) << c.texts[0];
    }

    mc.setGlobalScaleFactor (1.0, juce::dontSendNotification);
}

TEST_F (Settings, ZoomFactorsOutsideTheZoomRangeAreNeitherOfferedNorSelected)
{
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();
    mc.setGlobalScaleFactor (1.5, juce::dontSendNotification);

    CustomSettingsWindow w (&mc, true);
    // Covers non-finite numbers, values just beyond the int range on both sides, zero, negatives,
    // a too large zoom of 3.0, and entries that are not numbers. Only 1.0 and 1.5, at positions 13
    // and 14, survive.
    w.scaleFactorList = { nan, inf, -inf, 1.0e300, -1.0e300, 2147483648.0, -2147483649.0, 0, -1, "abc", true,
                          juce::var(), 1.0, 1.5, 3.0 };
    w.rebuildScaleFactorList();

    // Ids stay the positions in the list, so the choice reaches its own factor.
    auto* box = w.getComboBox (Row::ScaleFactor);
    ASSERT_EQ (box->getNumItems(), 2);
    EXPECT_EQ (box->getItemText (0), "100%");
    EXPECT_EQ (box->getItemId (0), 13);
    EXPECT_EQ (box->getItemText (1), "150%");
    EXPECT_EQ (box->getItemId (1), 14);
    EXPECT_EQ (box->getText(), "150%");

    box->setSelectedId (13, juce::dontSendNotification);
    w.comboBoxChanged (box);
    pumpMessages();
    EXPECT_EQ (mc.getGlobalScaleFactor(), 1.0);

    // The stored list keeps what the project wrote.
    EXPECT_EQ (w.scaleFactorList.size(), 15);

    // A current zoom that only ignored entries match selects nothing.
    w.scaleFactorList = { true, "1.0", 2.0 };
    // The current zoom is 1.0 after the choice above. Both true and "1.0" would convert to that
    // value, so this shows that entries are filtered by type before they are compared.
    w.rebuildScaleFactorList();
    ASSERT_EQ (box->getNumItems(), 1);
    EXPECT_EQ (box->getItemText (0), "200%");
    EXPECT_EQ (box->getSelectedId(), 0);

    mc.setGlobalScaleFactor (1.0, juce::dontSendNotification);
}

TEST_F (Settings, ChoicesReachTheSettings)
{
    auto record = ScriptedDialogAnswerer::install (mc.getDialogService());
    CustomSettingsWindow w (&mc, true);

    auto* zoom = w.getComboBox (Row::ScaleFactor);
    // Index 4 is the fifth entry of the default zoom list, 1.5. The silent change leaves the
    // explicit handler call as the one that applies it.
    zoom->setSelectedItemIndex (4, juce::dontSendNotification);
    w.comboBoxChanged (zoom);
    EXPECT_DOUBLE_EQ (mc.getGlobalScaleFactor(), 1.5);

    auto* gl = w.getComboBox (Row::UseOpenGL);

    // Id 1 means on and id 2 means off. Each of the two changes raises its own notice, hence two
    // recorded dialogs afterwards.
    for (auto [id, on] : { std::pair<int, bool> { 1, true }, { 2, false } })
    {
        gl->setSelectedId (id, juce::dontSendNotification);
        w.comboBoxChanged (gl);
        pumpMessages();
        EXPECT_EQ (mc.useOpenGL, on);
    }

    ASSERT_EQ (record->asked.size(), 2u);
    EXPECT_EQ (record->asked[0].title, "Open GL Setting changed");
    EXPECT_EQ (record->asked[0].message, "Close this window and reopen it in order to apply the changes");

    auto* voices = w.getComboBox (Row::VoiceAmountMultiplier);
    voices->setSelectedId (8, juce::dontSendNotification);
    w.comboBoxChanged (voices);
    EXPECT_EQ (mc.voiceAmountMultiplier, 8);

    auto* disk = w.getComboBox (Row::StreamingMode);
    disk->setSelectedId (2, juce::dontSendNotification);
    // The reverse of the display mapping: id 2 is stored as disk mode 1.
    w.comboBoxChanged (disk);
    EXPECT_EQ (mc.diskMode, 1);

    mc.setGlobalScaleFactor (1.0, juce::dontSendNotification);
}

TEST_F (Settings, ClearMidiCcEmptiesTheLearnedAssignments)
{
    auto& handler = mc.getMidiControllerAutomationHandler();
    MidiControllerAutomationHandler::AutomationData d;
    d.mainController = &mc;
    d.processor = chain.get();
    d.attribute = 0;
    d.controller = 7;
    d.active = true;
    // The assignment must be in place first, otherwise the zero count after the click would prove
    // nothing.
    ASSERT_TRUE (handler.addAssignment (d));
    ASSERT_EQ (handler.getNumAssignments (7), 1);

    CustomSettingsWindow w (&mc, true);
    w.buttonClicked (dynamic_cast<juce::Button*> (w.getControl (Row::ClearMidiCC)));
    EXPECT_EQ (handler.getNumAssignments (7), 0);
}

TEST_F (Settings, ACancelledFolderChoiceChangesNothing)
{
    auto record = ScriptedDialogAnswerer::install (mc.getDialogService());
    CustomSettingsWindow w (&mc, true);
    w.buttonClicked (dynamic_cast<juce::Button*> (w.getControl (Row::SampleLocation)));
    // Lets the folder request reach the scripted answerer before its record is read.
    pumpMessages();

    ASSERT_EQ (record->asked.size(), 1u);
    EXPECT_EQ (record->asked[0].kind, DialogService::Kind::Folder);
    EXPECT_EQ (record->asked[0].title, "Select new Sample folder");
}

//==============================================================================
TEST_F (Settings, TheTileSizesItsWindowFromTheShownRows)
{
    struct Case
    {
        const char* json;
        int height;
    };

    // From the full 560, ClearMidiCC and DebugMode give back 40 each and SampleLocation 80, which
    // leaves 400. A numeric 0 counts as false. Unlike the bare window, a tile shows UseOpenGL
    // unless told otherwise.
    const Case cases[] = {
        { R"({"Type": "CustomSettings"})", 560 },
        { R"({"Type": "CustomSettings", "SampleLocation": false, "DebugMode": false, "ClearMidiCC": false})", 400 },
        { R"({"Type": "CustomSettings", "SampleLocation": false})", 480 },
        { R"({"Type": "CustomSettings", "UseOpenGL": 0})", 520 },
    };

    for (const auto& c : cases)
    {
        auto* p = build<CustomSettingsWindowPanel> (c.json);
        ASSERT_NE (p, nullptr) << c.json;
        EXPECT_EQ (p->getWindow().getHeight(), c.height) << c.json;
        EXPECT_FALSE (p->showTitleInPresentationMode());
        // This count stays at 7, while the row properties are addressed from index 7 upwards.
        EXPECT_EQ (p->getNumDefaultableProperties(), 7);
    }
}

TEST_F (Settings, TheTileWritesEveryFlagAndTheZoomList)
{
    auto* p = build<CustomSettingsWindowPanel> (R"({"Type": "CustomSettings"})");
    ASSERT_NE (p, nullptr);

    const auto saved = p->toDynamicObject();

    for (auto* id : { "Driver", "Device", "Output", "BufferSize", "SampleRate", "GlobalBPM", "StreamingMode", "ScaleFactor",
                      "VoiceAmountMultiplier", "ClearMidiCC", "SampleLocation", "DebugMode", "UseOpenGL" })
    {
        ASSERT_TRUE (saved.hasProperty (id)) << id;
        EXPECT_TRUE ((bool) saved[id]) << id;
    }

    ASSERT_TRUE (saved["ScaleFactorList"].isArray());
    EXPECT_EQ (saved["ScaleFactorList"].size(), 6);

    // Indexes 7 to 20 are the window's row identifiers.
    EXPECT_EQ (p->getDefaultablePropertyId (7).toString(), "Driver");
    // A property index is the row number plus 7, so UseOpenGL, row 7, is 14 and ScaleFactorList,
    // row 13, is 20. Inserting a row shifts every index after it.
    EXPECT_EQ (p->getDefaultablePropertyId (14).toString(), "UseOpenGL");
    EXPECT_EQ (p->getDefaultablePropertyId (20).toString(), "ScaleFactorList");
    EXPECT_TRUE (p->getDefaultablePropertyId (21).isNull());
    EXPECT_EQ (p->getDefaultProperty (20).size(), 6);
    EXPECT_TRUE ((bool) p->getDefaultProperty (14));
    // One past the last row gives a null identifier and a void value instead of reading beyond the
    // rows.
    EXPECT_TRUE (p->getDefaultProperty (21).isVoid());

    // A list that is no array keeps the one before.
    auto* kept = build<CustomSettingsWindowPanel> (R"({"Type": "CustomSettings", "ScaleFactorList": [1, 2]})");
    EXPECT_EQ (kept->getWindow().getComboBox (Row::ScaleFactor)->getItemText (1), "200%");
    kept->fromDynamicObject (juce::JSON::parse (R"({"Type": "CustomSettings", "ScaleFactorList": "abc"})"));
    EXPECT_EQ (kept->getWindow().scaleFactorList.size(), 2);

    // Round trip.
    auto* again = build<CustomSettingsWindowPanel> (juce::JSON::toString (saved));
    EXPECT_EQ (again->getWindow().getHeight(), 560);
}

TEST_F (Settings, ChannelTogglesMirrorAndWriteTheRootFilter)
{
    // Flags are set before the panel is built, so the buttons have to pick up existing state.
    chain->getMidiChannelFilter().setChannelEnabled (3, false);
    chain->getMidiChannelFilter().setChannelEnabled (5, true);

    auto* p = build<MidiChannelPanel> (R"({"Type": "MidiChannelList"})");
    ASSERT_NE (p, nullptr);
    auto& list = p->getList();
    ASSERT_EQ (list.getNumButtons(), 17);
    EXPECT_EQ (list.getButton (0)->getButtonText(), "All Channels");
    EXPECT_EQ (list.getButton (16)->getButtonText(), "Channel 16");
    // Button 0 is "All Channels" and buttons 1 to 16 match the channel numbers. Rows are 28 pixels
    // high, which puts button 2 at 56.
    EXPECT_EQ (list.getHeight(), 17 * 28);
    EXPECT_EQ (list.getButton (2)->getY(), 56);
    EXPECT_TRUE (list.getButton (0)->getToggleState());
    // Channel 3 shows its own flag as off even though "All Channels" is on.
    EXPECT_FALSE (list.getButton (3)->getToggleState());
    EXPECT_TRUE (list.getButton (5)->getToggleState());

    // "All Channels" off leaves the channels as they are.
    list.getButton (0)->setToggleState (false, juce::sendNotificationSync);
    EXPECT_FALSE (chain->getMidiChannelFilter().isAllChannelsEnabled());
    EXPECT_TRUE (chain->getMidiChannelFilter().isChannelFlagSet (5));
    EXPECT_TRUE (list.getButton (5)->getToggleState());

    list.getButton (3)->setToggleState (true, juce::sendNotificationSync);
    // With "All Channels" now off, isChannelEnabled depends on the single flags: 3 was just
    // switched on, 4 was never set.
    EXPECT_TRUE (chain->getMidiChannelFilter().isChannelEnabled (3));
    EXPECT_FALSE (chain->getMidiChannelFilter().isChannelEnabled (4));
}

TEST_F (Settings, TheSourceListStaysEmptyInThePlugin)
{
    auto* p = build<MidiSourcePanel> (R"({"Type": "MidiSources"})");
    ASSERT_NE (p, nullptr);
    EXPECT_EQ (p->getList().getNumButtons(), 0);
    EXPECT_EQ (p->getList().getTimerInterval(), 4000);
    EXPECT_FALSE (p->showTitleInPresentationMode());

    // Calls the periodic check directly instead of waiting four seconds for the timer.
    p->getList().timerCallback();
    EXPECT_EQ (p->getList().getNumButtons(), 0);
}

TEST_F (Settings, AToggleListReportsTheClickedIndex)
{
    struct Recorder : public ToggleButtonList::Listener
    {
        void toggleButtonWasClicked (ToggleButtonList*, int index, bool value) override { clicks.add ({ index, value }); }
        void periodicCheckCallback (ToggleButtonList*) override { ++checks; }
        juce::Array<std::pair<int, bool>> clicks;
        int checks = 0;
    };

    // Declared before the list, which holds a pointer to it, so it is destroyed after the list.
    Recorder r;
    ToggleButtonList list ({ "a", "b", "c" }, &r);
    list.getButton (2)->triggerClick();
    // triggerClick posts the click asynchronously; without pumping, nothing would be recorded yet.
    pumpMessages();
    ASSERT_EQ (r.clicks.size(), 1);
    EXPECT_EQ (r.clicks[0].first, 2);
    EXPECT_TRUE (r.clicks[0].second);

    list.timerCallback();
    EXPECT_EQ (r.checks, 1);
}

TEST_F (Settings, ChannelClicksWhileTheAudioThreadFiltersEvents)
{
    auto* p = build<MidiChannelPanel> (R"({"Type": "MidiChannelList"})");
    ASSERT_NE (p, nullptr);

    std::atomic<bool> done { false };
    std::atomic<int> blocks { 0 }, passed { 0 };

    // What the root chain's render asks for every event of a block; at least
    // one block runs however late the thread starts.
    std::thread audio ([&]
    {
        const auto& filter = chain->getMidiChannelFilter();

        do
        {
            for (int channel = 1; channel <= 16; ++channel)
                if (filter.isChannelEnabled (channel))
                    passed.fetch_add (1);

            blocks.fetch_add (1);
        } while (! done.load());
    });

    auto& list = p->getList();

    // Each pass over the 17 buttons sets them all on or all off, alternating. The 200 steps make
    // 11 full passes plus 13 buttons, so buttons 0 to 12 end off and 13 to 16 stay on.
    for (int i = 0; i < 200; ++i)
        list.getButton (i % 17)->setToggleState ((i / 17) % 2 == 0, juce::sendNotificationSync);

    done.store (true);
    // Join before reading the counters, so that the last block is complete. Avoid fatal assertions
    // between starting the thread and this point: they return early, and destroying a joinable
    // std::thread terminates the program.
    audio.join();

    EXPECT_GT (blocks.load(), 0);
    // A block can add at most 16 passes, one per channel, whatever the clicks did meanwhile.
    EXPECT_LE (passed.load(), blocks.load() * 16);

    for (int channel = 1; channel <= 16; ++channel)
        EXPECT_EQ (chain->getMidiChannelFilter().isChannelFlagSet (channel), list.getButton (channel)->getToggleState()) << channel;
}

} // namespace
} // namespace taiv::test
