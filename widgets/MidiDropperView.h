#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace taiv
{

/** What the MIDI file drop area shows, for the look-and-feels that draw it:
    the drop area itself sits above the scripted look-and-feel, which still
    has to draw it. Message thread. */
class MidiDropperView
{
public:
    virtual ~MidiDropperView() = default;

    /** The colours the drawing reads, set on the drop area. */
    static constexpr int backgroundColourId = 0xff123532;
    static constexpr int outlineColourId = 0xff123535;
    static constexpr int labelColourId = 0xff123536;

    virtual juce::Component& getDropperComponent() = 0;

    /** A file or item is dragged over the area. */
    virtual bool isHovered() const = 0;

    /** The player holds a sequence. */
    virtual bool holdsSequence() const = 0;

    /** The sequence is being dragged out of the area. */
    virtual bool isExternalDragActive() const = 0;

    virtual juce::Font getDropperFont() const = 0;

    /** Implemented by look-and-feels that draw the drop area. */
    class LookAndFeelMethods
    {
    public:
        virtual ~LookAndFeelMethods() = default;

        /** Fills with the background colour, outlines a hovered area 3 px
            thick and writes the text centred; draws into g only. */
        virtual void drawMidiDropper (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& text,
                                      MidiDropperView& dropper);
    };
};

} // namespace taiv
