/*
 * Boosts or cuts the harmonics of a played note with a series of bell filters whose gains blend
 * two slider-pack spectra. A note start clears a filter set and tunes it; each block then takes
 * one blend value from the modulation chain or the stored crossfade, turns both packs into band
 * gains and filters the first channel in place. The polyphonic effect holds a set per voice plus a
 * spare, the monophonic one a single set. Q, transpose and sample rate are only stored when they
 * change and reach the sound when a set is next retuned.
 */
#include "modules/effects/HarmonicFilter.h"

#include "core/util/CheckedNumber.h"
#include "data/SliderPackData.h"
#include "modules/ModulatorChain.h"

namespace taiv
{

//==============================================================================
void HarmonicFilterSet::Band::updateCoefficients() noexcept
{
    // At the band's centre u1 equals v / k, so adding m1 * u1 gives a gain of A * A, which is
    // 10^(dB / 20). For +12 dB, A is about 2, m1 about 3 * k and the centre comes out about four
    // times as large. Q and A must be above zero.
    k = 1.0f / (Q * A);
    a1 = 1.0f / (1.0f + g * (g + k));
    a2 = a1 * g;
    a3 = a2 * g;
    m1 = (A * A - 1.0f) * k;
}

void HarmonicFilterSet::reset() noexcept
{
    maxBands = activeBands = maxNumBands;

    for (auto& b : bands)
    {
        // A band at 0 dB already has m1 at zero and passes its input through, so just the others
        // are made flat, on the tuning they had.
        if (b.lastGainDb != 0.0f)
        {
            b.A = 1.0f;
            b.k = 1.0f / b.Q;
            b.a1 = 1.0f / (1.0f + b.g * (b.g + b.k));
            b.a2 = b.a1 * b.g;
            b.a3 = b.a2 * b.g;
            b.m1 = 0.0f;
        }

        b.lastGainDb = 0.0f;
        b.ic1 = b.ic2 = 0.0f;
    }

    // The set's Q goes back to 1 as well, so an owner with its own Q must write it again after a
    // reset, as the BaseHarmonicFilter constructor does.
    q = 1.0;
}

void HarmonicFilterSet::setNumBands (int n) noexcept
{
    // The clamp keeps one band running even for n = 0. The count holds until retune limits it by
    // frequency.
    maxBands = activeBands = juce::jlimit (1, maxNumBands, n);

    for (int i = 0; i < maxBands; ++i)
        bands[i].ic1 = bands[i].ic2 = 0.0f;
}

void HarmonicFilterSet::clearStates() noexcept
{
    for (int i = 0; i < activeBands; ++i)
        bands[i].ic1 = bands[i].ic2 = 0.0f;
}

void HarmonicFilterSet::retune (double r) noexcept
{
    rootFrequency = r;
    // Keeps the top band near or below 0.4 of the sample rate, where the tan below is still finite
    // and positive. At 44100 Hz a root of 2000 Hz gives 17640 / 2000 = 8.82, rounded to 9 bands,
    // the highest at 18000 Hz; at 440 Hz the quotient is 40 and maxBands decides. The lower bound
    // on r avoids a division by zero.
    const auto limit = juce::jlimit (1, maxNumBands, juce::roundToInt (0.4 * sampleRate / juce::jmax (r, 1.0e-3)));
    activeBands = juce::jmin (maxBands, limit);

    for (int j = 0; j < activeBands; ++j)
    {
        auto& b = bands[j];
        // Band j sits on harmonic j + 1, and tan corrects the frequency warping of the digital
        // integrators. A is left alone, so the gain of the last note survives and setGains may
        // still skip a band whose dB value is the same.
        b.g = std::tan ((float) ((j + 1) * r / sampleRate) * 3.1415927f);
        b.Q = (float) q;
        b.updateCoefficients();
    }
}

void HarmonicFilterSet::setGains (const float* a, const float* b, int numValues, float mix) noexcept
{
    for (int i = 0; i < juce::jmin (numValues, activeBands); ++i)
    {
        // A mix of 0 is all of a and 1 all of b: -6 dB and 12 dB at 0.25 give 3 - 4.5 = -1.5 dB.
        const auto db = b[i] * mix + a[i] * (1.0f - mix);
        auto& band = bands[i];

        // A steady blend avoids the pow and the divisions of the coefficient update.
        if (db != band.lastGainDb)
        {
            band.lastGainDb = db;
            band.A = std::pow (10.0f, db / 40.0f);
            band.updateCoefficients();
        }
    }
}

void HarmonicFilterSet::process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept
{
    if (buffer.getNumChannels() < 1 || numSamples <= 0)
        return;

    auto* x = buffer.getWritePointer (0, startSample);

    for (int i = 0; i < numSamples; ++i)
    {
        auto v = x[i];

        for (int j = 0; j < activeBands; ++j)
        {
            auto& b = bands[j];
            // One step of a trapezoidal state-variable filter: u1 is the band-pass and u2 the
            // low-pass output. Both read the old integrator states, so the states may change only
            // after both are known.
            const auto u3 = v - b.ic2;
            const auto u1 = b.a1 * b.ic1 + b.a2 * u3;
            const auto u2 = b.ic2 + b.a2 * b.ic1 + b.a3 * u3;
            b.ic1 = 2.0f * u1 - b.ic1;
            b.ic2 = 2.0f * u2 - b.ic2;
            // The output of this bell is the input of the next, so gains multiply where bands
            // overlap.
            v = v + b.m1 * u1;
        }

        x[i] = v;
    }

    // Mono: the second channel's input is replaced by the filtered first channel.
    if (buffer.getNumChannels() > 1)
        buffer.copyFrom (1, startSample, buffer, 0, startSample, numSamples);
}

//==============================================================================
BaseHarmonicFilter::BaseHarmonicFilter (MainControllerBase* mc, int numFilterSets)
    : SliderPackProcessor (mc, 3), sets ((size_t) juce::jmax (1, numFilterSets))
{
    for (auto& s : sets)
        s.reset();

    for (int i = 0; i < 3; ++i)
        if (auto* p = getSliderPack (i))
            p->setRange (-24.0, 24.0, 0.1);

    // Index 0 means one band, and the call also sizes the packs to one slider.
    setBandCount (0);

    for (auto& s : sets)
        s.q = q;
}

BaseHarmonicFilter::~BaseHarmonicFilter() = default;

// With 257 sets, voices 0 to 255 have their own and other indices, negative ones too, share the
// last. With a single set the bound is 0, so every index gives set 0.
HarmonicFilterSet& BaseHarmonicFilter::getFilterSet (int voiceIndex) noexcept
{
    // The last set is the spare of voices beyond the count.
    return sets[juce::isPositiveAndBelow (voiceIndex, (int) sets.size() - 1) ? (size_t) voiceIndex : sets.size() - 1];
}

// Maps index 0 to 4 to the band counts. Another index gives n = 0: the packs keep their size and
// processSet writes no gains, yet each set still runs one band because setNumBands clamps.
void BaseHarmonicFilter::setBandCount (int index)
{
    static constexpr int counts[] = { 1, 2, 4, 8, 16 };
    const auto n = juce::isPositiveAndBelow (index, 5) ? counts[index] : 0;

    bandIndex = index;
    numBands = n;

    if (n > 0)
        for (int i = 0; i < 3; ++i)
            if (auto* p = getSliderPack (i))
                p->setNumSliders (n);

    for (auto& s : sets)
        s.setNumBands (n);
}

float BaseHarmonicFilter::getHarmonicAttribute (int index) const
{
    switch (index)
    {
        case NumFilterBands:    return (float) (bandIndex + 1);
        case QFactor:           return q;
        case Crossfade:         return crossfade;
        case SemiToneTranspose: return (float) semitoneTranspose;
        default:                return 1.0f;
    }
}

void BaseHarmonicFilter::setHarmonicAttribute (int index, float value)
{
    switch (index)
    {
        case NumFilterBands:
            // The attribute counts from 1 and bandIndex from 0: a value of 3 becomes index 2, four
            // bands.
            setBandCount (checkedInt (value, 0, -1000, 1000) - 1);
            break;
        case QFactor:
            // Sounding notes keep their Q, since the bands copy it from the set in retune.
            q = value;

            for (auto& s : sets)
                s.q = q;

            break;
        case Crossfade:
            setCrossfadeValue (value);
            break;
        case SemiToneTranspose:
            semitoneTranspose = checkedInt (value, 0);
            break;
        default:
            break;
    }
}

// The mix pack is only a display: processSet blends packs 0 and 1 itself. What changes the sound
// is the stored crossfade, used while no modulator is active, and it is set even when a pack is
// missing.
void BaseHarmonicFilter::setCrossfadeValue (double x)
{
    crossfade = (float) x;

    auto* a = getSliderPack (0);
    auto* b = getSliderPack (1);
    auto* mix = getSliderPack (2);

    if (a == nullptr || b == nullptr || mix == nullptr)
        return;

    for (int i = 0; i < a->getNumSliders(); ++i)
        mix->setValue (i, b->getValue (i) * crossfade + a->getValue (i) * (1.0f - crossfade), juce::sendNotificationAsync);
}

double BaseHarmonicFilter::getFundamental (const TaivEvent& e) const noexcept
{
    // Keeping eight bits and reading them as signed wraps the sum: 100 + 30 = 130 becomes -126,
    // while -1 stays -1.
    const auto transpose = (int) (int8_t) (uint8_t) ((e.getTransposeAmount() + semitoneTranspose) & 0xFF);
    const auto n = e.getNoteNumber() + transpose;
    auto r = 440.0 * std::pow (2.0, (n - 69) / 12.0);

    // Coarse detune counts semitones and fine detune cents, so 1 and 50 together raise the pitch
    // by 1.5 semitones.
    if (e.getFineDetune() != 0 || e.getCoarseDetune() != 0)
        r *= std::pow (2.0, (e.getFineDetune() / 100.0 + e.getCoarseDetune()) / 12.0);

    return r;
}

void BaseHarmonicFilter::prepareSets (double sampleRate)
{
    // A rate of zero or less is ignored because retune divides by it.
    if (sampleRate > 0.0)
        for (auto& s : sets)
            s.sampleRate = sampleRate;
}

void BaseHarmonicFilter::processSet (HarmonicFilterSet& set, float mix, juce::AudioBuffer<float>& b, int start, int num) noexcept
{
    float a[HarmonicFilterSet::maxNumBands], bValues[HarmonicFilterSet::maxNumBands];
    // Reads no more sliders than the arrays hold and the set can play at this pitch. A missing
    // pack counts as 0 dB in each band.
    const auto n = juce::jmin (numBands, set.activeBands, (int) HarmonicFilterSet::maxNumBands);
    auto* packA = getSliderPack (0);
    auto* packB = getSliderPack (1);

    for (int i = 0; i < n; ++i)
    {
        a[i] = packA != nullptr ? packA->getValue (i) : 0.0f;
        bValues[i] = packB != nullptr ? packB->getValue (i) : 0.0f;
    }

    set.setGains (a, bValues, n, mix);
    set.process (b, start, num);
}

void BaseHarmonicFilter::writeState (juce::ValueTree& v) const
{
    v.setProperty ("NumFilterBands", (double) getHarmonicAttribute (NumFilterBands), nullptr);
    v.setProperty ("QFactor", (double) getHarmonicAttribute (QFactor), nullptr);
    v.setProperty ("SemitoneTranspose", (double) getHarmonicAttribute (SemiToneTranspose), nullptr);

    auto* self = const_cast<BaseHarmonicFilter*> (this);
    v.setProperty ("LeftSliderPackData", self->getSliderPack (0)->getAsString(), nullptr);
    v.setProperty ("RightSliderPackData", self->getSliderPack (1)->getAsString(), nullptr);
    v.setProperty ("CrossfadeValue", (double) getHarmonicAttribute (Crossfade), nullptr);
}

void BaseHarmonicFilter::readState (const juce::ValueTree& v)
{
    // The order matters: the band count sizes the packs before their values are loaded, and the
    // crossfade comes last because it fills the mix pack, which is not stored, from the two
    // restored spectra.
    setHarmonicAttribute (NumFilterBands, checkedFloat (v.getProperty ("NumFilterBands", 0.0), 0.0f));
    setHarmonicAttribute (QFactor, checkedFloat (v.getProperty ("QFactor", 0.0), 0.0f));
    setHarmonicAttribute (SemiToneTranspose, checkedFloat (v.getProperty ("SemitoneTranspose", 0.0), 0.0f));
    getSliderPack (0)->setFromString (v.getProperty ("LeftSliderPackData", juce::String()).toString());
    getSliderPack (1)->setFromString (v.getProperty ("RightSliderPackData", juce::String()).toString());
    setHarmonicAttribute (Crossfade, checkedFloat (v.getProperty ("CrossfadeValue", 0.0), 0.0f));
}

//==============================================================================
namespace
{
template <typename EffectType> void buildXFadeChain (EffectType& e, ModulationChainList& chains)
{
    chains.addChainInfo ({ &e, "X-Fade Modulation", 0, ModulationChainList::GainMode });
    chains.createChains();

    if (auto* c = chains[0].getChain())
        c->setParentProcessor (&e);
}

Processor* getChainModule (ModulationChainList& chains) noexcept
{
    auto* c = chains[0].chain.get();
    return c != nullptr ? c->getChainProcessor() : nullptr;
}

/** The chain's value at a sample when it has an active modulator; else the stored blend. */
float getMixValue (const BufferedModulatorChain& c, int sample, float stored) noexcept
{
    if (c.isBypassed() || ! c.hasAnyMods())
        return stored;

    return c.currentVoiceData != nullptr ? c.currentVoiceData[sample] : c.constantValue;
}
} // namespace

HarmonicFilter::HarmonicFilter (MainControllerBase* mc, const juce::String& id, int numVoices)
    : VoiceEffectProcessor (mc, id, numVoices),
      BaseHarmonicFilter (mc, juce::jmin (numVoices, 256) + 1)
{
    buildXFadeChain (*this, modChains);

    // The names must follow the order of the Parameters enum, whose values index the attributes.
    for (auto* name : { "NumFilterBands", "QFactor", "Crossfade", "SemiToneTranspose" })
        parameterNames.add (name);

    editorStateIdentifiers.add ("XFadeChainShown");
}

Processor* HarmonicFilter::getChildProcessor (int) { return getChainModule (modChains); }

const Processor* HarmonicFilter::getChildProcessor (int i) const { return const_cast<HarmonicFilter*> (this)->getChildProcessor (i); }

juce::ValueTree HarmonicFilter::exportAsValueTree() const
{
    auto v = VoiceEffectProcessor::exportAsValueTree();
    writeState (v);
    return v;
}

void HarmonicFilter::restoreFromValueTree (const juce::ValueTree& v)
{
    VoiceEffectProcessor::restoreFromValueTree (v);
    readState (v);
}

void HarmonicFilter::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    VoiceEffectProcessor::prepareToPlay (sampleRate, samplesPerBlock);
    prepareSets (sampleRate);
}

void HarmonicFilter::startVoice (int voiceIndex, const TaivEvent& e)
{
    VoiceEffectProcessor::startVoice (voiceIndex, e);

    auto& set = getFilterSet (voiceIndex);
    // This clears the bands of the voice's previous note, so those a higher note now drops are
    // already at zero when a lower note brings them back.
    set.clearStates();
    set.retune (getFundamental (e));
    lastStartedVoice = voiceIndex;
}

void HarmonicFilter::applyEffect (int voiceIndex, juce::AudioBuffer<float>& b, int startSample, int numSamples)
{
    // One chain value, taken at the first sample, serves the whole range, so the blend moves in
    // steps from call to call.
    const auto x = getMixValue (modChains[0], startSample, crossfade);

    // Voices can have different blends, so only the last started one moves the shared crossfade
    // and the mix pack. Each voice still filters with its own x.
    if (voiceIndex == lastStartedVoice && x != crossfade)
        setCrossfadeValue (x);

    processSet (getFilterSet (voiceIndex), x, b, startSample, numSamples);
}

//==============================================================================
HarmonicMonophonicFilter::HarmonicMonophonicFilter (MainControllerBase* mc, const juce::String& id)
    : MonophonicEffectProcessor (mc, id, 1),
      BaseHarmonicFilter (mc, 1)
{
    buildXFadeChain (*this, modChains);

    for (auto* name : { "NumFilterBands", "QFactor", "Crossfade", "SemiToneTranspose" })
        parameterNames.add (name);

    editorStateIdentifiers.add ("XFadeChainShown");
}

Processor* HarmonicMonophonicFilter::getChildProcessor (int) { return getChainModule (modChains); }

const Processor* HarmonicMonophonicFilter::getChildProcessor (int i) const
{
    return const_cast<HarmonicMonophonicFilter*> (this)->getChildProcessor (i);
}

juce::ValueTree HarmonicMonophonicFilter::exportAsValueTree() const
{
    auto v = MonophonicEffectProcessor::exportAsValueTree();
    writeState (v);
    return v;
}

void HarmonicMonophonicFilter::restoreFromValueTree (const juce::ValueTree& v)
{
    MonophonicEffectProcessor::restoreFromValueTree (v);
    readState (v);
}

void HarmonicMonophonicFilter::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    MonophonicEffectProcessor::prepareToPlay (sampleRate, samplesPerBlock);
    prepareSets (sampleRate);
}

void HarmonicMonophonicFilter::handleEvent (TaivEvent& e)
{
    MonophonicEffectProcessor::handleEvent (e);

    // Each note-on cuts the ringing of the last note; notes still held are then filtered on the
    // harmonics of the new one.
    if (e.isNoteOn())
    {
        auto& set = getFilterSet (0);
        set.clearStates();
        set.retune (getFundamental (e));
    }
}

void HarmonicMonophonicFilter::applyEffect (juce::AudioBuffer<float>& b, int startSample, int numSamples)
{
    const auto x = getMixValue (modChains[0], startSample, crossfade);

    // The stored crossfade follows the modulator, and the mix pack is rewritten only when the
    // value has moved.
    if (x != crossfade)
        setCrossfadeValue (x);

    processSet (getFilterSet (0), x, b, startSample, numSamples);
}

} // namespace taiv
