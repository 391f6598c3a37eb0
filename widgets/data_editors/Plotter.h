#pragma once

#include "modules/PlotterQueue.h"
#include "widgets/look_and_feel/PopupLookAndFeel.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace taiv
{

/** A scrolling plot of the values a modulation produces. The modulation pushes
    into the plotter's queue on the audio thread (never waiting or allocating);
    a 30 ms timer on the message thread moves them into the display buffer and
    redraws. Right-click offers "Freeze" and the display length. */
class Plotter : public juce::Component,
                public juce::SettableTooltipClient,
                public juce::Timer
{
public:
    enum ColourIds
    {
        backgroundColour = 256,
        pathColour1 = 1,
        pathColour2 = 2,
        textColour = 3
    };

    enum MenuIds
    {
        OneSecond = 1,
        TwoSeconds = 2,
        FourSeconds = 4,
        Freeze = 1024
    };

    using ValueToTextFunction = std::function<juce::String (float)>;

    Plotter();
    ~Plotter() override;

    /** The queue the attached modulation writes; its display mode is the plotter's mode. */
    PlotterQueue& getQueue() noexcept { return *queue; }

    /** Audio thread: the raw values of one block; those that do not fit are dropped. */
    void addValues (const float* values, int numValues) noexcept { queue->push (values, numValues); }

    void timerCallback() override;
    void paint (juce::Graphics& g) override;
    void resized() override {}
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;

    juce::PopupMenu createMenu() const;
    void performMenuItem (int id);

    /** Resizes the display to that many samples, cleared, writing from the start. */
    void setDisplayLength (int numSamples);
    int getDisplayLength() const noexcept { return displayBuffer.getNumSamples(); }
    const juce::AudioBuffer<float>& getDisplayBuffer() const noexcept { return displayBuffer; }

    /** The font of the range labels and of the value shown under the mouse. */
    void setFont (const juce::Font& f) { font = f; repaint(); }
    const juce::Font& getFont() const noexcept { return font; }

    void setValueToTextFunction (const ValueToTextFunction& f) { valueToText = f; }
    juce::String getTextForValue (float v) const { return valueToText ? valueToText (v) : juce::String (v, 2); }

    const juce::Path& getPath() const noexcept { return path; }
    juce::Point<int> getMousePosition() const noexcept { return mousePosition; }
    bool isHolding() const noexcept { return hold; }

    /** The display value of a raw value in the current mode, 0..1. */
    float mapValue (float v) const noexcept;

private:
    void rebuildPath();

    PlotterQueue::Ptr queue { new PlotterQueue() };
    PopupLookAndFeel menuLookAndFeel;
    juce::Font font;
    juce::Path path;
    juce::Point<int> mousePosition;
    bool hold = false;
    ValueToTextFunction valueToText;
    juce::AudioBuffer<float> displayBuffer;
    int writePosition = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (Plotter)
};

} // namespace taiv
