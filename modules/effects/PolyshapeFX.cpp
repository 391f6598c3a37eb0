/*
 * Distorts a stereo voice in chunks of at most pieceSize samples: drive gain and bias, then the
 * shaper chosen by the mode, then a level correction and, when an offset can arise, a high-pass.
 * Smoother, oversampler and DC filter are kept per voice, so overlapping voices do not disturb one
 * another's state. The setter stores the parameters; drive is picked up once per applyEffect call,
 * while mode, bias and oversampling are picked up once per chunk. The waveform display takes a
 * separate path, which sends a straight ramp through the same shapers.
 */
#include "modules/effects/PolyshapeFX.h"
#include "core/util/CheckedNumber.h"

#include "modules/ModulatorChain.h"

namespace taiv
{

// Returns null for a missing table or one under 512 entries, because lookup reads indices up to
// 511 without a check of its own. Both callers then leave the signal unshaped.
const float* PolyshapeFX::PolytableAsymetricalShaper::values() const
{
    auto* t = holder.getTable (tableIndex);
    return t != nullptr && t->getTableSize() >= 512 ? t->getReadPointer() : nullptr;
}

float PolyshapeFX::PolytableAsymetricalShaper::lookup (const float* v, float x) noexcept
{
    // Maps -1 .. 1 to table positions, so -1 gives 0, 0 gives 256 and 0.25 gives 320. An input of
    // 1 would give 512 and is held at 511, the last entry.
    auto p = (x + 1.0f) * 256.0f;
    p = p >= 0.0f ? juce::jmin (p, 511.0f) : 0.0f; // NaN lands on 0 too

    const auto i0 = (int) p & 511;
    // The wrap keeps the second index inside the table. It happens at position 511 exactly, where
    // the fraction is 0, so entry 0 adds nothing to the result.
    const auto i1 = (i0 + 1) & 511;
    const auto f = p - std::floor (p);
    return 2.0f * ((1.0f - f) * v[i0] + f * v[i1]) - 1.0f;
}

void PolyshapeFX::PolytableAsymetricalShaper::shapeBlock (float* l, float* r, int numSamples)
{
    // The table pointer is fetched once for the whole block and used for both channels.
    if (auto* v = values())
    {
        for (int i = 0; i < numSamples; ++i)
        {
            l[i] = lookup (v, l[i]);
            r[i] = lookup (v, r[i]);
        }
    }
}

float PolyshapeFX::PolytableAsymetricalShaper::shapeValue (float x)
{
    auto* v = values();
    return v != nullptr ? lookup (v, x) : x;
}

//==============================================================================
PolyshapeFX::PolyshapeFX (MainControllerBase* mc, const juce::String& id, int numVoices)
    : VoiceEffectProcessor (mc, id, numVoices),
      ProcessorWithStaticExternalData (mc, 2, 0, 0, 1),
      numVoicesInUse (juce::jlimit (0, maxVoices, numVoices))
{
    polyUpdater.startTimer (50);

    // The chain must be described before createChains builds it, and built before modChains[0] can
    // be configured.
    modChains.addChainInfo ({ this, "Drive Modulation", 0, ModulationChainList::GainMode });
    modChains.createChains();
    modChains[0].allowModificationOfVoiceValues = true;

    if (auto* p = getChildProcessor (0))
        p->setParentProcessor (this);

    attachToComplexData (getDisplayBuffer (0));

    // One oversampler and one filter are built per usable voice, and applyEffect relies on this
    // count when it indexes the arrays without a range check. The oversampler's factor argument is
    // an exponent: 2 means four times the rate.
    for (int v = 0; v < numVoicesInUse; ++v)
    {
        oversamplers.add (new juce::dsp::Oversampling<float> (2, 2, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, false, false));
        dcFilters.add (new MultiChannelFilter<SimpleOnePoleSubType>());
        driveSmoothers[v].setCurrentAndTargetValue (0.0f);
    }

    // Must run before the placements below: OwnedArray::set appends when the index lies past the
    // end, so on an empty array slot 32 would not land at 32.
    ShapeFX::fillLinear (shapers, modeNames);

    auto place = [this] (int index, ShapeFX::ShaperBase* s, const char* name)
    {
        // The last argument deletes the shaper that held this slot before, since the array owns
        // its objects.
        shapers.set (index, s, true);
        modeNames.set (index, name);
    };

    using F = ShapeFX::ShapeFunctions;
    place (1, new ShapeFX::FuncShaper<F::Linear>(), "Linear");
    place (2, new ShapeFX::FuncShaper<F::Atan>(), "Atan");
    place (4, new ShapeFX::FuncShaper<F::Sin>(), "Sin");
    place (9, new ShapeFX::FuncShaper<F::TanCos>(), "TanCos");
    place (5, new ShapeFX::FuncShaper<F::Asinh>(), "Asinh");
    place (10, new ShapeFX::FuncShaper<F::Chebichev1>(), "Chebichev1");
    place (11, new ShapeFX::FuncShaper<F::Chebichev2>(), "Chebichev2");
    place (12, new ShapeFX::FuncShaper<F::Chebichev3>(), "Chebichev3");
    place (32, new ShapeFX::TableShaper (*this, 0, 512.0f, true), "Curve");
    place (33, new PolytableAsymetricalShaper (*this, 1), "Asymetrical Curve");

    for (int i = 0; i < 2; ++i)
        if (auto* t = getTable (i))
            t->getUpdater().addEventListener (&tableUpdater);

    // Same order as the Parameters enum, so that a name's position equals its parameter index.
    for (auto* name : { "Drive", "Mode", "Oversampling", "Bias" })
        parameterNames.add (name);
}

PolyshapeFX::~PolyshapeFX()
{
    // The timer callback calls back into this object, so it stops before anything is detached.
    polyUpdater.stopTimer();

    for (int i = 0; i < 2; ++i)
        if (auto* t = getTable (i))
            t->getUpdater().removeEventListener (&tableUpdater);

    detachFromComplexData (getDisplayBuffer (0));
}

// There is a single modulation chain, so the index is ignored. The result is null when that chain
// does not exist.
Processor* PolyshapeFX::getChildProcessor (int)
{
    return modChains[0].chain != nullptr ? modChains[0].chain->getChainProcessor() : nullptr;
}

const Processor* PolyshapeFX::getChildProcessor (int index) const
{
    return const_cast<PolyshapeFX*> (this)->getChildProcessor (index);
}

float PolyshapeFX::getAttribute (int index) const
{
    switch (index)
    {
        case Drive:        return EffectLevels::gainToDecibels (drive);
        case Mode:         return (float) mode.load();
        case Oversampling: return oversamplingOn.load() ? 1.0f : 0.0f;
        case Bias:         return bias;
        default:           return 0.0f;
    }
}

// Drive arrives in decibels and is stored as a linear gain, which getAttribute converts back. The
// oversampling switch turns on above 0.5.
void PolyshapeFX::setInternalAttribute (int index, float newValue)
{
    switch (index)
    {
        case Drive:        drive = EffectLevels::decibelsToGain (newValue); break;
        case Mode:         mode = checkedInt (newValue, (int) getDefaultValue (Mode)); break;
        case Oversampling: oversamplingOn = newValue > 0.5f; break;
        case Bias:         bias = newValue; break;
        default:           break;
    }
}

juce::ValueTree PolyshapeFX::exportAsValueTree() const
{
    auto v = VoiceEffectProcessor::exportAsValueTree();
    // The cast gives this const method access to the tables through the non-const getTable; they
    // are only exported here.
    auto* self = const_cast<PolyshapeFX*> (this);

    if (auto* t = self->getTable (0))
        v.setProperty ("Curve", t->exportData(), nullptr);

    if (auto* t = self->getTable (1))
        v.setProperty ("AsymetricalCurve", t->exportData(), nullptr);

    for (int i = 0; i < numParameters; ++i)
        v.setProperty (getAttributeId (i), (double) getAttribute (i), nullptr);

    return v;
}

void PolyshapeFX::restoreFromValueTree (const juce::ValueTree& v)
{
    VoiceEffectProcessor::restoreFromValueTree (v);

    if (auto* t = getTable (0))
        t->restoreData (v.getProperty ("Curve", "").toString());

    if (auto* t = getTable (1))
        t->restoreData (v.getProperty ("AsymetricalCurve", "").toString());

    for (int i = 0; i < numParameters; ++i)
        setInternalAttribute (i, checkedFloat (v.getProperty (getAttributeId (i), 0.0), 0.0f));
}

void PolyshapeFX::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    VoiceEffectProcessor::prepareToPlay (sampleRate, samplesPerBlock);

    for (auto& s : driveSmoothers)
    {
        // Drive changes ramp over 50 ms, which is 2205 samples at 44.1 kHz. The next line ends any
        // ramp in progress at its target, so playback does not resume halfway through one.
        s.reset ((int) std::floor (0.05 * sampleRate));
        s.setCurrentAndTargetValue (s.getTargetValue());
    }

    // A chunk never exceeds pieceSize, but samplesPerBlock may be smaller, so the larger of the
    // two sizes the internal buffers.
    for (auto* o : oversamplers)
        o->initProcessing ((size_t) juce::jmax (samplesPerBlock, pieceSize));

    for (auto* f : dcFilters)
    {
        f->setFrequency (20.0);
        f->setSampleRate (sampleRate);
        f->setType (SimpleOnePoleSubType::HP);
        f->setNumChannels (2);
        f->reset();
    }
}

void PolyshapeFX::startVoice (int voiceIndex, const TaivEvent& e)
{
    VoiceEffectProcessor::startVoice (voiceIndex, e);

    // Jumps straight to the current drive, so a new voice does not glide from the value left by
    // the last voice on this index.
    if (juce::isPositiveAndBelow (voiceIndex, maxVoices))
        driveSmoothers[voiceIndex].setCurrentAndTargetValue (drive.get() - 1.0f);
}

void PolyshapeFX::applyEffect (int voiceIndex, juce::AudioBuffer<float>& b, int startSample, int numSamples)
{
    // Voices beyond those built at construction have no oversampler or filter.
    if (! juce::isPositiveAndBelow (voiceIndex, juce::jmin (maxVoices, numVoicesInUse)) || b.getNumChannels() < 2)
        return;

    // An already sounding voice ramps to a changed drive, unlike a starting one.
    driveSmoothers[voiceIndex].setTargetValue (drive.get() - 1.0f);

    for (int offset = 0; offset < numSamples; offset += pieceSize)
        processChunk (voiceIndex, b, startSample + offset, juce::jmin (pieceSize, numSamples - offset));
}

// Needs numSamples no larger than pieceSize, the size of the gain array on the stack; applyEffect
// splits its range to ensure this.
void PolyshapeFX::processChunk (int voiceIndex, juce::AudioBuffer<float>& b, int startSample, int numSamples) noexcept
{
    float g[pieceSize];

    const auto* values = modChains[0].currentVoiceData;
    auto& smoother = driveSmoothers[voiceIndex];

    for (int i = 0; i < numSamples; ++i)
    {
        // Modulation values are indexed by position in the whole buffer, not in the chunk. Without
        // them the chain's constant value applies.
        const auto m = values != nullptr ? values[startSample + i] : modChains[0].constantValue;
        // The smoother holds drive minus 1, so modulation fades between unity and full drive. With
        // a drive of 4 and a modulation of 0.5 the gain is 1 + 0.5 * 3 = 2.5.
        g[i] = 1.0f + m * (smoother.isSmoothing() ? smoother.getNextValue() : smoother.getTargetValue());
    }

    const auto m = mode.load();
    const auto bi = bias.get();
    auto* l = b.getWritePointer (0, startSample);
    auto* r = b.getWritePointer (1, startSample);

    // These two modes add the bias after the gain, so drive does not scale it; the others add it
    // before. With gain 2, input 0.5 and bias 0.1 the results are 1.1 here and 1.2 below.
    if (m == ShapeFX::Sin || m == 9)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            l[i] = g[i] * l[i] + bi;
            r[i] = g[i] * r[i] + bi;
        }
    }
    else
    {
        for (int i = 0; i < numSamples; ++i)
        {
            l[i] = g[i] * (l[i] + bi);
            r[i] = g[i] * (r[i] + bi);
        }
    }

    auto& shaper = shaperFor (m);

    if (oversamplingOn.load())
    {
        float* channels[2] = { l, r };
        juce::dsp::AudioBlock<float> block (channels, 2, (size_t) numSamples);
        // The returned block lies in the oversampler's own memory with four times the samples, 256
        // for 64. The shaper works on it in place, and processSamplesDown writes the result back
        // to l and r.
        auto up = oversamplers.getUnchecked (voiceIndex)->processSamplesUp (block);
        shaper.shapeBlock (up.getChannelPointer (0), up.getChannelPointer (1), (int) up.getNumSamples());
        oversamplers.getUnchecked (voiceIndex)->processSamplesDown (block);
    }
    else
    {
        shaper.shapeBlock (l, r, numSamples);
    }

    for (int i = 0; i < numSamples; ++i)
    {
        // Lowers the output as the gain rises: a gain of 1 scales by about 0.97, a gain of 31.6 by
        // about 0.5.
        const auto c = 1.0f / (0.03162f * g[i] + 1.0f);
        l[i] *= c;
        r[i] *= c;
    }

    // A bias or an asymmetrical curve can shift the signal's mean, so the high-pass runs for these
    // cases and is skipped otherwise.
    if (bi != 0.0f || m == asymmetricalMode)
    {
        FilterRenderData rd (b, -1);
        // The render data covers the whole buffer, so it is narrowed to this chunk; otherwise
        // samples would be filtered repeatedly.
        rd.startSample = startSample;
        rd.numSamples = numSamples;
        dcFilters.getUnchecked (voiceIndex)->process (rd);
    }
}

void PolyshapeFX::getWaveformTableValues (int, float const** tableValues, int& numValues, float& normalizeValue)
{
    const auto& entry = modChains[0];
    auto* chain = entry.getChain();
    const auto v = chain != nullptr && entry.hasAnyMods() ? chain->getDisplayValue (1) : 1.0f;
    const auto d = (drive.get() - 1.0f) * v + 1.0f;
    displayDrive = d;

    // An input ramp from -1 at index 0 through 0 at index 256, scaled by the drive. Bias and level
    // correction are left out of the display.
    for (int i = 0; i < 512; ++i)
        displayCurve[i] = (2.0f * (float) i / 512.0f - 1.0f) * d;

    const auto m = mode.load();

    // The scratch array stands in for the right channel that shapeBlock requires. A mode outside
    // the array leaves the straight ramp.
    if (juce::isPositiveAndBelow (m, shapers.size()))
        shapers[m]->shapeBlock (displayCurve, displayScratch, 512);

    *tableValues = displayCurve;
    // The caller receives a pointer to a member array, whose contents the next call overwrites.
    numValues = 512;
    normalizeValue = m == 5 ? 1.0f / std::asinh (d) : (m == 2 ? 1.0f / std::atan (d) : 1.0f);
}

} // namespace taiv
