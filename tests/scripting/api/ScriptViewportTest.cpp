/*
 * Drives a scripted viewport through short init scripts and checks from C++ what they leave
 * behind: property defaults, list lines, view position pairs and the table model. Scripts hand
 * results back through Globals, which the tests read with globalJson, global or events. Position
 * changes, refreshes and table callbacks are queued, so a test must pump messages or call the
 * interface timer before it looks for them. Table tests work on the model that setTableMode
 * creates, and refused calls are read from reports.
 */
#include "tests/scripting/api/ViewportFixture.h"

namespace taiv::test
{
namespace
{

using Viewport = ScriptingApi::Content::ScriptedViewport;

/** Listens to a viewport's position broadcaster. */
struct PositionProbe
{
    // One entry per delivery in order of arrival, so the size shows whether anything was sent and
    // the index which delivery it was.
    juce::Array<std::pair<double, double>> pairs;
    // JUCE's macro adds the master reference without which no WeakReference to the probe could be
    // made.
    JUCE_DECLARE_WEAK_REFERENCEABLE (PositionProbe)
};

struct RefreshProbe
{
    juce::Array<int> values;
    JUCE_DECLARE_WEAK_REFERENCEABLE (RefreshProbe)
};

//==============================================================================
TEST_F (ViewportFixture, ViewportIdsDefaultsMethodsAndName)
{
    // Gathering the values in one array lets a single text comparison cover them. The JSON prints
    // doubles with a decimal point and integers without, so the expected text also pins the number
    // types: 16.0 and 0.0 against 200 and 0.
    runInit ("const v = Content.addViewport(\"V\", 3, 4);\n"
             "Globals.r = [v.get(\"x\"), v.get(\"y\"), v.getWidth(), v.getHeight(), v.get(\"scrollBarThickness\"), "
             "v.get(\"autoHide\"), v.get(\"useList\"), v.get(\"viewPositionX\"), v.get(\"viewPositionY\"), v.get(\"items\"), "
             "v.get(\"fontName\"), v.get(\"fontSize\"), v.get(\"fontStyle\"), v.get(\"alignment\"), v.get(\"defaultValue\")];");

    ASSERT_NE (viewport(), nullptr);
    EXPECT_EQ (viewport()->getObjectName().toString(), "ScriptedViewport");
    EXPECT_EQ (globalJson ("r"), "[3, 4, 200, 100, 16.0, true, false, 0.0, 0.0, \"\", \"Arial\", 13.0, \"plain\", \"centred\", 0]");

    juce::StringArray ids;

    // Indexes 0 to 26 are skipped, so the comparison covers the ids from index 27 to the end. An
    // id inserted before that point shifts the list and makes the check fail.
    for (int i = 27; i < viewport()->getPropertyIds().size(); ++i)
        ids.add (viewport()->getPropertyIds()[i].toString());

    EXPECT_EQ (ids.joinIntoString (" "),
               "scrollBarThickness autoHide useList viewPositionX viewPositionY items fontName fontSize fontStyle alignment");

    for (auto* id : { "macroControl", "max", "min" })
        EXPECT_TRUE (viewport()->isPropertyDeactivated (id)) << id;

    // The text is cut just before setTableMode, so one-argument methods listed earlier do not
    // matter here, but a method added after setTableCallback fails the check.
    EXPECT_EQ (functionNames (*viewport(), 1).fromFirstOccurrenceOf ("setTableMode", true, false),
               "setTableMode setTableColumns setTableRowData setTableCallback");

    const auto links = viewport()->getLinkProperties();
    // Stops the test before size minus 2 could become a negative index. The last two links are
    // found by counting from the end, so links ahead of them may change freely.
    ASSERT_GE (links.size(), 2);
    EXPECT_EQ (viewport()->getPropertyIds()[links[links.size() - 2].first].toString(), "items");
    EXPECT_EQ (viewport()->getPropertyIds()[links[links.size() - 1].first].toString(), "useList");
    EXPECT_EQ (viewport()->getOptionsForProperty ("alignment").size(), 11);
    EXPECT_EQ (viewport()->getOptionsForProperty ("fontName")[0], "Default");
}

// A line feed, a carriage return or the pair of both ends one line. What follows the last break
// counts as a line even when empty, so "a\nb\n" gives three lines and "\n" gives two, while the
// wholly empty text gives none.
TEST_F (ViewportFixture, ItemsBecomeListLines)
{
    const std::pair<const char*, juce::StringArray> cases[] = {
        { "a\nb\n", { "a", "b", "" } },
        { "", {} },
        { "single", { "single" } },
        { "a\r\nb\rc", { "a", "b", "c" } },
        { "\n", { "", "" } },
    };

    // Line feeds are escaped in the failure message, so that it shows where the breaks were.
    for (const auto& [text, lines] : cases)
        EXPECT_EQ (Viewport::splitItemLines (text), lines) << juce::String (text).replace ("\n", "\\n");

    // The doubled backslash leaves an escape for the script's own parser to turn into a line
    // break; the single one separates the two script statements.
    runInit ("const v = Content.addViewport(\"V\", 0, 0);\nv.set(\"items\", \"a\\nb\\n\");");
    EXPECT_EQ (viewport()->getItemLines().size(), 3);

    // Emptying the property from C++ must drop the three earlier lines, not leave one empty line
    // behind.
    viewport()->setScriptObjectPropertyWithChangeMessage ("items", "");
    EXPECT_TRUE (viewport()->getItemLines().isEmpty());
}

TEST_F (ViewportFixture, ViewPositionIsSentAsAPair)
{
    runInit ("const v = Content.addViewport(\"V\", 0, 0);\nv.set(\"viewPositionY\", 0.5);");

    auto& b = viewport()->positionBroadcaster;
    EXPECT_EQ (b.getLastValue(), std::make_tuple (0.0, 0.5)) << "X was never set: its default";

    PositionProbe probe;
    // The lambda captures nothing and reaches the probe through its first argument, which the
    // broadcaster passes in.
    b.addListener (probe, [] (PositionProbe& p, double x, double y) { p.pairs.add ({ x, y }); });
    ASSERT_EQ (probe.pairs.size(), 1) << "registering delivers the last pair at once";

    viewport()->setScriptObjectPropertyWithChangeMessage ("viewPositionX", 0.25);
    EXPECT_EQ (probe.pairs.size(), 1) << "delivered later, at the interface tick";
    // Calling the timer by hand makes the tick happen at a known point, so the test needs no
    // waiting.
    mc.getGlobalUIUpdater()->timerCallback();
    ASSERT_EQ (probe.pairs.size(), 2);
    // Changing X alone sends both values again, with Y still at the 0.5 set by the script.
    EXPECT_EQ (probe.pairs[1], std::make_pair (0.25, 0.5));
}

// The fraction is cut off, not rounded: 2.7 gives 2, where rounding would give 3. The value is set
// to 5 first so that a reset without effect would show.
TEST_F (ViewportFixture, ResetTakesTheDefaultValueAsAnInteger)
{
    runInit ("const v = Content.addViewport(\"V\", 0, 0);\nv.set(\"defaultValue\", 2.7);\nv.setValue(5);");
    viewport()->resetValueToDefault();
    EXPECT_TRUE (sameValue (viewport()->getValue(), 2));
}

// The script first calls three table methods before setTableMode, and each gives the same report.
// It then sets the mode twice, so the later model with row height 9 has to win. The C++ half
// repeats the calls after onInit, when columns, callback and mode are refused but row data is
// still accepted.
TEST_F (ViewportFixture, TableMethodsOnlyWorkAtTheirTime)
{
    runInit ("const v = Content.addViewport(\"V\", 0, 0);\n"
             "v.setTableColumns([{\"ID\": \"a\"}]);\n"
             "v.setTableRowData([{\"a\": 1}]);\n"
             "v.setTableCallback(function(e) {});\n"
             "v.setTableMode({\"RowHeight\": 7});\n"
             "v.setTableMode({\"RowHeight\": 9});\n"
             "v.setTableColumns([{\"ID\": \"a\"}]);\n"
             "v.setTableCallback(5);\n");

    EXPECT_EQ (reports.getReports(), juce::StringArray ({ "You need to call setTableMode first", "You need to call setTableMode first",
                                                         "You need to call setTableMode first" }));
    ASSERT_NE (model(), nullptr);
    EXPECT_EQ (model()->getTableSettings().rowHeight, 9) << "the second model is kept";
    EXPECT_FALSE (model()->hasCallback()) << "a number is no callback";
    // Otherwise the three reports from the script run would still be in the list compared below.
    reports.clear();

    RefreshProbe probe;
    // The final false turns off the delivery at registration, so the probe starts empty and later
    // holds just what the row change sent.
    model()->tableRefreshBroadcaster.addListener (probe, [] (RefreshProbe& p, int v) { p.values.add (v); }, false);

    auto& v = *viewport();
    callMethod (v, "setTableColumns", { juce::JSON::parse ("[{\"ID\": \"b\"}, {\"ID\": \"c\"}]") });
    callMethod (v, "setTableCallback", { global ("rows") });
    callMethod (v, "setTableMode", { juce::var() });
    callMethod (v, "setTableRowData", { juce::JSON::parse ("[{\"a\": 1}, {\"a\": 2}]") });

    EXPECT_EQ (reports.getReports(), juce::StringArray ({ "Table Metadata must be set in the onInit callback",
                                                         "Table callback must be set in the onInit callback",
                                                         "Table Metadata must be set in the onInit callback" }));
    // Still the one column from the script; the refused call offered two.
    EXPECT_EQ (model()->getColumnSpecs().size(), 1) << "columns are fixed after onInit";
    EXPECT_EQ (model()->getTableSettings().rowHeight, 9);
    EXPECT_EQ (model()->getNumRows(), 2) << "rows may change at any time";
    // The refresh is queued: nothing has arrived when setTableRowData returns, and one value
    // follows once messages are pumped.
    EXPECT_TRUE (probe.values.isEmpty());
    pumpMessages();
    EXPECT_EQ (probe.values, juce::Array<int> ({ -1 }));
}

TEST_F (ViewportFixture, MetadataAndColumnSpecs)
{
    runInit ("const v = Content.addViewport(\"V\", 0, 0);\n"
             "v.setTableMode({});\n"
             "v.setTableColumns([{\"ID\": \"a\", \"MinWidth\": 4}, {\"ID\": \"b\", \"Width\": 300, \"MaxWidth\": 120}, "
             "{\"ID\": \"c\", \"MaxWidth\": 5, \"MinWidth\": 20}, {\"ID\": \"d\", \"MinWidth\": 30}, "
             "{\"ID\": \"e\", \"Label\": \"Eee\", \"Width\": 50, \"MinWidth\": 5, \"MaxWidth\": 40, \"Visible\": false}, {}]);");

    // The script passed an empty object to setTableMode, so these are the defaults for settings
    // that are left out.
    const auto s = model()->getTableSettings();
    EXPECT_FALSE (s.multiColumnMode);
    EXPECT_EQ (s.headerHeight, 24);
    EXPECT_EQ (s.rowHeight, 20);
    EXPECT_FALSE (s.multiSelection);
    EXPECT_FALSE (s.scrollOnDrag);

    // Holds what is expected of one column. The id is not in it because it follows from the
    // position.
    struct Expected
    {
        const char* label;
        int width, minWidth, maxWidth;
        bool visible;
    };

    // A minimum below 10 is raised to 10, and a missing width starts from the minimum. A maximum
    // then caps the width, but not below the minimum: b asks for 300 and gets 120, e asks for 50
    // and gets 40, and c has maximum 5 under minimum 20 and gets 20. A missing maximum is reported
    // as -1 and sets no limit. The label falls back to the ID, or to empty text without one.
    const Expected expected[] = { { "a", 10, 10, -1, true }, { "b", 120, 10, 120, true }, { "c", 20, 20, 5, true },
                                  { "d", 30, 30, -1, true }, { "Eee", 40, 10, 40, false }, { "", 10, 10, -1, true } };

    const auto specs = model()->getColumnSpecs();
    ASSERT_EQ (specs.size(), 6);

    for (int i = 0; i < specs.size(); ++i)
    {
        // Column ids count from 1 while the specs are indexed from 0; mixing the two picks the
        // neighbouring column.
        EXPECT_EQ (specs[i].columnId, i + 1);
        EXPECT_EQ (specs[i].label, expected[i].label) << i;
        EXPECT_EQ (specs[i].width, expected[i].width) << i;
        EXPECT_EQ (specs[i].minWidth, expected[i].minWidth) << i;
        EXPECT_EQ (specs[i].maxWidth, expected[i].maxWidth) << i;
        EXPECT_EQ (specs[i].visible, expected[i].visible) << i;
    }

    // Column 2 has a maximum of 120, which is its answer. Column 1 has none and 99 does not exist,
    // and both give 10000.
    EXPECT_EQ (model()->getColumnAutoSizeWidth (2), 120);
    EXPECT_EQ (model()->getColumnAutoSizeWidth (1), 10000);
    EXPECT_EQ (model()->getColumnAutoSizeWidth (99), 10000);

    // This compile sets up a new viewport, so the model is fetched again afterwards. Header height
    // 0 is kept as given, while row height -3 is raised to 1.
    runInit ("const v = Content.addViewport(\"V\", 0, 0);\n"
             "v.setTableMode({\"MultiColumnMode\": true, \"HeaderHeight\": 0, \"RowHeight\": -3, "
             "\"MultiSelection\": true, \"ScrollOnDrag\": true});");
    const auto t = model()->getTableSettings();
    EXPECT_TRUE (t.multiColumnMode);
    EXPECT_EQ (t.headerHeight, 0);
    EXPECT_EQ (t.rowHeight, 1);
    EXPECT_TRUE (t.multiSelection);
    EXPECT_TRUE (t.scrollOnDrag);
}

TEST_F (ViewportFixture, CellValuesAndTypes)
{
    runInit ("const v = Content.addViewport(\"V\", 0, 0);\n"
             "v.setTableMode({});\n"
             "v.setTableColumns([{\"ID\": \"a\"}, {\"ID\": \"b\", \"Type\": \"Slider\"}, {\"ID\": \"c\", \"Type\": \"Image\"}, "
             "{\"ID\": \"d\", \"Type\": \"slider\"}, {\"Type\": \"Button\"}, 7]);\n"
             "v.setTableRowData([{\"a\": \"x\", \"b\": 0.5}, 3, {\"c\": \"img\"}]);");

    auto& m = *model();
    // The number 3 between the two objects still counts as a row, though it has no cells to read.
    EXPECT_EQ (m.getNumRows(), 3);

    // Row, column index from 0, expected value. The void results come from a row that is no
    // object, a property the row lacks (column 3), rows 5 and -1, column 9 beyond the last, and
    // column 4, which has no ID to look up.
    const std::tuple<int, int, juce::var> values[] = { { 0, 0, "x" }, { 0, 1, 0.5 }, { 2, 2, "img" }, { 1, 0, juce::var() },
                                                       { 0, 3, juce::var() }, { 5, 0, juce::var() }, { -1, 0, juce::var() },
                                                       { 0, 9, juce::var() }, { 0, 4, juce::var() } };

    for (const auto& [row, column, expected] : values)
        EXPECT_TRUE (sameScriptValue (m.getCellValue (row, column), expected)) << row << ", " << column;

    // These are column ids from 1, unlike the indexes above. Type names are matched by case, so
    // "slider" in column 4 gives the same -1 as a column without a type. Column 6 was given as the
    // number 7 and column 7 does not exist; both give noCellType.
    const std::pair<int, int> types[] = { { 1, -1 }, { 2, 3 }, { 3, 2 }, { 4, -1 }, { 5, 1 }, { 6, ScriptTableListModel::noCellType },
                                          { 7, ScriptTableListModel::noCellType } };

    for (const auto& [columnId, type] : types)
        EXPECT_EQ (m.getCellType (columnId), type) << columnId;

    // Anything but an array empties the table. A lone object is not taken as a single row.
    for (auto rows : { juce::var(), juce::var (3), juce::JSON::parse ("{\"a\": 1}"), juce::var (juce::Array<juce::var>()) })
    {
        m.setRowData (rows);
        EXPECT_EQ (m.getNumRows(), 0);
    }
}

TEST_F (ViewportFixture, EventObjects)
{
    runTableInit();
    auto& m = *model();

    const auto json = [&] (int row, int columnId, const juce::var& value, ScriptTableListModel::EventType t)
    {
        return juce::JSON::toString (m.createEventObject (row, columnId, value, t), true);
    };

    // The columnID member appears when the id belongs to one of the three columns. Ids -1, 5 and 0
    // below leave the member out instead of giving it an empty value.
    EXPECT_EQ (json (1, 2, 0.25, ScriptTableListModel::SliderEvent), "{\"Type\": \"Slider\", \"rowIndex\": 1, \"columnID\": \"gain\", \"value\": 0.25}");
    EXPECT_EQ (json (0, 3, true, ScriptTableListModel::ButtonEvent), "{\"Type\": \"Button\", \"rowIndex\": 0, \"columnID\": \"on\", \"value\": true}");
    EXPECT_EQ (json (-1, -1, juce::Array<juce::var>(), ScriptTableListModel::SelectionEvent), "{\"Type\": \"Selection\", \"rowIndex\": -1, \"value\": []}");
    EXPECT_EQ (json (2, 5, 1, ScriptTableListModel::ClickEvent), "{\"Type\": \"Click\", \"rowIndex\": 2, \"value\": 1}");
    EXPECT_EQ (json (2, 0, 1, ScriptTableListModel::DeleteRowEvent), "{\"Type\": \"DeleteRow\", \"rowIndex\": 2, \"value\": 1}");
    // numEventTypes has no name in the list below, so the Type member is left out.
    EXPECT_EQ (json (0, 1, 1, ScriptTableListModel::numEventTypes), "{\"rowIndex\": 0, \"columnID\": \"name\", \"value\": 1}");

    EXPECT_EQ (ScriptTableListModel::getEventTypeNames(),
               juce::StringArray ({ "Slider", "Button", "Selection", "Click", "DoubleClick", "ReturnKey", "DeleteRow" }));
}

TEST_F (ViewportFixture, ListOperationsReachTheCallback)
{
    runTableInit();
    // The reference keeps the model alive across the second runInit below, which replaces the
    // script that made it; without it, m could dangle.
    ScriptTableListModel::Ptr kept (model());
    auto& m = *kept;
    // Row and column are passed to the model as arguments, so one event with null components
    // serves for the three click calls.
    const auto e = juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f, 0.0f,
                                     0.0f, nullptr, nullptr, juce::Time(), {}, juce::Time(), 1, false);

    m.cellClicked (1, 2, e);
    m.cellDoubleClicked (0, 1, e);
    m.selectedRowsChanged (2);
    m.returnKeyPressed (2);
    m.deleteKeyPressed (1);
    m.backgroundClicked (e);
    EXPECT_EQ (m.getLastClickedCell(), (ScriptTableListModel::CellPosition { 0, 0 }));
    // The callbacks wait in the message queue, so the event list is complete only after this.
    pumpMessages();

    // The script stores its boolean literals as numbers.
    const auto rowB = juce::String ("{\"name\": \"b\", \"gain\": -0.5, \"on\": 1}");
    const auto rowC = juce::String ("{\"name\": \"c\", \"gain\": 0, \"on\": 0}");
    // Six calls give six events in call order. Row events carry the whole row object as their
    // value, not the clicked cell; the background click counts as an empty selection with row -1.
    juce::StringArray expected;
    expected.add ("{\"Type\": \"Click\", \"rowIndex\": 1, \"columnID\": \"gain\", \"value\": " + rowB + "}");
    expected.add ("{\"Type\": \"DoubleClick\", \"rowIndex\": 0, \"columnID\": \"name\", \"value\": {\"name\": \"a\", \"gain\": 0.5, \"on\": 0}}");
    expected.add ("{\"Type\": \"Selection\", \"rowIndex\": 2, \"columnID\": \"name\", \"value\": " + rowC + "}");
    expected.add ("{\"Type\": \"ReturnKey\", \"rowIndex\": 2, \"columnID\": \"name\", \"value\": " + rowC + "}");
    expected.add ("{\"Type\": \"DeleteRow\", \"rowIndex\": 1, \"value\": " + rowB + "}");
    expected.add ("{\"Type\": \"Selection\", \"rowIndex\": -1, \"value\": []}");
    EXPECT_EQ (events().joinIntoString ("\n"), expected.joinIntoString ("\n"));

    // Replaces the script whose callback the kept model was given, and empties the list so that an
    // event getting through would show.
    runInit ("Globals.events = [];");
    m.backgroundClicked (e);
    pumpMessages();
    EXPECT_TRUE (events().isEmpty()) << "a recompiled script drops the old callback";
}

TEST_F (ViewportFixture, EventsCarryTheScriptsOwnRowObjects)
{
    // Starting from false makes the test fail as well when the callback does not run. The ===
    // holds only for the very same object, so a row with equal contents would not pass.
    runTableInit ("{}", "Globals.same = false;\n"
                        "v.setTableCallback(function(e) { Globals.same = e.value === Globals.rows[e.rowIndex]; });");
    model()->selectedRowsChanged (1);
    pumpMessages();
    EXPECT_TRUE ((bool) global ("same"));
}

TEST_F (ViewportFixture, ShownRowsAreACopyUntilTheScriptSetsThemAgain)
{
    runTableInit();
    auto& m = *model();
    // The var shares the script's array and row objects, so the two edits below change the
    // script's own data and not a private copy.
    auto rows = global ("rows");
    rows[0].getDynamicObject()->setProperty ("name", "changed");
    rows.getArray()->add (juce::var (new juce::DynamicObject()));

    EXPECT_EQ (m.getCellValue (0, 0).toString(), "a");
    EXPECT_EQ (m.getNumRows(), 3);

    m.setRowData (rows);
    EXPECT_EQ (m.getCellValue (0, 0).toString(), "changed");
    EXPECT_EQ (m.getNumRows(), 4);
    // The row data kept by the model still points to the script's objects, although the cells are
    // shown from a copy. Copying here too would break the identity that event values have in the
    // test above.
    EXPECT_EQ (m.getRowData().getArray()->getFirst().getDynamicObject(), rows[0].getDynamicObject());
}

} // namespace
} // namespace taiv::test
