#pragma once

#include "modules/Processor.h"
#include "core/events/TaivEvent.h"
#include "core/notify/LambdaBroadcaster.h"
#include "core/threads/LockFreeDispatcher.h"
#include "core/threads/RelaxedAtomic.h"
#include "modules/PlotterQueue.h"
#include "modules/VoiceResetter.h"

#include <atomic>
#include <bitset>
#include <cstdint>

namespace taiv
{

/** What every modulator and modulator chain carries once: how its values combine
    (the mode), how strongly it acts (intensity with its ramp) and whether it is
    bipolar. Any thread sets the intensity as one relaxed atomic word; the ramp
    belongs to the audio thread, which heads it for a new value at the start of
    its next block. */
class Modulation
{
public:
    enum Mode
    {
        GainMode = 0, ///< values multiply, neutral 1.0
        PitchMode,    ///< values add in octaves, the result is 2 to the power of the sum
        PanMode,      ///< values add, neutral 0.0
        GlobalMode,   ///< the chain of a global modulator container: bipolar values replace, others multiply
        numModes
    };

    /** A ramped copy of the intensity, stepped by the modulators that ramp. */
    struct IntensityRamp
    {
        float current = 0.0f;
        float target = 0.0f;
        int remainingSteps = 0;
        float stepSize = 0.0f;
        int rampLength = 0;
    };

    explicit Modulation (Mode m);
    virtual ~Modulation();

    virtual Processor* getProcessor() = 0;
    virtual bool shouldUpdateDisplayValue() const { return true; }

    /** Stores the mode and broadcasts it as the notification type says. */
    virtual void setMode (Mode newMode, juce::NotificationType notify);

    Mode getMode() const noexcept { return mode; }
    bool isAdditiveMode() const noexcept { return mode != GainMode; }

    float getIntensity() const noexcept { return intensity; }

    /** Sets the intensity from any thread; the ramp heads for it over its
        current length from the next block on. */
    void setIntensity (float newIntensity) noexcept { intensity = newIntensity; }

    /** Audio thread, at the start of a block (applyTimeModulation does it):
        heads the ramp for an intensity set since the last block, or jumps
        there when the ramp has no length. */
    void followIntensity() noexcept;

    bool isBipolar() const noexcept { return bipolar; }
    void setIsBipolar (bool shouldBeBipolar) noexcept { bipolar = shouldBeBipolar; }

    /** The value with this modulation's intensity applied, as its mode counts it:
        v * i + (1 - i) in gain mode, b(v) * i in the additive modes. */
    float applyIntensity (float value) const noexcept;

    /** b(v): 2v - 1 when bipolar, v otherwise. */
    float getBipolarValue (float value) const noexcept { return bipolar ? 2.0f * value - 1.0f : value; }

    const IntensityRamp& getIntensityRamp() const noexcept { return intensityRamp; }

    /** The value of a table point as text: "50%" for 0.5 (halves to even). */
    static juce::String getValueAsPercentageText (float value);

    /** Message thread: shows this modulation's values in a plotter (null disconnects).
        The plotter's mode follows the modulation's: gain 0, pitch 1, pan 2. */
    void setPlotter (PlotterQueue* newPlotter);
    PlotterQueue* getPlotter() const noexcept { return activePlotter.load (std::memory_order_acquire); }

    /** Audio thread: appends a block of values to the plotter, if one is attached.
        Never waits or allocates; values that do not fit are dropped. */
    void feedPlotter (const float* values, int numValues) noexcept
    {
        if (auto* q = activePlotter.load (std::memory_order_acquire))
            q->push (values, numValues);
    }

    /** The same for a block of one constant value. */
    void feedPlotterConstant (float value, int numValues) noexcept;

    LambdaBroadcaster<int> modeBroadcaster;

protected:
    /** Prepares the 50 ms intensity ramp for a sample rate. */
    void prepareIntensityRamp (double sampleRate) noexcept;

    /** Drops the ramp, so the intensity changes at once from now on. */
    void makeIntensityRampInstant() noexcept;

    Mode mode;
    IntensityRamp intensityRamp;
    juce::ReferenceCountedObjectPtr<juce::ReferenceCountedObject> displayLink;

    // The audio thread reads only the raw pointer; the counted references keep the
    // queue alive while it may still be fed. A disconnected queue is kept until the
    // next change (or this modulation's end), long after any push in flight.
    std::atomic<PlotterQueue*> activePlotter { nullptr };
    PlotterQueue::Ptr plotterRef, retiredPlotterRef;
    RelaxedAtomic<float> intensity;
    bool bipolar;
};

/** The module base of modulators. Built and edited on the threads that change the
    tree; handleEvent runs on the audio thread and never allocates. */
class Modulator : public Processor
{
public:
    Modulator (MainControllerBase* mc, const juce::String& id, int numVoices);

    virtual void handleEvent (const TaivEvent& e) = 0;

    /** Stores the colour and gives each child module the colour with 80 % of its alpha. */
    virtual void setColour (juce::Colour c);

    juce::Colour getColour() const override { return colour; }
    int getNumChildProcessors() const override { return 0; }

    /** Hands the constrainer to the factory of every internal modulator chain and
        on to their modulators. */
    void setConstrainerForAllInternalChains (BaseConstrainer* c);

    /** A bypass changed on the audio thread is told on the message thread:
        one telling per modulator at a time, however often the audio thread
        changes it meanwhile, its place made here, so that the post takes no
        memory there however far behind the message thread is. */
    MainControllerBase::LockFreeDispatcher::StandingPost bypassChangeToTell;

protected:
    juce::Colour colour { (juce::uint32) 0 };
};

/** Modulation started and stopped with each voice of the owner. */
class VoiceModulation : public virtual Modulation
{
public:
    explicit VoiceModulation (int numVoices);

    virtual float startVoice (int voiceIndex) = 0;
    virtual void stopVoice (int voiceIndex) = 0;
    virtual void allNotesOff();

    int getVoiceCount() const noexcept { return voiceCount; }
    int getLastStartedVoice() const noexcept { return lastStartedVoice; }
    void setLastStartedVoice (int v) noexcept { lastStartedVoice = v; }
    int getCurrentVoice() const noexcept { return currentVoice; }
    void setCurrentVoice (int v) noexcept { currentVoice = v; }

protected:
    const int voiceCount;
    int lastStartedVoice = 0;
    int currentVoice = -1;
};

/** Modulation computed per audio block into a buffer of values. */
class TimeModulation : public virtual Modulation
{
public:
    TimeModulation();

    /** Writes the values of a sample range into the buffer; audio thread. */
    virtual void calculateBlock (int startSample, int numSamples) = 0;
    virtual float* getCalculatedValues() { return internalBuffer.getWritePointer (0); }
    virtual void prepareToModulate (double sampleRate);

    /** Whether the module has been prepared once. */
    virtual bool isInitialised();

    /** Folds this modulator's block over [start, start + num) into the
        destination as its mode says, stepping the intensity ramp while it
        runs. The block itself is changed on the way. Audio thread; never
        allocates. */
    void applyTimeModulation (float* destination, int startSample, int numSamples) noexcept;

    double getModulationSampleRate() const noexcept { return modulationSampleRate; }

    /** Points the block output at outside memory (one channel of numSamples);
        no allocation. The owning chain hands each modulator its scratch array. */
    void setOutputBuffer (float* data, int numSamples) noexcept { internalBuffer.setDataToReferTo (&data, 1, numSamples); }

protected:
    juce::AudioBuffer<float> internalBuffer;
    double modulationSampleRate = -1.0;
};

/** One value per voice, computed at note-on. */
class VoiceStartModulator : public Modulator, public VoiceModulation
{
public:
    VoiceStartModulator (MainControllerBase* mc, const juce::String& id, int numVoices);

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;
    Processor* getChildProcessor (int) override { return nullptr; }
    const Processor* getChildProcessor (int) const override { return nullptr; }
    int getNumChildProcessors() const override { return 0; }

    void handleEvent (const TaivEvent& e) override;
    float startVoice (int voiceIndex) override;
    Processor* getProcessor() override { return this; }
    void stopVoice (int voiceIndex) override;

    /** A voice this modulator has no slot for reads 1. */
    virtual float getVoiceStartValue (int voiceIndex) const
    {
        return juce::isPositiveAndBelow (voiceIndex, (int) voiceValues.size()) ? voiceValues[(size_t) voiceIndex] : 1.0f;
    }
    virtual float calculateVoiceStartValue (const TaivEvent& e) = 0;

protected:
    float pendingValue = 1.0f;
    std::vector<float> voiceValues;
};

/** One block of values shared by all voices. */
class TimeVariantModulator : public Modulator, public TimeModulation
{
public:
    TimeVariantModulator (MainControllerBase* mc, const juce::String& id, int numVoices);

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;
    Processor* getProcessor() override { return this; }
};

/** One block of values per voice with a state per voice; optionally monophonic. */
class EnvelopeModulator : public Modulator, public VoiceModulation, public TimeModulation
{
public:
    enum Parameters
    {
        Monophonic = 0,
        Retrigger,
        numParameters
    };

    /** The per-voice state of a concrete envelope. */
    class ModulatorState
    {
    public:
        explicit ModulatorState (int voice) : index (voice) {}
        virtual ~ModulatorState() = default;
        const int index;
    };

    EnvelopeModulator (MainControllerBase* mc, const juce::String& id, int numVoices);

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;
    float getAttribute (int index) const override;
    float getDefaultValue (int index) const override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void setInternalAttribute (int index, float newValue) override;
    void handleEvent (const TaivEvent& e) override;

    virtual bool isPlaying (int voiceIndex) const = 0;
    virtual void reset (int /*voiceIndex*/) {}

    /** True for an envelope whose values are always 1.0 (one that only
        decides when voices end): a gain chain can leave it out of its sums. */
    virtual bool alwaysGivesOne() const noexcept { return false; }

    Processor* getProcessor() override { return this; }
    float startVoice (int) override { return 1.0f; }
    void stopVoice (int) override {}
    bool shouldUpdateDisplayValue() const override;
    virtual ModulatorState* createVoiceState (int voiceIndex) const = 0;

    bool isMonophonic() const noexcept { return monophonic; }
    bool shouldRetrigger() const noexcept { return retrigger; }
    int getNumPressedKeys() const noexcept { return numPressedKeys; }
    bool isKeyHeld (int noteNumber) const { return juce::isPositiveAndBelow (noteNumber, 128) && heldKeys[(size_t) noteNumber]; }

protected:
    bool monophonic = false;
    bool retrigger = true;
    juce::OwnedArray<ModulatorState> voiceStates;
    std::bitset<128> heldKeys;
    int numPressedKeys = 0; // all 128 keys can be held at once
};

} // namespace taiv

