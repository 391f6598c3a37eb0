// Voice allocation: which sounds a note-on starts, room under the voice
// limit, retriggered notes, voice start and stop, kill and reset.

#include "modules/ModulatorSynth.h"

#include "modules/ModulatorChain.h"
#include "modules/ModulatorSynthSound.h"
#include "modules/ModulatorSynthVoice.h"

#include <cmath>
#include <limits>

namespace taiv
{

// The event's gain is in decibels: -20 gives 0.1 and 0 gives 1. Values below -99 become exact
// silence instead of a tiny factor.
float ModulatorSynth::gainFactorOf (const TaivEvent& e) noexcept
{
    return e.getGain() < -99 ? 0.0f : std::pow (10.0f, 0.05f * (float) e.getGain());
}

// Coarse detune counts semitones and fine detune cents: coarse 12 gives 2.0, coarse 0 with fine 50
// gives 2^(0.5 / 12), about 1.029. Events without detune skip the power function.
double ModulatorSynth::pitchFactorOf (const TaivEvent& e) noexcept
{
    if (e.getFineDetune() == 0 && e.getCoarseDetune() == 0)
        return 1.0;

    return std::pow (2.0, ((double) e.getFineDetune() / 100.0 + (double) e.getCoarseDetune()) / 12.0);
}

void ModulatorSynth::noteOn (int midiChannel, int midiNoteNumber, float velocity)
{
    noteOnForEvent (TaivEvent (TaivEvent::Type::NoteOn, (uint8_t) midiChannel, (uint8_t) midiNoteNumber, (uint8_t) (int) (velocity * 127.0f)));
}

// A voice that is already being killed is taken first, since its note is on its way out anyway;
// otherwise the JUCE rule decides.
juce::SynthesiserVoice* ModulatorSynth::findVoiceToSteal (juce::SynthesiserSound* sound, int midiChannel, int midiNoteNumber) const
{
    for (auto* v : activeVoices)
        if (v->isBeingKilled())
            return v;

    return juce::Synthesiser::findVoiceToSteal (sound, midiChannel, midiNoteNumber);
}

// Collects the sounds, makes room under the voice limit, then gives each sound a voice of its own.
// One event can thus start several voices, which share its start event and are later released,
// faded and killed as one note.
void ModulatorSynth::noteOnForEvent (const TaivEvent& e)
{
    const PerformanceProbe probe (*this, DebugLogger::NoteOnCallback);

    if (collectSoundsToBeStarted (e) == 0)
        return;

    // May shorten the list of sounds, down to nothing when the limit is 0, hence the second test
    // for an empty list.
    killVoicesAboveLimit (soundsToBeStarted.size());

    if (soundsToBeStarted.isEmpty())
        return;

    auto* mc = getMainController();
    const auto channel = toMidiChannel (e.getChannel());

    for (auto* sound : soundsToBeStarted)
    {
        ModulatorSynthVoice* freeVoice = nullptr;

        for (auto* v : voices)
        {
            auto* voice = static_cast<ModulatorSynthVoice*> (v);

            // Looks for an older note of the same pitch on the same channel; with MPE the channel
            // is left out of the comparison. The test against the start event spares the voices
            // that an earlier round of this loop started for the same event, otherwise the second
            // layer of a note would kill the first.
            if (voice->getCurrentlyPlayingNote() == e.getNoteNumber()
                && (isMpeEnabled() || voice->isPlayingChannel (channel))
                && voice->getStartEvent() != e)
            {
                handleRetriggeredNote (voice);
            }

            // The walk goes on after a free voice is found, because the remaining voices still
            // need the retrigger check.
            if (freeVoice == nullptr && ! voice->isActive())
                freeVoice = voice;
        }

        // No voice is stolen here: a sound that finds all voices active is dropped.
        if (freeVoice == nullptr)
            continue;

        const auto g = gainFactorOf (e);
        const auto p = pitchFactorOf (e);

        // The event and its factors are stored before the modulators, effects and the voice itself
        // are started, so code that runs during the start finds this note's values and not those
        // of the previous one.
        freeVoice->setVoiceStartStamp (mc != nullptr ? mc->getUptime() : 0.0);
        freeVoice->setStartEvent (e);
        freeVoice->setTransposeAmount (e.getTransposeAmount());
        freeVoice->setGainFactor (g);
        freeVoice->setPitchFactor (p);
        // Sets current value and target together; a fade left over from the voice's last note
        // would otherwise go on in the new one.
        freeVoice->getGainFader().setCurrentAndTargetValue (g);
        freeVoice->getPitchFader().setCurrentAndTargetValue (p);

        preStartVoice (freeVoice->getVoiceIndex(), e);
        startVoiceWithSound (freeVoice, sound, e);
    }
}

// Refills a member list that the note-on code goes on to use and may truncate. A collector, if
// there is one, decides alone, and the range checks below do not run.
int ModulatorSynth::collectSoundsToBeStarted (const TaivEvent& e)
{
    soundsToBeStarted.clear();

    if (soundCollector != nullptr)
    {
        soundCollector->collectSounds (e, soundsToBeStarted);
    }
    else
    {
        const auto velocity = (float) e.getVelocity() / 127.0f;

        for (auto* s : sounds)
        {
            auto* sound = static_cast<ModulatorSynthSound*> (s);

            // Sounds are matched by the transposed note: note 60 with a transpose of 12 is tested
            // as 72. The voice itself is started with the untransposed number, the one the
            // retrigger check compares.
            if (soundCanBePlayed (sound, e.getChannel(), e.getNoteNumber() + e.getTransposeAmount(), velocity))
                soundsToBeStarted.add (sound);
        }
    }

    return soundsToBeStarted.size();
}

bool ModulatorSynth::soundCanBePlayed (ModulatorSynthSound* sound, int midiChannel, int midiNoteNumber, float velocity)
{
    return sound->appliesToChannel (midiChannel)
           && sound->appliesToNote (midiNoteNumber)
           && sound->appliesToVelocity ((int) (velocity * 127.0f));
}

// Voices waiting for removal count as free already. With a limit of 8, eight single-voice notes
// sounding and 2 sounds to start, the free count runs 0, 1, 2, 3: the first victim is reset at
// once and the next two fade out.
bool ModulatorSynth::killVoicesAboveLimit (int numVoicesNeeded)
{
    // Read once: the limit may change meanwhile.
    const int limit = getEffectiveVoiceLimit();
    auto numFree = limit - (activeVoices.size() - pendingRemovalVoices.size());

    if (limit < numVoicesNeeded)
    {
        // With a limit of 4 and 6 sounds the first 4 stay. The lower bound of 0 covers a negative
        // limit.
        soundsToBeStarted.truncate (juce::jmax (0, limit));
        numVoicesNeeded = limit;
    }

    bool anyKilled = false;

    // One voice of room stays beyond what is started; with none at all the
    // first victim goes at once instead of fading.
    while (numFree <= numVoicesNeeded)
    {
        const auto numKilled = killOldestVoice (numFree != 0);

        // Nothing left to kill; without this exit the loop would run forever.
        if (numKilled == 0)
            break;

        anyKilled = true;
        numFree += numKilled;
    }

    return anyKilled;
}

int ModulatorSynth::killOldestVoice (bool fadeOut)
{
    if (activeVoices.isEmpty())
        return 0;

    // The first pass looks at released voices, the second at held ones too, so a key still down
    // loses its note after those already let go.
    for (const bool releasedOnly : { true, false })
    {
        ModulatorSynthVoice* candidate = nullptr;
        auto oldest = std::numeric_limits<double>::max();

        for (auto* v : activeVoices)
        {
            if (! v->isActive() || (releasedOnly && ! v->isReleased()))
                continue;

            // A fading voice makes no new room when another fade is asked for. If room is needed
            // at once, it is cut first, before a note that still sounds in full.
            if (v->isBeingKilled())
            {
                if (! fadeOut)
                    return killVoiceAndSiblings (v, false);

                continue;
            }

            if (candidate == nullptr || v->getVoiceStartStamp() < oldest)
            {
                candidate = v;
                oldest = v->getVoiceStartStamp();
            }
        }

        if (candidate != nullptr)
            return killVoiceAndSiblings (candidate, fadeOut);
    }

    // Reached when the passes found no candidate, for example because all active voices are fading
    // already; one of them is then cut short.
    for (auto* v : activeVoices)
        if (v->isBeingKilled())
            return killVoiceAndSiblings (v, false);

    return 0;
}

// Takes all layers of a note together, so no part of it sounds on alone. The result is the number
// of voices killed, the given one included: a note of three layers returns 3.
int ModulatorSynth::killVoiceAndSiblings (ModulatorSynthVoice* voice, bool fadeOut)
{
    // Copied first: a reset clears the voice's event.
    const auto startEvent = voice->getStartEvent();
    int numKilled = 0;

    auto kill = [fadeOut] (ModulatorSynthVoice* v)
    {
        if (fadeOut)
            v->killVoice();
        else
            v->resetVoice();
    };

    for (auto* v : activeVoices)
    {
        if (v != voice && v->isActive() && v->getStartEvent() == startEvent)
        {
            kill (v);
            ++numKilled;
        }
    }

    kill (voice);
    return numKilled + 1;
}

// Without the flag the old note keeps sounding under the new one.
void ModulatorSynth::handleRetriggeredNote (ModulatorSynthVoice* voice)
{
    if (killRetriggeredNote)
        voice->killVoice();
}

void ModulatorSynth::preStartVoice (int voiceIndex, const TaivEvent& e)
{
    // The voice list is fixed once the generator runs, so the audio thread
    // reads it without the voice lock.
    currentVoice = static_cast<ModulatorSynthVoice*> (voices[voiceIndex]);

    // Modulation chains start before the effects. Voice effects get the voice index and the event,
    // while monophonic and master effects just learn that a voice begins.
    for (auto& entry : modChains)
        entry.startVoice (voiceIndex);

    if (effectChain->isBypassed())
        return;

    for (auto* fx : effectChain->getVoiceEffects())
        if (! fx->isBypassed())
            fx->startVoice (voiceIndex, e);

    for (auto* fx : effectChain->getMonophonicEffects())
        if (! fx->isBypassed())
            fx->startMonophonicVoice();

    // Tests the soft bypass state, so a master effect whose bypass is not yet complete is still
    // started.
    for (auto* fx : effectChain->getMasterEffects())
        if (fx->getSoftBypassState() != MasterEffectProcessor::FullyBypassed)
            fx->startMonophonicVoice();
}

void ModulatorSynth::startVoiceWithSound (ModulatorSynthVoice* voice, ModulatorSynthSound* sound, const TaivEvent& e)
{
    // With this flag set, a note starts only if the gain chain is on and holds an envelope;
    // otherwise the voice stays unused.
    if (requiresGainEnvelopeFlag)
    {
        if (gainChain == nullptr || gainChain->isBypassed())
            return;

        const auto& h = gainChain->getModulatorHandler();

        if (! (h.hasEnvelopes || h.hasMonoEnvelopes))
            return;
    }

    // A voice may have ended and be taken again before the pending list is worked off. Left in
    // that list, it would be removed from the active voices while playing its new note. For the
    // same reason it can still be in the active list, hence the add without duplicates.
    pendingRemovalVoices.remove (voice);
    activeVoices.addIfNotAlreadyThere (voice);

    if (voice != nullptr && sound != nullptr)
    {
        startVoice (voice, sound, toMidiChannel (e.getChannel()), e.getNoteNumber(), (float) e.getVelocity() / 127.0f);
        voice->saveStartUptimeDelta();
    }
}

// Matches by event id and not by note number, so two overlapping notes of the same pitch end
// separately, and all layers started by one event end together.
void ModulatorSynth::noteOffForEvent (const TaivEvent& e)
{
    const auto channel = toMidiChannel (e.getChannel());

    for (int i = voices.size(); --i >= 0;)
    {
        auto* voice = static_cast<ModulatorSynthVoice*> (voices.getUnchecked (i));

        if (voice->getStartEvent().getEventId() != e.getEventId() || ! voice->isPlayingChannel (channel))
            continue;

        auto* sound = voice->getCurrentlyPlayingSound().get();

        if (sound == nullptr || ! sound->appliesToChannel (channel))
            continue;

        // The key state is cleared even when a pedal holds the note; the pedal then delays just
        // the stop below.
        voice->setKeyDown (false);

        if (! (voice->isSustainPedalDown() || voice->isSostenutoPedalDown()))
            voice->stopNote ((float) e.getVelocity() / 127.0f, true);
    }
}

void ModulatorSynth::killAllVoices()
{
    if (group == nullptr)
    {
        for (auto* v : activeVoices)
            v->killVoice();
    }
    else
    {
        // Inside a group the group handles the kill, but the master effects below belong to this
        // synth and are killed either way.
        group->killAllVoices();
    }

    effectChain->killMasterEffects();
}

void ModulatorSynth::resetAllVoices()
{
    {
        // The outer lock keeps audio rendering out until voices and lists agree again; the inner
        // one is needed just for the walk over the voices. The lists are cleared after the resets,
        // so an entry that a reset leaves behind goes too.
        LockHelpers::ScopedLockByType audioLock (getMainController(), LockHelpers::Type::AudioLock, isActiveInTree());

        {
            const juce::ScopedLock sl (lock);

            for (auto* v : voices)
                static_cast<ModulatorSynthVoice*> (v)->resetVoice();
        }

        currentVoice = nullptr;
        activeVoices.clear();
        pendingRemovalVoices.clear();
    }

    effectChain->resetMasterEffects();
}

// Ended voices stay in the active list until the next removal and are subtracted here: 8 active
// with 3 pending gives 5.
int ModulatorSynth::getNumActiveVoices() const
{
    return activeVoices.size() - pendingRemovalVoices.size();
}

// An effect tail keeps the synth rendering after its last voice has ended, unless it is soft
// bypassed.
bool ModulatorSynth::hasActiveVoicesOrTail()
{
    return (effectChain->getTailCountdown() > 0 || ! activeVoices.isEmpty()) && ! softBypassed.load();
}

} // namespace taiv
