/*
 * Shows parameter connections as a table, one panel for macro connections and one for MIDI
 * controller assignments. The shared base builds the columns, paints the text cells and supplies
 * toggles and sliders for the editable ones. Edits run from a cell component to the owner's
 * setInverted or setRangeValue and on through virtual row methods to the macro broadcaster or the
 * automation handler. Changes there come back through listener callbacks that call updateContent,
 * which asks for the row count again and refreshes the cells. A row number holds only for the
 * current state of its source, so the panels resolve it anew on access.
 */
#include "ui/frontend/TablePanels.h"

#include "controller/MainController.h"
#include "core/ids/Typefaces.h"
#include "modules/ModulatorSynthChain.h"
#include "modules/Processor.h"
#include "scripting/processors/ProcessorHelpers.h"
#include "ui/floating_tiles/FloatingTile.h"

namespace taiv
{

using CH = FloatingTileContent::ColourHolder;

TableFloatingTileBase::InvertedButton::InvertedButton (TableFloatingTileBase& o)
    : button ("Inverted"), owner (o)
{

    addAndMakeVisible (button);
    button.setButtonText ("Inverted");
    button.setLookAndFeel (&laf);
    button.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    button.addListener (this);
    button.setTooltip ("Invert the range of the macro control for this parameter.");
    button.setColour (juce::TextButton::buttonColourId, juce::Colour (0x88000000));
    button.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0x88ffffff));
    button.setColour (juce::TextButton::textColourOnId, juce::Colour (0xaa000000));
    button.setColour (juce::TextButton::textColourOffId, juce::Colour (0x99ffffff));
    // JUCE flips the toggle state before buttonClicked runs, which therefore reads the new state.
    button.setClickingTogglesState (true);
}

TableFloatingTileBase::InvertedButton::~InvertedButton()
{
    button.removeListener (this);
    button.setLookAndFeel (nullptr);
}

void TableFloatingTileBase::InvertedButton::resized()
{
    button.setBounds (getLocalBounds().reduced (1));
}

// Binds the cell to its row on each refresh. No notification is sent, so showing the stored state
// doesn't come back as an edit through buttonClicked.
void TableFloatingTileBase::InvertedButton::setRowAndState (int newRow, bool inverted)
{
    row = newRow;
    button.setToggleState (inverted, juce::dontSendNotification);
    button.setButtonText (inverted ? "Inverted" : "Normal");
}

void TableFloatingTileBase::InvertedButton::buttonClicked (juce::Button*)
{
    const auto on = button.getToggleState();
    button.setButtonText (on ? "Inverted" : "Normal");
    owner.setInverted (row, on);
}

TableFloatingTileBase::ValueSliderColumn::ValueSliderColumn (TableFloatingTileBase& o)
    : owner (o)
{

    addAndMakeVisible (slider);
    slider.setLookAndFeel (&laf);
    slider.setSliderStyle (juce::Slider::LinearBar);
    slider.setTextBoxStyle (juce::Slider::TextBoxLeft, false, 80, 20);
    slider.setColour (juce::Slider::backgroundColourId, juce::Colour (0x38ffffff));
    slider.setColour (juce::Slider::thumbColourId, juce::Colour (0xff90ffb1));
    slider.setColour (juce::Slider::rotarySliderOutlineColourId, juce::Colour (0xff000000));
    slider.setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0x38ffffff));
    slider.setColour (juce::Slider::textBoxTextColourId, juce::Colour (0xff000000));
    slider.addListener (this);
}

TableFloatingTileBase::ValueSliderColumn::~ValueSliderColumn()
{
    slider.removeListener (this);
    slider.setLookAndFeel (nullptr);
}

void TableFloatingTileBase::ValueSliderColumn::resized()
{
    slider.setBounds (getLocalBounds().reduced (1));
}

// The table reuses cells for other rows, so both indices are set again on each refresh;
// sliderValueChanged needs them to address the right bound in the owner.
void TableFloatingTileBase::ValueSliderColumn::setRowAndColumn (int newRow, int newColumnId)
{
    row = newRow;
    columnId = newColumnId;
}

void TableFloatingTileBase::ValueSliderColumn::sliderValueChanged (juce::Slider*)
{
    const auto v = slider.getValue();
    // setRangeValue returns the value to display, which differs from v when the drag would cross
    // the other bound. The correction below is silent, so it doesn't call this method again.
    const auto kept = owner.setRangeValue (row, columnId, v);

    if (kept != v)
        slider.setValue (kept, juce::dontSendNotification);
}

//==============================================================================
TableFloatingTileBase::TableFloatingTileBase (FloatingTile* parent)
    : FloatingTileContent (parent), font (Typefaces::getRegularFont (13.0f))
{
}

TableFloatingTileBase::~TableFloatingTileBase()
{
    // The header has to drop its look and feel before that object is freed below.
    table.getHeader().setLookAndFeel (nullptr);
    table.setModel (nullptr);
    headerLookAndFeel = nullptr;
}

MainController* TableFloatingTileBase::getMainController() const
{
    auto* tile = getParentTile();
    return tile != nullptr ? tile->getMainController() : nullptr;
}

// Called from the derived constructors, not from the base's: setModel makes the table ask for
// getNumRows, and that virtual call has to reach the derived class with its data source already
// set.
void TableFloatingTileBase::initTable()
{
    addAndMakeVisible (table);
    table.setModel (this);

    auto& c = getColourHolder();
    c.setDefaultColour (CH::bgColour, juce::Colour (0x00000000));

    for (auto id : { CH::textColour, CH::itemColour1, CH::itemColour2, CH::itemColour3 })
        c.setDefaultColour (id, juce::Colour (0x80ffffff));

    textColour = itemColour1 = itemColour2 = juce::Colour (0x80ffffff);

    table.setColour (juce::ListBox::backgroundColourId, juce::Colour (0x00000000));
    table.setOutlineThickness (0);

    headerLookAndFeel = std::make_unique<TableHeaderLookAndFeel>();
    table.getHeader().setLookAndFeel (headerLookAndFeel.get());
    table.getHeader().setSize (getWidth(), 22);
    table.setHeaderHeight (22);

    table.getViewport()->setScrollBarsShown (true, false, true, false);
    // The header takes no mouse clicks, so columns can't be sorted, moved or resized by hand.
    table.getHeader().setInterceptsMouseClicks (false, false);
    table.setMultipleSelectionEnabled (false);

    const auto indexName = getIndexName();
    // The 20 pixels pad the index title. Equal minimum and maximum widths fix every column but
    // Parameter, whose -1 means no upper limit, so it takes up the spare width when the header
    // stretches.
    const auto indexWidth = (int) font.getStringWidthFloat (indexName) + 20;
    auto& h = table.getHeader();
    const auto flags = juce::TableHeaderComponent::defaultFlags;
    h.addColumn (indexName, IndexColumn, indexWidth, indexWidth, indexWidth, flags);
    h.addColumn ("Parameter", ParameterColumn, 70, 30, -1, flags);
    h.addColumn ("Inverted", InvertedColumn, 70, 70, 70, flags);
    h.addColumn ("Min", MinColumn, 70, 70, 70, flags);
    h.addColumn ("Max", MaxColumn, 70, 70, 70, flags);
    h.setStretchToFitActive (true);
}

// Caches colours and font from the tile's style for paintCell and refreshComponentForCell. Sliders
// and toggles that already exist take the new colours at their next refresh.
void TableFloatingTileBase::fromDynamicObject (const juce::var& object)
{
    FloatingTileContent::fromDynamicObject (object);

    table.setColour (juce::ListBox::backgroundColourId, getStyleColour (CH::bgColour));
    textColour = getStyleColour (CH::textColour);
    itemColour1 = getStyleColour (CH::itemColour1);
    itemColour2 = getStyleColour (CH::itemColour2);
    font = getFont();

    if (headerLookAndFeel != nullptr)
    {
        headerLookAndFeel->headerFont = font;
        headerLookAndFeel->columnBackgroundColour = itemColour1;
        headerLookAndFeel->columnTextColour = textColour;
    }
}

void TableFloatingTileBase::resized()
{
    table.setBounds (getLocalBounds());
}

void TableFloatingTileBase::paintRowBackground (juce::Graphics& g, int, int, int, bool selected)
{
    if (selected)
        g.fillAll (juce::Colour (0x33ffffff));
}

void TableFloatingTileBase::paintCell (juce::Graphics& g, int row, int columnId, int w, int h, bool)
{
    g.setColour (textColour);
    g.setFont (font);
    g.drawText (getCellText (row, columnId), 2, 0, w - 4, h, juce::Justification::centredLeft, true);
}

// JUCE hands over ownership of existing, so it has to be returned for reuse or deleted here. A
// component of the wrong kind is replaced; columns without a component delete it and return null,
// which leaves the cell to paintCell.
juce::Component* TableFloatingTileBase::refreshComponentForCell (int row, int columnId, bool, juce::Component* existing)
{
    if (columnId == InvertedColumn)
    {
        auto* b = dynamic_cast<InvertedButton*> (existing);

        if (b == nullptr)
        {
            delete existing;
            b = new InvertedButton (*this);
        }

        // Colours are applied on reuse too, so a cell made earlier follows style changes.
        auto& button = b->getButton();
        button.setColour (juce::TextButton::buttonOnColourId, itemColour1);
        button.setColour (juce::TextButton::textColourOnId, textColour);
        button.setColour (juce::TextButton::buttonColourId, juce::Colour (0x00000000));
        button.setColour (juce::TextButton::textColourOffId, textColour);
        b->setRowAndState (row, isInverted (row));
        return b;
    }

    if (columnId == MinColumn || columnId == MaxColumn)
    {
        auto* s = dynamic_cast<ValueSliderColumn*> (existing);

        if (s == nullptr)
        {
            delete existing;
            s = new ValueSliderColumn (*this);
        }

        const auto range = getRange (row);
        const auto full = getFullRange (row);
        auto& slider = s->getSlider();
        slider.setColour (juce::Slider::backgroundColourId, juce::Colour (0x00000000));
        slider.setColour (juce::Slider::thumbColourId, itemColour1);
        slider.setColour (juce::Slider::textBoxTextColourId, textColour);
        s->setRowAndColumn (row, columnId);

        // A full range without width is skipped, and the slider keeps the range it had.
        if (full.end > full.start)
        {
            slider.setRange (full.start, full.end, full.interval);
            slider.setSkewFactor (full.skew, false);
        }

        // Set after the range, because a JUCE slider clamps a value to its present range: 5 set on
        // a slider from 0 to 1 would become 1. It is silent so that a refresh writes nothing back.
        slider.setValue (columnId == MinColumn ? range.start : range.end, juce::dontSendNotification);
        return s;
    }

    delete existing;
    return nullptr;
}

// Stores one bound of the row's range and returns the value the slider is to show. A bound can't
// meet or pass the other: with 0.2 to 0.8 stored, a minimum of 0.9 returns 0.8 and a maximum of
// 0.1 returns 0.2, both without calling setRange. A minimum of 0.5 is stored and returned. Unused
// rows and other columns return the input unchanged.
double TableFloatingTileBase::setRangeValue (int row, int columnId, double value)
{
    if (! isUsed (row))
        return value;

    auto r = getRange (row);

    if (columnId == MaxColumn)
    {
        if (r.start >= value)
            return r.start;

        r.end = value;
        setRange (row, r);
        return value;
    }

    if (columnId == MinColumn)
    {
        if (value >= r.end)
            return r.end;

        r.start = value;
        setRange (row, r);
        return value;
    }

    return value;
}

void TableFloatingTileBase::deleteKeyPressed (int lastRowSelected)
{
    if (isUsed (lastRowSelected))
        removeRow (lastRowSelected);

    table.updateContent();
    repaint();
}

//==============================================================================
FrontendMacroPanel::FrontendMacroPanel (FloatingTile* parent)
    : TableFloatingTileBase (parent)
{
    if (auto* mc = getMainController())
        broadcaster = dynamic_cast<MacroControlBroadcaster*> (mc->getMainSynthChain());

    if (auto* b = broadcaster.get())
        b->addMacroConnectionListener (this);

    setName ("Macro Edit Table");
    initTable();
}

FrontendMacroPanel::~FrontendMacroPanel()
{
    if (auto* b = broadcaster.get())
        b->removeMacroConnectionListener (this);

    // Cleared while this class's overrides still exist; in the base destructor a call to
    // getNumRows could no longer reach them.
    table.setModel (nullptr);
}

bool FrontendMacroPanel::macrosEnabled() const
{
    auto* mc = getMainController();
    return mc != nullptr && mc->getMacroLearnState().frontendMacrosEnabled;
}

// The arguments don't matter, since updateContent calls getNumRows, which rebuilds the whole row
// list.
void FrontendMacroPanel::onMacroConnectionChanged (int, Processor*, int, bool)
{
    table.updateContent();
    repaint();
}

// Also rebuilds rows, the map from table row to macro, processor and parameter that the other
// methods index. Two connections on macro 0 and one on macro 2 give rows 0 and 1 for macro 0 and
// row 2 for macro 2. With macros disabled or no broadcaster the map stays empty.
int FrontendMacroPanel::getNumRows()
{
    rows.clearQuick();

    auto* b = broadcaster.get();

    if (! macrosEnabled() || b == nullptr)
        return 0;

    for (int m = 0; m < MacroControlBroadcaster::numMacros; ++m)
        for (const auto& c : b->getConnections (m))
            rows.add ({ m, c.processor, c.parameterIndex });

    return rows.size();
}

// Looks up the live connection behind a row, as the map holds neither range nor inversion. False
// means that the row is out of range, its processor is gone or the connection no longer exists;
// result is then untouched.
bool FrontendMacroPanel::getConnection (int row, MacroControlBroadcaster::MacroControlledParameterData& result) const
{
    auto* b = broadcaster.get();

    if (b == nullptr || ! juce::isPositiveAndBelow (row, rows.size()))
        return false;

    const auto& r = rows.getReference (row);
    auto* p = r.processor.get();

    if (p == nullptr)
        return false;

    for (const auto& c : b->getConnections (r.macroIndex))
    {
        if (c.processor.get() == p && c.parameterIndex == r.parameterIndex)
        {
            result = c;
            return true;
        }
    }

    return false;
}

void FrontendMacroPanel::paint (juce::Graphics& g)
{
    if (macrosEnabled())
        return;

    g.setColour (juce::Colour (0xff682222));
    g.setFont (Typefaces::getBoldFont (14.0f));
    g.drawText ("Macros are not enabled on the Front Interface", getLocalBounds(), juce::Justification::centred, true);
}

juce::String FrontendMacroPanel::getCellText (int row, int columnId) const
{
    MacroControlBroadcaster::MacroControlledParameterData c;

    if (! getConnection (row, c))
        return {};

    if (columnId == IndexColumn)
    {
        auto* b = broadcaster.get();

        // The name comes from the first slot in macro order whose connections hold this processor
        // and parameter; a null slot lets the search go on.
        for (int m = 0; m < MacroControlBroadcaster::numMacros; ++m)
            for (const auto& other : b->getConnections (m))
                if (other.processor.get() == c.processor.get() && other.parameterIndex == c.parameterIndex)
                    if (auto* slot = b->getMacroControlData (m))
                        return slot->name;

        return {};
    }

    if (columnId == ParameterColumn)
        return c.parameterName;

    return {};
}

juce::NormalisableRange<double> FrontendMacroPanel::getRange (int row) const
{
    MacroControlBroadcaster::MacroControlledParameterData c;
    // A row that can't be resolved yields JUCE's default range of 0 to 1.
    return getConnection (row, c) ? c.range : juce::NormalisableRange<double>();
}

juce::NormalisableRange<double> FrontendMacroPanel::getFullRange (int row) const
{
    MacroControlBroadcaster::MacroControlledParameterData c;
    return getConnection (row, c) ? c.fullRange : juce::NormalisableRange<double>();
}

bool FrontendMacroPanel::setRange (int row, juce::NormalisableRange<double> newRange)
{
    auto* b = broadcaster.get();

    if (b == nullptr || ! juce::isPositiveAndBelow (row, rows.size()))
        return false;

    const auto& r = rows.getReference (row);
    // Only start and end are passed on; the interval and skew of newRange are not.
    return b->setConnectionRange (r.macroIndex, r.processor.get(), r.parameterIndex, newRange.start, newRange.end);
}

bool FrontendMacroPanel::isUsed (int row) const
{
    MacroControlBroadcaster::MacroControlledParameterData c;
    return getConnection (row, c);
}

bool FrontendMacroPanel::isInverted (int row) const
{
    MacroControlBroadcaster::MacroControlledParameterData c;
    return getConnection (row, c) && c.inverted;
}

void FrontendMacroPanel::setInverted (int row, bool value)
{
    auto* b = broadcaster.get();

    if (b == nullptr || ! juce::isPositiveAndBelow (row, rows.size()))
        return;

    const auto& r = rows.getReference (row);
    b->setConnectionInverted (r.macroIndex, r.processor.get(), r.parameterIndex, value);
}

void FrontendMacroPanel::removeRow (int row)
{
    MacroControlBroadcaster::MacroControlledParameterData c;

    if (! getConnection (row, c))
        return;

    // Not null here, because getConnection has just succeeded and that needs the broadcaster.
    auto* b = broadcaster.get();

    for (int m = 0; m < MacroControlBroadcaster::numMacros; ++m)
    {
        for (const auto& other : b->getConnections (m))
        {
            if (other.processor.get() == c.processor.get() && other.parameterIndex == c.parameterIndex)
            {
                if (auto* slot = b->getMacroControlData (m))
                    slot->removeParameterByName (c.parameterName, c.processor.get());

                // Leaves both loops after one removal, so the connections aren't walked any
                // further once the slot has changed.
                return;
            }
        }
    }
}

//==============================================================================
MidiLearnPanel::MidiLearnPanel (FloatingTile* parent)
    : TableFloatingTileBase (parent)
{
    if (auto* mc = getMainController())
        handler = &mc->getMidiControllerAutomationHandler();

    if (handler != nullptr)
        handler->addChangeListener (this);

    setName ("MIDI Control List");
    initTable();
}

MidiLearnPanel::~MidiLearnPanel()
{
    if (handler != nullptr)
        handler->removeChangeListener (this);

    table.setModel (nullptr);
}

void MidiLearnPanel::changeListenerCallback (SafeChangeBroadcaster*)
{
    table.updateContent();
    repaint();
}

int MidiLearnPanel::getNumRows()
{
    if (handler == nullptr)
        return 0;

    int n = 0;

    for (int cc = 0; cc < MidiControllerAutomationHandler::numControllers; ++cc)
        n += handler->getNumAssignments (cc);

    return n;
}

// Turns a table row into a controller number and a position in that controller's list by
// subtracting list sizes, in the order getNumRows counts them. With two assignments on controller
// 1 and one on controller 7, row 2 leaves remaining = 0 after controller 1 and ends as controller
// 7, index 0. If the processor is gone it returns false although the outputs are written, so
// callers test the result first.
bool MidiLearnPanel::findRow (int row, int& controller, int& index, MidiControllerAutomationHandler::AutomationData& data) const
{
    if (handler == nullptr || row < 0)
        return false;

    auto remaining = row;

    for (int cc = 0; cc < MidiControllerAutomationHandler::numControllers; ++cc)
    {
        const auto list = handler->getAssignments (cc);

        if (remaining < list.size())
        {
            controller = cc;
            index = remaining;
            data = list.getReference (remaining);
            return data.processor.get() != nullptr;
        }

        remaining -= list.size();
    }

    return false;
}

// Inactive assignments still show their text: findRow alone decides here, while isUsed also asks
// for active.
juce::String MidiLearnPanel::getCellText (int row, int columnId) const
{
    int cc = -1, index = -1;
    MidiControllerAutomationHandler::AutomationData d;

    if (! findRow (row, cc, index, d))
        return {};

    if (columnId == IndexColumn)
        return juce::String (cc);

    if (columnId == ParameterColumn)
        return ProcessorHelpers::getAttributeDisplayName (d.processor.get(), d.attribute);

    return {};
}

juce::NormalisableRange<double> MidiLearnPanel::getRange (int row) const
{
    int cc = -1, index = -1;
    MidiControllerAutomationHandler::AutomationData d;
    // Inactive and unresolved rows both fall back to the default range.
    return findRow (row, cc, index, d) && d.active ? d.range : juce::NormalisableRange<double>();
}

juce::NormalisableRange<double> MidiLearnPanel::getFullRange (int row) const
{
    int cc = -1, index = -1;
    MidiControllerAutomationHandler::AutomationData d;
    return findRow (row, cc, index, d) && d.active ? d.fullRange : juce::NormalisableRange<double>();
}

bool MidiLearnPanel::setRange (int row, juce::NormalisableRange<double> newRange)
{
    int cc = -1, index = -1;
    MidiControllerAutomationHandler::AutomationData d;
    // A true result from findRow also proves that handler isn't null. Whether the assignment is
    // active has been tested by setRangeValue through isUsed.
    return findRow (row, cc, index, d) && handler->setAssignmentRange (cc, index, newRange);
}

// Gates edits in the base: setRangeValue stores nothing and deleteKeyPressed removes nothing for a
// row where this is false.
bool MidiLearnPanel::isUsed (int row) const
{
    int cc = -1, index = -1;
    MidiControllerAutomationHandler::AutomationData d;
    return findRow (row, cc, index, d) && d.active;
}

bool MidiLearnPanel::isInverted (int row) const
{
    int cc = -1, index = -1;
    MidiControllerAutomationHandler::AutomationData d;
    return findRow (row, cc, index, d) && d.active && d.inverted;
}

void MidiLearnPanel::setInverted (int row, bool value)
{
    int cc = -1, index = -1;
    MidiControllerAutomationHandler::AutomationData d;

    // Tests active itself, since the toggle button calls this method without going through isUsed.
    if (findRow (row, cc, index, d) && d.active)
        handler->setAssignmentInverted (cc, index, value);
}

void MidiLearnPanel::removeRow (int row)
{
    int cc = -1, index = -1;
    MidiControllerAutomationHandler::AutomationData d;

    if (findRow (row, cc, index, d))
        handler->removeAssignments (d.processor.get(), d.attribute, juce::sendNotification);
}

} // namespace taiv
