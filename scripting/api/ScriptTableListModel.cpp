/*
 * Feeds a juce::TableListBox from script objects and sends what the user does in it back to one
 * script callback. Rows are kept as a snapshot that is replaced whole under dataLock, so a reader
 * takes a reference and goes on without the lock. A snapshot pairs the script's own row objects
 * with copies for display: an edited cell changes the copy at once and the script's object later,
 * in a job on the scripting thread pool. Column ids count from 1, as the JUCE header needs, while
 * column indexes count from 0.
 */
#include "scripting/api/ScriptTableListModel.h"
#include "core/util/CheckedNumber.h"

#include "controller/MainController.h"
#include "core/ids/Typefaces.h"
#include "core/threads/JavascriptThreadPool.h"
#include "dsp_network/ParameterRange.h"
#include "modules/Processor.h"
#include "scripting/processors/JavascriptProcessor.h"
#include "scripting/processors/ProcessorWithScriptingContent.h"
#include "widgets/ShownText.h"

namespace taiv
{

namespace TableModelIds
{
static const juce::Identifier id ("ID"), label ("Label"), width ("Width"), minWidth ("MinWidth"), maxWidth ("MaxWidth"),
    visible ("Visible"), type ("Type"), text ("Text"), toggle ("Toggle"), focus ("Focus"), minValue ("MinValue"),
    maxValue ("MaxValue"), stepSize ("StepSize"), skewFactor ("SkewFactor"), multiColumnMode ("MultiColumnMode"),
    headerHeight ("HeaderHeight"), rowHeight ("RowHeight"), multiSelection ("MultiSelection"),
    scrollOnDrag ("ScrollOnDrag"), rowIndex ("rowIndex"), columnID ("columnID"), value ("value");
} // namespace TableModelIds

namespace
{
namespace TI = TableModelIds;

/** A copy of a script object with its own property set; values are shared. */
juce::var copyTableObject (const juce::var& v)
{
    // Only the top level is copied: a nested object or array stays shared with the original. A
    // value that is no object is returned as it is.
    if (auto* o = v.getDynamicObject())
    {
        auto* copy = new juce::DynamicObject();

        for (const auto& p : o->getProperties())
            copy->setProperty (p.name, p.value);

        return juce::var (copy);
    }

    return v;
}

/** Table sizes stay far below what the list's int sums could overflow with. */
constexpr int maxTablePixels = 1 << 16;

// The fallback stands in for a missing key only. A key that is present is returned whatever it
// holds, so callers still convert and limit the value.
juce::var readTableKey (const juce::var& object, const juce::Identifier& key, const juce::var& fallback)
{
    if (auto* o = object.getDynamicObject(); o != nullptr && o->hasProperty (key))
        return o->getProperty (key);

    return fallback;
}

/** The engine's widget colour ids the cell components take. */
void setTableCellColours (juce::Component& c)
{
    c.setColour (0xff123532, juce::Colour (0x00000000));
    c.setColour (0xff123533, juce::Colour (0x66333333));
    c.setColour (0xff123534, juce::Colour (0xfb111111));
    c.setColour (0xff123535, juce::Colour (0x4cffffff));
    c.setColour (0xff123536, juce::Colour (0xffffffff));
}

/** A slider cell; knows the cell it shows, which changes when the list reuses it. */
struct TableSliderCell : public juce::Slider
{
    // The change callback reads these through the component when it fires, so
    // refreshComponentForCell() has only to rewrite them when the cell moves to another row.
    // columnId counts from 1.
    int row = 0, columnId = 0;
};

/** A button cell: toggles on each click, or (momentary) is on only while held,
    each of its two changes counting as a click. */
struct TableButtonCell : public juce::ToggleButton
{
    void buttonStateChanged() override
    {
        juce::ToggleButton::buttonStateChanged();

        if (! momentary)
            return;

        const bool down = getState() == juce::Button::buttonDown;

        // Comparing with the toggle state filters out changes that are no press, such as the mouse
        // moving over the button. A press finds down true and toggle false and reports true; the
        // release finds the reverse and reports false.
        if (down != getToggleState())
        {
            setToggleState (down, juce::dontSendNotification);

            if (onCellChange)
                onCellChange (down);
        }
    }

    void clicked() override
    {
        // A toggling button has its new state by the time this runs. A momentary one has reported
        // press and release in buttonStateChanged(), so a report here would be one too many.
        if (! momentary && onCellChange)
            onCellChange (getToggleState());
    }

    std::function<void (bool)> onCellChange;
    // The opposite of the column's Toggle key, set in createButtonCell().
    bool momentary = true;
    int row = 0, columnId = 0;
};
} // namespace

//==============================================================================
const juce::StringArray& ScriptTableListModel::getCellTypeNames()
{
    // The position of a name is its cell type number, since getCellType() returns the index found
    // here. The order has to match the CellType values it is compared with.
    static const juce::StringArray names { "Text", "Button", "Image", "Slider" };
    return names;
}

const juce::StringArray& ScriptTableListModel::getEventTypeNames()
{
    // Indexed by EventType in createEventObject(), so the names must keep the order of that enum.
    static const juce::StringArray names { "Slider", "Button", "Selection", "Click", "DoubleClick", "ReturnKey", "DeleteRow" };
    return names;
}

ScriptTableListModel::LookAndFeelData::LookAndFeelData()
    : font (Typefaces::getBoldFont (14.0f))
{
}

//==============================================================================
void ScriptTableListModel::LookAndFeelMethods::drawTableRowBackground (juce::Graphics& g, const LookAndFeelData& data,
                                                                       int rowNumber, int width, int height,
                                                                       bool rowIsSelected)
{
    const juce::Rectangle<int> area (0, 0, width, height);
    const juce::Colour grey (0xff808080);

    g.setColour (data.bgColour);
    g.fillRect (area);

    // The tints add up: even rows get grey at about 5 percent (0x0d of 255), a selected row about
    // 10 percent (0x1a), and an even selected row gets both.
    if (rowNumber % 2 == 0)
    {
        g.setColour (grey.withAlpha ((juce::uint8) 0x0d));
        g.fillRect (area);
    }

    if (rowIsSelected)
    {
        g.setColour (grey.withAlpha ((juce::uint8) 0x1a));
        g.fillRect (area);
    }
}

void ScriptTableListModel::LookAndFeelMethods::drawTableCell (juce::Graphics& g, const LookAndFeelData& data,
                                                              const juce::String& text, int, int, int width,
                                                              int height, bool, bool, bool)
{
    g.setColour (data.textColour);
    g.setFont (data.font);
    // Leaves 3 pixels free on each side. A cell narrower than 6 pixels gets a width of 0 and not a
    // negative one. Text that does not fit ends in an ellipsis.
    g.drawText (text, juce::Rectangle<int> (3, 3, juce::jmax (0, width - 6), juce::jmax (0, height - 6)),
                juce::Justification (data.justification), true);
}

void ScriptTableListModel::DefaultLookAndFeel::drawTableHeaderBackground (juce::Graphics& g,
                                                                          juce::TableHeaderComponent& header)
{
    g.setColour (getTableColourData (&header).itemColour2);
    g.fillRect (g.getClipBounds());
}

void ScriptTableListModel::DefaultLookAndFeel::drawTableHeaderColumn (juce::Graphics& g,
                                                                      juce::TableHeaderComponent& header,
                                                                      const juce::String& columnName, int columnId,
                                                                      int width, int height, bool isMouseOver,
                                                                      bool isMouseDown, int columnFlags)
{
    drawDefaultTableHeaderColumn (g, header, columnName, columnId, width, height, isMouseOver, isMouseDown, columnFlags);
}

void ScriptTableListModel::drawDefaultTableHeaderColumn (juce::Graphics& g, juce::TableHeaderComponent& header,
                                                         const juce::String& columnName, int, int width, int height,
                                                         bool, bool, int)
{
    const auto data = getTableColourData (&header);

    g.setColour (data.itemColour1);
    // The last pixel column of the header cell, so the line separates it from the next one.
    g.drawVerticalLine (width - 1, 0.0f, (float) height);

    g.setColour (data.textColour);
    g.setFont (data.font);
    g.drawText (columnName, juce::Rectangle<int> (3, 3, juce::jmax (0, width - 6), juce::jmax (0, height - 6)),
                juce::Justification (data.justification), true);
}

// Accepts the list itself or a component inside it, such as its header, and climbs to the nearest
// list. With null, no list, or a model of another class, the caller gets default colours and font.
ScriptTableListModel::LookAndFeelData ScriptTableListModel::getTableColourData (juce::Component* c)
{
    auto* table = dynamic_cast<juce::TableListBox*> (c);

    if (table == nullptr && c != nullptr)
        table = c->findParentComponentOfClass<juce::TableListBox>();

    if (table != nullptr)
        if (auto* m = dynamic_cast<ScriptTableListModel*> (table->getModel()))
            return m->lafData;

    return {};
}

//==============================================================================
ScriptTableListModel::TableRepainter::TableRepainter (juce::TableListBox& t, ScriptTableListModel& m)
    : table (&t), model (m)
{
    // With true, events of components nested in the list arrive here too. That is why trackHover()
    // converts the position and mouseDown() sorts out buttons and sliders.
    t.addMouseListener (this, true);
    t.addKeyListener (this);
}

ScriptTableListModel::TableRepainter::~TableRepainter()
{
    // The list may have been deleted first, in which case there is nothing to detach from. If it
    // still exists, it must not keep a pointer to this listener.
    if (auto* t = table.getComponent())
    {
        t->removeMouseListener (this);
        t->removeKeyListener (this);
    }

    table = nullptr;
}

// Takes a position relative to the list. When no column contains it, columnId keeps its default
// and only the row is filled in.
ScriptTableListModel::CellPosition ScriptTableListModel::TableRepainter::getCellAt (juce::Point<int> pos) const
{
    CellPosition cell;
    auto* t = table.getComponent();

    if (t == nullptr)
        return cell;

    cell.row = t->getRowContainingPosition (pos.x, pos.y);

    const auto numColumns = model.getColumnSpecs().size();

    // Ids run from 1 to the number of columns because getColumnSpecs() numbers them that way.
    for (int columnId = 1; columnId <= numColumns; ++columnId)
    {
        const auto r = t->getCellPosition (columnId, cell.row, true);

        if (r.getWidth() > 0 && r.getHeight() > 0 && r.contains (pos))
        {
            cell.columnId = columnId;
            break;
        }
    }

    return cell;
}

void ScriptTableListModel::TableRepainter::repaintRow (int row)
{
    if (auto* t = table.getComponent())
        t->repaintRow (row);
}

void ScriptTableListModel::TableRepainter::trackHover (const juce::MouseEvent& e)
{
    auto* t = table.getComponent();

    if (t == nullptr)
        return;

    // The event may come from a cell component, so its position is first made relative to the
    // list.
    const auto cell = getCellAt (e.getEventRelativeTo (t).getPosition());
    const auto old = model.getHoverPosition();

    if (cell == old)
        return;

    // Both rows need a repaint, one to lose the highlight and one to gain it. Repainting happens
    // later, so paintCell() already sees the new hover position.
    repaintRow (old.row);
    model.setHoverPosition (cell);
    repaintRow (cell.row);
}

void ScriptTableListModel::TableRepainter::mouseMove (const juce::MouseEvent& e) { trackHover (e); }
void ScriptTableListModel::TableRepainter::mouseEnter (const juce::MouseEvent& e) { trackHover (e); }

void ScriptTableListModel::TableRepainter::mouseExit (const juce::MouseEvent&)
{
    repaintRow (model.getHoverPosition().row);
    // Column id 0 belongs to no column, so this matches no cell in paintCell(), although row 0 is
    // a real row.
    model.setHoverPosition ({ 0, 0 });
}

void ScriptTableListModel::TableRepainter::mouseDown (const juce::MouseEvent& e)
{
    // Cell buttons and sliders report through their own change callbacks and must not also cause a
    // selection event.
    if (dynamic_cast<juce::Button*> (e.eventComponent) != nullptr || dynamic_cast<juce::Slider*> (e.eventComponent) != nullptr)
        return;

    // Read before the next lines overwrite it. If the list handled this click itself,
    // cellClicked() has already stored the new row here, so an equal row alone does not prove a
    // second click.
    const auto previousRow = model.getLastClickedCell().row;
    const auto hover = model.getHoverPosition();
    model.setLastClickedCell (hover);

    // A click on a row the list had not selected was already reported by the
    // list itself, in this very mouse event: report only a click that stays.
    const bool reportedByList = model.lastListClickTime == e.eventTime && model.lastListClickRow == hover.row;

    if (previousRow == hover.row && ! reportedByList)
        model.selectedRowsChanged (hover.row);

    repaintRow (hover.row);
}

bool ScriptTableListModel::TableRepainter::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    const auto code = key.getKeyCode();

    // Returning false leaves other keys, and arrows with a modifier, to the list and its parents.
    if ((code != juce::KeyPress::leftKey && code != juce::KeyPress::rightKey) || key.getModifiers().isAnyModifierKeyDown())
        return false;

    const auto step = code == juce::KeyPress::leftKey ? -1 : 1;
    const auto specs = model.getColumnSpecs();
    auto cell = model.getLastClickedCell();

    // Walks from the neighbouring column in the arrow's direction and skips those with Focus set
    // to false. With four columns and Focus off on the third, right moves from 2 to 4. At the last
    // column the loop does not run and the cell stays.
    for (int c = cell.columnId + step; c >= 1 && c <= specs.size(); c += step)
    {
        if ((bool) readTableKey (model.getColumnObject (c - 1), TI::focus, true))
        {
            cell.columnId = c;
            break;
        }
    }

    model.setLastClickedCell (cell);
    // Sent even when the column did not move, so each plain left or right key press gives a
    // selection event.
    model.selectedRowsChanged (cell.row);
    repaintRow (cell.row);
    return true;
}

//==============================================================================
ScriptTableListModel::ScriptTableListModel (ProcessorWithScriptingContent* p, const juce::var& metadata)
    : tableMetadata (metadata),
      rowData (new RowSnapshot()),
      cellCallback (std::make_shared<WeakCallbackHolder> (p, juce::var(), 1)),
      processor (p)
{
}

ScriptTableListModel::~ScriptTableListModel()
{
    {
        // Readers copy these pointers under the same lock, so each gets a complete reference or
        // null, and the callers of getRows() and getCallback() test for null.
        const juce::SpinLock::ScopedLockType sl (dataLock);
        cellCallback = nullptr;
        rowData = nullptr;
    }

    columnMetadata = juce::var();
    tableMetadata = juce::var();
    // Cell components can outlive the model. Their callbacks hold weak references, which read null
    // from here on, so a late change is dropped.
    masterReference.clear();
}

// The columns are copied, so a script that changes its column objects afterwards does not alter
// the list. Anything but an array leaves the list without columns.
void ScriptTableListModel::setColumnMetadata (const juce::var& columns)
{
    juce::var copy;

    if (auto* a = columns.getArray())
    {
        juce::Array<juce::var> list;

        for (const auto& c : *a)
            list.add (copyTableObject (c));

        copy = list;
    }

    // Declared after copy and therefore destroyed before it: the lock is released first, and the
    // old columns are freed outside it.
    const juce::SpinLock::ScopedLockType sl (dataLock);
    std::swap (columnMetadata, copy);
}

// Anything but an array becomes an empty snapshot, which means no rows.
void ScriptTableListModel::setRowData (const juce::var& rows)
{
    RowSnapshot::Ptr snapshot (new RowSnapshot());

    if (auto* a = rows.getArray())
    {
        // A new array over the same row objects: rows the script later adds to its own array do
        // not appear here, but a cell edit can still reach the script's objects. Both lists have
        // equal length and order, so one row index fits both.
        snapshot->scriptRows = juce::Array<juce::var> (a->getRawDataPointer(), a->size());

        for (const auto& r : *a)
            snapshot->shownRows.add (copyTableObject (r));
    }

    {
        const juce::SpinLock::ScopedLockType sl (dataLock);
        std::swap (rowData, snapshot);
    } // the old rows die here, outside the lock

    // Sent after the swap and asynchronously, so a listener that asks for rows finds the new ones.
    tableRefreshBroadcaster.sendMessage (juce::sendNotificationAsync, -1);
}

void ScriptTableListModel::setCallback (const juce::var& function)
{
    auto holder = std::make_shared<WeakCallbackHolder> (processor.get(), function, 1);

    // A value that cannot be called is ignored, and the previous callback stays in place.
    if (! holder->isCallable())
        return;

    holder->keepFunctionAlive();

    const juce::SpinLock::ScopedLockType sl (dataLock);
    // The old holder leaves in the local variable and is released after the lock. A call under way
    // elsewhere keeps it alive through its own shared pointer.
    std::swap (cellCallback, holder);
}

juce::var ScriptTableListModel::getColumnMetadata() const
{
    const juce::SpinLock::ScopedLockType sl (dataLock);
    // The returned value shares the stored array. Readers can use it without the lock because the
    // setter swaps in a new array and never edits this one.
    return columnMetadata;
}

juce::var ScriptTableListModel::getRowData() const
{
    if (auto rows = getRows())
        return rows->scriptRows;

    return {};
}

ScriptTableListModel::RowSnapshot::Ptr ScriptTableListModel::getRows() const
{
    const juce::SpinLock::ScopedLockType sl (dataLock);
    // Copying the pointer adds a reference, so the snapshot survives a setRowData() that replaces
    // it while the caller is still reading.
    return rowData;
}

std::shared_ptr<WeakCallbackHolder> ScriptTableListModel::getCallback() const
{
    const juce::SpinLock::ScopedLockType sl (dataLock);
    return cellCallback;
}

bool ScriptTableListModel::hasCallback() const
{
    auto cb = getCallback();
    return cb != nullptr && cb->isCallable();
}

// Takes an index from 0, so callers with a column id subtract 1. Out of range gives an empty
// value, which readTableKey() answers with its fallback.
juce::var ScriptTableListModel::getColumnObject (int columnIndex) const
{
    const auto columns = getColumnMetadata();

    if (auto* a = columns.getArray(); a != nullptr && juce::isPositiveAndBelow (columnIndex, a->size()))
        return a->getReference (columnIndex);

    return {};
}

juce::String ScriptTableListModel::getColumnName (int columnIndex) const
{
    // The ID is also the property name under which each row object holds its value for this
    // column.
    return numberText::toText (readTableKey (getColumnObject (columnIndex), TI::id, juce::var()));
}

//==============================================================================
ScriptTableListModel::TableSettings ScriptTableListModel::getTableSettings() const
{
    TableSettings s;
    s.multiColumnMode = (bool) readTableKey (tableMetadata, TI::multiColumnMode, false);
    // A header height of 0 is allowed, but a row height starts at 1.
    s.headerHeight = checkedInt (readTableKey (tableMetadata, TI::headerHeight, 24), 24, 0, maxTablePixels);
    s.rowHeight = checkedInt (readTableKey (tableMetadata, TI::rowHeight, 20), 20, 1, maxTablePixels);
    s.multiSelection = (bool) readTableKey (tableMetadata, TI::multiSelection, false);
    s.scrollOnDrag = (bool) readTableKey (tableMetadata, TI::scrollOnDrag, false);
    return s;
}

juce::Array<ScriptTableListModel::ColumnSpec> ScriptTableListModel::getColumnSpecs() const
{
    juce::Array<ColumnSpec> specs;
    const auto columns = getColumnMetadata();

    if (auto* a = columns.getArray())
    {
        for (int i = 0; i < a->size(); ++i)
        {
            const auto& c = a->getReference (i);
            ColumnSpec s;
            // JUCE does not accept 0 as a column id, hence the shift by one from the index.
            s.columnId = i + 1;
            // The ID serves as header text when the column has no Label.
            s.label = shownText (numberText::toText (readTableKey (c, TI::label, readTableKey (c, TI::id, juce::var()))));
            s.minWidth = checkedInt (readTableKey (c, TI::minWidth, 10), 10, 10, maxTablePixels);
            s.maxWidth = checkedInt (readTableKey (c, TI::maxWidth, -1), -1, -1, maxTablePixels);

            const auto width = checkedInt (readTableKey (c, TI::width, 0), 0, 0, maxTablePixels);
            // A maximum of -1 means no upper limit, so a missing width simply becomes the minimum.
            // Otherwise the upper limit is raised to the minimum if needed, since jlimit needs
            // ordered bounds: minimum 50, maximum 20 and width 80 give 50.
            s.width = s.maxWidth == -1 ? juce::jmax (s.minWidth, width)
                                       : juce::jlimit (s.minWidth, juce::jmax (s.minWidth, s.maxWidth), width);

            s.visible = (bool) readTableKey (c, TI::visible, true);
            specs.add (s);
        }
    }

    return specs;
}

void ScriptTableListModel::setupTableListBox (juce::TableListBox& table)
{
    laf = nullptr;
    // The list keeps a plain pointer to this member, so it must stop using it before the model is
    // destroyed.
    table.setLookAndFeel (&defaultLaf);

    const auto settings = getTableSettings();

    // The repainter tracks the hovered cell and handles the left and right keys; here it is
    // attached in multi-column mode only.
    if (settings.multiColumnMode)
        addRepainter (table);

    auto& header = table.getHeader();

    for (const auto& s : getColumnSpecs())
    {
        header.addColumn (s.label, s.columnId, s.width, s.minWidth, s.maxWidth,
                          juce::TableHeaderComponent::ColumnPropertyFlags::visible);

        // The column is added first and hidden afterwards, because it must exist in the header
        // before its id can be used.
        if (! s.visible)
            header.setColumnVisible (s.columnId, false);
    }

    // The header's own menu would let the user show and hide columns.
    header.setPopupMenuActive (false);
    table.setAutoSizeMenuOptionShown (false);
    table.setHeaderHeight (settings.headerHeight);
    table.setRowHeight (settings.rowHeight);
    table.setMultipleSelectionEnabled (settings.multiSelection);
    table.getViewport()->setScrollOnDragMode (settings.scrollOnDrag ? juce::Viewport::ScrollOnDragMode::all
                                                                    : juce::Viewport::ScrollOnDragMode::never);
    // Set last, so the list first asks for rows when its columns, heights and selection mode are
    // in place.
    table.setModel (this);
}

ScriptTableListModel::TableRepainter& ScriptTableListModel::addRepainter (juce::TableListBox& table)
{
    // Drops repainters whose list is gone. Counting down keeps the remaining indexes valid after a
    // removal.
    for (int i = repainters.size(); --i >= 0;)
        if (! repainters.getUnchecked (i)->isAttached())
            repainters.remove (i);

    return *repainters.add (new TableRepainter (table, *this));
}

ScriptTableListModel::LookAndFeelMethods& ScriptTableListModel::getLookAndFeelMethods() noexcept
{
    // Falls back to the built-in look, so drawing code can use the result without a null test.
    return laf != nullptr ? *laf : static_cast<LookAndFeelMethods&> (defaultLaf);
}

//==============================================================================
juce::var ScriptTableListModel::getCellValue (int row, int columnIndex) const
{
    // Reads the display copy, so an edited value shows before the script's object has it. A column
    // without ID, a row out of range or a row that is no object gives an empty value.
    const auto name = getColumnName (columnIndex);
    const auto rows = getRows();

    if (name.isEmpty() || rows == nullptr || ! juce::isPositiveAndBelow (row, rows->shownRows.size()))
        return {};

    if (auto* o = rows->shownRows.getReference (row).getDynamicObject())
        return o->getProperty (name);

    return {};
}

int ScriptTableListModel::getCellType (int columnId)
{
    const auto index = columnId - 1;

    // Each column's type is looked up by name once and then cached, since the list asks for it at
    // every cell refresh. noCellType marks entries not yet filled.
    if (juce::isPositiveAndBelow (index, cellTypes.size()) && cellTypes.getUnchecked (index) != noCellType)
        return cellTypes.getUnchecked (index);

    const auto column = getColumnObject (index);

    if (! column.isObject())
        return noCellType;

    const auto type = getCellTypeNames().indexOf (numberText::toText (readTableKey (column, TI::type, juce::var())));

    if (columnId >= 1)
    {
        // Columns can be asked for in any order. If column 3 comes first, entries 0 to 2 are
        // created as noCellType and then entry 2 gets its type.
        while (cellTypes.size() <= index)
            cellTypes.add (noCellType);

        cellTypes.set (index, type);
    }

    return type;
}

juce::var ScriptTableListModel::createEventObject (int row, int columnId, const juce::var& value, EventType type) const
{
    auto* e = new juce::DynamicObject();
    // Takes ownership of the object at once, before properties are added.
    juce::var event (e);

    if (juce::isPositiveAndBelow ((int) type, (int) numEventTypes))
        e->setProperty (TI::type, getEventTypeNames()[(int) type]);

    e->setProperty (TI::rowIndex, row);

    const auto columns = getColumnMetadata();

    // The event carries the column's ID from the metadata and not its number. For column ids such
    // as 0 or -1 the property is left out.
    if (auto* a = columns.getArray(); a != nullptr && columnId >= 1 && columnId <= a->size())
        e->setProperty (TI::columnID, readTableKey (a->getReference (columnId - 1), TI::id, juce::var()));

    e->setProperty (TI::value, value);
    return event;
}

void ScriptTableListModel::sendCallback (int row, int columnId, const juce::var& value, EventType type)
{
    // The local shared pointer keeps the holder alive during the call, even if setCallback()
    // replaces it meanwhile.
    auto cb = getCallback();

    if (cb == nullptr || ! cb->isCallable())
        return;

    const auto event = createEventObject (row, columnId, value, type);
    cb->call (&event, 1);
}

void ScriptTableListModel::cellValueChanged (int row, int columnId, const juce::var& newValue, EventType type)
{
    const auto name = getColumnName (columnId - 1);
    const auto rows = getRows();
    juce::var scriptRow;

    if (rows != nullptr && juce::isPositiveAndBelow (row, rows->shownRows.size()) && name.isNotEmpty())
    {
        // Changes the display copy right away, so the next paint shows the new value without
        // waiting for the script.
        if (auto* shown = rows->shownRows.getReference (row).getDynamicObject())
            shown->setProperty (name, newValue);

        // Taken from the same snapshot as the copy. If new rows are set before the job runs, the
        // edit still goes to the row the user saw.
        scriptRow = rows->scriptRows[row];
    }

    auto* p = processor.get();
    auto* jp = dynamic_cast<JavascriptProcessor*> (p);

    // The job needs a script processor to run on. Without one, only the display copy has changed.
    if (jp == nullptr)
        return;

    const auto cb = getCallback();
    const auto event = createEventObject (row, columnId, newValue, type);
    const auto taskType = cb != nullptr && cb->isHighPriority() ? JavascriptThreadPool::Task::HighPriority
                                                                 : JavascriptThreadPool::Task::LowPriority;

    // The script's row object is written only here, on the scripting thread, and
    // holds the new value by the time the callback runs.
    p->getOwnerProcessor().getMainController()->getJavascriptThreadPool().addJob (
        taskType, jp, [scriptRow, name, newValue, cb, event] (JavascriptProcessor*)
        {
            // The value is written whether or not a callback is set.
            if (auto* o = scriptRow.getDynamicObject(); o != nullptr && name.isNotEmpty())
                o->setProperty (name, newValue);

            if (cb != nullptr && cb->isCallable())
            {
                WeakCallbackHolder copy (*cb);
                return copy.callSynchronously (&event, 1);
            }

            return juce::Result::ok();
        });
}

//==============================================================================
int ScriptTableListModel::getNumRows()
{
    const auto rows = getRows();
    return rows != nullptr ? rows->shownRows.size() : 0;
}

void ScriptTableListModel::paintRowBackground (juce::Graphics& g, int rowNumber, int width, int height, bool rowIsSelected)
{
    getLookAndFeelMethods().drawTableRowBackground (g, lafData, rowNumber, width, height, rowIsSelected);
}

void ScriptTableListModel::paintCell (juce::Graphics& g, int rowNumber, int columnId, int width, int height,
                                      bool rowIsSelected)
{
    // Uses the cell's value for any column type; readTableKey() is not needed because an absent
    // value becomes text the same way.
    const auto text = shownText (numberText::toText (getCellValue (rowNumber, columnId - 1)));
    const CellPosition cell { columnId, rowNumber };

    // The look gets a column index from 0, while the comparisons use positions that hold the
    // column id from 1. A cell counts as clicked or hovered only if row and column both match.
    getLookAndFeelMethods().drawTableCell (g, lafData, text, rowNumber, columnId - 1, width, height, rowIsSelected,
                                           cell == lastClickedCell, cell == hoverPos);
}

juce::Component* ScriptTableListModel::refreshComponentForCell (int rowNumber, int columnId, bool,
                                                                juce::Component* existing)
{
    // Only slider and button cells need a component; the other types are drawn by paintCell()
    // alone. The list owns the component returned here.
    const auto type = getCellType (columnId);

    if (type != SliderCell && type != ButtonCell)
    {
        // The list deletes what it gets no component back for.
        return nullptr;
    }

    const auto value = getCellValue (rowNumber, columnId - 1);

    // While scrolling, the list hands back a component that showed another row. It gets its new
    // position and value without notification, otherwise scrolling would count as an edit and
    // write to the script's rows.
    if (existing != nullptr)
    {
        if (auto* s = dynamic_cast<TableSliderCell*> (existing))
        {
            s->row = rowNumber;
            s->columnId = columnId;
            s->setValue ((double) value, juce::dontSendNotification);
            return existing;
        }

        if (auto* b = dynamic_cast<TableButtonCell*> (existing))
        {
            b->row = rowNumber;
            b->columnId = columnId;
            b->setToggleState ((bool) value, juce::dontSendNotification);
            return existing;
        }

        return existing;
    }

    const auto column = getColumnObject (columnId - 1);
    return type == SliderCell ? createSliderCell (column, rowNumber, columnId)
                              : createButtonCell (column, rowNumber, columnId);
}

juce::Component* ScriptTableListModel::createSliderCell (const juce::var& column, int row, int columnId)
{
    auto* s = new TableSliderCell();
    s->row = row;
    s->columnId = columnId;
    s->setName (numberText::toText (readTableKey (column, TI::id, juce::var())) + juce::String (row));

    juce::ValueTree rangeTree ("Range");

    // Copies only the keys the column has, so missing ones are left to the defaults of
    // getDoubleRange().
    for (const auto& key : { TI::minValue, TI::maxValue, TI::stepSize, TI::skewFactor })
        if (auto* o = column.getDynamicObject(); o != nullptr && o->hasProperty (key))
            rangeTree.setProperty (key, o->getProperty (key), nullptr);

    const auto range = scriptnode::RangeHelpers::getDoubleRange (rangeTree).rng;

    s->setSliderStyle (juce::Slider::LinearBar);
    s->setScrollWheelEnabled (false);

    setTableCellColours (*s);
    s->setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    // Keeps the end from falling below the start: a minimum of 5 with a maximum of 2 gives the
    // range 5 to 5.
    s->setRange (range.start, juce::jmax (range.start, range.end), range.interval);
    s->setSkewFactor (range.skew, false);
    s->setValue ((double) getCellValue (row, columnId - 1), juce::dontSendNotification);

    // Set last: a range that moves the initial value must not count as a change.
    juce::WeakReference<ScriptTableListModel> weakModel (this);
    // The plain pointer to the slider is valid because the callback is a member of that slider and
    // dies with it. The model is held weakly, as it can be deleted first.
    s->onValueChange = [weakModel, s]
    {
        if (auto* m = weakModel.get())
            m->cellValueChanged (s->row, s->columnId, s->getValue(), SliderEvent);
    };

    return s;
}

juce::Component* ScriptTableListModel::createButtonCell (const juce::var& column, int row, int columnId)
{
    auto* b = new TableButtonCell();
    b->row = row;
    b->columnId = columnId;

    const auto text = shownText (numberText::toText (readTableKey (column, TI::text, "Button")));
    b->setName (text);
    b->setButtonText (text);

    const bool toggles = (bool) readTableKey (column, TI::toggle, false);
    // Exactly one of the two modes is active: either JUCE flips the state on a click, or
    // buttonStateChanged() makes it follow the mouse button.
    b->momentary = ! toggles;
    b->setClickingTogglesState (toggles);

    juce::WeakReference<ScriptTableListModel> weakModel (this);
    b->onCellChange = [weakModel, b] (bool state)
    {
        if (auto* m = weakModel.get())
            m->cellValueChanged (b->row, b->columnId, state, ButtonEvent);
    };

    setTableCellColours (*b);

    // A momentary button starts off whatever the row holds, since its state means being held down.
    if (toggles)
        b->setToggleState ((bool) getCellValue (row, columnId - 1), juce::dontSendNotification);

    return b;
}

juce::var ScriptTableListModel::getScriptRow (int row) const
{
    const auto rows = getRows();

    // Checking the display rows is enough, because both lists of a snapshot have the same length.
    if (rows != nullptr && juce::isPositiveAndBelow (row, rows->shownRows.size()))
        return rows->scriptRows[row];

    return {};
}

void ScriptTableListModel::cellClicked (int rowNumber, int columnId, const juce::MouseEvent& e)
{
    lastClickedCell = { columnId, rowNumber };
    // Time and row let TableRepainter::mouseDown() recognise the same mouse event and not report
    // it a second time.
    lastListClickTime = e.eventTime;
    lastListClickRow = rowNumber;
    sendCallback (rowNumber, columnId, getScriptRow (rowNumber), ClickEvent);
}

void ScriptTableListModel::cellDoubleClicked (int rowNumber, int columnId, const juce::MouseEvent&)
{
    lastClickedCell = { columnId, rowNumber };
    sendCallback (rowNumber, columnId, getScriptRow (rowNumber), DoubleClickEvent);
}

void ScriptTableListModel::backgroundClicked (const juce::MouseEvent&)
{
    // Clears the remembered cell, so later return key events carry no column until a cell is
    // clicked again.
    lastClickedCell = { 0, 0 };
    // A click beside the rows counts as a selection with row index -1, no columnID and an empty
    // array as value.
    sendCallback (-1, -1, juce::Array<juce::var>(), SelectionEvent);
}

int ScriptTableListModel::getColumnAutoSizeWidth (int columnId)
{
    // Uses the column's MaxWidth as its automatic width, or 10000 if the key is missing.
    return checkedInt (readTableKey (getColumnObject (columnId - 1), TI::maxWidth, 10000), 10000, 0, maxTablePixels);
}

void ScriptTableListModel::selectedRowsChanged (int lastRowSelected)
{
    // Only the row changes: the column of the last click stays and goes into the event. The list
    // calls this, and so does TableRepainter for repeated clicks and arrow keys. A row of -1 sends
    // an empty value.
    lastClickedCell.row = lastRowSelected;
    sendCallback (lastRowSelected, lastClickedCell.columnId, getScriptRow (lastRowSelected), SelectionEvent);
}

void ScriptTableListModel::deleteKeyPressed (int lastRowSelected)
{
    // Removes nothing here; the script gets the row and can set new data. Column 0 leaves columnID
    // out, as the event concerns the whole row.
    sendCallback (lastRowSelected, 0, getScriptRow (lastRowSelected), DeleteRowEvent);
}

void ScriptTableListModel::returnKeyPressed (int lastRowSelected)
{
    // The column comes from the last clicked cell, which the arrow keys also move in multi-column
    // mode.
    sendCallback (lastRowSelected, lastClickedCell.columnId, getScriptRow (lastRowSelected), ReturnKeyEvent);
}

} // namespace taiv
