/*
 * Runs a streaming sampler module: it turns attribute changes, note events and saved state into
 * voices, loaded samples and group choices. Work that swaps voices, preloads or maps goes through
 * callOnLoadingThread(), which runs it on the spot or queues it, so a setter may return before its
 * effect is there. On a note, dispatchEventToChains() steps the round-robin group,
 * soundCanBePlayed() filters the sounds and preStartVoice() hands the voice its start value. The
 * sound list changes under the sample lock and then soundLock, in that order. Buffers are replaced
 * after the voices that read them have been reset. Saving writes the sample map as a reference or
 * a whole tree, and restoring depends on the order of its steps.
 */
#include "sampler/ModulatorSampler.h"
#include "core/audio/AudioFormats.h"
#include "core/util/CheckedNumber.h"
#include "core/util/NumberText.h"

#include "core/MainControllerBase.h"
#include "core/threads/KillStateHandler.h"
#include "core/threads/LockHelpers.h"
#include "core/threads/SampleThreadPool.h"
#include "modules/ModuleCatalogue.h"
#include "modules/ModulatorChain.h"
#include "modules/ModulatorSynthChainFactoryType.h"
#include "pools/FileHandlerBase.h"
#include "pools/PoolCollection.h"
#include "sampler/ModulatorSamplerSoundPool.h"
#include "sampler/ModulatorSamplerVoice.h"

#include <cmath>
#include <map>
#include <regex>

namespace taiv
{

namespace
{
/** An attribute value as an int: not-a-number reads 0, the rest (infinities
    too) is clamped first. */
int toInt (float v) noexcept
{
    // 2147483520 is the largest float below 2^31; the next one up, 2147483648, no longer fits an
    // int. Not-a-number fails both comparisons inside jlimit and passes through unchanged, so
    // checkedInt() is what turns it into 0.
    return checkedInt (juce::jlimit (-2147483520.0f, 2147483520.0f, v), 0);
}

// Text for the vertical axis of the group fade tables. A gain of 1.0 gives "0.0 dB" and 0.5 gives
// "-6.0 dB"; zero, negative and not-a-number gains take the -100 branch, so log10 never sees them.
juce::String decibelText (float y)
{
    const auto db = y > 0.0f ? 20.0f * std::log10 (y) : -100.0f;
    return juce::String (db > -100.0f ? db : -100.0f, 1) + " dB";
}

// The order has to follow the parameter enum from PreloadSize on: exportAsValueTree() picks a name
// with parameterIds[i - PreloadSize], and the constructor appends the names to parameterNames in
// this order. A parameter inserted in one place and not the other would be saved under its
// neighbour's name.
const char* parameterIds[] = { "PreloadSize", "BufferSize", "VoiceAmount", "RRGroupAmount", "SamplerRepeatMode",
                               "PitchTracking", "OneShot", "CrossfadeGroups", "Purged", "Reversed",
                               "UseStaticMatrix", "LowPassEnvelopeOrder" };
} // namespace

//==============================================================================
juce::ValueTree ModulatorSampler::ChannelData::exportAsValueTree() const
{
    juce::ValueTree v ("channelData");
    v.setProperty ("enabled", enabled.get(), nullptr);

    // The level is kept as a linear gain but saved in decibels, with -100 standing for silence
    // because the logarithm of 0 is minus infinity. A gain of 0.5 is written as about -6.02, and
    // restoreFromValueTree() turns it back.
    double db = level > 0.0f ? 20.0 * std::log10 ((double) level) : -100.0;

    if (db <= -100.0)
        db = -100.0;

    v.setProperty ("level", db, nullptr);
    v.setProperty ("suffix", suffix, nullptr);
    return v;
}

// A missing level reads as 0 dB, which is unity gain, while a missing enabled flag reads as off.
// Values at or below -100 dB and non-finite ones become silence, the counterpart of the floor used
// when saving. The factor 0.05 is 1/20: -20 dB gives 10^-1 = 0.1. The cap at 100 dB limits the
// gain to 100000.
void ModulatorSampler::ChannelData::restoreFromValueTree (const juce::ValueTree& v)
{
    enabled = (bool) v.getProperty ("enabled", false);

    const auto db = (double) v.getProperty ("level", 0.0);
    level = (! std::isfinite (db) || db <= -100.0) ? 0.0f : (float) std::pow (10.0, juce::jmin (db, 100.0) * 0.05);
    suffix = v.getProperty ("suffix", "").toString();
}

//==============================================================================
ModulatorSampler::Documentation::Documentation()
{
    setModuleName ("Sampler");
    setDescription ("A Sampler is a synthesiser which allows playback of samples.\n"
                    "Features:\n"
                    "- Disk Streaming with fast MemoryMappedFile reading\n"
                    "- Looping with crossfades & sample start modulation\n"
                    "- Round - Robin groups\n"
                    "- Application - wide sample pool with reference counting to ensure minimal memory usage.\n"
                    "- Different playback modes(pitch tracking / one shot, etc.)\n");

    addParameter ({ PreloadSize, "PreloadSize", "Preload Size", "The preload size in samples for all samples that are loaded into the sampler. If the preload size is `-1`, then the whole sample will be loaded into memory.", {} });
    addParameter ({ BufferSize, "BufferSize", "Buffer Size", "The buffer size of the streaming buffers (2 per voice) in samples.  The sampler uses two buffers which are swapped (one is used for reading from disk and one is used to supply the sampler with the audio data)", {} });
    addParameter ({ VoiceAmount, "VoiceAmount", "Soft Limit", "The amount of voices that the sampler can play. ", {} });
    addParameter ({ RRGroupAmount, "RRGroupAmount", "RR Groups", "The number of groups that are cycled in a round robin manier. This is effectively just another dimension for mapping samples and can be used for many different purposes (handling round robins is just the default).", {} });
    addParameter ({ SamplerRepeatMode, "SamplerRepeatMode", "Retrigger", "Determines how the sampler treats repeated notes.  ", {} });
    addParameter ({ PitchTracking, "PitchTracking", "PitchTracking", "Enables pitch ratio modification for different notes than the root note. Disable this for drum samples.", {} });
    addParameter ({ OneShot, "OneShot", "OneShot", "Plays the whole sample (ignores the note off) if set to enabled.", {} });
    addParameter ({ CrossfadeGroups, "CrossfadeGroups", "Group XF", "If enabled, the groups are played simultanously and can be crossfaded with the Group-Fade Modulation Chain.", {} });
    addParameter ({ Purged, "Purged", "Purged", "If this is true, all samples of this sampler won't be loaded into memory. Turning this on will load them.", {} });
    addParameter ({ Reversed, "Reversed", "Reversed", "If this is true, the samples will be fully loaded into preload buffer and reversed", {} });
    addParameter ({ UseStaticMatrix, "UseStaticMatrix", "UseStaticMatrix", "If this is true, then the routing matrix will not be resized when you load a sample map with another mic position amount.", {} });
    // The two chain ids are the ones getChildProcessor() answers itself, so a chain documented
    // here can be fetched by the same index.
    addChain ({ SampleStartModulation, "SampleStartModulation", "Sample Start", "Allows modification of the sample start if the sound allows this. The modulation range is depending on the *SampleStartMod* value of each sample.", {} });
    addChain ({ CrossFadeModulation, "CrossFadeModulation", "Group Fade", "Fades between the RR groups. This can be used for crossfading dynamics samples.", {} });
}

//==============================================================================
ModulatorSampler::ModulatorSampler (MainControllerBase* mc, const juce::String& id, int numVoices)
    : ModulatorSynth (mc, id, numVoices),
      LookupTableProcessor (mc, numGroupFadeTables),
      sampleMap (std::make_unique<SampleMap> (this))
{
    // The soft limit starts at the requested count. The setVoiceAmount() call at the end of the
    // constructor lowers it when fewer voices are granted than were asked for.
    realVoiceAmount = numVoices;

    // Both entries have to be added before finaliseModulationChains(); the chain pointers are read
    // from the finished list afterwards, and the rest of the class uses those pointers.
    modChains.addChainInfo ({ this, "Sample Start", 1, ModulationChainList::GainMode });
    modChains.addChainInfo ({ this, "Group Fade", 0, ModulationChainList::GainMode });
    finaliseModulationChains();

    // Switched off for the group fade because applyGroupFade() overwrites the entry's values in
    // place with the output of a table.
    modChains[groupFadeEntry].useMonophonicBufferDirectly = false;
    sampleStartChain = modChains[sampleStartEntry].getChain();
    groupFadeChain = modChains[groupFadeEntry].getChain();

    ModulatorSynth::setInternalAttribute (Gain, 1.0f);

    for (auto* p : parameterIds)
        parameterNames.add (p);

    for (auto* s : { "SampleStartChainShown", "SettingsShown", "WaveformShown", "MapPanelShown", "TableShown",
                     "MidiSelectActive", "CrossfadeTableShown", "BigSampleMap", "ChannelShown" })
        editorStateIdentifiers.add (s);

    setEditorState ("MapPanelShown", true);
    setEditorState ("BigSampleMap", true);

    if (sampleStartChain != nullptr)
        sampleStartChain->setColour (juce::Colour (0xff5e8127));

    if (groupFadeChain != nullptr)
        groupFadeChain->setColour (juce::Colour (0xff884b29));

    for (auto& n : displayValues.heldNotes)
        n.store (0);

    // The voices come from rebuildVoices(), which setVoiceAmount() may run here or queue for the
    // loading thread. Code that runs straight after construction can't rely on the voices being
    // there yet.
    setVoiceAmount (numVoices);

    for (int i = 0; i < numGroupFadeTables; ++i)
        if (auto* t = getTable (i))
            t->setYTextConverter (decibelText);
}

// Takes the sampler apart from the users down to the data: pending reloads, the collector, the
// map, the playing voices, the background fills and last the sounds. Each step removes something
// that may still refer to what the later steps delete, so the order must be kept.
ModulatorSampler::~ModulatorSampler()
{
    // Before anything goes: a reload handed on elsewhere may be using all of it.
    sampleMap->cancelHandedOnReloads();
    // The round-robin collector is a listener of the sample map and takes itself off the map in
    // its destructor, so it has to go while the map still exists.
    soundCollector.reset();

    // The map goes first: its sounds refer back to it.
    sampleMap = nullptr;
    deleting = true;

    for (auto* v : voices)
        static_cast<ModulatorSynthVoice*> (v)->resetVoice();

    // A background fill may still be reading a sound's data although its voice has been reset, so
    // the sounds are cleared only after this wait.
    waitUntilNoFillReadsASound();
    clearSounds();
    lowPassFilters = nullptr;
}

// Makes the type name "StreamingSampler" known to the factory. The creator keeps no hold on the
// sampler it makes: the caller receives a raw pointer and with it the ownership.
void ModulatorSampler::registerModuleCreator()
{
    ModulatorSynthChainFactoryType::setCreator ("StreamingSampler", [] (const ModuleCatalogue::CreationContext& c) -> Processor*
                                                { return new ModulatorSampler (c.mainController, c.id, c.numVoices); });
}

std::unique_ptr<ProcessorDocumentation> ModulatorSampler::createDocumentation() const
{
    // The fixed name "Sampler" set by the Documentation constructor is replaced here by the name
    // of this instance.
    auto d = std::make_unique<Documentation>();
    d->setModuleName (getName());
    return d;
}

// Gives callers a lock in either case, so a sampler without a controller needs no null checks
// around its locking. Where this lock and soundLock are both needed, this one is taken first; code
// that took them the other way round could deadlock with the methods below.
juce::CriticalSection& ModulatorSampler::getSampleLockOrLocal() noexcept
{
    auto* mc = getMainController();
    return mc != nullptr ? *mc->getLockOfType (2) : noControllerLock;
}

//==============================================================================
Processor* ModulatorSampler::getChildProcessor (int index)
{
    // The two chains belonging to the sampler itself are answered here and other indexes go to the
    // base class. Callers should expect null, which the constructor checks for as well.
    if (index == SampleStartModulation)
        return sampleStartChain;

    if (index == CrossFadeModulation)
        return groupFadeChain;

    return ModulatorSynth::getChildProcessor (index);
}

const Processor* ModulatorSampler::getChildProcessor (int index) const
{
    return const_cast<ModulatorSampler*> (this)->getChildProcessor (index);
}

// Flags read as 1 or 0, and an index that neither class knows reads as 0. VoiceLimit reports
// realVoiceAmount, the count before setVoiceLimit() multiplies it by the number of groups, and not
// the limit the base class works with.
float ModulatorSampler::getAttribute (int index) const
{
    switch (index)
    {
        case VoiceLimit:           return (float) realVoiceAmount;
        case PreloadSize:          return (float) preloadSize;
        case BufferSize:           return (float) streamingBufferSize;
        case VoiceAmount:          return (float) voiceAmount;
        case RRGroupAmount:        return (float) rrGroupAmount;
        case SamplerRepeatMode:    return (float) repeatMode;
        case PitchTracking:        return pitchTracking ? 1.0f : 0.0f;
        case OneShot:              return oneShot ? 1.0f : 0.0f;
        case CrossfadeGroups:      return crossfadeGroups ? 1.0f : 0.0f;
        case Purged:               return purged ? 1.0f : 0.0f;
        case Reversed:             return reversed ? 1.0f : 0.0f;
        case UseStaticMatrix:      return useStaticMatrix ? 1.0f : 0.0f;
        case LowPassEnvelopeOrder: return (float) (lowPassEnvelopeOrder * 6);
        default:                   return index < numModulatorSynthParameters ? ModulatorSynth::getAttribute (index) : 0.0f;
    }
}

// Parameters of the base class are passed on first; for the rest, a value above 0.5 means on for
// the flags. Purged and Reversed act only on a change, since either one goes through the whole
// sound list. Their members are updated when the loading thread does the work, so the comparison
// is with the last applied state and not with the last request.
void ModulatorSampler::setInternalAttribute (int index, float v)
{
    if (index < numModulatorSynthParameters)
    {
        ModulatorSynth::setInternalAttribute (index, v);
        return;
    }

    const bool on = v > 0.5f;

    switch (index)
    {
        // Only the upper end is capped, so the documented -1 for loading whole samples gets
        // through. Both sizes are converted by toInt() before the cap, which keeps huge or
        // non-finite values out of the size arithmetic.
        case PreloadSize:       setPreloadSizeAsync (juce::jmin (toInt (v), maxPreloadSize)); break;
        case BufferSize:        setStreamingBufferSizeAsync (juce::jmin (toInt (v), maxStreamingBufferSize)); break;
        case VoiceAmount:       setVoiceAmount (toInt (v)); break;
        case RRGroupAmount:     setRRGroupAmount (toInt (v)); break;
        case SamplerRepeatMode: repeatMode = toInt (v); break;
        case PitchTracking:     pitchTracking = on; break;
        case OneShot:           oneShot = on; break;
        case CrossfadeGroups:   crossfadeGroups = on; refreshVoiceLimit(); break;
        case Purged:            if (on != purged) purgeLogged (on); break;
        case Reversed:          if (on != reversed) setReversedAsync (on); break;
        case UseStaticMatrix:   useStaticMatrix = on; break;

        case LowPassEnvelopeOrder:
            // The order is stored in steps of 6 and getAttribute() multiplies it back: 12 is
            // stored as 2 and reads 12 again, while 20 / 6 = 3.33 is stored as 3 and reads 18. The
            // bounds keep the product at 1000002 or less, far inside an int.
            lowPassEnvelopeOrder = checkedInt (std::nearbyint (v / 6.0f), 0, -166667, 166667);

            if (lowPassFilters != nullptr)
                lowPassFilters->clampFiltersInUse();
            break;

        default: break;
    }
}

//==============================================================================
void ModulatorSampler::setVoiceLimit (int newVoiceLimit)
{
    // Keeps the requested limit per group and gives the base class the product. With 64 voices and
    // 3 groups being crossfaded that is 192, cut to numVoiceSlots if that is lower and never below
    // 2. Without crossfading the number of active groups counts, with 0 taken as 1. The product is
    // formed in 64 bits because a large group count could overflow an int. Changes to either
    // factor therefore have to be followed by a refresh of the limit.
    realVoiceAmount = juce::jmax (2, newVoiceLimit);

    const juce::int64 groups = crossfadeGroups ? (juce::int64) rrGroupAmount : (juce::int64) juce::jmax (1, numActiveGroups.get());
    const auto limit = juce::jlimit ((juce::int64) 2, (juce::int64) numVoiceSlots, (juce::int64) realVoiceAmount * groups);
    ModulatorSynth::setVoiceLimit ((int) limit);
}

// Sets the number of round-robin groups, at least 1. Playing notes are told to stop before the
// groups are renumbered, then the sounds learn the new maximum, and finally the group gains and
// the voice limit, which both depend on the count, are brought up to date.
void ModulatorSampler::setRRGroupAmount (int amount)
{
    rrGroupAmount = juce::jmax (1, amount);

    if (getNumVoices() > 0)
        allNotesOff (1, true);

    {
        SoundIterator iter (this);

        while (auto s = iter.getNextSound())
        {
            // The maximum goes in before the stored group is written again, so the second call
            // already runs with the new count in place.
            s->setMaxRRGroupIndex (rrGroupAmount);

            // An entry without a group stays in group 1.
            if (s->getData().hasProperty ("RRGroup"))
                s->updateInternalData ("RRGroup", s->getData().getProperty ("RRGroup"));
        }
    }

    // A new group count starts every group at unity gain, with the gains off.
    groupGainMode = false;

    for (auto& g : groupGains)
        g = 1.0f;

    // setGroupGain() and getGroupGainForCurrentGroup() both check against numGroupGains. The cap
    // at numGroupFlags stops a large RRGroupAmount from raising that bound without limit.
    numGroupGains = juce::jmin ((int) rrGroupAmount, numGroupFlags);
    refreshVoiceLimit();
}

// Groups count from 1, so group 3 is stored in groupGains[2]. A group outside 1 to numGroupGains
// is ignored.
void ModulatorSampler::setGroupGain (int group, float gain)
{
    if (group >= 1 && group <= (int) numGroupGains)
        groupGains[(size_t) (group - 1)] = gain;
}

float ModulatorSampler::getGroupGainForCurrentGroup() const noexcept
{
    // currentGroup counts from 1 and the array from 0. A group beyond the gains in use gets 0,
    // which is silence and not unity.
    const int g = currentGroup - 1;
    return juce::isPositiveAndBelow (g, (int) numGroupGains) ? groupGains[(size_t) g].get() : 0.0f;
}

// The state array must hold at least 128 values, where -1 means off and anything else on. The
// number of active groups is taken from the caller and not counted here, so it has to match the
// array: soundCanBePlayed() and applyGroupFade() treat a count of 0 as "no group selection".
bool ModulatorSampler::setMultiGroupState (const int* state, int numSet)
{
    for (int i = 0; i < 128; ++i)
        activeGroups[(size_t) i] = state[i] != -1;

    numActiveGroups = numSet;
    refreshVoiceLimit();
    return true;
}

// Switches a single group, counted from 1, and then counts the flags again, so unlike
// setMultiGroupState() it needs no count from the caller. An index out of range changes no flag,
// but the count and the voice limit are still refreshed.
void ModulatorSampler::setMultiGroupIndex (int groupIndex, bool enabled)
{
    if (groupIndex >= 1 && groupIndex <= numGroupFlags)
        activeGroups[(size_t) (groupIndex - 1)] = enabled;

    int n = 0;

    for (auto b : activeGroups)
        n += b ? 1 : 0;

    numActiveGroups = n;
    refreshVoiceLimit();
}

//==============================================================================
int ModulatorSampler::getNumActiveVoices() const
{
    // A playing voice counts once per enabled mic position, because each position is a sample of
    // its own: 10 voices with 3 enabled positions give 30. A purged sampler reports 0.
    if (purged)
        return 0;

    int enabledMics = 0;

    for (int i = 0; i < numMicPositions; ++i)
        enabledMics += channelData[(size_t) i].enabled ? 1 : 0;

    return ModulatorSynth::getNumActiveVoices() * enabledMics;
}

void ModulatorSampler::renderNextBlockWithModulators (juce::AudioBuffer<float>& outputBuffer, const TaivEventBuffer& inputEvents)
{
    // A purged sampler leaves the output buffer as it found it and doesn't pass the events to the
    // base class either, so notes arriving during that time start nothing.
    if (purged)
        return;

    ModulatorSynth::renderNextBlockWithModulators (outputBuffer, inputEvents);
}

// Steps the round-robin group and updates the display values before the chains see the event. The
// display values are relaxed atomics: they are read for drawing and order no other data.
void ModulatorSampler::dispatchEventToChains (const TaivEvent& e)
{
    if (e.isNoteOn() || e.isNoteOff())
    {
        int group = currentGroup;

        if (e.isNoteOn() && roundRobinEnabled)
        {
            // Groups count from 1 and wrap: with 3 groups the notes get 2, 3, 1, 2 and so on. If
            // the amount has been lowered below the current group, the test fails and the next
            // note starts again at 1. Note-offs and samplers with round robin switched off keep
            // the group they have.
            group = group < rrGroupAmount ? group + 1 : 1;
            currentGroup = group;
        }

        displayValues.currentGroup.store (group, std::memory_order_relaxed);

        // Transposing may push the note outside 0 to 127. Such a note is left out of the held-note
        // display, but the event itself still goes on. A stored velocity of 0 means the key is up.
        const int index = e.getNoteNumber() + e.getTransposeAmount();

        if (juce::isPositiveAndBelow (index, 128))
            displayValues.heldNotes[(size_t) index].store ((juce::uint8) (e.isNoteOn() ? e.getVelocity() : 0), std::memory_order_relaxed);

        sendPooledChangeMessage();

        // In one-shot mode the chains never see the note-off, so their envelopes aren't released
        // while the sample plays on. noteOffForEvent() does the matching part for the voices.
        if (e.isNoteOff() && oneShot)
            return;
    }

    ModulatorSynth::dispatchEventToChains (e);
}

// Picks the sample start for a voice about to play. If the sample start chain has active
// modulators their constant value for this voice is passed as it is; otherwise the event's own
// offset is passed negated, so an offset of 480 arrives as -480. A change here has to keep that
// sign, which sets the two cases apart.
void ModulatorSampler::preStartVoice (int voiceIndex, const TaivEvent& e)
{
    ModulatorSynth::preStartVoice (voiceIndex, e);

    auto& entry = modChains[sampleStartEntry];
    float value;

    if (! entry.isBypassed() && entry.hasAnyMods())
    {
        value = entry.getConstantVoiceValue (voiceIndex);
    }
    else
    {
        value = -(float) e.getStartOffset();
        displayValues.sampleStartPosition.store (0.0, std::memory_order_relaxed);
    }

    // currentVoice is null after rebuildVoices() has cleared the voices; the cast then gives null
    // as well and no start value is set.
    if (auto* v = dynamic_cast<ModulatorSamplerVoice*> (currentVoice))
        v->setSampleStartValue (value);
}

void ModulatorSampler::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    // Read before the base class takes over the new size. Compared afterwards, the change would no
    // longer show, and the temporary voice buffer, whose length follows the block size, would stay
    // too short for larger blocks.
    const int before = getLargestBlockSize();
    ModulatorSynth::prepareToPlay (sampleRate, samplesPerBlock);

    if (samplesPerBlock > 0 && samplesPerBlock != before)
    {
        recalculateMemoryUsage();

        if (lowPassFilters != nullptr)
            rebuildLowPassFilterSet();
    }
}

// Decides in order of cost: channel, key and velocity first, then the group, and last whether
// there is anything to play. The velocity comes in as 0 to 1 and is compared on the 0 to 127 scale
// of the sample map. Both the base class's way of collecting sounds and the round-robin collector
// have to agree with this test, which the collector ensures by calling it.
bool ModulatorSampler::soundCanBePlayed (ModulatorSynthSound* sound, int midiChannel, int midiNoteNumber, float velocity)
{
    auto* s = static_cast<ModulatorSamplerSound*> (sound);

    if (! s->appliesToChannel (midiChannel) || ! s->appliesToNote (midiNoteNumber)
        || ! s->appliesToVelocity ((int) (velocity * 127.0f)))
        return false;

    const int g = s->getRRGroup();

    // As soon as a group has been activated explicitly, the active flags alone decide and
    // currentGroup plays no part: with groups 2 and 4 active, a sound in group 1 is refused even
    // while group 1 is current. Without active groups a sound passes when groups are crossfaded,
    // since they then sound together, or when its group is the current one.
    if (numActiveGroups != 0)
    {
        if (! isGroupActive (g))
            return false;
    }
    else if (! (crossfadeGroups || g == currentGroup) && ! isGroupActive (g))
    {
        return false;
    }

    // One loaded mic position is enough. A sample that is purged or has an empty preload buffer
    // has nothing to start from while the disk is still being read, so a sound made up of such
    // samples is refused.
    for (int i = 0; i < s->getNumMultiMicSamples(); ++i)
        if (auto* t = s->getSampleForMicPosition (i))
            if (! t->isPurged() && t->getPreloadBuffer().size() > 0)
                return true;

    return false;
}

void ModulatorSampler::noteOffForEvent (const TaivEvent& e)
{
    // One-shot samples ignore the release of the key and play to their end.
    if (oneShot)
        return;

    ModulatorSynth::noteOffForEvent (e);
}

// Handles a note that is struck again while it still sounds. Mode 0 kills the old voice, mode 1
// lets it fade through its release, and mode 3 kills the voices that play the same note and
// started earlier than the given one. Other values leave the old voice alone.
void ModulatorSampler::handleRetriggeredNote (ModulatorSynthVoice* voice)
{
    switch (repeatMode)
    {
        case 0: voice->killVoice(); break;
        case 1: voice->stopNote (1.0f, true); break;

        case 3:
            for (auto* other : activeVoices)
                if (other->isActive() && other->getCurrentlyPlayingNote() == voice->getCurrentlyPlayingNote()
                    && other->getVoiceStartStamp() < voice->getVoiceStartStamp())
                    other->killVoice();
            break;

        default: break;
    }
}

void ModulatorSampler::nonRealtimeModeChanged (bool isNonRealtime)
{
    for (auto* v : voices)
        if (auto* sv = dynamic_cast<ModulatorSamplerVoice*> (v))
            sv->setNonRealtime (isNonRealtime);
}

// Turns the group fade modulation into gains through the table of a group. It returns true only
// when gains points at one value per sample; on false the pointer is null and the fade, where one
// applies, is the constant stored in voiceConstants. A group without a table returns false before
// a constant is stored. numSamples must be at least 1, since the last sample of the range is read.
bool ModulatorSampler::applyGroupFade (int voiceIndex, int startSample, int numSamples, int g, float*& gains)
{
    gains = nullptr;

    // Read once: a script may clear the groups between a test and a division.
    if (const int numGroups = numActiveGroups; numGroups != 0)
        g %= numGroups;

    // The modulo above folds the group into the active ones, so with 4 active groups index 5 uses
    // table 1. An index that still has no table means no fade.
    if (! juce::isPositiveAndBelow (g, numGroupFadeTables))
        return false;

    auto* table = dynamic_cast<SampleLookupTable*> (getTable (g));

    if (table == nullptr)
        return false;

    auto& entry = modChains[groupFadeEntry];
    // Modulation values are limited to 0 to 1 first, the input range of the table, so a chain that
    // overshoots can't read past the ends.
    const auto lookup = [table] (float x) { return table->getInterpolatedValue ((double) juce::jlimit (0.0f, 1.0f, x)); };

    // Stores a fade that holds for the whole block, once for the display and once for the voice. A
    // voice index outside the array updates the display value alone.
    const auto setConstant = [&] (float value)
    {
        groupFadeValue.store (value, std::memory_order_relaxed);

        if (juce::isPositiveAndBelow (voiceIndex, BufferedModulatorChain::numVoiceValues))
            entry.voiceConstants[voiceIndex] = value;
    };

    auto* b = entry.currentVoiceData;

    // No buffer means that the chain delivers a constant for this block, so a single look-up is
    // enough.
    if (b == nullptr)
    {
        setConstant (lookup (entry.constantValue));
        return false;
    }

    // A block whose first and last values differ by less than 0.001 is treated as constant, which
    // costs one look-up where the loop below would do numSamples of them.
    if (std::abs (b[startSample] - b[startSample + numSamples - 1]) < 0.001f)
    {
        setConstant (lookup (b[startSample]));
        return false;
    }

    // The values are replaced in the entry's own buffer. A second call over the same range would
    // send them through the table twice, so this has to run once per voice and range.
    for (int m = 0; m < numSamples; ++m)
        b[startSample + m] = lookup (b[startSample + m]);

    // Moving modulation can still come out flat, for example on a level stretch of the table
    // curve. The entry then drops its buffer and holds the result in constantValue, so the buffer
    // must not be handed out.
    if (entry.applyConstantReduction (voiceIndex, startSample, numSamples) && entry.currentVoiceData == nullptr)
    {
        groupFadeValue.store (entry.constantValue, std::memory_order_relaxed);
        return false;
    }

    // The buffer now carries the complete fade. The constant is set to unity so that multiplying
    // by both doesn't apply the fade twice.
    entry.constantValue = 1.0f;
    groupFadeValue.store (1.0f, std::memory_order_relaxed);
    gains = b;
    return true;
}

//==============================================================================
bool ModulatorSampler::callOnLoadingThread (const ProcessorFunction& f, bool allowScriptingThread)
{
    // Runs the function here if that is permitted and otherwise queues it for the sample loading
    // thread. A queued function runs after the caller has returned, so it must capture by value
    // and work on the processor passed to it. When it runs directly its status is dropped and true
    // is returned; a caller who needs the outcome has to carry it out itself, as
    // refreshPreloadSizes() does.
    auto* mc = getMainController();

    if (mc == nullptr)
    {
        f (this);
        return true;
    }

    auto& handler = mc->getKillStateHandler();
    const auto role = handler.getCurrentThread();
    const bool allowed = role == MainControllerBase::KillStateHandler::SampleLoadingThread
                         || (allowScriptingThread && role == MainControllerBase::KillStateHandler::ScriptingThread);

    // Being on the right thread isn't sufficient: a sampler that is active in the tree must also
    // have the sample lock held by this thread. One that isn't active yet is not being played, so
    // it can be changed without the lock.
    if (allowed && (LockHelpers::ownsLockOfType (mc, LockHelpers::Type::SampleLock) || ! isActiveInTree()))
    {
        f (this);
        return true;
    }

    return handler.deferToThread (this, f, MainControllerBase::KillStateHandler::SampleLoadingThread);
}

// Keeps a change behind earlier work: if jobs for this sampler are still queued, the function goes
// through callOnLoadingThread() too. A mic switched off right after a map load was queued would
// otherwise be handled before the load it was meant for.
bool ModulatorSampler::deferIfJobsQueued (const ProcessorFunction& f)
{
    auto* mc = getMainController();

    if (mc == nullptr || ! mc->isQueuedOnLoadingThread (this))
    {
        f (this);
        return true;
    }

    return callOnLoadingThread (f);
}

// Reads the current map again from its source, which loadSampleMap() refuses to do for an
// unchanged reference. The reference is copied first because clearing the map loses it.
void ModulatorSampler::reloadSampleMap()
{
    const auto ref = sampleMap->getReference();

    if (! ref.isValid())
        return;

    // Checked before anything is dropped: when the map file has gone, the sounds already loaded
    // stay.
    if (ref.isAbsoluteFile() && (! ref.getFile().existsAsFile()))
        return;

    callOnLoadingThread ([ref] (Processor* p)
                         {
                             auto* s = static_cast<ModulatorSampler*> (p);

                             {
                                 // The sounds and the map are emptied as one step, so a reader
                                 // taking these locks never finds sounds without their map. The
                                 // map is cleared silently, as listeners will hear of the new one.
                                 // The load itself comes after both locks are released, because
                                 // reading files under them would hold up the threads that play.
                                 const juce::ScopedLock sampleLock (s->getSampleLockOrLocal());
                                 const ReadWriteSpinLock::ScopedWriteLock sl (s->soundLock);
                                 s->deleteAllSamplerSounds();
                                 s->sampleMap->clear (juce::dontSendNotification);
                             }

                             s->sampleMap->load (ref);
                             return SafeFunctionCall::Done;
                         });
}

void ModulatorSampler::loadSampleMap (const PoolHelpers::Reference& r)
{
    // A reference with the same hash code counts as already loaded and nothing happens;
    // reloadSampleMap() is the way to read it again.
    if (sampleMap->getReference().isValid() && sampleMap->getReference().getHashCode() == r.getHashCode())
        return;

    callOnLoadingThread ([r] (Processor* p)
                         {
                             static_cast<ModulatorSampler*> (p)->sampleMap->load (r);
                             return SafeFunctionCall::Done;
                         });
}

void ModulatorSampler::loadEmbeddedValueTree (const juce::ValueTree& v)
{
    // The captured tree is a counted handle to the same data and not a copy, so the caller must
    // not alter it until the load has run. The scripting thread may also run this directly.
    callOnLoadingThread ([v] (Processor* p)
                         {
                             static_cast<ModulatorSampler*> (p)->sampleMap->loadFromValueTree (v);
                             return SafeFunctionCall::Done;
                         },
                         true);
}

// Sets how many voices exist, as opposed to setVoiceLimit(), which sets how many may sound. Inside
// a group the group's voice count replaces the one asked for.
void ModulatorSampler::setVoiceAmount (int n)
{
    if (auto* g = getGroup())
        n = g->getNumVoices();

    // An unchanged count skips the costly rebuild. setNumMicPositions() sets voiceAmount to -1
    // beforehand to get past this test.
    if (n == voiceAmount)
        return;

    voiceAmount = juce::jlimit (0, numVoiceSlots, n);

    // The soft limit follows the voice count downwards only: with a limit of 256, going to 64
    // voices lowers it to 64, but going back to 256 doesn't raise it.
    if (realVoiceAmount > voiceAmount)
    {
        setVoiceLimit (voiceAmount);
        sendPooledChangeMessage();
    }

    callOnLoadingThread ([] (Processor* p) { return static_cast<ModulatorSampler*> (p)->rebuildVoices(); }, true);
}

// Replaces the voices with new ones that suit the mic count, sample format, sample rate and buffer
// size of the moment. It belongs on the thread callOnLoadingThread() picks, since it allocates.
SafeFunctionCall::Status ModulatorSampler::rebuildVoices()
{
    {
        // activeVoices, pendingRemovalVoices and currentVoice point at voices that clearVoices()
        // deletes. They are emptied with them under the audio lock, so the audio thread can't
        // follow a pointer to a deleted voice.
        LockHelpers::ScopedLockByType audioLock (getMainController(), LockHelpers::Type::AudioLock, isActiveInTree());
        activeVoices.clear();
        pendingRemovalVoices.clear();
        currentVoice = nullptr;
        clearVoices();
    }

    const bool floats = temporaryVoiceBuffer == nullptr || temporaryVoiceBuffer->isFloatingPoint();

    for (int i = 0; i < voiceAmount; ++i)
    {
        // The voice class depends on the number of mic positions, which is why a change of that
        // number needs new voices.
        ModulatorSamplerVoice* v = numMicPositions == 1 ? new ModulatorSamplerVoice (this)
                                                        : new MultiMicModulatorSamplerVoice (this, numMicPositions);
        addVoice (v);
        v->setStreamingBufferDataType (floats);

        // Before the host has given a sample rate there is nothing to prepare for; the rate is 0
        // then.
        if (getSampleRate() > 0.0)
            v->prepareToPlay (getSampleRate(), getLargestBlockSize());
    }

    ModulatorSynth::setInternalAttribute (KillFadeTime, (float) (int) ModulatorSynth::getAttribute (KillFadeTime));
    recalculateMemoryUsage();

    // Comes after recalculateMemoryUsage(), which may still switch the voices between float and
    // 16-bit buffers. The streaming size is given to them once that format is settled.
    for (auto* v : voices)
        static_cast<ModulatorSamplerVoice*> (v)->setStreamingBufferSize (preloadMultiplier * streamingBufferSize);

    return SafeFunctionCall::Done;
}

void ModulatorSampler::setStreamingBufferSizeAsync (int newBufferSize)
{
    // The size is stored at once, and the queued work reads the member and not the argument. If
    // several changes pile up in the queue, each run applies the newest size.
    streamingBufferSize = newBufferSize;

    callOnLoadingThread ([] (Processor* p)
                         {
                             auto* s = static_cast<ModulatorSampler*> (p);

                             for (int i = 0; i < s->getNumVoices(); ++i)
                             {
                                 // An active voice is reset before its buffers change size, so it
                                 // doesn't go on reading from the old ones.
                                 s->resetSamplerVoice (i);
                                 s->setVoiceStreamingBufferSize (i, s->preloadMultiplier * s->streamingBufferSize);
                             }

                             return SafeFunctionCall::Done;
                         },
                         true);
}

void ModulatorSampler::resetSamplerVoice (int voiceIndex)
{
    if (auto* v = dynamic_cast<ModulatorSamplerVoice*> (getVoice (voiceIndex)))
        if (v->isActive())
            v->resetVoice();
}

void ModulatorSampler::resetVoicesPlaying (const ModulatorSamplerSound& sound)
{
    for (int i = 0; i < getNumVoices(); ++i)
        if (auto* v = getVoice (i); v != nullptr && v->getCurrentlyPlayingSound().get() == &sound)
            resetSamplerVoice (i);
}

// Looks for voices by a single sample file, whereas resetVoicesPlaying() looks for the whole
// sound. A sound holds one sample per mic position, so this is the one to use before a single
// file's data is changed.
void ModulatorSampler::resetVoicesReading (const StreamingSamplerSound& sample)
{
    for (int i = 0; i < getNumVoices(); ++i)
        if (auto* v = dynamic_cast<ModulatorSamplerVoice*> (getVoice (i)); v != nullptr && v->readsSample (sample))
            resetSamplerVoice (i);
}

void ModulatorSampler::setVoiceStreamingBufferSize (int voiceIndex, int size)
{
    if (auto* v = dynamic_cast<ModulatorSamplerVoice*> (getVoice (voiceIndex)))
        v->setStreamingBufferSize (size);
}

void ModulatorSampler::setPreloadSizeAsync (int n)
{
    callOnLoadingThread ([n] (Processor* p)
                         {
                             auto* s = static_cast<ModulatorSampler*> (p);

                             // Compared when the work runs, against the size in force by then. 0
                             // and an unchanged size load nothing again; the memory figure is
                             // refreshed in either case.
                             if (n != 0 && n != s->preloadSize)
                             {
                                 s->preloadSize = n;
                                 s->refreshPreloadSizes();
                             }

                             s->recalculateMemoryUsage();
                             return SafeFunctionCall::Done;
                         });
}

// Brings the preload buffers in line with the current size, purge state and mic selection. The
// return value is false only if the work ran within this call and failed.
bool ModulatorSampler::refreshPreloadSizes()
{
    auto* mc = getMainController();

    // While the controller has a preload pending, the wish is just noted in refreshPending and no
    // file is read. The result true then means that nothing has failed, not that the samples are
    // loaded.
    if (mc != nullptr && mc->isSamplePreloadPending())
    {
        if (getNumSounds() > 0)
            refreshPending = true;

        return true;
    }

    if (getNumSounds() == 0)
    {
        refreshPending = false;
        return true;
    }

    // The result is shared with the call: when it is queued for the loading
    // thread it runs after this frame is gone (and the refresh counts as
    // handed on).
    auto ok = std::make_shared<std::atomic<bool>> (true);

    callOnLoadingThread ([ok] (Processor* p)
                         {
                             const auto status = static_cast<ModulatorSampler*> (p)->refreshPreloadWork();
                             ok->store (status == SafeFunctionCall::Done);
                             return status;
                         });

    return ok->load();
}

// Loads the start of the samples into memory, sound by sound. Voices are reset first because the
// buffers they may be reading are about to be replaced.
SafeFunctionCall::Status ModulatorSampler::refreshPreloadWork()
{
    const int p = preloadSize * preloadMultiplier;

    for (int i = 0; i < getNumVoices(); ++i)
        resetSamplerVoice (i);

    refreshRunning = true;
    // Read once, so that the whole list gets the same direction even if the member changes while
    // files are being read.
    const bool r = reversed;
    auto* mc = getMainController();
    auto* pool = mc != nullptr ? mc->getSampleThreadPool() : nullptr;

    {
        SoundIterator iter (this);
        // Progress counts one step per sound and mic position: 50 sounds with 2 positions make 100
        // steps. The minimum of 1 keeps the division valid.
        const double total = (double) juce::jmax (1, numMicPositions * getNumSounds());
        int handled = 0;

        while (auto s = iter.getNextSound())
        {
            // Loading a large map can take long, so the wish to end the thread is looked at before
            // each sound. Sounds not reached yet keep the preloads they had.
            if (pool != nullptr && pool->threadShouldExit())
                return SafeFunctionCall::StopDeferredCalls;

            s->checkFileReferences();

            const int numMics = juce::jmin (numMicPositions, s->getNumMultiMicSamples());

            for (int j = 0; j < juce::jmax (1, numMics); ++j)
            {
                if (mc != nullptr)
                    mc->setSamplePreloadProgress ((double) handled++ / total);

                auto* t = s->getSampleForMicPosition (j);

                if (t == nullptr)
                    continue;

                // With several mic positions, the samples of a disabled one are purged and not
                // loaded, which saves their memory. With a single position the enabled flag isn't
                // consulted here.
                if (numMicPositions > 1 && ! channelData[(size_t) j].enabled)
                {
                    t->setPurged (true);
                    continue;
                }

                if (! preloadStreamingSound (*t, p))
                    return SafeFunctionCall::StopDeferredCalls;
            }

            s->setReversed (r);
        }
    }

    recalculateMemoryUsage();
    refreshRunning = false;
    refreshPending = false;
    sendChangeMessage();
    return SafeFunctionCall::Done;
}

// Loads one sample's preload and turns a loading error into false, which makes
// refreshPreloadWork() stop. The name is declared outside the try block so that the message can
// use it. Exceptions of other types pass through to the caller.
bool ModulatorSampler::preloadStreamingSound (StreamingSamplerSound& t, int p)
{
    juce::String name;

    try
    {
        name = t.getFileName();
        // Missing and purged samples get a size of 0, so they take part in the refresh without a
        // file being read for them.
        t.setPreloadSize (t.isMissing() || t.isPurged() ? 0 : p, true);
        return true;
    }
    catch (const StreamingSamplerSound::LoadingError& e)
    {
        const auto text = "Error at preloading sample " + name + ": " + e.errorDescription;

        if (auto* mc = getMainController())
        {
            mc->getDebugLogger().logMessage (text);

            // An error that can be dismissed must not replace a blocking message already on
            // screen; the log gets the text in both cases.
            if (mc->getOverlayState() != OverlayMessageBroadcaster::BlockingMessage)
                mc->sendOverlayMessage (OverlayMessageBroadcaster::DismissableError, text);
        }

        return false;
    }
}

// Logs and counts the request when it is made, even though the purge itself may still be waiting
// in the loading thread's queue.
void ModulatorSampler::purgeLogged (bool shouldBePurged)
{
    if (auto* mc = getMainController())
        mc->getDebugLogger().logMessage ((shouldBePurged ? "**Purging samples** from " : "**Unpurging samples** from ") + getId());

    ++numPurgeRequests;
    purgeAllSamples (shouldBePurged);
}

// Marks the sounds and then lets refreshPreloadSizes() do the loading or emptying, which follows
// from the marks. The purged member changes together with them inside the queued work, so playback
// doesn't see the new flag before the work starts.
void ModulatorSampler::purgeAllSamples (bool q)
{
    callOnLoadingThread ([q] (Processor* p)
                         {
                             auto* s = static_cast<ModulatorSampler*> (p);
                             s->purged = q;

                             {
                                 SoundIterator iter (s);

                                 while (auto sound = iter.getNextSound())
                                 {
                                     if (sound->isPurged() == q)
                                         continue;

                                     sound->setPurged (q);

                                     // Unpurging frees the samples of disabled mics too. With
                                     // several mic positions refreshPreloadWork() purges those
                                     // again, so the mic selection survives a purge and its
                                     // undoing.
                                     for (int i = 0; i < sound->getNumMultiMicSamples(); ++i)
                                         if (auto* t = sound->getSampleForMicPosition (i))
                                             t->setPurged (q);
                                 }
                             }

                             s->refreshPreloadSizes();
                             s->recalculateMemoryUsage();
                             return SafeFunctionCall::Done;
                         });
}

// Needs no refreshPreloadSizes(): setting the direction on a sound already reads its data again.
// The memory figure is updated afterwards because the preload buffers have changed.
void ModulatorSampler::setReversedAsync (bool r)
{
    callOnLoadingThread ([r] (Processor* p)
                         {
                             auto* s = static_cast<ModulatorSampler*> (p);
                             s->reversed = r;

                             // Every preload is read again backwards: no voice may
                             // keep reading the buffers that go.
                             for (int i = 0; i < s->getNumVoices(); ++i)
                                 s->resetSamplerVoice (i);

                             {
                                 const juce::ScopedLock sampleLock (s->getSampleLockOrLocal());
                                 const ReadWriteSpinLock::ScopedWriteLock sl (s->soundLock);
                                 SoundIterator iter (s, false);

                                 while (auto sound = iter.getNextSound())
                                     sound->setReversed (r);
                             }

                             s->recalculateMemoryUsage();
                             return SafeFunctionCall::Done;
                         });
}

void ModulatorSampler::setNumMicPositions (int n)
{
    // Clamped first: a restored count of 0 must never size the matrix or the voices.
    numMicPositions = juce::jlimit (1, maxNumMicPositions, n);

    // Each mic position has a stereo pair of source channels. Existing connections are removed
    // before the default ones are made, so routing set by the user is lost unless the static
    // matrix is on. With two destinations the pairs are folded, channels 0, 2, 4 to the left and
    // 1, 3, 5 to the right; otherwise each channel goes to the one with its own number.
    if (! useStaticMatrix)
    {
        auto& m = getMatrix();
        m.setNumSourceChannels (2 * numMicPositions);

        for (int i = 0; i < m.getNumSourceChannels(); ++i)
        {
            const int d = m.getConnectionForSourceChannel (i);

            if (d != -1)
                m.removeConnection (i, d);
        }

        for (int i = 0; i < m.getNumSourceChannels(); ++i)
            m.addConnection (i, m.getNumDestinationChannels() == 2 ? i % 2 : i);
    }

    // The -1 makes setVoiceAmount() see a change and rebuild, as the voices must fit the new mic
    // count even when their number stays the same. If no count had been set yet, realVoiceAmount
    // is used.
    const int amount = voiceAmount;
    voiceAmount = -1;
    setVoiceAmount (amount < 0 ? realVoiceAmount : amount);
    refreshVoiceLimit();

    // Goes through the positions not in use as well, so raising the count later doesn't bring back
    // an old suffix or level. A caller who wants stored channel settings has to restore them after
    // this method.
    for (int i = 0; i < maxNumMicPositions; ++i)
    {
        auto& c = channelData[(size_t) i];
        c.suffix = {};
        c.level = c.enabled ? 1.0f : 0.0f;
    }
}

void ModulatorSampler::setMicEnabled (int micIndex, bool shouldBeEnabled)
{
    // Checked against the maximum and not against the positions in use, so a position can be set
    // before a map that needs it is loaded.
    if (! juce::isPositiveAndBelow (micIndex, maxNumMicPositions))
        return;

    deferIfJobsQueued ([micIndex, shouldBeEnabled] (Processor* p)
                       {
                           auto* s = static_cast<ModulatorSampler*> (p);

                           if (s->channelData[(size_t) micIndex].enabled != shouldBeEnabled)
                           {
                               s->channelData[(size_t) micIndex].enabled = shouldBeEnabled;
                               // The flag changes here, while the loading and purging follow in
                               // handleAsyncUpdate() on the message thread. Several mics switched
                               // in a row are merged into one update and so into one reload.
                               s->purger.triggerAsyncUpdate();
                           }

                           return SafeFunctionCall::Done;
                       });
}

void ModulatorSampler::AsyncPurger::handleAsyncUpdate()
{
    if (auto* pool = sampler.getSampleMap()->getSoundPool())
    {
        // While the pool is busy the update is put off and tried again after 100 ms, as often as
        // necessary, without blocking the message thread.
        if (pool->isBusy())
        {
            startTimer (100);
            return;
        }
    }

    {
        SoundIterator iter (&sampler);

        while (auto sound = iter.getNextSound())
        {
            // A sound purged as a whole stays that way; switching its mics on here would load
            // samples that were purged on purpose.
            if (sound->isPurged())
                continue;

            for (int j = 0; j < sound->getNumMultiMicSamples(); ++j)
            {
                // The index is limited to the last flag, so a sound with more mic positions than
                // the sampler supports doesn't read past channelData.
                const bool enabled = sampler.channelData[(size_t) juce::jmin (j, maxNumMicPositions - 1)].enabled;
                sound->setChannelPurged (j, ! enabled);

                if (auto* t = sound->getSampleForMicPosition (j))
                    t->setPurged (! enabled);
            }
        }
    }

    sampler.refreshPreloadSizes();
}

void ModulatorSampler::AsyncPurger::timerCallback()
{
    // JUCE timers repeat until stopped. If the pool is still busy, the update starts the timer
    // again itself.
    stopTimer();
    handleAsyncUpdate();
}

//==============================================================================
void ModulatorSampler::addSamplerSound (ModulatorSamplerSound* sound)
{
    // Sample lock first, then soundLock for writing, as wherever both are taken.
    const juce::ScopedLock sampleLock (getSampleLockOrLocal());
    const ReadWriteSpinLock::ScopedWriteLock sl (soundLock);
    addSound (sound);
}

void ModulatorSampler::removeSamplerSound (ModulatorSamplerSound* sound)
{
    {
        const juce::ScopedLock sampleLock (getSampleLockOrLocal());
        const ReadWriteSpinLock::ScopedWriteLock sl (soundLock);

        // Goes backwards because removing an entry moves the later ones down; a forward loop would
        // skip the entry after each removal. A sound listed twice is removed twice.
        for (int i = getNumSounds(); --i >= 0;)
            if (getSound (i).get() == sound)
                removeSound (i);
    }

    // The caller holds the sound until this returns.
    waitUntilNoFillReadsASound();
}

// Blocks until the background fills of the voices have ended, so it has no place on the audio
// thread. It protects sound data that is about to be deleted.
void ModulatorSampler::waitUntilNoFillReadsASound()
{
    for (int i = 0; i < getNumVoices(); ++i)
        if (auto* v = dynamic_cast<ModulatorSamplerVoice*> (getVoice (i)))
            v->waitUntilItsFillsEnded();
}

// Empties the sampler in the order that keeps readers valid: voices stop, their fills end, and
// then the list is cleared under both locks. Without sounds it returns at once and sends no change
// message.
void ModulatorSampler::deleteAllSamplerSounds()
{
    if (getNumSounds() == 0)
        return;

    for (int i = 0; i < getNumSamplerVoices(); ++i)
        resetSamplerVoice (i);

    waitUntilNoFillReadsASound();

    {
        const juce::ScopedLock sampleLock (getSampleLockOrLocal());
        const ReadWriteSpinLock::ScopedWriteLock sl (soundLock);

        for (int i = 0; i < getNumSounds(); ++i)
            if (auto* s = dynamic_cast<ModulatorSamplerSound*> (getSound (i).get()))
                s->setPurged (true);

        clearSounds();
        lowPassFilters = nullptr;
    }

    // Monoliths can be let go only now that the sounds referring to them have gone. The map is
    // null while the destructor takes the sampler apart, hence the test.
    if (auto* pool = sampleMap != nullptr ? sampleMap->getSoundPool() : nullptr)
        pool->removeUnreferencedMonoliths();

    recalculateMemoryUsage();
    sendChangeMessage();
}

// Enters a sound into the table of the highest group per key and velocity. Purged sounds, and
// those with a missing sample at one of their mic positions, are left out altogether.
void ModulatorSampler::addSoundToRRMap (ModulatorSamplerSound& sound)
{
    if (sound.isPurged())
        return;

    for (int i = 0; i < sound.getNumMultiMicSamples(); ++i)
    {
        auto* s = sound.getSampleForMicPosition (i);

        if (s == nullptr || s->isMissing())
            return;
    }

    const int lowKey = juce::jlimit (0, 127, sound.getSamplePropertyAsInt ("LoKey"));
    const int highKey = juce::jlimit (0, 127, sound.getSamplePropertyAsInt ("HiKey"));
    const int lowVel = juce::jlimit (0, 127, sound.getSamplePropertyAsInt ("LoVel"));
    const int highVel = juce::jlimit (0, 127, sound.getSamplePropertyAsInt ("HiVel"));
    // The ends are exclusive. Keys 60 to 64 give an end of 65, while a reversed range such as 60
    // to 50 gives 60, so the loop runs zero times.
    const int keyEnd = lowKey > highKey ? lowKey : highKey + 1;
    const int velEnd = lowVel > highVel ? lowVel : highVel + 1;
    const auto group = (juce::int8) juce::jlimit (-128, 127, sound.getRRGroup());

    // Taking the maximum makes the result independent of the order in which sounds are added. It
    // can only grow, so the table has to be cleared before it is built again. Groups above 127 are
    // entered as 127 because a cell is an 8-bit number.
    for (int k = lowKey; k < keyEnd; ++k)
        for (int v = lowVel; v < velEnd; ++v)
            rrMap[(size_t) k][(size_t) v] = juce::jmax (rrMap[(size_t) k][(size_t) v], group);
}

// The new set is prepared completely before it replaces the old one. Without a sample rate it is
// installed unprepared.
void ModulatorSampler::rebuildLowPassFilterSet()
{
    auto fresh = std::make_unique<SamplerLowPassFilterSet>();

    if (getSampleRate() > 0.0)
        fresh->prepare (getSampleRate(), getLargestBlockSize());

    lowPassFilters = std::move (fresh);
}

// Works out the memory figure and, on the way, keeps the temporary voice buffer in the right
// format and long enough. It must run after changes to the map, voices, preloads or block size.
// Before a block size is known it does nothing.
void ModulatorSampler::recalculateMemoryUsage()
{
    const int blockSize = getLargestBlockSize();

    if (sampleMap == nullptr || blockSize <= 0)
        return;

    const bool sixteenBit = sampleMap->isMonolith();

    // Monolith maps are played as 16 bit and others as float. A buffer of the wrong format, an
    // empty one or none at all is replaced, and the voices are switched with it, since both must
    // hold the same format.
    if (temporaryVoiceBuffer == nullptr || temporaryVoiceBuffer->isFloatingPoint() == sixteenBit
        || temporaryVoiceBuffer->size() == 0)
    {
        temporaryVoiceBuffer = std::make_unique<brik::HybridSampleBuffer> (! sixteenBit, 2, 0);

        for (auto* v : voices)
            static_cast<ModulatorSamplerVoice*> (v)->setStreamingBufferDataType (! sixteenBit);
    }

    // Only ever lengthens the buffer, so a smaller block or a lower pitch ratio costs no new
    // allocation.
    const auto ensureTemporarySize = [this] (double length)
    {
        const int needed = checkedInt (std::nearbyint (length), 0, 0);

        if (temporaryVoiceBuffer->size() < needed)
        {
            temporaryVoiceBuffer->setSize (temporaryVoiceBuffer->getNumChannels(), needed);
            temporaryVoiceBuffer->clear();
        }
    };

    ensureTemporarySize (blockSize * 8.0);

    // Starts at the ratio the buffer has just been sized for, so only a sound that can be pitched
    // higher asks for more. With blocks of 512 the buffer begins at 4096 samples; a ratio of 16
    // raises it to 512 * 16 * 1.2, rounded to 9830.
    double maxPitchRatio = 8.0;
    juce::int64 bytes = 0;

    {
        SoundIterator iter (this);

        while (auto sound = iter.getNextSound())
        {
            for (int i = 0; i < juce::jmin (numMicPositions, sound->getNumMultiMicSamples()); ++i)
            {
                auto* s = sound->getSampleForMicPosition (i);

                if (s == nullptr || s->isMissing() || s->isPurged())
                    continue;

                const auto* crossfade = s->getLoopBuffer();
                // Counts samples over all channels and turns them into bytes below, 2 per sample
                // for monoliths and 4 otherwise. A stereo preload of 8192 samples takes 65536
                // bytes as float and half of that in a monolith. The 64-bit casts come before the
                // products, which could overflow an int.
                const juce::int64 crossfadeSamples = crossfade != nullptr ? (juce::int64) crossfade->size() * crossfade->getNumChannels() : 0;
                const juce::int64 preloadSamples = (juce::int64) s->getPreloadSize() * s->getPreloadBuffer().getNumChannels();
                bytes += (crossfadeSamples + preloadSamples) * (s->isMonolith() ? 2 : 4);
            }

            maxPitchRatio = juce::jmax (maxPitchRatio, sound->getMaxPitchRatio());
        }
    }

    if (maxPitchRatio > 8.0)
        ensureTemporarySize (blockSize * maxPitchRatio * 1.2);

    // The streaming buffers of the voices, an amount that is there even when nothing plays: 64
    // voices, a size of 4096 and one float mic position give 4194304 bytes. A voiceAmount of -1,
    // set for a moment by setNumMicPositions(), counts as 0.
    const juce::int64 voiceBytes = (juce::int64) juce::jmax (0, voiceAmount) * streamingBufferSize * numMicPositions * (sixteenBit ? 2 : 4) * 4;
    memoryUsage.store (bytes + voiceBytes);

    sendChangeMessage();

    if (auto* pool = sampleMap->getSoundPool())
        pool->sendChangeMessage();
}

//==============================================================================
juce::ValueTree ModulatorSampler::exportAsValueTree() const
{
    auto v = ModulatorSynth::exportAsValueTree();

    // The loop ends before LowPassEnvelopeOrder, which isn't written, and leaves UseStaticMatrix
    // to be written after NumChannels.
    for (int i = PreloadSize; i < LowPassEnvelopeOrder; ++i)
    {
        if (i == UseStaticMatrix)
            continue;

        v.setProperty (parameterIds[i - PreloadSize], (double) getAttribute (i), nullptr);
    }

    v.setProperty ("NumChannels", numMicPositions, nullptr);
    v.setProperty ("UseStaticMatrix", (double) getAttribute (UseStaticMatrix), nullptr);

    juce::ValueTree channels ("channels");

    for (int i = 0; i < numMicPositions; ++i)
        channels.addChild (channelData[(size_t) i].exportAsValueTree(), -1, nullptr);

    v.addChild (channels, -1, nullptr);

    for (int g = 0; g < numGroupFadeTables; ++g)
    {
        auto* t = const_cast<ModulatorSampler*> (this)->getTable (g);
        v.setProperty ("Group" + juce::String (g) + "Table", t != nullptr ? t->exportData() : juce::String(), nullptr);
    }

    // A map that comes from the pool and is unchanged is saved as its reference alone. One with
    // unsaved changes, or with content but no pool entry, is saved as a whole tree, because a
    // reference couldn't bring it back. The tree is copied since a ValueTree can have only one
    // parent.
    const auto& tree = sampleMap->getValueTree();

    if (sampleMap->hasPoolEntry() || ! tree.isValid() || tree.getNumChildren() == 0)
    {
        if (sampleMap->hasUnsavedChanges())
        {
            if (tree.isValid())
                v.addChild (tree.createCopy(), -1, nullptr);
        }
        else
        {
            v.setProperty ("SampleMapID", sampleMap->hasPoolEntry() ? sampleMap->getReference().getReferenceString() : juce::String(), nullptr);
        }
    }
    else
    {
        v.addChild (tree.createCopy(), -1, nullptr);
    }

    return v;
}

// Restores in a fixed order: sizes and the matrix flag, mic positions, channel settings, voices,
// the map, and then groups and tables. Several steps reset what a later one fills in, so they
// can't be moved freely.
void ModulatorSampler::restoreFromValueTree (const juce::ValueTree& v)
{
    auto* mc = getMainController();

    if (mc != nullptr)
        mc->setSamplePreloadMessage ("Loading " + getId());

    // Reads a number from outside without trusting it: a missing property gives the fallback, a
    // non-finite value 0, and the rest is limited to plus or minus 1e9 before it becomes a float.
    const auto number = [&v] (const char* id, double fallback)
    {
        const auto d = (double) v.getProperty (id, fallback);
        return (float) (std::isfinite (d) ? juce::jlimit (-1.0e9, 1.0e9, d) : 0.0);
    };

    setInternalAttribute (PreloadSize, number ("PreloadSize", 0.0));
    // Has to come before setNumMicPositions(), which rewires the routing matrix when this flag is
    // off.
    setInternalAttribute (UseStaticMatrix, number ("UseStaticMatrix", 0.0));
    setInternalAttribute (BufferSize, number ("BufferSize", 4096.0));
    setInternalAttribute (PitchTracking, number ("PitchTracking", 0.0));
    setInternalAttribute (OneShot, number ("OneShot", 0.0));

    const int mics = toInt (number ("NumChannels", 1.0));

    // Resets the suffix and level of the channels, so the saved channel settings are read after
    // it.
    if (mics != numMicPositions)
        setNumMicPositions (mics);

    const auto channels = v.getChildWithName ("channels");

    if (channels.isValid())
    {
        for (int i = 0; i < numMicPositions; ++i)
        {
            auto child = channels.getChild (i);

            if (child.isValid())
            {
                channelData[(size_t) i].restoreFromValueTree (child);
            }
            else
            {
                // A position without saved settings starts disabled at unity gain, so it is heard
                // at normal level once it is switched on.
                channelData[(size_t) i].enabled = false;
                channelData[(size_t) i].level = 1.0f;
                channelData[(size_t) i].suffix = {};
            }
        }
    }

    setVoiceAmount (toInt (number ("VoiceAmount", (double) voiceAmount)));
    setInternalAttribute (Reversed, number ("Reversed", 0.0));
    setInternalAttribute (SamplerRepeatMode, number ("SamplerRepeatMode", 0.0));
    setInternalAttribute (Purged, number ("Purged", 0.0));

    const auto embedded = v.getChildWithName ("samplemap");

    // An embedded map wins over SampleMapID, matching exportAsValueTree(), which writes one or the
    // other. A reference to an absolute file that has gone is skipped, and the present map stays.
    if (embedded.isValid())
    {
        loadEmbeddedValueTree (embedded);
    }
    else if (mc != nullptr)
    {
        const PoolHelpers::Reference ref (mc, v.getProperty ("SampleMapID", "").toString(), FileHandlerBase::SampleMaps);

        if (ref.isValid() && ! (ref.isAbsoluteFile() && ! ref.getFile().existsAsFile()))
            loadSampleMap (ref);
    }

    setInternalAttribute (CrossfadeGroups, number ("CrossfadeGroups", 0.0));
    setInternalAttribute (RRGroupAmount, number ("RRGroupAmount", 0.0));

    for (int g = 0; g < numGroupFadeTables; ++g)
    {
        if (auto* t = getTable (g))
        {
            const auto text = v.getProperty ("Group" + juce::String (g) + "Table", "").toString();

            // A missing or unreadable table is reset, so the curve from before the restore doesn't
            // survive into the new state.
            if (text.isEmpty() || ! t->restoreData (text))
                t->reset();
        }
    }

    ModulatorSynth::restoreFromValueTree (v);
}

//==============================================================================
bool ModulatorSampler::isNoteNumberMapped (int noteNumber) const
{
    // Looks at the key range alone; group, velocity and whether the sample is loaded play no part.
    SoundIterator iter (this);

    while (auto s = iter.getNextSound())
        if (s->appliesToNote (noteNumber))
            return true;

    return false;
}

void ModulatorSampler::setSortByRRGroup (bool shouldSort)
{
    // Nothing to do when the collector already is what was asked for. A new one is made before the
    // audio lock is taken, because its construction allocates and registers a listener.
    if ((getRoundRobinCollector() != nullptr) == shouldSort)
        return;

    std::unique_ptr<SoundCollectorBase> fresh;

    if (shouldSort)
        fresh = std::make_unique<GroupedRoundRobinCollector> (this);

    // The old collector dies outside the audio lock; the swap happens inside.
    {
        LockHelpers::ScopedLockByType audioLock (getMainController(), LockHelpers::Type::AudioLock, isActiveInTree());
        std::swap (fresh, soundCollector);
    }
}

ModulatorSampler::GroupedRoundRobinCollector* ModulatorSampler::getRoundRobinCollector() const noexcept
{
    return dynamic_cast<GroupedRoundRobinCollector*> (soundCollector.get());
}

//==============================================================================
ModulatorSampler::GroupedRoundRobinCollector::GroupedRoundRobinCollector (ModulatorSampler* s)
    : sampler (s)
{
    // Registers for property changes and asks for the first build of the lists, which happens
    // later on the message thread and not in this constructor.
    lock.setEnabled (true);
    s->getSampleMap()->addListener (this);
    triggerAsyncUpdate();
}

ModulatorSampler::GroupedRoundRobinCollector::~GroupedRoundRobinCollector()
{
    // A pending update is cancelled first, so the handler can't run on a half-destroyed object.
    // The sampler is held weakly and may have gone already. The write lock then waits for a note
    // that is still reading the lists.
    cancelPendingUpdate();

    if (auto* s = dynamic_cast<ModulatorSampler*> (sampler.get()))
        if (auto* map = s->getSampleMap())
            map->removeListener (this);

    const ReadWriteSpinLock::ScopedWriteLock sl (lock);
    groups.clear();
}

void ModulatorSampler::GroupedRoundRobinCollector::samplePropertyChanged (ModulatorSamplerSound*, const juce::Identifier& id,
                                                                         const juce::var&)
{
    // The lists are divided by group alone, so other properties need no rebuild: key and velocity
    // ranges are checked per note by soundCanBePlayed(). Many changes in a row are merged into one
    // rebuild.
    if (id == juce::Identifier ("RRGroup"))
        triggerAsyncUpdate();
}

void ModulatorSampler::GroupedRoundRobinCollector::collectSounds (const TaivEvent& e, SoundList& soundsToBeStarted)
{
    auto* s = static_cast<ModulatorSampler*> (sampler.get());

    if (s == nullptr)
        return;

    // While the message thread swaps the lists the audio thread never waits:
    // the sampler's own filter over all sounds answers this note instead.
    const ReadWriteSpinLock::ScopedTryReadLock sl (lock);
    const auto velocity = (float) e.getVelocity() / 127.0f;
    const int note = e.getNoteNumber() + e.getTransposeAmount();

    if (! sl.ok())
    {
        for (auto* sound : s->sounds)
            if (s->soundCanBePlayed (static_cast<ModulatorSynthSound*> (sound), e.getChannel(), note, velocity))
                soundsToBeStarted.add (static_cast<ModulatorSynthSound*> (sound));

        return;
    }

    // The current group counts from 1 and the lists from 0. A group without a list starts nothing;
    // in the others each sound still has to pass soundCanBePlayed(), so the list saves time but
    // doesn't decide.
    const int g = s->getCurrentRRGroup() - 1;

    if (! juce::isPositiveAndBelow (g, (int) groups.size()))
        return;

    for (auto* sound : groups[(size_t) g])
        if (s->soundCanBePlayed (sound, e.getChannel(), note, velocity))
            soundsToBeStarted.add (sound);
}

// Builds the lists per group on the message thread, outside the lock, and swaps them in under it.
// The lock is thus held only for the swap, and the old lists are freed after it has been released.
void ModulatorSampler::GroupedRoundRobinCollector::handleAsyncUpdate()
{
    auto* s = dynamic_cast<ModulatorSampler*> (sampler.get());

    if (s == nullptr)
        return;

    const int n = toInt (s->getAttribute (RRGroupAmount));
    std::vector<Group> fresh;

    if (n > 0)
    {
        const int m = s->getNumSounds();
        // Room for one and a half times the average group, in steps of 8, so that uneven groups
        // rarely reallocate. With 100 sounds in 4 groups: 25 + 12 + 8 = 45, cut to 40.
        const int room = ((m / n) + (m / n) / 2 + 8) / 8 * 8;
        fresh.resize ((size_t) n);

        for (auto& g : fresh)
            g.ensureStorageAllocated (room);

        SoundIterator iter (s);

        while (auto sound = iter.getNextSound())
        {
            const int r = sound->getSamplePropertyAsInt ("RRGroup");

            // Sounds with a group outside 1 to the group count appear in no list.
            if (r >= 1 && r <= n)
                fresh[(size_t) (r - 1)].add (sound.get());
        }
    }

    {
        const ReadWriteSpinLock::ScopedWriteLock sl (lock);
        std::swap (fresh, groups);
        ready = true;
    }

    ++numRebuilds;
}

//==============================================================================
void ModulatorSampler::selectSoundsByPattern (const juce::String& pattern, ModulatorSampler* sampler,
                                              juce::SelectedItemSet<ModulatorSamplerSound::Ptr>& selection)
{
    // The prefix chooses what happens to matches: "add:" extends the selection, "sub:" reduces it,
    // and no prefix replaces it. Replacing empties the selection before the expression is
    // compiled, so an invalid one leaves nothing selected.
    enum class Mode { Replace, Add, Subtract };
    auto mode = Mode::Replace;
    juce::String text;

    if (pattern.startsWith ("sub:"))
    {
        mode = Mode::Subtract;
        text = pattern.fromFirstOccurrenceOf ("sub:", false, false);
    }
    else if (pattern.startsWith ("add:"))
    {
        mode = Mode::Add;
        text = pattern.fromFirstOccurrenceOf ("add:", false, false);
    }
    else
    {
        selection.deselectAll();
        text = pattern;
    }

    // An ampersand asks for sounds that match every part. Each part is searched by a recursive
    // call into an empty set of its own, and the sets are then intersected. The character is
    // therefore not available inside an expression.
    if (text.contains ("&"))
    {
        const auto parts = juce::StringArray::fromTokens (pattern, "&", "");
        std::vector<juce::SelectedItemSet<ModulatorSamplerSound::Ptr>> results ((size_t) parts.size());

        for (int i = 0; i < parts.size(); ++i)
            selectSoundsByPattern (parts[i], sampler, results[(size_t) i]);

        // A sound in the intersection must be in the smallest set too, so going through that one
        // needs the fewest checks.
        size_t smallest = 0;

        for (size_t i = 1; i < results.size(); ++i)
            if (results[i].getNumSelected() < results[smallest].getNumSelected())
                smallest = i;

        if (results.empty())
            return;

        for (auto& sound : results[smallest])
        {
            bool inAll = true;

            for (auto& r : results)
                inAll = inAll && r.isSelected (sound);

            if (inAll)
                selection.addToSelection (sound);
        }

        return;
    }

    std::regex expression;

    // The pattern is typed by a user and may not be a valid expression; std::regex reports that by
    // throwing, and the search then ends without matches.
    try
    {
        expression = std::regex (text.toStdString(), std::regex::ECMAScript);
    }
    catch (const std::regex_error&)
    {
        return;
    }

    SoundIterator iter (sampler);

    while (auto sound = iter.getNextSound())
    {
        bool matches = false;

        try
        {
            // Searches anywhere in the file name and minds upper and lower case: "kick" finds
            // "kick_01.wav" but not "Kick_01.wav". The search itself can throw on an expression
            // that is too complex for one name, which then counts as no match.
            matches = std::regex_search (sound->getPropertyAsString ("FileName").toStdString(), expression);
        }
        catch (const std::regex_error&)
        {
            matches = false;
        }

        if (! matches)
            continue;

        if (mode == Mode::Subtract)
            selection.deselect (sound);
        else if (! selection.isSelected (sound))
            selection.addToSelection (sound);
    }
}

//==============================================================================
juce::ValueTree ModulatorSampler::parseSampleMetadata (juce::AudioFormatReader& reader, const juce::String& fileReference)
{
    const auto& meta = reader.metadataValues;
    juce::ValueTree v ("Metadata");
    const auto source = meta.getValue ("MetaDataSource", "");

    juce::String texts[8];
    // The order has to match the ids array further down, because the two are paired by index when
    // the properties are written.
    enum { LoVel, HiVel, LoKey, HiKey, Root, LoopEnabled, LoopStart, LoopEnd };

    if (source == "AIFF")
    {
        texts[LoVel] = meta.getValue ("LowVelocity", "");
        texts[HiVel] = meta.getValue ("HighVelocity", "");
        texts[LoKey] = meta.getValue ("LowNote", "");
        texts[HiKey] = meta.getValue ("HighNote", "");
        texts[Root] = meta.getValue ("MidiUnityNote", "");
        texts[LoopEnabled] = meta.getValue ("Loop0Type", "");

        // Metadata of a file from outside: read without JUCE's overflowing reader.
        const int s = numberText::readInt (meta.getValue ("Loop0StartIdentifier", "-1"));
        const int e = numberText::readInt (meta.getValue ("Loop0EndIdentifier", "-1"));
        // Serves just as an upper limit for the cue indexes accepted below; it never sizes a
        // container or drives a loop.
        const int n = juce::jlimit (0, 65535, numberText::readInt (meta.getValue ("NumCuePoints", "0")));

        // The file's count claims nothing: only the cues present are read, in
        // one pass over the metadata (a look-up per cue is quadratic).
        std::map<int, std::pair<int, juce::String>> cues; // index: label identifier, offset
        const auto& keys = meta.getAllKeys();
        const auto& values = meta.getAllValues();

        for (int k = 0; k < keys.size(); ++k)
        {
            const auto& key = keys[k];
            const bool isLabel = key.startsWith ("CueLabel") && key.endsWith ("Identifier");
            const bool isOffset = ! isLabel && key.startsWith ("Cue") && key.endsWith ("Offset");

            if (! isLabel && ! isOffset)
                continue;

            // Cuts out the number between the fixed parts of the key: "CueLabel12Identifier" gives
            // "12" and "Cue7Offset" gives "7". A key with something else in between fails the
            // digit test. Five digits at most keep the conversion within an int.
            const auto digits = isLabel ? key.substring (8, key.length() - 10) : key.substring (3, key.length() - 6);

            if (digits.isEmpty() || digits.length() > 5 || ! digits.containsOnly ("0123456789"))
                continue;

            const int index = digits.getIntValue();

            if (index >= n)
                continue;

            // Label and offset of a cue arrive as separate keys in no particular order and meet in
            // the same entry. The identifier starts at -2, so a cue without a label doesn't match
            // a loop marker that is absent, which reads as -1.
            auto& cue = cues.try_emplace (index, -2, juce::String()).first->second;

            if (isLabel)
                cue.first = numberText::readInt (values[k]);
            else
                cue.second = values[k];
        }

        // The loop points name cues by identifier, so the offset of the matching cue becomes the
        // loop position. If two cues carry the same identifier, the one with the higher index
        // wins.
        for (const auto& [index, cue] : cues)
        {
            if (cue.first == s)
                texts[LoopStart] = cue.second;
            else if (cue.first == e)
                texts[LoopEnd] = cue.second;
        }
    }
    else if (source == "WAV")
    {
        texts[LoopStart] = meta.getValue ("Loop0Start", "");
        texts[LoopEnd] = meta.getValue ("Loop0End", "");

        // No loop type is read for this source, so the flag is derived from the points: a start of
        // 1000 with an end of 5000 sets it to 1, and without an end it stays out of the tree.
        const auto isSet = [] (const juce::String& t) { return t.isNotEmpty() && t != "0"; };

        if (isSet (texts[LoopStart]) && isSet (texts[LoopEnd]))
            texts[LoopEnabled] = "1";
    }

    const char* ids[] = { "LoVel", "HiVel", "LoKey", "HiKey", "Root", "LoopEnabled", "LoopStart", "LoopEnd" };

    // Texts left empty produce no property, so a reader of the tree can tell "not given" from 0.
    // The file name is added in each case, even when the source is neither of the two known ones.
    for (int i = 0; i < 8; ++i)
        if (texts[i].isNotEmpty())
            v.setProperty (ids[i], numberText::readInt (texts[i]), nullptr);

    v.setProperty ("FileName", fileReference, nullptr);
    return v;
}

juce::ValueTree ModulatorSampler::parseSampleFile (MainControllerBase* mc, const juce::File& f)
{
    // A manager of its own serves as the fallback when there is no controller or no sample pool.
    // With a pool, its formats are used, so a file is read here by the same ones as in playback.
    juce::AudioFormatManager basic;
    juce::AudioFormatManager* formats = &basic;

    auto* collection = mc != nullptr ? mc->getProjectFileHandler().getPoolCollection() : nullptr;

    if (auto* pool = collection != nullptr ? dynamic_cast<ModulatorSamplerSoundPool*> (collection->getSampleSoundPool()) : nullptr)
        formats = &pool->getFormatManager();
    else
        taiv::audioformats::registerBasicFormats (basic);

    std::unique_ptr<juce::AudioFormatReader> reader (taiv::audioformats::createReaderFor (*formats, f));

    // A file that can't be opened as audio gives an invalid tree, which callers have to check for.
    if (reader == nullptr)
        return {};

    // With a controller the path goes through a pool reference, whose text form is stored; without
    // one the full path is used.
    const auto reference = mc != nullptr ? PoolHelpers::Reference (mc, f.getFullPathName(), FileHandlerBase::Samples).getReferenceString()
                                         : f.getFullPathName();
    return parseSampleMetadata (*reader, reference);
}

} // namespace taiv
