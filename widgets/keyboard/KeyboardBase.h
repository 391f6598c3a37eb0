#pragma once

#include "core/notify/CustomKeyboardState.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace taiv
{

/** What the keyboard panel configures on a keyboard, the piano one or the MPE
    one. Message thread. */
class KeyboardBase
{
public:
    virtual bool isMPEKeyboard() const = 0;
    virtual void setLowestVisibleKey (int note) = 0;
    virtual float getKeyWidth() const = 0;
    virtual bool isShowingOctaveNumbers() const = 0;
    virtual int getRangeStart() const = 0;
    virtual int getRangeEnd() const = 0;
    virtual bool isUsingCustomGraphics() const = 0;
    virtual double getBlackNoteLengthProportion() const = 0;
    virtual bool isToggleModeEnabled() const = 0;
    virtual int getMidiChannel() const = 0;
    virtual void setUseCustomGraphics (bool shouldUse) = 0;
    virtual void setRange (int low, int high) = 0;
    virtual void setKeyWidth (float width) = 0;
    virtual void setShowOctaveNumber (bool show) = 0;
    virtual void setBlackNoteLengthProportion (float ratio) = 0;
    virtual void setEnableToggleMode (bool enabled) = 0;
    virtual void setMidiChannel (int channel) = 0;
    virtual void setUseVectorGraphics (bool useVectorGraphics, bool useFlatStyle) = 0;
    virtual bool isUsingVectorGraphics() const = 0;
    virtual bool isUsingFlatStyle() const = 0;
    virtual ~KeyboardBase() = default;

    /** The keyboard as a component (every keyboard is one). */
    juce::Component* asComponent() { return dynamic_cast<juce::Component*> (this); }
};

/** The drawing interface of the on-screen keyboard: vector keys, shaded or
    flat. Any look-and-feel installed on the keyboard implements it. */
class CustomKeyboardLookAndFeelBase
{
public:
    virtual ~CustomKeyboardLookAndFeelBase() = default;

    virtual void drawKeyboardBackground (juce::Graphics& g, juce::Component* keyboard, int width, int height);

    virtual void drawWhiteNote (CustomKeyboardState* state, juce::Component* keyboard, int midiNoteNumber,
                                juce::Graphics& g, int x, int y, int w, int h, bool isDown, bool isOver,
                                const juce::Colour& lineColour, const juce::Colour& textColour);

    virtual void drawBlackNote (CustomKeyboardState* state, juce::Component* keyboard, int midiNoteNumber,
                                juce::Graphics& g, int x, int y, int w, int h, bool isDown, bool isOver,
                                const juce::Colour& noteFillColour);

    bool useFlatStyle = false;
    juce::Colour whiteKeyColour, blackKeyColour, overlayColour, activityColour;
};

/** The keyboard's own look-and-feel when no script draws it. */
class CustomKeyboardLookAndFeel : public CustomKeyboardLookAndFeelBase,
                                  public juce::LookAndFeel_V3
{
public:
    CustomKeyboardLookAndFeel();
};

} // namespace taiv
