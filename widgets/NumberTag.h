#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace taiv
{

/** A badge with a number in the top right corner of the component it covers
    (the macro that drives a widget); 0 shows nothing. Never takes a click.
    How the badge looks is up to the look-and-feel. Message thread. */
class NumberTag : public juce::Component
{
public:
    /** Implemented by look-and-feels that draw the badge. */
    class LookAndFeelMethods
    {
    public:
        virtual ~LookAndFeelMethods() = default;

        /** Nothing for a number of 0 or below; otherwise a badge of at most
            size x size, margin pixels from the top and right edges of area. */
        virtual void drawNumberTag (juce::Graphics& g, juce::Colour colour, juce::Rectangle<int> area, int margin,
                                    int size, int number);
    };

    class DefaultLookAndFeel : public juce::LookAndFeel_V3,
                               public LookAndFeelMethods
    {
    };

    NumberTag (float offset, float size, juce::Colour colour);
    ~NumberTag() override;

    void paint (juce::Graphics& g) override;

    /** Set directly by the owner; repaint afterwards. */
    int number = 0;

    float getOffset() const noexcept { return offset; }
    float getTagSize() const noexcept { return size; }
    juce::Colour getColour() const noexcept { return colour; }

private:
    // Shared: a look per knob was a noticeable part of opening an editor.
    juce::SharedResourcePointer<DefaultLookAndFeel> defaultLookAndFeel;
    float offset, size;
    juce::Colour colour;

    JUCE_DECLARE_NON_COPYABLE (NumberTag)
};

} // namespace taiv
