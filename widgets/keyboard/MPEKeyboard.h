#pragma once

#include "core/MainControllerBase.h"
#include "core/notify/LockfreeAsyncUpdater.h"
#include "core/threads/MultiProducerQueue.h"
#include "widgets/keyboard/KeyboardBase.h"

#include <array>

namespace taiv
{

/** A two-octave keyboard that plays and shows MPE notes: every press takes a
    channel of its own, sideways drags bend, vertical drags send controller 74
    and touch pressure sends channel pressure. Incoming MIDI arrives on any
    thread and only enters a lock-free queue; the message thread drains it
    every 30 ms into the note list, which nothing else touches. */
class MPEKeyboard : public juce::Component,
                    public CustomKeyboardState::Listener,
                    public LockfreeAsyncUpdater,
                    public juce::Button::Listener,
                    public KeyboardBase
{
public:
    enum ColourIds
    {
        bgColour = 0, ///< the background
        keyOnColour,  ///< the key marks
        dragColour,   ///< the body of a played note
        waveColour    ///< the line from a note's start to where it glided
    };

    static constexpr int numKeys = 24;
    static constexpr int maxNotes = 255;

    /** One sounding note, from a press or from incoming MIDI. */
    struct Note
    {
        bool isFromMouse = false;
        int fingerIndex = -1;
        int midiChannel = 0;
        int noteNumber = 0;
        int slideValue = 64;
        int glideValue = 8192;
        int strokeValue = 0;
        int liftValue = 0;
        int pressureValue = 0;
        juce::Point<int> startPoint, dragPoint;

        bool operator== (const Note& other) const noexcept
        {
            return midiChannel == other.midiChannel && noteNumber == other.noteNumber;
        }
    };

    /** What a look-and-feel draws to restyle the keyboard. */
    class MPEKeyboardLookAndFeel : public juce::LookAndFeel_V3
    {
    public:
        virtual void drawKeys (MPEKeyboard& keyboard, juce::Graphics& g) = 0;
        virtual void drawPlayedNote (MPEKeyboard& keyboard, juce::Graphics& g, const Note& n,
                                     juce::Rectangle<float> keyArea) = 0;
    };

    class DefaultLookAndFeel : public MPEKeyboardLookAndFeel
    {
    public:
        void drawKeys (MPEKeyboard& keyboard, juce::Graphics& g) override;
        void drawPlayedNote (MPEKeyboard& keyboard, juce::Graphics& g, const Note& n,
                             juce::Rectangle<float> keyArea) override;
    };

    explicit MPEKeyboard (MainControllerBase* mc);
    ~MPEKeyboard() override;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    /** What the mouse handlers do for the finger (the mouse or touch
        source index) of their event. */
    void touchDown (int finger, juce::Point<float> downPosition, float pressure);
    void touchMoved (int finger, juce::Point<float> position, juce::Point<float> downPosition, float pressure);
    void touchUp (int finger);

    /** Any thread: only queue the message. */
    void handleNoteOn (juce::MidiKeyboardState*, int midiChannel, int midiNoteNumber, float velocity) override;
    void handleNoteOff (juce::MidiKeyboardState*, int midiChannel, int midiNoteNumber, float velocity) override;
    void handleMessage (const juce::MidiMessage& m) override;

    /** Message thread: applies the queued messages to the note list. */
    void handleAsyncUpdate() override;

    /** The octave buttons, which the keyboard keeps hidden. */
    void buttonClicked (juce::Button* b) override;

    bool isMPEKeyboard() const override { return true; }
    void setLowestVisibleKey (int note) override { lowKey = note; }
    float getKeyWidth() const override { return (float) getWidth() / (float) numKeys; }
    bool isShowingOctaveNumbers() const override { return showOctaveNumbers; }
    int getRangeStart() const override { return lowKey; }
    int getRangeEnd() const override { return lowKey + numKeys; }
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

    /** The channels new presses take in turn, wrapping after the end; the
        next press takes the start. */
    void setChannelRange (juce::Range<int> r) { channelRange = r; nextChannelToUse = r.getStart(); }
    juce::Range<int> getChannelRange() const noexcept { return channelRange; }
    int getNextChannelToUse() const noexcept { return nextChannelToUse; }

    /** The channel for a new press; advances. */
    int takeNextChannel();

    int getNumNotes() const noexcept { return numNotes; }
    const Note& getNote (int index) const noexcept { return notes[(size_t) index]; }

    /** Key i counted from the lowest key: black ones are half as high. */
    static bool isBlackKey (int keyIndex) noexcept;
    juce::Rectangle<float> getKeyArea (int keyIndex) const;

private:
    void appendNote (const Note& n);
    void removeNote (int index);
    int indexOfNote (int channel, int noteNumber) const;
    void applyMessage (const juce::MidiMessage& m);
    void sendToKeyboardState (const juce::MidiMessage& m);
    void setGeometry (Note& n, int startY) const;

    MainControllerBase* controller;
    CustomKeyboardState& state;
    int lowKey = 36;
    bool showOctaveNumbers = false;
    juce::Range<int> channelRange { 2, 16 };
    int nextChannelToUse = 1;

    std::array<Note, maxNotes + 1> notes {};
    int numNotes = 0;

    MultiProducerQueue<juce::MidiMessage> pendingMessages { 1024 };

    DefaultLookAndFeel ownLookAndFeel;
    juce::TextButton octaveUp { "+" }, octaveDown { "-" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MPEKeyboard)
};

} // namespace taiv
