/*
 * Runs an AHDSR curve per voice, or one shared curve when monophonic, and reports its phase to a
 * graph. startVoice samples the five chains into a voice state and derives its levels and rates,
 * then calculateBlock ticks that state into the internal buffer. Release comes from stopVoice, or
 * from handleEvent in monophonic mode. Attack and sustain level are decibels at the attribute
 * interface but gains inside. prepareToPlay stores the sample rate and then recomputes what the
 * setters derived, so it has to come before the first block.
 */
#include "modules/modulators/AhdsrEnvelope.h"
#include "core/util/CheckedNumber.h"

#include "core/MainControllerBase.h"
#include "dsp/envelope/AhdsrRingBufferProperties.h"

#include <cmath>

namespace taiv
{

namespace
{
// -100 dB is treated as silence and maps to exactly 0, which the power alone would never reach; -6
// dB gives about 0.501.
float decibelsToGain (float db) noexcept
{
    return db <= -100.0f ? 0.0f : std::pow (10.0f, db / 20.0f);
}

// The floor at -100 dB mirrors decibelsToGain, so a gain of 0 survives a round trip and the
// logarithm is never taken of zero or a negative number.
float gainToDecibels (float gain) noexcept
{
    return gain > 0.0f ? juce::jmax (-100.0f, 20.0f * std::log10 (gain)) : -100.0f;
}
} // namespace

AhdsrEnvelope::AhdsrEnvelope (MainControllerBase* mc, const juce::String& id, int numVoices, Modulation::Mode m)
    : Modulation (m),
      EnvelopeWithVoiceStates (mc, id, numVoices),
      ProcessorWithStaticExternalData (mc, 0, 0, 0, 1)
{
    // The names must stay in the order of SpecialParameters, with one empty description each to
    // keep both lists equally long.
    for (auto* name : { "Attack", "AttackLevel", "Hold", "Decay", "Sustain", "Release", "AttackCurve", "DecayCurve", "EcoMode" })
    {
        parameterNames.add (name);
        parameterDescriptions.add ({});
    }

    setUpDisplay();

    for (auto* name : { "AttackTimeChainShown", "AttackLevelChainShown", "DecayTimeChainShown", "SustainLevelChainShown",
                        "ReleaseTimeChainShown" })
        editorStateIdentifiers.add (name);

    createVoiceStates (numVoices);

    // The position in this list is the InternalChains index: startVoice fills modValues by
    // position and reads it back with AttackLevelChain and SustainLevelChain, so reordering the
    // names would scale the wrong parameter.
    for (auto* name : { "Attack Time", "Attack Level", "Decay Time", "Sustain Level", "Release Time" })
        modChains.addChainInfo ({ this, name, 1, ModulationChainList::GainMode });

    modChains.createChains();

    // The chains exist only after createChains, so the parent is set in a second pass.
    for (auto& c : modChains)
        if (auto* chain = c.getChain())
            chain->setParentProcessor (this);

    setAttackCurve (0.0f);
    curveCoefficient = 0.01f;
    setDecayCurve (0.0f);
    setHoldTime (holdTime);
}

// The buffer is reference-counted and can outlive the envelope, so the writer pointer is cleared
// before the reference is dropped; otherwise it would point to a destroyed object.
AhdsrEnvelope::~AhdsrEnvelope()
{
    if (displayBuffer != nullptr)
        displayBuffer->setCurrentWriter (nullptr);

    displayBuffer = nullptr;
}

//==============================================================================
void AhdsrEnvelope::setUpDisplay()
{
    displayBuffer = getDisplayBuffer (0);

    if (displayBuffer == nullptr)
        return;

    // An updater that is already set is kept.
    if (auto* mc = getMainController(); mc != nullptr && displayBuffer->getUpdater().getUpdater() == nullptr)
        displayBuffer->setGlobalUIUpdater (mc->getGlobalUIUpdater());

    displayBuffer->setCurrentWriter (this);
    displayBuffer->setRequestedClassIndex (AhdsrRingBufferProperties::ClassIndex);
    displayBuffer->createPropertyObjectForType();

    // Seeds the display values from the current attributes, so the graph has a curve before the
    // first change. Slots count from Attack: Attack is 0 and EcoMode is 8.
    for (int i = Attack; i < numTotalParameters; ++i)
        Model::displayValues[i - Attack] = getAttribute (i);

    float first[7];

    for (int i = 0; i < 7; ++i)
        first[i] = getAttribute (Attack + i);

    const float* channels[1] = { first };
    displayBuffer->write (channels, 1, 7);
}

SimpleRingBuffer::PropertyObject* AhdsrEnvelope::createPropertyObjectFor (int classIndex)
{
    if (classIndex == AhdsrRingBufferProperties::ClassIndex)
        return new AhdsrRingBufferProperties (this);

    return nullptr;
}

// Shared attributes below Attack have no display slot and are ignored. The stored value is the one
// passed in, before setInternalAttribute limits it.
void AhdsrEnvelope::displayAttributeChanged (int index, float newValue)
{
    if (displayBuffer == nullptr || index < Attack || index >= numTotalParameters)
        return;

    // Skipped while another thread resizes the buffer; the value itself is still applied.
    const ReadWriteSpinLock::ScopedTryReadLock sl (displayBuffer->getDataLock());

    if (! sl.ok())
        return;

    displayBuffer->getUpdater().sendEvent (ComplexDataUIUpdaterBase::EventType::ContentEdit, index - Attack);
    Model::displayValues[index - Attack] = newValue;
}

// Without a main controller the clock stands at 0, so elapsed time is 0 and a timed phase shows
// its start.
double AhdsrEnvelope::getDisplayClock() const noexcept
{
    auto* mc = const_cast<AhdsrEnvelope*> (this)->getMainController();
    return mc != nullptr ? mc->getUptime() : 0.0;
}

// The whole part of the result is the phase and the fraction its progress: 150 ms into a 300 ms
// decay gives DECAY + 0.5. The clock difference is multiplied by 1000 to match the phase times,
// and a phase time of 0 yields the bare phase number instead of a division by zero.
float AhdsrEnvelope::getDisplayPosition (const AhdsrEnvelopeState& s, double now) const noexcept
{
    const auto dt = (now - phaseStartTime) * 1000.0;
    const auto progress = [dt] (int phase, float time)
    {
        return time != 0.0f ? (float) ((double) phase + dt / (double) time) : (float) phase;
    };

    switch (s.state)
    {
        case ATTACK:
        case RETRIGGER: return progress (s.state, s.voiceAttackTime);
        case HOLD: return progress (HOLD, holdTime);
        case DECAY: return progress (DECAY, s.voiceDecayTime);
        case SUSTAIN: return 3.0f;
        case RELEASE: return progress (RELEASE, s.voiceReleaseTime);
        default: return -1.0f;
    }
}

// Runs once per calculated block. In polyphonic mode just the last started voice drives the graph,
// since several voices would make the position jump between their phases.
void AhdsrEnvelope::updateDisplayPosition (const AhdsrEnvelopeState& s) noexcept
{
    if (displayBuffer == nullptr || ! (monophonic || getCurrentVoice() == getLastStartedVoice()))
        return;

    const auto now = getDisplayClock();

    // The phase change is noted before the throttle below, so the start time is right even when
    // this block posts nothing. Its resolution is one block.
    if (s.state != displayPhase)
    {
        displayPhase = s.state;
        phaseStartTime = now;
    }

    if (++displayCounter < displayInterval)
        return;

    displayCounter = 0;
    displayBuffer->getUpdater().postDisplayValue (getDisplayPosition (s, now));
}

//==============================================================================
juce::ValueTree AhdsrEnvelope::exportAsValueTree() const
{
    auto v = EnvelopeModulator::exportAsValueTree();

    for (auto index : { AttackCurve, DecayCurve, Attack, AttackLevel, Hold, Decay, Sustain, Release, EcoMode })
        v.setProperty (getAttributeId (index), getAttribute (index), nullptr);

    return v;
}

// Goes through setInternalAttribute, so limits, derived coefficients and display follow. Missing
// curves fall back to their default of 1, other missing values to 0: a missing Sustain becomes 0
// dB, which is full level, and a missing Decay is raised to 1.
void AhdsrEnvelope::restoreFromValueTree (const juce::ValueTree& v)
{
    EnvelopeModulator::restoreFromValueTree (v);

    for (auto index : { AttackCurve, DecayCurve, Attack, AttackLevel, Hold, Decay, Sustain, Release, EcoMode })
    {
        const auto fallback = (index == AttackCurve || index == DecayCurve) ? getDefaultValue (index) : 0.0f;
        setInternalAttribute (index, checkedFloat (v.getProperty (getAttributeId (index), fallback), (float) fallback));
    }
}

// Levels are converted back from gain, so a sustain set to -120 dB reads as -100. EcoMode always
// reads 1 because its setter stores nothing.
float AhdsrEnvelope::getAttribute (int index) const
{
    if (isSharedAttribute (index))
        return EnvelopeModulator::getAttribute (index);

    switch (index)
    {
        case Attack: return attackTime;
        case AttackLevel: return gainToDecibels (attackLevel);
        case Hold: return holdTime;
        case Decay: return decayTime;
        case Sustain: return gainToDecibels (sustainLevel);
        case Release: return releaseTime;
        case AttackCurve: return attackCurve;
        case DecayCurve: return decayCurve;
        case EcoMode: return 1.0f;
        default: return -1.0f;
    }
}

float AhdsrEnvelope::getDefaultValue (int index) const
{
    if (isSharedAttribute (index))
        return EnvelopeModulator::getDefaultValue (index);

    switch (index)
    {
        case Attack: return 20.0f;
        case AttackLevel: return 0.0f;
        case Hold: return 10.0f;
        case Decay: return 300.0f;
        case Sustain: return 0.0f;
        case Release: return 20.0f;
        case AttackCurve:
        case DecayCurve:
        case EcoMode: return 1.0f;
        default: return -1.0f;
    }
}

void AhdsrEnvelope::setInternalAttribute (int index, float newValue)
{
    if (isSharedAttribute (index))
    {
        EnvelopeModulator::setInternalAttribute (index, newValue);
        return;
    }

    // Comes before the switch, so the display gets the unlimited value.
    displayAttributeChanged (index, newValue);

    switch (index)
    {
        case Attack: attackTime = juce::jlimit (0.0f, 30000.0f, sanitised (newValue)); break;
        case AttackLevel: attackLevel = decibelsToGain (newValue); break;
        case Hold: setHoldTime (newValue); break;

        // Decay and release are kept at 1 or more, while attack may be 0. Both use
        // updateDecayAndRelease to bring the derived values in line with the new time.
        case Decay:
            decayTime = juce::jlimit (1.0f, 30000.0f, sanitised (newValue));
            updateDecayAndRelease();
            break;

        case Sustain:
            // The limit applies to the gain, so positive decibels end at full level: +6 dB is a
            // gain of about 1.995 and becomes 1.
            sustainLevel = juce::jlimit (0.0f, 1.0f, sanitised (decibelsToGain (newValue)));
            // The offset contains the sustain level, so it has to be recomputed here; with the old
            // offset the decay would still head for the previous level.
            decayOffset = (sustainLevel - targetRatio) * (1.0f - decayCoefficient);
            break;

        case Release:
            releaseTime = juce::jlimit (1.0f, 30000.0f, sanitised (newValue));
            updateDecayAndRelease();
            break;

        case AttackCurve: setAttackCurve (newValue); break;
        case DecayCurve: setDecayCurve (newValue); break;
        case EcoMode: break;
        default: return;
    }
}

Processor* AhdsrEnvelope::getChildProcessor (int index)
{
    // The second test covers a list that holds fewer chains than the enum names.
    if (! juce::isPositiveAndBelow (index, (int) numInternalChains) || index >= modChains.size())
        return nullptr;

    return modChains[index].getChain();
}

const Processor* AhdsrEnvelope::getChildProcessor (int index) const
{
    return const_cast<AhdsrEnvelope*> (this)->getChildProcessor (index);
}

void AhdsrEnvelope::prepareToPlay (double newSampleRate, int samplesPerBlock)
{
    EnvelopeModulator::prepareToPlay (newSampleRate, samplesPerBlock);

    for (auto& c : modChains)
    {
        // Their values are read as voice constants, but they get buffers like any other chain.
        if (c.chain != nullptr)
            c.chain->prepareToPlay (newSampleRate, samplesPerBlock);

        c.prepareBuffers (samplesPerBlock);
    }

    // The rate is stored first, because the calls below rebuild derived values and would otherwise
    // work with the old one.
    Model::sampleRate = newSampleRate;
    attackTime = juce::jlimit (0.0f, 30000.0f, sanitised (attackTime));
    sustainLevel = juce::jlimit (0.0f, 1.0f, sanitised (sustainLevel));
    updateDecayAndRelease();
    setHoldTime (holdTime);

    if (samplesPerBlock > 0)
    {
        // Converts the posting rate into blocks: 48000 / 512 is 93.75 blocks a second, divided by
        // 30 is 3.125, so every third block posts. Very large blocks would round to 0 and are held
        // at 1. The enclosing test avoids a division by a block size of zero.
        displayInterval = juce::jmax (1, juce::roundToInt (newSampleRate / (double) samplesPerBlock / displayRate));
        displayCounter = 0;
    }
}

//==============================================================================
EnvelopeModulator::ModulatorState* AhdsrEnvelope::createVoiceState (int voiceIndex) const
{
    return new AhdsrEnvelopeState (voiceIndex, const_cast<AhdsrEnvelope*> (this));
}

void AhdsrEnvelope::handleEvent (const TaivEvent& e)
{
    EnvelopeModulator::handleEvent (e);

    // The monophonic release happens here, since stopVoice ignores single voices in that mode. The
    // base class handles the event first, so the key count is read after it.
    if (monophonic && getNumPressedKeys() == 0)
        monophonicState->state = RELEASE;

    for (auto& c : modChains)
        if (! c.isBypassed() && c.hasAnyMods())
            c.chain->handleEvent (e);
}

// Returns the first value of the curve. Polyphonic voices restart from zero; a monophonic
// retrigger climbs from the level the shared curve has now.
float AhdsrEnvelope::startVoice (int voiceIndex)
{
    displayPhase = ATTACK;
    phaseStartTime = getDisplayClock();

    AhdsrEnvelopeState* s = nullptr;

    if (monophonic)
    {
        s = monophonicState.get();

        // Without retrigger a further key lets the shared curve run on.
        if (! shouldRetrigger() && getNumPressedKeys() != 1)
            return s->tick();
    }
    else
    {
        s = getStateFor (voiceIndex);

        if (s == nullptr)
            return 0.0f;

        // A voice that is still sounding is reset before reuse. This can set displayPhase to IDLE,
        // in which case the next displayed block sees a phase change and restarts the phase clock.
        if (s->state != IDLE)
            reset (voiceIndex);
    }

    // Chain values are sampled once per note and stay fixed until the next start. They must be
    // filled before the levels below, which multiply by them; a missing chain counts as 1, meaning
    // no change.
    for (int i = 0; i < modChains.size(); ++i)
    {
        auto& c = modChains[i];
        c.startVoice (voiceIndex);

        auto* chain = c.getChain();
        s->modValues[i] = chain != nullptr ? chain->getConstantVoiceValue (voiceIndex) : 1.0f;
    }

    if (monophonic && shouldRetrigger() && s->state != IDLE)
    {
        // The value is left alone here, which avoids the click of a drop to zero.
        s->state = RETRIGGER;
    }
    else
    {
        s->state = ATTACK;
        s->value = 0.0f;
    }

    s->voiceAttackLevel = attackLevel * s->modValues[AttackLevelChain];
    s->setAttackRate (attackTime);
    s->setDecayRate (decayTime);
    s->setReleaseRate (releaseTime);
    // Gives the sustain ramp its starting point for this note, so calculateBlock does not glide
    // from the level of the voice's previous note.
    s->lastSustainValue = sustainLevel * s->modValues[SustainLevelChain];

    currentState = s;
    return s->tick();
}

// In monophonic mode one voice may end while other keys are still held, so the shared state is
// left to handleEvent.
void AhdsrEnvelope::stopVoice (int voiceIndex)
{
    if (monophonic)
        return;

    if (auto* s = getStateFor (voiceIndex))
        s->state = RELEASE;
}

void AhdsrEnvelope::reset (int voiceIndex)
{
    if (monophonic || voiceIndex == getLastStartedVoice())
        displayPhase = IDLE;

    resetVoiceState (voiceIndex);
}

void AhdsrEnvelope::calculateBlock (int startSample, int numSamples)
{
    // A range that does not fit the internal buffer is dropped whole rather than written in part.
    if (numSamples <= 0 || internalBuffer.getNumChannels() < 1 || internalBuffer.getNumSamples() < startSample + numSamples)
        return;

    auto* s = getBlockState();
    auto* out = internalBuffer.getWritePointer (0, startSample);

    if (s == nullptr)
    {
        juce::FloatVectorOperations::clear (out, numSamples);
        return;
    }

    currentState = s;

    // The state is tested once per block; a curve that reaches sustain midway is finished by tick
    // and takes this path from the next block.
    if (s->state == SUSTAIN)
    {
        // The sustain level is read live, while the chain value is the one sampled at note start.
        const auto target = sustainLevel * s->modValues[SustainLevelChain];
        const auto last = s->lastSustainValue;

        // A changed sustain level is ramped over one block instead of jumping.
        if (std::abs (target - last) > 0.001f)
        {
            // From 0.5 to 0.7 over 4 samples the step is 0.05 and the output 0.5, 0.55, 0.6, 0.65;
            // the target itself arrives with the next block's first sample.
            const auto step = (target - last) / (float) numSamples;

            for (int i = 0; i < numSamples; ++i)
                out[i] = last + (float) i * step;
        }
        else
        {
            juce::FloatVectorOperations::fill (out, target, numSamples);
        }

        s->lastSustainValue = target;
        // No tick runs during sustain, so the state's value is updated by hand to match the level
        // just written.
        s->value = target;
    }
    else
    {
        for (int i = 0; i < numSamples; ++i)
            out[i] = s->tick();
    }

    updateDisplayPosition (*s);
}

} // namespace taiv
