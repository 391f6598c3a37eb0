/*
 * Lets scripts and node networks produce modulation values in three shapes: one value per started
 * voice, one signal for the whole sound, and an envelope per voice. An incoming event is first
 * copied and bound to the script's Message object, then handed to a network or a callback, and
 * unbound again. Audio-side code tries its locks and goes on without waiting: networkLock guards
 * the active network, the script lock guards the engine and lastResult. In the two block-rendering
 * modulators an active network also takes over the attributes, which otherwise map to the script's
 * components. The note-on must reach handleEvent before startVoice, which reads the stored copy.
 */
#include "scripting/processors/JavascriptModulators.h"

#include "core/threads/JavascriptThreadPool.h"
#include "core/threads/LockHelpers.h"
#include "controller/MainController.h"
#include "core/util/CheckedNumber.h"
#include "dsp_network/DspNetwork.h"
#include "dsp_network/Parameter.h"
#include "dsp_network/hosts/NetworkVoiceBlock.h"
#include "scripting/api/ScriptingApiFileSystem.h"
#include "scripting/api/ScriptingApiSettings.h"
#include "modules/ModulatorSynth.h"
#include "modules/ModuleTreeQueries.h"
#include "scripting/engine/RootObject.h"
#include "scripting/objects/DspFactory.h"


namespace taiv
{

namespace
{
// Builds the list of editor state names in a fixed order. The envelope's two callbacks, for
// example, give contentShown, onInitOpen, onControlOpen, externalPopupShown. The loop dereferences
// each snippet, so the constructors must fill their snippet array before they call this.
void addEditorStates (juce::Array<juce::Identifier>& list, const std::unique_ptr<JavascriptProcessor::SnippetDocument>* snippets, int num)
{
    list.add ("contentShown");

    for (int i = 0; i < num; ++i)
        list.add (snippets[i]->getCallbackName().toString() + "Open");

    list.add ("externalPopupShown");
}
} // namespace

//==============================================================================
ScriptModulatorObjects::ScriptModulatorObjects (JavascriptProcessor& p, ProcessorWithScriptingContent& c, Processor& m)
    : processor (p), content (c), module (m)
{
}

ScriptModulatorObjects::~ScriptModulatorObjects() = default;

// Makes a fresh set of API objects and hands them to the engine, which must already exist.
// Message, Engine and Synth are also kept as members: bindEvent and startVoice reach Message and
// Synth later from outside the script.
void ScriptModulatorObjects::registerApiClasses()
{
    messageObject = new ScriptingApi::Message (&content);
    engineObject = new ScriptingApi::Engine (&content);
    // Message has to exist before this line, as Synth receives its pointer. The cast yields null
    // when the parent found is not a ModulatorSynth, and Synth is then built with that null.
    synthObject = new ScriptingApi::Synth (nullptr, messageObject.get(),
                                           dynamic_cast<ModulatorSynth*> (ModuleTreeQueries::findParentProcessor (&module, true)));

    auto* engine = processor.getScriptEngine();
    engine->getRootObject()->setProperty ("Content", juce::var (content.getScriptingContent()));
    engine->addApiObject (messageObject.get());
    engine->addApiObject (engineObject.get());
    engine->addApiObject (new ScriptingApi::Console (&content));
    engine->addApiObject (new ScriptingApi::ModulatorApi (&content, &module));
    engine->addApiObject (synthObject.get());
}

// Stores the event and points Message at the stored copy, so the pointer stays valid after the
// caller's event is gone. With trackKeys the note counter follows along: all-notes-off clears it,
// other events go to handleNoteCounter, and artificial events are left out so that they don't
// alter the count.
void ScriptModulatorObjects::bindEvent (const TaivEvent& e, bool trackKeys) noexcept
{
    // A copy: the chain's event may be gone when onVoiceStart reads it.
    boundEvent = e;

    // Null as long as registerApiClasses has not run; events that come earlier are stored but not
    // shown to a script.
    if (messageObject != nullptr)
        messageObject->setMessage (nullptr, &boundEvent);

    if (! trackKeys || synthObject == nullptr || e.isArtificial())
        return;

    if (e.isAllNotesOff())
        synthObject->clearNoteCounter();
    else
        synthObject->handleNoteCounter (e);
}

// Takes the event away from Message but leaves boundEvent as it is. That is what lets rebindEvent
// bring the same event back later.
void ScriptModulatorObjects::releaseEvent() noexcept
{
    if (messageObject != nullptr)
        messageObject->setMessage (nullptr, nullptr);
}

// Shows the last bound event again without touching the note counter; going through bindEvent a
// second time would count the same key twice.
void ScriptModulatorObjects::rebindEvent() noexcept
{
    if (messageObject != nullptr)
        messageObject->setMessage (nullptr, &boundEvent);
}

//==============================================================================
using JVS = JavascriptVoiceStartModulator;

JVS::JavascriptVoiceStartModulator (MainController* mc, const juce::String& id, int numVoices, Modulation::Mode m)
    : Modulation (m),
      JavascriptProcessor (mc, *this),
      ProcessorWithScriptingContent (mc, *this),
      VoiceStartModulator (mc, id, numVoices)
{
    setContent (new ScriptingApi::Content (this));

    snippets[onInit] = std::make_unique<SnippetDocument> ("onInit");
    snippets[onVoiceStart] = std::make_unique<SnippetDocument> ("onVoiceStart", "voiceIndex");
    snippets[onVoiceStop] = std::make_unique<SnippetDocument> ("onVoiceStop", "voiceIndex");
    snippets[onController] = std::make_unique<SnippetDocument> ("onController");
    snippets[onControl] = std::make_unique<SnippetDocument> ("onControl", "number value");

    addEditorStates (editorStateIdentifiers, snippets.data(), numCallbacks);
}

// Script tasks hold a plain pointer to the processor, so it leaves the script thread before
// anything is torn down. Clearing masterReference then turns remaining weak references null while
// the members still exist.
JVS::~JavascriptVoiceStartModulator()
{
    detachFromScriptThread();
    masterReference.clear();

    if (auto* c = getScriptingContent())
        c->releaseComponentScriptObjects();
}

void JVS::registerModuleCreator()
{
    ModuleCatalogue::setCreator ("ScriptVoiceStartModulator", [] (const ModuleCatalogue::CreationContext& c) -> Processor*
    {
        return new JavascriptVoiceStartModulator (asMainController (c.mainController), c.id, c.numVoices, (Modulation::Mode) c.modulationMode);
    });
}

juce::Path JVS::getSymbol() const { return createScriptSymbol(); }

// An index outside the callbacks, negative ones included, gives null instead of reading past the
// array.
JavascriptProcessor::SnippetDocument* JVS::getSnippet (int index)
{
    return juce::isPositiveAndBelow (index, (int) numCallbacks) ? snippets[(size_t) index].get() : nullptr;
}

const JavascriptProcessor::SnippetDocument* JVS::getSnippet (int index) const
{
    return juce::isPositiveAndBelow (index, (int) numCallbacks) ? snippets[(size_t) index].get() : nullptr;
}

void JVS::registerApiClasses() { objects.registerApiClasses(); }

juce::ValueTree JVS::exportAsValueTree() const
{
    auto v = VoiceStartModulator::exportAsValueTree();

    if (auto* c = getScriptingContent())
        v.appendChild (c->exportAsValueTree(), nullptr);

    saveScript (v);
    return v;
}

// Restores in the order module, script, content. The same order is kept in the other two
// modulators.
void JVS::restoreFromValueTree (const juce::ValueTree& v)
{
    VoiceStartModulator::restoreFromValueTree (v);
    restoreScript (v);
    restoreContent (v);
}

// Asks onVoiceStart for the value of a new voice and stores it in voiceValues. If the callback is
// inactive, the script lock is busy or there is no engine, the previous lastStartValue is used
// again: after voice 3 got 0.7, a voice 4 started under a busy lock gets 0.7 too.
float JVS::startVoice (int voiceIndex)
{
    if (isSnippetActive (onVoiceStart))
    {
        if (auto* synth = objects.getSynthObject())
            synth->resetVoiceValues (voiceIndex);

        // Control callbacks run the same engine elsewhere: a busy lock keeps the last value.
        const LockHelpers::ScopedScriptTryLock sl (getControllerOfScript());

        if (sl.isLocked())
        {
            if (auto* engine = getScriptEngine())
            {
                // Message reads the note-on that started the voice.
                objects.rebindEvent();
                setCallbackParameter (onVoiceStart, 0, voiceIndex);
                const auto result = engine->runCallbackByIndex (onVoiceStart, &lastResult);
                objects.releaseEvent();
                // A callback that returns nothing counts as 0, so the value of an earlier voice
                // isn't carried over after a run that did happen.
                lastStartValue = result.isVoid() || result.isUndefined() ? 0.0f : checkedFloat (result, 0.0f);
            }
        }
    }

    if (juce::isPositiveAndBelow (voiceIndex, (int) voiceValues.size()))
        voiceValues[(size_t) voiceIndex] = lastStartValue;

    return lastStartValue;
}

// Binds the event, then runs onVoiceStop for a note-off or onController for a controller. A
// note-on runs no callback here: its copy stays in boundEvent until startVoice shows it to
// onVoiceStart.
void JVS::handleEvent (const TaivEvent& e)
{
    objects.bindEvent (e, true);

    const auto callback = e.isNoteOff() ? (int) onVoiceStop : e.isController() ? (int) onController : -1;

    if (callback != -1 && isSnippetActive (callback))
    {
        // A busy lock drops this callback for good, it is not queued. The note counter was already
        // updated by bindEvent, so it stays right even then.
        const LockHelpers::ScopedScriptTryLock sl (getControllerOfScript());

        if (auto* engine = sl.isLocked() ? getScriptEngine() : nullptr)
        {
            if (callback == onVoiceStop)
                setCallbackParameter (onVoiceStop, 0, 0);

            engine->runCallbackByIndex (callback, &lastResult);
        }
    }

    objects.releaseEvent();
}

//==============================================================================
using JTV = JavascriptTimeVariantModulator;

// The base is built with a single voice because this modulator renders one signal shared by the
// voices; its creator therefore passes no voice count.
JTV::JavascriptTimeVariantModulator (MainController* mc, const juce::String& id, Modulation::Mode m)
    : Modulation (m),
      JavascriptProcessor (mc, *this),
      ProcessorWithScriptingContent (mc, *this),
      TimeVariantModulator (mc, id, 1)
{
    setContent (new ScriptingApi::Content (this));

    snippets[onInit] = std::make_unique<SnippetDocument> ("onInit");
    snippets[prepareToPlayCallback] = std::make_unique<SnippetDocument> ("prepareToPlay", "sampleRate samplesPerBlock");
    snippets[processBlockCallback] = std::make_unique<SnippetDocument> ("processBlock", "buffer");
    snippets[onNoteOn] = std::make_unique<SnippetDocument> ("onNoteOn");
    snippets[onNoteOff] = std::make_unique<SnippetDocument> ("onNoteOff");
    snippets[onController] = std::make_unique<SnippetDocument> ("onController");
    snippets[onControl] = std::make_unique<SnippetDocument> ("onControl", "number value");

    addEditorStates (editorStateIdentifiers, snippets.data(), numCallbacks);
}

JTV::~JavascriptTimeVariantModulator()
{
    detachFromScriptThread();
    masterReference.clear();

    if (auto* c = getScriptingContent())
        c->releaseComponentScriptObjects();

    // Both hold a reference to the same buffer object, so both are let go here.
    valueBufferVar = juce::var();
    valueBuffer = nullptr;
}

void JTV::registerModuleCreator()
{
    ModuleCatalogue::setCreator ("ScriptTimeVariantModulator", [] (const ModuleCatalogue::CreationContext& c) -> Processor*
    {
        return new JavascriptTimeVariantModulator (asMainController (c.mainController), c.id, (Modulation::Mode) c.modulationMode);
    });
}

juce::Path JTV::getSymbol() const { return createScriptSymbol(); }

JavascriptProcessor::SnippetDocument* JTV::getSnippet (int index)
{
    return juce::isPositiveAndBelow (index, (int) numCallbacks) ? snippets[(size_t) index].get() : nullptr;
}

const JavascriptProcessor::SnippetDocument* JTV::getSnippet (int index) const
{
    return juce::isPositiveAndBelow (index, (int) numCallbacks) ? snippets[(size_t) index].get() : nullptr;
}

void JTV::registerApiClasses()
{
    objects.registerApiClasses();

    auto* engine = getScriptEngine();
    engine->getRootObject()->setProperty ("Libraries", juce::var (new DspFactory::LibraryLoader (this)));
    engine->getRootObject()->setProperty ("Buffer", juce::var (new juce::VariantBuffer::Factory()));
}

// A new script may have made another network and another prepareToPlay callback, and neither has
// seen the current rate and block size. Running the preparation again gives them both.
void JTV::postCompileCallback()
{
    prepareToPlay (getSampleRate(), getLargestBlockSize());
}

juce::ValueTree JTV::exportAsValueTree() const
{
    auto v = TimeVariantModulator::exportAsValueTree();

    if (auto* c = getScriptingContent())
        v.appendChild (c->exportAsValueTree(), nullptr);

    saveScript (v);
    return v;
}

void JTV::restoreFromValueTree (const juce::ValueTree& v)
{
    TimeVariantModulator::restoreFromValueTree (v);
    restoreScript (v);
    restoreContent (v);
}

// Null without an active network or without a root node. The attribute methods take null as the
// sign to use the script's components instead.
scriptnode::NodeBase* JTV::getRootOfNetwork() const
{
    auto* n = getActiveNetwork();
    return n != nullptr ? n->getRootNode() : nullptr;
}

// While a network has a root, the index counts that root's parameters. One that doesn't exist
// reads as 0 and does not fall back to the component with the same index.
float JTV::getAttribute (int index) const
{
    if (auto* root = getRootOfNetwork())
    {
        auto* p = root->getParameterFromIndex (index);
        return p != nullptr ? checkedFloat (p->getValue(), 0.0f) : 0.0f;
    }

    return getControlValue (index);
}

void JTV::setInternalAttribute (int index, float newValue)
{
    if (auto* root = getRootOfNetwork())
    {
        // A host's NaN would reach the network's nodes as it is.
        if (auto* p = root->getParameterFromIndex (index); p != nullptr && std::isfinite (newValue))
            p->setValueAsync ((double) newValue);

        // Returns even when the value was dropped or the parameter is missing, so a component
        // never receives a value meant for the network.
        return;
    }

    setControlValue (index, newValue);
}

juce::Identifier JTV::getAttributeId (int index) const
{
    if (auto* root = getRootOfNetwork())
    {
        auto* p = root->getParameterFromIndex (index);
        return p != nullptr ? juce::Identifier (p->getId()) : juce::Identifier();
    }

    return getContentParameterIdentifier (index);
}

int JTV::getNumAttributes() const
{
    if (auto* root = getRootOfNetwork())
        return root->getNumParameters();

    return getNumScriptParameters();
}

// Prepares the base, then the active network, then the buffer object the script sees, and runs the
// script's prepareToPlay last, when the others are ready.
void JTV::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    TimeVariantModulator::prepareToPlay (sampleRate, samplesPerBlock);

    if (auto* n = getActiveNetwork())
    {
        n->prepareToPlay (sampleRate, (double) samplesPerBlock);

        // The modulation signal has one channel. A network that comes up with two is set to one
        // and prepared a second time with the rate and block size it reports; a mono network is
        // prepared once.
        if (n->getCurrentSpecs().numChannels != 1)
        {
            const auto specs = n->getCurrentSpecs();
            n->setNumChannels (1);
            n->prepareToPlay (specs.sampleRate, (double) specs.blockSize);
        }
    }

    // The script's buffer points into internalBuffer and owns no samples. Its length is held
    // between 0 and the samples present: a block size of 512 over 256 samples gives 256.
    if (internalBuffer.getNumChannels() > 0)
        valueBuffer->referToData (internalBuffer.getWritePointer (0), juce::jmax (0, juce::jmin (samplesPerBlock, internalBuffer.getNumSamples())));

    // Wrapped once here so that calculateBlock can pass the same var for each block and just move
    // the buffer inside it.
    valueBufferVar = juce::var (valueBuffer.get());

    if (! isSnippetActive (prepareToPlayCallback))
        return;

    const LockHelpers::ScopedLockByType sl (getControllerOfScript(), LockHelpers::Type::ScriptLock);

    // A preparation on air holds the audio lock, under which the script lock
    // is never waited for (a compile holds it and waits for the audio lock):
    // the callback runs next on the script thread instead, under its lock.
    if (sl.wasRefused())
    {
        // Rate and block size are captured by value because this call has returned by the time the
        // task runs. A script error goes to lastResult; the task itself reports ok.
        getMainController()->getJavascriptThreadPool().pushTask (JavascriptThreadPool::Task::HighPriority, this,
            [sampleRate, samplesPerBlock] (JavascriptProcessor* p)
            {
                if (auto* m = dynamic_cast<JTV*> (p))
                    m->runPrepareCallback (sampleRate, samplesPerBlock);

                return juce::Result::ok();
            });
        return;
    }

    runPrepareCallback (sampleRate, samplesPerBlock);
}

// The caller must have the script lock, since the engine, the callback's arguments and lastResult
// are shared with the other callbacks. A failure left in lastResult keeps calculateBlock from
// running processBlock for as long as it stays there.
void JTV::runPrepareCallback (double sampleRate, int samplesPerBlock)
{
    if (auto* engine = getScriptEngine())
    {
        setCallbackParameter (prepareToPlayCallback, 0, sampleRate);
        setCallbackParameter (prepareToPlayCallback, 1, samplesPerBlock);
        engine->runCallbackByIndex (prepareToPlayCallback, &lastResult);
    }
}

// Fills one stretch of internalBuffer, from the network if there is one and otherwise from the
// script's processBlock. A stretch that doesn't fit is skipped: start 384 with 256 samples ends at
// 640 and is refused by a buffer of 512.
void JTV::calculateBlock (int startSample, int numSamples)
{
    if (internalBuffer.getNumChannels() == 0 || numSamples <= 0 || internalBuffer.getNumSamples() < startSample + numSamples)
        return;

    auto* values = internalBuffer.getWritePointer (0, startSample);

    {
        // The inner scope ends before the script lock is tried, so the two locks are not held
        // together here.
        ReadWriteSpinLock::ScopedTryReadLock sl (networkLock);

        if (! sl.ok())
        {
            // A writer edits the networks: with one there are zeros, without
            // one the script path may still run below.
            juce::FloatVectorOperations::clear (values, numSamples);
            return;
        }

        if (auto* n = activeNetworkForAudio)
        {
            // Cleared before the network is entered: if entry is refused, the root is missing or
            // the network has errors, the block stays at zero.
            juce::FloatVectorOperations::clear (values, numSamples);
            scriptnode::DspNetwork::AudioEntry entry (*n);

            if (auto* root = entry.ok() ? n->getRootNode() : nullptr; root != nullptr && n->getErrorList().isEmpty())
            {
                float* channels[1] = { values };
                scriptnode::ProcessBlockData d;
                d.channels = channels;
                d.numChannels = 1;
                d.numSamples = numSamples;
                root->process (d);
            }

            // Keeps the network's output in the modulation range: 1.3 becomes 1.0 and -0.2 becomes
            // 0. The return after it means that processBlock doesn't run beside a network.
            juce::FloatVectorOperations::clip (values, values, 0.0f, 1.0f, numSamples);
            return;
        }
    }

    if (! isSnippetActive (processBlockCallback))
        return;

    const LockHelpers::ScopedScriptTryLock sl (getControllerOfScript());

    // The last result is written by every callback, control callbacks
    // included: it is read under the same lock.
    if (! sl.isLocked() || lastResult.failed())
        return;

    if (auto* engine = getScriptEngine())
    {
        // Points the script's buffer at this stretch, so its index 0 is startSample: with start
        // 128 the script's first sample is sample 128 of internalBuffer. The script writes in
        // place, which is how its result gets out; the return value is ignored.
        valueBuffer->referToData (values, numSamples);
        setCallbackParameter (processBlockCallback, 0, valueBufferVar);
        engine->runCallbackByIndex (processBlockCallback, &lastResult);
    }
}

// Offers the event to the network and then to the script. The two are independent: a busy
// networkLock costs the network this event, while the script callback can still run.
void JTV::handleEvent (const TaivEvent& e)
{
    {
        ReadWriteSpinLock::ScopedTryReadLock sl (networkLock);

        if (auto* n = sl.ok() ? activeNetworkForAudio : nullptr)
        {
            scriptnode::DspNetwork::AudioEntry entry (*n);

            if (auto* root = entry.ok() ? n->getRootNode() : nullptr)
            {
                // The network works on its own copy, so a change it makes to the event doesn't
                // reach the script callback below.
                auto copy = e;
                root->handleEvent (copy);
            }
        }
    }

    objects.bindEvent (e, true);

    // Other kinds of event run no callback, but binding them still matters: all-notes-off clears
    // the note counter that way.
    const auto callback = e.isNoteOn() ? (int) onNoteOn : e.isNoteOff() ? (int) onNoteOff : e.isController() ? (int) onController : -1;

    if (callback != -1 && isSnippetActive (callback))
    {
        const LockHelpers::ScopedScriptTryLock sl (getControllerOfScript());

        if (auto* engine = sl.isLocked() ? getScriptEngine() : nullptr)
            engine->runCallbackByIndex (callback, &lastResult);
    }

    objects.releaseEvent();
}

//==============================================================================
using JEM = JavascriptEnvelopeModulator;
namespace NetworkVoiceBlock = scriptnode::NetworkVoiceBlock;

JEM::JavascriptEnvelopeModulator (MainController* mc, const juce::String& id, int numVoices, Modulation::Mode m)
    : Modulation (m),
      JavascriptProcessor (mc, *this),
      ProcessorWithScriptingContent (mc, *this),
      EnvelopeModulator (mc, id, numVoices)
{
    // The networks the script makes end this module's voices.
    setVoiceResetter (this);

    setContent (new ScriptingApi::Content (this));

    snippets[onInit] = std::make_unique<SnippetDocument> ("onInit");
    snippets[onControl] = std::make_unique<SnippetDocument> ("onControl", "number value");

    addEditorStates (editorStateIdentifiers, snippets.data(), numCallbacks);

    // One state per voice, at the voice's own index. getState casts these entries to
    // ScriptEnvelopeState without a check, so createVoiceState must keep making that type.
    for (int i = 0; i < numVoices; ++i)
        voiceStates.add (createVoiceState (i));
}

JEM::~JavascriptEnvelopeModulator()
{
    detachFromScriptThread();
    masterReference.clear();
    // The object can be reached weakly in a second role, as the voice resetter of its networks, so
    // that reference is cleared as well.
    snex::Types::VoiceResetter::masterReference.clear();

    if (auto* c = getScriptingContent())
        c->releaseComponentScriptObjects();

    voiceBlock.clearAll();
}

void JEM::registerModuleCreator()
{
    ModuleCatalogue::setCreator ("ScriptEnvelopeModulator", [] (const ModuleCatalogue::CreationContext& c) -> Processor*
    {
        return new JavascriptEnvelopeModulator (asMainController (c.mainController), c.id, c.numVoices, (Modulation::Mode) c.modulationMode);
    });
}

juce::Path JEM::getSymbol() const { return createScriptSymbol(); }

JavascriptProcessor::SnippetDocument* JEM::getSnippet (int index)
{
    return juce::isPositiveAndBelow (index, (int) numCallbacks) ? snippets[(size_t) index].get() : nullptr;
}

const JavascriptProcessor::SnippetDocument* JEM::getSnippet (int index) const
{
    return juce::isPositiveAndBelow (index, (int) numCallbacks) ? snippets[(size_t) index].get() : nullptr;
}

void JEM::registerApiClasses()
{
    objects.registerApiClasses();

    auto* engine = getScriptEngine();
    engine->addApiObject (new ScriptingApi::Settings (this));
    engine->addApiObject (new ScriptingApi::FileSystem (this));
    engine->getRootObject()->setProperty ("Libraries", juce::var (new DspFactory::LibraryLoader (this)));
    engine->getRootObject()->setProperty ("Buffer", juce::var (new juce::VariantBuffer::Factory()));
}

void JEM::postCompileCallback()
{
    prepareToPlay (getSampleRate(), getLargestBlockSize());
}

juce::ValueTree JEM::exportAsValueTree() const
{
    auto v = EnvelopeModulator::exportAsValueTree();

    if (auto* c = getScriptingContent())
        v.appendChild (c->exportAsValueTree(), nullptr);

    saveScript (v);
    return v;
}

void JEM::restoreFromValueTree (const juce::ValueTree& v)
{
    EnvelopeModulator::restoreFromValueTree (v);
    restoreScript (v);
    restoreContent (v);
}

// Gives null for an index without a state; the voice methods below rely on this instead of
// checking ranges themselves.
JEM::ScriptEnvelopeState* JEM::getState (int voiceIndex) const noexcept
{
    return juce::isPositiveAndBelow (voiceIndex, voiceStates.size()) ? static_cast<ScriptEnvelopeState*> (voiceStates.getUnchecked (voiceIndex))
                                                                      : nullptr;
}

scriptnode::NodeBase* JEM::getRootOfNetwork() const
{
    auto* n = getActiveNetwork();
    return n != nullptr ? n->getRootNode() : nullptr;
}

// The envelope's own parameters come first, and the rest is shifted by numParameters: attribute
// numParameters is parameter 0 of the network or component 0 of the script. The other attribute
// methods use the same shift, so they must change together.
float JEM::getAttribute (int index) const
{
    if (index < numParameters)
        return EnvelopeModulator::getAttribute (index);

    if (auto* root = getRootOfNetwork())
    {
        auto* p = root->getParameterFromIndex (index - numParameters);
        return p != nullptr ? checkedFloat (p->getValue(), 0.0f) : 0.0f;
    }

    return getControlValue (index - numParameters);
}

void JEM::setInternalAttribute (int index, float newValue)
{
    if (index < numParameters)
    {
        EnvelopeModulator::setInternalAttribute (index, newValue);
        return;
    }

    if (auto* root = getRootOfNetwork())
    {
        if (auto* p = root->getParameterFromIndex (index - numParameters); p != nullptr && std::isfinite (newValue))
            p->setValueAsync ((double) newValue);

        return;
    }

    setControlValue (index - numParameters, newValue);
}

juce::Identifier JEM::getAttributeId (int index) const
{
    if (index < numParameters)
        return index == Monophonic ? juce::Identifier ("Monophonic") : juce::Identifier ("Retrigger");

    if (auto* root = getRootOfNetwork())
    {
        auto* p = root->getParameterFromIndex (index - numParameters);
        return p != nullptr ? juce::Identifier (p->getId()) : juce::Identifier();
    }

    return getContentParameterIdentifier (index - numParameters);
}

// A network that forwards controls supplies the count, from its project node when that is enabled
// and else from its parameter handler. In the remaining cases the script's components are counted.
int JEM::getNumAttributes() const
{
    if (auto* n = getActiveNetwork(); n != nullptr && n->isForwardingControlsToParameters())
    {
        if (n->getProjectNodeHolder().isEnabled())
            return numParameters + n->getProjectNodeHolder().getNumParameters();

        return numParameters + n->getParameterHandler().getNumParameters();
    }

    return numParameters + getNumScriptParameters();
}

void JEM::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    EnvelopeModulator::prepareToPlay (sampleRate, samplesPerBlock);

    if (auto* n = getActiveNetwork())
    {
        n->prepareToPlay (sampleRate, (double) samplesPerBlock);

        if (n->getCurrentSpecs().numChannels != 1)
        {
            const auto specs = n->getCurrentSpecs();
            n->setNumChannels (1);
            n->prepareToPlay (specs.sampleRate, (double) specs.blockSize);
        }
    }
}

// The flags are set before the network is tried, so the voice counts as playing even when the lock
// is busy or no network exists. The note comes from lastNoteOn because the call brings just a
// voice index. The 0 returned is no envelope level; the levels are written by calculateBlock.
float JEM::startVoice (int voiceIndex)
{
    if (auto* s = getState (voiceIndex))
    {
        s->playing = true;
        s->released = false;
    }

    ReadWriteSpinLock::ScopedTryReadLock sl (networkLock);

    if (auto* n = sl.ok() ? activeNetworkForAudio : nullptr)
        NetworkVoiceBlock::startVoice (voiceBlock, *n, NetworkVoiceBlock::getRootHandler (*n), voiceIndex, lastNoteOn);

    return 0.0f;
}

// Marks the release and leaves playing set, so the envelope can still fade out. The voice ends in
// reset.
void JEM::stopVoice (int voiceIndex)
{
    if (auto* s = getState (voiceIndex))
        s->released = true;
}

// Ends the voice: both flags go down and its entry in voiceBlock is reset, ready for the next
// start.
void JEM::reset (int voiceIndex)
{
    if (auto* s = getState (voiceIndex))
    {
        s->playing = false;
        s->released = false;
    }

    voiceBlock.resetVoice (voiceIndex);
}

bool JEM::isPlaying (int voiceIndex) const
{
    auto* s = getState (voiceIndex);
    return s != nullptr && s->playing.load();
}

bool JEM::isReleased (int voiceIndex) const
{
    auto* s = getState (voiceIndex);
    return s != nullptr && s->released.load();
}

// The way a network ends voices of this module, having been given it as voice resetter in the
// constructor. When allVoices is set, voiceIndex is ignored.
void JEM::onVoiceReset (bool allVoices, int voiceIndex)
{
    if (! allVoices)
    {
        reset (voiceIndex);
        return;
    }

    for (int i = 0; i < voiceStates.size(); ++i)
        reset (i);
}

int JEM::getNumActiveVoices() const
{
    int n = 0;

    for (int i = 0; i < voiceStates.size(); ++i)
        n += isPlaying (i) ? 1 : 0;

    return n;
}

// Runs no script callback; Message is bound just while the network handles the event. Keys are not
// tracked, so Synth's note counter doesn't move here.
void JEM::handleEvent (const TaivEvent& e)
{
    objects.bindEvent (e, false);

    // Kept before the lock is tried, so startVoice has the right note even if the network misses
    // this event.
    if (e.isNoteOn())
        lastNoteOn = e;

    {
        ReadWriteSpinLock::ScopedTryReadLock sl (networkLock);

        if (auto* n = sl.ok() ? activeNetworkForAudio : nullptr)
            NetworkVoiceBlock::handleEvent (voiceBlock, *n, NetworkVoiceBlock::getRootHandler (*n), e);
    }

    objects.releaseEvent();
}

// Renders the current voice through the network. A busy lock gives zeros, while without a network
// the buffer is left as it was. Unlike in the time-variant modulator, the output is not clipped.
void JEM::calculateBlock (int startSample, int numSamples)
{
    if (internalBuffer.getNumChannels() == 0 || numSamples <= 0 || internalBuffer.getNumSamples() < startSample + numSamples)
        return;

    ReadWriteSpinLock::ScopedTryReadLock sl (networkLock);
    auto* values = internalBuffer.getWritePointer (0, startSample);

    if (! sl.ok())
    {
        juce::FloatVectorOperations::clear (values, numSamples);
        return;
    }

    auto* n = activeNetworkForAudio;

    if (n == nullptr)
        return;

    // Cleared first so that the early return below leaves zeros and not old samples.
    juce::FloatVectorOperations::clear (values, numSamples);
    scriptnode::DspNetwork::AudioEntry entry (*n);
    auto* root = entry.ok() ? n->getRootNode() : nullptr;

    if (root == nullptr || ! n->getErrorList().isEmpty())
        return;

    auto& handler = NetworkVoiceBlock::getRootHandler (*n);

    // Selects the voice whose state the nodes use during process. No return lies between this and
    // the reset to -1, so the selection can't outlast the block.
    if (handler.isEnabled())
        handler.setVoiceIndex (getCurrentVoice());

    float* channels[1] = { values };
    scriptnode::ProcessBlockData d;
    d.channels = channels;
    d.numChannels = 1;
    d.numSamples = numSamples;
    root->process (d);

    if (handler.isEnabled())
        handler.setVoiceIndex (-1);
}

} // namespace taiv
