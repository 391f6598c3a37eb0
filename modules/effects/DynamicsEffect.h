#pragma once

#include "dsp/dynamics/ChunkwareSimple.h"
#include "modules/EffectProcessor.h"
#include "modules/effects/EffectHelpers.h"

namespace taiv
{

/** Gate, compressor and look-ahead limiter in series, each switched on its own,
    with makeup gains and one gain meter per stage. Setters run on any thread and
    only store atomics; the audio thread hands new times and thresholds to the
    blocks at the start of its next block, so the blocks are touched by one
    thread alone. Switching the limiter crossfades over one block. */
class DynamicsEffect : public MasterEffectProcessor
{
public:
    enum Parameters
    {
        GateEnabled = 0,
        GateThreshold,
        GateAttack,
        GateRelease,
        GateReduction,
        CompressorEnabled,
        CompressorThreshold,
        CompressorRatio,
        CompressorAttack,
        CompressorRelease,
        CompressorReduction,
        CompressorMakeup,
        LimiterEnabled,
        LimiterThreshold,
        LimiterAttack,
        LimiterRelease,
        LimiterReduction,
        LimiterMakeup,
        numParameters
    };

    DynamicsEffect (MainControllerBase* mc, const juce::String& id);

    juce::Identifier getType() const override { return "Dynamics"; }
    juce::String getName() const override { return "Dynamics"; }
    juce::String getDescription() const override
    {
        return "A general purpose dynamics processor based on chunkware's SimpleCompressor";
    }

    float getAttribute (int index) const override;
    float getDefaultValue (int index) const override;
    void setInternalAttribute (int index, float newValue) override;
    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;
    bool hasTail() const override { return false; }

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void applyEffect (juce::AudioBuffer<float>& b, int startSample, int numSamples) override;

    float getCompressorMakeupGain() const noexcept { return compressorMakeupGain; }
    float getLimiterMakeupGain() const noexcept { return limiterMakeupGain; }
    bool isLimiterFadePending() const noexcept { return limiterFadePending.load(); }

    /** The latency the limiter adds, in samples (its look-ahead). */
    int getLimiterLatency() const noexcept { return (int) limiter.getLatency(); }

private:
    void applyPendingSettings() noexcept;
    void updateMakeupGains() noexcept;
    void limiterPass (float* l, float* r, int numSamples) noexcept;

    /** One stage over the range in double precision, its meter following its gain. */
    template <typename Block> static void runStage (Block& block, AtomicFloat& meter, float* l, float* r, int numSamples) noexcept;

    chunkware_simple::SimpleGate gate;
    chunkware_simple::SimpleComp compressor;
    chunkware_simple::SimpleLimit limiter;

    std::atomic<bool> gateEnabled { false }, compressorEnabled { false }, limiterEnabled { false };
    std::atomic<bool> limiterFadePending { false }, compressorMakeup { false }, limiterMakeup { false };

    AtomicFloat gateMeter, limiterMeter, compressorMeter;
    AtomicFloat compressorMakeupGain { 1.0f }, limiterMakeupGain { 1.0f };

    // What the blocks get at the next block; the blocks' own construction values at first.
    std::atomic<double> gateThresholdDb { 0.0 }, gateAttackMs { 1.0 }, gateReleaseMs { 100.0 };
    std::atomic<double> compThresholdDb { 0.0 }, compSlope { 1.0 }, compAttackMs { 10.0 }, compReleaseMs { 100.0 };
    std::atomic<double> limThresholdDb { 0.0 }, limAttackMs { 1.0 }, limReleaseMs { 10.0 };
    std::atomic<bool> settingsChanged { false };
};

} // namespace taiv
