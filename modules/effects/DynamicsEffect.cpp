/*
 * Runs a stereo block in place through the gate, the compressor and the limiter. Settings travel
 * in two steps: setInternalAttribute stores them in atomics and raises settingsChanged, and
 * applyEffect hands them to the three blocks through applyPendingSettings before its first stage.
 * The stage switches and makeup gains skip that step, as applyEffect and limiterPass read them
 * directly. runStage drives each block and leaves its gain in a meter, which getAttribute reports
 * as the reduction. A switched limiter also arms limiterFadePending, which applyEffect answers
 * with a crossfade between the signal before and after limiterPass.
 */
#include "modules/effects/DynamicsEffect.h"
#include "core/util/CheckedNumber.h"

namespace taiv
{

namespace
{
/** Rising gain shows at once; a falling one decays by 0.9999 per sample. */
float followMeter (float meter, double gain) noexcept
{
    // The decay is not clamped to the gain: if it lands below, the next sample lifts it back. With
    // the gain far below, the meter halves in about 6930 samples.
    const auto c = (float) gain;
    return c > meter ? c : meter * 0.9999f;
}

// The three reductions are left out: they are meter readings, and setInternalAttribute ignores
// their indices.
const char* const storedIds[] = { "GateEnabled", "GateThreshold", "GateAttack", "GateRelease",
                                  "CompressorEnabled", "CompressorThreshold", "CompressorRatio", "CompressorAttack",
                                  "CompressorRelease", "LimiterEnabled", "LimiterThreshold", "LimiterAttack",
                                  "LimiterRelease", "CompressorMakeup", "LimiterMakeup" };
} // namespace

DynamicsEffect::DynamicsEffect (MainControllerBase* mc, const juce::String& id)
    : MasterEffectProcessor (mc, id)
{
    modChains.createChains();

    // Same order as the Parameters enum, reductions included, so a name's position is its index. A
    // parameter added to one must be added to the other at the same place.
    for (auto* name : { "GateEnabled", "GateThreshold", "GateAttack", "GateRelease", "GateReduction",
                        "CompressorEnabled", "CompressorThreshold", "CompressorRatio", "CompressorAttack",
                        "CompressorRelease", "CompressorReduction", "CompressorMakeup", "LimiterEnabled",
                        "LimiterThreshold", "LimiterAttack", "LimiterRelease", "LimiterReduction", "LimiterMakeup" })
        parameterNames.add (name);
}

float DynamicsEffect::getDefaultValue (int index) const
{
    switch (index)
    {
        case GateThreshold:                               return -100.0f;
        case GateAttack: case CompressorAttack: case LimiterAttack:    return 10.0f;
        case GateRelease: case CompressorRelease: case LimiterRelease: return 40.0f;
        case CompressorRatio:                             return 1.0f;
        default:                                          return 0.0f;
    }
}

float DynamicsEffect::getAttribute (int index) const
{
    switch (index)
    {
        case GateEnabled:         return gateEnabled.load() ? 1.0f : 0.0f;
        case GateThreshold:       return (float) gateThresholdDb.load();
        case GateAttack:          return (float) gateAttackMs.load();
        case GateRelease:         return (float) gateReleaseMs.load();
        // Reductions are the meters as runStage last stored them. A stage that is off does not
        // run, so its reading stands still.
        case GateReduction:       return gateMeter;
        case CompressorEnabled:   return compressorEnabled.load() ? 1.0f : 0.0f;
        case CompressorThreshold: return (float) compThresholdDb.load();
        // Turns the stored slope back into a ratio: 0.25 reads as 4.
        case CompressorRatio:     return (float) (1.0 / compSlope.load());
        case CompressorAttack:    return (float) compAttackMs.load();
        case CompressorRelease:   return (float) compReleaseMs.load();
        case CompressorReduction: return compressorMeter;
        case CompressorMakeup:    return compressorMakeup.load() ? 1.0f : 0.0f;
        case LimiterEnabled:      return limiterEnabled.load() ? 1.0f : 0.0f;
        case LimiterThreshold:    return (float) limThresholdDb.load();
        case LimiterAttack:       return (float) limAttackMs.load();
        case LimiterRelease:      return (float) limReleaseMs.load();
        case LimiterReduction:    return limiterMeter;
        case LimiterMakeup:       return limiterMakeup.load() ? 1.0f : 0.0f;
        default:                  return 0.0f;
    }
}

void DynamicsEffect::setInternalAttribute (int index, float newValue)
{
    // A threshold, time or ratio that is no number keeps its last value (the
    // switches read one as off, as any value up to 0.5).
    const auto isSwitch = index == GateEnabled || index == CompressorEnabled || index == CompressorMakeup
                       || index == LimiterMakeup || index == LimiterEnabled;

    if (! isSwitch && ! std::isfinite (newValue))
        return;

    const auto on = newValue > 0.5f;
    const auto v = (double) newValue;

    switch (index)
    {
        // The stage switches return at once because applyEffect reads them itself. The makeup
        // switches break instead, since their gain has to be worked out again below.
        case GateEnabled:       gateEnabled = on; return;
        case CompressorEnabled: compressorEnabled = on; return;
        case CompressorMakeup:  compressorMakeup = on; break;
        case LimiterMakeup:     limiterMakeup = on; break;
        case LimiterEnabled:
            // A second change back before the next block leaves nothing to fade.
            limiterFadePending = limiterFadePending.load() != (limiterEnabled.load() != on);
            // Must follow the line above, which compares with the old state. From off with nothing
            // pending, switching on gives false != true, so a fade is due; switching off again
            // gives true != true, so none is. Repeating the same state leaves the flag alone.
            limiterEnabled = on;
            return;
        case GateThreshold:       gateThresholdDb = v; break;
        case GateAttack:          gateAttackMs = juce::jmax (0.01, v); break;
        case GateRelease:         gateReleaseMs = juce::jmax (0.01, v); break;
        case CompressorThreshold: compThresholdDb = v; break;
        // Kept as a slope, the reciprocal of the ratio: 4 becomes 0.25. A ratio of 0 cannot be
        // divided by and counts as 1, no compression.
        case CompressorRatio:     compSlope = newValue != 0.0f ? (double) (1.0f / newValue) : 1.0; break;
        case CompressorAttack:    compAttackMs = juce::jmax (0.01, v); break;
        case CompressorRelease:   compReleaseMs = juce::jmax (0.01, v); break;
        case LimiterThreshold:    limThresholdDb = v; break;
        case LimiterAttack:       limAttackMs = juce::jmax (0.02, v); break;
        case LimiterRelease:      limReleaseMs = juce::jmax (0.01, v); break;
        default:                  return;
    }

    // Raised after the value is stored. The other way round, the audio thread could clear the
    // flag, read the old value and never pick up the new one.
    settingsChanged = true;
    updateMakeupGains();

    // Before the first block the blocks are nobody else's: they take the values now.
    if (getSampleRate() <= 0.0)
        applyPendingSettings();
}

void DynamicsEffect::updateMakeupGains() noexcept
{
    const auto slope = compSlope.load();
    // Gives back what a 0 dB level loses. With a threshold of -20 dB and a ratio of 4 that is -(1
    // - 0.25) * -20 = 15 dB.
    compressorMakeupGain = compressorMakeup.load() ? (float) chunkware_simple::dB2lin (-(1.0 - slope) * compThresholdDb.load()) : 1.0f;

    const auto t = limThresholdDb.load();
    // The inverse of the threshold as a gain: -6 dB gives about 2. From 100 dB up the makeup would
    // be -100 dB or less, which counts as exactly 0, as in EffectLevels.
    limiterMakeupGain = ! limiterMakeup.load() ? 1.0f : (t < 100.0 ? (float) std::pow (10.0, -0.05 * t) : 0.0f);
}

void DynamicsEffect::applyPendingSettings() noexcept
{
    // Cleared before the values are read, so a setter that comes in during the reads raises it
    // again and the next block applies the rest.
    settingsChanged = false;

    gate.setThreshold (gateThresholdDb.load());
    gate.setAttack (gateAttackMs.load());
    gate.setRelease (gateReleaseMs.load());
    compressor.setThreshold (compThresholdDb.load());
    // setRatio is given the slope, so 0.25 for a ratio of 4.
    compressor.setRatio (compSlope.load());
    compressor.setAttack (compAttackMs.load());
    compressor.setRelease (compReleaseMs.load());
    limiter.setThreshold (limThresholdDb.load());
    limiter.setRelease (limReleaseMs.load());

    // Passed on only when it differs from what the limiter holds, so changing another setting does
    // not set the attack again.
    if (limiter.getAttack() != limAttackMs.load())
        limiter.setAttack (limAttackMs.load());
}

juce::ValueTree DynamicsEffect::exportAsValueTree() const
{
    auto v = MasterEffectProcessor::exportAsValueTree();

    for (auto* id : storedIds)
        v.setProperty (id, (double) getAttribute (getAttributeIndex (id)), nullptr);

    return v;
}

void DynamicsEffect::restoreFromValueTree (const juce::ValueTree& v)
{
    MasterEffectProcessor::restoreFromValueTree (v);

    // A missing property reads as 0 and still overwrites the old setting: a switch goes off, a
    // time becomes its smallest value and a ratio becomes 1.
    for (auto* id : storedIds)
        setInternalAttribute (getAttributeIndex (id), checkedFloat (v.getProperty (id, 0.0), 0.0f));
}

void DynamicsEffect::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    MasterEffectProcessor::prepareToPlay (sampleRate, samplesPerBlock);

    applyPendingSettings();

    gate.resetState();
    compressor.resetState();
    limiter.resetState();

    // A rate of 0 or less is not passed on; the blocks keep the one they had.
    if (sampleRate > 0.0)
    {
        gate.setSampleRate (sampleRate);
        compressor.setSampleRate (sampleRate);
        limiter.setSampleRate (sampleRate);
    }
}

template <typename Block>
void DynamicsEffect::runStage (Block& block, AtomicFloat& meter, float* l, float* r, int numSamples) noexcept
{
    // The meter runs in a local copy and is stored once after the loop, which spares an atomic
    // access per sample.
    auto m = meter.get();

    for (int i = 0; i < numSamples; ++i)
    {
        double a = l[i], b = r[i];
        // Left and right go into one call, and one gain is read after it, so both channels share a
        // meter.
        block.process (a, b);
        l[i] = (float) a;
        r[i] = (float) b;
        m = followMeter (m, block.getGain());
    }

    meter = m;
}

void DynamicsEffect::limiterPass (float* l, float* r, int numSamples) noexcept
{
    runStage (limiter, limiterMeter, l, r, numSamples);

    // The makeup belongs to the pass, not to applyEffect, so that in a crossfade it scales the
    // limited signal alone and not the dry copy.
    if (limiterMakeup.load())
    {
        const auto g = limiterMakeupGain.get();
        juce::FloatVectorOperations::multiply (l, g, numSamples);
        juce::FloatVectorOperations::multiply (r, g, numSamples);
    }
}

void DynamicsEffect::applyEffect (juce::AudioBuffer<float>& b, int startSample, int numSamples)
{
    // Also keeps numSamples from being a zero divisor in the fade step. A pending fade or setting
    // waits for the next usable block.
    if (numSamples <= 0 || b.getNumChannels() < 2)
        return;

    if (settingsChanged.load())
        applyPendingSettings();

    auto* l = b.getWritePointer (0, startSample);
    auto* r = b.getWritePointer (1, startSample);

    if (gateEnabled.load())
        runStage (gate, gateMeter, l, r, numSamples);

    if (compressorEnabled.load())
    {
        runStage (compressor, compressorMeter, l, r, numSamples);

        if (compressorMakeup.load())
        {
            juce::FloatVectorOperations::multiply (l, compressorMakeupGain.get(), numSamples);
            juce::FloatVectorOperations::multiply (r, compressorMakeupGain.get(), numSamples);
        }
    }

    const auto fade = limiterFadePending.load();

    if (! fade)
    {
        if (limiterEnabled.load())
            limiterPass (l, r, numSamples);

        return;
    }

    // The crossfade runs in stack-sized pieces; the ramps count over the whole block.
    const auto g = limiterEnabled.load() ? 1.0f : 0.0f;
    // g is the dry gain at the first sample and step moves it to the other end. Switching on with
    // 512 samples: g = 1, step = -1/512, so dry is 1 at sample 0, 0.5 at 256 and 1/512 at 511.
    const auto step = (1.0f - 2.0f * g) / (float) numSamples;
    constexpr int pieceSize = 256;
    float dryL[pieceSize], dryR[pieceSize];

    for (int offset = 0; offset < numSamples; offset += pieceSize)
    {
        // The last piece may be shorter: 600 samples run as 256, 256 and 88.
        const auto num = juce::jmin (pieceSize, numSamples - offset);
        auto* pl = l + offset;
        auto* pr = r + offset;

        for (int i = 0; i < num; ++i)
        {
            // Counts from the start of the block, not of the piece, or the ramp would start over
            // every 256 samples. The dry copy is taken now because limiterPass overwrites the
            // input.
            const auto dryGain = g + (float) (offset + i) * step;
            dryL[i] = pl[i] * dryGain;
            dryR[i] = pr[i] * dryGain;
        }

        // Runs when the limiter is being switched off too, as the fade still needs its output.
        limiterPass (pl, pr, num);

        for (int i = 0; i < num; ++i)
        {
            // Mirrors dryGain, so the two gains add up to 1 at each sample.
            const auto wetGain = (1.0f - g) - (float) (offset + i) * step;
            pl[i] = pl[i] * wetGain + dryL[i];
            pr[i] = pr[i] * wetGain + dryR[i];
        }
    }

    // Cleared after the last piece; from the next block on, the limiter either runs in full or is
    // skipped.
    limiterFadePending.exchange (false);
}

} // namespace taiv
