/*
 * Implements a sound generator that holds others but renders only its own effect chain over the
 * incoming buffer. The constructor sets up the built-in chains and restricts what the gain and
 * effect chains accept. Children enter and leave through the nested handler, which swaps them in
 * the list under locks and prepares or deletes them outside those locks. Preparation, voice resets
 * and channel counts are passed on to the children, while rendering leaves them out. Save and
 * restore treat the root chain specially, since it also carries the controller's automation and
 * MPE state.
 */
#include "modules/ModulatorSynthChain.h"

#include "core/debug/DebugLogger.h"
#include "modules/MPEData.h"
#include "modules/MidiControllerAutomationHandler.h"
#include "core/ids/StateIds.h"
#include "core/events/EventBufferCopy.h"
#include "core/platform/CodeLayout.h"
#include "modules/ProcessorChangeHandler.h"
#include "modules/MidiProcessorChain.h"
#include "modules/ModulatorChain.h"
#include "modules/ModulatorSynthChainFactoryType.h"

#include <optional>

namespace taiv
{

//==============================================================================
ModulatorSynthChain::ModulatorSynthChain (MainControllerBase* mc, const juce::String& id, int numVoices)
    : ModulatorSynth (mc, id, numVoices),
      MacroControlBroadcaster (this)
{
    finaliseModulationChains();

    // Its render passes the block through its effects and renders no voices.
    rendersOwnVoices = false;

    setFactoryType (new ModulatorSynthChainFactoryType (numVoices, this));
    getMatrix().setResizeAllowed (true);

    // Unity: the container passes its effects' output on unchanged.
    setInternalAttribute (Gain, 1.0f);

    editorStateIdentifiers.add ("InterfaceShown");
    setEditorState (Processor::BodyShown, false);

    if (auto* pitch = getPitchChain())
        pitch->setBypassed (true, juce::dontSendNotification);

    // Created before the two calls below hand out its raw pointer; the factory types only borrow
    // it, and this object keeps ownership.
    constrainer = std::make_unique<NoMidiInputConstrainer>();

    if (auto* gain = getGainChain())
        if (auto* f = gain->getFactoryType())
            f->setConstrainer (constrainer.get(), false);

    if (auto* f = getEffectChain().getFactoryType())
        f->setConstrainer (constrainer.get(), false);

    // No voices of its own: voice effects evaluate voice 0 as their mono values.
    getEffectChain().setRenderPolyFxAsMono (true);

    setInternalChainDisabled (PitchModulation, true);
}

ModulatorSynthChain::~ModulatorSynthChain()
{
    // Deletes the children while this object is still whole. Left to the member array's own
    // destructor, they would go without the listeners being told and without the audio lock.
    handler.clear();

    // The constrainer dies with this object, before the generator base deletes
    // the chains whose factory types point at it.
    if (auto* gain = getGainChain())
        if (auto* f = gain->getFactoryType(); f != nullptr && f->getConstrainer() == constrainer.get())
            f->setConstrainer (nullptr, false);

    // The comparison detaches only our own constrainer; a different one set in the meantime stays
    // in place.
    if (auto* f = getEffectChain().getFactoryType(); f != nullptr && f->getConstrainer() == constrainer.get())
        f->setConstrainer (nullptr, false);
}

void ModulatorSynthChain::setFactoryType (FactoryType* newFactoryType)
{
    // Resetting a unique_ptr to the pointer it already holds would delete the object and leave the
    // member dangling, so the same pointer is ignored.
    if (newFactoryType != factoryType.get())
        factoryType.reset (newFactoryType);
}

bool ModulatorSynthChain::isRootChain() const
{
    // Without a controller the answer is false, so code that got true here may use
    // getMainController() without a null check.
    auto* mc = getMainController();
    return mc != nullptr && mc->getMainSynthChain() == static_cast<const Processor*> (this);
}

//==============================================================================
Processor* ModulatorSynthChain::getChildProcessor (int index)
{
    if (index < numInternalChains)
        return ModulatorSynth::getChildProcessor (index);

    // Child indices follow the built-in chains: with four of those, index 5 is synths[1]. An index
    // past the end gives nullptr, because OwnedArray checks its range.
    return handler.getProcessor (index - numInternalChains);
}

const Processor* ModulatorSynthChain::getChildProcessor (int index) const
{
    if (index < numInternalChains)
        return ModulatorSynth::getChildProcessor (index);

    return handler.getProcessor (index - numInternalChains);
}

int ModulatorSynthChain::getNumChildProcessors() const
{
    return numInternalChains + synths.size();
}

int ModulatorSynthChain::getNumActiveVoices() const
{
    int n = 0;

    for (auto* s : synths)
        n += s->getNumActiveVoices();

    return n;
}

//==============================================================================
void ModulatorSynthChain::renderNextBlockWithModulators (juce::AudioBuffer<float>& buffer, const TaivEventBuffer& inputEvents)
{
    if (isSoftBypassed())
        return;

    // Made only while it has something to do: the steady block only looks.
    auto* mc = getMainController();
    // Lives until the function returns, so once it is made it spans the rest of the block, early
    // return included.
    std::optional<ScopedPerformanceWatch> watch;

    if (mc != nullptr && ScopedPerformanceWatch::isNeeded (mc->getDebugLogger(), DebugLogger::SynthChainRendering))
        [&] () TAIV_COLD { watch.emplace (mc->getDebugLogger(), this, DebugLogger::SynthChainRendering); }();

    const TaivEventBuffer* events = &inputEvents;

    // Only a root chain that listens to some MIDI channels alone.
    if (! channelFilter.isAllChannelsEnabled() && isRootChain())
    {
        events = [&] () TAIV_OUT_OF_LINE
        {
            // The copy is needed because the input is const and marking changes the events.
            // Filtered events stay in the copy, flagged as ignored: with only channel 3 enabled, a
            // channel 1 event is still there but skipped by the effect loop below.
            copyEvents (filteredEvents, inputEvents);

            for (auto& e : filteredEvents)
                if (! channelFilter.isChannelEnabled (e.getChannel()))
                    e.ignoreEvent (true);

            return &filteredEvents;
        }();
    }

    const auto numSamples = buffer.getNumSamples();
    auto& fx = getEffectChain();

    clearInternalBuffer();

    if (! fx.isBypassed())
    {
        // Modulation comes before the audio: first the voice effects' mono values, then the chains
        // of each effect that is not bypassed, and only then the master effects over the buffer.
        if (fx.shouldRenderPolyFxAsMono())
            for (auto* ve : fx.getVoiceEffects())
                if (! ve->isBypassed())
                    ve->renderMonophonicChains (0, numSamples);

        for (auto* e : fx.getAllEffects())
            if (! e->isBypassed())
                e->renderAllChains (buffer, 0, numSamples);
    }

    fx.renderMasterEffects (buffer);

    // Emptied first, so that the check after processing sees this block's events alone and not
    // leftovers from the previous one.
    eventBuffer.clear();
    processIncomingEvents (*events, numSamples);

    if (eventBuffer.isEmpty())
        return;

    // The effects have rendered the block already: its events reach them
    // after its audio. Off the code of a block without events.
    [&] () TAIV_OUT_OF_LINE
    {
        for (auto& e : eventBuffer)
        {
            // Events flagged as ignored, by the channel filter or during MIDI processing, stop
            // here and reach no effect.
            if (e.isIgnored() || fx.isBypassed())
                continue;

            for (auto* effect : fx.getAllEffects())
                if (! effect->isBypassed())
                    effect->handleEvent (e);
        }
    }();
}

void ModulatorSynthChain::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    ModulatorSynth::prepareToPlay (sampleRate, samplesPerBlock);

    for (auto* s : synths)
        s->prepareToPlay (sampleRate, samplesPerBlock);
}

void ModulatorSynthChain::numSourceChannelsChanged()
{
    const auto numChannels = getMatrix().getNumSourceChannels();

    // The controller's render buffer is the root's; a nested chain does not size it.
    if (auto* mc = getMainController(); mc != nullptr && isRootChain())
        mc->updateMultiChannelBuffer (numChannels);

    // Children write into this chain's source channels, so their destination count must match:
    // with 4 source channels here, each child gets 4 destinations. The handler's add() sets the
    // same relation for a new child.
    for (auto* s : synths)
        s->getMatrix().setNumDestinationChannels (numChannels, juce::sendNotification);

    ModulatorSynth::numSourceChannelsChanged();
}

void ModulatorSynthChain::resetAllVoices()
{
    for (auto* s : synths)
        s->resetAllVoices();

    getEffectChain().resetMasterEffects();
}

void ModulatorSynthChain::killAllVoices()
{
    for (auto* s : synths)
        s->killAllVoices();

    getEffectChain().killMasterEffects();
}

bool ModulatorSynthChain::hasActiveVoicesOrTail()
{
    // A soft-bypassed chain renders nothing, so it reports no tail even if its children or effects
    // still have one.
    if (isSoftBypassed())
        return false;

    for (auto* s : synths)
        if (s->hasActiveVoicesOrTail())
            return true;

    return getEffectChain().getTailCountdown() > 0;
}

void ModulatorSynthChain::resetToEmpty()
{
    // Read before the clearing calls, which can change it; it is compared and put back further
    // down.
    const auto wasActive = isActiveInTree();

    handler.clearAsync (this);

    if (auto* midi = getMidiProcessorChain())
        midi->getHandler()->clearAsync (midi);

    if (auto* gain = getGainChain())
        gain->getHandler()->clearAsync (gain);

    getEffectChain().getHandler()->clearAsync (&getEffectChain());

    // Clearing takes the owners out of the running tree; the chain stays in it.
    if (isActiveInTree() != wasActive)
    {
        LockHelpers::ScopedLockByType iteratorLock (getMainController(), LockHelpers::Type::IteratorLock);
        LockHelpers::ScopedLockByType audioLock (getMainController(), LockHelpers::Type::AudioLock);
        setActiveInTree (wasActive);
    }

    auto& matrix = getMatrix();
    matrix.setNumSourceChannels (2, juce::sendNotification);

    // Runs over every possible source channel, not just the two set above, so no old routing
    // survives. A result of -1 means the channel has no connection.
    for (int source = 0; source < RoutableProcessor::MatrixData::numMaxChannels; ++source)
        if (const auto d = matrix.getConnectionForSourceChannel (source); d != -1)
            matrix.removeConnection (source, d);

    // Plain stereo: source 0 to destination 0, source 1 to destination 1.
    matrix.addConnection (0, 0);
    matrix.addConnection (1, 1);
    matrix.refreshConnectionRange();

    setIconColour (0);

    if (auto* mc = getMainController())
        mc->getProcessorChangeHandler().sendProcessorChangeMessage (this, ProcessorChangeHandler::EventType::ChildChainsCleared);

    for (int i = 0; i < numInternalChains; ++i)
        if (auto* c = ModulatorSynth::getChildProcessor (i))
            c->setEditorState (Processor::Visible, false);

    for (int i = 0; i < numModulatorSynthParameters; ++i)
        setAttribute (i, getDefaultValue (i), juce::dontSendNotification);

    for (int i = 0; i < MacroControlBroadcaster::numMacros; ++i)
        resetMacroSlot (i);

    for (int i = 0; i < getNumAttributes(); ++i)
        setAttribute (i, getDefaultValue (i), juce::dontSendNotification);

    // The attributes above were set silently; this one message announces them together.
    sendChangeMessage();
}

//==============================================================================
juce::ValueTree ModulatorSynthChain::exportAsValueTree() const
{
    auto v = ModulatorSynth::exportAsValueTree();

    if (isRootChain())
    {
        auto& automation = getMainController()->getMidiControllerAutomationHandler();

        // Written for the root only, whereas restoring reads it for any chain; a tree without the
        // property leaves the name empty.
        v.setProperty (StateIds::packageName, packageName, nullptr);
        writeMacroTree (v);
        v.appendChild (automation.exportAsValueTree(), nullptr);
        v.appendChild (automation.getMPEData().exportAsValueTree(), nullptr);
    }

    return v;
}

void ModulatorSynthChain::restoreFromValueTree (const juce::ValueTree& v)
{
    packageName = v.getProperty (StateIds::packageName, "").toString();

    ModulatorSynth::restoreFromValueTree (v);

    // Only the root carries the controller's trees: a nested chain restored on
    // its own must not wipe the project's MIDI learn or MPE connections.
    if (! isRootChain())
        return;

    auto* mc = getMainController();
    auto& automation = mc->getMidiControllerAutomationHandler();

    // A tree without automation leaves the controller's current automation as it is, unlike the
    // MPE data below, which is then reset.
    if (! mc->isBuildingModuleTree())
        if (const auto tree = v.getChildWithName (StateIds::MidiAutomation); tree.isValid())
            automation.restoreFromValueTree (tree);

    if (const auto mpe = v.getChildWithName (StateIds::MPEData); mpe.isValid())
        automation.getMPEData().restoreFromValueTree (mpe);
    else
        automation.getMPEData().reset();
}

//==============================================================================
void ModulatorSynthChain::ModulatorSynthChainHandler::add (Processor* newProcessor, Processor* sibling)
{
    auto* synth = dynamic_cast<ModulatorSynth*> (newProcessor);

    // The handler owns what it is given: a module it cannot hold must not leak.
    if (synth == nullptr)
    {
        delete newProcessor;
        return;
    }

    // The new child goes in front of the sibling: with A and B in the list and B as sibling, the
    // index is 1 and the order becomes A, new, B. With no sibling, or one not in the list, the
    // index is -1 and insert() appends.
    const auto index = sibling != nullptr ? chain->synths.indexOf (dynamic_cast<ModulatorSynth*> (sibling)) : -1;

    synth->getMatrix().setNumDestinationChannels (chain->getMatrix().getNumSourceChannels(), juce::sendNotification);

    // Prepared before the render can see it.
    if (chain->getLargestBlockSize() > 0)
        synth->prepareToPlay (chain->getSampleRate(), chain->getLargestBlockSize());

    synth->setParentProcessor (chain);

    {
        // The active flag and the list change together under the lock; the listeners are told
        // after it is released.
        const ScopedTreeEditLock sl (chain);

        synth->setActiveInTree (chain->isActiveInTree());
        chain->synths.insert (index, synth);
    }

    notifyListeners (Listener::ProcessorAdded, newProcessor);
}

void ModulatorSynthChain::ModulatorSynthChainHandler::remove (Processor* p, bool deleteProcessor)
{
    auto* synth = dynamic_cast<ModulatorSynth*> (p);

    if (synth == nullptr || ! chain->synths.contains (synth))
        return;

    // Told first, while the module is still in the list and alive, so listeners can still look at
    // it.
    notifyListeners (Listener::ProcessorRemoved, p);

    {
        const ScopedTreeEditLock sl (chain);

        p->setActiveInTree (false);
        // False releases the module without deleting it. It is deleted below, outside the lock, or
        // left to the caller when deleteProcessor is false.
        chain->synths.removeObject (synth, false);
    }

    if (deleteProcessor)
        delete p;
}

Processor* ModulatorSynthChain::ModulatorSynthChainHandler::getProcessor (int index)
{
    return chain->synths[index];
}

const Processor* ModulatorSynthChain::ModulatorSynthChainHandler::getProcessor (int index) const
{
    return chain->synths[index];
}

int ModulatorSynthChain::ModulatorSynthChainHandler::getNumProcessors() const
{
    return chain->synths.size();
}

void ModulatorSynthChain::ModulatorSynthChainHandler::clear()
{
    notifyListeners (Listener::ChainCleared, nullptr);

    // Taken out under the audio lock, deleted after it, last first, as remove() does: a
    // module's destructor takes locks of its own (its listeners'), which must not nest in it.
    juce::OwnedArray<ModulatorSynth> removed;

    {
        LockHelpers::ScopedLockByType audioLock (chain->getMainController(), LockHelpers::Type::AudioLock);

        // Both arrays hold the same pointers until the clear (false) below gives up the chain's
        // ownership; without that false, each child would be deleted twice.
        for (auto* s : chain->synths)
            removed.add (s);

        chain->synths.clear (false);
    }

    for (int i = removed.size(); --i >= 0;)
        removed.remove (i, true);
}

} // namespace taiv
