#pragma once

#include "core/ControlledObject.h"
#include "core/util/CheckedNumber.h"
#include "ui/floating_tiles/ObjectWithDefaultProperties.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace taiv
{

class MainController;
class ScriptCreatedComponentWrapper;

/** The bubble with a control's value shown next to it during a drag. Its
    wrapper owns it and supplies the text and the place; it keeps its text and
    size current every 30 ms. Message thread. */
class ValuePopup : public juce::Component,
                   public juce::Timer
{
public:
    /** One style per interface, made from the script's value-popup data. */
    class Properties : public ObjectWithDefaultProperties,
                       public ControlledObject,
                       public juce::ReferenceCountedObject
    {
    public:
        using Ptr = juce::ReferenceCountedObjectPtr<Properties>;

        enum Index
        {
            fontName,
            fontSize,
            borderSize,
            borderRadius,
            margin,
            bgColour,
            itemColour,
            itemColour2,
            textColour,
            numProperties
        };

        Properties (MainController* mc, const juce::var& data);

        /** Each property from the data, or its default; then the font. */
        void fromDynamicObject (const juce::var& data) override;

        juce::var get (Index i) const { return values[(int) i].getValue(); }
        juce::Colour getColour (Index i) const { return juce::Colour ((juce::uint32) checkedInt64 (get (i), 0)); }
        const juce::Font& getFont() const noexcept { return font; }

    private:
        juce::Array<juce::Value> values;
        juce::Font font;
    };

    ValuePopup (ScriptCreatedComponentWrapper& owner, Properties::Ptr style);

    /** Takes the wrapper's text; when it changed, resizes to it and repaints. */
    void updateText();
    void timerCallback() override { updateText(); }

    void paint (juce::Graphics& g) override;

    const juce::String& getText() const noexcept { return text; }
    Properties* getStyle() const noexcept { return properties.get(); }

private:
    juce::String text;
    ScriptCreatedComponentWrapper& wrapper;
    Properties::Ptr properties;
    juce::DropShadower shadower { juce::DropShadow (juce::Colours::black.withAlpha ((juce::uint8) 0x66), 5, {}) };

    JUCE_DECLARE_NON_COPYABLE (ValuePopup)
};

} // namespace taiv
