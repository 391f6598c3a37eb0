#pragma once

#include "controller/MainController.h"
#include "core/notify/SafeChangeBroadcaster.h"
#include "pools/SharedPool.h"
#include "widgets/keyboard/KeyboardBase.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <functional>

namespace taiv
{

/** The on-screen piano keyboard on the controller's keyboard state: clicks
    play notes there, and every note the state holds on the keyboard's channel
    is drawn down. Keys are drawn by the look-and-feel (vector, shaded or flat,
    or a script's) or from the project's key images. Message thread. */
class CustomKeyboard : public juce::MidiKeyboardComponent,
                       public SafeChangeListener,
                       public juce::Button::Listener,
                       public KeyboardBase
{
public:
    explicit CustomKeyboard (MainControllerBase* mc);
    ~CustomKeyboard() override;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void buttonClicked (juce::Button* b) override;
    void changeListenerCallback (SafeChangeBroadcaster* b) override;

    bool isMPEKeyboard() const override { return false; }
    void setLowestVisibleKey (int note) override { juce::MidiKeyboardComponent::setLowestVisibleKey (note); }
    float getKeyWidth() const override { return juce::MidiKeyboardComponent::getKeyWidth(); }
    bool isShowingOctaveNumbers() const override { return showOctaveNumber; }
    int getRangeStart() const override { return lowKey; }
    int getRangeEnd() const override { return hiKey; }
    bool isUsingCustomGraphics() const override { return useCustomGraphics; }
    double getBlackNoteLengthProportion() const override { return juce::MidiKeyboardComponent::getBlackNoteLengthProportion(); }
    bool isToggleModeEnabled() const override { return toggleMode; }
    int getMidiChannel() const override { return juce::MidiKeyboardComponent::getMidiChannel(); }
    void setUseCustomGraphics (bool shouldUse) override;
    void setRange (int low, int high) override;
    void setKeyWidth (float width) override { juce::MidiKeyboardComponent::setKeyWidth (width); }
    void setShowOctaveNumber (bool show) override { showOctaveNumber = show; }
    void setBlackNoteLengthProportion (float ratio) override { juce::MidiKeyboardComponent::setBlackNoteLengthProportion (ratio); }
    void setEnableToggleMode (bool enabled) override { toggleMode = enabled; }
    void setMidiChannel (int channel) override;
    void setUseVectorGraphics (bool useVectorGraphics, bool useFlatStyle) override;
    bool isUsingVectorGraphics() const override { return true; }
    bool isUsingFlatStyle() const override;

    /** Set by an owner that handles presses and releases itself: true = handled. */
    std::function<bool (const juce::MouseEvent&, bool isPress)> mouseCallback;

    /** The key under a point of the keyboard; -1 for none. */
    int getNoteAtPosition (juce::Point<float> pos) const;

    /** "C" and the octave (note 60 is "C3"). */
    static juce::String getOctaveName (int note);

    juce::LookAndFeel* getKeyboardLookAndFeel() const noexcept { return laf.get(); }

protected:
    void drawWhiteNote (int midiNoteNumber, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool isOver,
                        juce::Colour lineColour, juce::Colour textColour) override;
    void drawBlackNote (int midiNoteNumber, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool isOver,
                        juce::Colour noteFillColour) override;

private:
    CustomKeyboardLookAndFeelBase* getKeyboardMethods() const;
    bool drawImageKey (int note, juce::Graphics& g, juce::Rectangle<int> r, bool isDown);

    juce::Array<ImagePool::EntryHandle> upImages, downImages;
    MainControllerBase* controller;
    std::unique_ptr<juce::LookAndFeel> laf;
    CustomKeyboardState& state;
    bool useCustomGraphics = false;
    int lowKey = 12, hiKey = 127;
    bool showOctaveNumber = false;
    bool toggleMode = false;
};

} // namespace taiv
