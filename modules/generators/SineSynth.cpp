/*
 * Plays sines by stepping through one shared table and shaping the result. Pitch attributes of the
 * synth become one frequency ratio, which is stored in each voice; startNote folds it into
 * uptimeDelta, and calculateBlock only multiplies that by pitch modulation. So a change of octave,
 * semitones or ratio is heard from the next note, while saturation is read anew for each block.
 * The display draws the same shaper curve from a factor of its own.
 */
#include "modules/generators/SineSynth.h"
#include "core/util/CheckedNumber.h"

#include <cmath>

namespace taiv
{

namespace
{
// Guards the two variables below; the table exists just as long as numTableHolders is above zero.
juce::SpinLock tableLock;
float* tableData = nullptr;
int numTableHolders = 0;
} // namespace

SharedSineTable::SharedSineTable()
{
    const juce::SpinLock::ScopedLockType sl (tableLock);

    if (numTableHolders++ == 0)
    {
        tableData = new float[size];

        // A step of pi / 1024 spreads one full period over the 2048 points, with the crest at
        // entry 512 and the trough at 1536. There is no extra point at the end, so readers must
        // wrap the index.
        for (int i = 0; i < size; ++i)
            tableData[i] = std::sin ((float) i * 3.1415927f / 1024.0f);
    }

    // Copied under the lock; afterwards get needs none, because the table can't be freed while
    // this holder lives.
    data = tableData;
}

SharedSineTable::~SharedSineTable()
{
    const juce::SpinLock::ScopedLockType sl (tableLock);

    if (--numTableHolders == 0)
    {
        delete[] tableData;
        tableData = nullptr;
    }
}

int SharedSineTable::getNumHolders() noexcept
{
    const juce::SpinLock::ScopedLockType sl (tableLock);
    return numTableHolders;
}

//==============================================================================
SineSynthVoice::SineSynthVoice (ModulatorSynth* o) : ModulatorSynthVoice (o) {}

void SineSynthVoice::startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound* sound, int pitchWheel)
{
    ModulatorSynthVoice::startNote (midiNoteNumber, velocity, sound, pitchWheel);

    // Folded into one period so that the first table index is in range: 3000 becomes 952.
    phase = std::fmod ((double) startEvent.getStartOffset(), (double) SharedSineTable::size);

    const auto* mc = owner != nullptr ? owner->getMainController() : nullptr;
    const auto note = (double) (midiNoteNumber + transposeAmount);

    // Table points per sample. Note 69 at 44100 Hz with both factors at 1 gives 440 / 44100 *
    // 2048, about 20.43, and 12 notes up double it.
    uptimeDelta = std::pow (2.0, (note - 69.0) / 12.0) * 440.0 / getSampleRate() * (double) SharedSineTable::size
                  * getFrequencyRatio() * GeneratorHelpers::getGlobalPitchFactor (mc);
}

void SineSynthVoice::calculateBlock (int startSample, int numSamples)
{
    const auto* t = table.get();
    const auto* pitch = owner->getPitchValuesForVoice();
    auto* out = voiceBuffer.getWritePointer (0);
    const auto end = startSample + numSamples;
    constexpr auto length = (double) SharedSineTable::size;

    for (int i = startSample; i < end; ++i)
    {
        const auto index = (int) phase;
        const auto f = phase - (double) index;
        // The fraction weighs two neighbouring points: phase 10.25 takes 0.75 of point 10 and 0.25
        // of point 11. The mask works because size is a power of two, and it makes point 0 follow
        // point 2047.
        out[i] = (float) (1.0 - f) * t[index & (SharedSineTable::size - 1)] + (float) f * t[(index + 1) & (SharedSineTable::size - 1)];

        phase += pitch != nullptr ? uptimeDelta * (double) pitch[i] : uptimeDelta;

        // Kept inside one period: the unwrapped phase of a long, high note
        // would leave the range of its integer part.
        if (phase >= length)
            phase = std::fmod (phase, length);
    }

    const auto a = static_cast<SineSynth*> (owner)->getVoiceSaturation();

    if (a != 0.0f)
    {
        // An amount of 0.5 gives k = 2 and lifts a sample of 0.5 to 1.5 / 2 = 0.75, while 1 stays
        // at 1. The shaper runs before the gain, so the added harmonics do not depend on the
        // gain's level.
        const auto k = 2.0f * a / (1.0f - a);

        for (int i = startSample; i < end; ++i)
            out[i] = (1.0f + k) * out[i] / (1.0f + k * std::abs (out[i]));
    }

    applyGainModulation (startSample, numSamples, true);
    GeneratorHelpers::renderVoiceEffects (*this, startSample, numSamples);
}

//==============================================================================
SineSynth::Documentation::Documentation()
{
    setModuleName ("Sine Wave Generator");
    setDescription ("A simple and lightweight sine wave generator. It can be used to drive a FM Synthesiser, or stacked together for Additive Synthesis or used as simple enhancement of another sound.\n"
                    "It has two operating modes for the pitch definition :\n"
                    "\n"
                    "- **Musical**: in octaves / semitones.\n"
                    "- **Harmonics**: as harmonics compared to the root frequency.Use this mode for additive synthesis(it will allow to define the harmonic structure of the resulting sound more clearly.)\n"
                    "\n"
                    "> It also has a internal Wave - Shaper effect, that allows to quickly add some harmonics to dirten up the sound.\n");

    addParameter ({ OctaveTranspose, "OctaveTranspose", "Octave Transpose", "If the mode is set to Musical, this defines the coarse frequency.", {} });
    addParameter ({ SemiTones, "SemiTones", "Semitones", "If the mode is set to Musical, this defines the fine frequency in semitones.", {} });
    addParameter ({ UseFreqRatio, "UseFreqRatio", "Use Frequency Ratio", "Toggles between the two modes for the pitch definition.", {} });
    addParameter ({ CoarseFreqRatio, "CoarseFreqRatio", "Coarse Ratio", "If the mode is set to Harmonics, this defines the harmonic index(1 being the root frequency).", {} });
    addParameter ({ FineFreqRatio, "FineFreqRatio", "Fine Ratio", "If the mode is set to Harmonics, this defines the fine frequency(as factor).", {} });
    addParameter ({ SaturationAmount, "SaturationAmount", "Saturation", "The saturation amount for the internal wave shaper.Use this to quickly add some harmonics.", {} });
}

SineSynth::SineSynth (MainControllerBase* mc, const juce::String& id, int numVoices)
    : ModulatorSynth (mc, id, numVoices)
{
    finaliseModulationChains();

    for (auto* p : { "OctaveTranspose", "SemiTones", "UseFreqRatio", "CoarseFreqRatio", "FineFreqRatio", "SaturationAmount" })
        parameterNames.add (p);

    for (int i = 0; i < numVoices; ++i)
        addVoice (new SineSynthVoice (this));

    addSound (new SineWaveSound());
}

std::unique_ptr<ProcessorDocumentation> SineSynth::createDocumentation() const
{
    return std::make_unique<Documentation>();
}

float SineSynth::getAttribute (int index) const
{
    if (index < numModulatorSynthParameters)
        return ModulatorSynth::getAttribute (index);

    switch (index)
    {
        case OctaveTranspose:  return (float) octaveTranspose.load();
        case SemiTones:        return (float) semiTones.load();
        case UseFreqRatio:     return useFreqRatio.load() ? 1.0f : 0.0f;
        case CoarseFreqRatio:  return coarseFreqRatio.load();
        case FineFreqRatio:    return fineFreqRatio.load();
        case SaturationAmount: return saturationAmount.load();
        default:               return -1.0f;
    }
}

// The pitch defaults give a ratio of 1 in both modes, so switching UseFreqRatio on an untouched
// synth does not change the pitch.
float SineSynth::getDefaultValue (int index) const
{
    if (index < numModulatorSynthParameters)
        return ModulatorSynth::getDefaultValue (index);

    switch (index)
    {
        case CoarseFreqRatio:  return 1.0f;
        case OctaveTranspose:
        case SemiTones:
        case UseFreqRatio:
        case FineFreqRatio:
        case SaturationAmount: return 0.0f;
        default:               return -1.0f;
    }
}

void SineSynth::setInternalAttribute (int index, float newValue)
{
    if (index < numModulatorSynthParameters)
    {
        ModulatorSynth::setInternalAttribute (index, newValue);
        return;
    }

    switch (index)
    {
        case OctaveTranspose: octaveTranspose.store (checkedInt (newValue, 0)); break;
        case SemiTones:       semiTones.store (checkedInt (newValue, 0)); break;
        case UseFreqRatio:    useFreqRatio.store (newValue > 0.5f); break;
        case CoarseFreqRatio: coarseFreqRatio.store (newValue); break;
        case FineFreqRatio:   fineFreqRatio.store (newValue); break;

        case SaturationAmount:
        {
            saturationAmount.store (newValue);
            // The cap keeps 1 - a above zero; an amount of 1 gives a factor of about 1998. This
            // factor serves the display, while the voices take their amount from
            // getVoiceSaturation.
            const auto a = juce::jmin (newValue, 0.999f);
            shaperAmount.store (a);
            shaperFactor.store (2.0f * a / (1.0f - a));
            triggerWaveformUpdate();
            // Saturation has no part in the pitch, so the ratio update after the switch is
            // skipped.
            return;
        }

        default: return;
    }

    applyRatioToVoices();
}

double SineSynth::calculateFrequencyRatio() const noexcept
{
    if (useFreqRatio.load())
    {
        // From the root upwards the coarse value is the harmonic: 3 with fine 0.5 gives 3.5. Below
        // the root each step halves instead: coarse 0 gives 0.5 and coarse -1 gives 0.25, before
        // fine is added.
        const auto c = (double) coarseFreqRatio.load() - 1.0;
        const auto fine = (double) fineFreqRatio.load();

        if (std::isnan (c))
            return 1.0;

        if (c == 0.0)
            return fine + 1.0;

        if (c > 0.0)
            return fine + c + 1.0;

        return fine + std::pow (2.0, c);
    }

    // One octave and seven semitones give 2 to the power of 19 / 12, about 2.997.
    return std::pow (2.0, (double) semiTones.load() / 12.0 + (double) octaveTranspose.load());
}

float SineSynth::getVoiceSaturation() const noexcept
{
    const auto a = saturationAmount.load();
    // An amount of 1 becomes 0.99, which makes k in calculateBlock about 198.
    return a == 1.0f ? 0.99f : a;
}

void SineSynth::applyRatioToVoices()
{
    const auto ratio = calculateFrequencyRatio();

    for (int i = 0; i < getNumVoices(); ++i)
        if (auto* v = static_cast<SineSynthVoice*> (getVoiceAt (i)))
            v->setFrequencyRatio (ratio);
}

juce::ValueTree SineSynth::exportAsValueTree() const
{
    auto v = ModulatorSynth::exportAsValueTree();

    for (int i = OctaveTranspose; i < numSineSynthParameters; ++i)
        v.setProperty (getAttributeId (i), (double) getAttribute (i), nullptr);

    return v;
}

void SineSynth::restoreFromValueTree (const juce::ValueTree& v)
{
    ModulatorSynth::restoreFromValueTree (v);

    // Each pitch attribute recalculates the ratio from the values stored so far, so the last one
    // leaves the right ratio in the voices whatever order they come in.
    for (int i = OctaveTranspose; i < numSineSynthParameters; ++i)
        setInternalAttribute (i, GeneratorHelpers::readStoredAttribute (v, getAttributeId (i)));
}

void SineSynth::getWaveformTableValues (int, float const** tableValues, int& numValues, float& normalizeValue)
{
    const auto k = shaperFactor.load();

    for (int i = 0; i < (int) displayTable.size(); ++i)
    {
        // One period over 128 points, as 0.015625 is 1 / 64. The caller gets a pointer into
        // displayTable, so the next call overwrites the curve it is holding.
        const auto x = std::sin ((float) i * 0.015625f * 3.1415927f);
        displayTable[(size_t) i] = (1.0f + k) * x / (1.0f + k * std::abs (x));
    }

    *tableValues = displayTable.data();
    numValues = (int) displayTable.size();
    normalizeValue = 1.0f;
}

} // namespace taiv
