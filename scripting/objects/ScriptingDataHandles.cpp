/*
 * Gives scripts handles to modules and data holders that own audio files, slider packs or display
 * buffers. Each constructor registers script functions that check their arguments and forward to
 * the methods here. The target is fetched and tested on each call, so a missing one leads to a
 * neutral answer such as 0, an empty string or undefined. Sample functions work on the module's
 * first audio file, while the getters taking an index wrap the chosen data in a new script object.
 */
#include "scripting/objects/ScriptingDataHandles.h"

#include "core/util/CheckedNumber.h"
#include "data/MultiChannelAudioBuffer.h"
#include "modules/Processor.h"
#include "scripting/objects/ScriptComplexDataReference.h"

namespace taiv::ScriptingObjects
{

namespace
{
using V = const juce::var&;
using DataType = snex::ExternalData::DataType;

// An unchecked cast: it relies on being given a ScriptingAudioSampleProcessor, as the functions
// registered in that class's constructor do.
ScriptingAudioSampleProcessor* asSampleHandle (ApiClass* o) { return static_cast<ScriptingAudioSampleProcessor*> (o); }

// Casting null gives null, so a module that has gone and a module without external data look the
// same to callers and need one test.
snex::ExternalDataHolder* dataHolderOf (Processor* p) { return dynamic_cast<snex::ExternalDataHolder*> (p); }
} // namespace

//==============================================================================
ScriptingAudioSampleProcessor::ScriptingAudioSampleProcessor (ProcessorWithScriptingContent* owner, Processor* p)
    : ConstScriptingObject (owner, p != nullptr ? p->getNumAttributes() : 0),
      module (p)
{
    nameAfterModuleWithAttributeConstants (p);

    addFunction ("setAttribute", [] (ApiClass* o, V index, V value) -> juce::var
    {
        if (auto* m = asSampleHandle (o)->getModule())
        {
            // A value that is no finite number is dropped before it reaches the module, and no
            // change message is sent for it.
            if (isFiniteNumber (value))
            {
                m->setInternalAttribute (checkedInt (index, -1), checkedFloat (value, 0.0f));
                m->sendPooledChangeMessage();
            }
        }

        return juce::var::undefined();
    });
    addFunction ("getAttribute", [] (ApiClass* o, V index) -> juce::var
    {
        auto* m = asSampleHandle (o)->getModule();
        return m != nullptr ? (double) m->getAttribute (checkedInt (index, -1)) : 0.0;
    });
    addFunction ("getAttributeId", [] (ApiClass* o, V index) -> juce::var
    {
        auto* m = asSampleHandle (o)->getModule();
        return m != nullptr ? m->getAttributeId (checkedInt (index, -1)).toString() : juce::String();
    });
    addFunction ("getAttributeIndex", [] (ApiClass* o, V id) -> juce::var
    {
        // Compares the names as text, one by one, and returns the first match. Without a match or
        // a module the answer is -1.
        if (auto* m = asSampleHandle (o)->getModule())
            for (int i = 0; i < m->getNumAttributes(); ++i)
                if (m->getAttributeId (i).toString() == numberText::toText (id))
                    return i;

        return -1;
    });
    addFunction ("getNumAttributes", [] (ApiClass* o) -> juce::var
    {
        auto* m = asSampleHandle (o)->getModule();
        return m != nullptr ? m->getNumAttributes() : 0;
    });
    addFunction ("setBypassed", [] (ApiClass* o, V shouldBeBypassed) -> juce::var
    {
        if (auto* m = asSampleHandle (o)->getModule())
        {
            m->setBypassed ((bool) shouldBeBypassed, juce::sendNotification);
            m->sendChangeMessage();
        }

        return juce::var::undefined();
    });
    addFunction ("isBypassed", [] (ApiClass* o) -> juce::var
    {
        auto* m = asSampleHandle (o)->getModule();
        return m != nullptr && m->isBypassed();
    });
    addFunction ("getSampleLength", [] (ApiClass* o) -> juce::var { return asSampleHandle (o)->getSampleLength(); });
    addFunction ("getSampleStart", [] (ApiClass* o) -> juce::var { return asSampleHandle (o)->getSampleStart(); });
    addFunction ("setSampleRange", [] (ApiClass* o, V start, V end) -> juce::var
    {
        asSampleHandle (o)->setSampleRange (checkedInt (start, 0, 0), checkedInt (end, 0, 0));
        return juce::var::undefined();
    });
    addFunction ("setFile", [] (ApiClass* o, V name) -> juce::var
    {
        asSampleHandle (o)->setFile (numberText::toText (name));
        return juce::var::undefined();
    });
    addFunction ("getFilename", [] (ApiClass* o) -> juce::var { return asSampleHandle (o)->getFilename(); });
    addFunction ("getAudioFile", [] (ApiClass* o, V index) -> juce::var { return asSampleHandle (o)->getAudioFile (checkedInt (index, -1)); });
}

juce::Identifier ScriptingAudioSampleProcessor::getObjectName() const
{
    static const juce::Identifier name ("AudioSampleProcessor");
    return name;
}

// Common entry for the sample functions. The count is tested before slot 0 is asked for, so a
// holder without audio files yields null, which the callers turn into 0, an empty string or no
// action.
MultiChannelAudioBuffer* ScriptingAudioSampleProcessor::getFirstAudioFile() const
{
    auto* h = dataHolderOf (module.get());
    return h != nullptr && h->getNumDataObjects (DataType::AudioFile) > 0 ? h->getAudioFile (0) : nullptr;
}

// Measures the current range, not the whole file: after setSampleRange (1000, 5000) has taken
// effect, the length is 4000 and getSampleStart gives 1000.
int ScriptingAudioSampleProcessor::getSampleLength() const
{
    auto* b = getFirstAudioFile();
    return b != nullptr ? b->getCurrentRange().getLength() : 0;
}

int ScriptingAudioSampleProcessor::getSampleStart() const
{
    auto* b = getFirstAudioFile();
    return b != nullptr ? b->getCurrentRange().getStart() : 0;
}

void ScriptingAudioSampleProcessor::setSampleRange (int start, int end)
{
    // An end before the start is raised to the start, so 500 and 200 become an empty range at 500
    // rather than a reversed one.
    if (auto* b = getFirstAudioFile())
        b->setRange ({ start, juce::jmax (start, end) });
}

void ScriptingAudioSampleProcessor::setFile (const juce::String& reference)
{
    if (auto* b = getFirstAudioFile())
        b->setFromString (reference);
}

juce::String ScriptingAudioSampleProcessor::getFilename() const
{
    auto* b = getFirstAudioFile();
    return b != nullptr ? b->getAsString() : juce::String();
}

// Reaches any audio slot by index, where the sample functions above stay with the first. The index
// goes to the new object as it is, and -1 stands for an argument that was no usable number. Each
// call makes another object for the same slot.
juce::var ScriptingAudioSampleProcessor::getAudioFile (int index) const
{
    auto* h = dataHolderOf (module.get());
    return h != nullptr ? juce::var (new ScriptAudioFile (getScriptProcessor(), index, h)) : juce::var();
}

//==============================================================================
ScriptSliderPackProcessor::ScriptSliderPackProcessor (ProcessorWithScriptingContent* owner, snex::ExternalDataHolder* holder)
    : ConstScriptingObject (owner, 0),
      module (dynamic_cast<Processor*> (holder))
{
    addFunction ("getSliderPack", [] (ApiClass* o, V index) -> juce::var
    {
        return static_cast<ScriptSliderPackProcessor*> (o)->getSliderPack (checkedInt (index, -1));
    });
}

juce::Identifier ScriptSliderPackProcessor::getObjectName() const
{
    static const juce::Identifier name ("SliderPackProcessor");
    return name;
}

// Works like getAudioFile: undefined without a holder, otherwise a new object for the slot, with
// the index passed on unchecked by this method.
juce::var ScriptSliderPackProcessor::getSliderPack (int index) const
{
    auto* h = dataHolderOf (module.get());
    return h != nullptr ? juce::var (new ScriptSliderPackData (getScriptProcessor(), index, h)) : juce::var();
}

//==============================================================================
ScriptDisplayBufferSource::ScriptDisplayBufferSource (ProcessorWithScriptingContent* owner, snex::ExternalDataHolder* h)
    : ConstScriptingObject (owner, 0),
      holder (h)
{
    addFunction ("getDisplayBuffer", [] (ApiClass* o, V index) -> juce::var
    {
        return static_cast<ScriptDisplayBufferSource*> (o)->getDisplayBuffer (checkedInt (index, -1));
    });
}

juce::Identifier ScriptDisplayBufferSource::getObjectName() const
{
    static const juce::Identifier name ("DisplayBufferSource");
    return name;
}

// Uses the holder directly instead of casting from a module, so a source needn't be a Processor.
juce::var ScriptDisplayBufferSource::getDisplayBuffer (int index) const
{
    auto* h = holder.get();

    // Tests the index before an object is made: with two buffers, 0 and 1 are accepted, while 2 or
    // the fallback -1 gives undefined.
    if (h == nullptr || ! juce::isPositiveAndBelow (index, h->getNumDataObjects (DataType::DisplayBuffer)))
        return {};

    return juce::var (new ScriptRingBuffer (getScriptProcessor(), index, h));
}

} // namespace taiv::ScriptingObjects
