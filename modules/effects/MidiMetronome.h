#pragma once

#include "modules/EffectProcessor.h"
#include "modules/MetronomeSource.h"

namespace taiv
{

/** Adds a click on every beat of the followed player's sequence, an octave
    higher on the first beat of a bar: a decaying sine with decaying noise.
    Audio thread; attribute changes are plain stores. */
class MidiMetronome : public MasterEffectProcessor
{
public:
    enum Parameters
    {
        Enabled = 0,
        Volume,
        NoiseAmount,
        numParameters
    };

    MidiMetronome (MainControllerBase* mc, const juce::String& id);

    juce::Identifier getType() const override { return "MidiMetronome"; }
    juce::String getName() const override { return "MidiMetronome"; }
    juce::String getDescription() const override { return "A simple metronome that connects to a MIDI player."; }

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;
    float getAttribute (int index) const override;
    float getDefaultValue (int index) const override;
    void setInternalAttribute (int index, float newValue) override;
    bool hasTail() const override { return false; }
    void setSoftBypass (bool, bool) override {}
    void applyEffect (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) override;

    /** Connects to a module that can be followed; anything else disconnects. */
    void connectTo (Processor* p);
    Processor* getConnectedPlayer() const noexcept { return playerModule.get(); }

    double getPhaseIncrement() const noexcept { return phaseIncrement; }
    int getLastBeat() const noexcept { return lastBeat; }
    float getClickGain() const noexcept { return clickGain; }

private:
    juce::WeakReference<Processor> playerModule;
    juce::WeakReference<MetronomeSource> player;
    float clickGain = 0.0f;
    int lastBeat = -1;
    float noiseAmount = 0.5f;
    float volume = 0.25f;
    bool enabled = false;
    double beatPosition = 0.0;
    double phase = 0.0;
    double phaseIncrement = 0.0;
    int numerator = 4;
    int denominator = 4;
};

} // namespace taiv
