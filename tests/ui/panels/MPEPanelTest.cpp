/*
 * Drives the MPE panel as a user and the loading thread would, and checks that the panel, the MPE
 * data and the modulators agree. A change goes to the MPE data first; its notice marks the panel's
 * notifier dirty, and the next timer callback rebuilds the list and sets the button, so tests tick
 * before they read rows. Menus and message boxes go to a scripted answerer: answers are queued
 * before the call, and the questions asked can be read after it. Copy and paste use a clipboard in
 * memory.
 */
#include "PanelFixture.h"

#include "core/dialogs/Clipboard.h"
#include "core/threads/KillStateHandler.h"
#include "modules/MPEData.h"
#include "modules/modulators/MpeValuesText.h"
#include "tests/support/ScriptedDialogAnswerer.h"
#include "ui/frontend/MPEPanel.h"

#include <regex>
#include <thread>

namespace taiv::test
{
namespace
{
/** A root chain with MPE modulators in its gain and pitch chains; the MPE
    data's changes run at once on this thread, as on the loading thread. */
struct MPEPanelFixture : public PanelFixture
{
    // The loading thread is set first so that no change has to wait for another thread; the tests
    // read connections right after asking for them.
    MPEPanelFixture()
    {
        mc.getKillStateHandler().setSampleLoadingThread (juce::Thread::getCurrentThreadId());
        press = add (chain->getGainChain(), "MPEPress", Modulation::GainMode);
        glide = add (chain->getPitchChain(), "MPEGlide", Modulation::PitchMode);
        dialogs = ScriptedDialogAnswerer::install (mc.getDialogService());
    }

    ~MPEPanelFixture() override
    {
        // The panels go first, while the modulators and the MPE data they refer to still exist.
        // The thread id is reset because mc belongs to the base class and outlives this
        // destructor.
        tiles.clear();
        mc.getKillStateHandler().setSampleLoadingThread (nullptr);
    }

    // The chain takes over the modulator; the returned pointer is for looking at it and must not
    // be deleted.
    MPEModulator* add (ModulatorChain* c, const juce::String& id, Modulation::Mode m)
    {
        auto* mod = new MPEModulator (&mc, id, 64, m);
        c->getHandler()->add (mod, nullptr);
        return mod;
    }

    // Returns null when the tile can't be built, so the tests assert on it first. The clipboard is
    // replaced before use, which keeps the system clipboard out of the tests.
    MPEPanel* makePanel (int w = 900, int h = 400)
    {
        auto* p = build<MPEPanel> (R"({"Type": "MPEPanel"})", w, h);

        if (p != nullptr)
        {
            tiles.getLast()->setClipboard (&clipboard);
            p->setSize (w, h);
        }

        return p;
    }

    MidiControllerAutomationHandler::MPEData& mpe() { return mc.getMidiControllerAutomationHandler().getMPEData(); }

    // The messages come first because they may carry notices of changes; the callback then takes
    // up what is marked by that time.
    void tick (MPEPanel& p)
    {
        pumpMessages();
        p.getNotifier().timerCallback();
    }

    MPEModulator* press = nullptr;
    MPEModulator* glide = nullptr;
    MemoryClipboard clipboard;
    std::shared_ptr<ScriptedDialogAnswerer::Shared> dialogs;
};

TEST_F (MPEPanelFixture, IsTheMPEPanelTileWithItsDefaultColours)
{
    auto* p = makePanel();
    ASSERT_NE (p, nullptr);
    EXPECT_EQ (p->getTypeId().toString(), "MPEPanel");
    EXPECT_EQ (p->FloatingTileContent::getTitle(), "MPEPanel");
    EXPECT_EQ (p->getEnableButton().getButtonText(), "Enable MPE Mode");

    auto& laf = p->getPanelLookAndFeel();
    EXPECT_EQ (laf.accentColour, juce::Colour (0x1affffff));
    EXPECT_EQ (laf.secondColour, juce::Colour (0x80ffffff));
    EXPECT_EQ (laf.textColour, juce::Colours::white);
    EXPECT_EQ (p->getStyleColour (FloatingTileContent::ColourHolder::bgColour), juce::Colours::transparentBlack);
    EXPECT_EQ (p->getList().getRowHeight(), juce::roundToInt (laf.font.getHeight() * 2.2f));

    p->fromDynamicObject (juce::JSON::parse (R"({"Type": "MPEPanel", "ColourData": {"itemColour2": "0xff112233"}})"));
    // A second load restyles the existing panel: itemColour2 is the accent, and the table editor
    // must get the same colour for its fill.
    EXPECT_EQ (p->getPanelLookAndFeel().accentColour, juce::Colour (0xff112233));
    EXPECT_EQ (p->getTableEditor().findColour (TableEditor::fillColour), juce::Colour (0xff112233));
}

TEST_F (MPEPanelFixture, LaysOutButtonListAndEditorByMode)
{
    struct Case
    {
        int h;
        bool on;
        juce::Rectangle<int> button, list;
        bool listVisible;
    };

    // Height 400: top 32, upper half 184 (gap 30, header 30, list 124), lower 184.
    const Case cases[] = {
        { 400, false, { 2, 2, 896, 28 }, {}, false },
        { 400, true, { 2, 2, 896, 28 }, { 2, 94, 896, 120 }, true },
        { 20, true, { 2, 2, 896, 16 }, { 2, 22, 896, 0 }, true },
    };

    // With 2 taken off on each side, the button is 32 - 4 = 28 high and the list at 32 + 30 + 30 =
    // 92 becomes 94 with 124 - 4 = 120. At height 20 the button row takes everything; the list
    // keeps y = 20 + 2 and height 0.
    for (const auto& c : cases)
    {
        auto* p = makePanel (900, c.h);
        ASSERT_NE (p, nullptr);
        p->getEnableButton().setToggleState (c.on, juce::dontSendNotification);
        // The toggle sends no notice here, so the layout has to be run by hand; it reads the mode
        // from the button.
        p->resized();

        EXPECT_EQ (p->getEnableButton().getBounds(), c.button) << c.h;
        EXPECT_EQ (p->getList().isVisible(), c.listVisible) << c.h;

        if (c.listVisible)
        {
            EXPECT_EQ (p->getList().getBounds(), c.list) << c.h;
        }

        if (c.h < 32)
        {
            EXPECT_TRUE (p->listArea.isEmpty());
            EXPECT_TRUE (p->editorArea.isEmpty());
        }
    }
}

TEST_F (MPEPanelFixture, FollowsTheMPEDataOnItsTimerWithOneRebuild)
{
    auto* p = makePanel();
    ASSERT_NE (p, nullptr);
    tick (*p);
    EXPECT_FALSE (p->getEnableButton().getToggleState());

    // The click only asks; the button follows the data.
    p->getEnableButton().setToggleState (true, juce::dontSendNotification);
    // The toggle before it imitates what a click does to the button. Enabled reads true right
    // after the call because this thread counts as the loading thread.
    p->buttonClicked (&p->getEnableButton());
    EXPECT_TRUE (mpe().isMpeEnabled());
    EXPECT_TRUE (p->getNotifier().dirty.load());

    // Three changes before one callback: they must end in a single rebuild with press alone.
    mpe().addConnection (press);
    mpe().addConnection (glide);
    mpe().removeConnection (glide);
    pumpMessages();

    const auto* before = p->getList().getComponentForRowNumber (0);
    p->getNotifier().timerCallback();
    EXPECT_FALSE (p->getNotifier().dirty.load());
    EXPECT_TRUE (p->getEnableButton().getToggleState());
    EXPECT_TRUE (p->getList().isVisible());
    EXPECT_EQ (p->getList().getNumRowsOnScreen() > 0, true);

    auto* row = dynamic_cast<MPEPanel::Model::Row*> (p->getList().getComponentForRowNumber (0));
    ASSERT_NE (row, nullptr);
    EXPECT_NE (row, before);
    EXPECT_EQ (row->modulator.get(), press);

    // A quiet tick changes nothing.
    p->getNotifier().timerCallback();
    // The same component as before: without the dirty flag the callback leaves the rows alone.
    EXPECT_EQ (p->getList().getComponentForRowNumber (0), row);

    auto* last = dynamic_cast<MPEPanel::Model::LastRow*> (p->getList().getComponentForRowNumber (1));
    ASSERT_NE (last, nullptr);
    EXPECT_EQ (last->addButton.getButtonText(), "Add MPE Modulation");
    // One connected modulator plus the add row, which is there as long as a modulator is left to
    // connect.
    EXPECT_EQ (p->getModel().getNumRows(), 2);

    mpe().addConnection (glide);
    tick (*p);
    EXPECT_EQ (p->getModel().getNumRows(), 2); // no add row: nothing left to connect
    EXPECT_EQ (dynamic_cast<MPEPanel::Model::LastRow*> (p->getList().getComponentForRowNumber (1)), nullptr);
}

TEST_F (MPEPanelFixture, PaintsTheStateTextsAndTheColumnHeader)
{
    auto* p = makePanel();
    ASSERT_NE (p, nullptr);
    tick (*p);

    // Off: only the faint text in the header, no column boxes.
    auto image = paintComponent (*p);
    EXPECT_FALSE (anyPainted (image, { 0, 62, 95, 30 }));

    mpe().setMpeMode (true);
    mpe().addConnection (press);
    tick (*p);
    image = paintComponent (*p);

    // The first header column box (100 wide, reduced by 1) in the accent at alpha 0x1a.
    const auto box = image.getPixelAt (3, 64);
    EXPECT_GT (box.getAlpha(), 0);
    EXPECT_LT (box.getAlpha(), 0x30);
}

TEST_F (MPEPanelFixture, EscapeAndEditing)
{
    auto* p = makePanel();
    ASSERT_NE (p, nullptr);
    mpe().setMpeMode (true);
    mpe().addConnection (press);
    tick (*p);

    // With shift the key is left to others; without it the panel takes it even when nothing is
    // being edited.
    EXPECT_FALSE (p->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_TRUE (p->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));

    p->getModel().listBoxItemClicked (0, juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {},
                                                           juce::ModifierKeys::leftButtonModifier, 1.0f, 0, 0, 0, 0, p, p,
                                                           juce::Time(), {}, juce::Time(), 1, false));
    EXPECT_EQ (p->getEditedModulator(), press);
    auto* plotter = p->getPlotter();
    ASSERT_NE (plotter, nullptr);
    EXPECT_EQ (press->getPlotter(), &plotter->getQueue());
    EXPECT_TRUE (p->getTableEditor().isVisible());

    p->setEditedModulator (press); // the same again keeps the plotter
    EXPECT_EQ (p->getPlotter(), plotter);

    p->getList().selectRow (0);
    EXPECT_TRUE (p->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (p->getEditedModulator(), nullptr);
    EXPECT_EQ (p->getPlotter(), nullptr);
    EXPECT_EQ (press->getPlotter(), nullptr); // no pointer left to the deleted plotter's queue
    EXPECT_EQ (p->getList().getNumSelectedRows(), 0);
}

TEST_F (MPEPanelFixture, DeleteAndAddRunOnTheLoadingThread)
{
    auto* p = makePanel();
    ASSERT_NE (p, nullptr);
    mpe().setMpeMode (true);
    mpe().addConnection (press);
    tick (*p);

    // The delete key on the add row disconnects nothing but ends editing.
    p->setEditedModulator (press);
    p->getModel().deleteKeyPressed (1);
    EXPECT_TRUE (mpe().isConnected (press));
    EXPECT_EQ (p->getEditedModulator(), nullptr);

    p->getModel().deleteKeyPressed (0);
    EXPECT_FALSE (mpe().isConnected (press));
    tick (*p);
    // No connection is left, so the add row is the single row and moves up to index 0.
    EXPECT_EQ (p->getModel().getNumRows(), 1);

    // The add menu lists the unconnected modulators by display name.
    dialogs->answers.push_back ({ true, {}, {}, 2 });
    auto* last = dynamic_cast<MPEPanel::Model::LastRow*> (p->getList().getComponentForRowNumber (0));
    ASSERT_NE (last, nullptr);
    last->buttonClicked (&last->addButton);
    pumpMessages();

    ASSERT_FALSE (dialogs->asked.empty());
    // Both modulators are free again, hence two items; the queued 2 chose the second, glide.
    EXPECT_EQ (dialogs->asked.back().menu.getNumItems(), 2);
    EXPECT_TRUE (mpe().isConnected (glide));
    EXPECT_FALSE (mpe().isConnected (press));

    // What follows 51 ms later: the list follows and the new row is edited.
    MPEPanel::Model::selectAddedRow (&p->getList(), glide);
    // Called directly instead of waiting. It must bring the list up to date itself, as no tick
    // runs in between, and so it also leaves the dirty flag cleared.
    EXPECT_EQ (p->getEditedModulator(), glide);
    EXPECT_EQ (p->getList().getSelectedRow(), 0);
    EXPECT_FALSE (p->getNotifier().dirty.load());
}

TEST_F (MPEPanelFixture, AnAddMenuWithoutChoiceOrWithAGoneModulatorDoesNothing)
{
    auto* p = makePanel();
    ASSERT_NE (p, nullptr);
    mpe().setMpeMode (true);
    tick (*p);

    // Dismissed menu.
    dialogs->answers.push_back ({});
    p->getModel().showAddMenu (nullptr);
    pumpMessages();
    EXPECT_EQ (mpe().getNumConnections(), 0);

    // An id no module has any more.
    p->getModel().addModulator ("MPEGone", &p->getList());
    // The modulator is looked up by its id when it is added, so one that was removed while the
    // menu was open gives no connection.
    EXPECT_EQ (mpe().getNumConnections(), 0);

    // Everything connected meanwhile: the menu is empty and its 0 changes nothing.
    mpe().addConnection (press);
    mpe().addConnection (glide);
    dialogs->answers.push_back ({ true, {}, {}, 1 });
    p->getModel().showAddMenu (nullptr);
    pumpMessages();
    EXPECT_EQ (dialogs->asked.back().menu.getNumItems(), 0);
    EXPECT_EQ (mpe().getNumConnections(), 2);
}

TEST_F (MPEPanelFixture, RowsShowTheModulatorAndWriteTheMode)
{
    auto* p = makePanel();
    ASSERT_NE (p, nullptr);
    auto* pan = new MPEModulator (&mc, "MPEPan", 64, Modulation::PanMode);
    // In no chain, so the test owns it. Declared before the row that uses it, so the row is
    // destroyed first.
    std::unique_ptr<MPEModulator> owned (pan);

    {
        MPEPanel::Model::Row gain (*p, press);
        EXPECT_EQ (gain.modeSelector.getNumItems(), 3);
        EXPECT_EQ (gain.gestureSelector.getItemList().getLine (0), "Press");
        EXPECT_EQ (gain.gestureSelector.getItemList().getLine (4), "Lift");
        EXPECT_EQ (gain.smoothingTime.getName(), "Smoothing");
        EXPECT_EQ (gain.smoothingTime.getMaximum(), 2000.0);
        // The slider is skewed: 200 of 2000 sits at the middle, which gives short times more room.
        EXPECT_NEAR (gain.smoothingTime.valueToProportionOfLength (200.0), 0.5, 1e-6);

        // The parameter widgets write their attributes.
        gain.smoothingTime.setValue (500.0, juce::sendNotificationSync);
        EXPECT_EQ (press->getAttribute (MPEModulator::SmoothingTime), 500.0f);
        // The index is the stored value: Press is 0 and Lift 4, so index 3 is written as 3.
        gain.gestureSelector.selectItem (3, juce::sendNotificationSync);
        EXPECT_EQ (press->getAttribute (MPEModulator::GestureCC), 3.0f);
        EXPECT_FALSE (gain.smoothingTime.isScrollWheelEnabled());
        EXPECT_TRUE (gain.meter.isScrollWheelEnabled());

        const auto bipolar = press->isBipolar();
        gain.modeSelector.setSelectedId (2, juce::dontSendNotification);
        gain.comboBoxChanged (&gain.modeSelector);
        EXPECT_EQ (press->getAttribute (EnvelopeModulator::Monophonic), 1.0f);
        EXPECT_EQ (press->getAttribute (EnvelopeModulator::Retrigger), 0.0f);
        // A gain modulator has no bipolar choice, so a mode change must leave the setting as it
        // was.
        EXPECT_EQ (press->isBipolar(), bipolar);

        gain.setSize (900, 36);
        EXPECT_EQ (gain.gestureSelector.getBounds(), juce::Rectangle<int> (100, 0, 80, 36));
        EXPECT_EQ (gain.modeSelector.getBounds(), juce::Rectangle<int> (182, 2, 96, 32));
        EXPECT_EQ (gain.meter.getBounds(), juce::Rectangle<int> (632, 2, 76, 32));
        // A 36 square at the right end holds the button of 20 in its middle: (36 - 20) / 2 = 8.
        EXPECT_EQ (gain.deleteButton.getBounds(), juce::Rectangle<int> (900 - 36 + 8, 8, 20, 20));
    }

    {
        MPEPanel::Model::Row pitch (*p, glide);
        EXPECT_EQ (pitch.intensity.getMinimum(), -12.0);
        EXPECT_EQ (pitch.intensity.getMaximum(), 12.0);
        EXPECT_EQ (pitch.defaultValue.getTextFromValue (3.0).endsWith (" st."), true);
        EXPECT_EQ (pitch.modeSelector.getNumItems(), 3);
    }

    MPEPanel::Model::Row row (*p, pan);
    ASSERT_EQ (row.modeSelector.getNumItems(), 6);
    EXPECT_EQ (row.modeSelector.getItemText (3), "Polyphonic Bipolar");

    struct Case
    {
        int id;
        float mono, retrigger;
        bool bipolar;
    };

    // Ids 4 to 6 are the bipolar forms: 5 sets what 2 sets and 4 what 1 sets, apart from the
    // bipolar flag. The cases switch that flag back and forth, so it has to be written both ways.
    const Case cases[] = { { 5, 1, 0, true }, { 2, 1, 0, false }, { 6, 1, 1, true }, { 1, 0, 1, false }, { 4, 0, 1, true } };

    for (const auto& c : cases)
    {
        row.modeSelector.setSelectedId (c.id, juce::dontSendNotification);
        row.comboBoxChanged (&row.modeSelector);
        EXPECT_EQ (pan->getAttribute (EnvelopeModulator::Monophonic), c.mono) << c.id;
        EXPECT_EQ (pan->getAttribute (EnvelopeModulator::Retrigger), c.retrigger) << c.id;
        EXPECT_EQ (pan->isBipolar(), c.bipolar) << c.id;

        // Reads the modulator back into the box; the id it finds has to be the one just written.
        row.changeListenerCallback (pan);
        EXPECT_EQ (row.modeSelector.getSelectedId(), c.id);
    }
}

TEST_F (MPEPanelFixture, CopiesAndPastesCurvesAndValuesThroughTheClipboard)
{
    auto* p = makePanel();
    ASSERT_NE (p, nullptr);
    auto& model = p->getModel();

    // A default line copies as nothing, which disables the paste.
    model.performMenuItem (press, 2);
    EXPECT_EQ (clipboard.getText(), "");

    mpe().setMpeMode (true);
    mpe().addConnection (press);
    tick (*p);
    model.showContextMenu (press);
    pumpMessages();
    ASSERT_FALSE (dialogs->asked.empty());

    {
        juce::PopupMenu::MenuItemIterator it (dialogs->asked.back().menu);
        juce::StringArray texts;
        std::vector<bool> enabled;

        while (it.next())
            if (! it.getItem().isSeparator)
            {
                texts.add (it.getItem().text);
                enabled.push_back (it.getItem().isEnabled);
            }

        EXPECT_EQ (texts, juce::StringArray ({ "Reset", "Copy Curve Data", "Paste Curve Data", "Copy MPE values",
                                               "Paste values from clipboard" }));
        // Both pastes are off because the clipboard is still empty. The five texts stand in the
        // order of the item ids 1 to 5 used with performMenuItem.
        EXPECT_EQ (enabled, (std::vector<bool> { true, true, false, true, false }));
    }

    // A changed curve goes over to another modulator.
    press->getTable (0)->addTablePoint (0.5f, 0.9f);
    model.performMenuItem (press, 2);
    const auto curve = clipboard.getText();
    EXPECT_TRUE (std::regex_search (curve.toStdString(), std::regex ("^[0-9]+\\.+")));
    model.performMenuItem (glide, 3);
    EXPECT_EQ (glide->getTable (0)->exportData(), curve);

    // Values copied from one modulator keep the target's id.
    press->setAttribute (MPEModulator::SmoothingTime, 700.0f, juce::dontSendNotification);
    model.performMenuItem (press, 4);
    EXPECT_TRUE (clipboard.getText().startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));

    auto* other = add (chain->getGainChain(), "MPEOther", Modulation::GainMode);
    // Pasting writes into the existing modulator: its id stays, and the gain chain still has the
    // two processors press and other.
    model.performMenuItem (other, 5);
    EXPECT_EQ (other->getId(), "MPEOther");
    EXPECT_EQ (other->getAttribute (MPEModulator::SmoothingTime), 700.0f);
    EXPECT_EQ (chain->getGainChain()->getHandler()->getNumProcessors(), 2);

    model.performMenuItem (press, 1);
    EXPECT_EQ (press->getAttribute (MPEModulator::SmoothingTime), press->getDefaultValue (MPEModulator::SmoothingTime));
}

TEST_F (MPEPanelFixture, PastingAnythingButMPEValuesChangesNothing)
{
    auto* p = makePanel();
    ASSERT_NE (p, nullptr);
    press->setAttribute (MPEModulator::SmoothingTime, 300.0f, juce::dontSendNotification);
    const auto before = press->exportAsValueTree().toXmlString();

    // The last two texts have the right tag, type and id: one is refused for its DOCTYPE, the
    // other for its length of more than 70000 characters, which Pad brings about.
    const juce::String texts[] = {
        "",
        "not xml at all",
        "<Processor ID=\"X\"/>",                                                      // no type
        "<Processor Type=\"LFO\" ID=\"X\" SmoothingTime=\"5\"/>",                     // another module
        "<Processor Type=\"MPEModulator\" SmoothingTime=\"5\"/>",                     // no id
        "<Other Type=\"MPEModulator\" ID=\"X\"/>",
        "<!DOCTYPE x [<!ENTITY a \"b\">]><Processor Type=\"MPEModulator\" ID=\"X\"/>",
        "<Processor Type=\"MPEModulator\" ID=\"X\" Pad=\"" + juce::String::repeatedString ("a", 70000) + "\"/>",
    };

    for (const auto& t : texts)
    {
        // Cleared for each text, so the count of 1 below means one message per failed paste.
        dialogs->asked.clear();
        clipboard.copyText (t);
        p->getModel().performMenuItem (press, 5);
        pumpMessages();

        EXPECT_EQ (press->exportAsValueTree().toXmlString(), before) << t.substring (0, 60);
        ASSERT_EQ (dialogs->asked.size(), 1u) << t.substring (0, 60);
        EXPECT_EQ (dialogs->asked[0].title, "No Valid Data");
        EXPECT_EQ (dialogs->asked[0].message, "The clipboard contains no valid MPE data.");
        EXPECT_EQ (dialogs->asked[0].icon, 1);
    }

    // Unknown children are ignored.
    EXPECT_TRUE (MpeValuesText::paste (*press, "<Processor Type=\"MPEModulator\" ID=\"X\" SmoothingTime=\"40\"><Junk/></Processor>").wasOk());
    // Tag, type and id are enough here; SmoothingTime goes from 300 to 40 while the id X is not
    // taken over.
    EXPECT_EQ (press->getAttribute (MPEModulator::SmoothingTime), 40.0f);
    EXPECT_EQ (press->getId(), "MPEPress");
}

TEST_F (MPEPanelFixture, TheTimerReadsWhileTheLoadingThreadChangesTheData)
{
    auto* p = makePanel();
    ASSERT_NE (p, nullptr);
    mpe().setMpeMode (true);
    tick (*p);

    std::atomic<bool> done { false };

    std::thread loading ([&]
    {
        // The different divisors mix adds, removes and mode switches, including a second add of
        // press at i = 6 and the removal of an unconnected glide at i = 2. The last rounds leave
        // the mode on and nothing connected: 198 adds and removes press, 199 does the same with
        // glide.
        for (int i = 0; i < 200; ++i)
        {
            mpe().addConnection (i % 2 == 0 ? press : glide);
            mpe().removeConnection (i % 3 == 0 ? press : glide);
            mpe().setMpeMode (i % 5 != 0);
        }

        done.store (true);
    });

    while (! done.load())
    {
        pumpMessages();
        p->getNotifier().timerCallback();
        p->getModel().getNumRows();
    }

    // The writer has to be done before the final tick, or a later change would make the panel
    // differ from the data.
    loading.join();
    tick (*p);

    EXPECT_EQ (p->getEnableButton().getToggleState(), mpe().isMpeEnabled());
    // One add row as long as fewer than both modulators are connected; after the loop above that
    // is 0 + 1 = 1.
    EXPECT_EQ (p->getModel().getNumRows(), mpe().getNumConnections() + (mpe().getNumConnections() < 2 ? 1 : 0));
}

TEST_F (MPEPanelFixture, CurvesAndPlotterWearThePanelsColoursAndFont)
{
    auto* p = makePanel();
    ASSERT_NE (p, nullptr);
    p->fromDynamicObject (juce::JSON::parse (R"({"Type": "MPEPanel", "ColourData": {"itemColour2": "0xffff0000"}})"));

    // A curve at full height everywhere: its fill covers the whole table area.
    press->getTable (0)->setGraphPoints ({ { 0.0f, 1.0f, 0.5f }, { 1.0f, 1.0f, 0.5f } }, 2, true);
    p->setEditedModulator (press);

    auto& editor = p->getTableEditor();
    editor.setSize (200, 100);
    EXPECT_TRUE (areaIs (paintComponent (editor), { 40, 30, 120, 50 }, juce::Colours::red));

    MPEPanel::Model::Row row (*p, press);
    row.setSize (900, 36);
    EXPECT_TRUE (areaIs (paintComponent (row.curvePreview), { 10, 10, 26, 12 }, juce::Colours::red));

    ASSERT_NE (p->getPlotter(), nullptr);
    EXPECT_EQ (p->getPlotter()->getFont(), p->getPanelLookAndFeel().font);
}

TEST (MPEPanelLookAndFeel, BarsIconsAndTheFactory)
{
    juce::Slider s;
    s.setSize (104, 20);

    struct Case
    {
        double min, max, value, skewMid; // skewMid 0: none
        juce::Rectangle<float> bar;
    };

    // The track is 104 - 4 = 100 wide. From 0 upwards the bar grows from the left, 0.5 giving 50.
    // With a negative minimum it starts at the middle: -12 fills 2 to 53, 12 begins at 53, and 0
    // has no width. In the last case the skew puts 200 at half the track.
    const Case cases[] = {
        { 0.0, 1.0, 0.5, 0.0, { 2.0f, 2.0f, 50.0f, 16.0f } },
        { 0.0, 1.0, 1.0, 0.0, { 2.0f, 2.0f, 100.0f, 16.0f } },
        { -12.0, 12.0, 0.0, 0.0, { 53.0f, 2.0f, 0.0f, 16.0f } },
        { -12.0, 12.0, -12.0, 0.0, { 2.0f, 2.0f, 51.0f, 16.0f } },
        { -12.0, 12.0, 12.0, 0.0, { 53.0f, 2.0f, 51.0f, 16.0f } },
        { 0.0, 2000.0, 200.0, 200.0, { 2.0f, 2.0f, 50.0f, 16.0f } },
    };

    for (const auto& c : cases)
    {
        s.setRange (c.min, c.max, 0.0);

        // The slider is shared by the cases, so the skew is set both ways and none carries over.
        if (c.skewMid > 0.0)
            s.setSkewFactorFromMidPoint (c.skewMid);
        else
            s.setSkewFactor (1.0);

        s.setValue (c.value, juce::dontSendNotification);
        const auto bar = MPEPanel::LookAndFeel::getBarArea (s, { 0.0f, 0.0f, 104.0f, 20.0f });
        EXPECT_NEAR (bar.getX(), c.bar.getX(), 0.01f) << c.value;
        EXPECT_NEAR (bar.getWidth(), c.bar.getWidth(), 0.01f) << c.value;
        EXPECT_EQ (bar.getHeight(), c.bar.getHeight());
    }

    MPEPanel::Factory f;
    EXPECT_EQ (f.getId(), "MPE Icons");

    // The last two names show that capitals make no difference.
    for (auto* name : { "delete", "bypass", "stroke", "press", "glide", "lift", "slide", "Delete", "Press" })
        EXPECT_FALSE (f.createPath (name).isEmpty()) << name;

    EXPECT_TRUE (f.createPath ("Polyphonic").isEmpty());
    EXPECT_EQ (f.getList().size(), 7u);

    // Gesture boxes draw their icon in the 12 x 12 square near the right edge; others nothing.
    MPEPanel::LookAndFeel laf;
    juce::ComboBox box;
    box.addItemList ({ "Glide", "Legato" }, 1);
    box.setSize (80, 32);

    box.setSelectedId (1, juce::dontSendNotification);
    auto image = paintInto (80, 32, [&] (juce::Graphics& g) { laf.drawComboBox (g, 80, 32, false, 0, 0, 0, 0, box); });
    EXPECT_TRUE (anyPainted (image, { 60, 10, 12, 12 }));
    // The text isn't part of this call, as juce::ComboBox leaves it to its label, so the rest
    // stays empty.
    EXPECT_FALSE (anyPainted (image, { 0, 0, 60, 32 }));

    box.setSelectedId (2, juce::dontSendNotification);
    image = paintInto (80, 32, [&] (juce::Graphics& g) { laf.drawComboBox (g, 80, 32, false, 0, 0, 0, 0, box); });
    EXPECT_FALSE (anyPainted (image, { 0, 0, 80, 32 }));

    // The power icon is dimmed while off.
    juce::TextButton b ("Enable MPE Mode");
    b.setSize (200, 30);
    // The highest alpha in the square at the left shows how strongly the icon is drawn, whatever
    // its shape. It paints afresh on each call, so it follows the toggle state.
    auto alphaOfIcon = [&]
    {
        auto i = paintInto (200, 30, [&] (juce::Graphics& g) { laf.drawButtonBackground (g, b, {}, false, false); });
        int most = 0;

        for (int y = 4; y < 26; ++y)
            for (int x = 4; x < 26; ++x)
                most = juce::jmax (most, (int) i.getPixelAt (x, y).getAlpha());

        return most;
    };

    const auto off = alphaOfIcon();
    b.setToggleState (true, juce::dontSendNotification);
    const auto on = alphaOfIcon();
    // Off means an opacity of 0.4: 0.4 * 255 = 102.
    EXPECT_NEAR (off, 102, 3);
    EXPECT_EQ (on, 255);

    // The gesture and mode popups are drawn in the engine's popup style.
    PopupLookAndFeel engineStyle;
    // Same size and same call for both styles, so a difference in the pixels could come from the
    // style alone.
    auto menu = [] (juce::LookAndFeel& l)
    { return paintInto (60, 40, [&] (juce::Graphics& g) { l.drawPopupMenuBackground (g, 60, 40); }); };
    EXPECT_TRUE (sameImages (menu (laf), menu (engineStyle)));
}

} // namespace
} // namespace taiv::test
