#pragma once

#include "ui/interface/ScriptCreatedComponentWrapper.h"
#include "widgets/QxComboBox.h"
#include "widgets/QxSlider.h"
#include "widgets/QxToggleButton.h"
#include "widgets/look_and_feel/PopupLookAndFeel.h"

namespace taiv
{
namespace ScriptCreatedComponentWrappers
{

/** A script slider as a module-bound QxSlider: range and mode, style and text
    box, colours, filmstrip and the value popup during a drag. */
class SliderWrapper : public ScriptCreatedComponentWrapper,
                      public juce::Slider::Listener
{
public:
    enum Property
    {
        modeIndex = numBaseProperties,
        styleIndex,
        stepSizeIndex,
        middlePositionIndex,
        suffixIndex,
        filmstripImageIndex,
        numStripsIndex,
        isVerticalIndex,
        scaleFactorIndex,
        mouseSensitivityIndex,
        dragDirectionIndex,
        showValuePopupIndex,
        showTextBoxIndex,
        scrollWheelIndex,
        enableMidiLearnIndex
    };

    SliderWrapper (ScriptContentComponent& content, int index);
    ~SliderWrapper() override;

    void updateComponent() override;
    void updateComponentProperty (int index, const juce::var& newValue) override;
    void updateValue (const juce::var& newValue) override;
    juce::Point<int> getValuePopupPosition (juce::Rectangle<int> componentBounds) const override;
    juce::String getTextForValuePopup() override;

    void sliderValueChanged (juce::Slider*) override {}
    void sliderDragStarted (juce::Slider*) override;
    void sliderDragEnded (juce::Slider*) override;

    // The wrapper made its live component itself: no need to ask its type
    // (every property change asks for it).
    QxSlider* getSlider() const { return static_cast<QxSlider*> (getComponent()); }

    /** Pixels for a full drag: none (keep) at exactly 1.0, else at least 1. */
    static int getPixelsForFullDrag (double mouseSensitivity);

private:
    void updateColours();
    void updateColour (int property);
    void updateSliderStyle();
    void updateSliderRange();
    void updateFilmstrip();
    void updateMouseSensitivity();

    /** The script slider's filmstrip when it is a usable image, else null. */
    const juce::Image* getFilmstripImage() const;

    // While the first pass over all properties runs, the range, style and
    // filmstrip (each read from several properties) are applied once after it.
    bool settingUp = false;
};

/** A script button as a module-bound QxToggleButton: text, colours,
    filmstrip, radio group and momentary behaviour. */
class ButtonWrapper : public ScriptCreatedComponentWrapper,
                      public juce::Button::Listener
{
public:
    enum Property
    {
        filmstripImageIndex = numBaseProperties,
        numStripsIndex,
        isVerticalIndex,
        scaleFactorIndex,
        radioGroupIndex,
        isMomentaryIndex,
        enableMidiLearnIndex
    };

    ButtonWrapper (ScriptContentComponent& content, int index);
    ~ButtonWrapper() override;

    void updateComponent() override;
    void updateComponentProperty (int index, const juce::var& newValue) override;
    void updateValue (const juce::var& newValue) override;
    void buttonClicked (juce::Button*) override {}

    QxToggleButton* getButton() const { return static_cast<QxToggleButton*> (getComponent()); }

    /** A press with popup data opens the data's floating tile (not opaque,
        named after its content's title) next to the button; a press while it
        is open closes it. Nothing inside a tile popup or outside a tile. */
    static void togglePopupTile (MainController* mc, QxToggleButton& b);

private:
    void updateButtonColours();
    void updateButtonColour (int property);
    void updateButtonFilmstrip();
    void updateRadioGroup();
};

/** A script combo box as a module-bound QxComboBox with its items and font. */
class ComboBoxWrapper : public ScriptCreatedComponentWrapper,
                        public juce::ComboBox::Listener
{
public:
    enum Property
    {
        itemsIndex = numBaseProperties,
        fontNameIndex,
        fontSizeIndex,
        fontStyleIndex,
        enableMidiLearnIndex
    };

    /** The box's look with the font its properties choose. */
    struct FontLookAndFeel : public PopupLookAndFeel
    {
        juce::Font getComboBoxFont (juce::ComboBox&) override { return font; }
        juce::Font getPopupMenuFont() override { return font; }
        juce::Font font;
    };

    ComboBoxWrapper (ScriptContentComponent& content, int index);
    ~ComboBoxWrapper() override;

    void updateComponent() override {}
    void updateComponentProperty (int index, const juce::var& newValue) override;
    void updateValue (const juce::var& newValue) override;
    void comboBoxChanged (juce::ComboBox*) override {}

    QxComboBox* getComboBox() const { return static_cast<QxComboBox*> (getComponent()); }
    const juce::Font& getFont() const noexcept { return plaf.font; }

private:
    void updateFont();
    void updateItems();

    FontLookAndFeel plaf;
};

} // namespace ScriptCreatedComponentWrappers
} // namespace taiv
