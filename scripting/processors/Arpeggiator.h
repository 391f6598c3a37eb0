#pragma once

#include "modules/MPEData.h"
#include "scripting/processors/HardcodedScriptProcessor.h"

#include <array>
#include <limits>

namespace taiv
{

/** "Arpeggiator": plays the held keys one after another (or together) in a
    tempo-synchronised pattern of up to 128 steps, each with its own
    transposition, velocity and length from three slider packs.

    The key lists and positions belong to the audio thread. Control changes,
    the MPE switch and un-bypassing reach them as commands in a lock-free
    queue that processEvent applies before the next event; changes beyond the
    queue's room fold into a backlog that keeps the latest of each kind, so
    none is lost however long no event comes. The step just
    played is published in a relaxed atomic that a message-thread timer copies
    into "CurrentValue" and the packs' displayed index. */
class Arpeggiator : public HardcodedScriptProcessor,
                    public MidiControllerAutomationHandler::MPEData::Listener,
                    public Processor::BypassListener,
                    private juce::Timer
{
public:
    struct NoteWithChannel
    {
        int8_t noteNumber = -1;
        int8_t channel = -1;
    };

    /** A list with fixed room that compares entries by note number; never
        allocates. An append beyond the room is dropped. */
    template <int Capacity>
    struct NoteList
    {
        int size() const noexcept { return numUsed; }
        bool isEmpty() const noexcept { return numUsed == 0; }
        const NoteWithChannel& operator[] (int i) const noexcept { return notes[(size_t) i]; }
        NoteWithChannel& operator[] (int i) noexcept { return notes[(size_t) i]; }
        void clear() noexcept { numUsed = 0; }

        int indexOf (int8_t note) const noexcept
        {
            for (int i = 0; i < numUsed; ++i)
                if (notes[(size_t) i].noteNumber == note)
                    return i;

            return -1;
        }

        bool contains (int8_t note) const noexcept { return indexOf (note) != -1; }

        void add (NoteWithChannel n) noexcept
        {
            if (numUsed < Capacity)
                notes[(size_t) numUsed++] = n;
        }

        void removeFirst (int8_t note) noexcept
        {
            if (const auto i = indexOf (note); i != -1)
            {
                for (int j = i; j < numUsed - 1; ++j)
                    notes[(size_t) j] = notes[(size_t) j + 1];

                --numUsed;
            }
        }

        /** Ascending note numbers; stable. An insertion sort: std::stable_sort
            would take a buffer from the heap. */
        void sort() noexcept
        {
            for (int i = 1; i < numUsed; ++i)
            {
                const auto n = notes[(size_t) i];
                auto j = i;

                for (; j > 0 && notes[(size_t) j - 1].noteNumber > n.noteNumber; --j)
                    notes[(size_t) j] = notes[(size_t) j - 1];

                notes[(size_t) j] = n;
            }
        }

        std::array<NoteWithChannel, (size_t) Capacity> notes {};
        int numUsed = 0;
    };

    static constexpr double chordWindowSeconds = 0.02;
    static constexpr int commandQueueSize = 256;

    Arpeggiator (MainController* mc, const juce::String& id, ModulatorSynth* ownerSynth);
    ~Arpeggiator() override;

    juce::Identifier getType() const override { return "Arpeggiator"; }
    juce::String getName() const override { return "Arpeggiator"; }
    juce::String getDescription() const override { return "A arpeggiator module"; }

    void onMpeModeChanged (bool isEnabled) override;
    void bypassStateChanged (Processor* p, bool isBypassed) override;

    /** The processor's parameter ids, in control order. */
    const juce::Array<juce::Identifier>& getParameterIdList() const noexcept { return parameterNames; }

    /** Audio-thread state, for tests and the display. */
    bool isPlaying() const noexcept { return playing; }
    bool isMpeEnabled() const noexcept { return mpeEnabled.load(); }
    const NoteList<128>& getHeldKeys() const noexcept { return userHeldKeys; }
    int getCurrentStep() const noexcept { return currentStep; }
    double getStepDurationSeconds() const noexcept { return stepDurationSeconds; }
    int getDirectionMode() const noexcept { return directionMode; }
    bool isHoldActive() const noexcept { return holdActive; }

    /** The step just played, 1-based, as the display shows it (0 after a reset). */
    int getDisplayedStep() const noexcept { return displayedStep.load (std::memory_order_relaxed); }

    /** Message thread: copies the displayed step into "CurrentValue" and the packs. */
    void updateDisplay();

protected:
    void onInit() override;
    void onNoteOn() override;
    void onNoteOff() override;
    void onController() override;
    void onTimer (int offset) override;
    void onControl (ScriptComponent* component, const juce::var& value) override;
    void onAllNotesOff() override;

    /** Applies the queued control changes, with the event as their time. */
    void beforeCallbacks() override;

private:
    enum class CommandType : uint8_t
    {
        Init,
        ClearAndStop,      // bypass button, reset button, un-bypass
        Direction,
        ChannelChange,     // step reset after a channel selector
        Hold,
        SetStep,
        MpeChanged
    };

    struct Command
    {
        CommandType type = CommandType::Init;
        int value = 0;
    };

    /** The changes that found the queue full, folded so that applying them
        gives what applying each in turn would: the latest direction, hold and
        step, each reset once, and a hold released on the way. */
    struct Backlog
    {
        void add (const Command& c) noexcept;

        bool pending = false, init = false, clearAndStop = false, channelChange = false, mpeChanged = false;
        bool hasDirection = false, hasHold = false, holdReleased = false, hasStep = false;
        int direction = 0, hold = 0, step = 0;
    };

    void timerCallback() override { updateDisplay(); }

    /** Any thread: queues a change for the audio thread. */
    void postCommand (CommandType t, int value = 0) noexcept;
    void applyPendingCommands() noexcept;
    void applyBacklog (const Backlog& b) noexcept;
    void applyCommand (const Command& c) noexcept;

    void resetState() noexcept;
    void clearAndStop() noexcept;
    void resetStepPosition() noexcept;
    void setDisplayedStep (int step) noexcept { displayedStep.store (step, std::memory_order_relaxed); }

    bool acceptsChannel (int channel) const noexcept;

    void playNextStep() noexcept;
    void stopCurrentNotes() noexcept;
    int sendNoteOn (NoteWithChannel note) noexcept;
    bool isNextStepSilent() const noexcept;
    void noteOffAfter (int eventId, int samples) noexcept;

    /** A slider pack's value; 0 outside it. Marks nothing. */
    float readStepValue (const ScriptingApi::Content::ScriptSliderPack* pack, int index) const noexcept;
    int numSliders (const ScriptingApi::Content::ScriptSliderPack* pack) const noexcept;
    /** A control's value as an int in its range; the fallback when it is not a finite number. */
    int intValue (const ScriptComponent* c, int fallback = 0, int minValue = std::numeric_limits<int>::min(),
                  int maxValue = std::numeric_limits<int>::max()) const noexcept;

    // Audio thread.
    NoteList<128> userHeldKeys, userHeldKeysSorted, releasedWhileHolding;
    NoteList<256> sequence, sequenceSorted;
    NoteList<128> sequenceStaging;
    std::array<int, 256> tiedEventIds {};
    int numTiedEventIds = 0;
    std::array<uint16_t, 128> chordEventIds {};
    int numChordEventIds = 0;
    uint16_t lastStepFirstId = 0;
    int lastStepCount = 0;

    NoteWithChannel currentNote;
    int currentVelocity = 0;
    int currentNoteLengthSamples = 0;
    int minNoteLengthSamples = 0;
    double stepDurationSeconds = 1.0;
    static constexpr double minStepDurationSeconds = 0.04;
    int currentIndex = 0, direction = 1, currentStep = 0, stepsSinceReset = 0;
    int directionMode = 1;
    bool randomDirection = false, playing = false, tiePending = false, swingToggle = false;
    double lastChordStartTime = 0.0;
    bool holdActive = false;
    std::array<uint8_t, 17> mpeSlide {}, mpePress {};
    std::array<uint16_t, 17> mpeGlide {};
    juce::Random random;

    // Written by the control handlers, read by the audio thread.
    std::atomic<int> inputChannel { 0 }, outputChannel { 0 };
    std::atomic<bool> consumeInputNotes { true }, mpeEnabled { false };
    std::atomic<int> mpeStartChannel { 2 }, mpeEndChannel { 16 };

    std::atomic<int> displayedStep { 0 };
    int lastShownStep = -1;

    juce::AbstractFifo commandFifo { commandQueueSize };
    std::array<Command, commandQueueSize> commands {};
    Backlog backlog;                 // under commandWriteLock
    std::atomic<bool> backlogPending { false };
    juce::SpinLock commandWriteLock; // writers from several threads; the reader only tries it
    bool initialised = false;

    // The controls, made once in the first onInit and found again later.
    ScriptComponent *bypassButton = nullptr, *resetButton = nullptr, *numStepSlider = nullptr, *stepReset = nullptr,
                    *stepSkipSlider = nullptr, *sortKeysButton = nullptr, *speedKnob = nullptr, *sequenceComboBox = nullptr,
                    *octaveRange = nullptr, *shuffle = nullptr, *currentValue = nullptr, *enableTie = nullptr,
                    *channelSelector = nullptr, *outputChannelSelector = nullptr, *mpeStart = nullptr, *mpeEnd = nullptr,
                    *holdButton = nullptr;
    ScriptingApi::Content::ScriptSliderPack *semiToneSliderPack = nullptr, *velocitySliderPack = nullptr,
                                            *lengthSliderPack = nullptr;

    JUCE_DECLARE_WEAK_REFERENCEABLE (Arpeggiator)
};

} // namespace taiv
