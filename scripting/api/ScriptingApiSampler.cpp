/*
 * Gives scripts control of one sampler: its round-robin groups, sounds, mic positions, attributes
 * and sample map. Script values are turned into plain numbers and texts in a shared method table,
 * and the member functions then do the work, giving a neutral result when the sampler is gone.
 * selectSounds fills a selection kept in the object, and the indexed property methods count within
 * it, so it has to be called before them; the createSelection methods return handles and leave
 * that selection alone. Changes to many sounds are handed to the sampler as deferred jobs and map
 * changes go to its loading thread, so they may take effect after the script call has returned.
 */
#include "scripting/api/ScriptingApiSampler.h"
#include "data/Base64Text.h"
#include "core/util/CheckedNumber.h"
#include "core/util/NumberText.h"
#include "core/util/RegexMatch.h"
#include "core/platform/Platform.h"

#include "controller/MainController.h"
#include "sampler/ModulatorSampler.h"
#include "codec/zstd/ZCompressor.h"
#include "pools/PoolCollection.h"
#include "sampler/ModulatorSamplerSoundPool.h"
#include "sampler/SfzImporter.h"
#include "scripting/objects/ScriptFile.h"
#include "scripting/objects/MidiList.h"
#include "scripting/objects/ScriptingSamplerSound.h"
#include "scripting/objects/WeakCallbackHolder.h"
#include "scripting/processors/ProcessorWithScriptingContent.h"

namespace taiv
{
namespace ScriptingApi
{

namespace
{
using V = const juce::var&;

// The cast is unchecked and relies on the method table being installed by Sampler's constructor.
Sampler* asSampler (ApiClass* o) { return static_cast<Sampler*> (o); }

// The position of a name is its property id, both in getSampleId and in the constants stored for
// scripts, so "Root" is 2. Reordering the list would change what a script's property number means,
// and it needs exactly numSampleIds names, as a shorter list would leave null pointers at its end.
constexpr const char* sampleIdNames[Sampler::numSampleIds] = {
    "ID", "FileName", "Root", "HiKey", "LoKey", "LoVel", "HiVel", "RRGroup", "Volume", "Pan", "Normalized", "Pitch",
    "SampleStart", "SampleEnd", "SampleStartMod", "LoopStart", "LoopEnd", "LoopXFade", "LoopEnabled",
    "LowerVelocityXFade", "UpperVelocityXFade", "SampleState", "Reversed"
};

juce::var undefinedResult() { return juce::var::undefined(); }

/** An index, group or property id; what is no finite number becomes -1, which
    names nothing and gives the method's neutral result. */
int samplerInt (V v) { return checkedInt (v, -1); }

/** A group number, where -1 is the current group: what is no finite number is
    group 0, which names none, and anything below -1 stays below it. */
int samplerGroup (V v) { return checkedInt (v, 0, -2); }

/** The sampler's selection pattern, applied as a malformed expression is (a
    replacing pattern still empties the selection) when it is too long for
    the regular-expression engine's recursive compiler. */
void applySelectionPattern (const juce::String& pattern, ModulatorSampler* s,
                            juce::SelectedItemSet<ModulatorSamplerSound::Ptr>& selection)
{
    // A "sub:" or "add:" pattern changes an existing selection, so when it cannot be applied the
    // selection stays as it was.
    if (pattern.length() <= maxRegexPatternLength)
        ModulatorSampler::selectSoundsByPattern (pattern, s, selection);
    else if (! pattern.startsWith ("sub:") && ! pattern.startsWith ("add:"))
        selection.deselectAll();
}
} // namespace

Sampler::Sampler (ProcessorWithScriptingContent* owner, ModulatorSampler* s)
    : ConstScriptingObject (owner, 26),
      sampler (s)
{
    // Every Sampler object has the same methods: their table and its names are made once.
    static const auto methods = []
    {
        // The table is shared by the Sampler objects, so its lambdas capture nothing and reach
        // their object through the first argument. Conversion of script values belongs here, which
        // lets most member functions work with plain types.
        ApiClass::MethodTable::Ptr t = new ApiClass::MethodTable();
        t->addFunction ("enableRoundRobin", [] (ApiClass* o, V on) -> juce::var { asSampler (o)->enableRoundRobin ((bool) on); return undefinedResult(); });
        t->addFunction ("setActiveGroup", [] (ApiClass* o, V g) -> juce::var { asSampler (o)->setActiveGroup (samplerGroup (g)); return undefinedResult(); });
        t->addFunction ("getActiveRRGroup", [] (ApiClass* o) -> juce::var { return asSampler (o)->getActiveRRGroup(); });
        t->addFunction ("setRRGroupVolume", [] (ApiClass* o, V g, V db) -> juce::var { asSampler (o)->setRRGroupVolume (samplerGroup (g), checkedInt (db, 0)); return undefinedResult(); });
        t->addFunction ("setMultiGroupIndex", [] (ApiClass* o, V g, V on) -> juce::var { asSampler (o)->setMultiGroupIndex (g, (bool) on); return undefinedResult(); });
        t->addFunction ("getRRGroupsForMessage", [] (ApiClass* o, V n, V v) -> juce::var { return asSampler (o)->getRRGroupsForMessage (samplerInt (n), samplerInt (v)); });
        t->addFunction ("refreshRRMap", [] (ApiClass* o) -> juce::var { asSampler (o)->refreshRRMap(); return undefinedResult(); });
        t->addFunction ("selectSounds", [] (ApiClass* o, V p) -> juce::var { asSampler (o)->selectSounds (numberText::toText (p)); return undefinedResult(); });
        t->addFunction ("getNumSelectedSounds", [] (ApiClass* o) -> juce::var { return asSampler (o)->getNumSelectedSounds(); });

        // Sound properties and mic positions.
        t->addFunction ("setSoundPropertyForSelection", [] (ApiClass* o, V p, V v) -> juce::var { asSampler (o)->setSoundPropertyForSelection (samplerInt (p), v); return undefinedResult(); });
        t->addFunction ("setSoundPropertyForAllSamples", [] (ApiClass* o, V p, V v) -> juce::var { asSampler (o)->setSoundPropertyForAllSamples (samplerInt (p), v); return undefinedResult(); });
        t->addFunction ("getSoundProperty", [] (ApiClass* o, V p, V i) -> juce::var { return asSampler (o)->getSoundProperty (samplerInt (p), samplerInt (i)); });
        t->addFunction ("setSoundProperty", [] (ApiClass* o, V i, V p, V v) -> juce::var { asSampler (o)->setSoundProperty (samplerInt (i), samplerInt (p), v); return undefinedResult(); });
        t->addFunction ("purgeMicPosition", [] (ApiClass* o, V n, V p) -> juce::var { asSampler (o)->purgeMicPosition (numberText::toText (n), (bool) p); return undefinedResult(); });
        t->addFunction ("getMicPositionName", [] (ApiClass* o, V i) -> juce::var { return asSampler (o)->getMicPositionName (samplerInt (i)); });
        t->addFunction ("getNumMicPositions", [] (ApiClass* o) -> juce::var
        {
            auto* s = asSampler (o)->getSampler();
            return s != nullptr ? s->getNumMicPositions() : 0;
        });
        // A position counts as purged when its channel is not enabled. An index outside the
        // sampler's positions answers false, the same as a position that is loaded.
        t->addFunction ("isMicPositionPurged", [] (ApiClass* o, V i) -> juce::var
        {
            auto* s = asSampler (o)->getSampler();
            return s != nullptr && juce::isPositiveAndBelow (samplerInt (i), s->getNumMicPositions()) && ! s->getChannelData (samplerInt (i)).enabled;
        });

        t->addFunction ("refreshInterface", [] (ApiClass* o) -> juce::var { asSampler (o)->refreshInterface(); return undefinedResult(); });

        t->addFunction ("loadSampleMap", [] (ApiClass* o, V name) -> juce::var { asSampler (o)->loadSampleMap (numberText::toText (name)); return undefinedResult(); });
        t->addFunction ("getCurrentSampleMapId", [] (ApiClass* o) -> juce::var
        {
            auto* s = asSampler (o)->getSampler();
            return s != nullptr && s->getSampleMap() != nullptr ? s->getSampleMap()->getId().toString() : juce::String();
        });
        t->addFunction ("getSampleMapList", [] (ApiClass* o) -> juce::var
        {
            // Needs no sampler: the project's maps, sorted by character codes.
            juce::StringArray names;
            // Each link from the script processor to the pool may be null, and the answer is then
            // an empty list and not an error.
            auto* sp = asSampler (o)->getScriptProcessor();
            auto* mc = sp != nullptr ? asMainController (sp->getOwnerProcessor().getMainController()) : nullptr;

            if (auto* maps = mc != nullptr ? mc->getCurrentSampleMapPool() : nullptr)
                for (const auto& r : maps->getListOfAllReferences (true))
                    if (r.isValid())
                        names.addIfNotAlreadyThere (r.getReferenceString());

            std::sort (names.begin(), names.end(), [] (const juce::String& a, const juce::String& b) { return a.compare (b) < 0; });

            juce::Array<juce::var> list;

            for (auto& n : names)
                list.add (n);

            return list;
        });

        t->addFunction ("getNumAttributes", [] (ApiClass* o) -> juce::var { return asSampler (o)->getNumAttributes(); });
        t->addFunction ("getAttribute", [] (ApiClass* o, V i) -> juce::var { return asSampler (o)->getAttribute (samplerInt (i)); });
        t->addFunction ("getAttributeId", [] (ApiClass* o, V i) -> juce::var { return asSampler (o)->getAttributeId (samplerInt (i)); });
        t->addFunction ("getAttributeIndex", [] (ApiClass* o, V id) -> juce::var { return asSampler (o)->getAttributeIndex (numberText::toText (id)); });
        // NaN serves as the mark for a value that is no number: setAttribute tests for a finite
        // value and drops it, where a fallback of 0 would overwrite the attribute.
        t->addFunction ("setAttribute", [] (ApiClass* o, V i, V v) -> juce::var { asSampler (o)->setAttribute (samplerInt (i), checkedDouble (v, std::numeric_limits<double>::quiet_NaN())); return undefinedResult(); });
        t->addFunction ("isNoteNumberMapped", [] (ApiClass* o, V n) -> juce::var { return asSampler (o)->isNoteNumberMapped (samplerInt (n)); });

        t->addFunction ("loadSampleForAnalysis", [] (ApiClass* o, V i) -> juce::var { return asSampler (o)->loadSampleForAnalysis (samplerInt (i)); });
        t->addFunction ("loadSfzFile", [] (ApiClass* o, V file) -> juce::var { return asSampler (o)->loadSfzFile (file); });
        t->addFunction ("setUseStaticMatrix", [] (ApiClass* o, V on) -> juce::var { asSampler (o)->setUseStaticMatrix ((bool) on); return undefinedResult(); });
        t->addFunction ("setSortByRRGroup", [] (ApiClass* o, V on) -> juce::var { asSampler (o)->setSortByRRGroup ((bool) on); return undefinedResult(); });
        t->addFunction ("createSelection", [] (ApiClass* o, V p) -> juce::var { return asSampler (o)->createSelection (numberText::toText (p)); });
        t->addFunction ("createSelectionFromIndexes", [] (ApiClass* o, V i) -> juce::var { return asSampler (o)->createSelectionFromIndexes (i); });
        t->addFunction ("createSelectionWithFilter", [] (ApiClass* o, V f) -> juce::var { return asSampler (o)->createSelectionWithFilter (f); });
        t->addFunction ("createListFromGUISelection", [] (ApiClass*) -> juce::var { return {}; });
        t->addFunction ("createListFromScriptSelection", [] (ApiClass* o) -> juce::var { return asSampler (o)->createListFromScriptSelection(); });
        t->addFunction ("saveCurrentSampleMap", [] (ApiClass*, V) -> juce::var { return false; });
        t->addFunction ("parseSampleFile", [] (ApiClass* o, V file) -> juce::var { return asSampler (o)->parseSampleFile (file); });
        t->addFunction ("importSamples", [] (ApiClass*, V, V) -> juce::var { return {}; });
        t->addFunction ("clearSampleMap", [] (ApiClass* o) -> juce::var { return asSampler (o)->clearSampleMap(); });
        t->addFunction ("setGUISelection", [] (ApiClass*, V, V) -> juce::var { return undefinedResult(); });
        t->addFunction ("loadSampleMapFromJSON", [] (ApiClass* o, V json) -> juce::var { asSampler (o)->loadSampleMapFromJSON (json); return undefinedResult(); });
        t->addFunction ("loadSampleMapFromBase64", [] (ApiClass* o, V text) -> juce::var { asSampler (o)->loadSampleMapFromBase64 (numberText::toText (text)); return undefinedResult(); });
        t->addFunction ("getSampleMapAsBase64", [] (ApiClass* o) -> juce::var { return asSampler (o)->getSampleMapAsBase64(); });
        t->addFunction ("getAudioWaveformContentAsBase64", [] (ApiClass* o, V state) -> juce::var { return asSampler (o)->getAudioWaveformContentAsBase64 (state); });
        return t;
    }();

    useMethods (methods);

    // Starts at 1, so scripts get no constant for "ID". The number 0 is still a valid property
    // index for the property methods.
    for (int i = 1; i < numSampleIds; ++i)
        storeConstant (sampleIdNames[i], i);
}

Sampler::~Sampler() = default;

juce::Identifier Sampler::getObjectName() const
{
    static const juce::Identifier name ("Sampler");
    return name;
}

// An index outside the table gives a null identifier, so callers that write a property check the
// range first.
juce::Identifier Sampler::getSampleId (int index)
{
    return juce::isPositiveAndBelow (index, numSampleIds) ? juce::Identifier (sampleIdNames[index]) : juce::Identifier();
}

// Can be null, so the result has to be tested on each call and not kept by the script object.
ModulatorSampler* Sampler::getSampler() const noexcept
{
    return static_cast<ModulatorSampler*> (sampler.get());
}

void Sampler::enableRoundRobin (bool on)
{
    if (auto* s = getSampler())
        s->setRoundRobinEnabled (on);
}

// Manual choice of a group applies only while round robin is off; otherwise the call is ignored.
// Groups count from 1, so with 4 groups the number 4 is accepted and 5 is dropped.
void Sampler::setActiveGroup (int group)
{
    auto* s = getSampler();

    if (s == nullptr || s->isRoundRobinEnabled() || group > s->getRRGroupAmount())
        return;

    s->setCurrentRRGroup (group);
}

int Sampler::getActiveRRGroup() const
{
    auto* s = getSampler();
    return s != nullptr ? s->getCurrentRRGroup() : 0;
}

void Sampler::setRRGroupVolume (int group, int gainDb)
{
    auto* s = getSampler();

    if (s == nullptr)
        return;

    // Turns decibels into a gain factor, 10 to the power of dB / 20: 0 gives 1.0, -6 gives about
    // 0.501, and -100 or less is full silence.
    auto factor = gainDb > -100 ? std::pow (10.0f, (float) gainDb * 0.05f) : 0.0f;

    // Catches what the power can run into: 1000 dB would be 10 to the 50th, which is infinite as a
    // float, and becomes silence instead of reaching the audio. Zero is not a normal number either
    // and stays 0.
    if (! std::isnormal (factor))
        factor = 0.0f;

    // The current group is looked up at the time of the call, so a later group change does not
    // move the gain along.
    if (group == -1)
        group = s->getCurrentRRGroup();

    // Setting one group's volume also switches the group gains on for the sampler as a whole.
    s->setUseGroupGains (true);
    s->setGroupGain (group, factor);
}

// Accepts a list of group numbers, a MidiList with a state per slot, or a single number, tested in
// that order. Like setActiveGroup it does nothing while round robin is on.
void Sampler::setMultiGroupIndex (const juce::var& groups, bool enabled)
{
    auto* s = getSampler();

    if (s == nullptr || s->isRoundRobinEnabled())
        return;

    if (auto* list = groups.getArray())
    {
        // Elements are turned into numbers before the call to itself, so the recursion goes one
        // level deep even for nested lists.
        for (auto& g : *list)
            setMultiGroupIndex (juce::var (samplerInt (g)), enabled);

        return;
    }

    // A MidiList hands over its 128 values in one step, together with the count of slots that
    // differ from -1. The values themselves are the state, so the enabled argument plays no part
    // here.
    if (auto* midiList = dynamic_cast<ScriptingObjects::MidiList*> (groups.getObject()))
    {
        std::array<int, 128> state {};
        int numSet = 0;

        for (int i = 0; i < 128; ++i)
        {
            state[(size_t) i] = (int) midiList->getValue (i);
            numSet += state[(size_t) i] != -1 ? 1 : 0;
        }

        s->setMultiGroupState (state.data(), numSet);
        return;
    }

    if (groups.isObject())
        return;

    // What is no number names no group (as group 0 does); the lowest int
    // is left out, as g - 1 below would overflow.
    const int g = checkedInt (groups, 0, std::numeric_limits<int>::min() + 1);

    // As a single number, -1 addresses the whole set of flags, which count from 1 to
    // numGroupFlags.
    if (g == -1)
    {
        for (int i = 1; i <= ModulatorSampler::numGroupFlags; ++i)
            s->setMultiGroupIndex (i, enabled);

        return;
    }

    // Group 0 would wrap to the last flag: it names no group, so it is ignored.
    if (g == 0)
        return;

    // Wraps the group into 1 to numGroupFlags. The modulo is taken twice because % keeps the sign
    // of a negative number in C++. If there were 8 flags, group 9 would give 8 % 8 + 1 = 1, and
    // group -2 would give (-3 + 8) % 8 + 1 = 6.
    s->setMultiGroupIndex (((g - 1) % ModulatorSampler::numGroupFlags + ModulatorSampler::numGroupFlags) % ModulatorSampler::numGroupFlags + 1, enabled);
}

// The results differ by cause: 0 when there is no sampler or round robin is on, -1 when the note
// or velocity lies outside 0 to 127. The range test also guards the table access below.
int Sampler::getRRGroupsForMessage (int note, int velocity) const
{
    auto* s = getSampler();

    if (s == nullptr || s->isRoundRobinEnabled())
        return 0;

    if (! juce::isPositiveAndBelow (note, 128) || ! juce::isPositiveAndBelow (velocity, 128))
        return -1;

    return (int) s->getRRMap()[(size_t) note][(size_t) velocity];
}

void Sampler::refreshRRMap()
{
    auto* s = getSampler();

    if (s == nullptr || s->isRoundRobinEnabled())
        return;

    // The map is emptied before the sounds are added again, so that sounds which have moved or
    // gone leave no entries behind.
    s->clearRRMap();
    ModulatorSampler::SoundIterator it (s, false);

    while (auto sound = it.getNextSound())
        s->addSoundToRRMap (*sound);
}

// The result stays in soundSelection until the next call, and its order defines the sound indexes
// used by getSoundProperty, setSoundProperty and loadSampleForAnalysis.
void Sampler::selectSounds (const juce::String& pattern)
{
    if (auto* s = getSampler())
        applySelectionPattern (pattern, s, soundSelection);
}

int Sampler::getNumSelectedSounds() const
{
    // -1 means there is no sampler, while 0 means the pattern matched nothing.
    return getSampler() != nullptr ? soundSelection.getNumSelected() : -1;
}

void Sampler::refreshInterface()
{
    if (auto* s = getSampler())
        s->sendChangeMessage();
}

int Sampler::getNumAttributes() const
{
    return checkValidObject() ? getSampler()->getNumAttributes() : 0;
}

juce::var Sampler::getAttribute (int index) const
{
    auto* s = getSampler();
    return s != nullptr ? juce::var ((double) s->getAttribute (index)) : juce::var();
}

juce::String Sampler::getAttributeId (int index) const
{
    return checkValidObject() ? getSampler()->getAttributeId (index).toString() : juce::String();
}

int Sampler::getAttributeIndex (const juce::String& id) const
{
    if (! checkValidObject())
        return -1;

    // The qualified calls use Processor's own versions and bypass overrides in the sampler, so the
    // count and the names come from the same list. The comparison is case-sensitive, and the first
    // match wins.
    auto* s = getSampler();

    for (int i = 0; i < s->Processor::getNumAttributes(); ++i)
        if (s->Processor::getAttributeId (i).toString() == id)
            return i;

    return -1;
}

void Sampler::setAttribute (int index, double value)
{
    // What is no finite number leaves the attribute as it is.
    if (auto* s = getSampler(); s != nullptr && std::isfinite (value))
    {
        // A finite double can still be too large for a float, such as 1e300. The limits keep the
        // conversion within the float range.
        s->setInternalAttribute (index, checkedFloat<float> (value, 0.0f, -std::numeric_limits<float>::max(),
                                                             std::numeric_limits<float>::max()));
        s->sendPooledChangeMessage();
    }
}

bool Sampler::isNoteNumberMapped (int note) const
{
    auto* s = getSampler();
    return s != nullptr && s->isNoteNumberMapped (note);
}

void Sampler::setUseStaticMatrix (bool on)
{
    if (auto* s = getSampler())
        s->setUseStaticMatrix (on);
}

void Sampler::setSortByRRGroup (bool on)
{
    if (auto* s = getSampler())
        s->setSortByRRGroup (on);
}


//==============================================================================
ModulatorSamplerSound* Sampler::selectedSound (int index) const
{
    // The index counts within the script's selection, not within the sample map: with three
    // selected sounds, 0 to 2 are valid and other numbers give null. The selection holds the
    // reference to the sound, so the raw pointer should not be kept beyond a change of selection.
    if (! juce::isPositiveAndBelow (index, soundSelection.getNumSelected()))
        return nullptr;

    return soundSelection.getSelectedItem (index).get();
}

juce::var Sampler::getSoundProperty (int propertyIndex, int soundIndex) const
{
    auto* sound = getSampler() != nullptr ? selectedSound (soundIndex) : nullptr;

    if (sound == nullptr)
        return {};

    // A missing sound gives a void value, but an unknown property of an existing sound gives 0.
    return juce::isPositiveAndBelow (propertyIndex, numSampleIds) ? sound->getSampleProperty (getSampleId (propertyIndex)) : juce::var (0);
}

void Sampler::setSoundProperty (int soundIndex, int propertyIndex, const juce::var& value)
{
    auto* sound = getSampler() != nullptr ? selectedSound (soundIndex) : nullptr;

    // Writes at once on the calling thread, unlike the two methods below, which hand their work to
    // the sampler.
    if (sound != nullptr && juce::isPositiveAndBelow (propertyIndex, numSampleIds))
        sound->setSampleProperty (getSampleId (propertyIndex), value, false);
}

void Sampler::setSoundPropertyForSelection (int propertyIndex, const juce::var& value)
{
    auto* s = getSampler();

    if (s == nullptr || ! juce::isPositiveAndBelow (propertyIndex, numSampleIds))
        return;

    // The selection of this call, whatever the script selects meanwhile.
    auto sounds = soundSelection.getItemArray();
    const auto id = getSampleId (propertyIndex);

    // The job has its own copies of the sounds, the id and the value and does not capture this, so
    // it does not depend on the script object still existing when it runs.
    s->deferIfJobsQueued ([sounds, id, value] (Processor*)
    {
        for (auto& sound : sounds)
            if (sound != nullptr)
                sound->setSampleProperty (id, value, false);

        return SafeFunctionCall::Done;
    });
}

void Sampler::setSoundPropertyForAllSamples (int propertyIndex, const juce::var& value)
{
    auto* s = getSampler();

    if (s == nullptr || ! juce::isPositiveAndBelow (propertyIndex, numSampleIds))
        return;

    const auto id = getSampleId (propertyIndex);

    // No sounds are captured here: they are visited when the job runs, so sounds added between the
    // call and the job are changed too. setSoundPropertyForSelection fixes its sounds at the call
    // instead.
    s->deferIfJobsQueued ([id, value] (Processor* p)
    {
        auto* sampler = static_cast<ModulatorSampler*> (p);
        ModulatorSampler::SoundIterator it (sampler);

        // Without the lock (a load is writing) the sounds are visited as they are.
        if (! it.holdsLock())
        {
            // The count is read again on each pass, since the list may change without the lock,
            // and a sound that is missing or of another type is skipped.
            for (int i = 0; i < sampler->getNumSounds(); ++i)
                if (auto* sound = dynamic_cast<ModulatorSamplerSound*> (sampler->getSound (i).get()))
                    sound->setSampleProperty (id, value, false);

            return SafeFunctionCall::Done;
        }

        while (auto sound = it.getNextSound())
            sound->setSampleProperty (id, value, false);

        return SafeFunctionCall::Done;
    });
}

// A static matrix counts as multi-mic even with one position. Otherwise a sampler with exactly one
// position has no names to offer and nothing to purge.
bool Sampler::isMultiMic() const
{
    auto* s = getSampler();
    return s != nullptr && (s->isUsingStaticMatrix() || s->getNumMicPositions() != 1);
}

juce::String Sampler::getMicPositionName (int index) const
{
    auto* s = getSampler();

    if (s == nullptr || ! isMultiMic())
        return {};

    // An index outside the positions falls back to the first one's name, so an empty text is not
    // the sign of a bad index.
    return s->getChannelSuffix (juce::isPositiveAndBelow (index, s->getNumMicPositions()) ? index : 0);
}

void Sampler::purgeMicPosition (const juce::String& name, bool shouldBePurged)
{
    if (name.isEmpty())
        return;

    auto* s = getSampler();

    if (s == nullptr || ! isMultiMic())
        return;

    for (int i = 0; i < s->getNumMicPositions(); ++i)
    {
        // Positions are found by exact channel suffix, and the first match ends the search. A name
        // that matches none has no effect.
        if (s->getChannelSuffix (i) != name)
            continue;

        s->deferIfJobsQueued ([i, shouldBePurged] (Processor* p)
        {
            auto* sampler = static_cast<ModulatorSampler*> (p);

            // enabled and purged are opposites, so equal values mean that a change is due: purging
            // (true) an enabled channel (true) calls setMicEnabled with false. If the channel is
            // already in the wanted state, nothing is called. The test sits in the job so that it
            // sees the state at that time.
            if (i < 8 && sampler->getChannelData (i).enabled == shouldBePurged)
                sampler->setMicEnabled (i, ! shouldBePurged);

            return SafeFunctionCall::Done;
        });

        return;
    }
}

juce::var Sampler::loadSampleForAnalysis (int index) const
{
    auto* sound = getSampler() != nullptr ? selectedSound (index) : nullptr;

    if (sound == nullptr)
        return {};

    // The handle exists for this call only, to reuse its loading code; the counted pointer deletes
    // it on return, after the buffers have been handed out.
    juce::ReferenceCountedObjectPtr<ScriptingObjects::ScriptingSamplerSound> handle (
        new ScriptingObjects::ScriptingSamplerSound (getScriptProcessor(), getSampler(), sound));
    return handle->loadIntoBufferArray();
}

// The returned var holds the reference to the new handle. The sound may be null, which
// createSelectionFromIndexes uses for an index without a sound.
juce::var Sampler::makeHandle (ModulatorSamplerSound::Ptr sound) const
{
    return juce::var (new ScriptingObjects::ScriptingSamplerSound (getScriptProcessor(), getSampler(), sound));
}

juce::var Sampler::createSelection (const juce::String& pattern) const
{
    auto* s = getSampler();

    if (s == nullptr)
        return {};

    // The pattern works on a local selection that starts empty, so the sounds chosen with
    // selectSounds stay as they are.
    juce::SelectedItemSet<ModulatorSamplerSound::Ptr> selection;
    applySelectionPattern (pattern, s, selection);

    juce::Array<juce::var> list;

    for (auto& sound : selection)
        list.add (makeHandle (sound));

    return list;
}

// Takes a list of indexes, a single index, or -1 for the sampler's whole set of sounds. These
// indexes count within the sampler and not within the script's selection.
juce::var Sampler::createSelectionFromIndexes (const juce::var& indexes) const
{
    auto* s = getSampler();

    if (s == nullptr)
        return {};

    const auto soundAt = [s] (int index) -> ModulatorSamplerSound::Ptr
    {
        if (! juce::isPositiveAndBelow (index, s->getNumSounds()))
            return nullptr;

        return dynamic_cast<ModulatorSamplerSound*> (s->getSound (index).get());
    };

    juce::Array<juce::var> list;

    if (auto* a = indexes.getArray())
    {
        // Each entry produces one handle, even when its index has no sound, so positions in the
        // result match those in the argument. Inside a list, -1 is such an index and does not mean
        // the whole set.
        for (const auto& v : *a)
            list.add (makeHandle (soundAt (samplerInt (v))));

        return list;
    }

    // Only integer types pass: a double such as 2.0 or a text gives an empty list.
    if (! (indexes.isInt() || indexes.isInt64()))
        return list;

    const auto index = checkedInt (indexes, -1);

    if (index != -1)
    {
        list.add (makeHandle (soundAt (index)));
        return list;
    }

    for (int i = 0; i < s->getNumSounds(); ++i)
        list.add (makeHandle (soundAt (i)));

    return list;
}

juce::var Sampler::createSelectionWithFilter (const juce::var& filter) const
{
    auto* s = getSampler();

    if (s == nullptr)
        return {};

    juce::Array<juce::var> list;
    juce::Array<ModulatorSamplerSound::Ptr> sounds;

    {
        // The sounds are collected first, and the iterator ends with this block. The script
        // function is called afterwards, so it does not run while the iterator holds its lock.
        ModulatorSampler::SoundIterator it (s);

        while (auto sound = it.getNextSound())
            sounds.add (sound);
    }

    WeakCallbackHolder callback (getScriptProcessor(), filter, 0);

    if (sounds.isEmpty() || ! callback.isCallable())
        return list;

    for (auto& sound : sounds)
    {
        auto handle = makeHandle (sound);
        // The filter function gets no arguments; it reads the sound through this, which is bound
        // anew for each sound before the call.
        callback.bindThisObject (dynamic_cast<DebugableObjectBase*> (handle.getObject()));

        juce::var result;
        const auto r = callback.callSynchronously (nullptr, 0, &result);

        // An error in the filter function ends the whole search, and the handles found so far are
        // dropped with it.
        if (r.failed())
            throw r.getErrorMessage();

        // A result that does not read as a number counts as 0 and leaves the sound out.
        if (checkedInt (result, 0) != 0)
            list.add (handle);
    }

    return list;
}

juce::var Sampler::createListFromScriptSelection() const
{
    if (getSampler() == nullptr)
        return {};

    // The list is a snapshot with its own handles: a later selectSounds does not change it.
    juce::Array<juce::var> list;

    for (auto& sound : soundSelection)
        list.add (makeHandle (sound));

    return list;
}


//==============================================================================
namespace
{
/** What the map's stored forms carry exactly: a text, a finite number, a
    bool or nothing. An object, a function or undefined is lost when the map
    is stored, a NaN has no text JUCE can write, an infinity read back is no
    longer equal to itself, and the stored tree's reader refuses a text that
    JUCE's number conversion overflows on (and with it the whole state). */
bool isStorableSampleValue (const juce::var& v)
{
    if (v.isDouble())
        return isFiniteNumber (v);

    if (v.isString())
        return numberText::juceReadsSafely (v.toString());

    return v.isVoid() || v.isInt() || v.isInt64() || v.isBool();
}
} // namespace

// Builds a map from a list of objects, one sample per element. An invalid tree means refusal: the
// error text is set for an unsuitable property, but not when the description is no list. An empty
// list is accepted and gives a valid map without samples.
juce::ValueTree Sampler::sampleMapFromJSON (const juce::var& description, juce::String* error)
{
    if (! description.isArray())
        return {};

    juce::ValueTree map ("samplemap");
    map.setProperty ("ID", "CustomJSON", nullptr);
    map.setProperty ("SaveMode", 0, nullptr);
    map.setProperty ("RRGroupAmount", 1, nullptr);
    map.setProperty ("MicPositions", ";", nullptr);

    for (const auto& element : *description.getArray())
    {
        juce::ValueTree sample ("sample");

        // An element that is no object still adds a sample, made of the default values below.
        if (auto* o = element.getDynamicObject(); o != nullptr && ! element.isArray())
            for (const auto& nv : o->getProperties())
            {
                // One unsuitable value refuses the whole description, so a map is never built from
                // part of it.
                if (! isStorableSampleValue (nv.value))
                {
                    if (error != nullptr)
                        *error = "The sample property " + nv.name.toString()
                               + " must be a text, a finite number or a bool";

                    return {};
                }

                sample.setProperty (nv.name, nv.value, nullptr);
            }

        // Defaults fill only what the element left out. With just LoKey = 60, the sample covers
        // keys 60 to 127 and velocities 0 to 127, with root 64 and group 1.
        for (const auto& [id, value] : { std::pair<const char*, int> { "LoVel", 0 }, { "HiVel", 127 }, { "LoKey", 0 },
                                         { "HiKey", 127 }, { "Root", 64 }, { "RRGroup", 1 } })
            if (! sample.hasProperty (id))
                sample.setProperty (id, value, nullptr);

        map.appendChild (sample, nullptr);
    }

    return map;
}

// The tree is compressed and then written in JUCE's own text form, which puts the byte count in
// front and is not standard Base64. sampleMapFromText reads it back. A failed compression gives an
// empty text.
juce::String Sampler::sampleMapToText (const juce::ValueTree& map)
{
    zstd::ZCompressor<zstd::NoDictionaryProvider<void>> compressor;
    juce::MemoryBlock block;

    if (compressor.compress (map, block).failed())
        return {};

    return block.toBase64Encoding();
}

// Undoes sampleMapToText in reverse order: text to bytes, then bytes to tree. A failure in either
// step gives an invalid tree, which the caller has to test.
juce::ValueTree Sampler::sampleMapFromText (const juce::String& text)
{
    juce::MemoryBlock block;

    // The stated size is checked before anything is sized from it.
    if (Base64Text::decode (text, block) != Base64Text::Result::ok)
        return {};

    zstd::ZCompressor<zstd::NoDictionaryProvider<void>> compressor;
    juce::ValueTree map;

    if (compressor.expand (block, map).failed())
        return {};

    return map;
}

void Sampler::loadSampleMapTree (const juce::ValueTree& map)
{
    auto* s = getSampler();

    if (s == nullptr)
        return;

    // The captured ValueTree refers to the same data as the caller's, so the caller must not
    // change the map after this call. The sample map is fetched inside the job, as it may be
    // missing by then.
    s->callOnLoadingThread ([map] (Processor* p)
    {
        if (auto* sm = static_cast<ModulatorSampler*> (p)->getSampleMap())
            sm->loadFromValueTree (map);

        return SafeFunctionCall::Done;
    });
}

void Sampler::loadSampleMap (const juce::String& name)
{
    auto* s = getSampler();

    if (s == nullptr || name.isEmpty())
        return;

    const PoolHelpers::Reference ref (s->getMainController(), name, FileHandlerBase::SampleMaps);

    // An absolute path has to exist as a file already; other references only have to be valid. A
    // refused name leaves the current map loaded and gives no error.
    if (! ref.isValid() || (ref.isAbsoluteFile() && ! ref.getFile().existsAsFile()))
        return;

    s->callOnLoadingThread ([ref] (Processor* p)
    {
        auto* sampler = static_cast<ModulatorSampler*> (p);
        auto* sm = sampler->getSampleMap();

        // The comparison is made when the job runs, so it sees the map in use at that time. A map
        // that is already loaded is not loaded again.
        if (sm != nullptr && sm->getReference().getHashCode() != ref.getHashCode())
            sampler->loadSampleMap (ref);

        return SafeFunctionCall::Done;
    });
}

void Sampler::loadSampleMapFromJSON (const juce::var& description)
{
    // A value that is no list is ignored silently, while a list with an unsuitable property stops
    // the script with an error. This test also ensures that the error text is set whenever the
    // tree comes back invalid.
    if (! description.isArray())
        return;

    juce::String error;
    const auto map = sampleMapFromJSON (description, &error);

    // A refused description leaves the current map as it is.
    if (! map.isValid())
        throw error;

    loadSampleMapTree (map);
}

void Sampler::loadSampleMapFromBase64 (const juce::String& text)
{
    auto* s = getSampler();

    if (s == nullptr)
        return;

    // Decoded where the map changes; undecodable text leaves an empty map,
    // never a map without a tree (which every later write would miss).
    s->callOnLoadingThread ([text] (Processor* p)
    {
        if (auto* sm = static_cast<ModulatorSampler*> (p)->getSampleMap())
        {
            const auto map = sampleMapFromText (text);
            sm->loadFromValueTree (map.isValid() ? map : juce::ValueTree ("samplemap"));
        }

        return SafeFunctionCall::Done;
    });
}

juce::String Sampler::getSampleMapAsBase64() const
{
    auto* s = getSampler();

    if (s == nullptr || s->getSampleMap() == nullptr)
        return {};

    // The tree is read on the calling thread, so a map change still waiting on the loading thread
    // is not part of the text. loadSampleMapFromBase64 accepts the result.
    return sampleMapToText (s->getSampleMap()->getValueTree());
}

bool Sampler::clearSampleMap()
{
    auto* s = getSampler();

    if (s == nullptr)
        return false;

    s->callOnLoadingThread ([] (Processor* p)
    {
        if (auto* sm = static_cast<ModulatorSampler*> (p)->getSampleMap())
            sm->clear (juce::sendNotificationAsync);

        return SafeFunctionCall::Done;
    });

    // true means that the clearing was handed over, not that the map is already empty.
    return true;
}

// The result is an error text, or a void value on success. Parsing happens during the call, so its
// errors can be returned; only the finished map goes to the loading thread.
juce::var Sampler::loadSfzFile (const juce::var& fileOrPath)
{
    auto* s = getSampler();
    const auto f = fileOf (fileOrPath);

    if (s == nullptr || ! f.existsAsFile())
        return "Unknown error";

    juce::ValueTree map;

    try
    {
        SfzImporter importer (f);
        map = importer.convertToSampleMap();
    }
    catch (const SfzImporter::SfzParsingError& e)
    {
        // The parser's exception ends here and becomes the returned text, so the script goes on
        // running.
        return e.toString();
    }

    if (! map.isValid())
        return "No sample content";

    // The name is set before the hand-over, as the tree must not be altered once the loading job
    // holds it.
    map.setProperty ("ID", "CustomSFZ", nullptr);
    loadSampleMapTree (map);
    return {};
}

// Accepts a file object or a text that starts with "/" or "~". Another text, such as
// "drums/kick.wav", gives an empty file, which the callers treat as no file.
juce::File Sampler::fileOf (const juce::var& fileOrPath)
{
    if (auto* sf = dynamic_cast<ScriptingObjects::ScriptFile*> (fileOrPath.getObject()))
        return sf->getFile();

    if (const auto text = numberText::toText (fileOrPath); text.startsWith ("/") || text.startsWith ("~"))
        return platform::fileOfAbsolutePath (text);

    return {};
}

juce::var Sampler::parseSampleFile (const juce::var& fileOrPath) const
{
    auto* s = getSampler();
    const auto f = fileOf (fileOrPath);

    if (s == nullptr || f == juce::File())
        return {};

    const auto entry = ModulatorSampler::parseSampleFile (s->getMainController(), f);

    if (! entry.isValid())
        return {};

    // The entry's properties are copied into a plain object, so a script can change the result
    // without affecting the tree. The var returned below takes over the reference to it.
    auto* o = new juce::DynamicObject();

    for (int i = 0; i < entry.getNumProperties(); ++i)
        o->setProperty (entry.getPropertyName (i), entry.getProperty (entry.getPropertyName (i)));

    return juce::var (o);
}

// Describes one audio file as a map with a single sample and returns it as text. When "data" is no
// absolute path the list stays empty, and the text is that of a map without samples.
juce::String Sampler::getAudioWaveformContentAsBase64 (const juce::var& state) const
{
    const auto path = state.getProperty ("data", juce::String()).toString();
    juce::Array<juce::var> description;

    if (path.startsWith ("/") || path.startsWith ("~"))
    {
        const auto start = checkedInt (state.getProperty ("rangeStart", 0), 0);
        const auto end = checkedInt (state.getProperty ("rangeEnd", 0), 0);
        auto entry = parseSampleFile (path);

        if (auto* o = entry.getDynamicObject())
        {
            // 0 counts as not given, so the value found in the file's own entry stays. With
            // rangeStart 0 and rangeEnd 1000, only SampleEnd is replaced.
            if (start != 0)
                o->setProperty ("SampleStart", start);

            if (end != 0)
                o->setProperty ("SampleEnd", end);
        }

        // If the file could not be parsed, the entry is void, and sampleMapFromJSON turns it into
        // a sample that has just the default values.
        description.add (entry);
    }

    return sampleMapToText (sampleMapFromJSON (description));
}

} // namespace ScriptingApi
} // namespace taiv
