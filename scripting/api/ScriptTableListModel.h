#pragma once

#include "core/notify/LambdaBroadcaster.h"
#include "scripting/objects/WeakCallbackHolder.h"
#include "widgets/look_and_feel/GlobalTaivLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace taiv
{

class ProcessorWithScriptingContent;

/** The model behind a script viewport in table mode: the script describes the
    table as data (metadata, column objects, row objects) and one callback, and
    the model turns them into the cells of a juce::TableListBox and every user
    action into one event object for the callback.

    Threads: columns and the callback are set in onInit on the scripting thread;
    rows may be replaced from the script at any time. The table reads them on the
    message thread from a snapshot swapped under a spin lock, so it always sees a
    whole row array. Rows are shown from copies of the script's row objects; the
    script's own objects are written only on the scripting thread, by the job that
    also runs the callback of a slider or button cell. */
class ScriptTableListModel : public juce::TableListBoxModel,
                             public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<ScriptTableListModel>;

    /** A column's "Type", by its position in getCellTypeNames(); -1 for any other text. */
    enum CellType
    {
        TextCell = 0,
        ButtonCell,
        ImageCell,
        SliderCell,
        numCellTypes
    };

    /** The "Type" of an event object, by its position in getEventTypeNames(). */
    enum EventType
    {
        SliderEvent = 0,
        ButtonEvent,
        SelectionEvent,
        ClickEvent,
        DoubleClickEvent,
        ReturnKeyEvent,
        DeleteRowEvent,
        numEventTypes
    };

    /** "Text", "Button", "Image", "Slider". */
    static const juce::StringArray& getCellTypeNames();

    /** "Slider", "Button", "Selection", "Click", "DoubleClick", "ReturnKey", "DeleteRow". */
    static const juce::StringArray& getEventTypeNames();

    /** What every drawing call of the table gets. The wrapper fills it from the
        viewport's font, alignment and colour properties. */
    struct LookAndFeelData
    {
        LookAndFeelData();

        juce::Font font;
        int justification = juce::Justification::centredLeft;
        juce::Colour textColour { 0u }, bgColour { 0u }, itemColour1 { 0u }, itemColour2 { 0u };
    };

    using TableDrawData = LookAndFeelData;

    /** The drawing interface of the table's rows and cells. The default model
        look-and-feel and the scripted look-and-feels implement it; the bodies
        here are the default drawing. Message thread. */
    struct LookAndFeelMethods
    {
        virtual ~LookAndFeelMethods() = default;

        /** Fills the row with bgColour, then a faint grey on even rows and a
            stronger one on the selected row. */
        virtual void drawTableRowBackground (juce::Graphics& g, const LookAndFeelData& data, int rowNumber, int width,
                                             int height, bool rowIsSelected);

        /** The text in textColour, inset by 3 pixels (never below zero size), with
            the data's justification and an ellipsis when too long. */
        virtual void drawTableCell (juce::Graphics& g, const LookAndFeelData& data, const juce::String& text,
                                    int rowNumber, int columnIndex, int width, int height, bool rowIsSelected,
                                    bool cellIsClicked, bool cellIsHovered);
    };

    /** The look-and-feel a table gets from its model: the engine style with the
        header and the cells drawn in the table's own colours. */
    class DefaultLookAndFeel : public GlobalTaivLookAndFeel,
                               public LookAndFeelMethods
    {
    public:
        DefaultLookAndFeel() = default;
        ~DefaultLookAndFeel() override = default;

        void drawTableHeaderBackground (juce::Graphics& g, juce::TableHeaderComponent& header) override;
        void drawTableHeaderColumn (juce::Graphics& g, juce::TableHeaderComponent& header,
                                    const juce::String& columnName, int columnId, int width, int height,
                                    bool isMouseOver, bool isMouseDown, int columnFlags) override;

        JUCE_DECLARE_NON_COPYABLE (DefaultLookAndFeel)
    };

    /** A cell of the table: column id (from 1; 0 none) and row (-1 none). */
    struct CellPosition
    {
        int columnId = 0;
        int row = 0;

        bool operator== (const CellPosition& other) const noexcept { return columnId == other.columnId && row == other.row; }
        bool operator!= (const CellPosition& other) const noexcept { return ! (*this == other); }
    };

    /** Per-cell hover, click and arrow-key selection of a table in
        "MultiColumnMode": listens to the mouse on the table and all its children
        and to its keys; writes the model's hover and clicked cells and repaints
        single rows. Owned by the model; message thread. */
    class TableRepainter : public juce::MouseListener,
                           public juce::KeyListener
    {
    public:
        TableRepainter (juce::TableListBox& table, ScriptTableListModel& model);
        ~TableRepainter() override;

        void mouseMove (const juce::MouseEvent& e) override;
        void mouseEnter (const juce::MouseEvent& e) override;
        void mouseExit (const juce::MouseEvent& e) override;
        void mouseDown (const juce::MouseEvent& e) override;

        bool keyPressed (const juce::KeyPress& key, juce::Component* originatingComponent) override;

        /** False once its table is gone. */
        bool isAttached() const noexcept { return table.getComponent() != nullptr; }

        /** The cell under a position relative to the table; column 0 when no cell holds it. */
        CellPosition getCellAt (juce::Point<int> positionInTable) const;

    private:
        void trackHover (const juce::MouseEvent& e);
        void repaintRow (int row);

        juce::Component::SafePointer<juce::TableListBox> table;
        ScriptTableListModel& model;

        JUCE_DECLARE_NON_COPYABLE (TableRepainter)
    };

    /** How the table list box is set up from the metadata. */
    struct TableSettings
    {
        bool multiColumnMode = false;
        int headerHeight = 24;
        int rowHeight = 20;
        bool multiSelection = false;
        bool scrollOnDrag = false;
    };

    /** One header column made from a column object. */
    struct ColumnSpec
    {
        int columnId = 0;
        juce::String label;
        int width = 0, minWidth = 10, maxWidth = -1;
        bool visible = true;
    };

    /** Made by setTableMode with the metadata object. */
    ScriptTableListModel (ProcessorWithScriptingContent* processor, const juce::var& tableMetadata);
    ~ScriptTableListModel() override;

    //==============================================================================
    // Script side (the viewport's methods, scripting thread)

    /** Keeps a copy of the column array and of each column object. */
    void setColumnMetadata (const juce::var& columns);

    /** Publishes the rows (any thread), then sends -1 to the refresh listeners on
        the message thread. A value that is not an array gives no rows. */
    void setRowData (const juce::var& rows);

    /** A script or inline function; anything else leaves the callback alone. */
    void setCallback (const juce::var& function);

    const juce::var& getTableMetadata() const noexcept { return tableMetadata; }
    juce::var getColumnMetadata() const;

    /** The row array as the script last gave it (its own row objects). */
    juce::var getRowData() const;

    bool hasCallback() const;

    //==============================================================================
    // The table (message thread)

    /** The metadata keys with their defaults ("RowHeight" at least 1). */
    TableSettings getTableSettings() const;

    /** One spec per column object, ids from 1; widths as the header needs them. */
    juce::Array<ColumnSpec> getColumnSpecs() const;

    /** Sets a table up from the metadata and the columns: this model's default
        look-and-feel, a TableRepainter in multi-column mode, the header columns
        (not resizable, draggable or sortable; hidden when "Visible" is false),
        the header and row heights, selection and scroll-on-drag, then the model.
        The drawing returns to the default: a look-and-feel the last table's
        wrapper set may be gone with it. */
    void setupTableListBox (juce::TableListBox& table);

    /** Attaches a cell tracker to the table and keeps it; trackers whose table
        is gone are dropped first, so rebuilt interfaces do not pile them up. */
    TableRepainter& addRepainter (juce::TableListBox& table);
    int getNumRepainters() const noexcept { return repainters.size(); }
    TableRepainter* getRepainter (int index) const noexcept { return repainters[index]; }

    /** The drawing in use: a look-and-feel of the wrapper's, else the default.
        The wrapper that sets one resets it (null) before the look-and-feel dies. */
    void setLookAndFeelMethods (LookAndFeelMethods* newLaf) noexcept { laf = newLaf; }
    LookAndFeelMethods& getLookAndFeelMethods() noexcept;

    DefaultLookAndFeel& getDefaultLookAndFeel() noexcept { return defaultLaf; }
    LookAndFeelData& getLookAndFeelData() noexcept { return lafData; }
    const LookAndFeelData& getLookAndFeelData() const noexcept { return lafData; }

    CellPosition getHoverPosition() const noexcept { return hoverPos; }
    CellPosition getLastClickedCell() const noexcept { return lastClickedCell; }
    void setHoverPosition (CellPosition p) noexcept { hoverPos = p; }
    void setLastClickedCell (CellPosition p) noexcept { lastClickedCell = p; }

    /** The value of a cell: the row object's property named by the column's
        "ID"; void outside the data or when missing. */
    juce::var getCellValue (int row, int columnIndex) const;

    /** What getCellType gives for an index without a column object. */
    static constexpr int noCellType = -2;

    /** The column's cell type (classified once), -1 for an unknown "Type",
        noCellType when there is no column object at that index. */
    int getCellType (int columnId);

    /** The script's own object of a row (events carry it), or void. */
    juce::var getScriptRow (int row) const;

    /** Builds the event object and queues the callback; nothing without one. */
    void sendCallback (int row, int columnId, const juce::var& value, EventType type);

    /** The event object the callback gets. */
    juce::var createEventObject (int row, int columnId, const juce::var& value, EventType type) const;

    /** A slider or button cell changed: the shown copy takes the value now; the
        script's row object takes it on the scripting thread, right before the
        callback runs in the same job. */
    void cellValueChanged (int row, int columnId, const juce::var& newValue, EventType type);

    /** Sends -1 after setRowData: the tables re-read their rows. */
    LambdaBroadcaster<int> tableRefreshBroadcaster;

    // juce::TableListBoxModel
    int getNumRows() override;
    void paintRowBackground (juce::Graphics& g, int rowNumber, int width, int height, bool rowIsSelected) override;
    void paintCell (juce::Graphics& g, int rowNumber, int columnId, int width, int height, bool rowIsSelected) override;
    juce::Component* refreshComponentForCell (int rowNumber, int columnId, bool isRowSelected,
                                              juce::Component* existingComponentToUpdate) override;
    void cellClicked (int rowNumber, int columnId, const juce::MouseEvent& e) override;
    void cellDoubleClicked (int rowNumber, int columnId, const juce::MouseEvent& e) override;
    void backgroundClicked (const juce::MouseEvent& e) override;
    int getColumnAutoSizeWidth (int columnId) override;
    void selectedRowsChanged (int lastRowSelected) override;
    void deleteKeyPressed (int lastRowSelected) override;
    void returnKeyPressed (int lastRowSelected) override;

    //==============================================================================
    /** The default header column: a separator line and the name with 3-pixel
        insets, in the colours of the header's table. */
    static void drawDefaultTableHeaderColumn (juce::Graphics& g, juce::TableHeaderComponent& header,
                                              const juce::String& columnName, int columnId, int width, int height,
                                              bool isMouseOver, bool isMouseDown, int columnFlags);

    /** The drawing data of the table that encloses a component: its model's when
        that is a ScriptTableListModel, else the defaults. */
    static LookAndFeelData getTableColourData (juce::Component* c);

private:
    /** A published row array: the script's row objects, and the copies the table
        shows. Only the message thread touches the copies after publication. */
    struct RowSnapshot : public juce::ReferenceCountedObject
    {
        using Ptr = juce::ReferenceCountedObjectPtr<RowSnapshot>;

        juce::var scriptRows;
        juce::Array<juce::var> shownRows;
    };

    RowSnapshot::Ptr getRows() const;
    std::shared_ptr<WeakCallbackHolder> getCallback() const;

    /** The column object at an index, or void. */
    juce::var getColumnObject (int columnIndex) const;
    juce::String getColumnName (int columnIndex) const;

    juce::Component* createSliderCell (const juce::var& column, int row, int columnId);
    juce::Component* createButtonCell (const juce::var& column, int row, int columnId);

    juce::OwnedArray<TableRepainter> repainters;
    juce::Array<int> cellTypes;
    LookAndFeelData lafData;
    DefaultLookAndFeel defaultLaf;
    LookAndFeelMethods* laf = nullptr;
    CellPosition hoverPos, lastClickedCell;
    juce::var tableMetadata;
    juce::var columnMetadata;
    RowSnapshot::Ptr rowData;
    mutable juce::SpinLock dataLock;
    std::shared_ptr<WeakCallbackHolder> cellCallback;

    // The last click the list reported itself, so the cell tracker can tell it
    // from a click it has to report.
    juce::Time lastListClickTime;
    int lastListClickRow = -1;

    juce::WeakReference<ProcessorWithScriptingContent> processor;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ScriptTableListModel)
    JUCE_DECLARE_NON_COPYABLE (ScriptTableListModel)
};

} // namespace taiv
