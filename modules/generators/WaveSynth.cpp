/*
 * Plays one or two band-limited oscillators per voice and mixes them into stereo. The synth keeps
 * its attributes in atomics; octave and detune become a ratio, while waveform and pulse width go
 * straight to the oscillators of the voices. startNote turns note and ratio into a base increment,
 * and calculateBlock scales that by pitch modulation. With two oscillators, the left and right
 * channels carry one each through effects and gain, and are mixed and panned last.
 */
#include "modules/generators/WaveSynth.h"
#include "core/util/CheckedNumber.h"

#include "modules/ModulatorChain.h"

#include <array>
#include <cmath>

namespace taiv
{

namespace
{
// Positions in the chain list. The constructor adds the mix chain before the second oscillator's
// pitch chain; swapping those two calls would swap what the voices read.
constexpr int mixEntry = 2;
constexpr int osc2PitchEntry = 3;
constexpr int displaySize = 512;

enum DisplayTable { CosineBell = 0, Ramp, TriangleTable, Square, RandomSteps, numDisplayTables };

// Pictures of 512 points between 0 and 1. The bell and the triangle start at 1, reach 0 at point
// 256 and climb back.
struct DisplayTables
{
    DisplayTables()
    {
        // The fixed seed gives the same steps in each run; a new value at each 32nd point makes 16
        // steps.
        juce::Random r (0x5eed);
        float step = 0.0f;

        for (int i = 0; i < displaySize; ++i)
        {
            const auto x = (float) i / (float) displaySize;
            data[CosineBell][(size_t) i] = 0.5f + 0.5f * std::cos ((float) i * 3.1415927f / 256.0f);
            data[Ramp][(size_t) i] = x;
            data[TriangleTable][(size_t) i] = i < 256 ? 1.0f - 2.0f * x : 2.0f * x - 1.0f;
            data[Square][(size_t) i] = i < 256 ? 1.0f : 0.0f;

            if (i % 32 == 0)
                step = r.nextFloat();

            data[RandomSteps][(size_t) i] = step;
        }
    }

    std::array<std::array<float, displaySize>, numDisplayTables> data;
};
} // namespace

//==============================================================================
WaveSynthVoice::WaveSynthVoice (ModulatorSynth* o) : ModulatorSynthVoice (o) {}

void WaveSynthVoice::startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound* sound, int pitchWheel)
{
    ModulatorSynthVoice::startNote (midiNoteNumber, velocity, sound, pitchWheel);
    // calculateBlock multiplies both base increments by this, so 1 plays the note as computed
    // below. Set after the base call, so this value is the one that stands.
    uptimeDelta = 1.0;

    auto& synth = *static_cast<WaveSynth*> (owner);
    // Latched for the whole note: switching the second oscillator on later can't bring it in with
    // a phase and increment that were never started.
    enableSecondOscillator = synth.isSecondOscillatorEnabled();

    const auto f = GeneratorHelpers::getFrequencyForNote ((double) (midiNoteNumber + transposeAmount))
                   * GeneratorHelpers::getGlobalPitchFactor (synth.getMainController());
    const auto startSeconds = (double) startEvent.getStartOffset();

    auto start = [&] (qb::PolyBLEP& o, double ratio)
    {
        // Ratio 2 on a 440 Hz note at 44100 Hz gives 880 / 44100, about 0.02 cycles per sample.
        o.baseIncrement = o.increment = ratio * f / o.sampleRate;
        o.phase = qb::PolyBLEP::wrap ((startSeconds / o.sampleRate) / o.baseIncrement);
    };

    start (osc1, ratio1);

    if (enableSecondOscillator)
        start (osc2, ratio2);
}

void WaveSynthVoice::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    for (auto* o : { &osc1, &osc2 })
    {
        // Keeps a sounding note at its frequency: going from 44100 to 88200 Hz halves the
        // increment. The old rate is needed for this, so sampleRate is overwritten last.
        o->baseIncrement *= o->sampleRate / sampleRate;
        o->increment = o->baseIncrement;
        o->sampleRate = sampleRate;
    }

    ModulatorSynthVoice::prepareToPlay (sampleRate, samplesPerBlock);
}

void WaveSynthVoice::calculateBlock (int startSample, int numSamples)
{
    auto& synth = *static_cast<WaveSynth*> (owner);
    auto& chains = synth.getModulationChains();
    auto& osc2Entry = chains[osc2PitchEntry];

    const auto* pitch = synth.getPitchValuesForVoice();
    const auto* pitch2 = osc2Entry.currentVoiceData;
    const auto c2 = osc2Entry.constantValue;
    const auto u = (float) uptimeDelta;
    const auto sync = synth.isHardSyncOn();

    // These pointers already include startSample, so they are indexed from 0, while the pitch
    // arrays below need startSample + i.
    auto* left = voiceBuffer.getWritePointer (0, startSample);
    auto* right = voiceBuffer.getWritePointer (1, startSample);

    auto stepBoth = [&]
    {
        osc2.phase = qb::PolyBLEP::wrap (osc2.phase + osc2.increment);
        const auto old = osc1.phase;
        osc1.phase = qb::PolyBLEP::wrap (osc1.phase + osc1.increment);

        // A smaller phase after the step means that the first oscillator passed the end of its
        // cycle: 0.95 plus 0.1 wraps to 0.05. The reset comes after the second oscillator's own
        // step, or that step would move it off 0 again.
        if (sync && osc1.phase < old)
            osc2.phase = 0.0;
    };

    if (pitch == nullptr && pitch2 == nullptr)
    {
        // No per-sample pitch here, so the increments hold for the whole block and are worked out
        // once.
        osc1.increment = (double) u * osc1.baseIncrement;

        if (! enableSecondOscillator)
        {
            for (int i = 0; i < numSamples; ++i)
            {
                const auto y = osc1.getValue();
                osc1.phase = qb::PolyBLEP::wrap (osc1.phase + osc1.increment);
                left[i] = right[i] = y;
            }
        }
        else
        {
            osc2.increment = (double) (u * c2) * osc2.baseIncrement;

            for (int i = 0; i < numSamples; ++i)
            {
                left[i] = osc1.getValue();
                right[i] = osc2.getValue();
                stepBoth();
            }
        }
    }
    else
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const auto p = pitch != nullptr ? u * pitch[startSample + i] : u;
            osc1.increment = (double) p * osc1.baseIncrement;

            if (! enableSecondOscillator)
            {
                const auto y = osc1.getValue();
                osc1.phase = qb::PolyBLEP::wrap (osc1.phase + osc1.increment);
                left[i] = right[i] = y;
                continue;
            }

            // Builds on p, so the second oscillator follows the shared pitch modulation and
            // multiplies its own on top.
            const auto p2 = pitch2 != nullptr ? p * pitch2[startSample + i] : p * c2;
            osc2.increment = (double) p2 * osc2.baseIncrement;
            left[i] = osc1.getValue();
            right[i] = osc2.getValue();
            stepBoth();
        }
    }

    // Effects and gain run before the mix, so with two oscillators a voice effect finds one in
    // each channel, not their sum.
    GeneratorHelpers::renderVoiceEffects (*this, startSample, numSamples);
    applyGainModulation (startSample, numSamples, false);

    // With one oscillator both channels got the same samples, and mix and pan are not applied.
    if (! enableSecondOscillator)
        return;

    // The two oscillators sit in left and right; mixed and panned from here.
    auto& temp = synth.getMixBuffer();
    auto* t1 = temp.getWritePointer (0);
    auto* t2 = temp.getWritePointer (1);
    // Both outputs need both oscillators, and the writes below go over left and right, hence the
    // copies.
    juce::FloatVectorOperations::copy (t1, left, numSamples);
    juce::FloatVectorOperations::copy (t2, right, numSamples);

    auto& mixEntryValues = chains[mixEntry];

    if (auto* mixData = mixEntryValues.currentVoiceData)
    {
        auto* mixValues = mixData + startSample;
        // A mix value of 0.25 leaves a quarter of the second oscillator and, once turned into
        // 0.75, three quarters of the first. The values are inverted in place, so the second
        // oscillator must be scaled first, and the constructor has to allow changes to this
        // chain's voice values.
        juce::FloatVectorOperations::multiply (t2, mixValues, numSamples);

        for (int i = 0; i < numSamples; ++i)
            mixValues[i] = 1.0f - mixValues[i];

        juce::FloatVectorOperations::multiply (t1, mixValues, numSamples);
    }
    else
    {
        auto* mixChain = mixEntryValues.getChain();
        // An active mix chain without per-sample data supplies its constant; the Mix attribute
        // counts when the chain is absent, bypassed or has no modulators.
        const auto modulated = mixChain != nullptr && ! mixChain->isBypassed() && mixChain->getModulatorHandler().hasAnyMods;
        const auto m = modulated ? mixEntryValues.constantValue : synth.getMix();
        juce::FloatVectorOperations::multiply (t2, m, numSamples);
        juce::FloatVectorOperations::multiply (t1, 1.0f - m, numSamples);
    }

    const auto [left1, right1] = GeneratorHelpers::getPanGains (synth.getPan (0));
    const auto [left2, right2] = GeneratorHelpers::getPanGains (synth.getPan (1));

    juce::FloatVectorOperations::multiply (left, t1, left1, numSamples);
    juce::FloatVectorOperations::addWithMultiply (left, t2, left2, numSamples);
    juce::FloatVectorOperations::multiply (right, t1, right1, numSamples);
    juce::FloatVectorOperations::addWithMultiply (right, t2, right2, numSamples);
}

//==============================================================================
WaveSynth::WaveSynth (MainControllerBase* mc, const juce::String& id, int numVoices)
    : ModulatorSynth (mc, id, numVoices)
{
    modChains.addChainInfo ({ this, "Mix Modulation", 0, ModulationChainList::GainMode });
    modChains.addChainInfo ({ this, "Osc2 Pitch Modulation", 0, ModulationChainList::PitchMode });
    finaliseModulationChains();

    modChains[mixEntry].allowModificationOfVoiceValues = true;
    modChains[mixEntry].useMonophonicBufferDirectly = false;
    modChains[osc2PitchEntry].allowModificationOfVoiceValues = true;

    // Stretches 0 .. 1, the range of the display tables, to -1 .. 1: 0.75 becomes 0.5.
    setValueShapingFunction ([] (float x) { return 2.0f * x - 1.0f; });

    // Must keep the order of the attribute indices: saving and loading use a name's position in
    // this list as the index for getAttribute and setInternalAttribute.
    for (auto* p : { "OctaveTranspose1", "WaveForm1", "Detune1", "Pan1", "OctaveTranspose2", "WaveForm2", "Detune2",
                     "Pan2", "Mix", "EnableSecondOscillator", "PulseWidth1", "PulseWidth2", "HardSync" })
        parameterNames.add (p);

    editorStateIdentifiers.add ("MixChainShown");

    if (auto* c = modChains[mixEntry].getChain())
        c->setColour (juce::Colour (0xff4d54b3));

    for (int i = 0; i < numVoices; ++i)
        addVoice (new WaveSynthVoice (this));

    addSound (new WaveSound());
}

// Turns the one-based waveform attribute into a PolyBLEP::Waveform number: 3, the default, gives
// 5, the sawtooth. Values outside 1 .. 9 give -1, which setInternalAttribute takes as no change of
// type.
int WaveSynth::getOscillatorType (int waveForm) noexcept
{
    // Compared before the subtraction: the form may be the lowest int.
    static constexpr int types[] = { 0, 2, 5, 4, 14, 11, 8, 12, 13 };
    return waveForm >= 1 && waveForm <= 9 ? types[waveForm - 1] : -1;
}

const float* WaveSynth::getDisplayTable (int waveForm) noexcept
{
    // Built on the first call, with other threads waiting until it is complete, and kept until the
    // process ends, so the returned pointers stay valid. Several waveforms share a picture.
    static const DisplayTables tables;
    static constexpr int tableOf[] = { CosineBell, TriangleTable, Ramp, Square, RandomSteps, TriangleTable, Square, Ramp, Ramp };
    return waveForm >= 1 && waveForm <= 9 ? tables.data[(size_t) tableOf[waveForm - 1]].data() : nullptr;
}

Processor* WaveSynth::getChildProcessor (int index)
{
    switch (index)
    {
        case MixModulation:  return modChains[mixEntry].getChain();
        case Osc2PitchChain: return modChains[osc2PitchEntry].getChain();
        default:             return ModulatorSynth::getChildProcessor (index);
    }
}

const Processor* WaveSynth::getChildProcessor (int index) const
{
    return const_cast<WaveSynth*> (this)->getChildProcessor (index);
}

float WaveSynth::getAttribute (int index) const
{
    if (index < numModulatorSynthParameters)
        return ModulatorSynth::getAttribute (index);

    switch (index)
    {
        case OctaveTranspose1:       return (float) octaveTranspose1.load();
        case WaveForm1:              return (float) waveForm1.load();
        case Detune1:                return detune1.load();
        case Pan1:                   return pan1.load();
        case OctaveTranspose2:       return (float) octaveTranspose2.load();
        case WaveForm2:              return (float) waveForm2.load();
        case Detune2:                return detune2.load();
        case Pan2:                   return pan2.load();
        case Mix:                    return mix.load();
        case EnableSecondOscillator: return enableSecond.load() ? 1.0f : 0.0f;
        case PulseWidth1:            return (float) pulseWidth1.load();
        case PulseWidth2:            return (float) pulseWidth2.load();
        case HardSync:               return hardSync.load() ? 1.0f : 0.0f;
        default:                     return -1.0f;
    }
}

float WaveSynth::getDefaultValue (int index) const
{
    if (index < numModulatorSynthParameters)
        return ModulatorSynth::getDefaultValue (index);

    switch (index)
    {
        case WaveForm1:
        case WaveForm2:              return 3.0f;
        case Mix:
        case PulseWidth1:
        case PulseWidth2:            return 0.5f;
        case EnableSecondOscillator: return 1.0f;
        case OctaveTranspose1:
        case Detune1:
        case Pan1:
        case OctaveTranspose2:
        case Detune2:
        case Pan2:
        case HardSync:               return 0.0f;
        default:                     return -1.0f;
    }
}

void WaveSynth::applyRatio (int oscillator)
{
    // Octave -1 with 700 cents gives 0.5 * 1.498, about 0.749.
    const auto octave = (double) (oscillator == 0 ? octaveTranspose1 : octaveTranspose2).load();
    const auto cents = (double) (oscillator == 0 ? detune1 : detune2).load();
    const auto ratio = std::pow (2.0, octave) * std::pow (2.0, cents / 1200.0);

    for (int i = 0; i < getNumVoices(); ++i)
    {
        if (auto* v = static_cast<WaveSynthVoice*> (getVoiceAt (i)))
        {
            // Taken anew for each voice, so the audio thread can run between two voices instead of
            // waiting for the whole loop.
            LockHelpers::ScopedLockByType audioLock (getMainController(), LockHelpers::Type::AudioLock);
            v->setFrequencyRatio (oscillator, ratio);
        }
    }
}

void WaveSynth::setInternalAttribute (int index, float newValue)
{
    if (index < numModulatorSynthParameters)
    {
        ModulatorSynth::setInternalAttribute (index, newValue);
        return;
    }

    auto setWaveForm = [this] (int oscillator, int value)
    {
        (oscillator == 0 ? waveForm1 : waveForm2).store (value);
        // An unknown form is still stored and reported by getAttribute, but the oscillators keep
        // their type and no display update is triggered.
        const auto type = getOscillatorType (value);

        if (type < 0)
            return;

        for (int i = 0; i < getNumVoices(); ++i)
            if (auto* v = static_cast<WaveSynthVoice*> (getVoiceAt (i)))
                v->getOscillator (oscillator).setType (type);

        triggerWaveformUpdate();
    };

    auto setPulseWidth = [this] (int oscillator, float value)
    {
        const auto w = checkedFloat<double> (value, (oscillator == 0 ? pulseWidth1 : pulseWidth2).load(), 0.0, 1.0);
        (oscillator == 0 ? pulseWidth1 : pulseWidth2).store (w);

        // The oscillators get the same w as the attribute. Type and width are atomics in PolyBLEP,
        // so these loops take no audio lock, unlike applyRatio.
        for (int i = 0; i < getNumVoices(); ++i)
            if (auto* v = static_cast<WaveSynthVoice*> (getVoiceAt (i)))
                v->getOscillator (oscillator).setPulseWidth (w);
    };

    switch (index)
    {
        case OctaveTranspose1:       octaveTranspose1.store (checkedInt (newValue, 0)); applyRatio (0); break;
        case Detune1:                detune1.store (newValue); applyRatio (0); break;
        case OctaveTranspose2:       octaveTranspose2.store (checkedInt (newValue, 0)); applyRatio (1); break;
        case Detune2:                detune2.store (newValue); applyRatio (1); break;
        case WaveForm1:              setWaveForm (0, checkedInt (newValue, (int) getDefaultValue (WaveForm1))); break;
        case WaveForm2:              setWaveForm (1, checkedInt (newValue, (int) getDefaultValue (WaveForm2))); break;
        case PulseWidth1:            setPulseWidth (0, newValue); break;
        case PulseWidth2:            setPulseWidth (1, newValue); break;
        case Pan1:                   pan1.store (newValue); break;
        case Pan2:                   pan2.store (newValue); break;
        case Mix:                    mix.store (newValue); break;
        // Heard from the next note, as startNote asks for it; sync, mix and pan are asked for in
        // each block.
        case EnableSecondOscillator: enableSecond.store (newValue > 0.5f); break;
        case HardSync:               hardSync.store (newValue > 0.5f); break;
        default:                     break;
    }
}

void WaveSynth::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    ModulatorSynth::prepareToPlay (sampleRate, samplesPerBlock);

    if (sampleRate == -1.0)
        return;

    LockHelpers::ScopedLockByType audioLock (getMainController(), LockHelpers::Type::AudioLock, isActiveInTree());

    // Only grows, so going to a smaller block size causes no new allocation.
    if (tempBuffer.getNumSamples() < samplesPerBlock)
        tempBuffer.setSize (2, samplesPerBlock, true, true);

    tempBuffer.clear();
}

namespace
{
// The order of the saved properties, which differs from that of parameterNames; the lookup by name
// bridges the two.
const char* const waveStateOrder[] = { "OctaveTranspose1", "OctaveTranspose2", "Detune1", "Detune2", "WaveForm1", "WaveForm2",
                                       "Pan1", "Pan2", "Mix", "EnableSecondOscillator", "PulseWidth1", "PulseWidth2", "HardSync" };
}

juce::ValueTree WaveSynth::exportAsValueTree() const
{
    auto v = ModulatorSynth::exportAsValueTree();

    for (auto* id : waveStateOrder)
        v.setProperty (id, (double) getAttribute (parameterNames.indexOf (id)), nullptr);

    return v;
}

void WaveSynth::restoreFromValueTree (const juce::ValueTree& v)
{
    ModulatorSynth::restoreFromValueTree (v);

    // Octave and detune each lead to applyRatio, which reads both, so the ratio is right once the
    // later of the two is set.
    for (auto* id : waveStateOrder)
        setInternalAttribute (parameterNames.indexOf (id), GeneratorHelpers::readStoredAttribute (v, id));
}

void WaveSynth::getWaveformTableValues (int displayIndex, float const** tableValues, int& numValues, float& normalizeValue)
{
    // Index 1 means the second oscillator and any other index the first. With a waveform outside 1
    // .. 9 the outputs stay as the caller set them.
    const auto waveForm = displayIndex == 1 ? waveForm2.load() : waveForm1.load();

    if (auto* t = getDisplayTable (waveForm))
    {
        *tableValues = t;
        numValues = displaySize;
        normalizeValue = 1.0f;
    }
}

} // namespace taiv
