#pragma once

#include "widgets/look_and_feel/BlackTextButtonLookAndFeel.h"
#include "widgets/look_and_feel/GlobalTaivLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace taiv
{

class MainController;
class AudioProcessorDriver;

/** The look-and-feel a front-end component makes for itself: the script's
    when the interface script registered a global look-and-feel, else none. */
std::unique_ptr<juce::LookAndFeel> createScriptLookAndFeelIfSet (MainController* mc);

/** The user's global settings, one row per setting (zoom, OpenGL, streaming,
    voices, MIDI-learn reset, sample folder, debug log); show flags decide which
    rows are laid out. The audio-device rows stay empty in the plug-in.
    Message thread; "Clear MIDI CC" holds the audio lock while it clears. */
class CustomSettingsWindow : public juce::Component,
                             public juce::ComboBox::Listener,
                             public juce::Button::Listener
{
public:
    enum ColourIds
    {
        backgroundColour = 0xF1242,
        textColour = 0xF1244
    };

    /** The rows in layout order; the identifiers name them in a tile's JSON. */
    enum Row
    {
        Driver = 0,
        Device,
        Output,
        BufferSize,
        SampleRate,
        GlobalBPM,
        ScaleFactor,
        UseOpenGL,
        StreamingMode,
        VoiceAmountMultiplier,
        ClearMidiCC,
        SampleLocation,
        DebugMode,
        numRows,
        ScaleFactorList = numRows
    };

    CustomSettingsWindow (MainController* mc, bool buildMenus);
    ~CustomSettingsWindow() override;

    void rebuildMenus();
    void rebuildScaleFactorList();

    /** Whether the zoom box offers an entry of the list: a finite number
        within the zoom range. Others are kept in the list but not shown. */
    static bool isOfferedScaleFactor (const juce::var& v);

    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* b) override;
    void comboBoxChanged (juce::ComboBox* box) override;

    /** The height that shows every shown row. */
    int getHeightForShownRows() const;

    bool isShown (int row) const noexcept { return juce::isPositiveAndBelow (row, (int) numRows) && shown[row]; }
    void setShown (int row, bool shouldBeShown);

    const juce::Array<juce::Identifier>& getRowIds() const noexcept { return rowIds; }

    /** The control of a row (a combo box for rows 0 to 9, else a button). */
    juce::Component* getControl (int row) const;
    juce::ComboBox* getComboBox (int row) const { return dynamic_cast<juce::ComboBox*> (getControl (row)); }

    juce::File getSampleFolder() const;

    juce::Font font;
    juce::Array<juce::var> scaleFactorList;

private:
    AudioProcessorDriver* getDriver() const;

    MainController* mc;
    GlobalTaivLookAndFeel ownLookAndFeel;
    std::unique_ptr<juce::LookAndFeel> scriptLookAndFeel;

    bool shown[numRows];
    juce::Array<juce::Identifier> rowIds;

    juce::OwnedArray<juce::ComboBox> boxes;
    std::unique_ptr<juce::TextButton> clearMidiButton, relocateButton, debugButton;

    JUCE_DECLARE_WEAK_REFERENCEABLE (CustomSettingsWindow)
    JUCE_DECLARE_NON_COPYABLE (CustomSettingsWindow)
};

/** A vertical list of toggle buttons, 28 pixels per row, that tells its
    listener which one was clicked; its timer asks the listener to check
    periodically. Message thread. */
class ToggleButtonList : public juce::Component,
                         public juce::Button::Listener,
                         public juce::Timer
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void toggleButtonWasClicked (ToggleButtonList* list, int index, bool value) = 0;
        virtual void periodicCheckCallback (ToggleButtonList* list) = 0;
    };

    ToggleButtonList (const juce::StringArray& names, Listener* listener);
    ~ToggleButtonList() override;

    void rebuildList (const juce::StringArray& names);
    void setValue (int index, bool value, juce::NotificationType n = juce::dontSendNotification);

    void resized() override;
    void buttonClicked (juce::Button* b) override;
    void timerCallback() override;

    int getNumButtons() const noexcept { return buttons.size(); }
    juce::ToggleButton* getButton (int index) const noexcept { return buttons[index]; }
    BlackTextButtonLookAndFeel& getButtonLookAndFeel() noexcept { return lookAndFeel; }

private:
    BlackTextButtonLookAndFeel lookAndFeel;
    juce::OwnedArray<juce::ToggleButton> buttons;
    Listener* listener;
};

} // namespace taiv
