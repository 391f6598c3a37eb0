#pragma once

#include "core/MainControllerBase.h"
#include "core/events/TaivEventBuffer.h"
#include "modules/EffectProcessorChain.h"
#include "modules/ModulationChainList.h"
#include "modules/ProcessorDocumentation.h"
#include "modules/RoutableProcessor.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <memory>
#include <optional>

namespace taiv
{

class MidiProcessorChain;
class ModulatorChain;
class ModulatorSynthVoice;
class ModulatorSynthSound;

/** Base of every sound generator: voices, its MIDI, gain, pitch and effect chains,
    attributes and state, and a routing matrix into its parent's buffer. Renders on
    the audio thread without locks or allocation; other threads prepare it under the audio lock. */
class ModulatorSynth : public juce::Synthesiser,
                       public Processor,
                       public RoutableProcessor
{
public:
    enum Parameters
    {
        Gain = 0,
        Balance,
        VoiceLimit,
        KillFadeTime,
        numModulatorSynthParameters
    };

    enum InternalChains
    {
        MidiProcessor = 0,
        GainModulation,
        PitchModulation,
        EffectChain,
        numInternalChains
    };

    enum EditorStates
    {
        OverviewFolded = Processor::numEditorStates,
        MidiProcessorShown,
        GainModulationShown,
        PitchModulationShown,
        EffectChainShown,
        numModulatorSynthEditorStates
    };

    static constexpr int numVoiceSlots = 256;
    static constexpr int numSynthTimers = 4;
    static constexpr int clockSpeedOff = 0xFFF;

    /** A fixed list of 256 pointers whose count stops at 255, so that adding
        and removing on the audio thread never allocates. */
    template <typename T>
    class FixedList
    {
    public:
        static constexpr int maxCount = numVoiceSlots - 1;

        /** Appends unless the list is full; false when it was dropped. */
        bool add (T* item) noexcept
        {
            if (count >= maxCount)
                return false;

            slots[(size_t) count++] = item;
            return true;
        }

        bool addIfNotAlreadyThere (T* item) noexcept { return contains (item) || add (item); }

        /** Each occurrence is replaced by the last entry, whose slot is cleared. */
        void remove (const T* item) noexcept
        {
            for (int i = 0; i < count;)
            {
                if (slots[(size_t) i] == item)
                {
                    --count;
                    slots[(size_t) i] = slots[(size_t) count];
                    slots[(size_t) count] = nullptr;
                }
                else
                {
                    ++i;
                }
            }
        }

        bool contains (const T* item) const noexcept
        {
            for (int i = 0; i < count; ++i)
                if (slots[(size_t) i] == item)
                    return true;

            return false;
        }

        void clear() noexcept
        {
            for (int i = 0; i < count; ++i)
                slots[(size_t) i] = nullptr;

            count = 0;
        }

        /** Cuts the list to n entries (never grows it). */
        void truncate (int n) noexcept { count = juce::jlimit (0, count, n); }

        int size() const noexcept { return count; }
        bool isEmpty() const noexcept { return count == 0; }
        T* operator[] (int i) const noexcept { return juce::isPositiveAndBelow (i, count) ? slots[(size_t) i] : nullptr; }
        T* const* begin() const noexcept { return slots.data(); }
        T* const* end() const noexcept { return slots.data() + count; }

    private:
        std::array<T*, (size_t) numVoiceSlots> slots {};
        int count = 0;
    };

    using SoundList = FixedList<ModulatorSynthSound>;
    using VoiceList = FixedList<ModulatorSynthVoice>;

    /** Chooses the sounds of a note-on instead of the generator's own tests
        (the sampler's round-robin groups). Audio thread; never allocates. */
    class SoundCollectorBase
    {
    public:
        virtual ~SoundCollectorBase() = default;
        virtual void collectSounds (const TaivEvent& e, SoundList& soundsToBeStarted) = 0;
    };

    /** The help texts of a generator's parameters and chains. */
    class Documentation : public ProcessorDocumentation
    {
    public:
        Documentation();
    };

    //==============================================================================
    /** Derived constructors add their chains and parameters, then call
        finaliseModulationChains() once. */
    ModulatorSynth (MainControllerBase* mc, const juce::String& id, int numVoices);
    ~ModulatorSynth() override;

    using Processor::getSampleRate;

    //==============================================================================
    // juce::Synthesiser
    void noteOn (int midiChannel, int midiNoteNumber, float velocity) override;

    /** A voice that is being killed first, otherwise JUCE's choice. */
    juce::SynthesiserVoice* findVoiceToSteal (juce::SynthesiserSound* sound, int midiChannel, int midiNoteNumber) const override;

    //==============================================================================
    // Processor and RoutableProcessor
    virtual std::unique_ptr<ProcessorDocumentation> createDocumentation() const;

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;
    float getAttribute (int index) const override;
    void setInternalAttribute (int index, float newValue) override;
    float getDefaultValue (int index) const override;
    Processor* getChildProcessor (int index) override;
    const Processor* getChildProcessor (int index) const override;
    int getNumChildProcessors() const override { return numInternalChains; }
    int getNumInternalChains() const override { return numInternalChains; }

    /** Voices started and not yet taken out of the active list. */
    virtual int getNumActiveVoices() const;

    //==============================================================================
    // Rendering (audio thread)

    /** The whole block: events, segments between them, master effects, then
        into the output through the routing matrix. */
    virtual void renderNextBlockWithModulators (juce::AudioBuffer<float>& outputBuffer, const TaivEventBuffer& inputEvents);

    /** Monophonic values of every chain and of the voice effects for a segment. */
    virtual void renderMonophonicModulation (int startSample, int numSamples);

    /** Peak levels of the internal buffer for the root chain's meters. */
    virtual void updateOutputPeakValues (int numSamples);

    /** The module's levels from a range of any buffer (generators without voices). */
    void updateOutputPeakValues (const juce::AudioBuffer<float>& b, int startSample, int numSamples);

    juce::Colour getColour() const override { return juce::Colour (0xFF414141); }

    /** Every event passes the modulation chains and effects before it is acted on. */
    virtual void dispatchEventToChains (const TaivEvent& e);

    /** Starts the chains and effects for the voice about to play the event. */
    virtual void preStartVoice (int voiceIndex, const TaivEvent& e);

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void numSourceChannelsChanged() override;
    void numDestinationChannelsChanged() override;
    void connectionChanged() override {}
    void setBypassed (bool shouldBeBypassed, juce::NotificationType notify = juce::sendNotification) override;

    //==============================================================================
    // Voices and notes

    /** Every voice back to free at once; takes the audio lock while in the tree. */
    virtual void resetAllVoices();

    /** Fades every active voice out; only sets flags. */
    virtual void killAllVoices();

    virtual bool hasActiveVoicesOrTail();
    virtual void setVoiceLimit (int newVoiceLimit);
    virtual bool soundCanBePlayed (ModulatorSynthSound* sound, int midiChannel, int midiNoteNumber, float velocity);
    virtual int collectSoundsToBeStarted (const TaivEvent& e);
    virtual void noteOffForEvent (const TaivEvent& e);

    /** Adds a "DefaultEnvelope" to the gain chain when it has no envelope. */
    virtual void addDefaultGainEnvelope();

    virtual void clearInternalBuffer();
    virtual void handleRetriggeredNote (ModulatorSynthVoice* voice);

    /** Kills the oldest voices until there is room; true when one was killed. */
    virtual bool killVoicesAboveLimit (int numVoicesNeeded);

    /** Generators whose voices end with their gain envelope refuse to start
        voices without one. */
    virtual bool requiresGainEnvelope() const { return true; }

    //==============================================================================
    void noteOnForEvent (const TaivEvent& e);
    int killOldestVoice (bool fadeOut);
    int killVoiceAndSiblings (ModulatorSynthVoice* voice, bool fadeOut);
    void startVoiceWithSound (ModulatorSynthVoice* voice, ModulatorSynthSound* sound, const TaivEvent& e);

    /** Fills the event buffer for the block: incoming, timer and transport
        events through the MIDI processor chain, sorted, future events in and out. */
    void processIncomingEvents (const TaivEventBuffer& inputEvents, int numSamples);

    /** Adds the TimerEvents of one synth timer that fall into the block. */
    void insertTimerEvents (int timerIndex, int numSamples);

    /** Off the common block's code: the TimerEvents of every due timer while
        a script runs timers, and the root chain's MIDI start, stop and clock
        events while the host plays or has just stopped. */
    void insertDueTimerEvents (int numSamples);
    void insertTransportEvents (const juce::AudioPlayHead::CurrentPositionInfo& position, int numSamples);

    void renderActiveVoices (int startSample, int numSamples);

    /** Takes the voices that reset themselves out of the active list. Audio thread. */
    void removePendingVoices() noexcept;
    void renderSingleVoice (ModulatorSynthVoice* voice, int startSample, int numSamples);
    void applySegmentModulation (int startSample, int numSamples);
    void handleEventInRenderLoop (const TaivEvent& e);

    //==============================================================================
    /** Builds the chains of the chain list; derived constructors call it once. */
    void finaliseModulationChains();

    /** Fades the master effects out (or back to their own state) at once; the
        flag itself changes on the sample-loading thread. */
    void setSoftBypass (bool shouldBeSoftBypassed, bool = false);
    bool isSoftBypassed() const noexcept { return softBypassed.load(); }

    /** Applies the bypass flag to the master effects again; loading thread. */
    void updateSoftBypassState() { setSoftBypass (isBypassed()); }

    //==============================================================================
    // Scripting: synth timers, clock, retrigger

    /** The first timer whose interval is 0; -1 when all four run. */
    int getFreeTimerSlot() const noexcept;

    /** From 0.004 seconds on the timer runs from nextCallbackTime (controller
        uptime in seconds); a shorter interval stops it. */
    void startSynthTimer (int timerIndex, double intervalSeconds, double nextCallbackTime) noexcept;
    void stopSynthTimer (int timerIndex) noexcept;
    void stopAllSynthTimers() noexcept;
    double getTimerInterval (int timerIndex) const noexcept;
    double getNextTimerCallbackTime (int timerIndex) const noexcept;
    bool areSynthTimersEnabled() const noexcept { return synthTimersEnabled.load(); }

    /** 1, 2, 4, 8, 16 or 32 ticks per quarter note; 0 switches the clock off. */
    juce::Result setClockSpeed (int speed);
    int getClockSpeedExponent() const noexcept { return clockSpeedExponent; }

    void setShouldKillRetriggeredNote (bool shouldKill) noexcept { killRetriggeredNote = shouldKill; }
    bool shouldKillRetriggeredNote() const noexcept { return killRetriggeredNote; }

    //==============================================================================
    ModulatorChain* getGainChain() const noexcept { return gainChain; }
    ModulatorChain* getPitchChain() const noexcept { return pitchChain; }
    MidiProcessorChain* getMidiProcessorChain() const noexcept { return midiProcessorChain.get(); }
    EffectProcessorChain& getEffectChain() noexcept { return *effectChain; }
    const EffectProcessorChain& getEffectChain() const noexcept { return *effectChain; }
    ModulationChainList& getModulationChains() noexcept { return modChains; }
    const ModulationChainList& getModulationChains() const noexcept { return modChains; }
    TaivEventBuffer& getEventBuffer() noexcept { return eventBuffer; }
    const TaivEventBuffer& getEventBuffer() const noexcept { return eventBuffer; }
    juce::AudioBuffer<float>& getInternalBuffer() noexcept { return internalBuffer; }

    /** Voices that reset themselves; taken out of the active list at the next voice render. */
    void addToPendingRemoval (ModulatorSynthVoice* voice) noexcept { pendingRemovalVoices.addIfNotAlreadyThere (voice); }
    const VoiceList& getActiveVoices() const noexcept { return activeVoices; }
    const VoiceList& getPendingRemovalVoices() const noexcept { return pendingRemovalVoices; }
    const SoundList& getSoundsToBeStarted() const noexcept { return soundsToBeStarted; }
    ModulatorSynthVoice* getCurrentVoice() const noexcept { return currentVoice; }
    ModulatorSynthVoice* getVoiceAt (int index) const;

    void setSoundCollector (std::unique_ptr<SoundCollectorBase> c) { soundCollector = std::move (c); }
    SoundCollectorBase* getSoundCollector() const noexcept { return soundCollector.get(); }

    /** The owning group, or null; a group disables the MIDI and effect chains of its children. */
    ModulatorSynth* getGroup() const noexcept { return group; }
    void setGroup (ModulatorSynth* newGroup) noexcept { group = newGroup; }

    void setInternalChainDisabled (int chainIndex, bool isDisabled) noexcept { disabledChains.setBit (chainIndex, isDisabled); }
    bool isInternalChainDisabled (int chainIndex) const noexcept { return disabledChains[chainIndex]; }

    juce::uint32 getIconColour() const noexcept { return iconColour; }
    void setIconColour (juce::uint32 argb) noexcept { iconColour = argb; }

    int getVoiceLimit() const noexcept { return voiceLimit.load (std::memory_order_relaxed); }
    int getEffectiveVoiceLimit() const noexcept { return effectiveVoiceLimit.load (std::memory_order_relaxed); }
    float getGain() const noexcept { return gain.load(); }
    float getBalance (bool getRightChannel) const noexcept { return getRightChannel ? rightBalanceGain.load() : leftBalanceGain.load(); }
    float getKillFadeFactor() const noexcept { return killFadeFactor; }
    bool isUsingPitchFadeBuffer() const noexcept { return pitchFadeBufferUsed; }
    float getMidiInputActivity() const noexcept { return midiInputActivity; }
    bool isRequiringGainEnvelope() const noexcept { return requiresGainEnvelopeFlag; }

    /** The pitch values the current voice reads for the segment: the fade ramp,
        the pitch chain's voice values or null (then the uptime delta holds it). */
    const float* getPitchValuesForVoice() const noexcept;

    /** For a synth group that renders this generator's voices: the pitch
        chain's scratch array (indexed by sample), the current voice's pitch
        values to change in place, and whether the voice reads the scratch
        array as its pitch values. Audio thread. */
    float* getPitchScratchBuffer() noexcept;
    float* getWritablePitchValuesForVoice() noexcept { return const_cast<float*> (getPitchValuesForVoice()); }
    void setPitchScratchBufferUsed (bool used) noexcept { pitchFadeBufferUsed = used; }

    /** A voice without the voice lock, for the audio thread: the voice list
        is fixed once the generator runs. */
    ModulatorSynthVoice* getVoiceUnlocked (int index) const noexcept;

    /** What an event's gain byte and detune make of a voice's gain and pitch:
        a note-on starts there, a fade moves there. */
    static float gainFactorOf (const TaivEvent& e) noexcept;
    static double pitchFactorOf (const TaivEvent& e) noexcept;

    /** The gain values of the current voice, or null for the constant. */
    const float* getGainValuesForVoice() const noexcept;
    float getConstantGainModValue() const noexcept;

    //==============================================================================
    /** The user's voice-amount setting (1, 2, 4 or 8) when the controller keeps
        global settings, else 1. */
    virtual int getVoiceAmountMultiplier() const;

    /** The controller has no MPE data yet: off until it does. */
    virtual bool isMpeEnabled() const { return false; }

protected:
    /** Times a step of the render for the debug log; nothing while it is off. */
    struct PerformanceProbe
    {
        PerformanceProbe (ModulatorSynth& s, int location)
        {
            if (auto* mc = s.getMainController())
                watch.emplace (mc->getDebugLogger(), &s, location);
        }

        std::optional<ScopedPerformanceWatch> watch;
    };

    /** Adds each internal channel to the output channel its connection names,
        with or without the generator's gain and balance. */
    void addInternalChannelsToOutput (juce::AudioBuffer<float>& outputBuffer, int numSamples, bool applyGainAndBalance = false);

    ModulationChainList modChains;
    std::unique_ptr<SoundCollectorBase> soundCollector;
    juce::AudioBuffer<float> internalBuffer { 2, 0 };
    ModulatorChain* gainChain = nullptr;
    ModulatorChain* pitchChain = nullptr;
    std::unique_ptr<MidiProcessorChain> midiProcessorChain;
    std::unique_ptr<EffectProcessorChain> effectChain;
    juce::BigInteger disabledChains;
    ModulatorSynthVoice* currentVoice = nullptr;

    /** Off for a container whose render reads neither its own buffer nor its
        modulation values: preparing it sizes neither for the block. */
    bool rendersOwnVoices = true;

private:
    void applyKillFadeTime();

    /** JUCE keeps its pedal and pitch-wheel state for channels 1 to 16 only. */
    static int toMidiChannel (int channel) noexcept { return juce::jlimit (1, 16, channel); }

    bool requiresGainEnvelopeFlag = true;
    juce::uint32 iconColour = 0;
    int clockSpeedExponent = clockSpeedOff;
    int lastClockGridIndex = 0;
    // Set from a script or the sampler's group settings while notes start.
    std::atomic<int> voiceLimit { 64 };
    std::atomic<int> effectiveVoiceLimit { 64 };
    bool pitchFadeBufferUsed = false;
    bool killRetriggeredNote = true;
    std::array<std::atomic<double>, numSynthTimers> timerIntervals;
    std::array<std::atomic<double>, numSynthTimers> nextTimerCallbackTimes;
    ModulatorSynth* group = nullptr;
    std::atomic<float> gain { 0.25f };
    std::atomic<float> balance { 0.0f };
    std::atomic<float> leftBalanceGain { 1.0f };
    std::atomic<float> rightBalanceGain { 1.0f };
    std::atomic<float> killFadeTime { 20.0f };
    float killFadeFactor = 0.5f;

    // Every block's event step reads these, on the event buffer's count's line.
    std::atomic<bool> synthTimersEnabled { false };
    float midiInputActivity = 0.0f;
    bool lastTransportPlaying = false;
    std::atomic<bool> softBypassed { false };

protected:
    // The large members come after the small ones that every block reads, so
    // that those share a page (the event buffer's count leads it).
    TaivEventBuffer eventBuffer;
    VoiceList activeVoices;
    SoundList soundsToBeStarted;
    VoiceList pendingRemovalVoices;

private:
    // The step counts of the last volume and pitch fades per voice index: a
    // repeated fade with the same target and time does not restart.
    std::array<int, (size_t) numVoiceSlots> lastGainFadeSteps {};
    std::array<int, (size_t) numVoiceSlots> lastPitchFadeSteps {};

    JUCE_DECLARE_NON_COPYABLE (ModulatorSynth)
};

} // namespace taiv
