/*
 * Edits the macro table and the MIDI learn table through the base class they share, and compares
 * what the panel shows with the record behind the row. The fixture puts two generators into the
 * chain; a test then adds connections, as controlled parameters on macro slots or as a restored
 * automation tree, and builds its panel from JSON after that. Edits enter through the range,
 * inversion and delete calls or through the cell components, and are read back from the panel, the
 * chain or the automation handler. The last test makes such edits while a second thread applies
 * values under the audio lock.
 */
#include "tests/ui/panels/PanelFixture.h"
#include "tests/modules/synth_chain/SynthChainTestHelpers.h"

#include "core/events/TaivEvent.h"
#include "core/ids/Typefaces.h"
#include "modules/MacroControlBroadcaster.h"
#include "modules/MidiControllerAutomationHandler.h"
#include "ui/floating_tiles/PanelTypes.h"

#include <atomic>
#include <thread>

namespace taiv::test
{
namespace
{

using Column = TableFloatingTileBase::ColumnId;

struct Tables : public PanelFixture
{
    Tables()
    {
        chain->setActiveInTree (true);
        mc.getMacroLearnState().macroOwner = chain.get();
        // The generators are made with new and handed to the chain's handler; nothing here deletes
        // them, so osc and noise serve as plain observers from then on.
        osc = new TestGenerator (&mc, "Osc");
        noise = new TestGenerator (&mc, "Noise");
        chain->getHandler()->add (osc, nullptr);
        chain->getHandler()->add (noise, nullptr);
    }

    // Delivers messages a test has left queued while the members of this fixture and its base
    // still exist: a derived destructor's body runs before any of them is destroyed.
    ~Tables() override { pumpMessages(); }

    // Makes one node in the form learn() restores. Start and End are the adjustable range inside
    // the full range, which is fixed at 0 to 1 here, so the callers pass values within that.
    static juce::ValueTree assignment (int controller, const juce::String& module, const juce::String& attribute,
                                       double start = 0.0, double end = 1.0)
    {
        juce::ValueTree c ("Controller");
        c.setProperty ("Controller", controller, nullptr);
        c.setProperty ("Processor", module, nullptr);
        c.setProperty ("MacroIndex", -1, nullptr);
        c.setProperty ("Start", start, nullptr);
        c.setProperty ("End", end, nullptr);
        c.setProperty ("FullStart", 0.0, nullptr);
        c.setProperty ("FullEnd", 1.0, nullptr);
        c.setProperty ("Attribute", attribute, nullptr);
        return c;
    }

    // Restores the assignments of a test with one call. A ValueTree node can have one parent at a
    // time, so pass fresh nodes from assignment() and not ones that already sit in another tree.
    void learn (std::initializer_list<juce::ValueTree> children)
    {
        juce::ValueTree v ("MidiAutomation");

        for (const auto& c : children)
            v.appendChild (c, nullptr);

        mc.getMidiControllerAutomationHandler().restoreFromValueTree (v);
    }

    // The handler stores the attribute as this text and the Parameter column shows the same text.
    // The id is taken from osc but also used for rows of Noise, which works because both are
    // TestGenerators.
    juce::String gainId() const { return osc->getAttributeId (ModulatorSynth::Gain).toString(); }

    TestGenerator* osc = nullptr;
    TestGenerator* noise = nullptr;
};

// Both panels are handled through the base pointer, so one loop body covers them; the two cases
// differ in the JSON type, the title of the first column and the panel's name.
TEST_F (Tables, BothTablesHaveFiveFixedColumnsAndATwentyTwoPixelHeader)
{
    struct Case
    {
        const char* json;
        const char* indexName;
        const char* name;
    };

    for (auto c : { Case { R"({"Type": "FrontendMacroPanel"})", "Source", "Macro Edit Table" },
                    Case { R"({"Type": "MidiLearnPanel"})", "CC #", "MIDI Control List" } })
    {
        auto* p = build<TableFloatingTileBase> (c.json);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getName(), c.name);

        auto& header = p->getTable().getHeader();
        ASSERT_EQ (header.getNumColumns (true), 5);
        EXPECT_EQ (header.getColumnName (Column::IndexColumn), c.indexName);
        EXPECT_EQ (header.getColumnName (Column::ParameterColumn), "Parameter");
        EXPECT_EQ (header.getColumnName (Column::InvertedColumn), "Inverted");
        EXPECT_EQ (header.getColumnName (Column::MinColumn), "Min");
        EXPECT_EQ (header.getColumnName (Column::MaxColumn), "Max");
        EXPECT_EQ (p->getTable().getHeaderHeight(), 22);
        // Both flags start as true, so a false afterwards must have been written by the header:
        // clicks pass it by and neither sort nor resize a column.
        bool self = true, children = true;
        header.getInterceptsMouseClicks (self, children);
        EXPECT_FALSE (self);
        EXPECT_FALSE (children);
        EXPECT_TRUE (header.isStretchToFitActive());

        // The first column is as wide as its title (in the font at construction) plus 20, fixed.
        const auto expected = (int) Typefaces::getRegularFont (13.0f).getStringWidthFloat (c.indexName) + 20;
        header.setStretchToFitActive (false);
        // With 1000 pixels to share out, a column whose smallest and largest width differ would
        // grow. The widths below therefore hold only for columns of a fixed width.
        header.resizeAllColumnsToFit (1000);
        EXPECT_EQ (header.getColumnWidth (Column::IndexColumn), expected);
        EXPECT_EQ (header.getColumnWidth (Column::InvertedColumn), 70);

        // The JSON colours reach the header.
        p->fromDynamicObject (juce::JSON::parse (R"({"ColourData": {"itemColour1": "0xff102030", "textColour": "0xffa0b0c0"}})"));
        EXPECT_EQ (p->getHeaderLookAndFeel()->columnBackgroundColour, juce::Colour (0xff102030));
        EXPECT_EQ (p->getHeaderLookAndFeel()->columnTextColour, juce::Colour (0xffa0b0c0));
    }
}

// A connection exists on slot 0, yet the table has no rows, because frontendMacrosEnabled is left
// as it is. The next test sets that flag and gets its rows.
TEST_F (Tables, WithoutFrontendMacrosTheMacroTableSaysSo)
{
    ASSERT_TRUE (chain->addControlledParameter (0, "Osc", ModulatorSynth::Gain, "Gain", { 0.0, 1.0 }));

    auto* p = build<FrontendMacroPanel> (R"({"Type": "FrontendMacroPanel"})", 400, 100);
    ASSERT_NE (p, nullptr);
    EXPECT_EQ (p->getNumRows(), 0);

    // With the table hidden, the image holds what the panel itself paints: a message in the band
    // from y = 40 to 59 and nothing in the top 30 lines.
    p->getTable().setVisible (false);
    const auto image = paintComponent (*p);
    EXPECT_TRUE (anyPainted (image, { 0, 40, 400, 20 }));
    EXPECT_FALSE (anyPainted (image, { 0, 0, 400, 30 }));

    // Red text, nothing else.
    bool foundRed = false;

    // Glyph edges are smoothed and so dimmer than full red, which is why a red above 0x40 with
    // little green is enough. The scan stops at the first such pixel.
    for (int x = 0; x < 400 && ! foundRed; ++x)
        for (int y = 40; y < 60 && ! foundRed; ++y)
            foundRed = image.getPixelAt (x, y).getRed() > 0x40 && image.getPixelAt (x, y).getGreen() < 0x30;

    EXPECT_TRUE (foundRed);
}

// Rows are packed while slots are not: slot 0 becomes row 0 and slot 3 becomes row 1, with no rows
// for the slots between. The first column shows the macro's name, the second the name given with
// the connection.
TEST_F (Tables, MacroRowsEditTheirConnectionAndSnapAtTheOtherEnd)
{
    mc.getMacroLearnState().frontendMacrosEnabled = true;
    ASSERT_TRUE (chain->addControlledParameter (0, "Osc", ModulatorSynth::Gain, "Gain", { 0.0, 1.0 }));
    ASSERT_TRUE (chain->addControlledParameter (3, "Noise", ModulatorSynth::Gain, "Noise Gain", { 0.0, 1.0 }));
    chain->getMacroControlData (0)->name = "Drive";

    auto* p = build<FrontendMacroPanel> (R"({"Type": "FrontendMacroPanel"})", 500, 200);
    ASSERT_EQ (p->getNumRows(), 2);
    EXPECT_EQ (p->getCellText (0, Column::IndexColumn), "Drive");
    EXPECT_EQ (p->getCellText (0, Column::ParameterColumn), "Gain");
    EXPECT_EQ (p->getCellText (1, Column::ParameterColumn), "Noise Gain");
    EXPECT_EQ (p->getCellText (5, Column::ParameterColumn), "");

    // Min and Max never cross: the refused value snaps back to the other end.
    struct Case
    {
        int column;
        // shown is what setRangeValue returns for display; start and end are the stored range
        // after the call, which can differ from it when the value was refused.
        double value, shown, start, end;
    };

    // The cases build on one another, so their order matters. Once the range is 0.3 to 0.8, a Max
    // of 0.1 lies below the start: the call returns 0.3, but the stored end stays 0.8. Equal ends
    // are refused as well, so a Max of 0.3 leaves the end at 0.8 instead of giving a range of no
    // length.
    const Case cases[] = {
        { Column::MaxColumn, 0.8, 0.8, 0.0, 0.8 },
        { Column::MinColumn, 0.3, 0.3, 0.3, 0.8 },
        { Column::MaxColumn, 0.3, 0.3, 0.3, 0.8 },
        { Column::MaxColumn, 0.1, 0.3, 0.3, 0.8 },
        { Column::MinColumn, 0.8, 0.8, 0.3, 0.8 },
        { Column::MinColumn, 0.9, 0.8, 0.3, 0.8 },
    };

    for (const auto& c : cases)
    {
        EXPECT_DOUBLE_EQ (p->setRangeValue (0, c.column, c.value), c.shown) << c.column << " " << c.value;
        EXPECT_DOUBLE_EQ (p->getRange (0).start, c.start);
        EXPECT_DOUBLE_EQ (p->getRange (0).end, c.end);
    }

    // The slider cell snaps back on screen as well.
    auto* cell = dynamic_cast<TableFloatingTileBase::ValueSliderColumn*> (p->refreshComponentForCell (0, Column::MaxColumn, false, nullptr));
    ASSERT_NE (cell, nullptr);
    EXPECT_DOUBLE_EQ (cell->getSlider().getValue(), 0.8);
    // The synchronous notification runs the listeners inside this call, so the snapped value can
    // be read at once. 0.2 lies below the start of 0.3, hence 0.3.
    cell->getSlider().setValue (0.2, juce::sendNotificationSync);
    EXPECT_DOUBLE_EQ (cell->getSlider().getValue(), 0.3);
    // A cell component belongs to whoever asked for it. That is normally the table's list, but
    // here the test asked, so it deletes the cell, and the button further down.
    delete cell;

    // The inverted button reads and writes the record.
    auto* button = dynamic_cast<TableFloatingTileBase::InvertedButton*> (p->refreshComponentForCell (0, Column::InvertedColumn, false, nullptr));
    ASSERT_NE (button, nullptr);
    EXPECT_EQ (button->getButton().getButtonText(), "Normal");
    button->getButton().triggerClick();
    // triggerClick posts the click as a message, so the button's handler has not run before the
    // queue is pumped.
    pumpMessages();
    EXPECT_TRUE (p->isInverted (0));
    EXPECT_EQ (button->getButton().getButtonText(), "Inverted");
    EXPECT_TRUE (chain->getConnections (0)[0].inverted);
    delete button;

    // Delete removes the connection from its slot.
    p->deleteKeyPressed (1);
    pumpMessages();
    // Row 1 stands for slot 3, so the deletion has to map the row back to its slot instead of
    // using the row number as one.
    EXPECT_EQ (chain->getConnections (3).size(), 0);
    EXPECT_EQ (p->getNumRows(), 1);
}

// The tree names controller 20 first, yet the rows are sorted by controller; within controller 7
// they keep the restored order. So row 0 is Osc on 7, row 1 is Noise on 7 and row 2 is Osc on 20.
TEST_F (Tables, AParameterOnTwoControllersIsListedTwiceInControllerOrder)
{
    learn ({ assignment (20, "Osc", gainId()), assignment (7, "Osc", gainId(), 0.1, 0.9), assignment (7, "Noise", gainId()) });
    auto& handler = mc.getMidiControllerAutomationHandler();
    ASSERT_EQ (handler.getNumAssignments (7), 2);

    auto* p = build<MidiLearnPanel> (R"({"Type": "MidiLearnPanel"})", 500, 200);
    ASSERT_EQ (p->getNumRows(), 3);
    EXPECT_EQ (p->getCellText (0, Column::IndexColumn), "7");
    EXPECT_EQ (p->getCellText (1, Column::IndexColumn), "7");
    EXPECT_EQ (p->getCellText (2, Column::IndexColumn), "20");
    EXPECT_EQ (p->getCellText (0, Column::ParameterColumn), gainId());
    EXPECT_DOUBLE_EQ (p->getRange (0).start, 0.1);

    // Row 0 covers 0.1 to 0.9. A Max of 0.05 is below the start and comes back as 0.1; 0.5 is
    // taken and arrives in the handler's own record.
    EXPECT_DOUBLE_EQ (p->setRangeValue (0, Column::MaxColumn, 0.05), 0.1);
    EXPECT_DOUBLE_EQ (p->setRangeValue (0, Column::MaxColumn, 0.5), 0.5);
    EXPECT_DOUBLE_EQ (handler.getAssignments (7)[0].range.end, 0.5);

    p->setInverted (1, true);
    EXPECT_TRUE (handler.getAssignments (7)[1].inverted);

    // Removing a row removes every assignment of that parameter.
    p->deleteKeyPressed (0);
    pumpMessages();
    // Row 0 was Osc's gain on controller 7, and the same parameter was also on 20, so both go.
    // Noise on controller 7 is the one that remains.
    EXPECT_EQ (handler.getNumAssignments (20), 0);
    EXPECT_EQ (handler.getNumAssignments (7), 1);
    EXPECT_EQ (p->getNumRows(), 1);

    // Rows beyond the list read as empty and edit nothing.
    EXPECT_FALSE (p->isUsed (4));
    EXPECT_EQ (p->getCellText (4, Column::IndexColumn), "");
    // A row without a record still answers with a range, whose end is 1.0.
    EXPECT_DOUBLE_EQ (p->getRange (4).end, 1.0);
}

// No record is added or removed while the thread runs, so row 0 means the same connection
// throughout, and the final checks depend on the last edit alone.
TEST_F (Tables, EditsWhileTheAudioThreadAppliesMacrosAndControllers)
{
    mc.getMacroLearnState().frontendMacrosEnabled = true;
    ASSERT_TRUE (chain->addControlledParameter (0, "Osc", ModulatorSynth::Gain, "Gain", { 0.0, 1.0 }));
    learn ({ assignment (7, "Noise", gainId()) });

    auto* macros = build<FrontendMacroPanel> (R"({"Type": "FrontendMacroPanel"})");
    auto* learned = build<MidiLearnPanel> (R"({"Type": "MidiLearnPanel"})");
    ASSERT_EQ (macros->getNumRows(), 1);
    ASSERT_EQ (learned->getNumRows(), 1);

    // Both values are used outside the audio lock by two threads, so they are atomic.
    std::atomic<bool> done { false };
    std::atomic<int> blocks { 0 };

    std::thread audio ([&]
    {
        auto& handler = mc.getMidiControllerAutomationHandler();

        // At least one block runs however late the thread starts.
        do
        {
            // The remainder keeps v from 0 to 127, the range of a MIDI controller value, so the
            // cast to uint8_t loses nothing.
            const auto v = blocks.fetch_add (1) % 128;
            // Taken anew in each pass, so the lock is free between two blocks and the editing
            // thread can get in.
            const juce::ScopedLock sl (mc.getAudioLock());
            handler.applyControllerEvent (TaivEvent (TaivEvent::Type::Controller, 1, 7, (uint8_t) v));
            chain->setMacroControl (0, (float) v, juce::dontSendNotification);
        } while (! done.load());
    });

    for (int i = 0; i < 500; ++i)
    {
        // end runs from 0.5 to 0.899 and stays above the range's start of 0, so no edit is
        // refused. The last pass has i = 499: 499 % 400 = 99 gives 0.599, and since 499 is odd the
        // macro ends inverted and the learned row does not.
        const auto end = 0.5 + 0.001 * (i % 400);
        macros->setRangeValue (0, Column::MaxColumn, end);
        macros->setInverted (0, (i & 1) != 0);
        learned->setRangeValue (0, Column::MaxColumn, end);
        learned->setInverted (0, (i & 1) == 0);
    }

    done.store (true);
    // The thread refers to locals of this function, so it must have ended before they go; the
    // results are read after it has stopped.
    audio.join();

    EXPECT_GT (blocks.load(), 0);
    EXPECT_DOUBLE_EQ (macros->getRange (0).end, 0.5 + 0.001 * 99);
    EXPECT_TRUE (macros->isInverted (0));
    EXPECT_DOUBLE_EQ (learned->getRange (0).end, 0.5 + 0.001 * 99);
    EXPECT_FALSE (learned->isInverted (0));
}

} // namespace
} // namespace taiv::test
