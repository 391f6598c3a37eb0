#include "scripting/api/ScriptingApiSampler.h"

#include "controller/MainController.h"
#include "sampler/ModulatorSampler.h"
#include "sampler/ModulatorSamplerSoundPool.h"
#include "scripting/objects/MidiList.h"

namespace taiv
{
namespace ScriptingApi
{

namespace
{
using V = const juce::var&;

Sampler* asSampler (ApiClass* o) { return static_cast<Sampler*> (o); }

constexpr const char* sampleIdNames[Sampler::numSampleIds] = {
    "ID", "FileName", "Root", "HiKey", "LoKey", "LoVel", "HiVel", "RRGroup", "Volume", "Pan", "Normalized", "Pitch",
    "SampleStart", "SampleEnd", "SampleStartMod", "LoopStart", "LoopEnd", "LoopXFade", "LoopEnabled",
    "LowerVelocityXFade", "UpperVelocityXFade", "SampleState", "Reversed"
};

juce::var undefinedResult() { return juce::var::undefined(); }
} // namespace

Sampler::Sampler (ProcessorWithScriptingContent* owner, ModulatorSampler* s)
    : ConstScriptingObject (owner, 26),
      sampler (s)
{
    addFunction ("enableRoundRobin", [] (ApiClass* o, V on) -> juce::var { asSampler (o)->enableRoundRobin ((bool) on); return undefinedResult(); });
    addFunction ("setActiveGroup", [] (ApiClass* o, V g) -> juce::var { asSampler (o)->setActiveGroup ((int) g); return undefinedResult(); });
    addFunction ("getActiveRRGroup", [] (ApiClass* o) -> juce::var { return asSampler (o)->getActiveRRGroup(); });
    addFunction ("setRRGroupVolume", [] (ApiClass* o, V g, V db) -> juce::var { asSampler (o)->setRRGroupVolume ((int) g, (int) db); return undefinedResult(); });
    addFunction ("setMultiGroupIndex", [] (ApiClass* o, V g, V on) -> juce::var { asSampler (o)->setMultiGroupIndex (g, (bool) on); return undefinedResult(); });
    addFunction ("getRRGroupsForMessage", [] (ApiClass* o, V n, V v) -> juce::var { return asSampler (o)->getRRGroupsForMessage ((int) n, (int) v); });
    addFunction ("refreshRRMap", [] (ApiClass* o) -> juce::var { asSampler (o)->refreshRRMap(); return undefinedResult(); });
    addFunction ("selectSounds", [] (ApiClass* o, V p) -> juce::var { asSampler (o)->selectSounds (p.toString()); return undefinedResult(); });
    addFunction ("getNumSelectedSounds", [] (ApiClass* o) -> juce::var { return asSampler (o)->getNumSelectedSounds(); });

    // The sound-property, mic-position, sample-map and selection-list methods
    // are registered so scripts parse; they answer neutral values until the
    // sound handles arrive.
    addFunction ("setSoundPropertyForSelection", [] (ApiClass*, V, V) -> juce::var { return undefinedResult(); });
    addFunction ("setSoundPropertyForAllSamples", [] (ApiClass*, V, V) -> juce::var { return undefinedResult(); });
    addFunction ("getSoundProperty", [] (ApiClass*, V, V) -> juce::var { return {}; });
    addFunction ("setSoundProperty", [] (ApiClass*, V, V, V) -> juce::var { return undefinedResult(); });
    addFunction ("purgeMicPosition", [] (ApiClass*, V, V) -> juce::var { return undefinedResult(); });
    addFunction ("getMicPositionName", [] (ApiClass*, V) -> juce::var { return juce::String(); });
    addFunction ("getNumMicPositions", [] (ApiClass*) -> juce::var { return 0; });
    addFunction ("isMicPositionPurged", [] (ApiClass*, V) -> juce::var { return false; });

    addFunction ("refreshInterface", [] (ApiClass* o) -> juce::var { asSampler (o)->refreshInterface(); return undefinedResult(); });

    addFunction ("loadSampleMap", [] (ApiClass*, V) -> juce::var { return undefinedResult(); });
    addFunction ("getCurrentSampleMapId", [] (ApiClass*) -> juce::var { return juce::String(); });
    addFunction ("getSampleMapList", [] (ApiClass*) -> juce::var { return juce::Array<juce::var>(); });

    addFunction ("getNumAttributes", [] (ApiClass* o) -> juce::var { return asSampler (o)->getNumAttributes(); });
    addFunction ("getAttribute", [] (ApiClass* o, V i) -> juce::var { return asSampler (o)->getAttribute ((int) i); });
    addFunction ("getAttributeId", [] (ApiClass* o, V i) -> juce::var { return asSampler (o)->getAttributeId ((int) i); });
    addFunction ("getAttributeIndex", [] (ApiClass* o, V id) -> juce::var { return asSampler (o)->getAttributeIndex (id.toString()); });
    addFunction ("setAttribute", [] (ApiClass* o, V i, V v) -> juce::var { asSampler (o)->setAttribute ((int) i, (double) v); return undefinedResult(); });
    addFunction ("isNoteNumberMapped", [] (ApiClass* o, V n) -> juce::var { return asSampler (o)->isNoteNumberMapped ((int) n); });

    addFunction ("loadSampleForAnalysis", [] (ApiClass*, V) -> juce::var { return {}; });
    addFunction ("loadSfzFile", [] (ApiClass*, V) -> juce::var { return {}; });
    addFunction ("setUseStaticMatrix", [] (ApiClass* o, V on) -> juce::var { asSampler (o)->setUseStaticMatrix ((bool) on); return undefinedResult(); });
    addFunction ("setSortByRRGroup", [] (ApiClass* o, V on) -> juce::var { asSampler (o)->setSortByRRGroup ((bool) on); return undefinedResult(); });
    addFunction ("createSelection", [] (ApiClass*, V) -> juce::var { return juce::Array<juce::var>(); });
    addFunction ("createSelectionFromIndexes", [] (ApiClass*, V) -> juce::var { return juce::Array<juce::var>(); });
    addFunction ("createSelectionWithFilter", [] (ApiClass*, V) -> juce::var { return juce::Array<juce::var>(); });
    addFunction ("createListFromGUISelection", [] (ApiClass*) -> juce::var { return {}; });
    addFunction ("createListFromScriptSelection", [] (ApiClass*) -> juce::var { return juce::Array<juce::var>(); });
    addFunction ("saveCurrentSampleMap", [] (ApiClass*, V) -> juce::var { return false; });
    addFunction ("parseSampleFile", [] (ApiClass*, V) -> juce::var { return {}; });
    addFunction ("importSamples", [] (ApiClass*, V, V) -> juce::var { return {}; });
    addFunction ("clearSampleMap", [] (ApiClass*) -> juce::var { return false; });
    addFunction ("setGUISelection", [] (ApiClass*, V, V) -> juce::var { return undefinedResult(); });
    addFunction ("loadSampleMapFromJSON", [] (ApiClass*, V) -> juce::var { return undefinedResult(); });
    addFunction ("loadSampleMapFromBase64", [] (ApiClass*, V) -> juce::var { return undefinedResult(); });
    addFunction ("getSampleMapAsBase64", [] (ApiClass*) -> juce::var { return juce::String(); });
    addFunction ("getAudioWaveformContentAsBase64", [] (ApiClass*, V) -> juce::var { return juce::String(); });

    for (int i = 1; i < numSampleIds; ++i)
        storeConstant (sampleIdNames[i], i);
}

Sampler::~Sampler() = default;

juce::Identifier Sampler::getObjectName() const
{
    static const juce::Identifier name ("Sampler");
    return name;
}

juce::Identifier Sampler::getSampleId (int index)
{
    return juce::isPositiveAndBelow (index, numSampleIds) ? juce::Identifier (sampleIdNames[index]) : juce::Identifier();
}

ModulatorSampler* Sampler::getSampler() const noexcept
{
    return static_cast<ModulatorSampler*> (sampler.get());
}

void Sampler::enableRoundRobin (bool on)
{
    if (auto* s = getSampler())
        s->setRoundRobinEnabled (on);
}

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

    auto factor = gainDb > -100 ? std::pow (10.0f, (float) gainDb * 0.05f) : 0.0f;

    if (! std::isnormal (factor))
        factor = 0.0f;

    if (group == -1)
        group = s->getCurrentRRGroup();

    s->setUseGroupGains (true);
    s->setGroupGain (group, factor);
}

void Sampler::setMultiGroupIndex (const juce::var& groups, bool enabled)
{
    auto* s = getSampler();

    if (s == nullptr || s->isRoundRobinEnabled())
        return;

    if (auto* list = groups.getArray())
    {
        for (auto& g : *list)
            setMultiGroupIndex (juce::var ((int) g), enabled);

        return;
    }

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

    const int g = (int) groups;

    if (g == -1)
    {
        for (int i = 1; i <= ModulatorSampler::numGroupFlags; ++i)
            s->setMultiGroupIndex (i, enabled);

        return;
    }

    // Group 0 would wrap to the last flag: it names no group, so it is ignored.
    if (g == 0)
        return;

    s->setMultiGroupIndex (((g - 1) % ModulatorSampler::numGroupFlags + ModulatorSampler::numGroupFlags) % ModulatorSampler::numGroupFlags + 1, enabled);
}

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

    s->clearRRMap();
    ModulatorSampler::SoundIterator it (s, false);

    while (auto sound = it.getNextSound())
        s->addSoundToRRMap (*sound);
}

void Sampler::selectSounds (const juce::String& pattern)
{
    if (auto* s = getSampler())
        ModulatorSampler::selectSoundsByPattern (pattern, s, soundSelection);
}

int Sampler::getNumSelectedSounds() const
{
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

    auto* s = getSampler();

    for (int i = 0; i < s->Processor::getNumAttributes(); ++i)
        if (s->Processor::getAttributeId (i).toString() == id)
            return i;

    return -1;
}

void Sampler::setAttribute (int index, double value)
{
    if (auto* s = getSampler())
    {
        s->setInternalAttribute (index, (float) value);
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

} // namespace ScriptingApi
} // namespace taiv
