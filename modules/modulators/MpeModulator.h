#pragma once

#include "modules/MPEData.h"
#include "data/Table.h"
#include "modules/Modulators.h"
#include "modules/ProcessorWithExternalData.h"
#include "modules/modulators/ValueSmoother.h"

#include <algorithm>
#include <array>
#include <memory>

namespace taiv
{

/** One MPE gesture (pressure, slide, glide, note-on or note-off velocity) of
    the note's own MIDI channel as a smoothed curve per voice, mapped through a
    table. Works only while it is connected in the controller's MPE data and
    MPE is on; otherwise it stays bypassed. Events, voices and blocks on the
    audio thread without allocation; setters from any thread. */
class MPEModulator : public EnvelopeModulator,
                     public LookupTableProcessor,
                     public MidiControllerAutomationHandler::MPEData::Modulator
{
public:
    enum Gesture
    {
        Press = 1,
        Slide,
        Glide,
        Stroke,
        Lift
    };

    enum SpecialParameters
    {
        GestureCC = EnvelopeModulator::numParameters,
        SmoothingTime,
        DefaultValue,
        SmoothedIntensity,
        numTotalParameters
    };

    static constexpr int maxActiveStates = 255;

    struct MPEState : public ModulatorState
    {
        explicit MPEState (int voiceIndex) : ModulatorState (voiceIndex) {}

        int midiChannel = -1;
        bool active = false;
        bool released = false;
        ValueSmoother smoother;
        float targetTerm = 0.0f;
        float previous = 0.0f;
        float output = 0.0f;
        float startValue = 0.0f;
    };

    MPEModulator (MainControllerBase* mc, const juce::String& id, int numVoices, Modulation::Mode m);
    ~MPEModulator() override;

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    juce::Identifier getType() const override { return "MPEModulator"; }
    juce::String getName() const override { return "MPE Modulator"; }
    juce::String getDescription() const override { return "A modulator that uses MPE messages to create a polyphonic modulation signal."; }

    float getAttribute (int index) const override;
    float getDefaultValue (int index) const override;
    void setInternalAttribute (int index, float newValue) override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;

    void handleEvent (const TaivEvent& e) override;
    float startVoice (int voiceIndex) override;
    void stopVoice (int voiceIndex) override;
    void reset (int voiceIndex) override;
    bool isPlaying (int voiceIndex) const override;
    ModulatorState* createVoiceState (int voiceIndex) const override;
    void calculateBlock (int startSample, int numSamples) override;
    void linkedDataChanged (DataType, int) override;

    void onMpeModeChanged (bool isEnabled) override;
    void onMpeModulatorConnection (Processor* modulator, bool isConnected) override;
    void resetToDefaultValues() override;

    const MPEState* getVoiceState (int voiceIndex) const noexcept { return getStateFor (voiceIndex); }

    /** The combined gesture value the last matching message gave, before the table. */
    float getLastGestureValue() const noexcept { return lastGestureValue; }

private:
    MPEState* getStateFor (int voiceIndex) const noexcept;
    float getDefaultUserValue() const;
    void clearChannelMemories() noexcept;
    void resetAllVoices();
    void addActiveState (MPEState* s) noexcept;
    void removeActiveState (MPEState* s) noexcept;
    float lookUp (float x) noexcept;

    int gesture = Press;
    float smoothingTime = -1.0f;
    float defaultValue = 0.0f;
    float smoothedIntensity = 1.0f;
    int lastChannel = -1;
    float lastNoteOnValue = 0.0f;
    float lastGestureValue = 0.0f;
    bool mpeEnabled = true;
    int monoVoiceCount = 0;
    std::array<MPEState*, 256> activeStates {};
    int numActiveStates = 0;
    std::array<float, 16> pressValues {}, slideValues {}, glideValues {};
    std::unique_ptr<MPEState> monophonicState;
};

} // namespace taiv
