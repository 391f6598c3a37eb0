#pragma once

#include "widgets/look_and_feel/QxPropertyPanelLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_gui_extra/juce_gui_extra.h>

namespace scriptnode
{

/** An on/off row for a boolean property: a button reading "Enabled" or
    "Disabled" that writes the property through the undo manager and follows
    it (asynchronously). Message thread. */
class ToggleButtonPropertyComponent : public juce::PropertyComponent,
                                      public juce::Value::Listener,
                                      public juce::Button::Listener
{
public:
    ToggleButtonPropertyComponent (const juce::Identifier& id, juce::ValueTree tree, juce::UndoManager* um);
    ~ToggleButtonPropertyComponent() override;

    void refresh() override {}
    void buttonClicked (juce::Button*) override;
    void valueChanged (juce::Value&) override;

    /** Shows v (read as a boolean) without writing it. */
    void update (const juce::var& v);

    taiv::QxPropertyPanelLookAndFeel laf;
    juce::TextButton button;
    juce::Value value;
};

/** A bar slider for "MinValue" or "MaxValue": its range comes once from the
    tree's range properties and widens when a value outside it is typed.
    The slider writes the property through the undo manager. Message thread. */
class SliderWithLimit : public juce::PropertyComponent
{
public:
    class SliderWithLimitSetter : public juce::Slider
    {
    public:
        /** Flat grey bar, filled from the middle when the range spans 0. */
        struct Laf : public juce::LookAndFeel_V3
        {
            void drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                   float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                                   juce::Slider& slider) override;
            juce::Label* createSliderTextBox (juce::Slider& slider) override;
        };

        SliderWithLimitSetter();
        ~SliderWithLimitSetter() override;

        /** Widens the range to the typed value, with an interval one decimal finer than it has. */
        double getValueFromText (const juce::String& text) override;
        /** A whole value as "12.", others with their decimals, trailing zeros dropped. */
        juce::String getTextFromValue (double value) override;

        Laf laf;
    };

    SliderWithLimit (const juce::Identifier& id, juce::ValueTree tree, juce::UndoManager* um);

    void refresh() override {}

    SliderWithLimitSetter slider;
};

/** A colour row for "NodeColour": the colour as "#AARRGGBB" text, a swatch,
    and a colour picker in a call-out. Colours are stored as the unsigned ARGB
    word in a 64-bit integer. Message thread. */
class ColourSelectorPropertyComponent : public juce::PropertyComponent
{
public:
    class ColourComp : public juce::Component,
                       public juce::Label::Listener,
                       public juce::ChangeListener
    {
    public:
        /** The picker; it tells the colour field it was opened from while
            that still exists (the call-out can outlive the row). */
        struct Popup : public juce::Component,
                       public juce::ChangeListener
        {
            explicit Popup (ColourComp* target);
            ~Popup() override;

            void resized() override;
            void changeListenerCallback (juce::ChangeBroadcaster* source) override;

            juce::Component::SafePointer<ColourComp> target;
            juce::ColourSelector selector;
        };

        ColourComp();
        ~ColourComp() override;

        void mouseDown (const juce::MouseEvent&) override;
        void paint (juce::Graphics& g) override;
        void resized() override;
        void changeListenerCallback (juce::ChangeBroadcaster* source) override;
        void labelTextChanged (juce::Label*) override;

        /** Writes into the value of the colour row above, when there is one. */
        void writeColour (juce::Colour c);

        juce::Label label;
        juce::Colour colour { 0x00000000 };
    };

    ColourSelectorPropertyComponent (const juce::Identifier& id, juce::ValueTree tree, juce::UndoManager* um);

    void refresh() override;

    /** The ARGB word of a stored colour: text as a decimal integer, integers
        by their low 32 bits, anything else 0. */
    static juce::uint32 readColour (const juce::var& v);
    /** The unsigned ARGB word as a 64-bit integer. */
    static juce::var writeColour (juce::uint32 argb);

    juce::Value value;
    ColourComp colourComp;
};

} // namespace scriptnode
