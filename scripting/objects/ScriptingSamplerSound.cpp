#include "scripting/objects/ScriptingSamplerSound.h"

#include "data/VariantBuffer.h"
#include "sampler/ModulatorSampler.h"
#include "scripting/api/ScriptingApiSampler.h"

namespace taiv::ScriptingObjects
{

namespace
{
using V = const juce::var&;

ScriptingSamplerSound* asSound (ApiClass* o) { return static_cast<ScriptingSamplerSound*> (o); }

juce::Identifier idAt (int index) { return ScriptingApi::Sampler::getSampleId (index); }
} // namespace

ScriptingSamplerSound::ScriptingSamplerSound (ProcessorWithScriptingContent* owner, ModulatorSampler* s, ModulatorSamplerSound::Ptr so)
    : ConstScriptingObject (owner, 26),
      sampler (s),
      sound (so)
{
    for (int i = 1; i < ScriptingApi::Sampler::numSampleIds; ++i)
        storeConstant (idAt (i).toString(), i);

    addFunction ("get", [] (ApiClass* o, V index) -> juce::var { return asSound (o)->get ((int) index); });
    addFunction ("set", [] (ApiClass* o, V index, V value) -> juce::var
    {
        asSound (o)->set ((int) index, value);
        return juce::var::undefined();
    });
    addFunction ("getRange", [] (ApiClass* o, V index) -> juce::var { return asSound (o)->getRange ((int) index); });
    addFunction ("setFromJSON", [] (ApiClass* o, V object) -> juce::var
    {
        asSound (o)->setFromJSON (object);
        return juce::var::undefined();
    });
    addFunction ("getSampleRate", [] (ApiClass* o) -> juce::var
    {
        auto* s = asSound (o)->getSound();
        auto* first = s != nullptr && s->getNumMultiMicSamples() > 0 ? s->getSampleForMicPosition (0) : nullptr;
        return first != nullptr ? juce::var (first->getSampleRate()) : juce::var();
    });
    addFunction ("getCustomProperties", [] (ApiClass* o) -> juce::var { return asSound (o)->getCustomProperties(); });
    addFunction ("refersToSameSample", [] (ApiClass* o, V other) -> juce::var { return asSound (o)->refersToSameSample (other); });
    addFunction ("loadIntoBufferArray", [] (ApiClass* o) -> juce::var { return asSound (o)->loadIntoBufferArray(); });
    // Writing sample files and copying samples are not offered yet: the
    // calls are accepted and change nothing.
    addFunction ("replaceAudioFile", [] (ApiClass*, V) -> juce::var { return false; });
    addFunction ("duplicateSample", [] (ApiClass*) -> juce::var { return {}; });
    addFunction ("deleteSample", [] (ApiClass*) -> juce::var { return juce::var::undefined(); });
}

ScriptingSamplerSound::~ScriptingSamplerSound() = default;

juce::Identifier ScriptingSamplerSound::getObjectName() const
{
    static const juce::Identifier name ("Sample");
    return name;
}

juce::String ScriptingSamplerSound::getDebugValue() const
{
    return sound != nullptr ? sound->getPropertyAsString (idAt (1)) : juce::String();
}

int ScriptingSamplerSound::resolveIndex (const juce::var& key) const
{
    if (key.isString())
    {
        for (int i = 0; i < ScriptingApi::Sampler::numSampleIds; ++i)
            if (idAt (i).toString() == key.toString())
                return i;

        return -1;
    }

    return (int) key;
}

juce::var ScriptingSamplerSound::get (int propertyIndex) const
{
    if (sound == nullptr)
        return {};

    if (! juce::isPositiveAndBelow (propertyIndex, ScriptingApi::Sampler::numSampleIds))
        return 0;

    const auto value = sound->getSampleProperty (idAt (propertyIndex));
    return propertyIndex == 1 ? value : juce::var ((int) value);
}

void ScriptingSamplerSound::set (int propertyIndex, const juce::var& newValue)
{
    if (sound != nullptr && juce::isPositiveAndBelow (propertyIndex, ScriptingApi::Sampler::numSampleIds))
        sound->setSampleProperty (idAt (propertyIndex), newValue, true);
}

juce::var ScriptingSamplerSound::getRange (int propertyIndex) const
{
    if (sound == nullptr)
        return {};

    const auto r = sound->getPropertyRange (idAt (propertyIndex));
    return juce::Array<juce::var> { r.getStart(), r.getEnd() };
}

void ScriptingSamplerSound::setFromJSON (const juce::var& object)
{
    auto* o = object.getDynamicObject();

    if (sound == nullptr || o == nullptr || object.isArray())
        return;

    for (const auto& nv : o->getProperties())
        sound->setSampleProperty (nv.name, nv.value, true);
}

juce::var ScriptingSamplerSound::getCustomProperties()
{
    if (! customObject.isObject())
        customObject = juce::var (new juce::DynamicObject());

    return customObject;
}

bool ScriptingSamplerSound::refersToSameSample (const juce::var& other) const
{
    auto* o = dynamic_cast<ScriptingSamplerSound*> (other.getObject());
    return o != nullptr && o->sound.get() == sound.get();
}

juce::var ScriptingSamplerSound::loadIntoBufferArray() const
{
    juce::Array<juce::var> buffers;

    if (sound == nullptr)
        return buffers;

    for (int mic = 0; mic < sound->getNumMultiMicSamples(); ++mic)
    {
        auto* stream = sound->getSampleForMicPosition (mic);

        if (stream == nullptr)
            continue;

        auto reader = stream->createReader();

        if (reader == nullptr)
            continue;

        const auto length = (int) std::min<juce::int64> (reader->lengthInSamples, (juce::int64) std::numeric_limits<int>::max());
        const auto numChannels = stream->isStereo() ? 2 : 1;
        juce::AudioBuffer<float> audio ((int) juce::jmax (1u, reader->numChannels), length);
        reader->read (&audio, 0, length, 0, true, true);

        for (int c = 0; c < numChannels; ++c)
        {
            auto* b = new juce::VariantBuffer (length);
            juce::var keep (b);

            if (length > 0)
                juce::FloatVectorOperations::copy (b->getWritePointer(), audio.getReadPointer (juce::jmin (c, audio.getNumChannels() - 1)), length);

            buffers.add (keep);
        }
    }

    return buffers;
}

} // namespace taiv::ScriptingObjects
