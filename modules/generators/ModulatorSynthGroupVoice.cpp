// The voice of a synth group: starts, renders and ends its children's voices
// with unison and FM.

#include "modules/generators/ModulatorSynthGroup.h"

#include "modules/ModulatorChain.h"

#include <cmath>
#include <optional>

namespace taiv
{

ModulatorSynthGroupVoice::ModulatorSynthGroupVoice (ModulatorSynth* o) : ModulatorSynthVoice (o) {}

// The cast is unchecked, although the constructor takes a plain ModulatorSynth. These voices may
// therefore be created for a ModulatorSynthGroup and for no other kind of synth.
ModulatorSynthGroup& ModulatorSynthGroupVoice::getGroup() const noexcept
{
    return *static_cast<ModulatorSynthGroup*> (owner);
}

int ModulatorSynthGroupVoice::getNumRecordedChildVoices() const noexcept
{
    int n = 0;

    for (const auto& s : slots)
        n += s.count;

    return n;
}

// Removes the child from the list alone. Voices of that child already recorded in the slots stay
// there until releaseChildVoices or resetVoice empties them. The loop runs backwards so that a
// removal does not shift entries still to be visited.
void ModulatorSynthGroupVoice::removeChild (ModulatorSynth* child)
{
    for (int i = childList.size(); --i >= 0;)
        if (childList.getReference (i).child == child)
            childList.remove (i);

    childList.minimiseStorageOverheads();
}

// Ends the recorded voices of all children, not just those of childToSilence; the argument, which
// may be null, only selects whose level display is set to zero.
void ModulatorSynthGroupVoice::releaseChildVoices (ModulatorSynth* childToSilence)
{
    for (auto& slot : slots)
    {
        for (int i = 0; i < slot.count; ++i)
        {
            auto* r = slot.voices[(size_t) i];

            // bitset::reset throws for a position outside its 256 bits, so the index is checked
            // first.
            if (juce::isPositiveAndBelow (r->getVoiceIndex(), 256))
                startedVoices.reset ((size_t) r->getVoiceIndex());

            r->resetVoice();
        }

        // Taking entries from the end means removeAt has nothing to shift, and each freed place is
        // set to null.
        while (slot.count > 0)
            slot.removeAt (slot.count - 1);
    }

    if (childToSilence != nullptr)
    {
        childToSilence->setDisplayValue (0, 0.0f);
        childToSilence->setDisplayValue (1, 0.0f);
    }
}

// Spreads the unison voices evenly over b from -1 to 1 and derives detune and pan from it. With n
// = 3, k = 7 gives u = 1 and b = 0, the centre voice; k = 6 and k = 8 give -1 and 1. The results
// are members, so they hold for one k at a time and must be updated before getMixGains or
// renderSlotVoice uses them.
void ModulatorSynthGroupVoice::updateUnisonValues (int k)
{
    const auto n = unisonCount;

    // A single voice is neutral, and leaving here also avoids the division by n - 1 = 0 below.
    if (n == 1)
    {
        detuneFactor = unisonGain = leftGain = rightGain = 1.0f;
        detuneModValue = spreadModValue = 1.0f;
        return;
    }

    auto& g = getGroup();
    const auto d = g.getAttribute (ModulatorSynthGroup::UnisonoDetune);
    const auto s = g.getAttribute (ModulatorSynthGroup::UnisonoSpread);
    const auto u = k % n;
    const auto b = 2.0f * (float) u / (float) (n - 1) - 1.0f;

    // Scales by the square root of the count, so that the summed power of unrelated voices stays
    // about level: four voices get 0.5 each.
    unisonGain = 1.0f / std::sqrt ((float) n);
    // The detune amount is in semitones to either side. With d = 1 and no modulation, the
    // outermost voices get 2^(-1/12) = 0.944 and 2^(1/12) = 1.059.
    detuneFactor = std::pow (2.0f, d * b * detuneModValue / 12.0f);

    const auto [l, r] = GeneratorHelpers::getPanGains (b * 100.0f * s * spreadModValue);
    leftGain = l;
    rightGain = r;
}

//==============================================================================
void ModulatorSynthGroupVoice::startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound* sound, int pitchWheel)
{
    ModulatorSynthVoice::startNote (midiNoteNumber, velocity, sound, pitchWheel);
    uptimeDelta = 1.0;

    auto& g = getGroup();
    // The FM state is latched here, so a note keeps its render path even when isFmReady changes
    // while it sounds.
    fmFlag = g.isFmReady();

    auto* carrier = g.getFmCarrier();
    auto* modulator = fmFlag ? g.getFmModulator() : nullptr;

    // Who takes part is decided once per note. With FM it is the carrier and modulator; without FM
    // a selected carrier plays alone; with no carrier selected, every child that is not bypassed
    // plays.
    for (auto& entry : childList)
    {
        if (fmFlag)
            entry.takesPart = entry.child == carrier || entry.child == modulator;
        else if (carrier != nullptr)
            entry.takesPart = entry.child == carrier;
        else
            entry.takesPart = ! entry.child->isBypassed();
    }

    unisonCount = juce::jmax (1, (int) g.getAttribute (ModulatorSynthGroup::UnisonoVoiceAmount));
    startedVoices.reset();

    // The modulator starts once per note, not once per unison voice: all carrier voices of the
    // note share its signal.
    if (modulator != nullptr)
        startChildVoices (modulator, voiceIndex, startEvent);

    for (int u = 0; u < unisonCount; ++u)
    {
        // Each group voice owns a run of unisonCount indexes. Voice 3 with four unison voices uses
        // k = 12 to 15. Indexes above 255 are not started, so with 16 unison voices group voice 15
        // is the last that can sound.
        const auto k = unisonCount * voiceIndex + u;

        if (k > 255)
            break;

        for (const auto& entry : childList)
            if (entry.takesPart && entry.child != modulator)
                startChildVoices (entry.child, k, startEvent);
    }
}

// Starts one free child voice for each sound the child collected for this note, gives it the
// event's gain, pitch and transposition, and records it in slot k % 16 so that rendering can find
// it. Relies on the group's start list having been filled for the same event.
void ModulatorSynthGroupVoice::startChildVoices (ModulatorSynth* child, int k, const TaivEvent& e)
{
    if (k > 255)
        return;

    auto& g = getGroup();
    int numSounds = 0;

    for (int i = 0; i < g.getNumStartEntries(); ++i)
        if (g.getStartEntry (i).child == child)
            numSounds = g.getStartEntry (i).numSounds;

    // A child without an entry in the start list, or with a count of zero, has nothing to play for
    // this note.
    if (numSounds == 0)
        return;

    const auto isModulator = fmFlag && child == g.getFmModulator();
    auto* mc = g.getMainController();
    const auto note = e.getNoteNumber() + e.getTransposeAmount();

    for (auto* sound : child->getSoundsToBeStarted())
    {
        ModulatorSynthVoice* r = nullptr;

        for (int i = 0; i < child->getNumVoices(); ++i)
        {
            auto* candidate = child->getVoiceUnlocked (i);

            // A negative current note marks a voice as free.
            if (candidate->getCurrentlyPlayingNote() < 0 && candidate->canPlaySound (sound))
            {
                r = candidate;
                break;
            }
        }

        juce::ignoreUnused (note);

        if (r == nullptr)
        {
            g.resetAllVoices();
            continue;
        }

        // The modulator's voice sets no bit. The note ends when no bit is left, so a modulator
        // still sounding cannot keep it alive by itself.
        if (! isModulator)
            startedVoices.set ((size_t) juce::jlimit (0, 255, r->getVoiceIndex()));

        auto childEvent = e;
        const auto gain = ModulatorSynth::gainFactorOf (e);
        const auto pitch = ModulatorSynth::pitchFactorOf (e);

        r->setVoiceStartStamp (mc != nullptr ? mc->getUptime() : 0.0);
        r->setTransposeAmount (e.getTransposeAmount());
        r->setGainFactor (gain);
        // Current and target value are set together, so the fader begins at the event's gain
        // instead of gliding from what the voice's previous note left; the pitch fader is treated
        // alike.
        r->getGainFader().setCurrentAndTargetValue (gain);
        r->setPitchFactor (pitch);
        r->getPitchFader().setCurrentAndTargetValue (pitch);

        // Unison voices start apart, so that they do not sum as one.
        if (unisonCount != 1)
            childEvent.setStartOffset ((uint16_t) (childEvent.getStartOffset() + random.nextInt (441)));

        r->setStartEvent (childEvent);
        child->preStartVoice (r->getVoiceIndex(), childEvent);
        child->startVoiceWithSound (r, static_cast<ModulatorSynthSound*> (sound), childEvent);

        // Slots are shared. In FM the modulator is recorded under voiceIndex % 16, which for group
        // voice 0 is also the slot of the first carrier voice, so the render loops tell voices
        // apart by their owner.
        slots[(size_t) (k % numUnisonSlots)].add (r);
    }
}

// Both arguments are ignored: how long the note rings is up to the envelopes. The children's gain
// and pitch chains are told to stop, then the group's own, while the child voices themselves keep
// running. If the group's gain chain has no envelope, checkRelease does not end the note here, and
// it lasts until startedVoices is empty.
void ModulatorSynthGroupVoice::stopNote (float, bool)
{
    auto& g = getGroup();
    auto* modulator = g.getFmModulator();

    auto stopIn = [this] (ModulatorSynth* c)
    {
        for (auto* chain : { c->getGainChain(), c->getPitchChain() })
            if (chain != nullptr && ! chain->isBypassed()
                && (chain->getModulatorHandler().hasVoiceStartMods || chain->getModulatorHandler().hasEnvelopes || chain->getModulatorHandler().hasMonoEnvelopes))
                chain->stopVoice (voiceIndex);
    };

    if (modulator != nullptr && voiceIndex < 256)
        stopIn (modulator);

    for (int u = 0; u < unisonCount && unisonCount * voiceIndex + u < 256; ++u)
        for (const auto& entry : childList)
            if (entry.takesPart && entry.child != modulator)
                stopIn (entry.child);

    released = true;
    stopVoiceInChains (voiceIndex);
    // Must follow stopVoiceInChains, since it asks the gain chain whether this voice is still
    // playing.
    checkRelease();
}

// Ends the child voices along with the group voice and empties every slot. It must not be called
// from inside a loop over a slot, because the entries vanish under it.
void ModulatorSynthGroupVoice::resetVoice()
{
    ModulatorSynthVoice::resetVoice();

    for (auto& slot : slots)
    {
        for (int i = 0; i < slot.count; ++i)
        {
            auto* r = slot.voices[(size_t) i];
            r->getOwnerSynth()->setDisplayValue (0, 0.0f);
            r->getOwnerSynth()->setDisplayValue (1, 0.0f);
            r->resetVoice();
        }

        while (slot.count > 0)
            slot.removeAt (slot.count - 1);
    }

    startedVoices.reset();
}

void ModulatorSynthGroupVoice::checkRelease()
{
    // A killed voice ends once its fade has dropped below the target level.
    if (killFlag && killFadeLevel < killFadeTarget)
        resetVoice();

    auto* gain = owner->getGainChain();

    if (gain != nullptr && ! gain->isBypassed())
    {
        const auto& h = gain->getModulatorHandler();

        // Only envelopes can report the end of a note, so isPlaying is not consulted for a chain
        // without them.
        if ((h.hasEnvelopes || h.hasMonoEnvelopes) && ! gain->isPlaying (voiceIndex))
            resetVoice();
    }
}

//==============================================================================
void ModulatorSynthGroupVoice::calculateBlock (int startSample, int numSamples)
{
    auto* mc = owner->getMainController();

    // The audio thread holds this lock already; it keeps child lists still.
    std::optional<juce::ScopedTryLock> sl;

    if (mc != nullptr)
    {
        sl.emplace (mc->getAudioLock());

        // Without the lock the child list could change during rendering, so this block is left
        // silent instead of waiting on the audio thread.
        if (! sl->isLocked())
        {
            voiceBuffer.clear (startSample, numSamples);
            return;
        }
    }

    // Clearing first means that a piece in which no child renders comes out silent rather than
    // repeating old samples.
    if (! voiceBuffer.hasBeenCleared())
        voiceBuffer.clear();

    // The FM signal holds one piece: longer blocks render piece by piece.
    for (int pos = 0; pos < numSamples; pos += fmBufferSize)
        calculatePiece (startSample + pos, juce::jmin (fmBufferSize, numSamples - pos));

    // Effects and gain modulation run once over the whole block, after all pieces have been mixed.
    GeneratorHelpers::renderVoiceEffects (*this, startSample, numSamples);
    applyGainModulation (startSample, numSamples, false);
}

// Renders at most fmBufferSize samples; a block of 5000 arrives as 2048, 2048 and 904. Voice and
// pitch buffers are indexed from startSample, but fmSignal and monoBuffer restart at 0 for each
// piece.
void ModulatorSynthGroupVoice::calculatePiece (int startSample, int numSamples)
{
    auto& g = getGroup();
    auto& chains = g.getModulationChains();

    // Reads one value at the start of the piece, or the constant when there is no voice data.
    // Detune and spread therefore move in steps per piece, not per sample.
    auto valueAt = [startSample] (const BufferedModulatorChain& e)
    {
        return e.currentVoiceData != nullptr ? e.currentVoiceData[startSample] : e.constantValue;
    };

    detuneModValue = valueAt (chains[ModulatorSynthGroup::detuneEntry]);
    spreadModValue = valueAt (chains[ModulatorSynthGroup::spreadEntry]);

    const auto* groupPitch = g.getPitchValuesForVoice();
    // Shared by all mixing calls of this piece: the first one overwrites the voice buffer and
    // later ones add to it.
    bool first = true;

    if (! fmFlag)
    {
        for (int u = 0; u < unisonCount; ++u)
        {
            const auto k = unisonCount * voiceIndex + u;

            for (int i = 0; i < childList.size(); ++i)
                if (childList.getReference (i).takesPart)
                    renderChildSlot (childList.getReference (i).child, k, startSample, numSamples, groupPitch, first);
        }

        // Checked after the loops, because resetVoice empties the slots they walk through.
        if (startedVoices.none())
            resetVoice();

        return;
    }

    // Looked up afresh, so it can be null although the note began with FM. The piece then stays
    // silent, as calculateBlock has cleared the buffer.
    auto* modulator = g.getFmModulator();

    if (modulator == nullptr)
        return;

    auto* mv = modulator->getVoiceUnlocked (voiceIndex);

    if (modulator->isBypassed() || mv == nullptr || ! mv->isActive())
        return;

    const auto modGain = modulator->getAttribute (ModulatorSynth::Gain);

    if (active)
    {
        modulator->renderSingleVoice (mv, startSample, numSamples);
        combinePitch (modulator, startSample, numSamples, groupPitch, false);
    }

    mv->calculateBlock (startSample, numSamples);

    if (mv->isBeingKilled())
        mv->applyKillFade (startSample, numSamples);

    // The FM signal is taken from the modulator's first channel alone.
    const auto* modOut = mv->getVoiceBuffer().getReadPointer (0, startSample);
    auto peak = modOut[0] * modGain;

    for (int i = 0; i < numSamples; ++i)
    {
        // Turns the output into a pitch factor around 1: a sample of 0.5 at gain 0.4 gives 0.2 and
        // is stored as 1.2. The peak is taken before the 1 is added, so the display shows the
        // modulator's level.
        fmSignal[(size_t) i] = modOut[i] * modGain;
        peak = juce::jmax (peak, fmSignal[(size_t) i]);
        fmSignal[(size_t) i] += 1.0f;
    }

    modulator->setDisplayValue (0, peak);
    modulator->setDisplayValue (1, peak);
    modulator->removePendingVoices();

    // The carriers come last, since they need the finished fmSignal.
    for (int u = 0; u < unisonCount; ++u)
        renderCarrierSlot (unisonCount * voiceIndex + u, startSample, numSamples, groupPitch, first);

    if (startedVoices.none())
        resetVoice();
}

// Merges the group's pitch, and for a carrier the FM signal, into the pitch values of the child.
// Each path that writes the scratch buffer also flags it as used.
void ModulatorSynthGroupVoice::combinePitch (ModulatorSynth* child, int startSample, int numSamples, const float* groupPitch, bool fm)
{
    if (fm)
    {
        // The carrier's pitch follows 1 + modulator output, sample by sample.
        auto* scratch = child->getPitchScratchBuffer();

        if (scratch == nullptr)
            return;

        const auto* own = child->getPitchValuesForVoice();

        if (groupPitch != nullptr)
            juce::FloatVectorOperations::copy (scratch + startSample, groupPitch + startSample, numSamples);
        else if (own != nullptr && own != scratch)
            juce::FloatVectorOperations::copy (scratch + startSample, own + startSample, numSamples);
        else if (own == nullptr)
            juce::FloatVectorOperations::fill (scratch + startSample, 1.0f, numSamples);

        juce::FloatVectorOperations::multiply (scratch + startSample, fmSignal.data(), numSamples);
        child->setPitchScratchBufferUsed (true);
        return;
    }

    if (groupPitch == nullptr)
        return;

    // Existing child values are scaled by the group's. A child with none takes the group's values
    // as they are, the same as scaling 1.0.
    if (auto* own = child->getWritablePitchValuesForVoice())
    {
        juce::FloatVectorOperations::multiply (own + startSample, groupPitch + startSample, numSamples);
    }
    else if (auto* scratch = child->getPitchScratchBuffer())
    {
        juce::FloatVectorOperations::copy (scratch + startSample, groupPitch + startSample, numSamples);
        child->setPitchScratchBufferUsed (true);
    }
}

// Renders one child voice and mixes it into the group voice. The detune and gains must already
// belong to this voice's k.
void ModulatorSynthGroupVoice::renderSlotVoice (ModulatorSynth* child, ModulatorSynthVoice* r, int startSample, int numSamples,
                                                const float* groupPitch, bool fm, const MixGains& gains, bool& first)
{
    if (active)
    {
        child->renderSingleVoice (r, startSample, numSamples);
        combinePitch (child, startSample, numSamples, groupPitch, fm);
        // Detune is applied as a speed factor: a child delta of 2.0 with detune 1.059 and a group
        // delta of 1.0 becomes 2.118.
        r->setUptimeDelta ((double) detuneFactor * (uptimeDelta * r->getUptimeDelta()));
    }

    r->calculateBlock (startSample, numSamples);

    // The fade is applied to the child's own buffer before mixing, so other voices of the note are
    // unaffected.
    if (r->isBeingKilled() && numSamples >= 1)
        r->applyKillFade (startSample, numSamples);

    mixChildVoice (r, startSample, numSamples, gains.left, gains.right, gains.mono, first);
}

// Drops a voice that has no current sound any more. On true the next entry has moved to position
// i, so the caller must look at i again instead of advancing.
bool ModulatorSynthGroupVoice::leaveSlotIfEnded (UnisonSlot& slot, int i)
{
    auto* r = slot.voices[(size_t) i];

    if (r->getCurrentlyPlayingSound() != nullptr)
        return false;

    // Uses the same clamping as startChildVoices, so that the bit cleared is the one that was set.
    startedVoices.reset ((size_t) juce::jlimit (0, 255, r->getVoiceIndex()));
    slot.removeAt (i);
    return true;
}

void ModulatorSynthGroupVoice::mixChildVoice (ModulatorSynthVoice* r, int startSample, int numSamples, float left, float right,
                                              bool mono, bool& first)
{
    const auto& source = r->getVoiceBuffer();
    // A source with one channel feeds both sides, because the channel index is capped at the last
    // one present.
    const float* src[2] = { source.getReadPointer (0, startSample),
                            source.getReadPointer (juce::jmin (1, source.getNumChannels() - 1), startSample) };

    if (mono)
    {
        // Averages the two channels: 0.8 and 0.4 become 0.6 on both sides. The left and right
        // gains still apply afterwards, so unison spread and balance stay audible in mono.
        juce::FloatVectorOperations::add (monoBuffer.data(), src[0], src[1], numSamples);
        juce::FloatVectorOperations::multiply (monoBuffer.data(), 0.5f, numSamples);
        src[0] = src[1] = monoBuffer.data();
    }

    const float gains[2] = { left, right };

    for (int c = 0; c < 2; ++c)
    {
        auto* dst = voiceBuffer.getWritePointer (c, startSample);

        if (numSamples < 1)
            continue;

        if (first)
        {
            if (gains[c] == 1.0f)
                juce::FloatVectorOperations::copy (dst, src[c], numSamples);
            else if (gains[c] == 0.0f)
                juce::FloatVectorOperations::clear (dst, numSamples);
            else
                juce::FloatVectorOperations::copyWithMultiply (dst, src[c], gains[c], numSamples);
        }
        else if (gains[c] == 1.0f)
        {
            juce::FloatVectorOperations::add (dst, src[c], numSamples);
        }
        else if (gains[c] != 0.0f)
        {
            juce::FloatVectorOperations::addWithMultiply (dst, src[c], gains[c], numSamples);
        }
    }

    // Changed only after both channels are done, so that the right channel is also overwritten
    // rather than added to.
    first = false;
}

// Multiplies unison gain, pan, the child's Gain and its balance. With four unison voices, pan 1,
// Gain 0.8 and balance 1 the result is 0.5 * 0.8 = 0.4.
ModulatorSynthGroupVoice::MixGains ModulatorSynthGroupVoice::getMixGains (const ModulatorSynth& child) const
{
    const auto g = child.getAttribute (ModulatorSynth::Gain);
    return { unisonGain * leftGain * g * child.getBalance (false),
             unisonGain * rightGain * g * child.getBalance (true),
             getGroup().getAttribute (ModulatorSynthGroup::ForceMono) > 0.5f };
}

// Renders the voices of one child for unison index k. Other children's voices in the same slot are
// passed over and handled by their own call.
void ModulatorSynthGroupVoice::renderChildSlot (ModulatorSynth* child, int k, int startSample, int numSamples, const float* groupPitch, bool& first)
{
    if (k > 255 || child->isSoftBypassed())
        return;

    updateUnisonValues (k);

    const auto childGain = child->getAttribute (ModulatorSynth::Gain);
    const auto gains = getMixGains (*child);
    auto& slot = slots[(size_t) (k % numUnisonSlots)];

    for (int i = 0; i < slot.count;)
    {
        auto* r = slot.voices[(size_t) i];

        if (r->getOwnerSynth() == child)
        {
            if (r->isActive())
                renderSlotVoice (child, r, startSample, numSamples, groupPitch, false, gains, first);

            // Also a voice its own generator reset in the meantime leaves.
            if (leaveSlotIfEnded (slot, i))
                continue;
        }

        ++i;
    }

    child->removePendingVoices();
    child->setDisplayValue (0, childGain);
    child->setDisplayValue (1, childGain);
}

void ModulatorSynthGroupVoice::renderCarrierSlot (int k, int startSample, int numSamples, const float* groupPitch, bool& first)
{
    auto& g = getGroup();
    auto* carrier = g.getFmCarrier();
    auto* modulator = g.getFmModulator();

    if (k > 255 || carrier == nullptr)
        return;

    updateUnisonValues (k);

    const auto gains = getMixGains (*carrier);
    auto& slot = slots[(size_t) (k % numUnisonSlots)];

    for (int i = 0; i < slot.count;)
    {
        auto* r = slot.voices[(size_t) i];

        // The modulator's voice was already rendered in calculatePiece and must not be heard
        // directly. It stays in its slot until resetVoice or releaseChildVoices empties it.
        if (r->getOwnerSynth() == modulator)
        {
            ++i;
            continue;
        }

        // A soft-bypassed carrier keeps its recorded voices and their bits, so the note goes on
        // silently instead of being reset.
        if (carrier->isSoftBypassed())
            return;

        if (r->isActive())
            renderSlotVoice (carrier, r, startSample, numSamples, groupPitch, true, gains, first);

        if (leaveSlotIfEnded (slot, i))
            continue;

        ++i;
    }

    carrier->removePendingVoices();
}

} // namespace taiv
