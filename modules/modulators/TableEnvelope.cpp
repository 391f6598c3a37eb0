/*
 * Produces an attack and release curve for each voice by reading two lookup tables sample by
 * sample. The setters turn times in milliseconds into table steps per sample; startVoice scales
 * these steps with the two time chains and picks the first phase. tick then advances the phase and
 * returns one value, and calculateBlock calls it for each sample. In both attack and release the
 * position runs from 0 to 512 in table units. prepareToPlay must run before notes so that the
 * steps match the sample rate. In monophonic mode one state serves all keys.
 */
#include "modules/modulators/TableEnvelope.h"
#include "core/util/CheckedNumber.h"

#include <cmath>

namespace taiv
{

namespace
{
/** The table at a position in lookup units; positions outside the table read its ends. */
float readTable (const SampleLookupTable& t, double x) noexcept
{
    constexpr int last = SampleLookupTable::numValues - 1;

    // The upper end is handled before the cast, so i + 1 below never passes the last entry.
    if (x >= (double) last)
        return t.getLookupValue (last);

    // The negated comparison also catches NaN, which must not reach the integer cast.
    if (! (x > 0.0))
        return t.getLookupValue (0);

    // A position of 10.25 gives 0.75 of entry 10 plus 0.25 of entry 11.
    const auto i = (int) x;
    const auto f = (float) (x - (double) i);
    return (1.0f - f) * t.getLookupValue (i) + f * t.getLookupValue (i + 1);
}

// Table units per sample such that 512 units last the given time: 20 ms at 44100 Hz are 882
// samples, a step of about 0.58. A time of 0 crosses the whole table in one step instead of
// dividing by zero.
double stepFor (float ms, double sampleRate) noexcept
{
    const auto samples = (double) ms * sampleRate / 1000.0;
    return samples != 0.0 ? 512.0 / samples : 512.0;
}

// The chain runs in gain mode whatever the mode of the envelope, because its result is a factor on
// a time and 1.0 has to mean unchanged.
std::unique_ptr<ModulatorChain> makeTimeChain (MainControllerBase* mc, const juce::String& id, int numVoices, Processor* owner)
{
    auto c = std::make_unique<ModulatorChain> (mc, id, numVoices, Modulation::GainMode, owner);
    c->isVoiceStartChain = true;
    c->setFactoryType (new VoiceStartModulatorFactoryType (numVoices, Modulation::GainMode, c.get()));
    return c;
}
} // namespace

TableEnvelope::TableEnvelope (MainControllerBase* mc, const juce::String& id, int numVoices, Modulation::Mode m,
                              float attackMs, float releaseMs)
    : Modulation (m),
      AttackReleaseEnvelope (mc, id, numVoices),
      LookupTableProcessor (mc, 2)
{
    attackChain = makeTimeChain (mc, "AttackTime Modulation", numVoices, this);
    releaseChain = makeTimeChain (mc, "ReleaseTime Modulation", numVoices, this);

    attackTable = dynamic_cast<SampleLookupTable*> (getTable (0));
    releaseTable = dynamic_cast<SampleLookupTable*> (getTable (1));
    jassert (attackTable != nullptr && releaseTable != nullptr);

    parameterNames.add ("Attack");
    parameterDescriptions.add ("the attack time in milliseconds");
    parameterNames.add ("Release");
    parameterDescriptions.add ("the release time in milliseconds");

    editorStateIdentifiers.add ("AttackChainShown");
    editorStateIdentifiers.add ("ReleaseChainShown");

    createVoiceStates (numVoices);

    // The converters are stored in the tables and may be called once the envelope is gone; the
    // weak reference then yields an empty text.
    juce::WeakReference<TableEnvelope> weakThis (this);

    auto timeText = [weakThis] (int index)
    {
        return [weakThis, index] (float x) -> juce::String
        {
            // The time is read at each call, so the axis follows later changes: 20 ms at x = 0.5
            // reads "10 ms".
            if (auto* e = weakThis.get())
                return juce::String (juce::roundToInt (e->getAttribute (index) * x)) + " ms";

            return {};
        };
    };

    attackTable->setXTextConverter (timeText (Attack));
    releaseTable->setXTextConverter (timeText (Release));

    releaseTable->setGraphPoints ({ { 0.0f, 1.0f, 0.5f }, { 1.0f, 0.0f, 0.5f } }, 2, true);

    attackChain->setParentProcessor (this);
    releaseChain->setParentProcessor (this);

    // Going through the setter clamps the times and derives the steps; within a constructor the
    // call resolves to this class's own version.
    setInternalAttribute (Attack, attackMs);
    setInternalAttribute (Release, releaseMs);
}

TableEnvelope::~TableEnvelope()
{
    // Cleared first so that the axis converters stop reaching this object. The chains hold it as
    // owner and parent and therefore go while its members still exist.
    masterReference.clear();
    attackChain.reset();
    releaseChain.reset();
}

//==============================================================================
juce::ValueTree TableEnvelope::exportAsValueTree() const
{
    auto v = EnvelopeModulator::exportAsValueTree();
    v.setProperty ("Attack", getAttribute (Attack), nullptr);
    v.setProperty ("Release", getAttribute (Release), nullptr);
    v.setProperty ("AttackTableData", attackTable->exportData(), nullptr);
    v.setProperty ("ReleaseTableData", releaseTable->exportData(), nullptr);
    return v;
}

void TableEnvelope::restoreFromValueTree (const juce::ValueTree& v)
{
    EnvelopeModulator::restoreFromValueTree (v);

    // The setter keeps time and step in agreement. A missing time is read as 0, not as the 20 of
    // getDefaultValue, and an attack of 0 starts at the sustain level.
    setInternalAttribute (Attack, checkedFloat (v.getProperty ("Attack", 0.0f), 0.0f));
    setInternalAttribute (Release, checkedFloat (v.getProperty ("Release", 0.0f), 0.0f));
    attackTable->restoreData (v.getProperty ("AttackTableData", juce::String()).toString());
    releaseTable->restoreData (v.getProperty ("ReleaseTableData", juce::String()).toString());
}

// Negative indices give 0, shared ones go to the base class, and an unknown index above them gives
// -1.
float TableEnvelope::getAttribute (int index) const
{
    if (index < 0)
        return 0.0f;

    if (isSharedAttribute (index))
        return EnvelopeModulator::getAttribute (index);

    switch (index)
    {
        case Attack: return attack;
        case Release: return release;
        default: return -1.0f;
    }
}

float TableEnvelope::getDefaultValue (int index) const
{
    if (index < 0)
        return 0.0f;

    if (isSharedAttribute (index))
        return EnvelopeModulator::getDefaultValue (index);

    switch (index)
    {
        case Attack:
        case Release: return 20.0f;
        default: return -1.0f;
    }
}

// Time and step are written together, as tick reads only the step. A change during a phase keeps
// the position and alters the speed from there on.
void TableEnvelope::setInternalAttribute (int index, float newValue)
{
    if (isSharedAttribute (index))
    {
        EnvelopeModulator::setInternalAttribute (index, newValue);
        return;
    }

    switch (index)
    {
        // A negative time would step backwards and read before the table.
        case Attack:
            attack = juce::jmax (0.0f, newValue);
            attackStep = stepFor (attack, getSampleRate());
            break;

        case Release:
            release = juce::jmax (0.0f, newValue);
            releaseStep = stepFor (release, getSampleRate());
            break;

        default: break;
    }
}

Processor* TableEnvelope::getChildProcessor (int index)
{
    return index == AttackChain ? attackChain.get() : releaseChain.get();
}

const Processor* TableEnvelope::getChildProcessor (int index) const
{
    return index == AttackChain ? attackChain.get() : releaseChain.get();
}

void TableEnvelope::prepareToPlay (double newSampleRate, int samplesPerBlock)
{
    EnvelopeModulator::prepareToPlay (newSampleRate, samplesPerBlock);

    if (samplesPerBlock > 0)
    {
        // Blocks between two display updates, for about 30 updates a second: 44100 Hz with blocks
        // of 512 gives 2.87, rounded to 3. Large blocks would round to 0, hence the minimum of 1.
        displayInterval = juce::jmax (1, juce::roundToInt (newSampleRate / (double) samplesPerBlock / 30.0));
        displayCounter = 0;
    }

    // The times stay the same, but their steps depend on the sample rate and are derived again
    // after the base class has been prepared.
    setInternalAttribute (Attack, attack);
    setInternalAttribute (Release, release);
}

//==============================================================================
void TableEnvelope::handleEvent (const TaivEvent& e)
{
    EnvelopeModulator::handleEvent (e);

    // startVoice applies the same test, so a chain that is passed over here is not asked for a
    // value there either.
    for (auto* c : { attackChain.get(), releaseChain.get() })
        if (! c->isBypassed() && c->getModulatorHandler().hasAnyMods)
            c->handleEvent (e);
}

float TableEnvelope::startVoice (int voiceIndex)
{
    TableEnvelopeState* s = nullptr;
    bool glide = false;

    if (monophonic)
    {
        s = monophonicState.get();

        // The count must already include the new key. A further key without retrigger plays on in
        // the current phase and leaves times and position alone.
        if (getNumPressedKeys() != 1 && ! shouldRetrigger())
            return tick (*s);

        // A retrigger over held keys moves from the current value to the start of the attack table
        // instead of jumping there.
        glide = getNumPressedKeys() != 1;
    }
    else
    {
        s = getStateFor (voiceIndex);

        if (s == nullptr)
            return 0.0f;
    }

    auto chainValue = [voiceIndex] (ModulatorChain& c)
    {
        if (c.isBypassed() || ! c.getModulatorHandler().hasAnyMods)
            return 1.0f;

        c.startVoice (voiceIndex);
        return c.getConstantVoiceValue (voiceIndex);
    };

    // The chain value scales the time, so its reciprocal scales the speed: 0.5 doubles the speed
    // and halves the time. The floor of 0.001 limits the speed to about 1000 and avoids dividing
    // by zero.
    s->attackSpeed = 1.0f / juce::jmax (chainValue (*attackChain), 0.001f);
    s->releaseSpeed = 1.0f / juce::jmax (chainValue (*releaseChain), 0.001f);
    s->position = 0.0;

    // A chain value at the floor gives a speed of about 1000 and counts as no attack, just like a
    // time of 0.
    if (attack == 0.0f || s->attackSpeed > 998.0f)
    {
        s->state = SUSTAIN;
        s->value = 1.0f;
    }
    else
    {
        s->state = glide ? RETRIGGER : ATTACK;
    }

    return tick (*s);
}

// The current value is kept as the scale, so a note released at 0.4 during its attack fades from
// 0.4 and not from the full level.
void TableEnvelope::startRelease (TableEnvelopeState& s) noexcept
{
    s.releaseStartValue = s.value;
    s.position = 0.0;
    s.state = RELEASE;
}

void TableEnvelope::stopVoice (int voiceIndex)
{
    if (monophonic)
    {
        // The count must already exclude the released key; the shared state is released only with
        // the last one.
        if (getNumPressedKeys() == 0)
            startRelease (*monophonicState);

        return;
    }

    if (auto* s = getStateFor (voiceIndex))
        startRelease (*s);
}

void TableEnvelope::reset (int voiceIndex)
{
    if (resetVoiceState (voiceIndex) != nullptr)
    {
        for (int i = 0; i < 4; ++i)
            setDisplayValue (i, 0.0f);

        sendPooledChangeMessage();
    }
}

float TableEnvelope::tick (TableEnvelopeState& s) noexcept
{
    switch (s.state)
    {
        case RELEASE:
            s.position += s.releaseSpeed * releaseStep;

            // The position was advanced first, so the step that reaches 512 ends the voice at
            // exactly 0 without another table read.
            if ((int) s.position < 512)
            {
                s.value = s.releaseStartValue * readTable (*releaseTable, s.position);
            }
            else
            {
                s.value = 0.0f;
                s.state = IDLE;
            }
            break;

        case RETRIGGER:
        {
            const auto target = attackTable->getLookupValue (0);
            bool done;

            // Moves by a fixed 0.005 per sample, whatever the attack time: from 1.0 to a target of
            // 0 takes about 200 samples. Overshoot is removed by setting the target once it is
            // passed.
            if (s.value <= target)
            {
                s.value += 0.005f;
                done = s.value >= juce::jmin (target, 1.0f);
            }
            else
            {
                s.value -= 0.005f;
                done = s.value <= juce::jmax (target, 0.0f);
            }

            if (done)
            {
                s.value = target;
                s.state = ATTACK;
            }
            break;
        }

        case ATTACK:
            s.value = readTable (*attackTable, s.position);
            s.position += s.attackSpeed * attackStep;

            if ((int) s.position > 511)
            {
                s.position = 0.0;

                // A polyphonic voice whose attack table ends at 0.01 or less has no sustain and
                // goes into release by itself, without a note-off. Monophonic mode sustains
                // regardless.
                if (monophonic || attackTable->getLookupValue (511) > 0.01f)
                {
                    s.state = SUSTAIN;
                    s.value = 1.0f;
                }
                else
                {
                    startRelease (s);
                }
            }
            break;

        default: break;
    }

    return s.value;
}

void TableEnvelope::calculateBlock (int startSample, int numSamples)
{
    if (numSamples <= 0 || internalBuffer.getNumChannels() < 1 || internalBuffer.getNumSamples() < startSample + numSamples)
        return;

    const auto voice = monophonic ? -1 : getCurrentVoice();
    auto* s = getStateFor (voice);
    auto* out = internalBuffer.getWritePointer (0, startSample);

    // Without a state the range is cleared, so no earlier samples remain in the buffer as
    // modulation.
    if (s == nullptr)
    {
        juce::FloatVectorOperations::clear (out, numSamples);
        return;
    }

    for (int i = 0; i < numSamples; ++i)
        out[i] = tick (*s);

    if (voice == getLastStartedVoice())
        updateDisplay (*s);
}

void TableEnvelope::updateDisplay (const TableEnvelopeState& s) noexcept
{
    if (++displayCounter < displayInterval)
        return;

    displayCounter = 0;
    // Scales the position to 0..1, so 256 shows as 0.5. During a retrigger the position is still
    // 0, and the attack marker waits at the start.
    const auto p = (float) (s.position / 512.0);
    float a = 0.0f, r = 0.0f;

    switch (s.state)
    {
        case ATTACK:
        case RETRIGGER: a = p; break;
        case SUSTAIN: a = 1.0f; break;
        case RELEASE: a = 1.0f; r = p; break;
        default: break;
    }

    attackTable->getUpdater().postDisplayValue (a);
    releaseTable->getUpdater().postDisplayValue (r);
}

} // namespace taiv
