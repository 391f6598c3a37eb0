/*
 * Runs the voices of a polyphonic effect through the active DSP network. Voice starts and events
 * pass through one shared voice block on their way to the network, and renderVoice() then
 * processes one voice's range of the buffer. These three paths take the network lock as a try-read
 * and use activeNetworkForAudio, while preparation and attribute access go through
 * getActiveNetwork(). The network is prepared by prepareToPlay(), which also runs after each
 * compile.
 */
#include "scripting/processors/JavascriptPolyphonicEffect.h"

#include "controller/MainController.h"
#include "dsp_network/hosts/NetworkVoiceBlock.h"
#include "modules/ModulatorSynth.h"
#include "modules/ModuleTreeQueries.h"
#include "scripting/processors/ScriptNetworkModule.h"

namespace taiv
{

using JPE = JavascriptPolyphonicEffect;
namespace NetworkVoiceBlock = scriptnode::NetworkVoiceBlock;

JPE::JavascriptPolyphonicEffect (MainController* mc, const juce::String& id, int numVoices)
    : JavascriptProcessor (mc, *this),
      ProcessorWithScriptingContent (mc, *this),
      VoiceEffectProcessor (mc, id, numVoices)
{
    // The slots are filled by callback index because getSnippet() looks them up by the same index.
    snippets[onInit] = std::make_unique<SnippetDocument> ("onInit");
    snippets[onControl] = std::make_unique<SnippetDocument> ("onControl");

    setContent (new ScriptingApi::Content (this));
    modChains.createChains();

    for (auto* s : { "contentShown", "onInitOpen", "onControlOpen", "externalPopupShown" })
        editorStateIdentifiers.add (s);
}

JPE::~JavascriptPolyphonicEffect()
{
    // Detaching comes first, so the script thread is let go before the objects below are released.
    detachFromScriptThread();
    masterReference.clear();

    if (auto* c = getScriptingContent())
        c->releaseComponentScriptObjects();

    engineObject = nullptr;

    for (auto& s : snippets)
        s = nullptr;

    voiceBlock.clearAll();
}

Processor* JPE::create (const ModuleCatalogue::CreationContext& c)
{
    return new JavascriptPolyphonicEffect (asMainController (c.mainController), c.id, c.numVoices);
}

void JPE::registerModuleCreator()
{
    ModuleCatalogue::setCreator ("PolyScriptFX", &JPE::create);
}

juce::Path JPE::getSymbol() const
{
    return createScriptSymbol();
}

JavascriptProcessor::SnippetDocument* JPE::getSnippet (int index)
{
    return juce::isPositiveAndBelow (index, (int) numCallbacks) ? snippets[(size_t) index].get() : nullptr;
}

const JavascriptProcessor::SnippetDocument* JPE::getSnippet (int index) const
{
    return juce::isPositiveAndBelow (index, (int) numCallbacks) ? snippets[(size_t) index].get() : nullptr;
}

//==============================================================================
void JPE::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    VoiceEffectProcessor::prepareToPlay (sampleRate, samplesPerBlock);

    // A rate of exactly -1.0 reaches the base class but leaves the network unprepared.
    if (sampleRate == -1.0)
        return;

    auto* n = getActiveNetwork();

    if (n == nullptr)
        return;

    // The channels of the owning generator; without one the network keeps its own.
    if (auto* s = dynamic_cast<ModulatorSynth*> (ModuleTreeQueries::findParentProcessor (this, true)))
    {
        const auto numChannels = s->getMatrix().getNumSourceChannels();
        const auto& specs = n->getCurrentSpecs();

        // With 4 source channels and a network at 2, the network is set to 4 and prepared at its
        // own current rate and block size, then prepared again below with the new values. Equal
        // counts skip the first pass.
        if (numChannels != specs.numChannels)
        {
            n->setNumChannels (numChannels);
            n->prepareToPlay (specs.sampleRate, (double) specs.blockSize);
        }
    }

    n->prepareToPlay (sampleRate, (double) samplesPerBlock);
}

void JPE::postCompileCallback()
{
    // A compile can change the active network, so it is prepared again with the rate and block
    // size the module already has.
    prepareToPlay (getSampleRate(), getLargestBlockSize());
}

//==============================================================================
void JPE::startVoice (int voiceIndex, const TaivEvent& e)
{
    // The audio thread never waits here: a busy lock is treated like a missing network, and the
    // voice start is not passed on.
    ReadWriteSpinLock::ScopedTryReadLock sl (networkLock);
    auto* n = sl.ok() ? activeNetworkForAudio : nullptr;

    if (n == nullptr)
        return;

    NetworkVoiceBlock::startVoice (voiceBlock, *n, NetworkVoiceBlock::getRootHandler (*n), voiceIndex, e);
}

void JPE::handleEvent (TaivEvent& e)
{
    ReadWriteSpinLock::ScopedTryReadLock sl (networkLock);
    auto* n = sl.ok() ? activeNetworkForAudio : nullptr;

    if (n != nullptr)
        NetworkVoiceBlock::handleEvent (voiceBlock, *n, NetworkVoiceBlock::getRootHandler (*n), e);
}

void JPE::reset (int voiceIndex)
{
    // Only the voice block is touched, so this needs neither the network nor its lock.
    voiceBlock.resetVoice (voiceIndex);
}

void JPE::renderVoice (int voiceIndex, juce::AudioBuffer<float>& b, int startSample, int numSamples)
{
    ReadWriteSpinLock::ScopedTryReadLock sl (networkLock);
    auto* n = sl.ok() ? activeNetworkForAudio : nullptr;

    if (n == nullptr)
        return;

    // The lock and this entry both live until the function returns, so root stays usable inside
    // the lambda. A refused entry, a missing root or a listed network error leaves the buffer as
    // it came in.
    scriptnode::DspNetwork::AudioEntry entry (*n);
    auto* root = entry.ok() ? n->getRootNode() : nullptr;

    if (root == nullptr || ! n->getErrorList().isEmpty())
        return;

    // A buffer still flagged as clear could be treated as silence by later JUCE calls, even after
    // samples were written through raw pointers.
    b.setNotClear();
    ScriptNetworkModule::processVoice (*n, b, startSample, numSamples, voiceIndex,
                                       [root] (scriptnode::ProcessBlockData& d) { root->process (d); });
}

//==============================================================================
ScriptParameterHandler& JPE::getCurrentParameterHandler() const
{
    // The handler is looked up on every call, so an index may mean another parameter once the
    // active network changes.
    return ScriptNetworkModule::getParameterHandler (getActiveNetwork(), const_cast<JPE&> (*this).getContentParameterHandler());
}

float JPE::getAttribute (int index) const { return getCurrentParameterHandler().getParameter (index); }
void JPE::setInternalAttribute (int index, float newValue)
{
    // A host's or a preset's NaN is no value: the attribute keeps the one it has.
    if (! std::isfinite (newValue))
        return;

    getCurrentParameterHandler().setParameter (index, newValue);
}
juce::Identifier JPE::getAttributeId (int index) const { return getCurrentParameterHandler().getParameterId (index); }
int JPE::getNumAttributes() const { return getCurrentParameterHandler().getNumParameters(); }

//==============================================================================
juce::ValueTree JPE::exportAsValueTree() const
{
    auto v = VoiceEffectProcessor::exportAsValueTree();

    if (auto* c = getScriptingContent())
        v.appendChild (c->exportAsValueTree(), nullptr);

    saveScript (v);
    return v;
}

void JPE::restoreFromValueTree (const juce::ValueTree& v)
{
    VoiceEffectProcessor::restoreFromValueTree (v);
    // Export adds the content before the script, but here the script goes first, so the content
    // data is applied to what the restored script leaves in place.
    restoreScript (v);
    restoreContent (v);
}

void JPE::registerApiClasses()
{
    // The engine object is kept as a member so that the destructor can release it before the
    // snippets.
    engineObject = ScriptNetworkModule::registerApiClasses (*this, *this, *this);
}

} // namespace taiv
