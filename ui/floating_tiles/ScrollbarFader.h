#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace taiv
{

/** Keeps scroll bars faint until they move: a watched bar turns opaque while
    scrolling and, half a second after the last move, fades in 30 ms steps to
    a tenth. All watched bars follow the first one still alive. Lives as a
    member of the component that shows the bars. Message thread. */
class ScrollbarFader : public juce::Timer,
                       public juce::ScrollBar::Listener
{
public:
    /** Thin rounded white thumbs on a clear track; stretchable-layout bars as
        green pills that light up under the mouse. */
    class Laf : public juce::LookAndFeel_V4
    {
    public:
        ~Laf() override = default;

        void drawScrollbar (juce::Graphics& g, juce::ScrollBar& bar, int x, int y, int width, int height,
                            bool isScrollbarVertical, int thumbStartPosition, int thumbSize, bool isMouseOver,
                            bool isMouseDown) override;

        void drawStretchableLayoutResizerBar (juce::Graphics& g, int w, int h, bool isVerticalBar, bool isMouseOver,
                                              bool isMouseDragging) override;

        juce::Colour bg { 0x00000000 };
    };

    static constexpr int delayBeforeFade = 500;
    static constexpr int fadeStepInterval = 30;

    ScrollbarFader() = default;
    ~ScrollbarFader() override;

    void addScrollBarToAnimate (juce::ScrollBar& bar);

    void timerCallback() override;
    void scrollBarMoved (juce::ScrollBar* bar, double newRangeStart) override;

    bool isFading() const noexcept { return fading; }
    Laf& getLookAndFeel() noexcept { return laf; }

private:
    Laf laf;
    bool fading = false;
    juce::Array<juce::Component::SafePointer<juce::Component>> scrollbars;

    JUCE_DECLARE_NON_COPYABLE (ScrollbarFader)
};

} // namespace taiv
