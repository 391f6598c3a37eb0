/*
 * Ties the life cycle of a generator's voices to the script's active network. A note marks its
 * voice in preStartVoice, and the next calculateBlock that gets the network lock starts the voice
 * there, renders it, applies the gain modulation and runs the voice effects. Other events reach
 * the network through dispatchEventToChains; voiceBlock is the state that starts, events and
 * resets share. Attributes form one index range, the base generator's first, then those of the
 * current parameter handler. A compile prepares the module again through postCompileCallback.
 */
#include "scripting/processors/JavascriptSynthesiser.h"

#include "controller/MainController.h"
#include "dsp_network/hosts/NetworkVoiceBlock.h"
#include "dsp_network/hosts/ScriptnodeVoiceKiller.h"
#include "modules/ModulatorChain.h"
#include "modules/ModulatorSynthChainFactoryType.h"
#include "scripting/processors/ScriptNetworkModule.h"

namespace taiv
{

using JS = JavascriptSynthesiser;

//==============================================================================
JS::Voice::Voice (JavascriptSynthesiser& owner) : ModulatorSynthVoice (&owner), synth (owner)
{
    // Goes with takeSilenceLeftByMix in calculateBlock, which spares a second clear of the same
    // buffer.
    clearsBufferInMix = true;
}

void JS::Voice::calculateBlock (int startSample, int numSamples)
{
    const auto silentAlready = takeSilenceLeftByMix();
    ReadWriteSpinLock::ScopedTryReadLock sl (synth.networkLock);

    // A writer busy on the networks: the range stays silent this time.
    if (! sl.ok())
    {
        voiceBuffer.clear (startSample, numSamples);
        return;
    }

    // Read inside the read scope, which lasts to the end of the method, so a writer cannot
    // exchange the network while it renders.
    auto* n = synth.activeNetworkForAudio;

    if (n == nullptr)
        return;

    auto& handler = scriptnode::NetworkVoiceBlock::getRootHandler (*n);

    // The start waits until here because it needs the network under its lock. If the lock was
    // busy, the flag is still set and the next range starts the voice instead.
    if (pendingStart.load (std::memory_order_relaxed))
    {
        if (n->isPolyphonic())
            handler.setVoiceResetter (synth.voiceResetter.get());

        scriptnode::NetworkVoiceBlock::startVoice (synth.voiceBlock, *n, handler, getVoiceIndex(), getStartEvent());
        pendingStart.store (false, std::memory_order_relaxed);
    }

    if (! silentAlready && ! voiceBuffer.hasBeenCleared())
        voiceBuffer.clear();

    // A juce::AudioBuffer flagged as clear skips its own gain and copy operations, so the flag is
    // dropped before the network's output goes in.
    voiceBuffer.setNotClear();

    // Inside the read scope already: DspNetwork::process would only try again.
    ScriptNetworkModule::processVoice (*n, voiceBuffer, startSample, numSamples, getVoiceIndex(),
                                       [n] (scriptnode::ProcessBlockData& d) { n->processInReadScope (d); });

    // The effects receive the voice after its gain; swapping the two steps changes what they hear.
    applyGainModulation (startSample, numSamples, false);
    GeneratorHelpers::renderVoiceEffects (*this, startSample, numSamples);
}

// Resets both sides under the same voice index, so that voiceBlock does not keep a voice the
// generator has let go.
void JS::Voice::resetVoice()
{
    ModulatorSynthVoice::resetVoice();
    synth.voiceBlock.resetVoice (getVoiceIndex());
}

//==============================================================================
JS::JavascriptSynthesiser (MainController* mc, const juce::String& id, int numVoices)
    : JavascriptProcessor (mc, *this),
      ProcessorWithScriptingContent (mc, *this),
      ModulatorSynth (mc, id, numVoices)
{
    setContent (new ScriptingApi::Content (this));

    snippets[onInit] = std::make_unique<SnippetDocument> ("onInit");
    // Two names separated by a blank give two parameters: runOnControlCallback writes the
    // component to slot 0 and the value to slot 1.
    snippets[onControl] = std::make_unique<SnippetDocument> ("onControl", "number value");

    for (auto* s : { "contentShown", "onInitOpen", "onControlOpen" })
        editorStateIdentifiers.add (s);

    // Added in the order of ExtraChains, because the chain lookups work out the slot from that
    // enum.
    modChains.addChainInfo ({ this, "Extra1", 0, ModulationChainList::GainMode });
    modChains.addChainInfo ({ this, "Extra2", 0, ModulationChainList::GainMode });
    finaliseModulationChains();

    for (int i = Extra1; i <= Extra2; ++i)
    {
        // Child indices and list slots differ: Extra1 equals numInternalChains, so it gives slot
        // 2, and Extra2 gives slot 3.
        auto& c = modChains[i - numInternalChains + 2];
        c.includeMonophonicValues = true;
        c.allowModificationOfVoiceValues = false;

        if (auto* chain = c.getChain())
            chain->setColour (juce::Colour (0xff888888));
    }

    for (int i = 0; i < numVoices; ++i)
        addVoice (new Voice (*this));

    addSound (new Sound());
}

JS::~JavascriptSynthesiser()
{
    // The script's engine and windows go first, while the generator still stands.
    detachFromScriptThread();
    // From here on weak references to this module read null, so nothing released below can reach
    // it through one.
    masterReference.clear();

    if (auto* c = getScriptingContent())
        c->releaseComponentScriptObjects();

    engineObject = nullptr;
    voiceBlock.clearAll();

    for (auto& s : snippets)
        s = nullptr;
}

Processor* JS::create (const ModuleCatalogue::CreationContext& c)
{
    return new JavascriptSynthesiser (asMainController (c.mainController), c.id, c.numVoices);
}

void JS::registerModuleCreator()
{
    ModulatorSynthChainFactoryType::setCreator ("ScriptSynth", &JS::create);
}

juce::Path JS::getSymbol() const
{
    return createScriptSymbol();
}

JavascriptProcessor::SnippetDocument* JS::getSnippet (int index)
{
    return juce::isPositiveAndBelow (index, (int) numCallbacks) ? snippets[(size_t) index].get() : nullptr;
}

const JavascriptProcessor::SnippetDocument* JS::getSnippet (int index) const
{
    return juce::isPositiveAndBelow (index, (int) numCallbacks) ? snippets[(size_t) index].get() : nullptr;
}

// Indices below numInternalChains belong to the base, the next two are the extra chains, and
// anything above gives null.
Processor* JS::getChildProcessor (int index)
{
    if (index == Extra1 || index == Extra2)
        return modChains[index - numInternalChains + 2].getChain();

    return index < numInternalChains ? ModulatorSynth::getChildProcessor (index) : nullptr;
}

const Processor* JS::getChildProcessor (int index) const
{
    return const_cast<JS*> (this)->getChildProcessor (index);
}

//==============================================================================
void JS::dispatchEventToChains (const TaivEvent& e)
{
    ModulatorSynth::dispatchEventToChains (e);

    // The network gets a note-on with the voice's start in calculateBlock; passed on here as well,
    // it would arrive twice.
    if (e.isNoteOn())
        return;

    // The audio thread does not wait here: a busy lock counts as having no network.
    ReadWriteSpinLock::ScopedTryReadLock sl (networkLock);
    auto* n = sl.ok() ? activeNetworkForAudio : nullptr;

    if (n != nullptr)
        scriptnode::NetworkVoiceBlock::handleEvent (voiceBlock, *n, scriptnode::NetworkVoiceBlock::getRootHandler (*n), e);
}

void JS::preStartVoice (int voiceIndex, const TaivEvent& e)
{
    ModulatorSynth::preStartVoice (voiceIndex, e);

    if (getActiveNetwork() == nullptr)
        return;

    // The voice list is fixed once the generator runs (see the base).
    if (auto* v = dynamic_cast<Voice*> (getVoiceAt (voiceIndex)))
        v->pendingStart.store (true, std::memory_order_relaxed);

    // Limited to the block size: with blocks of 512, a timestamp of 100 stays 100 and one of 700
    // becomes 512.
    voiceStartOffset.store (juce::jmin (e.getTimestamp(), getLargestBlockSize()), std::memory_order_relaxed);
}

// Without a killer in the gain chain, the resetter set earlier stays in place.
void JS::connectVoiceKiller()
{
    if (auto* killer = ScriptnodeVoiceKiller::findInGainChain (this))
        setVoiceResetter (killer);
}

void JS::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    ModulatorSynth::prepareToPlay (sampleRate, samplesPerBlock);

    if (sampleRate == -1.0)
        return;

    auto* n = getActiveNetwork();

    if (n == nullptr)
        return;

    connectVoiceKiller();
    n->prepareToPlay (sampleRate, (double) samplesPerBlock);

    const auto numChannels = getMatrix().getNumSourceChannels();

    // The specs are copied before the channel count changes, so the second prepare repeats the
    // rate and block size of the first. A network at 2 channels under a matrix with 4 source
    // channels is set to 4 and prepared again.
    if (n->getCurrentSpecs().numChannels != numChannels)
    {
        const auto specs = n->getCurrentSpecs();
        n->setNumChannels (numChannels);
        n->prepareToPlay (specs.sampleRate, (double) specs.blockSize);
    }
}

// The script may have made a network that was not there at the last prepare, so the module's
// present rate and block size are applied again.
void JS::postCompileCallback()
{
    prepareToPlay (getSampleRate(), getLargestBlockSize());
}

//==============================================================================
ScriptParameterHandler& JS::getCurrentParameterHandler() const
{
    return ScriptNetworkModule::getParameterHandler (getActiveNetwork(), const_cast<JS&> (*this).getContentParameterHandler());
}

int JS::getNumAttributes() const
{
    return getCurrentParameterHandler().getNumParameters() + numModulatorSynthParameters;
}

float JS::getAttribute (int index) const
{
    if (index < numModulatorSynthParameters)
        return ModulatorSynth::getAttribute (index);

    // The handler counts from zero: index numModulatorSynthParameters + 3 is its parameter 3.
    return getCurrentParameterHandler().getParameter (index - numModulatorSynthParameters);
}

void JS::setInternalAttribute (int index, float newValue)
{
    // A host's or a preset's NaN is no value: the attribute keeps the one it has.
    if (! std::isfinite (newValue))
        return;

    if (index < numModulatorSynthParameters)
        ModulatorSynth::setInternalAttribute (index, newValue);
    else
        getCurrentParameterHandler().setParameter (index - numModulatorSynthParameters, newValue);
}

juce::Identifier JS::getAttributeId (int index) const
{
    if (index < numModulatorSynthParameters)
        return ModulatorSynth::getAttributeId (index);

    return getCurrentParameterHandler().getParameterId (index - numModulatorSynthParameters);
}

//==============================================================================
juce::ValueTree JS::exportAsValueTree() const
{
    auto v = ModulatorSynth::exportAsValueTree();

    if (auto* c = getScriptingContent())
        v.appendChild (c->exportAsValueTree(), nullptr);

    saveScript (v);
    return v;
}

void JS::restoreFromValueTree (const juce::ValueTree& v)
{
    ModulatorSynth::restoreFromValueTree (v);
    // Looked up again after the base's restore, as the gain chain may now hold another killer.
    connectVoiceKiller();
    restoreScript (v);
    // Also keeps the saved control values in restoredContentValues, besides giving them to the
    // present content.
    restoreContent (v);
}

void JS::registerApiClasses()
{
    // The counted pointer keeps the engine object alive until the next registration replaces it or
    // the destructor drops it.
    engineObject = ScriptNetworkModule::registerApiClasses (*this, *this, *this);
}

} // namespace taiv
