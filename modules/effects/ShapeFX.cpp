/*
 * Runs stereo audio through filters, gain, bias, an optional limiter and a selectable transfer
 * curve, then mixes it with a delayed dry copy. Setters store atomics, derive the gain
 * compensation or a new oversampler from them, and raise flags. applyEffect consumes those flags
 * at the start of a block and cuts the block into pieces for processPiece. prepareToPlay must have
 * run with a block size of at least 1 first, since it sizes the dry buffer that limits each piece.
 * The bit reduction and the later output gain both follow the factor that updateAutogain
 * publishes.
 */
#include "modules/effects/ShapeFX.h"
#include "core/util/CheckedNumber.h"

namespace taiv
{

//==============================================================================
void ShapeFX::Biquad::setHighPass (double f, double rate) noexcept
{
    // Bilinear transform with the cutoff prewarped by tan, so the corner lands exactly on f. At f
    // = rate / 4, n is 1 and c is 1 / 3.414 = 0.293, giving b = 0.293, -0.586, 0.293 and a1 = 0.
    // The b values sum to zero, which blocks DC entirely.
    const auto n = std::tan (juce::MathConstants<double>::pi * f / rate);
    const auto c = 1.0 / (1.0 + juce::MathConstants<double>::sqrt2 * n + n * n);
    b0 = (float) c;
    b1 = (float) (-2.0 * c);
    b2 = (float) c;
    a1 = (float) (2.0 * c * (n * n - 1.0));
    a2 = (float) (c * (1.0 - juce::MathConstants<double>::sqrt2 * n + n * n));
}

void ShapeFX::Biquad::setLowPass (double f, double rate) noexcept
{
    // n is the reciprocal of the high-pass one, which turns the same formula into a low-pass. Here
    // both the b values and 1 + a1 + a2 sum to 4c, so the gain at DC is exactly 1.
    const auto n = 1.0 / std::tan (juce::MathConstants<double>::pi * f / rate);
    const auto c = 1.0 / (1.0 + juce::MathConstants<double>::sqrt2 * n + n * n);
    b0 = (float) c;
    b1 = (float) (2.0 * c);
    b2 = (float) c;
    a1 = (float) (2.0 * c * (1.0 - n * n));
    a2 = (float) (c * (1.0 - juce::MathConstants<double>::sqrt2 * n + n * n));
}

void ShapeFX::Biquad::process (float* x, int numSamples) noexcept
{
    // The state is worked on in locals and written back once after the loop.
    auto z1 = s1, z2 = s2;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto in = x[i];
        const auto y = b0 * in + z1;
        z1 = b1 * in - a1 * y + z2;
        z2 = b2 * in - a2 * y;
        x[i] = y;
    }

    // Tiny state is flushed to zero so that a decaying tail does not linger in slow denormal
    // arithmetic. The comparison is also false for NaN, so a NaN state is cleared at the end of
    // the block instead of circulating forever.
    s1 = std::abs (z1) > 1.0e-8f ? z1 : 0.0f;
    s2 = std::abs (z2) > 1.0e-8f ? z2 : 0.0f;
}

//==============================================================================
void ShapeFX::fillLinear (juce::OwnedArray<ShaperBase>& list, juce::StringArray& names)
{
    list.clear();
    names.clear();

    // Every index from 0 to 33 gets a shaper, because shaperFor dereferences its slot without a
    // null check. The gaps in ShapeMode (0, 9 to 31 and 33) keep this Linear entry. Both lists
    // must stay the same length, as they share the mode as index.
    for (int i = 0; i < numModes; ++i)
    {
        list.add (new FuncShaper<ShapeFunctions::Linear>());
        names.add ("unused");
    }
}

ShapeFX::ShapeFX (MainControllerBase* mc, const juce::String& id)
    : MasterEffectProcessor (mc, id),
      LookupTableProcessor (mc, 1)
{
    fillLinear (shapers, modeNames);

    auto place = [this] (int index, ShaperBase* s, const char* name)
    {
        // Replaces the Linear placeholder and deletes it. The slot must already exist, so
        // fillLinear has to run first.
        shapers.set (index, s, true);
        modeNames.set (index, name);
    };

    place (Linear, new FuncShaper<ShapeFunctions::Linear>(), "Linear");
    place (Atan, new FuncShaper<ShapeFunctions::Atan>(), "Atan");
    place (Tanh, new FuncShaper<ShapeFunctions::Tanh>(), "Tanh");
    place (Sin, new FuncShaper<ShapeFunctions::Sin>(), "Sin");
    place (Asinh, new FuncShaper<ShapeFunctions::Asinh>(), "Asinh");
    // getSaturator casts this slot statically to InternalSaturator, so no other type may be placed
    // here.
    place (Saturate, new InternalSaturator(), "Saturate");
    place (Square, new FuncShaper<ShapeFunctions::Square>(), "Square");
    place (SquareRoot, new FuncShaper<ShapeFunctions::SquareRoot>(), "SquareRoot");
    // Index 0 is the single table requested from LookupTableProcessor above. The shaper keeps a
    // reference to this effect and looks the table up again on each call.
    place (Curve, new TableShaper (*this, 0), "Curve");

    modChains.createChains();

    tableUpdater = std::make_unique<TableUpdater> (*this);

    if (auto* t = getTable (0))
        t->getUpdater().addEventListener (tableUpdater.get());

    // The names follow the order of the Parameters enum, so a name's position equals its parameter
    // index. A new parameter has to be added at the same place in both.
    for (auto* name : { "BiasLeft", "BiasRight", "HighPass", "LowPass", "Mode", "Oversampling", "Gain", "Reduce",
                        "Autogain", "LimitInput", "Drive", "Mix", "BypassFilters" })
        parameterNames.add (name);

    gainSmoother.setValue (1.0f);
    autogainSmoother.setValue (1.0f);

    updateAutogain();
    updateOversampling();
    updateAutogain();
}

ShapeFX::~ShapeFX()
{
    // The updater holds a reference to this effect and is destroyed with the members, so it is
    // detached from the table before that.
    if (auto* t = getTable (0))
        t->getUpdater().removeEventListener (tableUpdater.get());
}

float ShapeFX::getDefaultValue (int index) const
{
    switch (index)
    {
        case HighPass:                                              return 20.0f;
        case LowPass:                                               return 20000.0f;
        case Mode: case Oversampling: case Autogain: case LimitInput: case Mix: return 1.0f;
        default:                                                    return 0.0f;
    }
}

float ShapeFX::getAttribute (int index) const
{
    switch (index)
    {
        case BiasLeft:      return biasLeft;
        case BiasRight:     return biasRight;
        case HighPass:      return highPass;
        case LowPass:       return lowPass;
        case Mode:          return (float) mode.load();
        case Oversampling:  return (float) oversampling.load();
        // The gain is held as a linear factor but set and reported in decibels, so the default of
        // 0 corresponds to a stored 1.0.
        case Gain:          return EffectLevels::gainToDecibels (gain);
        case Reduce:        return (float) reduceAmount.load();
        case Autogain:      return autogainEnabled.load() ? 1.0f : 0.0f;
        case LimitInput:    return limitInput.load() ? 1.0f : 0.0f;
        case Drive:         return drive;
        case Mix:           return mix;
        case BypassFilters: return bypassFilters.load() ? 1.0f : 0.0f;
        default:            return 0.0f;
    }
}

void ShapeFX::setInternalAttribute (int index, float v)
{
    // A value that is no number keeps the last one: the filters and the
    // oversampler it reaches would not recover from it.
    if (! std::isfinite (v))
        return;

    switch (index)
    {
        case BiasLeft:      biasLeft = v; break;
        case BiasRight:     biasRight = v; break;
        case Reduce:        reduceAmount = checkedInt (v, 0, 0, 32); break;
        case LimitInput:    limitInput = v > 0.5f; break;
        case Drive:         drive = v; break;
        case BypassFilters: bypassFilters = v > 0.5f; break;
        // Only the lower bound is applied here. The upper one depends on the sample rate and is
        // left to updateFilters. The flag is raised after the value is stored, so a block that
        // sees the flag also sees the new frequency.
        case HighPass:      highPass = juce::jmax (v, 20.0f); filtersChanged = true; break;
        case LowPass:       lowPass = juce::jmax (v, 20.0f); filtersChanged = true; break;
        // The compensation factor is measured on the selected curve, so a new mode needs a new
        // measurement.
        case Mode:          mode = checkedInt (v, (int) getDefaultValue (Mode)); updateAutogain(); break;
        case Oversampling:
            // A rebuild allocates and replaces the filter state of the oversampler, so setting the
            // same factor again is skipped.
            if (const auto factor = checkedInt (v, (int) getDefaultValue (Oversampling)); factor != oversampling.load())
            {
                // Stored first, because updateOversampling reads the member rather than taking an
                // argument.
                oversampling = factor;
                updateOversampling();
            }
            break;
        case Gain:     gain = EffectLevels::decibelsToGain (v); updateAutogain(); break;
        case Autogain: autogainEnabled = v > 0.5f; updateAutogain(); break;
        case Mix:      mix = juce::jlimit (0.0f, 1.0f, v); rampsChanged = true; break;
        default:       break;
    }
}

juce::ValueTree ShapeFX::exportAsValueTree() const
{
    auto v = MasterEffectProcessor::exportAsValueTree();

    if (auto* t = const_cast<ShapeFX*> (this)->getTable (0))
        v.setProperty ("Curve", t->exportData(), nullptr);

    for (int i = 0; i < numParameters; ++i)
        v.setProperty (getAttributeId (i), (double) getAttribute (i), nullptr);

    return v;
}

void ShapeFX::restoreFromValueTree (const juce::ValueTree& v)
{
    MasterEffectProcessor::restoreFromValueTree (v);

    // The table comes before the attributes: restoring Mode, Gain and Autogain runs
    // updateAutogain, which in Curve mode measures the table's current contents.
    if (auto* t = getTable (0))
        t->restoreData (v.getProperty ("Curve", "").toString());

    // Relies on BypassFilters being the last parameter. A property absent from the tree counts as
    // 0 in this loop, whatever getDefaultValue says, and then passes through the setter's own
    // clamping.
    for (int i = 0; i < BypassFilters; ++i)
        setInternalAttribute (i, checkedFloat (v.getProperty (getAttributeId (i), 0.0), 0.0f));

    setInternalAttribute (BypassFilters, checkedFloat (v.getProperty ("BypassFilters", getDefaultValue (BypassFilters)), (float) getDefaultValue (BypassFilters)));
}

//==============================================================================
void ShapeFX::updateAutogain()
{
    const auto g = gain.get();
    const auto m = mode.load();

    // In this mode the gain also sets the curve's hardness, at 0.99 per 60 dB: 0 dB gives 0, 30 dB
    // gives 0.495. The start value -1.65 is what the formula yields at -100 dB. The cap of 0.999
    // keeps 1 - a in setAmount above zero. This must precede the measurement below, which
    // evaluates the saturator with its new amount.
    if (m == Saturate)
    {
        auto a = -1.65f;

        if (g > 0.0f)
        {
            const auto dB = 20.0f * std::log10 (g);

            if (dB > -100.0f)
                a = dB * 0.99f / 60.0f;
        }

        getSaturator().setAmount (juce::jmin (a, 0.999f));
    }

    auto factor = 1.0f;

    if (autogainEnabled.load())
    {
        auto& s = shaperFor (m);
        float sum = 0.0f;

        // Samples the curve at 128 inputs from 0 to the gain. The factor is 0.5 divided by the
        // mean output magnitude, so Linear at gain 1 sums to 64 and gives 1, while gain 2 sums to
        // 128 and gives 0.5.
        for (int i = 0; i < 128; ++i)
            sum += std::abs (s.shapeValue ((float) i / 127.0f * g));

        factor = 64.0f / sum;

        // A zero gain or a silent curve makes the sum 0 and the quotient infinite; the factor then
        // becomes 0 instead of reaching the audio.
        if (! std::isnormal (factor))
            factor = 0.0f;
    }

    autogain = factor;

    auto normalOrZero = [] (float x) { return std::isnormal (x) ? x : 0.0f; };
    // These are the targets the audio thread reads. The flag follows them, so that the next block
    // retargets the reduction ramp with the new factor.
    gainInput = normalOrZero (g);
    autogainInput = normalOrZero (factor);
    rampsChanged = true;
}

void ShapeFX::updateOversampling()
{
    const auto factor = oversampling.load();
    // Each stage doubles the rate. A factor of 4 gives 2 stages, 3 rounds up to 2 as well, and 32
    // is held at 4 stages, which is 16x. Factors of 1 or less give none.
    const auto stages = factor > 1 ? juce::jlimit (0, 4, juce::roundToInt (std::log2 ((double) factor))) : 0;

    auto next = std::make_unique<juce::dsp::Oversampling<float>> (
        2, (size_t) stages, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, false, false);

    // Before the first prepareToPlay the size is 0 and this is skipped; prepareToPlay calls this
    // method again once the size is known.
    if (preparedBlockSize > 0)
        next->initProcessing ((size_t) preparedBlockSize);

    // Rounded to whole samples and capped at 1023 to fit the 1024-sample dry delay lines.
    const auto l = juce::jmin (1023, (int) std::lrint (next->getLatencyInSamples()));
    latency = l;

    for (auto& d : dryDelays)
    {
        DelayLine<1024>::ScopedLock sl (d);
        d.setDelayTimeSamples (l);
    }

    {
        // Only the pointer swap and the ramp bookkeeping happen under the lock, which keeps the
        // time in which a block could miss its shaping short.
        YieldingSpinLock::ScopedLock sl (oversamplerLock);
        oversampler.swap (next);
        // reduce advances its ramp once per oversampled sample, so 40 ms is counted at the raised
        // rate: 48000 Hz with 2 stages gives 7680 steps.
        reductionRampSteps = (int) std::floor (getRateOrDefault() * (1 << stages) * 0.04);
        rampsChanged = true;
    }

    // The old oversampler goes here, outside the lock.
}

void ShapeFX::updateFilters() noexcept
{
    const auto rate = getRateOrDefault();

    // Frequencies at or above half the rate would make the coefficients unstable.
    const auto limit = [rate] (float f) { return juce::jlimit (20.0, rate * 0.49, (double) f); };

    // Only coefficients change and the filter state is kept, so a running signal is not restarted.
    // At a rate of 32000 the default low-pass of 20000 Hz is held at 15680.
    for (int c = 0; c < 2; ++c)
    {
        highPassFilters[c].setHighPass (limit (highPass), rate);
        lowPassFilters[c].setLowPass (limit (lowPass), rate);
    }
}

void ShapeFX::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    MasterEffectProcessor::prepareToPlay (sampleRate, samplesPerBlock);

    // The buffer only grows. Preparing 512 and later 256 leaves it, and therefore
    // preparedBlockSize, at 512.
    if (samplesPerBlock >= 1 && dryBuffer.getNumSamples() < samplesPerBlock)
    {
        dryBuffer.setSize (2, samplesPerBlock);
        dryBuffer.clear();
    }

    preparedBlockSize = dryBuffer.getNumSamples();

    for (auto* s : { &gainSmoother, &autogainSmoother })
    {
        s->prepareToPlay (sampleRate);
        s->setSmoothingTime (40.0f);
    }

    for (auto* s : { &wetLeft, &dryLeft, &wetRight, &dryRight })
        s->reset ((int) std::floor (0.04 * sampleRate));

    // The mix ramps start at their targets, so playback does not begin with a fade from an old
    // setting.
    const auto m = mix.get();
    wetLeft.setCurrentAndTargetValue (m);
    wetRight.setCurrentAndTargetValue (m);
    dryLeft.setCurrentAndTargetValue (1.0f - m);
    dryRight.setCurrentAndTargetValue (1.0f - m);

    for (auto& d : dryDelays)
    {
        DelayLine<1024>::ScopedLock sl (d);
        d.setSampleRate (sampleRate);
    }

    // Has to follow the assignment of preparedBlockSize, which sizes the new oversampler's
    // buffers. It also recomputes the reduction ramp length for the new rate.
    updateOversampling();

    updateFilters();
    filtersChanged = false;

    for (int c = 0; c < 2; ++c)
    {
        highPassFilters[c].reset();
        lowPassFilters[c].reset();
        dcFilters[c].reset();
        // Removes the constant offset that the bias and asymmetric shaping leave in the wet
        // signal.
        dcFilters[c].setHighPass (30.0, sampleRate);
    }

    limiter.setSampleRate (sampleRate);
    limiter.setAttack (0.03);
    limiter.setRelease (100.0);
    limiter.setThreshold (-0.5);
    limiter.resetState();
}

//==============================================================================
void ShapeFX::reduce (float* l, float* r, int numSamples) noexcept
{
    const auto amount = reduceAmount.load();

    // The ramp in reductionGain does not advance while the reduction is off.
    if (amount == 0)
        return;

    // The step size is 1 / q, and samples land in the middle of their step. With amount 14, q is
    // 4: at b = 1 an input of 0.3 becomes ceil (1.2) / 4 - 0.125 = 0.375. Scaling by b and
    // dividing it out again lays the steps on the level reached after the output compensation.
    const auto q = std::pow (2.0f, (float) (16 - amount));

    for (int i = 0; i < numSamples; ++i)
    {
        const auto b = reductionGain.getNextValue();

        // A zero factor cannot be divided out again, so the sample stays as it is.
        if (b == 0.0f)
            continue;

        l[i] = (std::ceil (l[i] * b * q) / q - 0.5f / q) / b;
        r[i] = (std::ceil (r[i] * b * q) / q - 0.5f / q) / b;
    }
}

void ShapeFX::applySmoothedGain (Smoother& s, float target, float* l, float* r, int numSamples) noexcept
{
    // A small stack buffer avoids allocation on the audio thread. Both channels share one set of
    // gains, so the smoother advances once per sample and the stereo balance holds.
    float gains[64];

    for (int offset = 0; offset < numSamples; offset += 64)
    {
        const auto num = juce::jmin (64, numSamples - offset);
        s.smoothBlock (target, gains, num);
        juce::FloatVectorOperations::multiply (l + offset, gains, num);
        juce::FloatVectorOperations::multiply (r + offset, gains, num);
    }
}

void ShapeFX::processPiece (float* l, float* r, int numSamples) noexcept
{
    auto* dl = dryBuffer.getWritePointer (0);
    auto* dr = dryBuffer.getWritePointer (1);

    // The dry copy is taken before anything alters l and r. Its mix gain is applied ahead of the
    // delay further down, so a mix ramp reaches the dry output later by the latency.
    juce::FloatVectorOperations::copy (dl, l, numSamples);
    juce::FloatVectorOperations::copy (dr, r, numSamples);
    dryLeft.applyGain (dl, numSamples);
    dryRight.applyGain (dr, numSamples);

    // Read once, so that the input filters and the DC filters of one piece agree even if the
    // parameter changes in between.
    const auto filtersOn = ! bypassFilters.load();

    if (filtersOn)
    {
        highPassFilters[0].process (l, numSamples);
        lowPassFilters[0].process (l, numSamples);
        highPassFilters[1].process (r, numSamples);
        lowPassFilters[1].process (r, numSamples);
    }

    applySmoothedGain (gainSmoother, gainInput.get(), l, r, numSamples);

    // Added after the gain, so the offset does not scale with it, but before the limiter, which
    // therefore reacts to the biased signal.
    juce::FloatVectorOperations::add (l, biasLeft.get(), numSamples);
    juce::FloatVectorOperations::add (r, biasRight.get(), numSamples);

    if (limitInput.load())
    {
        for (int i = 0; i < numSamples; ++i)
        {
            double a = l[i], b = r[i];
            limiter.process (a, b);
            l[i] = (float) a;
            r[i] = (float) b;
        }
    }

    auto& shaper = shaperFor (mode.load());

    {
        // A block that meets an oversampler swap passes unshaped rather than wait.
        YieldingSpinLock::ScopedTryLock sl (oversamplerLock);

        if (sl.ok())
        {
            // The setter stores the new factor before the matching oversampler is swapped in, so
            // the object's own factor is checked too. Going from 1 to 4, a block in that gap still
            // shapes at the base rate.
            if (oversampling.load() <= 1 || oversampler == nullptr || oversampler->getOversamplingFactor() <= 1)
            {
                shaper.shapeBlock (l, r, numSamples);
                reduce (l, r, numSamples);
            }
            else
            {
                float* channels[2] = { l, r };
                juce::dsp::AudioBlock<float> block (channels, 2, (size_t) numSamples);
                auto up = oversampler->processSamplesUp (block);
                const auto n = (int) up.getNumSamples();
                shaper.shapeBlock (up.getChannelPointer (0), up.getChannelPointer (1), n);
                // Reduction runs inside the oversampled section, so its steps pass through the
                // downsampling filter as well.
                reduce (up.getChannelPointer (0), up.getChannelPointer (1), n);
                oversampler->processSamplesDown (block);
            }
        }
    }

    // The dry path keeps its latency even through a block that skipped the shaping.
    if (latency.load() > 0)
    {
        for (int c = 0; c < 2; ++c)
        {
            DelayLine<1024>::ScopedLock dsl (dryDelays[c]);
            dryDelays[c].processBlock (c == 0 ? dl : dr, numSamples);
        }
    }

    if (filtersOn)
    {
        dcFilters[0].process (l, numSamples);
        dcFilters[1].process (r, numSamples);
    }

    if (autogainEnabled.load())
    {
        applySmoothedGain (autogainSmoother, autogainInput.get(), l, r, numSamples);
    }

    wetLeft.applyGain (l, numSamples);
    wetRight.applyGain (r, numSamples);
    juce::FloatVectorOperations::add (l, dl, numSamples);
    juce::FloatVectorOperations::add (r, dr, numSamples);
}

void ShapeFX::applyEffect (juce::AudioBuffer<float>& b, int startSample, int numSamples)
{
    // Input with fewer than two channels, or arriving before a successful prepare, passes through
    // unchanged.
    if (b.getNumChannels() < 2 || preparedBlockSize <= 0)
        return;

    // The flag is cleared before the values are read, so a setter that stores during the update
    // raises it again for the next block.
    if (filtersChanged.exchange (false))
        updateFilters();

    if (rampsChanged.exchange (false))
    {
        const auto m = mix.get();
        wetLeft.setTargetValue (m);
        wetRight.setTargetValue (m);
        dryLeft.setTargetValue (1.0f - m);
        dryRight.setTargetValue (1.0f - m);

        const auto steps = reductionRampSteps.load();

        // A changed ramp length restarts the ramp at its target, while an unchanged one glides
        // there. The initial -1 makes the first block take this branch.
        if (steps != appliedReductionSteps)
        {
            appliedReductionSteps = steps;
            reductionGain.reset (steps);
            reductionGain.setCurrentAndTargetValue (autogainInput.get());
        }
        else
        {
            reductionGain.setTargetValue (autogainInput.get());
        }
    }

    // The dry copy and the oversampler hold one prepared block; longer ones run in pieces.
    for (int offset = 0; offset < numSamples; offset += preparedBlockSize)
    {
        // With 512 prepared, a block of 1200 runs as 512, 512 and 176.
        const auto num = juce::jmin (preparedBlockSize, numSamples - offset);
        processPiece (b.getWritePointer (0, startSample + offset), b.getWritePointer (1, startSample + offset), num);
    }
}

//==============================================================================
void ShapeFX::updateDisplayCurve()
{
    const auto g = gain.get();

    // Inputs run from -1 up to just below 1, with 0 at index 256, and are scaled by the gain as in
    // the audio path. Bias and limiter are left out.
    for (int i = 0; i < 512; ++i)
        displayCurve[i] = (2.0f * (float) i / 512.0f - 1.0f) * g;

    // shapeBlock needs two channels; the scratch array only serves as the second, and its result
    // is not used.
    shaperFor (mode.load()).shapeBlock (displayCurve, displayScratch, 512);
    displayNormalisation = autogain;
    triggerWaveformUpdate();
}

// Hands out a pointer to the member array without copying, so it is valid only as long as the
// effect lives and its contents change with the next updateDisplayCurve.
void ShapeFX::getWaveformTableValues (int, float const** tableValues, int& numValues, float& normalizeValue)
{
    *tableValues = displayCurve;
    numValues = 512;
    normalizeValue = displayNormalisation;
}

} // namespace taiv
