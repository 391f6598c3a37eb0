/*
 * Turns MPE gestures into one smoothed curve per voice, or a single shared curve in monophonic
 * mode. A note-on leaves its channel and velocity behind for startVoice, which sets up a state
 * and, in polyphonic mode, lists it as active. Later gesture messages go through handleEvent,
 * which scales them to 0 to 1, maps them through the table and writes a new target into the
 * matching active states. calculateBlock then runs a one-pole filter towards that target. Note-on
 * events must therefore arrive before startVoice, and reset must follow for each started voice so
 * that the list and the key counter stay right.
 */
#include "modules/modulators/MpeModulator.h"
#include "core/util/CheckedNumber.h"

#include "core/MainControllerBase.h"

namespace taiv
{

namespace
{
MidiControllerAutomationHandler::MPEData* getMpeData (MainControllerBase* mc)
{
    return mc != nullptr ? &mc->getMidiControllerAutomationHandler().getMPEData() : nullptr;
}
} // namespace

MPEModulator::MPEModulator (MainControllerBase* mc, const juce::String& id, int numVoices, Modulation::Mode m)
    : Modulation (m),
      EnvelopeModulator (mc, id, numVoices),
      LookupTableProcessor (mc, 1)
{
    gesture = m == GainMode ? Press : Glide;
    smoothedIntensity = m == PitchMode ? 0.0f : 1.0f;

    if (auto* t = getTable (0))
        t->setXTextConverter (midiValueToText);

    // This touches just the stored default, so it can run before the voice states exist.
    setInternalAttribute (DefaultValue, getDefaultUserValue());

    for (auto* name : { "GestureCC", "SmoothingTime", "DefaultValue", "SmoothedIntensity" })
    {
        parameterNames.add (name);
        parameterDescriptions.add ({});
    }

    clearChannelMemories();

    for (int i = 0; i < numVoices; ++i)
        voiceStates.add (createVoiceState (i));

    // Index -1 marks the shared state, and getStateFor finds it under the same index.
    monophonicState.reset (static_cast<MPEState*> (createVoiceState (-1)));

    // Tells at once whether MPE is on, which bypasses an unconnected modulator.
    if (auto* mpe = getMpeData (mc))
        mpe->addListener (this);

    // Comes after the states are created because it writes to the smoother of each one. The member
    // starts at -1, so 200 counts as a change and reaches them.
    setInternalAttribute (SmoothingTime, 200.0f);
}

MPEModulator::~MPEModulator()
{
    if (auto* mpe = getMpeData (getMainController()))
    {
        mpe->removeListener (this);
        mpe->removeConnection (this);
    }

    // Empties the list of raw pointers before the states they point to are destroyed.
    numActiveStates = 0;
}

//==============================================================================
juce::ValueTree MPEModulator::exportAsValueTree() const
{
    auto v = EnvelopeModulator::exportAsValueTree();

    // GestureCC must stay ahead of DefaultValue here and in the restore loop: setting the gesture
    // overwrites the default value, so the reverse order would lose the saved one.
    for (auto index : { GestureCC, SmoothingTime, DefaultValue, SmoothedIntensity })
        v.setProperty (getAttributeId (index), getAttribute (index), nullptr);

    if (auto* t = const_cast<MPEModulator*> (this)->getTable (0))
        v.setProperty ("Table", t->exportData(), nullptr);

    return v;
}

void MPEModulator::restoreFromValueTree (const juce::ValueTree& v)
{
    EnvelopeModulator::restoreFromValueTree (v);

    for (auto index : { GestureCC, SmoothingTime, DefaultValue, SmoothedIntensity })
        setInternalAttribute (index, checkedFloat (v.getProperty (getAttributeId (index), 0.0f), 0.0f));

    if (auto* t = getTable (0))
        t->restoreData (v.getProperty ("Table", juce::String()).toString());
}

float MPEModulator::getDefaultUserValue() const
{
    // The result is in the units of the attribute. For pitch, 0 means no shift and is stored as
    // 0.5.
    if (mode == PitchMode)
        return 0.0f;

    return (gesture == Slide || gesture == Glide) ? 0.5f : 0.0f;
}

float MPEModulator::getAttribute (int index) const
{
    switch (index)
    {
        case Monophonic:
        case Retrigger: return EnvelopeModulator::getAttribute (index);
        case GestureCC: return (float) gesture;
        case SmoothingTime: return smoothingTime;

        case DefaultValue:
            // The member holds 0 to 1 with 0.5 as the centre. In pitch mode 0.75 reads as 6 and 0
            // as -12; in pan mode 0.75 reads as 50. setInternalAttribute applies the inverse, so
            // both must change together.
            if (mode == PitchMode)
                return (defaultValue - 0.5f) * 24.0f;

            return mode == PanMode ? (defaultValue - 0.5f) * 200.0f : defaultValue;

        case SmoothedIntensity:
            if (mode == PitchMode)
                return smoothedIntensity * 12.0f;

            return mode == PanMode ? smoothedIntensity * 100.0f : smoothedIntensity;

        default: return 0.0f;
    }
}

float MPEModulator::getDefaultValue (int index) const
{
    switch (index)
    {
        case Monophonic: return 0.0f;
        case Retrigger: return 1.0f;
        case GestureCC: return mode == GainMode ? (float) Press : (float) Glide;
        case SmoothingTime: return 200.0f;
        case DefaultValue: return getDefaultUserValue();
        case SmoothedIntensity: return mode == GainMode ? 1.0f : 0.0f;
        default: return 0.0f;
    }
}

void MPEModulator::setInternalAttribute (int index, float newValue)
{
    switch (index)
    {
        case Monophonic:
            // The base class goes first because the lines below need the new monophonic flag. The
            // active list is then rebuilt: it holds the shared state permanently in monophonic
            // mode, while polyphonic voices enter it as they start.
            EnvelopeModulator::setInternalAttribute (index, newValue);
            monoVoiceCount = 0;
            numActiveStates = 0;

            if (monophonic)
                addActiveState (monophonicState.get());

            clearChannelMemories();
            resetAllVoices();
            break;

        case Retrigger: EnvelopeModulator::setInternalAttribute (index, newValue); break;

        case GestureCC:
            gesture = checkedInt (newValue, (int) getDefaultValue (GestureCC));

            if (auto* t = getTable (0))
                t->setXTextConverter (gesture == Glide ? pitchWheelValueToText : midiValueToText);

            resetAllVoices();
            // Uses the gesture set above. In gain mode, choosing Slide gives a default of 0.5 and
            // choosing Press gives 0.
            setInternalAttribute (DefaultValue, getDefaultUserValue());
            clearChannelMemories();
            break;

        case SmoothingTime:
        {
            // A negative time would make the smoother diverge.
            const auto t = juce::jmax (0.0f, newValue);

            if (t == smoothingTime)
                break;

            smoothingTime = t;
            monophonicState->smoother.setSmoothingTime (t);

            for (auto* s : voiceStates)
                static_cast<MPEState*> (s)->smoother.setSmoothingTime (t);

            break;
        }

        case DefaultValue:
        {
            float v;

            if (mode == PitchMode)
                v = newValue / 24.0f + 0.5f;
            else if (mode == PanMode)
                v = newValue / 200.0f + 0.5f;
            else if (mode == GainMode)
                v = newValue;
            else
                break;

            // Input beyond the range is held at the edge: a pitch value of 18 becomes 1.25 and is
            // stored as 1, which reads back as 12.
            defaultValue = juce::jlimit (0.0f, 1.0f, v);
            break;
        }

        case SmoothedIntensity:
        {
            auto v = newValue;

            if (mode == PitchMode)
                v = newValue / 12.0f;
            else if (mode == PanMode)
                v = newValue / 100.0f;

            // Kept in normalised form: 6 in pitch mode and 50 in pan mode are both stored as 0.5,
            // and the base class gets the same number.
            smoothedIntensity = v;
            setIntensity (v);
            break;
        }

        default: break;
    }
}

void MPEModulator::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    EnvelopeModulator::prepareToPlay (sampleRate, samplesPerBlock);

    monophonicState->smoother.prepareToPlay (sampleRate);

    for (auto* s : voiceStates)
        static_cast<MPEState*> (s)->smoother.prepareToPlay (sampleRate);
}

void MPEModulator::linkedDataChanged (DataType, int)
{
    if (auto* t = getTable (0))
        t->setXTextConverter (midiValueToText);
}

//==============================================================================
MPEModulator::MPEState* MPEModulator::getStateFor (int voiceIndex) const noexcept
{
    if (voiceIndex == -1)
        return monophonicState.get();

    return static_cast<MPEState*> (voiceStates[voiceIndex]);
}

EnvelopeModulator::ModulatorState* MPEModulator::createVoiceState (int voiceIndex) const
{
    return new MPEState (voiceIndex);
}

void MPEModulator::clearChannelMemories() noexcept
{
    // The idle values are neutral for the way channels are combined: 0 never wins a maximum over a
    // higher value, and 0.5 is the centre of a glide.
    pressValues.fill (0.0f);
    slideValues.fill (0.0f);
    glideValues.fill (0.5f);
}

void MPEModulator::resetAllVoices()
{
    for (int i = 0; i < voiceStates.size(); ++i)
        reset (i);
}

void MPEModulator::addActiveState (MPEState* s) noexcept
{
    // A voice that starts again without a reset is already listed. A second entry would survive
    // removeActiveState, which takes out just one.
    for (int i = 0; i < numActiveStates; ++i)
        if (activeStates[(size_t) i] == s)
            return;

    // When the list is full the state is left out: its voice still renders but receives no gesture
    // messages.
    if (numActiveStates < maxActiveStates)
        activeStates[(size_t) numActiveStates++] = s;
}

void MPEModulator::removeActiveState (MPEState* s) noexcept
{
    for (int i = 0; i < numActiveStates; ++i)
    {
        if (activeStates[(size_t) i] == s)
        {
            // The last entry fills the gap, so removing A from A, B, C leaves C, B. The order has
            // no meaning, and no entries need shifting.
            activeStates[(size_t) i] = activeStates[(size_t) --numActiveStates];
            activeStates[(size_t) numActiveStates] = nullptr;
            return;
        }
    }
}

float MPEModulator::lookUp (float x) noexcept
{
    // Without a table of this type the value passes through unchanged.
    if (auto* t = dynamic_cast<SampleLookupTable*> (getTable (0)))
        return t->getInterpolatedValue ((double) x);

    return x;
}

void MPEModulator::handleEvent (const TaivEvent& e)
{
    EnvelopeModulator::handleEvent (e);

    if (e.isNoteOn())
    {
        // Kept for the startVoice call that belongs to this note. Velocity goes through the table
        // here only for Stroke, where it is the gesture itself; Press uses it as a plain factor.
        lastChannel = e.getChannel();
        auto v = juce::jmin (1.0f, (float) e.getVelocity() / 127.0f);

        if (gesture == Stroke)
            v = lookUp (v);

        lastNoteOnValue = v;
        return;
    }

    float raw;

    if (gesture == Press && e.isAftertouch())
        raw = (float) e.getNumber() / 127.0f;
    else if (gesture == Slide && e.isController() && e.getControllerNumber() == 74)
        raw = (float) e.getControllerValue() / 127.0f;
    else if (gesture == Glide && e.isPitchBend())
        raw = (float) (e.getPitchWheelValue() - 8192) / 4096.0f + 0.5f;
    else if (gesture == Lift && e.isNoteOff())
        raw = (float) e.getVelocity() / 127.0f;
    else
        return;

    raw = juce::jlimit (0.0f, 1.0f, raw);
    auto m = raw;

    if (monophonic)
    {
        // Channels 1 to 16 map to places 0 to 15. Each channel keeps its last value, so when one
        // finger lets go, another that is still held takes over.
        const auto c = (size_t) juce::jlimit (0, 15, e.getChannel() - 1);

        switch (gesture)
        {
            case Press:
                pressValues[c] = raw;
                // With 0.4 on one channel and 0.7 on another the result is 0.7; once the second
                // falls to 0.1 it is 0.4.
                m = *std::max_element (pressValues.begin(), pressValues.end());
                break;

            case Slide:
                slideValues[c] = raw;
                m = *std::max_element (slideValues.begin(), slideValues.end());
                break;

            case Glide:
            {
                glideValues[c] = raw;
                // The value farthest from the centre wins, so 0.3 beats 0.6. Starting at -1 means
                // that the first channel is accepted even when it rests at the centre.
                auto distance = -1.0f;

                // A later channel wins a tie.
                for (auto g : glideValues)
                {
                    if (std::abs (g - 0.5f) >= distance)
                    {
                        distance = std::abs (g - 0.5f);
                        m = g;
                    }
                }
                break;
            }

            default: m = 1.0f; break;
        }
    }

    lastGestureValue = m;
    const auto mapped = lookUp (m);

    for (int i = 0; i < numActiveStates; ++i)
    {
        auto* s = activeStates[(size_t) i];

        // In polyphonic mode a message reaches only voices started on its own channel. The shared
        // state takes messages from all channels because they were combined above.
        if (s == nullptr || ! s->active || (! monophonic && s->midiChannel != e.getChannel()))
            continue;

        float x, a0;
        s->smoother.getCoefficients (x, a0);
        // The input half of the filter is multiplied out once per message, so the sample loop
        // needs one multiplication and one addition.
        s->targetTerm = a0 * mapped;
    }
}

float MPEModulator::startVoice (int voiceIndex)
{
    auto* s = monophonic ? monophonicState.get() : getStateFor (voiceIndex);

    if (s == nullptr)
        return 0.0f;

    s->released = false;
    auto c = defaultValue;

    // Pressure starts in proportion to the strike: a default of 0.5 and a note-on value of 0.8
    // begin at 0.4.
    if (gesture == Press)
        c = defaultValue * lastNoteOnValue;

    s->midiChannel = lastChannel;
    // Stroke glides from the default to the velocity. The other gestures rest at their start value
    // until a message arrives.
    const auto f = gesture == Stroke ? lastNoteOnValue : c;

    float x, a0;
    s->smoother.getCoefficients (x, a0);

    // Polyphonic voices always start afresh. In monophonic mode only the first held key does so;
    // further keys restart the curve if Retrigger is on and otherwise let it run on.
    if (! monophonic || monoVoiceCount <= 0)
    {
        s->active = true;
        s->previous = c;
        s->output = smoothingTime > 0.0f ? c : f;
        s->startValue = c;
        s->targetTerm = a0 * f;

        if (! monophonic)
            addActiveState (s);
    }
    else if (shouldRetrigger())
    {
        s->previous = s->output = s->startValue = c;
        s->targetTerm = a0 * c;
    }

    // Counted after the test above, so the first key sees 0. Each reset takes one off again.
    if (monophonic)
        ++monoVoiceCount;

    return c;
}

void MPEModulator::stopVoice (int voiceIndex)
{
    if (monophonic)
        return;

    if (auto* s = getStateFor (voiceIndex))
    {
        // No gesture message changes the target of an inactive state, so its final target is known
        // here. Only a target of zero marks the state as released, which lets isPlaying end the
        // voice later.
        s->active = false;
        s->released = s->targetTerm == 0.0f;
    }
}

void MPEModulator::reset (int voiceIndex)
{
    if (monophonic)
    {
        // Raising the count to at least 1 first keeps surplus resets from going negative: 3
        // becomes 2, while 1 and 0 both become 0.
        monoVoiceCount = juce::jmax (monoVoiceCount, 1) - 1;

        if (monoVoiceCount == 0)
        {
            monophonicState->targetTerm = 0.0f;
            monophonicState->active = false;
            clearChannelMemories();
        }

        return;
    }

    if (auto* s = getStateFor (voiceIndex))
    {
        removeActiveState (s);
        s->midiChannel = -1;
        s->active = false;
    }
}

bool MPEModulator::isPlaying (int voiceIndex) const
{
    // A monophonic curve, or one with an intensity below 1, never asks for a voice to end.
    if (monophonic || getIntensity() < 1.0f)
        return true;

    auto* s = getStateFor (voiceIndex);

    if (s == nullptr || ! s->released)
        return true;

    return s->output != 0.0f;
}

void MPEModulator::calculateBlock (int startSample, int numSamples)
{
    auto* s = monophonic ? monophonicState.get() : getStateFor (getCurrentVoice());

    // An empty block must leave here because out[0] is read at the end.
    if (s == nullptr || numSamples <= 0)
        return;

    float x, a0;
    s->smoother.getCoefficients (x, a0);

    auto* out = internalBuffer.getWritePointer (0, startSample);
    auto y = s->previous;

    for (int i = 0; i < numSamples; ++i)
    {
        // With x = 0.9 and a target term of 0.1, a curve at 0 moves to 0.1, 0.19 and 0.271. The
        // last value is kept in the state, so the next block continues without a jump.
        y = x * y + s->targetTerm;
        out[i] = y;
    }

    s->previous = s->output = y;

    // In polyphonic mode just the newest voice drives the display, so several voices do not
    // overwrite each other's value.
    if (monophonic || getCurrentVoice() == getLastStartedVoice())
        setDisplayValue (0, out[0]);
}

//==============================================================================
void MPEModulator::onMpeModeChanged (bool isEnabled)
{
    // Remembered because onMpeModulatorConnection needs it: the modulator runs only when MPE is on
    // and it is connected, and the two facts arrive in separate callbacks.
    mpeEnabled = isEnabled;
    resetAllVoices();

    auto* mpe = getMpeData (getMainController());
    const auto connected = mpe != nullptr && mpe->isConnected (this);
    setBypassed (! (connected && isEnabled), juce::dontSendNotification);
    sendChangeMessage();
}

void MPEModulator::onMpeModulatorConnection (Processor* modulator, bool isConnected)
{
    // The callback names the modulator concerned, and changes to others must not affect this
    // bypass state.
    if (modulator != this)
        return;

    setBypassed (! mpeEnabled || ! isConnected, juce::sendNotification);
    sendChangeMessage();
}

void MPEModulator::resetToDefaultValues()
{
    // The gesture goes first because setting it also replaces the default value.
    setInternalAttribute (GestureCC, getDefaultValue (GestureCC));
    setInternalAttribute (DefaultValue, getDefaultValue (DefaultValue));
    setInternalAttribute (SmoothingTime, 200.0f);
    // getDefaultValue gives the normalised intensity while the setter expects the units of the
    // mode, hence the factor.
    setInternalAttribute (SmoothedIntensity, getDefaultValue (SmoothedIntensity) * (mode == PitchMode ? 12.0f : mode == PanMode ? 100.0f : 1.0f));

    if (auto* t = getTable (0))
        t->reset();
}

} // namespace taiv
