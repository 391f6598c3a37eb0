#pragma once

#include "core/notify/SafeChangeBroadcaster.h"
#include "modules/MacroControlBroadcaster.h"
#include "modules/MidiControllerAutomationHandler.h"
#include "ui/floating_tiles/FloatingTileContent.h"
#include "widgets/look_and_feel/QxPropertyPanelLookAndFeel.h"
#include "widgets/look_and_feel/TableHeaderLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace taiv
{

class MainController;

/** A table tile that lists parameter connections with their inversion and
    range: columns index, "Parameter", "Inverted", "Min", "Max". Edits go to
    the live data through the subclass; an edit that would put the minimum at
    or above the maximum is refused and the slider snaps back. Message thread. */
class TableFloatingTileBase : public FloatingTileContent,
                              public juce::Component,
                              public juce::TableListBoxModel
{
public:
    enum ColumnId
    {
        IndexColumn = 1,
        ParameterColumn,
        InvertedColumn,
        MinColumn,
        MaxColumn
    };

    class InvertedButton : public juce::Component,
                           public juce::Button::Listener
    {
    public:
        explicit InvertedButton (TableFloatingTileBase& owner);
        ~InvertedButton() override;

        void resized() override;
        void buttonClicked (juce::Button* b) override;
        void setRowAndState (int row, bool inverted);

        juce::TextButton& getButton() noexcept { return button; }

    private:
        juce::TextButton button;
        TableFloatingTileBase& owner;
        QxPropertyPanelLookAndFeel laf;
        int row = -1;
    };

    class ValueSliderColumn : public juce::Component,
                              public juce::Slider::Listener
    {
    public:
        explicit ValueSliderColumn (TableFloatingTileBase& owner);
        ~ValueSliderColumn() override;

        void resized() override;
        void sliderValueChanged (juce::Slider* s) override;
        void setRowAndColumn (int row, int columnId);

        juce::Slider& getSlider() noexcept { return slider; }

    private:
        juce::Slider slider;
        TableFloatingTileBase& owner;
        QxPropertyPanelLookAndFeel laf;
        int row = -1, columnId = MinColumn;
    };

    explicit TableFloatingTileBase (FloatingTile* parent);
    ~TableFloatingTileBase() override;

    void fromDynamicObject (const juce::var& object) override;

    void paintRowBackground (juce::Graphics& g, int row, int w, int h, bool selected) override;
    void paintCell (juce::Graphics& g, int row, int columnId, int w, int h, bool selected) override;
    void resized() override;
    void selectedRowsChanged (int) override {}
    void deleteKeyPressed (int lastRowSelected) override;
    juce::Component* refreshComponentForCell (int row, int columnId, bool selected, juce::Component* existing) override;

    virtual void removeRow (int row) = 0;
    virtual bool setRange (int row, juce::NormalisableRange<double> newRange) = 0;
    virtual juce::NormalisableRange<double> getRange (int row) const = 0;
    virtual bool isUsed (int row) const = 0;
    virtual bool isInverted (int row) const = 0;
    virtual juce::NormalisableRange<double> getFullRange (int row) const = 0;
    virtual void setInverted (int row, bool value) = 0;
    virtual juce::String getIndexName() const = 0;
    virtual juce::String getCellText (int row, int columnId) const = 0;

    /** Stores the value of a Min or Max cell unless it would cross the other
        end of the range; returns the value the slider shows afterwards. */
    double setRangeValue (int row, int columnId, double value);

    juce::TableListBox& getTable() noexcept { return table; }
    TableHeaderLookAndFeel* getHeaderLookAndFeel() const noexcept { return headerLookAndFeel.get(); }
    const juce::Font& getCellFont() const noexcept { return font; }

protected:
    /** Adds the table and its columns; the subclass calls it once it can answer. */
    void initTable();

    MainController* getMainController() const;

    juce::TableListBox table;
    juce::Font font;
    std::unique_ptr<TableHeaderLookAndFeel> headerLookAndFeel;
    juce::Colour textColour, itemColour1, itemColour2;
};

/** "FrontendMacroPanel": every connection of the eight macros. */
class FrontendMacroPanel : public TableFloatingTileBase,
                           public MacroControlBroadcaster::MacroConnectionListener
{
public:
    explicit FrontendMacroPanel (FloatingTile* parent);
    ~FrontendMacroPanel() override;

    TAIV_TILE_TYPE_ID ("FrontendMacroPanel")

    void onMacroConnectionChanged (int macroIndex, Processor* p, int parameterIndex, bool wasAdded) override;
    int getNumRows() override;
    void paint (juce::Graphics& g) override;

    void removeRow (int row) override;
    bool setRange (int row, juce::NormalisableRange<double> newRange) override;
    juce::NormalisableRange<double> getRange (int row) const override;
    bool isUsed (int row) const override;
    bool isInverted (int row) const override;
    juce::NormalisableRange<double> getFullRange (int row) const override;
    void setInverted (int row, bool value) override;
    juce::String getIndexName() const override { return "Source"; }
    juce::String getCellText (int row, int columnId) const override;

private:
    struct Row
    {
        int macroIndex = -1;
        juce::WeakReference<Processor> processor;
        int parameterIndex = -1;
    };

    bool macrosEnabled() const;

    /** The live connection of a row, copied; false when it is gone. */
    bool getConnection (int row, MacroControlBroadcaster::MacroControlledParameterData& result) const;

    juce::WeakReference<MacroControlBroadcaster> broadcaster;
    juce::Array<Row> rows;
};

/** "MidiLearnPanel": every MIDI-learn assignment, by controller number. */
class MidiLearnPanel : public TableFloatingTileBase,
                       public SafeChangeListener
{
public:
    explicit MidiLearnPanel (FloatingTile* parent);
    ~MidiLearnPanel() override;

    TAIV_TILE_TYPE_ID ("MidiLearnPanel")

    void changeListenerCallback (SafeChangeBroadcaster*) override;
    int getNumRows() override;

    void removeRow (int row) override;
    bool setRange (int row, juce::NormalisableRange<double> newRange) override;
    juce::NormalisableRange<double> getRange (int row) const override;
    bool isUsed (int row) const override;
    bool isInverted (int row) const override;
    juce::NormalisableRange<double> getFullRange (int row) const override;
    void setInverted (int row, bool value) override;
    juce::String getIndexName() const override { return "CC #"; }
    juce::String getCellText (int row, int columnId) const override;

private:
    /** The assignment at a row: its controller number, its index in that list
        and a copy; false when there is none or its module is gone. */
    bool findRow (int row, int& controller, int& index, MidiControllerAutomationHandler::AutomationData& data) const;

    MidiControllerAutomationHandler* handler = nullptr;
};

} // namespace taiv
