#pragma once

#include "core/MainControllerBase.h"
#include "widgets/keyboard/KeyboardBase.h"

namespace taiv
{

/** The keyboard shown while MPE is on. So far only what the keyboard panel
    asks of it: its answers as a KeyboardBase, its four colours and its
    channel range; it draws its background and plays nothing yet. */
class MPEKeyboard : public juce::Component,
                    public KeyboardBase
{
public:
    enum ColourIds
    {
        bgColour = 0,
        keyOnColour,
        dragColour,
        waveColour
    };

    explicit MPEKeyboard (MainControllerBase* mc);

    void paint (juce::Graphics& g) override { g.fillAll (findColour (bgColour)); }

    bool isMPEKeyboard() const override { return true; }
    void setLowestVisibleKey (int note) override { lowKey = note; }
    float getKeyWidth() const override { return (float) getWidth() / 24.0f; }
    bool isShowingOctaveNumbers() const override { return false; }
    int getRangeStart() const override { return lowKey; }
    int getRangeEnd() const override { return lowKey + 24; }
    bool isUsingCustomGraphics() const override { return false; }
    double getBlackNoteLengthProportion() const override { return 0.5; }
    bool isToggleModeEnabled() const override { return false; }
    int getMidiChannel() const override { return -1; }
    void setUseCustomGraphics (bool) override {}
    void setRange (int low, int) override { lowKey = low; }
    void setKeyWidth (float) override {}
    void setShowOctaveNumber (bool show) override { showOctaveNumbers = show; }
    void setBlackNoteLengthProportion (float) override {}
    void setEnableToggleMode (bool) override {}
    void setMidiChannel (int) override {}
    void setUseVectorGraphics (bool, bool) override {}
    bool isUsingVectorGraphics() const override { return true; }
    bool isUsingFlatStyle() const override { return false; }

    /** The channels new touches take in turn, wrapping after end. */
    void setChannelRange (juce::Range<int> r) { channelRange = r; nextChannelToUse = r.getStart(); }
    juce::Range<int> getChannelRange() const noexcept { return channelRange; }
    int getNextChannelToUse() const noexcept { return nextChannelToUse; }

    /** The channel for a new touch; advances. */
    int takeNextChannel();

private:
    MainControllerBase* controller;
    int lowKey = 40;
    bool showOctaveNumbers = false;
    juce::Range<int> channelRange { 2, 16 };
    int nextChannelToUse = 2;
};

} // namespace taiv
