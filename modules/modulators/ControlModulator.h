#pragma once

#include "modules/MPEData.h"
#include "data/Table.h"
#include "modules/Modulators.h"
#include "modules/ProcessorWithExternalData.h"
#include "modules/modulators/ValueSmoother.h"

#include <atomic>

namespace taiv
{

/** A control value from one MIDI controller, aftertouch (128) or the pitch wheel
    (129), optionally through a table and inverted, glided to by a smoother.
    Events and blocks on the audio thread; setters from any thread write plain
    values or go through the smoother's lock. While MPE is on only channel 1
    counts. */
class ControlModulator : public TimeVariantModulator,
                         public LookupTableProcessor,
                         public MidiControllerAutomationHandler::MPEData::Listener
{
public:
    enum Parameters
    {
        Inverted = 0,
        UseTable,
        ControllerNumber,
        SmoothTime,
        DefaultValue,
        numParameters
    };

    static constexpr int aftertouchNumber = 128;
    static constexpr int pitchWheelNumber = 129;

    ControlModulator (MainControllerBase* mc, const juce::String& id, int numVoices, Modulation::Mode m);
    ~ControlModulator() override;

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    juce::Identifier getType() const override { return "MidiController"; }
    juce::String getName() const override { return "Midi Controller"; }
    juce::String getDescription() const override { return "Creates a modulation signal from MIDI-CC messages."; }

    float getAttribute (int index) const override;
    void setInternalAttribute (int index, float newValue) override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;

    void handleEvent (const TaivEvent& e) override;
    void calculateBlock (int startSample, int numSamples) override;
    void linkedDataChanged (DataType, int) override;
    void onMpeModeChanged (bool isEnabled) override { mpeEnabled = isEnabled; }

    /** While on, the next controller, aftertouch or pitch-wheel event chooses the source. */
    void enableLearnMode() noexcept { learnMode = true; }
    bool isLearnModeOn() const noexcept { return learnMode; }

    float getTargetValue() const noexcept { return targetValue.load(); }
    float getCurrentValue() const noexcept { return currentValue; }
    const ValueSmoother& getSmoother() const noexcept { return smoother; }

private:
    std::atomic<bool> mpeEnabled { false };
    int controllerNumber = 1;
    float defaultValue = 0.0f;
    bool inverted = false;
    float smoothTime = 200.0f;
    bool useTable = false;
    std::atomic<bool> learnMode { false };
    float inputValue = 0.0f;
    std::atomic<float> targetValue { 1.0f };
    float currentValue = 1.0f;
    ValueSmoother smoother;
    SampleLookupTable* table = nullptr;

};

/** The pitch wheel as a monophonic control value, optionally through a table
    and inverted, glided to by a smoother; 0.5 before any bend. While MPE is on
    only channel 1 counts. */
class PitchwheelModulator : public TimeVariantModulator,
                            public LookupTableProcessor,
                            public MidiControllerAutomationHandler::MPEData::Listener
{
public:
    enum Parameters
    {
        Inverted = 0,
        UseTable,
        SmoothTime,
        numParameters
    };

    PitchwheelModulator (MainControllerBase* mc, const juce::String& id, int numVoices, Modulation::Mode m);
    ~PitchwheelModulator() override;

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    juce::Identifier getType() const override { return "PitchWheel"; }
    juce::String getName() const override { return "Pitch Wheel Modulator"; }
    juce::String getDescription() const override { return "Creates a monophonic modulation signal from the pitch-wheel"; }

    float getAttribute (int index) const override;
    void setInternalAttribute (int index, float newValue) override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;

    void handleEvent (const TaivEvent& e) override;
    void calculateBlock (int startSample, int numSamples) override;
    void onMpeModeChanged (bool isEnabled) override { mpeEnabled = isEnabled; }

    float getTargetValue() const noexcept { return targetValue.load(); }

private:
    std::atomic<bool> mpeEnabled { false };
    bool inverted = false, useTable = false;
    float smoothTime = 200.0f;
    float inputValue = 0.5f;
    std::atomic<float> targetValue { 0.5f };
    float currentValue = 0.5f;
    ValueSmoother smoother;

};

} // namespace taiv
