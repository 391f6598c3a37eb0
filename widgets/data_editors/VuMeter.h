#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace taiv
{

/** A level meter: a horizontal (0) or vertical (1) bar of a level 0..1, or a
    stereo meter of two decibel values (2 rows, 3 columns). Values are set by
    its owner on the message thread. */
class VuMeter : public juce::Component,
                public juce::SettableTooltipClient
{
public:
    enum Type
    {
        MonoHorizontal = 0,
        MonoVertical,
        StereoHorizontal,
        StereoVertical
    };

    enum ColourIds
    {
        backgroundColour = 0x1042,
        outlineColour,
        ledColour
    };

    struct LookAndFeelMethods
    {
        virtual ~LookAndFeelMethods() = default;
        virtual void drawMonoMeter (juce::Graphics& g, VuMeter& m, int type, float level);
        virtual void drawStereoMeter (juce::Graphics& g, VuMeter& m, int type, float left, float right);
    };

    explicit VuMeter (int type = MonoHorizontal);

    void setType (int t) { meterType = t; repaint(); }
    int getType() const noexcept { return meterType; }

    void setReversed (bool r) { reversed = r; repaint(); }
    bool isReversed() const noexcept { return reversed; }

    /** Types 0 and 1: a level 0..1 in left; types 2 and 3: decibels. */
    void setPeak (float left, float right = 0.0f);

    float getLastLevel() const noexcept { return lastLevel; }

    void paint (juce::Graphics& g) override;

private:
    LookAndFeelMethods defaultMethods;
    int meterType;
    bool reversed = false;
    float left = 0.0f, right = 0.0f;
    float lastLevel = 0.0f;
};

} // namespace taiv
