/*
 * Scales modulation values by an intensity and applies them to a destination buffer as a gain, a
 * pitch factor or an added offset, depending on the mode. Within applyTimeModulation a changed
 * intensity is picked up once per call by followIntensity, which starts a ramp, or jumps if the
 * ramp has no length; prepareToModulate sets that length from the sample rate. Voice-start
 * modulators instead fix one value per voice at note-on, and envelopes add the counting of held
 * keys and the stopping of their voices. Each kind also writes its settings to a value tree and
 * reads them back.
 */
#include "modules/Modulators.h"

#include "modules/ModulatorChain.h"

#include <cmath>

namespace taiv
{

// Pitch starts at intensity 0, so a new pitch modulation shifts nothing until it is turned up,
// while the other modes start at full intensity.
Modulation::Modulation (Mode m)
    : mode (m),
      intensity (m == PitchMode ? 0.0f : 1.0f),
      bipolar (m == PitchMode || m == PanMode)
{
    // The ramp starts where the intensity is, so the first prepared block does
    // not fade the modulation in from nothing.
    intensityRamp.current = intensityRamp.target = intensity;
    modeBroadcaster.sendMessage (juce::dontSendNotification, (int) m);
}

Modulation::~Modulation() = default;

// Only the mode changes here: intensity and bipolar keep the values they had, including those the
// constructor chose for the earlier mode.
void Modulation::setMode (Mode newMode, juce::NotificationType notify)
{
    mode = newMode;

    if (auto* q = activePlotter.load())
        q->setDisplayMode (mode == PitchMode ? 1 : (mode == PanMode ? 2 : 0));

    modeBroadcaster.sendMessage (notify, (int) newMode);
}

void Modulation::setPlotter (PlotterQueue* newPlotter)
{
    if (newPlotter == activePlotter.load())
        return;

    // The display mode is set before the pointer is published below, so a thread that loads the
    // new plotter finds it already in the right mode.
    if (newPlotter != nullptr)
        newPlotter->setDisplayMode (mode == PitchMode ? 1 : (mode == PanMode ? 2 : 0));

    retiredPlotterRef = plotterRef;
    plotterRef = newPlotter;
    // Stored last, with release order to pair with the acquire in feedPlotterConstant. The
    // outgoing plotter has by then moved to retiredPlotterRef, and stays there until the next
    // change of plotter.
    activePlotter.store (newPlotter, std::memory_order_release);
}

// Sends the value in chunks from a fixed stack array, so nothing is allocated: 150 values go out
// as 64, 64 and 22. When the queue takes less than a whole chunk, the rest is dropped rather than
// waited for.
void Modulation::feedPlotterConstant (float value, int numValues) noexcept
{
    auto* q = activePlotter.load (std::memory_order_acquire);

    if (q == nullptr)
        return;

    float chunk[64];
    std::fill (std::begin (chunk), std::end (chunk), value);

    while (numValues > 0)
    {
        const int n = juce::jmin (numValues, 64);

        if (q->push (chunk, n) < n)
            return;

        numValues -= n;
    }
}

void Modulation::followIntensity() noexcept
{
    // Read once, so that the target and the step size are computed from the same value even if the
    // intensity is set meanwhile.
    const float newIntensity = intensity;

    if (newIntensity == intensityRamp.target)
        return;

    if (intensityRamp.rampLength < 1)
    {
        intensityRamp.current = intensityRamp.target = newIntensity;
        intensityRamp.remainingSteps = 0;
    }
    else
    {
        intensityRamp.target = newIntensity;
        intensityRamp.remainingSteps = intensityRamp.rampLength;
        // The ramp starts from the current value, not from the old target, so a change in the
        // middle of a ramp causes no jump; it does take the full length again. From 1 to 0.5 over
        // 2205 samples, each step is -0.5 / 2205.
        intensityRamp.stepSize = (newIntensity - intensityRamp.current) / (float) intensityRamp.rampLength;
    }
}

// In gain mode the intensity blends between no effect and the value: 0.25 at intensity 0.5 gives
// 0.125 + 0.5 = 0.625, and intensity 0 always gives 1. In the other modes intensity 0 gives 0, as
// the result is an amount rather than a factor.
float Modulation::applyIntensity (float value) const noexcept
{
    const float i = intensity;

    if (mode == GainMode)
        return value * i + (1.0f - i);

    return getBipolarValue (value) * i;
}

// With the default rounding mode, halves go to the even neighbour: 0.125 becomes 12.5 and reads
// "12%".
juce::String Modulation::getValueAsPercentageText (float value)
{
    return juce::String ((int) std::nearbyint (value * 100.0f)) + "%";
}

void Modulation::prepareIntensityRamp (double sampleRate) noexcept
{
    // A value set since the last block is taken as that block would have
    // (at once while the ramp had no length), before the length changes.
    followIntensity();

    auto& r = intensityRamp;
    // The ramp lasts 50 ms, which is 2205 samples at 44100 Hz. A rate of 0 or below gives a length
    // under 1, which makes the ramp jump.
    const auto n = (int) std::floor (0.05 * sampleRate);

    // Spreads what is left of the distance over the whole new length, so a ramp caught halfway
    // keeps its current value and only its slope changes.
    auto restart = [&r, n]
    {
        r.rampLength = n;
        r.remainingSteps = r.current != r.target ? n : 0;

        if (n < 1)
        {
            r.current = r.target;
            r.remainingSteps = 0;
        }
        else
        {
            r.stepSize = (r.target - r.current) / (float) n;
        }
    };

    const float i = intensity;

    if (i != r.target) // also true when either is NaN
    {
        r.target = i;
        // Reached when neither the target nor the length has changed leaves a running ramp alone;
        // here the target moved, so the ramp begins anew.
        restart();
    }
    else if (n != r.rampLength)
    {
        restart();
    }
}

// With the length at 0, followIntensity takes later changes in one step as well, until
// prepareIntensityRamp sets a length again.
void Modulation::makeIntensityRampInstant() noexcept
{
    followIntensity();
    intensityRamp.rampLength = 0;
    intensityRamp.current = intensityRamp.target;
    intensityRamp.remainingSteps = 0;
}

//==============================================================================
Modulator::Modulator (MainControllerBase* mc, const juce::String& id, int numVoices)
    : Processor (mc, id, numVoices),
      bypassChangeToTell (*this, &ModulatorChain::ModulatorChainHandler::tellBypassChangeOf)
{
}

void Modulator::setColour (juce::Colour c)
{
    colour = c;

    // The fade compounds with depth, because each child passes its own reduced alpha on: 255
    // becomes 204 for the children and 163 for theirs.
    const auto fadedAlpha = (juce::uint8) juce::jmin (255, (int) std::nearbyint (c.getAlpha() * 0.8));

    for (int i = 0; i < getNumChildProcessors(); ++i)
        if (auto* m = dynamic_cast<Modulator*> (getChildProcessor (i)))
            m->setColour (c.withAlpha (fadedAlpha));
}

// Assumes the internal chains are the first child processors; a child that is not a chain is
// skipped. The recursion goes through the modulators inside each chain, so chains nested at any
// depth get the same constrainer.
void Modulator::setConstrainerForAllInternalChains (BaseConstrainer* c)
{
    for (int i = 0; i < getNumInternalChains(); ++i)
    {
        auto* chain = dynamic_cast<Chain*> (getChildProcessor (i));

        if (chain == nullptr)
            continue;

        if (auto* f = chain->getFactoryType())
            f->setConstrainer (c, false);

        for (int j = 0; j < chain->getHandler()->getNumProcessors(); ++j)
            if (auto* m = dynamic_cast<Modulator*> (chain->getHandler()->getProcessor (j)))
                m->setConstrainerForAllInternalChains (c);
    }
}

//==============================================================================
VoiceModulation::VoiceModulation (int numVoices) : Modulation (GainMode), voiceCount (numVoices) {}

void VoiceModulation::allNotesOff()
{
    for (int i = 0; i < voiceCount; ++i)
        stopVoice (i);
}

TimeModulation::TimeModulation() : Modulation (GainMode) {}

void TimeModulation::prepareToModulate (double sampleRate)
{
    modulationSampleRate = sampleRate;
    prepareIntensityRamp (sampleRate);
}

// A rate of -1 is taken to mean that the processor has not been prepared yet.
bool TimeModulation::isInitialised()
{
    auto* p = getProcessor();
    return p != nullptr && p->getSampleRate() != -1.0;
}

namespace
{
/** Octaves to frequency factors. Only the ends are converted: a block whose
    ends are nearly equal becomes one value, any other a straight ramp from the
    first factor towards the last. */
void convertOctavesToPitchFactors (float* values, int numSamples) noexcept
{
    if (numSamples == 1)
    {
        values[0] = std::exp2 (values[0]);
        return;
    }

    const auto a = std::exp2 (values[0]);
    const auto b = std::exp2 (values[numSamples - 1]);

    // Near a factor of 1 this difference is about half a cent, so the block can be treated as one
    // steady pitch.
    if (std::abs (b - a) < 0.0003f)
    {
        juce::FloatVectorOperations::fill (values, (a + b) * 0.5f, numSamples);
        return;
    }

    // Dividing by the sample count leaves the last value one step short of b. From 0 to 1 octave
    // over four samples gives 1, 1.25, 1.5 and 1.75, and the factor 2 is not reached within the
    // block.
    const auto step = (b - a) / (float) numSamples;

    for (int k = 0; k < numSamples; ++k)
        values[k] = a + (float) k * step;
}
} // namespace

// Works in place on the modulator's own values and combines them with the destination: gain and
// pitch multiply, pan adds. The steady branch uses one intensity for the whole stretch, and the
// ramp branch asks for one per sample. Both ranges begin at startSample, so a block can be handled
// in several pieces.
void TimeModulation::applyTimeModulation (float* destination, int startSample, int numSamples) noexcept
{
    if (numSamples <= 0)
        return;

    // Marks the modulator's block as written.
    auto* values = getCalculatedValues() + startSample;
    auto* d = destination + startSample;
    const auto m = (int) mode;

    followIntensity();

    if (intensityRamp.remainingSteps <= 0)
    {
        // What followIntensity took: a value set during the block waits for the next.
        const auto i = intensityRamp.target;

        switch (m)
        {
            case GainMode:
                // With value 0.2 and intensity 0.5 the factor is 0.1 + 0.5 = 0.6.
                for (int k = 0; k < numSamples; ++k)
                {
                    values[k] = values[k] * i + (1.0f - i);
                    d[k] *= values[k];
                }
                break;

            case PitchMode:
                // The scaled value is in octaves. A bipolar 0.75 at intensity 1 becomes 0.5
                // octaves, a factor of about 1.414, while 0.5 is the centre and leaves the pitch
                // alone.
                for (int k = 0; k < numSamples; ++k)
                    values[k] = bipolar ? (2.0f * values[k] - 1.0f) * i : values[k] * i;

                convertOctavesToPitchFactors (values, numSamples);
                juce::FloatVectorOperations::multiply (d, values, numSamples);
                break;

            case PanMode:
                // Pan is an offset rather than a factor: a bipolar 0.75 at intensity 0.5 adds 0.25
                // to the destination.
                for (int k = 0; k < numSamples; ++k)
                    d[k] += bipolar ? (2.0f * values[k] - 1.0f) * i : values[k] * i;
                break;

            case GlobalMode:
                // A bipolar value replaces the destination as it is, without intensity; otherwise
                // the gain formula applies.
                if (bipolar)
                {
                    juce::FloatVectorOperations::copy (d, values, numSamples);
                }
                else
                {
                    for (int k = 0; k < numSamples; ++k)
                    {
                        values[k] = values[k] * i + (1.0f - i);
                        d[k] *= values[k];
                    }
                }
                break;

            default:
                break;
        }

        return;
    }

    // The ramp's values are taken one per sample, so the last step lands on its target.
    auto nextIntensity = [this]
    {
        auto& r = intensityRamp;

        // Once the steps run out the target is returned for the rest of the block. A 2205-step
        // ramp in blocks of 512 ends after 157 samples of the fifth block, and the sixth takes the
        // steady branch.
        if (r.remainingSteps > 0)
        {
            --r.remainingSteps;
            r.current = r.remainingSteps == 0 ? r.target : r.current + r.stepSize;
        }

        return r.current;
    };

    switch (m)
    {
        case GainMode:
            for (int k = 0; k < numSamples; ++k)
            {
                const auto n = nextIntensity();
                d[k] *= n * values[k] + 1.0f - n;
            }
            break;

        case PitchMode:
            for (int k = 0; k < numSamples; ++k)
            {
                const auto n = nextIntensity();
                values[k] = bipolar ? (2.0f * values[k] - 1.0f) * n : values[k] * n;
            }

            convertOctavesToPitchFactors (values, numSamples);
            juce::FloatVectorOperations::multiply (d, values, numSamples);
            break;

        case PanMode:
            for (int k = 0; k < numSamples; ++k)
            {
                const auto n = nextIntensity();
                d[k] += bipolar ? (2.0f * values[k] - 1.0f) * n : values[k] * n;
            }
            break;

        case GlobalMode:
            for (int k = 0; k < numSamples; ++k)
            {
                // Called even when the bipolar case ignores the result, so that the ramp still
                // advances with the samples.
                const auto n = nextIntensity();

                if (bipolar)
                    d[k] = values[k];
                else
                    d[k] *= n * values[k] + 1.0f - n;
            }
            break;

        default:
            // Nothing is applied for an unknown mode, but the ramp has to run down all the same.
            for (int k = 0; k < numSamples; ++k)
                nextIntensity();
            break;
    }
}

//==============================================================================
namespace
{
// Bipolar is stored only outside gain mode, where it has a meaning. The callers below pass false
// because they write the intensity themselves.
void writeModulationProperties (const Modulation& m, juce::ValueTree& v, bool writeIntensity)
{
    if (m.getMode() != Modulation::GainMode)
        v.setProperty ("Bipolar", m.isBipolar(), nullptr);

    if (writeIntensity)
        v.setProperty ("Intensity", m.getIntensity(), nullptr);
}

// A missing Bipolar property counts as true except in mode number 3. A missing Intensity becomes 1
// in every mode, pitch included, although a new pitch modulation starts at 0.
void restoreModulationProperties (Modulation& m, const juce::ValueTree& v)
{
    if (m.getMode() != Modulation::GainMode)
        m.setIsBipolar (v.getProperty ("Bipolar", (int) m.getMode() != 3));

    m.setIntensity (v.getProperty ("Intensity", 1.0f));
}
} // namespace

// The jmax keeps a negative voice count from turning into a huge size in the cast.
VoiceStartModulator::VoiceStartModulator (MainControllerBase* mc, const juce::String& id, int numVoices)
    : Modulation (GainMode), // a virtual base: the concrete modulator gives the mode
      Modulator (mc, id, numVoices),
      VoiceModulation (numVoices),
      voiceValues ((size_t) juce::jmax (0, numVoices), 1.0f)
{
}

juce::ValueTree VoiceStartModulator::exportAsValueTree() const
{
    auto v = Modulator::exportAsValueTree();
    v.setProperty ("Intensity", getIntensity(), nullptr);
    writeModulationProperties (*this, v, false);
    return v;
}

void VoiceStartModulator::restoreFromValueTree (const juce::ValueTree& v)
{
    Modulator::restoreFromValueTree (v);
    restoreModulationProperties (*this, v);
}

// The value is computed once per note-on and kept until the next one, so this must run before
// startVoice; every voice started for the same note then gets the same value.
void VoiceStartModulator::handleEvent (const TaivEvent& e)
{
    if (e.isNoteOn())
        pendingValue = calculateVoiceStartValue (e);
}

// With an index out of range nothing is stored, but the caller still receives the note's value.
float VoiceStartModulator::startVoice (int voiceIndex)
{
    // A voice index beyond this modulator's voices must not write past its slots.
    if (juce::isPositiveAndBelow (voiceIndex, (int) voiceValues.size()))
        voiceValues[(size_t) voiceIndex] = pendingValue;

    return pendingValue;
}

// The -1 marks the slot as having no running voice.
void VoiceStartModulator::stopVoice (int voiceIndex)
{
    if (juce::isPositiveAndBelow (voiceIndex, (int) voiceValues.size()))
        voiceValues[(size_t) voiceIndex] = -1.0f;
}

//==============================================================================
TimeVariantModulator::TimeVariantModulator (MainControllerBase* mc, const juce::String& id, int numVoices)
    : Modulation (GainMode),
      Modulator (mc, id, numVoices)
{
}

juce::ValueTree TimeVariantModulator::exportAsValueTree() const
{
    auto v = Modulator::exportAsValueTree();
    v.setProperty ("Intensity", getIntensity(), nullptr);
    writeModulationProperties (*this, v, false);
    return v;
}

void TimeVariantModulator::restoreFromValueTree (const juce::ValueTree& v)
{
    Modulator::restoreFromValueTree (v);
    restoreModulationProperties (*this, v);
}

//==============================================================================
EnvelopeModulator::EnvelopeModulator (MainControllerBase* mc, const juce::String& id, int numVoices)
    : Modulation (GainMode),
      Modulator (mc, id, numVoices),
      VoiceModulation (numVoices)
{
    parameterNames.add ("Monophonic");
    parameterDescriptions.add ("whether one envelope serves all voices");
    parameterNames.add ("Retrigger");
    parameterDescriptions.add ("whether a new note restarts a monophonic envelope");
}

juce::ValueTree EnvelopeModulator::exportAsValueTree() const
{
    auto v = Modulator::exportAsValueTree();

    // A chain is itself an envelope modulator here, but it stores only its intensity: the
    // monophonic, retrigger and bipolar settings belong to single envelopes.
    if (dynamic_cast<const Chain*> (this) == nullptr)
    {
        v.setProperty ("Monophonic", getAttribute (Monophonic), nullptr);
        v.setProperty ("Retrigger", getAttribute (Retrigger), nullptr);
        writeModulationProperties (*this, v, false);
    }

    v.setProperty ("Intensity", getIntensity(), nullptr);
    return v;
}

void EnvelopeModulator::restoreFromValueTree (const juce::ValueTree& v)
{
    Modulator::restoreFromValueTree (v);

    if (dynamic_cast<const Chain*> (this) == nullptr)
    {
        // Goes through the attribute setter rather than the member, so that the listeners are told
        // and the envelope is filed again. The stored boolean arrives as 0 or 1 and is compared
        // with 0.5 there.
        setInternalAttribute (Monophonic, v.getProperty ("Monophonic", false));
        setInternalAttribute (Retrigger, v.getProperty ("Retrigger", false)); // states older than the switch did not retrigger

        if (getMode() != GainMode)
            setIsBipolar (v.getProperty ("Bipolar", (int) getMode() != 3));
    }

    setIntensity (v.getProperty ("Intensity", 1.0f));
}

float EnvelopeModulator::getAttribute (int index) const
{
    switch (index)
    {
        case Monophonic: return monophonic ? 1.0f : 0.0f;
        case Retrigger: return retrigger ? 1.0f : 0.0f;
        default: return 0.0f;
    }
}

// A fresh envelope retriggers by default, unlike a restored state that lacks the property.
float EnvelopeModulator::getDefaultValue (int index) const
{
    return index == Retrigger ? 1.0f : 0.0f;
}

void EnvelopeModulator::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    Processor::prepareToPlay (sampleRate, samplesPerBlock);
    prepareToModulate (sampleRate);
    // Must follow prepareToModulate, which has just given the ramp its 50 ms length; in the
    // reverse order that length would remain and the envelope's intensity would glide instead of
    // being taken at once.
    makeIntensityRampInstant();
}

void EnvelopeModulator::setInternalAttribute (int index, float newValue)
{
    if (index == Monophonic)
    {
        monophonic = newValue > 0.5f;
        sendBypassStateToListeners(); // the chain files the envelope into the matching list
    }
    else if (index == Retrigger)
    {
        retrigger = newValue > 0.5f;
    }
}

// Keys are counted only while monophonic, but all-notes-off stops the voices in both cases.
void EnvelopeModulator::handleEvent (const TaivEvent& e)
{
    if (monophonic)
    {
        if (e.isNoteOn())
        {
            const auto n = (size_t) (e.getNoteNumber() & 127);

            // The bit is tested before it is set, so a repeated note-on for a held key counts
            // once: on 60, on 60, off 60 ends with no keys pressed.
            if (! heldKeys[n])
                ++numPressedKeys;

            heldKeys.set (n);
        }
        else if (e.isNoteOff())
        {
            const auto n = (size_t) (e.getNoteNumber() & 127);

            // A note-off for a key that was not recorded as held leaves the count alone, which
            // keeps the count equal to the number of set bits.
            if (heldKeys[n])
                numPressedKeys = juce::jmax (0, numPressedKeys - 1);

            heldKeys.reset (n);
        }
        else if (e.isAllNotesOff())
        {
            heldKeys.reset();
            numPressedKeys = 0;
        }
    }

    if (e.isAllNotesOff())
        allNotesOff();
}

// With several voices running, only the one started last drives the display, so the shown value
// does not jump between voices.
bool EnvelopeModulator::shouldUpdateDisplayValue() const
{
    return monophonic || lastStartedVoice == currentVoice;
}

} // namespace taiv
