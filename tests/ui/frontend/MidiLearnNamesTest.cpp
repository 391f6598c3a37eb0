/*
 * Checks that the MIDI learn table names a parameter as the script does. A script creates two
 * knobs, two assignments tie controller numbers to their attributes, and a floating tile built
 * from JSON shows both in a table whose cells are read as text. The tile is built after the
 * assignments, and the expected rows are in the order in which they were added.
 */
#include "tests/scripting/api/ApiFixture.h"

#include "modules/MidiControllerAutomationHandler.h"
#include "scripting/processors/ProcessorHelpers.h"
#include "ui/floating_tiles/FloatingTile.h"
#include "ui/frontend/TablePanels.h"

namespace taiv::test
{
namespace
{

/** A learned interface: the table shows each parameter by the name the script gave it. */
struct MidiLearnNames : public ApiFixture
{
    // The tile holds a pointer to the controller and shows its assignments, so it goes before they
    // are cleared. The pump then handles what is still waiting.
    ~MidiLearnNames() override
    {
        tile = nullptr;
        mc.getMidiControllerAutomationHandler().clear();
        pumpMessages();
    }

    void learn (int controller, int attribute)
    {
        MidiControllerAutomationHandler::AutomationData d;
        d.processor = processor;
        d.attribute = attribute;
        d.controller = controller;
        // A failed ASSERT leaves only this helper, not the test that called it; the row count
        // checked later would then stop that test.
        ASSERT_TRUE (mc.getMidiControllerAutomationHandler().addAssignment (d));
    }

    std::unique_ptr<FloatingTile> tile;
};

TEST_F (MidiLearnNames, TheParameterColumnShowsTheDisplayName)
{
    // Attributes follow the order of creation: 0 is the first knob, which has a
    // pluginParameterName that replaces its id, and 1 is the second, which has none and falls back
    // to its id "Mix".
    runInit ("const a = Content.addKnob(\"Drive\", 0, 0);\na.set(\"pluginParameterName\", \"Input Drive\");\n"
             "const b = Content.addKnob(\"Mix\", 0, 50);");

    struct Case { int attribute; const char* name; };
    const Case cases[] = { { 0, "Input Drive" }, { 1, "Mix" } };

    for (const auto& c : cases)
        EXPECT_EQ (ProcessorHelpers::getAttributeDisplayName (processor, c.attribute), c.name);

    EXPECT_EQ (ProcessorHelpers::getAttributeDisplayName (nullptr, 0), "");

    learn (7, 0);
    learn (9, 1);

    tile = std::make_unique<FloatingTile> (&mc, nullptr, juce::JSON::parse (R"({"Type": "MidiLearnPanel"})"));
    tile->setSize (500, 200);
    auto* panel = dynamic_cast<MidiLearnPanel*> (tile->getCurrentFloatingPanel());
    ASSERT_NE (panel, nullptr);
    ASSERT_EQ (panel->getNumRows(), 2);

    using Column = TableFloatingTileBase::ColumnId;

    for (int row = 0; row < 2; ++row)
        EXPECT_EQ (panel->getCellText (row, Column::ParameterColumn), cases[row].name) << row;

    // The index column shows the controller number and not the row, so row 0 reads 7.
    EXPECT_EQ (panel->getCellText (0, Column::IndexColumn), "7");
}

} // namespace
} // namespace taiv::test
