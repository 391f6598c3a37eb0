/*
 * Computes an attack and release gain curve sample by sample into internalBuffer. startVoice works
 * out the attack for one voice, because a modulator chain can scale its time, while
 * updateReleaseCoefficients keeps one release setting that the voices share. calculateBlock then
 * moves a voice from ATTACK to SUSTAIN and, once stopVoice has run, from RELEASE to IDLE. In
 * monophonic mode the notes share monophonicState, so starting and stopping also depend on how
 * many keys are pressed.
 */
#include "modules/SimpleEnvelope.h"
#include "core/util/CheckedNumber.h"

#include <cmath>
#include <limits>

namespace taiv
{

namespace
{
/** ln (1.3 / 0.3): an exponential attack aimed at 1.3 passes 1.0 after the attack time. */
constexpr float attackTimeConstant = 1.466337f;
constexpr float attackTarget = 1.3f;

/** ln (10000): an exponential release falls to 0.0001 in the release time. */
constexpr float releaseTimeConstant = 9.210441f;
constexpr float releaseEnd = 0.0001f;

// Gives the change per sample that covers the range from 0 to 1 in the given time: 10 ms at 44100
// Hz is 441 samples, so about 0.00227. A time of 0 gives infinity, which carries the value past
// its limit on the first sample, where calculateLinear clamps it.
float linearStepFor (float milliseconds, double sampleRate) noexcept
{
    const auto numSamples = milliseconds / 1000.0f * (float) sampleRate;
    return numSamples > 0.0f ? 1.0f / numSamples : std::numeric_limits<float>::infinity();
}
} // namespace

// Modulation is a virtual base, so this most derived constructor has to initialise it itself; an
// initialiser in a class between them would be ignored.
SimpleEnvelope::SimpleEnvelope (MainControllerBase* mc, const juce::String& id, int numVoices, Modulation::Mode m)
    : Modulation (m),
      AttackReleaseEnvelope (mc, id, numVoices)
{
    // Names and descriptions are added in the order of SpecialParameters and have to stay in that
    // order.
    parameterNames.add ("Attack");
    parameterDescriptions.add ("the attack time in milliseconds");
    parameterNames.add ("Release");
    parameterDescriptions.add ("the release time in milliseconds");
    parameterNames.add ("LinearMode");
    parameterDescriptions.add ("whether the curves are linear instead of exponential");

    editorStateIdentifiers.add ("AttackChainShown");

    // Called from this body because a virtual call made inside a base constructor would not reach
    // this class's createVoiceState.
    createVoiceStates (numVoices);

    attackChain = std::make_unique<ModulatorChain> (mc, "Attack Time Modulation", numVoices, GainMode, this);
    attackChain->isVoiceStartChain = true;
    attackChain->setFactoryType (new VoiceStartModulatorFactoryType (numVoices, GainMode, attackChain.get()));
    attackChain->setColour (juce::Colour (0xffff0000));
    attackChain->setParentProcessor (this);
}

SimpleEnvelope::~SimpleEnvelope()
{
    // The chain was given this envelope as its parent, so it goes first, while the envelope is
    // still whole.
    attackChain.reset();
}

//==============================================================================
juce::ValueTree SimpleEnvelope::exportAsValueTree() const
{
    auto v = EnvelopeModulator::exportAsValueTree();
    v.setProperty ("Attack", getAttribute (Attack), nullptr);
    v.setProperty ("Release", getAttribute (Release), nullptr);
    v.setProperty ("LinearMode", getAttribute (LinearMode), nullptr);
    return v;
}

void SimpleEnvelope::restoreFromValueTree (const juce::ValueTree& v)
{
    EnvelopeModulator::restoreFromValueTree (v);

    // A missing time is read as 0 ms, not as the 5 and 10 ms of getDefaultValue; a missing mode is
    // read as linear.
    setInternalAttribute (Attack, checkedFloat (v.getProperty ("Attack", 0.0f), 0.0f));
    setInternalAttribute (Release, checkedFloat (v.getProperty ("Release", 0.0f), 0.0f));
    setInternalAttribute (LinearMode, (bool) v.getProperty ("LinearMode", true) ? 1.0f : 0.0f);
}

float SimpleEnvelope::getAttribute (int index) const
{
    if (index < 0)
        return 0.0f;

    if (isSharedAttribute (index))
        return EnvelopeModulator::getAttribute (index);

    switch (index)
    {
        case Attack: return attack;
        case Release: return release;
        case LinearMode: return linearMode ? 1.0f : 0.0f;
        default: return -1.0f;
    }
}

float SimpleEnvelope::getDefaultValue (int index) const
{
    if (index < 0)
        return 0.0f;

    if (isSharedAttribute (index))
        return EnvelopeModulator::getDefaultValue (index);

    switch (index)
    {
        case Attack: return 5.0f;
        case Release: return 10.0f;
        case LinearMode: return 1.0f;
        default: return -1.0f;
    }
}

void SimpleEnvelope::setInternalAttribute (int index, float newValue)
{
    if (isSharedAttribute (index))
    {
        EnvelopeModulator::setInternalAttribute (index, newValue);
        return;
    }

    switch (index)
    {
        case Attack:
            // Only stored here: startVoice turns it into a step or coefficient, so a voice already
            // in its attack keeps the time it began with.
            attack = juce::jmax (0.0f, newValue);
            break;

        case Release:
            // A negative time would make the release rise forever and hold the voice.
            release = juce::jmax (0.0f, newValue);
            updateReleaseCoefficients();
            break;

        case LinearMode:
            linearMode = newValue > 0.5f;
            // updateReleaseCoefficients fills in the values of the current mode only, so those of
            // the newly chosen mode have to be computed now.
            updateReleaseCoefficients();
            break;

        default:
            break;
    }
}

Processor* SimpleEnvelope::getChildProcessor (int)
{
    return attackChain.get();
}

const Processor* SimpleEnvelope::getChildProcessor (int) const
{
    return attackChain.get();
}

void SimpleEnvelope::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    EnvelopeModulator::prepareToPlay (sampleRate, samplesPerBlock);

    setInternalAttribute (Attack, attack);
    // The release values depend on the sample rate, so going through the setter computes them
    // again for the new rate.
    setInternalAttribute (Release, release);

    attackChain->prepareToPlay (sampleRate, samplesPerBlock);
}

// Has to run after a change of release time, mode or sample rate. The result is shared, so voices
// already releasing follow it from their next sample.
void SimpleEnvelope::updateReleaseCoefficients() noexcept
{
    const auto sampleRate = getSampleRate();

    if (linearMode)
    {
        linearReleaseStep = linearStepFor (release, sampleRate);
    }
    else
    {
        // With 10 ms at 44100 Hz this is exp (-9.21 / 441), about 0.979 per sample. A time of 0
        // gives 0, which ends the release on its first sample.
        releaseCoefficient = release > 0.0f ? std::exp (-releaseTimeConstant / ((float) sampleRate * 0.001f * release)) : 0.0f;
        // Makes the curve aim at -0.0001 instead of 0, so it crosses releaseEnd rather than
        // creeping towards zero.
        releaseOffset = (1.0f - releaseCoefficient) * -releaseEnd;
    }
}

//==============================================================================
void SimpleEnvelope::handleEvent (const TaivEvent& e)
{
    EnvelopeModulator::handleEvent (e);

    if (! attackChain->isBypassed() && attackChain->getModulatorHandler().hasAnyMods)
        attackChain->handleEvent (e);
}

// Returns the level the voice starts from: 0 for a rising attack, 1 where the attack time is 0,
// and the present level where a further monophonic key leaves the curve alone. The key count must
// already include the new note, or the first key would not be seen as the first.
float SimpleEnvelope::startVoice (int voiceIndex)
{
    SimpleEnvelopeState* s = nullptr;

    if (monophonic)
    {
        // Without retrigger only the first held key starts the shared curve.
        if (! retrigger && getNumPressedKeys() != 1)
            return monophonicState->value;

        s = monophonicState.get();
    }
    else
    {
        s = getStateFor (voiceIndex);

        if (s == nullptr)
            return 0.0f;

        if (s->state != IDLE)
        {
            s->state = IDLE;
            s->value = 0.0f;
        }
    }

    auto t = 1.0f;

    if (! attackChain->isBypassed() && attackChain->getModulatorHandler().hasAnyMods)
    {
        attackChain->startVoice (voiceIndex);
        // The chain value scales the time, not the level: 0.5 turns an attack of 20 ms into one of
        // 10 ms.
        t = attackChain->getConstantVoiceValue (voiceIndex);
    }

    t *= attack;

    const auto sampleRate = getSampleRate();

    if (linearMode)
    {
        s->linearAttackStep = linearStepFor (t, sampleRate);
    }
    else
    {
        s->attackCoefficient = t > 0.0f ? std::exp (-attackTimeConstant / ((float) sampleRate * 0.001f * t)) : 0.0f;
        // With this offset the recursion settles at attackTarget. For an attack time of 0 the
        // coefficient is 0 and the offset 1.3, so the first sample already reaches the top.
        s->attackOffset = (1.0f - s->attackCoefficient) * attackTarget;
    }

    if (monophonic)
    {
        // The value is left alone here, so the shared curve climbs on from its present level
        // instead of jumping to 0.
        s->state = retrigger ? RETRIGGER : ATTACK;
    }
    else
    {
        s->state = ATTACK;
        s->value = 0.0f;
    }

    currentState = s;
    return t > 0.0f ? 0.0f : 1.0f;
}

void SimpleEnvelope::stopVoice (int voiceIndex)
{
    if (monophonic)
    {
        // The shared curve is released only when the last key is up, so the count must already
        // leave out the note being stopped.
        if (getNumPressedKeys() == 0)
            monophonicState->state = RELEASE;

        return;
    }

    if (auto* s = getStateFor (voiceIndex))
        s->state = RELEASE;
}

void SimpleEnvelope::reset (int voiceIndex)
{
    resetVoiceState (voiceIndex);
}

void SimpleEnvelope::calculateBlock (int startSample, int numSamples)
{
    if (numSamples <= 0 || internalBuffer.getNumChannels() < 1 || internalBuffer.getNumSamples() < startSample + numSamples)
        return;

    auto* out = internalBuffer.getWritePointer (0, startSample);
    auto* s = getBlockState();

    if (s == nullptr || s->state == IDLE)
    {
        juce::FloatVectorOperations::clear (out, numSamples);
        return;
    }

    currentState = s;

    // A held voice stays at exactly 1, so the loop over the samples can be skipped until stopVoice
    // changes the state.
    if (s->state == SUSTAIN)
    {
        juce::FloatVectorOperations::fill (out, 1.0f, numSamples);
        return;
    }

    if (linearMode)
        calculateLinear (*s, out, numSamples);
    else
        calculateExponential (*s, out, numSamples);
}

void SimpleEnvelope::calculateLinear (SimpleEnvelopeState& s, float* out, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        // RETRIGGER lasts until the next sample is computed. The value is kept: from 0.4, a linear
        // attack needs only 60 percent of its steps to reach 1.
        if (s.state == RETRIGGER)
            s.state = ATTACK;

        if (s.state == ATTACK)
        {
            s.value += s.linearAttackStep;

            if (s.value >= 1.0f)
            {
                // Clamped because a step rarely lands on 1 exactly. The rest of the block then
                // repeats this value, as SUSTAIN matches neither branch.
                s.value = 1.0f;
                s.state = SUSTAIN;
            }
        }
        else if (s.state == RELEASE)
        {
            s.value -= linearReleaseStep;

            if (s.value <= 0.0f)
            {
                s.value = 0.0f;
                s.state = IDLE;
            }
        }

        out[i] = s.value;
    }
}

void SimpleEnvelope::calculateExponential (SimpleEnvelopeState& s, float* out, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        if (s.state == RETRIGGER)
            s.state = ATTACK;

        if (s.state == ATTACK)
        {
            s.value = s.value * s.attackCoefficient + s.attackOffset;

            if (s.value >= 1.0f)
            {
                s.value = 1.0f;
                s.state = SUSTAIN;
            }
        }
        else if (s.state == RELEASE)
        {
            s.value = s.value * releaseCoefficient + releaseOffset;

            if (s.value <= releaseEnd)
            {
                // Set to exactly 0, so the rest of the block is silent and later blocks take the
                // cleared path for IDLE in calculateBlock.
                s.value = 0.0f;
                s.state = IDLE;
            }
        }

        out[i] = s.value;
    }
}

} // namespace taiv
