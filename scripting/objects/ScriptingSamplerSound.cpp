#include "scripting/objects/ScriptingSamplerSound.h"

#include "core/threads/KillStateHandler.h"
#include "core/util/CheckedNumber.h"
#include "data/AudioFileLength.h"
#include "core/threads/LockHelpers.h"
#include "data/VariantBuffer.h"
#include "sampler/ModulatorSampler.h"
#include "script_objects/DebugInformation.h"
#include "scripting/api/ScriptingApiSampler.h"
#include "scripting/processors/JavascriptProcessor.h"
#include "scripting/processors/ProcessorWithScriptingContent.h"

#include <atomic>
#include <vector>

namespace taiv::ScriptingObjects
{

namespace
{
using V = const juce::var&;

ScriptingSamplerSound* asSound (ApiClass* o) { return static_cast<ScriptingSamplerSound*> (o); }

juce::Identifier idAt (int index) { return ScriptingApi::Sampler::getSampleId (index); }

int propertyIndexOf (V index) { return checkedInt (index, -1); }

// The sound keeps its properties as integers (the file name aside): a value
// that is no finite number has none, and writing it changes nothing.
bool takesValue (const juce::Identifier& id, V value) { return id == idAt (1) || isFiniteNumber (value); }

using KillState = MainControllerBase::KillStateHandler;

/** One copy of a sample handed to another thread. Whoever moves it out of
    Pending first decides: the job (it runs) or the waiting caller (it gave
    up, and the job does nothing when its turn comes). */
struct Duplication : public juce::ReferenceCountedObject
{
    enum State
    {
        Pending,
        Running,
        Finished,
        Abandoned
    };

    bool claim (State newState) noexcept
    {
        int expected = Pending;
        return state.compare_exchange_strong (expected, newState);
    }

    std::atomic<int> state { Pending };
    juce::WaitableEvent finished { true };
    ModulatorSamplerSound::Ptr result;
};

/** Appends a copy of the entry to the sampler's map, building its sound on
    this thread under the sample lock; the sampler's last sound after it. */
ModulatorSamplerSound::Ptr appendCopy (ModulatorSampler& s, const juce::ValueTree& entry)
{
    auto* map = s.getSampleMap();

    if (map == nullptr)
        return nullptr;

    auto* mc = s.getMainController();
    const bool wasSynchronous = map->isSynchronousEdit();
    map->setSynchronousEdit (true);
    ModulatorSamplerSound::Ptr last;

    {
        LockHelpers::ScopedLockByType sampleLock (mc, LockHelpers::Type::SampleLock, mc != nullptr);
        auto tree = map->getValueTree();
        tree.appendChild (entry.createCopy(), mc != nullptr ? mc->getControlUndoManager() : nullptr);
        s.refreshPreloadSizes();

        if (s.getNumSounds() > 0)
            last = dynamic_cast<ModulatorSamplerSound*> (s.getSound (s.getNumSounds() - 1).get());
    }

    map->setSynchronousEdit (wasSynchronous);
    return last;
}

/** The first of the format manager's formats that lists the file's extension
    (compared exactly, case included). */
juce::AudioFormat* writableFormatFor (StreamingSamplerSoundPool* pool, const juce::File& f)
{
    if (pool == nullptr)
        return nullptr;

    auto& formats = pool->getFormatManager();

    for (int i = 0; i < formats.getNumKnownFormats(); ++i)
        if (auto* format = formats.getKnownFormat (i); format->getFileExtensions().contains (f.getFileExtension()))
            return format;

    return nullptr;
}

/** The new audio of one mic position written beside its file, in that file's
    format and settings; null when anything fails (nothing is left behind). */
std::unique_ptr<juce::TemporaryFile> stageMicPosition (const StreamingSamplerSound& stream, const float* const* channels,
                                                      int numChannels, int numSamples)
{
    const auto& target = stream.getFile();
    auto reader = stream.createReader();
    auto* format = writableFormatFor (stream.getPool(), target);

    if (target == juce::File() || reader == nullptr || format == nullptr)
        return nullptr;

    auto staged = std::make_unique<juce::TemporaryFile> (target);
    auto out = std::make_unique<juce::FileOutputStream> (staged->getFile(), 16384);

    if (out->failedToOpen())
        return nullptr;

    std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (out.get(), reader->sampleRate, (unsigned int) numChannels,
                                                                              (int) reader->bitsPerSample, reader->metadataValues, 9));

    if (writer == nullptr)
        return nullptr;

    out.release(); // the writer owns the stream now
    const bool written = writer->writeFromFloatArrays (channels, numChannels, numSamples) && writer->flush();
    writer.reset();

    return written ? std::move (staged) : nullptr;
}
} // namespace

ScriptingSamplerSound::ScriptingSamplerSound (ProcessorWithScriptingContent* owner, ModulatorSampler* s, ModulatorSamplerSound::Ptr so)
    : ConstScriptingObject (owner, 26),
      sampler (s),
      sound (so)
{
    for (int i = 1; i < ScriptingApi::Sampler::numSampleIds; ++i)
        storeConstant (idAt (i).toString(), i);

    addFunction ("get", [] (ApiClass* o, V index) -> juce::var { return asSound (o)->get (propertyIndexOf (index)); });
    addFunction ("set", [] (ApiClass* o, V index, V value) -> juce::var
    {
        asSound (o)->set (propertyIndexOf (index), value);
        return juce::var::undefined();
    });
    addFunction ("getRange", [] (ApiClass* o, V index) -> juce::var { return asSound (o)->getRange (propertyIndexOf (index)); });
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
    addFunction ("replaceAudioFile", [] (ApiClass* o, V audioData) -> juce::var { return asSound (o)->replaceAudioFile (audioData); });
    addFunction ("duplicateSample", [] (ApiClass* o) -> juce::var { return asSound (o)->duplicateSample(); });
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

int ScriptingSamplerSound::getNumChildElements() const
{
    return ScriptingApi::Sampler::numSampleIds + (customObject.isObject() ? 1 : 0);
}

DebugInformationBase::Ptr ScriptingSamplerSound::getChildElement (int index)
{
    if (juce::isPositiveAndBelow (index, ScriptingApi::Sampler::numSampleIds))
    {
        // Weakly: the debugger's entry must not keep a removed sample alive.
        juce::WeakReference<ModulatorSamplerSound> weakSound (sound.get());
        const auto id = idAt (index);

        auto value = [weakSound, id]() -> juce::var
        {
            if (auto* s = weakSound.get())
                return s->getSampleProperty (id);

            return {};
        };

        return new LambdaValueInformation (value, juce::Identifier ("%PARENT%." + id.toString()), {}, 0, {});
    }

    const auto custom = customObject;
    return new LambdaValueInformation ([custom] { return custom; }, juce::Identifier ("%PARENT%.CustomProperties"), {}, 0, {});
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

    return propertyIndexOf (key);
}

juce::var ScriptingSamplerSound::get (int propertyIndex) const
{
    if (sound == nullptr)
        return {};

    if (! juce::isPositiveAndBelow (propertyIndex, ScriptingApi::Sampler::numSampleIds))
        return 0;

    const auto value = sound->getSampleProperty (idAt (propertyIndex));
    return propertyIndex == 1 ? value : juce::var (checkedInt (value, 0));
}

void ScriptingSamplerSound::set (int propertyIndex, const juce::var& newValue)
{
    if (sound != nullptr && juce::isPositiveAndBelow (propertyIndex, ScriptingApi::Sampler::numSampleIds)
        && takesValue (idAt (propertyIndex), newValue))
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
        if (takesValue (nv.name, nv.value))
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

        // The header's length is the file's word: bounded by what the file can hold.
        const auto& file = stream->getFile();
        const auto numChannels = stream->isStereo() ? 2 : 1;
        juce::AudioBuffer<float> audio;
        const auto length = audioFile::readHeld (*reader, file.existsAsFile() ? file.getSize() : -1,
                                                 (int) juce::jmax (1u, reader->numChannels), audio);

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


bool ScriptingSamplerSound::replaceAudioFile (const juce::var& audioData)
{
    auto* list = audioData.getArray();

    if (sound == nullptr || list == nullptr)
        return false;

    const int numMics = sound->getNumMultiMicSamples();
    int numChannels = 0;

    for (int mic = 0; mic < numMics; ++mic)
    {
        auto* stream = sound->getSampleForMicPosition (mic);

        if (stream == nullptr || stream->isMonolith())
            return false;

        numChannels += stream->isStereo() ? 2 : 1;
    }

    if (list->size() != numChannels)
        return false;

    // Every element is a Buffer of the first one's length, tested before
    // anything is written.
    std::vector<const float*> channels;

    for (const auto& element : *list)
    {
        auto* b = juce::VariantBuffer::fromVar (element);

        if (b == nullptr || b->size != juce::VariantBuffer::fromVar (list->getFirst())->size)
            return false;

        channels.push_back (b->getReadPointer());
    }

    const int numSamples = numChannels > 0 ? juce::VariantBuffer::fromVar (list->getFirst())->size : 0;

    // Every mic position's new file is written in full before any original is
    // touched: a failure on a later mic position leaves the earlier ones as
    // they were. The staged files go with their holders unless moved in.
    std::vector<std::unique_ptr<juce::TemporaryFile>> staged;
    size_t c = 0;

    for (int mic = 0; mic < numMics; ++mic)
    {
        auto* stream = sound->getSampleForMicPosition (mic);
        const auto n = stream->isStereo() ? 2 : 1;
        auto file = stageMicPosition (*stream, channels.data() + c, n, numSamples);

        if (file == nullptr)
            return false;

        staged.push_back (std::move (file));
        c += (size_t) n;
    }

    for (int mic = 0; mic < numMics; ++mic)
    {
        // Closed unless a voice streams from it, so the next read opens the new file.
        sound->getSampleForMicPosition (mic)->closeFileHandles();

        if (! staged[(size_t) mic]->overwriteTargetFileWithTemporary())
            return false;
    }

    return true;
}

juce::var ScriptingSamplerSound::duplicateSample (int maxWaitMs)
{
    auto* s = dynamic_cast<ModulatorSampler*> (sampler.get());

    if (sound == nullptr || s == nullptr)
        return {};

    auto* mc = s->getMainController();
    auto* ksh = mc != nullptr ? &mc->getKillStateHandler() : nullptr;
    const auto role = ksh != nullptr ? ksh->getCurrentThread() : KillState::MessageThread;

    // An audio thread may neither wait for the voices to fall silent nor take the sample lock.
    if (role == KillState::AudioThread)
        return {};

    juce::ReferenceCountedObjectPtr<Duplication> job (new Duplication());
    const auto entry = sound->getData().createCopy();

    SafeFunctionCall::Function copy = [job, entry] (Processor* p)
    {
        if (! job->claim (Duplication::Running))
            return SafeFunctionCall::Done;

        job->result = appendCopy (*static_cast<ModulatorSampler*> (p), entry);
        job->state.store (Duplication::Finished);
        job->finished.signal();
        return SafeFunctionCall::Done;
    };

    const bool audioRuns = ksh != nullptr && ksh->isActive() && ksh->getState() != KillState::ShuttingDown;

    if (! audioRuns || LockHelpers::ownsLockOfType (mc, LockHelpers::Type::SampleLock))
    {
        // Nothing to silence, or a thread that already holds the sample lock.
        copy (s);
    }
    else
    {
        const auto start = juce::Time::getMillisecondCounter();

        // The loading thread runs it once the voices are killed (or at once
        // when it is that thread and they are); the ticket queued with it
        // keeps the audio silent until it has run.
        const bool ranAtOnce = ksh->deferToThread (s, copy, KillState::SampleLoadingThread);

        // The loading thread cannot wait for a call queued behind itself.
        if (! ranAtOnce && role != KillState::SampleLoadingThread)
            job->finished.wait (juce::jmax (0, maxWaitMs));

        if (job->claim (Duplication::Abandoned))
            return {};

        // Claimed by the job: it runs with the voices silent and ends on its own.
        job->finished.wait (-1);

        if (auto* jp = dynamic_cast<JavascriptProcessor*> (getScriptProcessor()))
            jp->extendScriptTimeout ((int) (juce::Time::getMillisecondCounter() - start));
    }

    return juce::var (new ScriptingSamplerSound (getScriptProcessor(), s, job->result));
}

} // namespace taiv::ScriptingObjects
