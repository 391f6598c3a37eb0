/*
 * Keeps one sample map entry as a playable sound, tying its property tree to the streamed samples
 * behind it, one per mic position, and to the gains, ranges and curve tables read in playback. A
 * change takes two stages: setSampleProperty moves dependent values, clamps the new one and writes
 * the tree, and updateInternalData turns a value into playback state. The constructors gather the
 * samples first and then send every stored property through that second stage, because loops and
 * tables need the samples. Curve tables are swapped by atomic pointer, and a count of readers
 * delays their deletion. Samples may be shared with other sounds through the pool, so a change to
 * one can reach beyond this sound.
 */
#include "sampler/ModulatorSamplerSound.h"
#include "core/util/CheckedNumber.h"

#include "core/MainControllerBase.h"
#include "pools/PoolReference.h"
#include "sampler/ModulatorSampler.h"
#include "sampler/ModulatorSamplerSoundPool.h"

#include <algorithm>
#include <cmath>

namespace taiv
{

namespace
{
/** The loudest volume a sample takes (dB), and the bound of its pan and of
    its detune (cents): the ends of their property ranges. */
constexpr int maxVolume = 18;
constexpr int maxPanOrPitch = 100;

const juce::Identifier samplerSoundStreamingIds[] = { "SampleStart", "SampleEnd", "LoopStart", "LoopEnabled",
                                                      "SampleStartMod", "LoopEnd", "LoopXFade", "SampleState" };

bool isSamplerSoundTableId (const juce::Identifier& id)
{
    return id == juce::Identifier ("GainTable") || id == juce::Identifier ("PitchTable") || id == juce::Identifier ("LowPassTable");
}

// Names the properties whose stored numbers getSampleProperty and getSamplePropertyAsInt cut to 0
// to 127. A property added here gets that clamp in both.
bool isSamplerSoundMidiId (const juce::Identifier& id)
{
    static const juce::Identifier ids[] = { "Root", "HiKey", "LoKey", "HiVel", "LoVel", "RRGroup", "LowerVelocityXFade",
                                            "UpperVelocityXFade" };

    for (auto& i : ids)
        if (i == id)
            return true;

    return false;
}
} // namespace

// Restores the curve before registering as a listener, so the restore cannot come back as an edit
// and write the property again. Without an owner the table is only a curve with display text: it
// gets no undo manager and no listener.
ModulatorSamplerSound::EnvelopeTable::EnvelopeTable (Type t, const juce::String& tableText, ModulatorSamplerSound* o)
    : type (t),
      owner (o)
{
    table->restoreData (tableText);
    table->setYTextConverter ([t] (float x) { return getDisplayText (t, x); });

    if (owner != nullptr)
    {
        table->setUndoManager (owner->undoManager);
        table->getUpdater().addEventListener (this);

        // A table whose updater already has a global one keeps it.
        if (auto* mc = owner->getMainController(); mc != nullptr && table->getUpdater().getUpdater() == nullptr)
            table->setGlobalUIUpdater (mc->getGlobalUIUpdater());
    }
}

ModulatorSamplerSound::EnvelopeTable::~EnvelopeTable()
{
    // The timer goes first so that no rebuild starts during teardown. The write lock then waits
    // for a getValueAt call that is still reading the values.
    stopTimer();
    const ReadWriteSpinLock::ScopedWriteLock sl (lock);
    table->getUpdater().removeEventListener (this);
}

juce::Identifier ModulatorSamplerSound::EnvelopeTable::getPropertyId (Type t)
{
    static const juce::Identifier ids[] = { "GainTable", "PitchTable", "LowPassTable" };
    // The array follows the order of the Type enum, so a new type needs its name at the same
    // position. Out-of-range values are clamped to the nearest entry.
    return ids[juce::jlimit (0, 2, (int) t)];
}

void ModulatorSamplerSound::EnvelopeTable::onComplexDataEvent (ComplexDataUIUpdaterBase::EventType t, const juce::var&)
{
    if (t == ComplexDataUIUpdaterBase::EventType::DisplayValue || owner == nullptr || retired)
        return;

    // A curve back at its default line empties the property, which takes this
    // table out of the sound while we are still in here: the sound keeps it
    // until the next install, and it starts no timer.
    insideCallback = true;
    owner->setSampleProperty (getPropertyId (type), table->exportData(), true);
    insideCallback = false;

    // Starting a running timer begins its countdown again, so a drag that sends many events stores
    // each step but rebuilds the values once, 200 ms after the last one.
    if (! retired)
        startTimer (200);
}

void ModulatorSamplerSound::EnvelopeTable::timerCallback()
{
    // A JUCE timer repeats until it is stopped, and one rebuild per pause in editing is enough.
    stopTimer();

    if (owner == nullptr || retired)
        return;

    auto* first = owner->soundArray.getFirst().get();
    rebuildValues (first != nullptr ? first->getFileLength() : 0);
}

void ModulatorSamplerSound::EnvelopeTable::restoreFromText (const juce::String& text)
{
    // Text equal to the current curve is what arrives when the table's own edit has been stored.
    // Returning here ends that round trip instead of restoring the curve in the middle of an edit.
    if (text == table->exportData())
        return;

    table->restoreData (text);
    // Called directly to rebuild at once. It also stops a countdown left from an earlier edit.
    timerCallback();
}

float ModulatorSamplerSound::EnvelopeTable::getValue (Type t, float x)
{
    // Maps a curve height of 0 to 1 to the unit the voice needs. For x = 0.5, gain gives 1.0,
    // pitch gives 2^0 = 1.0 and the low pass about 2589 Hz. The ends are 0 and 2 for gain, one
    // semitone down and up for pitch, and 0 and 20000 Hz for the low pass.
    switch (t)
    {
        case Gain:    return 2.0f * x;
        case Pitch:   return std::pow (2.0f, (2.0f * x - 1.0f) / 12.0f);
        case LowPass: return (1.0f - std::pow (1.0f - x, 0.2f)) * 20000.0f;
        case numTypes:
        default:      return 1.0f;
    }
}

juce::String ModulatorSamplerSound::EnvelopeTable::getDisplayText (Type t, float x)
{
    if (t == Gain)
    {
        // A height of 0.25 is a gain of 0.5 and reads -6.0dB. Zero has no logarithm, so it is
        // shown as -100.0dB, which is also the floor for very small gains.
        const float g = 2.0f * x;
        const float db = g > 0.0f ? 20.0f * std::log10 (g) : -100.0f;
        return juce::String (db <= -100.0f ? -100.0f : db, 1) + "dB";
    }

    // Uses the same span as getValue, one semitone each way, so 0.75 reads 50 ct.
    if (t == Pitch)
        return juce::String (checkedInt (std::nearbyint ((2.0f * x - 1.0f) * 100.0f), 0)) + " ct";

    const float f = getValue (LowPass, x);

    if (f > 1000.0f)
        return juce::String (f / 1000.0f, 1) + " kHz";

    return juce::String (checkedInt (std::nearbyint (f), 0)) + " Hz";
}

void ModulatorSamplerSound::EnvelopeTable::rebuildValues (juce::int64 fileLength)
{
    // One value for each 32 samples of the file and one more: 44100 samples give 1378 + 1 = 1379
    // values. The clamp leaves room for the added one in an int, and a length of zero or less
    // still gives one value.
    const int n = (int) juce::jlimit ((juce::int64) 0, (juce::int64) INT_MAX - 1, fileLength / 32) + 1;
    // Held to the end of the method, because the array is reallocated, filled with raw curve
    // heights and then converted in place. A reader let in earlier could see freed memory or
    // heights that are not yet gains.
    const ReadWriteSpinLock::ScopedWriteLock sl (lock);

    values.realloc ((size_t) n);
    numValues = n;
    // Before the file's length is known the one value is the curve's neutral one.
    values[0] = getStartAndEndValue (type);

    if (n > 1)
    {
        table->fillExternalLookupTable (values.get(), n - 1);
        // The curve is spread over the first n - 1 entries. The extra last one repeats its
        // neighbour, so a position at the very end of the file has a value too.
        values[n - 1] = values[n - 2];
    }

    for (int i = 0; i < n; ++i)
        values[i] = getValue (type, values[i]);
}

float ModulatorSamplerSound::EnvelopeTable::getValueAt (double filePosition) const noexcept
{
    // Only tries for the lock, so a reader never waits for a rebuild and gets 1.0 for that moment
    // instead.
    const ReadWriteSpinLock::ScopedTryReadLock sl (lock);

    if (! sl.ok() || numValues == 0)
        return 1.0f;

    // Matches the spacing used in rebuildValues: position 100 gives 3.125 and so index 3.
    // Positions before the file or past its end use the first or last value.
    const int index = juce::jlimit (0, numValues - 1, juce::roundToInt (filePosition / 32.0));
    return values[index];
}

// Takes samples that are already loaded and sets no parent map. Steps that reach the sampler
// through the map are therefore skipped, and a whole-sample load runs directly in the caller. The
// group limit is at least 1, so RRGroup has a valid range.
ModulatorSamplerSound::ModulatorSamplerSound (MainControllerBase* mc, const juce::ValueTree& entry,
                                              const juce::ReferenceCountedArray<StreamingSamplerSound>& streamingSounds,
                                              int maxGroup)
    : ControlledObject (mc),
      data (entry),
      undoManager (mc != nullptr ? mc->getControlUndoManager() : nullptr),
      maxRRGroup (juce::jmax (1, maxGroup)),
      isMultiMicSound (entry.getNumChildren() > 0),
      soundArray (streamingSounds)
{
    applyStoredProperties();
    checkFileReferences();
}

// Builds the sound from a map entry. An entry with children is a multi-mic sound in which each
// child names a file, and an entry without children names its file itself. The map must have a
// sampler, since the initialisers read from it without a check.
ModulatorSamplerSound::ModulatorSamplerSound (SampleMap* map, const juce::ValueTree& entry, BrikMonolithInfo::Ptr monolith)
    : ControlledObject (map->getSampler()->getMainController()),
      data (entry),
      parentMap (map),
      undoManager (getMainController() != nullptr ? getMainController()->getControlUndoManager() : nullptr),
      maxRRGroup (map->getSampler()->getRRGroupAmount()),
      isMultiMicSound (entry.getNumChildren() > 0)
{
    if (isMultiMicSound)
    {
        // The loader writes its marks to the parent entry and not to the children, so the list
        // being walked here does not change.
        for (const auto& mic : data)
            loadSampleFromValueTree (*map, mic, monolith);
    }
    else
    {
        loadSampleFromValueTree (*map, data, monolith);
    }

    // A sample shared with a sound already in the map gets its ranges and its
    // preload anew below, and its old preload goes: no voice may go on reading it.
    for (auto* s : soundArray)
        map->getSampler()->resetVoicesReading (*s);

    // The properties below change ranges and loops: load each preload once, after them.
    const auto gamma = (float) (double) map->getValueTree().getProperty ("CrossfadeGamma", 0.0);

    for (auto* s : soundArray)
    {
        s->setDelayPreloadInitialisation (true);
        s->setCrossfadeGamma (gamma);
    }

    applyStoredProperties();

    for (auto* s : soundArray)
    {
        s->setDelayPreloadInitialisation (false);
        s->loopChanged();
        s->setPreloadSize (s->getInternalPreloadSize(), true);
    }
}

// Fits the tables to the first sample's length, which stands for all mic positions. It is needed
// when the length becomes known after the tables were made, as each then holds a single neutral
// value.
void ModulatorSamplerSound::rebuildEnvelopes()
{
    auto* first = soundArray.getFirst().get();

    for (auto& e : envelopes)
        if (auto* table = e.load())
            table->rebuildValues (first != nullptr ? first->getFileLength() : 0);
}

// Turns an absolute path from a monolith's map into a project reference, so the lookup does not
// depend on the folders of the machine that wrote it. Names of loose files and relative names pass
// unchanged.
juce::String ModulatorSamplerSound::getPoolLookupName (const juce::String& fileName, bool isMonolith)
{
    if (! isMonolith || ! FileHandlerBase::isAbsolutePathCrossPlatform (fileName))
        return fileName;

    juce::String relative;

    if (fileName.startsWithChar ('/') || fileName.startsWithChar ('~'))
    {
        // Keeps just the file name: /a/kit/kick.wav becomes kick.wav behind the wildcard.
        relative = fileName.fromLastOccurrenceOf ("/", false, false).replaceCharacter ('\\', '/');
    }
    else
    {
        relative = fileName.replaceCharacter ('\\', '/');
        const auto parts = juce::StringArray::fromTokens (relative, "/", "");

        // For a drive path the last folder stays as well: C:\a\kit\kick.wav has four parts and
        // becomes kit/kick.wav. A path of two parts or fewer is kept whole.
        if (parts.size() > 2)
            relative = parts[parts.size() - 2] + "/" + parts[parts.size() - 1];
    }

    return PoolHelpers::Reference::projectFolderWildcard() + relative;
}

// Adds one sample to soundArray, either one found in the pool or a new one that is then registered
// there. The order of calls fixes the mic position, since samples are appended.
void ModulatorSamplerSound::loadSampleFromValueTree (SampleMap& map, const juce::ValueTree& micEntry,
                                                     const BrikMonolithInfo::Ptr& monolith)
{
    auto* pool = map.getSoundPool();
    const auto name = getPoolLookupName (micEntry.getProperty ("FileName").toString(), monolith != nullptr);
    const PoolHelpers::Reference ref (getMainController(), name, FileHandlerBase::Samples);

    // The lookup and the append share the pool's lock, so the cleaner cannot
    // rebuild the entry list in between.
    juce::CriticalSection noPoolLock;
    // Without a pool the local lock takes its place, so the scoped lock always has an object to
    // hold.
    const juce::ScopedLock sl (pool != nullptr ? *pool->getSoundListLock() : noPoolLock);

    if (pool != nullptr && pool->isAllowDuplicateSamples())
    {
        if (auto existing = pool->findSound (ref.getHashCode()))
        {
            // A pooled sample is shared only if it comes from the same kind of source. A loose
            // file found where a monolith is wanted, or the reverse, loses its pool entry, and the
            // sample created below takes its place.
            if (existing->isMonolith() == (monolith != nullptr))
            {
                soundArray.add (existing.get());
                data.setProperty ("Duplicate", true, nullptr);
                return;
            }

            pool->removeFirstEntry (ref.getHashCode());
        }
    }

    data.setProperty ("Duplicate", false, nullptr);
    StreamingSamplerSound::Ptr created;

    if (monolith != nullptr)
    {
        // In a monolith a sample is found by two numbers: the child's position is the mic channel
        // and the entry's position in the map is the sample index. Entries must therefore stand in
        // the order of the monolith.
        const int channel = isMultiMicSound ? micEntry.getParent().indexOf (micEntry) : 0;
        created = new StreamingSamplerSound (monolith, channel, map.getValueTree().indexOf (data));
    }
    else
    {
        const auto path = ref.getFile().getFullPathName();

        // Only paths that start with / or ~ are opened as files here. Others, drive paths among
        // them, are passed on by their name.
        if (path.startsWithChar ('/') || path.startsWithChar ('~'))
            created = new StreamingSamplerSound (ref.getFile(), pool);
        else
            created = new StreamingSamplerSound (name, pool);
    }

    created->setPreloadSize (0);
    soundArray.add (created.get());

    if (pool != nullptr)
        pool->addSound (ref, created.get());
}

void ModulatorSamplerSound::applyStoredProperties()
{
    // Holds back the whole-sample check while properties arrive one by one. Halfway through, the
    // key range may be set and the root not yet, which would give a false pitch ratio.
    enableAsyncPropertyChange = false;

    for (int i = 0; i < data.getNumProperties(); ++i)
    {
        const auto id = data.getPropertyName (i);
        updateInternalData (id, data.getProperty (id));
    }

    enableAsyncPropertyChange = true;
}

ModulatorSamplerSound::~ModulatorSamplerSound()
{
    // Tables go before the samples, since each points back to this sound and reads its soundArray.
    // Installing null also waits until no reader is counted.
    for (int t = 0; t < EnvelopeTable::numTypes; ++t)
        installEnvelope ((EnvelopeTable::Type) t, nullptr);

    soundArray.clear();
    masterReference.clear();
}

bool ModulatorSamplerSound::appliesToNote (int midiNoteNumber)
{
    // The highest bit of an empty set is -1, so a sound without a key range takes no note at all.
    // A purged sound, or one with a missing file, is silent for every key.
    if (purged || ! allFilesExistFlag || midiNoteNumber < 0 || midiNoteNumber > midiNotes.getHighestBit())
        return false;

    return midiNotes[midiNoteNumber];
}

bool ModulatorSamplerSound::appliesToVelocity (int velocity)
{
    if (velocity < 0 || velocity > velocityRange.getHighestBit())
        return false;

    return velocityRange[velocity];
}

bool ModulatorSamplerSound::isStreamingProperty (const juce::Identifier& id)
{
    for (auto& s : samplerSoundStreamingIds)
        if (s == id)
            return true;

    return false;
}

juce::var ModulatorSamplerSound::getSampleProperty (const juce::Identifier& id) const
{
    if (id == juce::Identifier ("ID"))
    {
        // The ID is the entry's current position in the map and is not stored. It changes when
        // entries before it are added or removed, and is -1 for an entry outside a map.
        const auto parent = data.getParent();
        return parent.isValid() ? parent.indexOf (data) : -1;
    }

    if (id == juce::Identifier ("FileName") && data.getNumChildren() > 0)
        return data.getChild (0).getProperty (id);

    juce::var value = data.getProperty (id);

    // Fills in values the entry does not carry. The end points come from the first sample's
    // current end here, whereas getSamplePropertyAsInt uses the file length.
    if (value.isVoid())
    {
        auto* first = soundArray.getFirst().get();
        const int firstEnd = first != nullptr ? first->getSampleEnd() : 0;

        if (id == juce::Identifier ("HiKey") || id == juce::Identifier ("HiVel"))
            value = 127;
        else if (id == juce::Identifier ("SampleEnd") || id == juce::Identifier ("LoopEnd"))
            value = firstEnd;
        else
            value = 0;
    }

    if (isSamplerSoundMidiId (id))
        return checkedInt (value, 0, 0, 127);

    return value;
}

// The integer form used for range arithmetic. With samples present, missing end points and upper
// bounds get their largest sensible value. Without samples, whatever is missing counts as 0.
int ModulatorSamplerSound::getSamplePropertyAsInt (const juce::Identifier& id) const
{
    if (! soundArray.isEmpty() && ! data.hasProperty (id))
    {
        if (id == juce::Identifier ("SampleEnd"))
            return (int) juce::jmin ((juce::int64) INT_MAX, soundArray.getFirst()->getFileLength());

        // A missing loop end follows the sample end, so a stored SampleEnd of 5000 gives 5000 and
        // not the file length.
        if (id == juce::Identifier ("LoopEnd"))
            return getSamplePropertyAsInt ("SampleEnd");

        if (id == juce::Identifier ("HiKey") || id == juce::Identifier ("HiVel"))
            return 127;
    }

    // Stored numbers from outside: the ranges add and subtract up to three of
    // them, which must not overflow.
    constexpr int maxMagnitude = 1 << 29;

    if (isSamplerSoundMidiId (id))
        return checkedInt (data.getProperty (id, 0), 0, 0, 127);

    return checkedInt (data.getProperty (id, 0), 0, -maxMagnitude, maxMagnitude);
}

// Gives the limits that hold for a property right now, worked out from its neighbours in the tree.
// With SampleStart 100, LoopXFade 50 and LoopEnd 800, LoopStart may run from 150 to 750. A change
// to one value can therefore move the limits of others, and callers must ask again after each
// write.
juce::Range<int> ModulatorSamplerSound::getPropertyRange (const juce::Identifier& id) const
{
    if (soundArray.isEmpty())
        return {};

    const auto v = [this] (const char* name) { return getSamplePropertyAsInt (name); };
    int low = 0, high = 0;

    if (id == juce::Identifier ("ID")) high = INT_MAX;
    else if (id == juce::Identifier ("Root")) high = 127;
    else if (id == juce::Identifier ("HiKey")) { low = v ("LoKey"); high = juce::jmax (127, low); }
    else if (id == juce::Identifier ("LoKey")) high = juce::jmax (0, v ("HiKey"));
    else if (id == juce::Identifier ("HiVel")) { low = v ("LoVel") + v ("LowerVelocityXFade") + v ("UpperVelocityXFade"); high = juce::jmax (127, low); }
    else if (id == juce::Identifier ("LoVel")) high = juce::jmax (0, v ("HiVel") - v ("LowerVelocityXFade") - v ("UpperVelocityXFade"));
    else if (id == juce::Identifier ("RRGroup")) { low = 1; high = juce::jmax (1, maxRRGroup); }
    else if (id == juce::Identifier ("Volume")) { low = -100; high = maxVolume; }
    else if (id == juce::Identifier ("Pan") || id == juce::Identifier ("Pitch")) { low = -maxPanOrPitch; high = maxPanOrPitch; }
    else if (id == juce::Identifier ("Normalized") || id == juce::Identifier ("LoopEnabled")) high = 1;
    else if (id == juce::Identifier ("SampleStart")) high = v ("SampleEnd");
    else if (id == juce::Identifier ("SampleEnd")) { low = v ("SampleStart"); high = (int) juce::jmin ((juce::int64) INT_MAX, soundArray.getFirst()->getFileLength()); }
    else if (id == juce::Identifier ("SampleStartMod")) high = v ("SampleEnd") - v ("SampleStart");
    else if (id == juce::Identifier ("LoopStart")) { low = v ("SampleStart") + v ("LoopXFade"); high = v ("LoopEnd") - v ("LoopXFade"); }
    else if (id == juce::Identifier ("LoopEnd")) { low = v ("LoopStart") + v ("LoopXFade"); high = v ("SampleEnd"); }
    else if (id == juce::Identifier ("LoopXFade")) high = juce::jmin (v ("LoopEnd") - v ("LoopStart"), v ("LoopStart") - v ("SampleStart"));
    else if (id == juce::Identifier ("LowerVelocityXFade")) high = juce::jmax (0, v ("HiVel") - v ("LoVel") - upperVeloXFade);
    else if (id == juce::Identifier ("UpperVelocityXFade")) high = juce::jmax (0, v ("HiVel") - v ("LoVel") - lowerVeloXFade);
    else if (id == juce::Identifier ("SampleState")) high = 2;

    // When the neighbours leave no room the upper limit is raised to the lower one, so the range
    // is a single value and never reversed.
    return { low, juce::jmax (low, high) };
}

// Writes the tree only; playback fields change when updateInternalData receives the value.
// FileName and ID are refused, as the file is fixed at construction and the ID is a position.
// Without useUndo the write bypasses the undo manager, and the dependent writes follow the same
// choice.
void ModulatorSamplerSound::setSampleProperty (const juce::Identifier& id, const juce::var& newValue, bool useUndo)
{
    if (! data.isValid() || id == juce::Identifier ("FileName") || id == juce::Identifier ("ID"))
        return;

    auto* um = useUndo ? undoManager : nullptr;

    if (isSamplerSoundTableId (id))
    {
        // Curves are text, so the number conversion and range clamp below must not touch them.
        data.setProperty (id, newValue.toString(), um);
        return;
    }

    const int n = checkedInt (newValue, 0);

    if (id == juce::Identifier ("SampleStart"))
    {
        // Makes room for a later start before it is written. Moving it from 0 to 500 with a loop
        // of 400 to 1000 and a crossfade of 100 sets the crossfade to 0 and then the loop start to
        // 500. The crossfade goes first because it narrows the range of the loop start.
        const int ls = getSamplePropertyAsInt ("LoopStart"), ssm = getSamplePropertyAsInt ("SampleStartMod");
        const int se = getSamplePropertyAsInt ("SampleEnd"), le = getSamplePropertyAsInt ("LoopEnd");
        const int xf = getSamplePropertyAsInt ("LoopXFade");

        if (ls - xf < n) setSampleProperty ("LoopXFade", juce::jmax (0, ls - n), useUndo);
        if (ls < n) setSampleProperty ("LoopStart", n, useUndo);
        if (se - n < ssm) setSampleProperty ("SampleStartMod", se - n, useUndo);
        if (le - xf < n) setSampleProperty ("LoopXFade", juce::jmax (0, le - n), useUndo);
        if (le < n) setSampleProperty ("LoopEnd", n, useUndo);
    }
    else if (id == juce::Identifier ("SampleEnd"))
    {
        const int ls = getSamplePropertyAsInt ("LoopStart"), le = getSamplePropertyAsInt ("LoopEnd");

        // The loop start goes first: the loop end's range starts at the loop
        // start (plus the crossfade) and would otherwise stay past the new end.
        if (n < ls)
        {
            setSampleProperty ("LoopXFade", 0, useUndo);
            setSampleProperty ("LoopStart", n, useUndo);
        }

        if (n < le)
        {
            const int newLoopStart = getSamplePropertyAsInt ("LoopStart");

            // With a loop of 500 to 900, a crossfade of 150 and a new end of 600, 500 + 150 is too
            // far, so the crossfade shrinks to 100. The lower limit of the loop end is then 600
            // and lets the new end through.
            if (newLoopStart + getSamplePropertyAsInt ("LoopXFade") > n)
                setSampleProperty ("LoopXFade", juce::jmax (0, n - newLoopStart), useUndo);

            setSampleProperty ("LoopEnd", n, useUndo);
        }
    }

    // The range is read last, after the dependent values have moved, because it is computed from
    // them.
    const auto range = getPropertyRange (id);
    data.setProperty (id, juce::jlimit (range.getStart(), range.getEnd(), n), um);
}

// Replaces the set with the keys or velocities from low to high, both included. Low above high
// leaves it empty, and a negative low, such as the -1 found in an empty set, starts at 0.
void ModulatorSamplerSound::setRange (juce::BigInteger& bits, int low, int high)
{
    bits.clear();

    // Keys and velocities: a stored bound beyond 127 names nothing more.
    for (int i = juce::jmax (0, low); i <= juce::jmin (high, 127); ++i)
        bits.setBit (i);
}

// Applies one stored value to playback without writing it back, except for a computed
// normalisation. Bounds may come in either order: from an empty set, HiKey 64 gives 0 to 64 and
// LoKey 60 then leaves 60 to 64, while LoKey first gives 60 alone and HiKey then extends it to 64.
// A lower bound above the upper one drags it along.
void ModulatorSamplerSound::updateInternalData (const juce::Identifier& id, const juce::var& newValue)
{
    const int n = checkedInt (newValue, 0);

    if (isStreamingProperty (id))
    {
        applyStreamingProperty (id, n);
        return;
    }

    // Keys and velocities from a map, a preset or a script are MIDI values
    // before they reach a range: a bound of 2^31 - 1 or -5 names no more notes
    // than 127 or 0, and the bit sets never grow past 128 bits.
    const int midi = juce::jlimit (0, 127, n);

    // A stored root beyond the keys would overflow the voices' note distance.
    if (id == juce::Identifier ("Root")) rootNote = midi;
    else if (id == juce::Identifier ("HiVel")) setRange (velocityRange, juce::jmin (velocityRange.findNextSetBit (0), midi), midi);
    else if (id == juce::Identifier ("HiKey")) setRange (midiNotes, juce::jmin (midiNotes.findNextSetBit (0), midi), midi);
    else if (id == juce::Identifier ("LoVel")) setRange (velocityRange, midi, juce::jmax (midi, velocityRange.getHighestBit()));
    else if (id == juce::Identifier ("LoKey")) setRange (midiNotes, midi, juce::jmax (midi, midiNotes.getHighestBit()));
    else if (id == juce::Identifier ("Normalized"))
    {
        normalized = n != 0;

        if (normalized)
            computeNormalisation();
        else
            normalizedGain = 1.0f;
    }
    else if (id == juce::Identifier ("RRGroup")) rrGroup = juce::jmin (maxRRGroup, n);
    else if (id == juce::Identifier ("Volume")) gain.exchange (n <= -100 ? 0.0f : std::pow (10.0f, (float) juce::jmin (n, maxVolume) * 0.05f));
    else if (id == juce::Identifier ("Pan"))
    {
        if (n == 0)
        {
            // The centre is set to exactly 1.0, free of rounding from the sine and cosine.
            leftBalanceGain = rightBalanceGain = 1.0f;
        }
        else
        {
            // A constant-power pan scaled so that the centre is unity. At 50 the angle is 3/8 pi,
            // giving about 0.54 left and 1.31 right; at 100 the left is 0 and the right about
            // 1.41.
            const float p = juce::jlimit (-1.0f, 1.0f, (float) n / 100.0f);
            const float a = (p + 1.0f) * juce::MathConstants<float>::pi / 4.0f;
            leftBalanceGain = std::cos (a) * juce::MathConstants<float>::sqrt2;
            rightBalanceGain = std::sin (a) * juce::MathConstants<float>::sqrt2;
        }
    }
    // Within the property's range: a stored pitch of millions of cents is an
    // infinite factor that sends the voice's read position off the sample.
    else if (id == juce::Identifier ("Pitch")) pitchFactor.exchange ((double) std::pow (2.0f, (float) juce::jlimit (-maxPanOrPitch, maxPanOrPitch, n) / 1200.0f));
    else if (isSamplerSoundTableId (id))
    {
        const auto type = id == juce::Identifier ("GainTable") ? EnvelopeTable::Gain
                          : id == juce::Identifier ("PitchTable") ? EnvelopeTable::Pitch
                                                                  : EnvelopeTable::LowPass;
        const auto text = newValue.toString();
        const bool present = envelopes[type].load() != nullptr;

        if (text.isNotEmpty() && present)
        {
            // An existing table is changed in place, so its pointer stays valid for readers and no
            // exchange is needed.
            envelopes[type].load()->restoreFromText (text);
        }
        else if (text.isNotEmpty())
        {
            auto table = std::make_unique<EnvelopeTable> (type, text, this);
            auto* first = soundArray.getFirst().get();
            // Values are computed before the table is installed, so a reader never meets one
            // without values.
            table->rebuildValues (first != nullptr ? first->getFileLength() : 0);
            installEnvelope (type, std::move (table));

            if (type == EnvelopeTable::LowPass)
                if (auto* map = parentMap.get())
                    if (auto* sampler = map->getSampler())
                        sampler->rebuildLowPassFilterSet();
        }
        else if (text.isEmpty() && present)
        {
            installEnvelope (type, nullptr);
        }
    }
    else if (id == juce::Identifier ("LowerVelocityXFade")) lowerVeloXFade = n;
    else if (id == juce::Identifier ("UpperVelocityXFade")) upperVeloXFade = n;
    else
        return;

    // The map loads a new sound whole itself, once its properties are applied.
    if (enableAsyncPropertyChange)
        loadEntireSampleIfMaxPitch();
}

// Switches the samples to a full preload when the highest key plays more than eight times as fast
// as the root, which is over three octaves. With root 60, key 96 gives exactly 8 and keeps
// streaming, while key 97 gives about 8.5 and loads everything. A preload size of -1 stands for
// the whole sample, and a ratio that falls again does not undo it.
void ModulatorSamplerSound::loadEntireSampleIfMaxPitch()
{
    const auto isWhole = [] (const ModulatorSamplerSound& sound)
    {
        for (auto* s : sound.soundArray)
            if (s->getInternalPreloadSize() != -1)
                return false;

        return true;
    };

    if (getMaxPitchRatio() <= 8.0 || isWhole (*this))
        return;

    const auto loadWhole = [] (ModulatorSamplerSound& sound, ModulatorSampler* sampler)
    {
        // Voices are reset before the buffers they may be reading are replaced.
        if (sampler != nullptr)
            sampler->resetVoicesPlaying (sound);

        for (auto* s : sound.soundArray)
            s->setPreloadSize (-1, false);
    };

    auto* map = parentMap.get();
    auto* sampler = map != nullptr ? map->getSampler() : nullptr;

    // A sound of no sampler has no voices that could read its buffers.
    if (sampler == nullptr)
    {
        loadWhole (*this, nullptr);
        return;
    }

    // A weak reference lets the sound be deleted while the job waits; the job then finds null and
    // does nothing.
    juce::WeakReference<ModulatorSamplerSound> weak (this);

    sampler->callOnLoadingThread ([weak, isWhole, loadWhole] (Processor* p)
                                  {
                                      // Sounds leave on this thread: one alive now stays for the job.
                                      ModulatorSamplerSound::Ptr sound (weak.get());

                                      // Checked again because several property changes can queue
                                      // several jobs, and the first to run leaves nothing for the
                                      // others.
                                      if (sound != nullptr && ! isWhole (*sound))
                                          loadWhole (*sound, dynamic_cast<ModulatorSampler*> (p));

                                      return SafeFunctionCall::Done;
                                  });
}

// Takes ownership of the table, or removes the current one when given null. The pointer is
// exchanged before the wait, so a reader arriving later sees the new table and only earlier ones
// can hold the old. The wait is skipped when there is nothing to delete.
void ModulatorSamplerSound::installEnvelope (EnvelopeTable::Type type, std::unique_ptr<EnvelopeTable> table)
{
    std::unique_ptr<EnvelopeTable> old (envelopes[type].exchange (table.release()));

    // A voice that took the old pointer holds the reader count until its block ends.
    while ((old != nullptr || ! retiredEnvelopes.empty()) && envelopeReaders.load() > 0)
        juce::Thread::yield();

    // Tables removed inside their own edit callback are gone from it by now.
    retiredEnvelopes.erase (std::remove_if (retiredEnvelopes.begin(), retiredEnvelopes.end(),
                                            [] (const std::unique_ptr<EnvelopeTable>& e) { return ! e->isInsideCallback(); }),
                            retiredEnvelopes.end());

    // Deleting a table inside its own callback would return into a destroyed object. It is marked
    // retired, which stops its events and timer work, and is kept for a later install to delete.
    if (old != nullptr && old->isInsideCallback())
    {
        old->retire();
        retiredEnvelopes.push_back (std::move (old));
    }
}

// Finds one gain for all mic positions from the loudest of them, which keeps their balance to each
// other.
void ModulatorSamplerSound::computeNormalisation()
{
    if (data.hasProperty ("NormalizedPeak"))
    {
        // Despite its name the property holds the gain and not the peak. Zero, infinite, denormal
        // or NaN values become a gain of 0.
        const float stored = checkedFloat (data.getProperty ("NormalizedPeak"), 0.0f);
        normalizedGain = std::isnormal (stored) ? stored : 0.0f;
        return;
    }

    float peak = 0.0f;

    for (auto* s : soundArray)
    {
        auto reader = s->createReader();

        if (reader == nullptr)
            continue;

        juce::Range<float> levels[2];
        const auto start = (juce::int64) s->getSampleStart();
        // Only the played part is measured, and no further than the file goes: start 1000 in a
        // file of 4000 samples leaves at most 3000. A start past the end gives a length of 0
        // instead of a negative one.
        const auto length = juce::jmin ((juce::int64) s->getSampleLength(), reader->lengthInSamples - start);
        reader->readMaxLevels (start, juce::jmax ((juce::int64) 0, length), levels, 2);

        for (auto& r : levels)
            peak = juce::jmax (peak, std::abs (r.getStart()), std::abs (r.getEnd()));
    }

    // A peak of 0.25 gives a gain of 4. The lower limit of 1 means a peak above full scale is not
    // turned down, the upper one stops near-silence from being raised without bound, and full
    // silence gives 0.
    normalizedGain = peak != 0.0f ? juce::jlimit (1.0f, 1024.0f, 1.0f / peak) : 0.0f;
    // Stored so that the next call can skip reading the files, and without undo because it is
    // derived and not an edit.
    data.setProperty ("NormalizedPeak", (double) normalizedGain, nullptr);
}

void ModulatorSamplerSound::applyStreamingProperty (const juce::Identifier& id, int v)
{
    if (id == juce::Identifier ("SampleState"))
    {
        // Only 1 purges; every other state loads the samples again.
        const bool shouldBePurged = v == 1;

        if (shouldBePurged != purged)
        {
            purged = shouldBePurged;

            for (auto* s : soundArray)
                s->setPurged (shouldBePurged);
        }

        return;
    }

    if (id == juce::Identifier ("Reversed"))
    {
        setReversed (v == 1);
        return;
    }

    for (auto* s : soundArray)
    {
        // An end of INT_MAX means the length is not known yet, so changes to the start, end or
        // start modulation are set without refreshing the preload.
        const bool knownEnd = s->getSampleEnd() != INT_MAX;

        if (id == juce::Identifier ("SampleStart"))
        {
            // While looping, a start at or behind the loop start is ignored, because the sample
            // must begin before its loop.
            if (v != s->getSampleStart() && (! s->isLoopEnabled() || v < s->getLoopStart()))
            {
                s->setSampleStart (v);

                if (knownEnd)
                    s->setPreloadSize (s->getInternalPreloadSize(), true);

                // A loop start inside the preload buffer needs the loop data renewed with it. For
                // a start of 1000 and a buffer of 8192, that is a loop start from 1000 to 9191.
                if (s->getLoopStart() >= v && s->getLoopStart() < v + s->getPreloadBuffer().size())
                    s->loopChanged();
            }
        }
        else if (id == juce::Identifier ("SampleEnd"))
        {
            if (v != s->getSampleEnd() && (! s->isLoopEnabled() || s->getLoopEnd() < v))
            {
                s->setSampleEnd (v);

                if (knownEnd)
                    s->setPreloadSize (s->getInternalPreloadSize(), true);

                if (s->isLoopEnabled())
                    s->loopChanged();
            }
        }
        else if (id == juce::Identifier ("SampleStartMod"))
        {
            if (v != s->getSampleStartModulation())
            {
                s->setSampleStartModulation (v);

                if (knownEnd)
                    s->setPreloadSize (s->getInternalPreloadSize(), true);
            }
        }
        else if (id == juce::Identifier ("LoopEnabled"))
        {
            if ((v == 1) != s->isLoopEnabled())
            {
                s->setLoopEnabled (v == 1);

                if (v == 1 && s->getLoopStart() < s->getSampleStart())
                    s->setLoopStart (s->getSampleStart());
                else if (s->getLoopEnd() > s->getSampleEnd())
                    s->setLoopEnd (s->getSampleEnd());

                s->loopChanged();
            }
        }
        else if (id == juce::Identifier ("LoopStart"))
        {
            if (v != s->getLoopStart())
            {
                // Held at or behind the start this sample has now, so the result depends on the
                // sample start having been applied.
                s->setLoopStart (juce::jmax (v, s->getSampleStart()));
                s->loopChanged();
            }
        }
        else if (id == juce::Identifier ("LoopEnd"))
        {
            if (v != s->getLoopEnd())
            {
                s->setLoopEnd (juce::jmin (v, s->getSampleEnd()));
                s->loopChanged();
            }
        }
        else if (id == juce::Identifier ("LoopXFade"))
        {
            if (v != s->getLoopCrossfade())
            {
                s->setLoopCrossfade (v);
                s->loopChanged();
            }
        }
    }
}

// The speed factor of the highest key against the root: root 60 and key 72 give 2. Both values
// arrive clamped to 0 to 127, which bounds the exponent.
double ModulatorSamplerSound::getMaxPitchRatio() const
{
    if (soundArray.isEmpty())
        return 1.0;

    return std::pow (2.0, ((int) getSampleProperty ("HiKey") - (int) getSampleProperty ("Root")) / 12.0);
}

void ModulatorSamplerSound::setReversed (bool shouldBeReversed)
{
    if (shouldBeReversed == reversed)
        return;

    reversed = shouldBeReversed;

    for (auto* s : soundArray)
    {
        // A sample shared with another sound may already run in this direction and then needs no
        // reload.
        if (s->isReversed() != reversed)
        {
            s->setReversed (reversed);
            s->setPreloadSize (s->getInternalPreloadSize(), true);
            s->loopChanged();
        }
    }
}

// One missing file is enough to silence the whole sound, since appliesToNote reads this flag. Call
// it again after files have been added or moved.
void ModulatorSamplerSound::checkFileReferences()
{
    allFilesExistFlag = true;

    // A file added since the sound was made counts from the next check on.
    for (auto* s : soundArray)
    {
        s->checkFileAgain();

        if (s->isMissing())
            allFilesExistFlag = false;
    }
}

//==============================================================================
juce::String ModulatorSamplerSound::getPropertyAsString (const juce::Identifier& id) const
{
    // The first mic position answers for the whole sound, and without it the text is empty.
    auto* first = getSampleForMicPosition (0);

    if (first == nullptr)
        return {};

    const auto v = getSampleProperty (id);

    if (id == juce::Identifier ("Root") || id == juce::Identifier ("HiKey") || id == juce::Identifier ("LoKey"))
    {
        // The stored value, not the clamped one: a note beyond the keys has no name.
        const int note = checkedInt (data.getProperty (id, v), -1);

        if (! juce::isPositiveAndBelow (note, 128))
            return {};

        static const char* names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
        // Octaves are numbered so that note 60 is C3, which makes note 0 C-2 and note 127 G8.
        return juce::String (names[note % 12]) + juce::String (note / 12 - 2);
    }

    if (id == juce::Identifier ("FileName"))
    {
        if (first->isMonolith())
            return first->getFileName();

        if (first->getMapReference().isNotEmpty())
            return first->getMapReference();

        return first->getFile().getFullPathName();
    }

    if (id == juce::Identifier ("Volume"))
    {
        const float g = getPropertyVolume();
        const float db = g > 0.0f ? 20.0f * std::log10 (g) : -100.0f;
        return juce::String (db > -100.0f ? db : -100.0f, 1) + " dB";
    }

    if (id == juce::Identifier ("Pan"))
    {
        const int pan = checkedInt (v, 0);

        if (pan == 0)
            return "C";

        // The sign becomes a side: -25 reads 25 L.
        return juce::String (std::abs (pan)) + (pan > 0 ? " R" : " L");
    }

    if (id == juce::Identifier ("Normalized"))
        return (bool) v ? "Enabled" : "Disabled";

    if (id == juce::Identifier ("Pitch"))
        return juce::String (checkedInt (v, 0)) + " ct";

    // Reports what the first sample is doing and not the stored value, as the sample state below
    // does too.
    if (id == juce::Identifier ("LoopEnabled"))
        return first->isLoopEnabled() ? "Enabled" : "Disabled";

    if (id == juce::Identifier ("SampleState"))
    {
        // The combined case must be tested first, as either single test would also match it.
        if (first->isMissing() && first->isPurged())
            return "Purged+Missing";

        if (first->isMissing())
            return "Missing";

        return first->isPurged() ? "Purged" : "Normal";
    }

    return v.toString();
}

} // namespace taiv

