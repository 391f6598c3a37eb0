// One block of a sound generator: segments between events, voices, fades,
// master effects and the mix into the parent's buffer.

#include "modules/ModulatorSynth.h"
#include "core/util/CheckedNumber.h"

#include "core/platform/VectorMath.h"
#include "core/threads/KillStateHandler.h"
#include "modules/ModulatorChain.h"
#include "modules/ModulatorSynthVoice.h"

#include <cmath>

namespace taiv
{

namespace
{
    /** Positions of the gain and pitch chains in the chain list. */
    constexpr int gainEntryIndex = 0;
    // The code below checks the length of the chain list before using this position, so a synth
    // without a pitch chain falls back to neutral values.
    constexpr int pitchEntryIndex = 1;

    /** The first samples of a buffer as a buffer of their own; refers to the
        same memory and needs no heap below 32 channels. */
    struct BlockView
    {
        BlockView (juce::AudioBuffer<float>& source, int numSamples)
        {
            // Channels beyond the size of the pointer array are left out. The view must not
            // outlive the source buffer, whose memory it shares.
            const auto numChannels = juce::jmin (source.getNumChannels(), (int) channels.size());

            for (int i = 0; i < numChannels; ++i)
                channels[(size_t) i] = source.getWritePointer (i);

            buffer.setDataToReferTo (channels.data(), numChannels, numSamples);
        }

        std::array<float*, RoutableProcessor::MatrixData::numMaxChannels> channels {};
        juce::AudioBuffer<float> buffer;
    };

    /** Moves a fader towards the target over steps samples from where it is now. */
    template <typename Fader, typename ValueType>
    void startFade (Fader& fader, ValueType target, int steps, int& lastSteps)
    {
        // A repeated event with the same target and length lets the running fade go on instead of
        // stretching it by a new start.
        if (target == fader.getTargetValue() && steps == lastSteps)
            return;

        lastSteps = steps;
        const auto current = fader.getCurrentValue();

        // A fade shorter than one sample is a jump.
        if (steps < 1)
        {
            fader.setCurrentAndTargetValue (target);
            return;
        }

        // The reset puts the fader on its old target, so the current value is read before and set
        // again after it. A fade from 1 to 0.5 that has reached 0.75 thus turns towards its new
        // target from 0.75, without a jump to 0.5.
        fader.reset (steps);
        fader.setCurrentAndTargetValue (current);
        fader.setTargetValue (target);
    }
}

// Cuts the block at the event timestamps, so a note starts at its exact sample. Events at 100 and
// 300 in a block of 512 give segments of 100, 200 and 212 samples, with each event handled between
// two of them. Master effects then run once over the whole block, and the result is added to the
// parent's buffer.
void ModulatorSynth::renderNextBlockWithModulators (juce::AudioBuffer<float>& outputBuffer, const TaivEventBuffer& inputEvents)
{
    // A block longer than the prepared size renders only the prepared part.
    const auto numSamples = juce::jmin (outputBuffer.getNumSamples(), internalBuffer.getNumSamples());

    if (numSamples <= 0)
        return;

    const PerformanceProbe probe (*this, DebugLogger::SynthRendering);

    // Has to come first: the voices add to this buffer, and the last block's sound would remain in
    // it.
    clearInternalBuffer();
    processIncomingEvents (inputEvents, numSamples);

    // Read after the events were processed, which may have added timer and transport events.
    const auto numEvents = eventBuffer.getNumUsed();
    int start = 0, remaining = numSamples, eventIndex = 0;

    // The order matters: monophonic modulation is computed before the voices that use it, and the
    // segment step works on the sum of the voices.
    auto renderSegment = [this] (int s, int l)
    {
        renderMonophonicModulation (s, l);
        renderActiveVoices (s, l);
        applySegmentModulation (s, l);
    };

    while (remaining > 0)
    {
        // Ignored events are passed over before the length is computed, so they do not split a
        // segment.
        while (eventIndex < numEvents && eventBuffer[eventIndex].isIgnored())
            ++eventIndex;

        if (eventIndex >= numEvents)
        {
            renderSegment (start, remaining);
            break;
        }

        const auto e = eventBuffer[eventIndex++];
        // Two events with the same timestamp give length 0 for the second, which is handled
        // without rendering. A timestamp beyond the block is cut to what remains.
        const auto length = juce::jlimit (0, remaining, e.getTimestamp() - start);

        if (length > 0)
            renderSegment (start, length);

        handleEventInRenderLoop (e);

        start += length;
        remaining -= length;
    }

    // The block is fully rendered, but events can be left, for example a second one stamped at its
    // end. They are still handled, so a note-off is not lost and takes effect from the next block.
    for (; eventIndex < numEvents; ++eventIndex)
        if (! eventBuffer[eventIndex].isIgnored())
            handleEventInRenderLoop (eventBuffer[eventIndex]);

    // Marks the buffer as holding sound: the voices wrote through raw pointers.
    for (int c = 0; c < internalBuffer.getNumChannels(); ++c)
        internalBuffer.getWritePointer (c);

    if (auto* mc = getMainController(); mc != nullptr && mc->getDebugLogger().isLogActive())
        for (int c = 0; c < internalBuffer.getNumChannels(); ++c)
            mc->getDebugLogger().checkSampleData (this, DebugLogger::SynthRendering, c == 0, internalBuffer.getReadPointer (c), numSamples);

    // Limits the master effects to the samples of this block, as the internal buffer may be
    // longer.
    BlockView block (internalBuffer, numSamples);

    {
        const PerformanceProbe masterProbe (*this, DebugLogger::MasterEffectRendering);
        effectChain->renderMasterEffects (block.buffer);
    }

    addInternalChannelsToOutput (outputBuffer, numSamples, true);
    getMatrix().updateDisplayValues (block.buffer, outputBuffer);
    updateOutputPeakValues (numSamples);
}

// Adds to the output and does not overwrite it, so several synths can mix into the same parent
// buffer. A buffer still marked as cleared holds no sound and is skipped.
void ModulatorSynth::addInternalChannelsToOutput (juce::AudioBuffer<float>& outputBuffer, int numSamples, bool applyGainAndBalance)
{
    if (internalBuffer.hasBeenCleared())
        return;

    const auto& m = getMatrix();
    const auto n = juce::jmin (numSamples, internalBuffer.getNumSamples(), outputBuffer.getNumSamples());
    const auto numSources = juce::jmin (internalBuffer.getNumChannels(), m.getNumSourceChannels());

    for (int c = 0; c < numSources; ++c)
    {
        const auto d = m.getConnectionForSourceChannel (c);

        // A negative destination means the channel is not connected. The other two tests keep a
        // routing wider than the output buffer from writing past its channels.
        if (d < 0 || d >= m.getNumDestinationChannels() || d >= outputBuffer.getNumChannels())
            continue;

        // Even channels take the left balance and odd ones the right, so each stereo pair is
        // balanced alike. Without the flag the signal passes at factor 1.
        const auto factor = applyGainAndBalance ? gain.load() * ((c & 1) == 0 ? leftBalanceGain.load() : rightBalanceGain.load())
                                                : 1.0f;

        platform::addWithMultiplyBlock (outputBuffer.getWritePointer (d), internalBuffer.getReadPointer (c), factor, n);
    }
}

// Updates the meters of the root chain alone. The buffer is measured before gain and balance, so
// both are multiplied in: a peak of 0.5 with gain 0.8 and balance 1 shows 0.4.
void ModulatorSynth::updateOutputPeakValues (int numSamples)
{
    auto* mc = getMainController();

    if (mc == nullptr || mc->getMainSynthChain() != static_cast<Processor*> (this))
        return;

    if (internalBuffer.hasBeenCleared() || internalBuffer.getNumChannels() == 0)
    {
        displayValues[0] = displayValues[1] = 0.0f;
        return;
    }

    const auto n = juce::jmin (numSamples, internalBuffer.getNumSamples());

    // A one-channel buffer has nothing in channel 1: both sides read channel 0.
    const auto rightChannel = internalBuffer.getNumChannels() > 1 ? 1 : 0;
    const auto g = gain.load();

    displayValues[0] = platform::magnitudeBlock (internalBuffer.getReadPointer (0), n) * g * leftBalanceGain.load();
    displayValues[1] = platform::magnitudeBlock (internalBuffer.getReadPointer (rightChannel), n) * g * rightBalanceGain.load();
}

// Measures a buffer given by the caller as it is, without gain or balance. With one channel both
// sides show the same value.
void ModulatorSynth::updateOutputPeakValues (const juce::AudioBuffer<float>& b, int startSample, int numSamples)
{
    if (b.getNumChannels() == 0 || numSamples <= 0)
        return;

    displayValues[0] = b.getMagnitude (0, startSample, numSamples);
    displayValues[1] = b.getMagnitude (juce::jmin (1, b.getNumChannels() - 1), startSample, numSamples);
}

//==============================================================================
void ModulatorSynth::renderMonophonicModulation (int startSample, int numSamples)
{
    for (auto& entry : modChains)
        entry.calculateMonophonicModulationValues (startSample, numSamples);

    for (auto* fx : effectChain->getVoiceEffects())
        if (! fx->isBypassed())
            fx->renderMonophonicChains (startSample, numSamples);
}

void ModulatorSynth::renderActiveVoices (int startSample, int numSamples)
{
    const PerformanceProbe probe (*this, DebugLogger::SynthVoiceRendering);

    // Takes out voices that ended since the last segment, such as those reset by an event; the
    // call at the end does the same for voices that end while rendering. Removing them outside the
    // loop keeps its index steady.
    removePendingVoices();

    for (int i = 0; i < activeVoices.size(); ++i)
    {
        auto* voice = activeVoices[i];
        // Fills the modulation values the voice reads while rendering. These lie in entries shared
        // by all voices, so they hold until the next voice is prepared, and the two calls must
        // stay paired.
        renderSingleVoice (voice, startSample, numSamples);
        voice->renderNextBlock (internalBuffer, startSample, numSamples);
    }

    removePendingVoices();
}

void ModulatorSynth::removePendingVoices() noexcept
{
    for (auto* v : pendingRemovalVoices)
        activeVoices.remove (v);

    pendingRemovalVoices.clear();
}

// Prepares modulation and pitch for one voice. A steady pitch goes into the uptime delta as one
// number, while a running pitch fade is multiplied into the per-sample pitch values.
void ModulatorSynth::renderSingleVoice (ModulatorSynthVoice* voice, int startSample, int numSamples)
{
    const auto voiceIndex = voice->getVoiceIndex();

    for (auto& entry : modChains)
    {
        entry.calculateModulationValuesForCurrentVoice (voiceIndex, startSample, numSamples);

        if (entry.allowModificationOfVoiceValues && entry.currentVoiceData != nullptr)
            entry.applyConstantReduction (voiceIndex, startSample, numSamples);
    }

    auto& fader = voice->getPitchFader();
    const auto ramping = fader.isSmoothing();
    const auto pitchConstant = modChains.size() > pitchEntryIndex ? (double) modChains[pitchEntryIndex].constantValue : 1.0;

    // During a fade the pitch factor is left out, as the ramp below brings it in and it would
    // count twice. With constant 1, base delta 2, factor 1.5 and script value 1 the delta is 3 at
    // rest and 2 while fading.
    voice->setUptimeDelta (pitchConstant * voice->getBaseUptimeDelta() * (ramping ? 1.0 : voice->getPitchFactor()) * voice->getScriptPitchValue());
    pitchFadeBufferUsed = false;

    if (! ramping)
        return;

    float* pitchValues = nullptr;

    if (modChains.size() > pitchEntryIndex)
    {
        auto& pitchEntry = modChains[pitchEntryIndex];
        pitchValues = pitchEntry.currentVoiceData;

        // A pitch chain without per-sample values has nothing to carry the ramp, so the scratch
        // buffer is filled with 1 and used instead. The flag makes getPitchValuesForVoice return
        // it.
        if (pitchValues == nullptr && pitchEntry.scratchBuffer != nullptr)
        {
            pitchValues = pitchEntry.scratchBuffer;
            juce::FloatVectorOperations::fill (pitchValues + startSample, 1.0f, numSamples);
            pitchFadeBufferUsed = true;
        }
    }

    auto last = fader.getCurrentValue();

    // Runs even without a buffer to write to, so the fader still moves forward by the length of
    // the segment.
    for (int k = 0; k < numSamples; ++k)
    {
        last = fader.getNextValue();

        if (pitchValues != nullptr)
            pitchValues[startSample + k] *= (float) last;
    }

    // Keeps the value reached, so once the fade has ended the next segment takes it into the delta
    // and the pitch does not jump.
    voice->setPitchFactor (last);
}

// Valid for the voice prepared last. Null means there are no per-sample values and the uptime
// delta alone sets the pitch.
const float* ModulatorSynth::getPitchValuesForVoice() const noexcept
{
    if (modChains.size() <= pitchEntryIndex)
        return nullptr;

    const auto& pitchEntry = modChains[pitchEntryIndex];
    return pitchFadeBufferUsed ? pitchEntry.scratchBuffer : pitchEntry.currentVoiceData;
}

float* ModulatorSynth::getPitchScratchBuffer() noexcept
{
    return modChains.size() > pitchEntryIndex ? modChains[pitchEntryIndex].scratchBuffer : nullptr;
}

const float* ModulatorSynth::getGainValuesForVoice() const noexcept
{
    return modChains.size() > gainEntryIndex ? modChains[gainEntryIndex].currentVoiceData : nullptr;
}

// A synth without a gain chain gets 1, which leaves the level unchanged.
float ModulatorSynth::getConstantGainModValue() const noexcept
{
    return modChains.size() > gainEntryIndex ? modChains[gainEntryIndex].constantValue : 1.0f;
}

void ModulatorSynth::applySegmentModulation (int startSample, int numSamples)
{
    if (gainChain != nullptr && ! gainChain->isBypassed() && modChains.size() > gainEntryIndex)
    {
        const auto& h = gainChain->getModulatorHandler();

        // Time-variant modulators and monophonic envelopes are common to all voices, so they are
        // applied once, to the sum.
        if (h.hasTimeVariantMods || h.hasMonoEnvelopes)
        {
            auto& entry = modChains[gainEntryIndex];
            auto* values = entry.monoValues + startSample;
            const auto range = juce::FloatVectorOperations::findMinAndMax (values, numSamples);
            const auto last = entry.lastMonophonicConstant;

            // Values that spread over less than 0.001 around the last constant count as steady:
            // with a last constant of 0.5 and values from 0.4998 to 0.5003 the whole segment takes
            // its first value. If the last constant lies outside the range, the curve is kept as
            // it is.
            if (range.getLength() < 0.001f && (range.getEnd() == last || (range.getStart() <= last && last < range.getEnd())))
            {
                entry.lastMonophonicConstant = values[0];
                juce::FloatVectorOperations::fill (values, values[0], numSamples);
            }

            if (numSamples > 0)
                for (int c = 0; c < internalBuffer.getNumChannels(); ++c)
                    juce::FloatVectorOperations::multiply (internalBuffer.getWritePointer (c, startSample), values, numSamples);
        }
    }

    if (disabledChains[EffectChain] || effectChain->isBypassed())
        return;

    if (effectChain->shouldRenderPolyFxAsMono())
        for (auto* fx : effectChain->getVoiceEffects())
            if (! fx->isBypassed())
                fx->renderMonophonicChains (startSample, numSamples);

    // These effects work in place on the segment just rendered, after the gain modulation, so they
    // process the modulated signal.
    for (auto* fx : effectChain->getAllEffects())
        if (! fx->isBypassed())
            fx->renderAllChains (internalBuffer, startSample, numSamples);
}

//==============================================================================
void ModulatorSynth::handleEventInRenderLoop (const TaivEvent& e)
{
    if (auto* mc = getMainController())
    {
        const auto& handler = mc->getKillStateHandler();
        // An export keeps handling events whatever the state is.
        const auto normal = handler.getState() < MainControllerBase::KillStateHandler::FadingOut || handler.getExportThread() != nullptr;

        // While the voices fade out or the engine is suspended, notes are dropped, not postponed.
        if (! normal)
        {
            // Still let through, so timers stop and held notes end even in a state where other
            // events are dropped.
            if (e.isAllNotesOff())
            {
                dispatchEventToChains (e);
                allNotesOff (e.getChannel(), true);
            }

            return;
        }
    }

    // Chains and effects get the event before the voices react to it.
    dispatchEventToChains (e);

    const auto channel = toMidiChannel (e.getChannel());

    switch (e.getType())
    {
        case TaivEvent::Type::NoteOn:  noteOnForEvent (e); break;
        case TaivEvent::Type::NoteOff: noteOffForEvent (e); break;

        case TaivEvent::Type::Controller:
        {
            // Values from 64 up mean the pedal is down, as MIDI defines it for the switch
            // controllers 64 (sustain), 66 (sostenuto) and 67 (soft).
            const auto down = e.getControllerValue() > 63;

            switch (e.getControllerNumber())
            {
                case 64: handleSustainPedal (channel, down); break;
                case 66: handleSostenutoPedal (channel, down); break;
                case 67: handleSoftPedal (channel, down); break;
                default: break;
            }

            break;
        }

        case TaivEvent::Type::AllNotesOff: allNotesOff (e.getChannel(), true); break;

        case TaivEvent::Type::VolumeFade:
        {
            const auto target = gainFactorOf (e);
            const auto milliseconds = e.getFadeTime();

            // Fades every active voice started by the event with this id, so all layers of the
            // note move together.
            for (auto* v : activeVoices)
            {
                if (v->getStartEvent().getEventId() != e.getEventId())
                    continue;

                if (milliseconds == 0)
                {
                    v->setGainFactor (target);
                    v->getGainFader().setCurrentAndTargetValue (target);
                }
                else
                {
                    // Whole samples, rounded down: 20 ms at 44100 Hz are 882 steps.
                    const auto steps = checkedInt (std::floor (v->getSampleRate() * milliseconds / 1000.0), 0, 0);
                    // The modulo keeps a voice index past the end of the array inside it; such
                    // voices share a slot.
                    startFade (v->getGainFader(), target, steps, lastGainFadeSteps[(size_t) v->getVoiceIndex() % lastGainFadeSteps.size()]);
                }
            }

            break;
        }

        case TaivEvent::Type::PitchFade:
        {
            const auto target = pitchFactorOf (e);
            const auto milliseconds = e.getFadeTime();

            for (int i = voices.size(); --i >= 0;)
            {
                auto* v = static_cast<ModulatorSynthVoice*> (voices.getUnchecked (i));

                // This walk covers all voices, not the active list, so inactive ones are skipped
                // by hand; they may still carry the id of their last note.
                if (! v->isActive() || v->getStartEvent().getEventId() != e.getEventId())
                    continue;

                if (milliseconds == 0)
                {
                    v->setPitchFactor (target);
                    v->getPitchFader().setCurrentAndTargetValue (target);
                }
                else
                {
                    const auto steps = checkedInt (std::floor (v->getSampleRate() * milliseconds / 1000.0), 0, 0);
                    // The voice's pitch factor is not set here: renderSingleVoice stores the value
                    // reached after each segment of the fade.
                    startFade (v->getPitchFader(), target, steps, lastPitchFadeSteps[(size_t) v->getVoiceIndex() % lastPitchFadeSteps.size()]);
                }
            }

            break;
        }

        // Other types, such as timer and transport events, have no direct effect on voices; the
        // chains and effects have already received them above.
        default:
            break;
    }
}

} // namespace taiv
