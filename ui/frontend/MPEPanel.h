#pragma once

#include "modules/MPEData.h"
#include "modules/modulators/MpeModulator.h"
#include "ui/floating_tiles/FloatingTileContent.h"
#include "widgets/PathFactory.h"
#include "widgets/QxComboBox.h"
#include "widgets/QxSlider.h"
#include "widgets/data_editors/Plotter.h"
#include "widgets/data_editors/TableEditor.h"
#include "widgets/look_and_feel/PopupLookAndFeel.h"

#include <atomic>

namespace taiv
{

/** "MPEPanel": switches MPE on and off and edits the MPE modulators connected
    in the controller's MPE data: one list row per connection, the curve and
    output of the edited one below. The MPE data are changed only on the
    sample-loading thread through the kill-state handler; the listener calls
    only set flags, which a 50 ms timer applies here. Message thread. */
class MPEPanel : public FloatingTileContent,
                 public juce::Component,
                 public MidiControllerAutomationHandler::MPEData::Listener,
                 public juce::Button::Listener
{
public:
    using MPEData = MidiControllerAutomationHandler::MPEData;

    /** Column widths shared by the header and the rows; the rest is the
        delete button's. */
    static constexpr int columnWidths[8] = { 100, 80, 100, 50, 100, 100, 100, 80 };

    /** The panel's font and three colours for its buttons, boxes and bars;
        popup menus keep the engine's style. */
    class LookAndFeel : public PopupLookAndFeel
    {
    public:
        LookAndFeel();

        void drawButtonBackground (juce::Graphics& g, juce::Button& b, const juce::Colour&, bool over, bool down) override;
        void drawButtonText (juce::Graphics& g, juce::TextButton& b, bool over, bool down) override;
        void drawComboBox (juce::Graphics& g, int w, int h, bool down, int bx, int by, int bw, int bh, juce::ComboBox& box) override;
        juce::Font getComboBoxFont (juce::ComboBox&) override { return font; }
        void positionComboBoxText (juce::ComboBox& box, juce::Label& label) override;
        void drawLinearSlider (juce::Graphics& g, int x, int y, int w, int h, float pos, float minPos, float maxPos,
                               juce::Slider::SliderStyle style, juce::Slider& s) override;

        /** The bar of a slider of this width and height: from the left by
            the skewed proportion, or from the middle when the range runs
            through 0. */
        static juce::Rectangle<float> getBarArea (juce::Slider& s, juce::Rectangle<float> area);

        juce::Font font;
        juce::Colour textColour = juce::Colours::white, accentColour = juce::Colour (0x1affffff),
                     secondColour = juce::Colour (0x80ffffff);
    };

    /** "MPE Icons": the gesture icons, the delete cross and the power mark. */
    class Factory : public PathFactory
    {
    public:
        juce::String getId() const override { return "MPE Icons"; }
        juce::Path createPath (const juce::String& name) const override;
        std::vector<Description> getList() const override;
    };

    /** Applies MPE data changes: every callback sets dirty, a 50 ms tick
        applies them all at once. */
    struct Notifier : public juce::Timer
    {
        explicit Notifier (MPEPanel& p) : parent (p) {}
        void timerCallback() override;

        MPEPanel& parent;
        std::atomic<bool> mpeOn { false }, dirty { false };
    };

    class Model;

    explicit MPEPanel (FloatingTile* parent);
    ~MPEPanel() override;

    TAIV_TILE_TYPE_ID ("MPEPanel")

    void fromDynamicObject (const juce::var& object) override;

    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;
    void paint (juce::Graphics& g) override;

    void onMpeModeChanged (bool isOn) override;
    void onMpeModulatorConnection (Processor*, bool) override { notifier.dirty.store (true); }
    void onMpeDataReloaded() override { notifier.dirty.store (true); }
    void onMpeConnectionMissing() override { notifier.dirty.store (true); }

    void buttonClicked (juce::Button* b) override;

    void setEditedModulator (MPEModulator* m);
    MPEModulator* getEditedModulator() const { return dynamic_cast<MPEModulator*> (editedModulator.get()); }

    /** The change the notifier applies: button, editor, list. */
    void applyMpeDataChange();

    void computeAreas();

    MainController* getController() const;
    MPEData* getMpeData() const;
    LookAndFeel& getPanelLookAndFeel() noexcept { return laf; }
    juce::ListBox& getList() noexcept { return list; }
    juce::TextButton& getEnableButton() noexcept { return enableButton; }
    TableEditor& getTableEditor() noexcept { return tableEditor; }
    Plotter* getPlotter() const noexcept { return plotter.get(); }
    Notifier& getNotifier() noexcept { return notifier; }
    Model& getModel() noexcept { return *model; }

    /** Stop editing: the plotter goes, the edited modulator is cleared. */
    void clearEditor();

    juce::Rectangle<int> headerGap, columnHeader, listArea, editorHeader, editorArea;

private:
    void releasePlotter();

    LookAndFeel laf;
    juce::WeakReference<Processor> editedModulator;
    Notifier notifier { *this };
    std::unique_ptr<Model> model;
    juce::ListBox list;
    juce::TextButton enableButton { "Enable MPE Mode" };
    TableEditor tableEditor;
    std::unique_ptr<Plotter> plotter;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MPEPanel)
};

/** One row per connected modulator, then the add row while modulators of the
    tree are not connected. Rows are rebuilt on every change, never reused. */
class MPEPanel::Model : public juce::ListBoxModel
{
public:
    class Row;
    class LastRow;

    Model (MPEPanel& p) : panel (p) {}

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool isSelected) override;
    juce::Component* refreshComponentForRow (int row, bool isSelected, juce::Component* existing) override;
    void listBoxItemClicked (int row, const juce::MouseEvent& e) override;
    void deleteKeyPressed (int row) override;

    /** The right-click menu of a row's modulator: reset, copy or paste the
        curve and the values. */
    void showContextMenu (MPEModulator* m);

    /** What a chosen item of that menu does. */
    void performMenuItem (MPEModulator* m, int id);

    /** The add row's menu of unconnected modulators; connects the chosen one. */
    void showAddMenu (juce::Component* fromRow);
    void addModulator (const juce::String& id, juce::ListBox* listBox);

    /** Runs the disconnect on the sample-loading thread. */
    static void disconnect (MPEModulator* m);

    /** What follows an add on the message thread: the list follows the MPE
        data at once and the new modulator's row is selected and edited. */
    static void selectAddedRow (juce::ListBox* listBox, MPEModulator* m);

    MPEModulator* getModulator (int row) const;

    MPEPanel& panel;
};

class MPEPanel::Model::Row : public juce::Component,
                             public SafeChangeListener,
                             public juce::ComboBox::Listener,
                             public juce::Button::Listener,
                             public juce::Timer
{
public:
    Row (MPEPanel& p, MPEModulator* m);
    ~Row() override;

    void resized() override;
    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void timerCallback() override;
    void changeListenerCallback (SafeChangeBroadcaster*) override;
    void comboBoxChanged (juce::ComboBox* box) override;
    void buttonClicked (juce::Button* b) override;
    void deleteThisRow();

    MPEPanel& panel;
    juce::WeakReference<Processor> modulator;

    TableEditor curvePreview;
    QxComboBox gestureSelector { "Gesture" };
    juce::ComboBox modeSelector;
    QxSlider intensity { "Intensity" }, smoothingTime { "Smoothing" }, defaultValue { "Default" };
    juce::Slider meter;
    juce::ShapeButton deleteButton { "Delete", juce::Colours::white, juce::Colours::white, juce::Colours::white };
};

class MPEPanel::Model::LastRow : public juce::Component,
                                 public juce::Button::Listener
{
public:
    explicit LastRow (MPEPanel& p);
    ~LastRow() override;
    void resized() override { addButton.setBounds (getLocalBounds()); }
    void buttonClicked (juce::Button*) override;

    MPEPanel& panel;
    juce::TextButton addButton { "Add MPE Modulation" };
};

} // namespace taiv
