/*
 * Shows a script-defined table, kept in a ScriptTableListModel, in a juce::TableListBox off the
 * desktop and checks both what the box displays and which events the script receives. show() runs
 * a script that makes the table, holds on to its model and lets the model set up the box. Tests
 * then operate cell components, send made-up mouse and key events to the model's tracker, or paint
 * into an image. Script callbacks arrive through the message queue, so pumpMessages() has to run
 * before events() is compared. The last test replaces the rows on a second thread while the first
 * one paints.
 */
#include "tests/scripting/api/ViewportFixture.h"

#include <thread>

namespace taiv::test
{
namespace
{

using Model = ScriptTableListModel;

/** Records the areas a component is asked to repaint (off the desktop nothing else sees them). */
struct RepaintRecorder : public juce::CachedComponentImage
{
    void paint (juce::Graphics&) override {}
    // A repaint of everything is recorded with height -1, which no row has. In rows() it becomes
    // (0 - 24) / 20 = -1, so it cannot pass for a row either.
    bool invalidateAll() override { areas.add ({ 0, 0, -1, -1 }); return true; }
    bool invalidate (const juce::Rectangle<int>& area) override { areas.add (area); return true; }
    void releaseResources() override {}

    /** The rows (of a table with the given header and row heights) the areas cover. */
    juce::Array<int> rows (int headerHeight, int rowHeight) const
    {
        // With a header of 24 and rows of 20, an area starting at y 44 gives (44 - 24) / 20 = row
        // 1. Only the top edge counts, so an area across several rows yields its first one, and a
        // caller who cares has to check the height too.
        juce::Array<int> list;

        for (const auto& a : areas)
            list.add ((a.getY() - headerHeight) / rowHeight);

        return list;
    }

    juce::Array<juce::Rectangle<int>> areas;
};

/** The table of runTableInit shown by a juce::TableListBox off the desktop:
    header 24, rows 20, four columns of 60 pixels. */
struct TableListBoxFixture : public ViewportFixture
{
    void show (const juce::String& metadata = "{}")
    {
        runTableInit (metadata);
        ASSERT_NE (model(), nullptr);
        // This reference keeps the model alive as long as the box points to it, even if another
        // script run replaces the viewport.
        kept = model();
        table = std::make_unique<juce::TableListBox>();
        kept->setupTableListBox (*table);
        table->setBounds (0, 0, 240, 100);
        table->setVisible (true);
        // The box needs its size before this call, because it creates row and cell components only
        // for the rows that fit into view.
        table->updateContent();
    }

    // The position is relative to eventComponent, or to the box if none is given. The time can be
    // passed in so that two events can count as one and the same click.
    juce::MouseEvent mouseAt (int x, int y, juce::Component* eventComponent = nullptr,
                              juce::Time time = juce::Time::getCurrentTime())
    {
        const juce::Point<float> p ((float) x, (float) y);
        auto* c = eventComponent != nullptr ? eventComponent : table.get();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                 c, table.get(), time, p, time, 1, false);
    }

    juce::Image paint()
    {
        juce::Image image (juce::Image::ARGB, table->getWidth(), table->getHeight(), true);
        juce::Graphics g (image);
        // Draws the header and the rows along with the box, which calling its paint() alone would
        // leave out.
        table->paintEntireComponent (g, false);
        return image;
    }

    // A tracker exists only in "MultiColumnMode", so tests that use this have to show the table
    // with that mode.
    Model::TableRepainter* trackerOf() const { return kept->getRepainter (0); }

    void TearDown() override
    {
        // The box goes first, as it still points to the model and uses its look-and-feel, and kept
        // may hold the last reference to both.
        table = nullptr;
        kept = nullptr;
    }

    Model::Ptr kept;
    std::unique_ptr<juce::TableListBox> table;
};

//==============================================================================
TEST_F (TableListBoxFixture, TableIsSetUpFromTheMetadata)
{
    show();
    auto& header = table->getHeader();
    EXPECT_EQ (table->getModel(), kept.get());
    EXPECT_EQ (&table->getLookAndFeel(), static_cast<juce::LookAndFeel*> (&kept->getDefaultLookAndFeel()));
    EXPECT_EQ (header.getNumColumns (true), 4);
    EXPECT_EQ (header.getColumnName (4), "hit");
    EXPECT_EQ (header.getColumnWidth (2), 60);
    EXPECT_EQ (table->getHeaderHeight(), 24);
    EXPECT_EQ (table->getRowHeight(), 20);
    EXPECT_EQ (table->getNumRows(), 3);
    EXPECT_FALSE (header.isPopupMenuActive());
    EXPECT_EQ (kept->getNumRepainters(), 0);
    // The four columns end at 4 * 60 = 240, so x 250 is beside them. Column ids start at 1, which
    // leaves 0 to mean no column.
    EXPECT_EQ (header.getColumnIdAtX (250), 0);

    // Closes the first box and lets go of its model before the script runs again and makes a new
    // one.
    TearDown();
    runInit ("const v = Content.addViewport(\"V\", 0, 0);\n"
             "v.setTableMode({\"MultiColumnMode\": true, \"HeaderHeight\": 30, \"RowHeight\": 12, \"MultiSelection\": true});\n"
             "v.setTableColumns([{\"ID\": \"a\", \"Width\": 50, \"MinWidth\": 5, \"MaxWidth\": 40}, {\"ID\": \"b\", \"Visible\": false}]);");
    kept = model();
    table = std::make_unique<juce::TableListBox>();
    kept->setupTableListBox (*table);

    // The width of 50 is above the column's "MaxWidth" of 40, so the limit wins.
    EXPECT_EQ (table->getHeader().getColumnWidth (1), 40);
    EXPECT_FALSE (table->getHeader().isColumnVisible (2)) << "a column whose \"Visible\" is false is hidden";
    EXPECT_EQ (table->getHeaderHeight(), 30);
    EXPECT_EQ (table->getRowHeight(), 12);
    EXPECT_EQ (kept->getNumRepainters(), 1);
}

TEST_F (TableListBoxFixture, ARebuiltTableStartsFromTheDefaultDrawingAndOneTracker)
{
    show ("{\"MultiColumnMode\": true}");

    struct RedCells : public Model::LookAndFeelMethods
    {
        void drawTableRowBackground (juce::Graphics& g, const Model::LookAndFeelData&, int, int, int, bool) override
        {
            g.fillAll (juce::Colours::red);
        }
    };

    {
        // These methods are gone when the block ends, so the next set-up has to put the default
        // drawing back before anything is painted.
        RedCells local;
        kept->setLookAndFeelMethods (&local);
        EXPECT_EQ (&kept->getLookAndFeelMethods(), static_cast<Model::LookAndFeelMethods*> (&local));
        table = nullptr; // the interface closes with its wrapper's look-and-feel
    }

    table = std::make_unique<juce::TableListBox>();
    kept->setupTableListBox (*table);
    EXPECT_EQ (&kept->getLookAndFeelMethods(), static_cast<Model::LookAndFeelMethods*> (&kept->getDefaultLookAndFeel()));
    EXPECT_EQ (kept->getNumRepainters(), 1) << "the tracker of the closed table is dropped";
}

TEST_F (TableListBoxFixture, CellComponentsFollowTheColumnTypes)
{
    show();

    EXPECT_EQ (dynamic_cast<juce::Slider*> (table->getCellComponent (1, 0)), nullptr) << "a text cell has no component of ours";
    EXPECT_EQ (dynamic_cast<juce::Button*> (table->getCellComponent (1, 0)), nullptr);

    // The column id comes first, counted from 1, then the row, counted from 0: this is the slider
    // in the second row, and its name joins the column's ID and that row number.
    auto* slider = dynamic_cast<juce::Slider*> (table->getCellComponent (2, 1));
    ASSERT_NE (slider, nullptr);
    EXPECT_EQ (slider->getName(), "gain1");
    EXPECT_EQ (slider->getMinimum(), -1.0);
    EXPECT_EQ (slider->getMaximum(), 1.0);
    EXPECT_EQ (slider->getValue(), -0.5);
    EXPECT_EQ (slider->getSliderStyle(), juce::Slider::LinearBar);
    EXPECT_EQ (slider->findColour (0xff123533), juce::Colour (0x66333333));

    auto* toggle = dynamic_cast<juce::Button*> (table->getCellComponent (3, 1));
    ASSERT_NE (toggle, nullptr);
    EXPECT_EQ (toggle->getButtonText(), "Button");
    EXPECT_TRUE (toggle->getToggleState());

    auto* momentary = dynamic_cast<juce::Button*> (table->getCellComponent (4, 0));
    ASSERT_NE (momentary, nullptr);
    EXPECT_EQ (momentary->getButtonText(), "Go");

    // A refresh reuses the components and sends nothing.
    table->updateContent();
    EXPECT_EQ (table->getCellComponent (2, 1), slider);
    pumpMessages();
    EXPECT_TRUE (events().isEmpty());

    runInit ("const v = Content.addViewport(\"V\", 0, 0);\nv.setTableMode({});\n"
             "v.setTableColumns([{\"ID\": \"s\", \"Type\": \"Slider\", \"MinValue\": 20, \"MaxValue\": 100}, "
             "{\"ID\": \"p\", \"Type\": \"Slider\"}, {\"ID\": \"q\", \"Type\": \"Slider\", \"MinValue\": 5, \"MaxValue\": 1}]);\n"
             "v.setTableRowData([{\"s\": 50}, {}]);\nv.setTableCallback(function(e) { Globals.events.push(e); });\n"
             "Globals.events = [];");
    auto other = Model::Ptr (model());
    juce::TableListBox t2;
    other->setupTableListBox (t2);
    t2.setBounds (0, 0, 300, 100);
    t2.updateContent();

    auto* s = dynamic_cast<juce::Slider*> (t2.getCellComponent (1, 1));
    ASSERT_NE (s, nullptr);
    // The second row object is empty. Starting from 0 would put the slider outside its range of 20
    // to 100.
    EXPECT_EQ (s->getValue(), 20.0) << "a missing value starts at the range's start";

    const std::tuple<int, double, double> ranges[] = { { 1, 20.0, 100.0 }, { 2, 0.0, 1.0 }, { 3, 1.0, 5.0 } };

    for (const auto& [columnId, start, end] : ranges)
    {
        auto* cell = dynamic_cast<juce::Slider*> (t2.getCellComponent (columnId, 0));
        ASSERT_NE (cell, nullptr) << columnId;
        EXPECT_EQ (cell->getMinimum(), start) << columnId << ": without range keys 0 .. 1; reversed ends swap";
        EXPECT_EQ (cell->getMaximum(), end) << columnId;
    }
    pumpMessages();
    EXPECT_TRUE (events().isEmpty()) << "no event for the start value";
    // Detaches the local box from the model and its look-and-feel before either of them goes out
    // of scope.
    t2.setModel (nullptr);
    t2.setLookAndFeel (nullptr);
}

TEST_F (TableListBoxFixture, SliderAndButtonCellsWriteTheRowBeforeTheCallback)
{
    show();
    // The three cells lie in the rows 0, 2 and 1, so a mixed-up row index would show in the events
    // below.
    auto* slider = dynamic_cast<juce::Slider*> (table->getCellComponent (2, 0));
    auto* toggle = dynamic_cast<juce::Button*> (table->getCellComponent (3, 2));
    auto* momentary = dynamic_cast<juce::Button*> (table->getCellComponent (4, 1));
    ASSERT_TRUE (slider != nullptr && toggle != nullptr && momentary != nullptr);

    // The synchronous notification runs the slider's listeners inside this call, so the model
    // holds 0.75 before any message is pumped. The script's own row object is looked at only after
    // the pump.
    slider->setValue (0.75, juce::sendNotificationSync);
    EXPECT_EQ ((double) kept->getCellValue (0, 1), 0.75) << "the table shows the new value at once";
    pumpMessages();
    EXPECT_EQ ((double) global ("rows")[0]["gain"], 0.75);

    // triggerClick() only posts a message; the second pump leaves room for the callback that the
    // click sets off.
    toggle->triggerClick();
    pumpMessages();
    pumpMessages();

    // A momentary button reports both edges, true when pressed and false when let go, so this one
    // press makes two events.
    momentary->setState (juce::Button::buttonDown);
    momentary->setState (juce::Button::buttonNormal);
    pumpMessages();

    EXPECT_EQ (events(), juce::StringArray ({ "{\"Type\": \"Slider\", \"rowIndex\": 0, \"columnID\": \"gain\", \"value\": 0.75}",
                                             "{\"Type\": \"Button\", \"rowIndex\": 2, \"columnID\": \"on\", \"value\": true}",
                                             "{\"Type\": \"Button\", \"rowIndex\": 1, \"columnID\": \"hit\", \"value\": true}",
                                             "{\"Type\": \"Button\", \"rowIndex\": 1, \"columnID\": \"hit\", \"value\": false}" }));
    EXPECT_EQ (globalJson ("held"), "[0.75, true, true, false]") << "the row object held each value when the callback ran";

    table->updateContent();
    EXPECT_TRUE (toggle->getToggleState()) << "a refresh shows the written value";
}

TEST_F (TableListBoxFixture, RowsAndHeaderAreDrawnInTheTableColours)
{
    show();
    auto& data = kept->getLookAndFeelData();
    data.bgColour = juce::Colour (0xffff0000);
    data.itemColour2 = juce::Colour (0xff0000ff);
    // Text and itemColour1 are made fully transparent so that they cannot colour the pixels
    // sampled below.
    data.textColour = juce::Colour (0x00000000);
    data.itemColour1 = juce::Colour (0x00000000);

    auto image = paint();
    EXPECT_EQ (image.getPixelAt (1, 1), juce::Colour (0xff0000ff)) << "header background";
    // Rows count from 0: y = 24 + 20 + 10 is the middle of row 1, below the header and row 0.
    EXPECT_EQ (image.getPixelAt (5, 24 + 20 + 10), juce::Colour (0xffff0000)) << "odd row: the plain background";
    EXPECT_NE (image.getPixelAt (5, 24 + 10), juce::Colour (0xffff0000)) << "even row: a grey veil";

    // Row 1 showed the plain background a moment ago, so any difference in its pixel comes from
    // the selection.
    table->selectRow (1);
    image = paint();
    EXPECT_NE (image.getPixelAt (5, 24 + 20 + 10), juce::Colour (0xffff0000)) << "the selected row is veiled";

    EXPECT_EQ (Model::getTableColourData (&table->getHeader()).bgColour, juce::Colour (0xffff0000));
    // A component outside any table still gets an answer: default data with a transparent
    // background.
    juce::Component loose;
    EXPECT_EQ (Model::getTableColourData (&loose).bgColour, juce::Colour (0u));
    EXPECT_EQ (Model::getTableColourData (&loose).justification, juce::Justification::centredLeft);
}

TEST_F (TableListBoxFixture, DefaultCellDrawingKeepsInsideItsInsets)
{
    Model::LookAndFeelData data;
    data.textColour = juce::Colour (0xffffffff);
    data.font = data.font.withHeight (30.0f);

    // Counts the pixels that got any ink. The image is 60 wide whatever the cell's width, so ink
    // spilling out of a narrow cell is counted as well.
    const auto drawnPixels = [&] (int width)
    {
        juce::Image image (juce::Image::ARGB, 60, 30, true);
        juce::Graphics g (image);
        Model::DefaultLookAndFeel laf;
        laf.drawTableCell (g, data, "WWWWWWWW", 0, 0, width, 30, false, false, false);

        int count = 0;

        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 60; ++x)
                count += image.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;

        return count;
    };

    EXPECT_EQ (drawnPixels (4), 0) << "a 4-pixel cell draws into a rectangle of width 0";
    // The counter-check: the 0 above would also come out if the cell were not drawn at all.
    EXPECT_GT (drawnPixels (60), 0);
}

TEST_F (TableListBoxFixture, HoverTrackingRepaintsOnlyTheRowsConcerned)
{
    show ("{\"MultiColumnMode\": true}");
    ASSERT_EQ (kept->getNumRepainters(), 1);

    // The box takes ownership, so the recorder is deleted by the setCachedComponentImage (nullptr)
    // at the end of the test and may not be used after it.
    auto* recorder = new RepaintRecorder();
    table->setCachedComponentImage (recorder);

    juce::MouseListener& tracker = *trackerOf();
    // x 70 lies in the second column of 60 pixels, and y 49 is 25 below the header, in row 1. A
    // CellPosition names the column id first and then the row, hence { 2, 1 }.
    tracker.mouseMove (mouseAt (70, 24 + 20 + 5));
    EXPECT_EQ (kept->getHoverPosition(), (Model::CellPosition { 2, 1 }));

    recorder->areas.clear();
    tracker.mouseMove (mouseAt (75, 24 + 20 + 15));
    EXPECT_TRUE (recorder->areas.isEmpty()) << "a move within a cell repaints nothing";

    tracker.mouseMove (mouseAt (10, 24 + 40 + 5));
    EXPECT_EQ (kept->getHoverPosition(), (Model::CellPosition { 1, 2 }));
    // Both the row left and the row entered are repainted, each once; the change of column causes
    // no area of its own.
    EXPECT_EQ (recorder->rows (24, 20), juce::Array<int> ({ 1, 2 }));
    for (const auto& a : recorder->areas)
        EXPECT_EQ (a.getHeight(), 20);

    recorder->areas.clear();
    tracker.mouseMove (mouseAt (250, 24 + 40 + 5));
    EXPECT_EQ (kept->getHoverPosition(), (Model::CellPosition { 0, -1 })) << "outside the box: no row, no column";

    tracker.mouseExit (mouseAt (0, 0));
    // Beside the box the row is -1, but after leaving it is 0, which is also a real row. Column 0
    // is what tells in both cases that no cell is hovered.
    EXPECT_EQ (kept->getHoverPosition(), (Model::CellPosition { 0, 0 }));
    table->setCachedComponentImage (nullptr);
}

TEST_F (TableListBoxFixture, ClicksReportAStayingRowOnce)
{
    show ("{\"MultiColumnMode\": true}");
    auto& tracker = *trackerOf();

    // A click on row 1, column 2, whose row the list had selected before.
    kept->setLastClickedCell ({ 1, 1 });
    tracker.mouseMove (mouseAt (70, 24 + 25));
    tracker.mouseDown (mouseAt (70, 24 + 25));
    // The row stays at 1 and only the column goes from 1 to 2. The list box sees no new selection
    // in that, so the report has to come from the tracker.
    EXPECT_EQ (kept->getLastClickedCell(), (Model::CellPosition { 2, 1 }));

    // A click into a cell component changes nothing.
    tracker.mouseMove (mouseAt (130, 24 + 5));
    // The event belongs to the slider and not to the box, so it may not count as a click on the
    // row.
    tracker.mouseDown (mouseAt (5, 5, table->getCellComponent (2, 0)));
    EXPECT_EQ (kept->getLastClickedCell(), (Model::CellPosition { 2, 1 }));

    // A click the list reported itself (a new row) is not reported again.
    const auto time = juce::Time::getCurrentTime() + juce::RelativeTime (1.0);
    tracker.mouseMove (mouseAt (10, 24 + 45));
    // Here the row comes first and the column id second, the reverse of CellPosition. The press
    // below carries the same time, which marks it as the click reported here; the added second
    // keeps that time apart from the presses before.
    kept->cellClicked (2, 1, mouseAt (10, 24 + 45, nullptr, time));
    tracker.mouseDown (mouseAt (10, 24 + 45, nullptr, time));

    pumpMessages();
    // Three presses and one cellClicked() call give two events: the tracker's for row 1 and the
    // list's own for row 2.
    EXPECT_EQ (events().size(), 2);
    EXPECT_TRUE (events()[0].startsWith ("{\"Type\": \"Selection\", \"rowIndex\": 1, \"columnID\": \"gain\""));
    EXPECT_TRUE (events()[1].startsWith ("{\"Type\": \"Click\", \"rowIndex\": 2, \"columnID\": \"name\""));
}

TEST_F (TableListBoxFixture, ArrowKeysSkipColumnsWithoutFocus)
{
    show ("{\"MultiColumnMode\": true}");
    auto& keys = static_cast<juce::KeyListener&> (*trackerOf());
    kept->setLastClickedCell ({ 2, 0 });

    const juce::KeyPress right (juce::KeyPress::rightKey), left (juce::KeyPress::leftKey);

    EXPECT_TRUE (keys.keyPressed (right, table.get()));
    EXPECT_EQ (kept->getLastClickedCell().columnId, 4) << "column 3 has \"Focus\" false";
    // At the edge the key still counts as handled and reports the row, so three keys give three
    // events although only two of them move.
    EXPECT_TRUE (keys.keyPressed (right, table.get()));
    EXPECT_EQ (kept->getLastClickedCell().columnId, 4) << "the edge keeps the column";
    EXPECT_TRUE (keys.keyPressed (left, table.get()));
    EXPECT_EQ (kept->getLastClickedCell().columnId, 2);

    // Returning false lets JUCE offer the key to others, so the arrow with shift and the up key
    // stay available to the box.
    EXPECT_FALSE (keys.keyPressed (juce::KeyPress (juce::KeyPress::rightKey, juce::ModifierKeys::shiftModifier, 0), table.get()));
    EXPECT_FALSE (keys.keyPressed (juce::KeyPress (juce::KeyPress::upKey), table.get()));
    EXPECT_EQ (kept->getLastClickedCell().columnId, 2);

    pumpMessages();
    EXPECT_EQ (events().size(), 3) << "each handled key reports the row";
    EXPECT_TRUE (events()[1].startsWith ("{\"Type\": \"Selection\", \"rowIndex\": 0, \"columnID\": \"hit\""));
}

TEST_F (TableListBoxFixture, RowsChangeOnTheScriptThreadWhileTheTablePaints)
{
    show();
    auto rowsFor = [] (int n)
    {
        juce::Array<juce::var> rows;

        for (int i = 0; i < n; ++i)
        {
            auto* o = new juce::DynamicObject();
            o->setProperty ("name", juce::String ("row ") + juce::String (i));
            o->setProperty ("gain", 0.1 * (i % 10));
            rows.add (juce::var (o));
        }

        return juce::var (rows);
    };

    std::atomic<bool> done { false };
    std::thread scripting ([&]
    {
        // The number of rows runs from 0 to 6 again and again, so the table empties and refills
        // while the other thread paints it.
        for (int i = 0; i < 200; ++i)
            kept->setRowData (rowsFor (i % 7));

        done = true;
    });

    juce::Image image (juce::Image::ARGB, 60, 20, true);
    juce::Graphics g (image);

    while (! done)
    {
        table->updateContent();

        // The bound lies one past the last row, and the count may drop between any two calls here,
        // so painting and reading have to cope with rows that do not exist.
        for (int r = 0; r < kept->getNumRows() + 1; ++r)
        {
            kept->paintCell (g, r, 1, 60, 20, false);
            kept->getCellValue (r, 1);
        }
    }

    scripting.join();
    pumpMessages();
    table->updateContent();
    // The last round has i = 199, and 199 % 7 leaves 3 rows. The box takes over the count only in
    // updateContent(), which is why it is called once more after the join.
    EXPECT_EQ (table->getNumRows(), 199 % 7);
}

} // namespace
} // namespace taiv::test
