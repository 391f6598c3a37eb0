/*
 * Implements the nodes that link networks through named slots: a send writes its audio block into
 * a signal slot, receives mix that block into their own, and a cable node exchanges one control
 * value. Choosing a "Connection" id runs updateConnection, which leaves the old slot, joins or
 * creates the new one and then drops idle slots. The slot pointer is swapped under the write side
 * of connectionLock, while processing only tries the read side and skips its work when that fails.
 * Audio nodes connect again in prepare, because the slot compares their specs.
 */
#include "dsp_network/routing/GlobalRoutingNodes.h"

#include "controller/MainController.h"
#include "core/ids/NetworkTreeIds.h"
#include "dsp_network/DspNetwork.h"
#include "dsp_network/DynamicParameter.h"
#include "dsp_network/data/PolyphonicBase.h"
#include "modules/Processor.h"

#include <cmath>

namespace scriptnode::routing
{

// A node "send1" in network "synth" gives "synth.send1 (Node)"; without a root network the part
// before the dot stays empty.
juce::String getNodeTargetId (const NodeBase& node)
{
    juce::String networkId;

    if (auto* n = node.getRootNetwork())
        networkId = n->getId();

    return networkId + "." + node.getValueTree()[NetworkTreeIds::ID].toString() + " (Node)";
}

namespace
{
// The object travels as a void pointer, so the callback must cast it back to exactly the class
// pointer passed in here. These node classes have several bases, and a cast to another one could
// yield a wrong address.
ParameterSpec makeGlobalRoutingValueSpec (void* object, ParameterSpec::Callback f)
{
    ParameterSpec p (0, "Value", 0.0f, 1.0f, 1.0f);
    p.setCallback (object, f);
    return p;
}

taiv::MainController* controllerOfNetwork (DspNetwork* n)
{
    return n != nullptr ? asMainController (n->getMainController()) : nullptr;
}
} // namespace

// Base ------------------------------------------------------------------------

GlobalRoutingNodeBase::GlobalRoutingNodeBase (DspNetwork* network, juce::ValueTree nodeTree)
    : NodeBase (network, nodeTree)
{
    // Can be null, which is why the later uses test it first.
    manager = GlobalRoutingManager::acquireForController (controllerOfNetwork (network));
    slotId.initialise (this);
}

GlobalRoutingNodeBase::~GlobalRoutingNodeBase() = default;

// Runs from the constructors of the derived classes, not from the base constructor: connecting
// asks isSource(), which is pure virtual in the base.
void GlobalRoutingNodeBase::initialiseConnection()
{
    slotId.setChangeCallback ([this] (juce::Identifier, juce::var v) { updateConnection (v); }, true);
    buildParameters (getParameterDescriptions());
}

juce::Array<ParameterSpec> GlobalRoutingNodeBase::getParameterDescriptions() const
{
    auto* self = const_cast<GlobalRoutingNodeBase*> (this);
    return { makeGlobalRoutingValueSpec (self, [] (void* o, double v) { static_cast<GlobalRoutingNodeBase*> (o)->setValue (v); }) };
}

juce::String GlobalRoutingNodeBase::getTargetId() const
{
    return getNodeTargetId (*this);
}

juce::String GlobalRoutingNodeBase::getLastResult() const
{
    // A lock of its own lets the text be read without taking connectionLock.
    const juce::ScopedLock sl (resultLock);
    return lastResult;
}

// Callers hold connectionLock, since this reads currentSlot. The text returned is what
// getLastResult later shows.
juce::String GlobalRoutingNodeBase::connect (PrepareSpecs specs)
{
    if (currentSlot == nullptr)
    {
        accepted.store (false);
        return "Unconnected";
    }

    auto result = isSource() ? currentSlot->setSource (this, specs) : currentSlot->addTarget (this, specs);
    // A send is accepted only with an empty result, so a refused one never pushes into the slot. A
    // receiver counts as accepted even with a mismatch text, because pullIfMatching checks the
    // formats again for each block.
    accepted.store (! isSource() || result.isEmpty());
    return result;
}

// Leaves the old slot before joining the new one, so choosing the same id again works as a fresh
// connection.
void GlobalRoutingNodeBase::updateConnection (const juce::var& newIdValue)
{
    const auto newId = newIdValue.toString();

    {
        taiv::ReadWriteSpinLock::ScopedWriteLock sl (connectionLock);

        GlobalRoutingManager::colourNodeBySlot (*this, newId);

        if (currentSlot != nullptr)
        {
            // Leaving: a send that owned the slot leaves it without sender, so
            // another send may take it and an unused slot can go.
            if (isSource())
            {
                // A send that was refused is not the slot's source; without this test it would cut
                // off the send that is.
                if (currentSlot->isSource (this))
                    currentSlot->setSource (nullptr, {});
            }
            else
            {
                currentSlot->removeTarget (this);
            }
        }

        juce::String result;

        if (newId.isNotEmpty() && manager != nullptr)
        {
            auto slot = manager->findOrCreateSlot (GlobalRoutingManager::SlotType::Signal, newId);
            currentSlot = dynamic_cast<GlobalRoutingManager::Signal*> (slot.get());
            // Before the first prepare these specs are all zero; prepare repeats the attempt with
            // the real ones.
            result = connect (connectionSpecs);
        }
        else
        {
            currentSlot = nullptr;
            accepted.store (false);
            result = "Unconnected";
        }

        const juce::ScopedLock rl (resultLock);
        lastResult = result;
    }

    // Comes after the node has let go of its old slot, so that slot can count as idle and be
    // dropped if nothing else uses it.
    if (manager != nullptr)
        manager->removeUnconnectedSlots (GlobalRoutingManager::SlotType::Signal);
}

void GlobalRoutingNodeBase::prepare (PrepareSpecs specs)
{
    // Blocks of one sample mean frame processing, which these nodes do not do: processFrame is
    // empty. The test comes before any state changes.
    if (specs.blockSize == 1)
        Error::throwError (Error::FrameProcessingNotSupported);

    taiv::ReadWriteSpinLock::ScopedReadLock sl (connectionLock);
    // Kept even without a slot, so that an id chosen later connects with the current format.
    connectionSpecs = specs;

    if (currentSlot != nullptr)
    {
        auto result = connect (specs);
        const juce::ScopedLock rl (resultLock);
        lastResult = result;
    }
}

// Send ------------------------------------------------------------------------

GlobalSendNode::GlobalSendNode (DspNetwork* network, juce::ValueTree nodeTree)
    : GlobalRoutingNodeBase (network, nodeTree)
{
    NodeFlagRegistry::addNodeId ("global_send", "UncompileableNode");
    initialiseConnection();
}

GlobalSendNode::~GlobalSendNode()
{
    // Its weak entry dies with it; a slot it owned keeps its format for the receivers.
    // No waiting "Value" may reach the gain once it is gone.
    forgetPendingChanges();
}

NodeBase* GlobalSendNode::createNode (DspNetwork* n, juce::ValueTree t)
{
    return new GlobalSendNode (n, t);
}

void GlobalSendNode::process (ProcessBlockData& data)
{
    // The audio thread must not wait for a connection change, so a failed try skips this block.
    // ok() has to be tested before currentSlot is read, as the pointer may be changing.
    taiv::ReadWriteSpinLock::ScopedTryReadLock sl (connectionLock);

    if (! sl.ok() || currentSlot == nullptr || isBypassed() || ! accepted.load (std::memory_order_relaxed))
        return;

    currentSlot->push (data, gain.load (std::memory_order_relaxed));
}

// Silences the slot's stored block, which receivers could otherwise go on mixing in until the next
// push.
void GlobalSendNode::reset()
{
    taiv::ReadWriteSpinLock::ScopedTryReadLock sl (connectionLock);

    if (sl.ok() && currentSlot != nullptr)
        currentSlot->clear();
}

// Receive ---------------------------------------------------------------------

template <int NV>
GlobalReceiveNode<NV>::GlobalReceiveNode (DspNetwork* network, juce::ValueTree nodeTree)
    : GlobalRoutingNodeBase (network, nodeTree)
{
    // The gain array has no initialiser in the class, so every voice gets unity gain here, before
    // the parameter is built.
    for (auto& g : gain)
        g.store (1.0f);

    NodeFlagRegistry::addNodeId ("global_receive", "UncompileableNode");
    initialiseConnection();
}

template <int NV> GlobalReceiveNode<NV>::~GlobalReceiveNode()
{
    forgetPendingChanges();
}

template <int NV>
NodeBase* GlobalReceiveNode<NV>::createNode (DspNetwork* n, juce::ValueTree t)
{
    return new GlobalReceiveNode<NV> (n, t);
}

// The callers treat a negative result as "no voice is being rendered" and either address all
// voices or fall back to voice 0.
template <int NV>
int GlobalReceiveNode<NV>::currentVoice() const noexcept
{
    if constexpr (NV == 1)
        return 0;
    else
        return VoiceIndex::get (polyHandler);
}

template <int NV>
void GlobalReceiveNode<NV>::prepare (PrepareSpecs specs)
{
    // The base goes first because it may reject the specs. The handler must be set before reset,
    // which looks up the current voice through it.
    GlobalRoutingNodeBase::prepare (specs);
    polyHandler = specs.voiceIndex;
    reset();
}

template <int NV>
void GlobalReceiveNode<NV>::process (ProcessBlockData& data)
{
    taiv::ReadWriteSpinLock::ScopedTryReadLock sl (connectionLock);

    if (! sl.ok() || currentSlot == nullptr || isBypassed())
        return;

    // Outside a voice the index is limited to 0, so the arrays are never read out of range.
    const int v = juce::jlimit (0, NV - 1, currentVoice());
    // The stored block may be longer than the receiver's, so the position carries over between
    // calls: with 512 stored samples and blocks of 128, four calls starting at 0 read from 0, 128,
    // 256 and 384. A format mismatch leaves the position as it was.
    readIndex[v] = currentSlot->pullIfMatching (data, readIndex[v], gain[v].load (std::memory_order_relaxed), connectionSpecs);
}

// While a voice is rendered only its own position restarts, so the other sounding voices keep
// theirs; otherwise all positions go to 0.
template <int NV>
void GlobalReceiveNode<NV>::reset()
{
    const int v = currentVoice();

    if (v < 0 || NV == 1)
        std::fill (readIndex, readIndex + NV, 0);
    else
        readIndex[juce::jmin (v, NV - 1)] = 0;
}

template <int NV>
void GlobalReceiveNode<NV>::setValue (double value)
{
    // A gain that is no number keeps the last one (0/0 from a script or a modulation).
    if (! std::isfinite (value))
        return;

    // Limits finite doubles that a float cannot hold, such as 1e300. The fallback of 0 is not
    // reached, since values that are no number were turned away above.
    const auto g = taiv::checkedFloat (value, 0.0f, -std::numeric_limits<float>::max(), std::numeric_limits<float>::max());
    const int v = currentVoice();

    // Without a current voice the value applies to all voices; a change made while one is rendered
    // stays with that voice.
    if (v < 0 || NV == 1)
    {
        for (auto& slot : gain)
            slot.store (g, std::memory_order_relaxed);
    }
    else
    {
        gain[juce::jmin (v, NV - 1)].store (g, std::memory_order_relaxed);
    }
}

// Starts a new voice's reading at the note's position inside the block instead of at 0. Only the
// polyphonic version does this.
template <int NV>
void GlobalReceiveNode<NV>::handleEvent (taiv::TaivEvent& e)
{
    if constexpr (NV > 1)
    {
        if (! e.isNoteOn())
            return;

        double engineRate = 0.0;

        if (auto* n = getRootNetwork())
            if (auto* mc = n->getMainController())
                if (auto* root = mc->getMainSynthChain())
                    engineRate = root->getSampleRate();

        // Event timestamps count samples at the engine's rate, while the read index counts them at
        // this node's rate. With 48000 in the engine and 96000 here the ratio is 2, so timestamp
        // 100 becomes index 200. An unknown engine rate leaves the timestamp unscaled.
        const double ratio = engineRate > 0.0 ? connectionSpecs.sampleRate / engineRate : 1.0;
        const int v = juce::jlimit (0, NV - 1, currentVoice());
        readIndex[v] = (int) std::nearbyint ((double) e.getTimestamp() * ratio);
    }
    else
    {
        juce::ignoreUnused (e);
    }
}

// The template's members are defined in this source file, so just the voice counts instantiated
// here can be linked; another count needs its own line.
template class GlobalReceiveNode<1>;
template class GlobalReceiveNode<256>;

// Cable -----------------------------------------------------------------------

GlobalCableNode::GlobalCableNode (DspNetwork* network, juce::ValueTree nodeTree)
    : ModulationSourceNode (network, nodeTree)
{
    NodeFlagRegistry::addNodeId ("global_cable", "UncompileableNode");
    manager = GlobalRoutingManager::acquireForController (controllerOfNetwork (network));
    slotId.initialise (this);
    // Joining a cable hands its current value straight to sendValue, so the callback can already
    // drive the modulation output during construction.
    slotId.setChangeCallback ([this] (juce::Identifier, juce::var v) { updateConnection (v); }, true);
    buildParameters (getParameterDescriptions());
}

GlobalCableNode::~GlobalCableNode()
{
    // The order matters: first no waiting change can call setValue, then the cable forgets this
    // target, and only then can the cable count as unused and be removed.
    forgetPendingChanges();

    {
        taiv::ReadWriteSpinLock::ScopedWriteLock sl (connectionLock);

        if (currentCable != nullptr)
            currentCable->unregisterTarget (this);

        currentCable = nullptr;
    }

    if (manager != nullptr)
        manager->removeUnconnectedSlots (GlobalRoutingManager::SlotType::Cable);
}

NodeBase* GlobalCableNode::createNode (DspNetwork* n, juce::ValueTree t)
{
    return new GlobalCableNode (n, t);
}

juce::Array<ParameterSpec> GlobalCableNode::getParameterDescriptions() const
{
    auto* self = const_cast<GlobalCableNode*> (this);
    return { makeGlobalRoutingValueSpec (self, [] (void* o, double v) { static_cast<GlobalCableNode*> (o)->setValue (v); }) };
}

juce::String GlobalCableNode::getTargetId() const
{
    return getNodeTargetId (*this);
}

void GlobalCableNode::setValue (double v)
{
    // The cable ignores a value that is no number; so does the node's own copy.
    if (! std::isfinite (v))
        return;

    constexpr auto maxValue = std::numeric_limits<float>::max();
    // Stored before the lock is tried, so a value that arrives during a connection change is still
    // remembered. The copy is limited to the float range, not to 0..1: a value of 3 stays 3 here
    // while the cable holds 1.
    lastValue.store (taiv::checkedFloat (v, lastValue.load(), -maxValue, maxValue));

    taiv::ReadWriteSpinLock::ScopedTryReadLock sl (connectionLock);

    // Passing itself as the sender keeps the value from coming back through this node's own
    // modulation output.
    if (sl.ok() && currentCable != nullptr)
        currentCable->sendValue (v, this);
}

void GlobalCableNode::updateConnection (const juce::var& newIdValue)
{
    const auto newId = newIdValue.toString();

    {
        taiv::ReadWriteSpinLock::ScopedWriteLock sl (connectionLock);

        GlobalRoutingManager::colourNodeBySlot (*this, newId);

        if (currentCable != nullptr)
            currentCable->unregisterTarget (this);

        if (newId.isNotEmpty() && manager != nullptr)
        {
            auto slot = manager->findOrCreateSlot (GlobalRoutingManager::SlotType::Cable, newId);
            currentCable = dynamic_cast<GlobalRoutingManager::Cable*> (slot.get());

            // Must precede registerTarget, which adds an entry and hands out the cable's value. A
            // node at 0.7 joining an empty cable sets it to 0.7; joining one that has targets and
            // stands at 0.2, it receives 0.2 instead.
            if (currentCable->getNumTargets() == 0)
                currentCable->setValueWithoutSending (lastValue.load());

            currentCable->registerTarget (this);
        }
        else
        {
            currentCable = nullptr;
        }
    }

    if (manager != nullptr)
        manager->removeUnconnectedSlots (GlobalRoutingManager::SlotType::Cable);
}

} // namespace scriptnode::routing
