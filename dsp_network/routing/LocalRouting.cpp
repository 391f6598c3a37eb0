/*
 * Carries audio from a send to the receives attached to it through a shared cable buffer. The send
 * overwrites the cable with its block or frame, and each attached receive adds the cable's
 * content, scaled by its feedback, to its own signal. A receive's source pointer decides which
 * cable it reads and falls back to its own silent cable, while the cable's attachedReceives holds
 * the other end of the link, so both have to change together. Links are saved as node ids in the
 * send's connection property. Restoring links and comparing the specs of both ends run as steps
 * queued on the network.
 */
#include "dsp_network/routing/LocalRouting.h"

#include "core/ids/NetworkTreeIds.h"
#include "dsp_network/DspNetwork.h"
#include "dsp_network/DynamicParameter.h"
#include "dsp_network/InterpretedNode.h"

namespace scriptnode
{

namespace
{
/** "routing.receive", "routing::receive", "a:b" -> the non-blank parts. */
juce::StringArray splitLocalRoutingPath (const juce::String& path)
{
    // Turning dots into double colons lets one tokeniser handle both spellings: "routing.receive"
    // becomes "routing::receive", which splits into "routing", a blank and "receive".
    auto parts = juce::StringArray::fromTokens (path.replace (".", "::"), ":", "");

    // Counting down keeps the indices still to be visited valid after a removal.
    for (int i = parts.size(); --i >= 0;)
        if (parts[i].trim().isEmpty())
            parts.remove (i);

    return parts;
}

/** Ids of a "Connection" text: blanks dropped. */
juce::StringArray parseLocalConnectionList (const juce::String& text)
{
    auto list = juce::StringArray::fromTokens (text, ";", "");

    for (int i = list.size(); --i >= 0;)
        if (list[i].trim().isEmpty())
            list.remove (i);

    return list;
}

// Gives null for a node that is not an InterpretedNode. The object pointer is cast without a check
// of its type, so callers must pass only nodes whose factory path is that of a receive.
cable::dynamic::ReceiveType* receiveObjectOf (NodeBase* n)
{
    if (auto* in = dynamic_cast<InterpretedNode*> (n))
        return static_cast<cable::dynamic::ReceiveType*> (in->getObjectPtr());

    return nullptr;
}
} // namespace

// Paths are compared as split parts, so the separator style does not matter. When the network has
// no root node, a call without includeOutside finds nothing.
juce::ReferenceCountedArray<NodeBase> collectNodesByPath (DspNetwork& network, const juce::String& path, bool includeOutside)
{
    juce::ReferenceCountedArray<NodeBase> result;
    const auto wanted = splitLocalRoutingPath (path);
    const auto rootTree = network.getRootNode() != nullptr ? network.getRootNode()->getValueTree() : juce::ValueTree();

    for (auto* n : network.getNodeList())
    {
        if (splitLocalRoutingPath (n->getValueTree()[NetworkTreeIds::FactoryPath].toString()) != wanted)
            continue;

        if (! includeOutside)
        {
            // The root itself counts as inside, which isAChildOf alone would not report.
            auto t = n->getValueTree();

            if (! rootTree.isValid() || ! (t == rootTree || t.isAChildOf (rootTree)))
                continue;
        }

        result.add (n);
    }

    return result;
}

namespace routing
{
base::base (const juce::Identifier& nodeId)
{
    NodeFlagRegistry::addNodeId (nodeId.toString(), "IsRoutingNode");
}

base::~base()
{
    // JUCE's weak references need this call in the destructor, so that holders read null instead
    // of a dangling pointer.
    masterReference.clear();
}
} // namespace routing

namespace cable
{

dynamic::dynamic() = default;

dynamic::~dynamic()
{
    // Queued steps see the cable as gone from here on.
    masterReference.clear();

    // Leaving here spares a cable without receives, such as a receive's own, from taking the
    // network lock.
    if (attachedReceives.isEmpty())
        return;

    // Receives reading this cable fall back to their own before it goes.
    std::unique_ptr<taiv::ReadWriteSpinLock::ScopedWriteLock> scope;

    if (auto* n = getNetwork())
        if (auto* h = n->getParentHolder())
            scope = std::make_unique<taiv::ReadWriteSpinLock::ScopedWriteLock> (h->getNetworkLock());

    // Only receives still pointing here are moved; one that has since been given another source
    // keeps it.
    for (auto* r : attachedReceives)
        if (r->source.load() == this)
            r->source.store (&r->ownCable);

    attachedReceives.clear();
}

void dynamic::setParentNode (NodeBase* n)
{
    parentNode = n;
}

NodeBase* dynamic::getParentNode() const
{
    return parentNode.get();
}

DspNetwork* dynamic::getNetwork() const
{
    if (auto* n = parentNode.get())
        return n->getRootNetwork();

    return nullptr;
}

void dynamic::prepare (PrepareSpecs specs)
{
    // Kept for later: connect prepares again with these specs, and the queued check compares them
    // with those of the receive.
    sourceSpecs = specs;
    checkSourceAndTargetProcessSpecs();

    numChannels = specs.numChannels;
    // A negative channel count opens the whole frame array, a larger one is capped: 2 gives 2, 20
    // gives 16.
    frameLength = specs.numChannels < 0 ? MaxChannels : juce::jmin ((int) MaxChannels, specs.numChannels);

    // A block size of one means frame processing, where samples travel through frameData. Dropping
    // the buffer makes hasStorage false, so write and readInto do nothing in this mode.
    if (specs.blockSize == 1)
    {
        isFrameProcessing = true;

        if (bufferSize > 0)
        {
            buffer.free();
            bufferSize = 0;
        }

        channelLength = 0;
        std::fill (std::begin (channels), std::end (channels), nullptr);
        return;
    }

    isFrameProcessing = false;
    const int numUsable = juce::jlimit (0, (int) MaxChannels, specs.numChannels);
    const int length = juce::jmax (0, specs.blockSize);
    const int needed = length * numUsable;

    // The buffer only grows. bufferSize is its capacity and may exceed what the current specs use,
    // so a smaller block later reuses the memory.
    if (needed > bufferSize)
    {
        buffer.free();
        buffer.calloc ((size_t) needed);
        bufferSize = needed;
    }

    // Reused memory still holds samples from the previous specs, which a receive would otherwise
    // play.
    if (needed > 0)
        juce::FloatVectorOperations::clear (buffer.get(), needed);

    channelLength = length;

    // The channels lie one after another: with 2 channels of 512 samples, channel 1 starts at
    // sample 512. Unused entries become null, so loops over the views must stay below the usable
    // count.
    for (int i = 0; i < MaxChannels; ++i)
        channels[i] = i < numUsable && needed > 0 ? buffer.get() + i * length : nullptr;
}

void dynamic::write (const ProcessBlockData& d) noexcept
{
    // Also protects the modulo below from a channelLength of zero.
    if (! hasStorage())
        return;

    const int numUsable = juce::jmin (d.numChannels, numChannels, (int) MaxChannels);
    int done = 0;

    // Blocks that do not add up to the prepared size wrap inside the views.
    while (done < d.numSamples)
    {
        // Copies up to the end of the view at most. With a length of 512, a position of 384 and a
        // block of 256, the first pass copies 128 samples, the second puts 128 at the start, and
        // the position ends at 128.
        const int num = juce::jmin (d.numSamples - done, channelLength - writePosition);

        for (int c = 0; c < numUsable; ++c)
            juce::FloatVectorOperations::copy (channels[c] + writePosition, d.channels[c] + done, num);

        done += num;
        writePosition = (writePosition + num) % channelLength;
    }
}

void dynamic::readInto (ProcessBlockData& d, float gain) noexcept
{
    if (! hasStorage())
        return;

    // Never a view the cable does not have: a receive may meet a cable with
    // fewer channels between a new connection and the next prepare.
    const int numUsable = juce::jmin (d.numChannels, numChannels, (int) MaxChannels);
    int done = 0;

    while (done < d.numSamples)
    {
        // Wraps in the same way as write, but moves readPosition, so reading does not disturb
        // where the send writes next.
        const int num = juce::jmin (d.numSamples - done, channelLength - readPosition);

        for (int c = 0; c < numUsable; ++c)
            juce::FloatVectorOperations::addWithMultiply (d.channels[c] + done, channels[c] + readPosition, gain, num);

        done += num;
        readPosition = (readPosition + num) % channelLength;
    }
}

Error dynamic::compareSpecs (const PrepareSpecs& s, const PrepareSpecs& t) noexcept
{
    auto isEmpty = [] (const PrepareSpecs& p) { return p.sampleRate == 0.0 && p.blockSize == 0 && p.numChannels == 0; };

    // Specs that were never filled in are no mismatch, because that side has not been prepared
    // yet.
    if (isEmpty (s) || isEmpty (t))
        return {};

    if (s.numChannels != t.numChannels)
        return { Error::ChannelCountMismatch, s.numChannels, t.numChannels };

    // Rates are compared as whole numbers, the form in which the error carries them, so 44100.0
    // and 44100.4 agree.
    if ((int) s.sampleRate != (int) t.sampleRate)
        return { Error::SampleRateMismatch, (int) s.sampleRate, (int) t.sampleRate };

    if (s.blockSize != t.blockSize)
        return { Error::BlockSizeMismatch, s.blockSize, t.blockSize };

    return {};
}

void dynamic::checkSourceAndTargetProcessSpecs()
{
    // checkPending keeps repeated prepares from queuing a second step while one is outstanding.
    if (! (sourceSpecs.isValid() && targetSpecs.isValid()) || checkPending)
        return;

    if (sourceSpecs.numChannels == targetSpecs.numChannels && sourceSpecs.sampleRate == targetSpecs.sampleRate
        && sourceSpecs.blockSize == targetSpecs.blockSize)
        return;

    auto* network = getNetwork();

    if (network == nullptr)
        return;

    checkPending = true;
    // The step may run after the cable is gone, so it holds a weak reference and ends quietly when
    // that reads null.
    juce::WeakReference<dynamic> weak (this);

    network->addPendingInitialiser ([weak]()
    {
        auto* c = weak.get();

        if (c == nullptr)
            return true;

        auto* sendNode = c->parentNode.get();
        auto* net = c->getNetwork();

        if (sendNode == nullptr || net == nullptr)
            return true;

        // Removes what an earlier run reported, so that a mismatch since resolved does not stay on
        // the send node.
        net->getErrorList().clearError (sendNode, Error::ClearAllButModeAndBypass);
        const auto e = compareSpecs (c->sourceSpecs, c->targetSpecs);

        if (e.kind == Error::OK)
        {
            c->checkPending = false;
            return true;
        }

        // checkPending stays set here, since the step returns false and is not finished.
        net->getErrorList().reportError (sendNode, e);
        return false;
    });
}

void dynamic::connect (ReceiveType& r, bool add)
{
    {
        // The audio thread sees the old or the new source, never a half change.
        std::unique_ptr<taiv::ReadWriteSpinLock::ScopedWriteLock> scope;

        if (auto* n = getNetwork())
            if (auto* h = n->getParentHolder())
                scope = std::make_unique<taiv::ReadWriteSpinLock::ScopedWriteLock> (h->getNetworkLock());

        if (add)
        {
            // A receive has one source at a time, so the cable it leaves must forget it. Otherwise
            // that cable would still list the receive. Its own cable never lists it and is
            // skipped.
            if (auto* old = r.source.load(); old != this && old != &r.ownCable)
                old->attachedReceives.removeAllInstancesOf (&r);

            r.source.store (this);
            attachedReceives.addIfNotAlreadyThere (&r);
        }
        else
        {
            if (r.source.load() == this)
                r.source.store (&r.ownCable);

            attachedReceives.removeAllInstancesOf (&r);
        }

        // Done while the write lock is still held, because prepare may free the buffer and changes
        // the views the audio thread reads.
        if (sourceSpecs.isValid())
            prepare (sourceSpecs);
    }

    // The text is rewritten after the lock is released, so property listeners do not run inside
    // it. A cable without a node has no property to update.
    if (parentNode.get() != nullptr)
        rewriteConnectionText (r, add);
}

void dynamic::rewriteConnectionText (ReceiveType& r, bool add)
{
    auto* network = getNetwork();

    if (network == nullptr)
        return;

    // The receive object does not know its node, so the nodes are searched for the one holding it.
    // Nodes outside the processed tree count too, so detaching also works for them.
    for (auto* n : collectNodesByPath (*network, "routing.receive", true))
    {
        if (receiveObjectOf (n) != &r)
            continue;

        const auto id = n->getValueTree()[NetworkTreeIds::ID].toString();
        // Duplicates go and the rest is sorted before the change, so a new id lands at the end:
        // adding "c" to "b;a;b" gives "a;b;c".
        auto list = parseLocalConnectionList (connectionProperty.getValue());
        list.removeDuplicates (false);
        list.sort (false);

        if (add)
            list.addIfNotAlreadyThere (id);
        else
            list.removeString (id);

        connectionProperty.writeValue (list.joinIntoString (";"), network->getUndoManager());
    }
}

void dynamic::restoreConnections (const juce::Identifier& key, const juce::var& value)
{
    auto* network = getNetwork();

    if (network == nullptr)
        return;

    juce::WeakReference<dynamic> weak (this);
    // The text is copied into the step, which may run after the passed value is gone.
    const auto text = value.toString();

    network->addPendingInitialiser ([weak, key, text]()
    {
        auto* c = weak.get();

        if (c == nullptr)
            return true;

        if (key != juce::Identifier ("Value") || c->parentNode.get() == nullptr)
            return false;

        auto* net = c->getNetwork();

        if (net == nullptr)
            return false;

        const auto ids = parseLocalConnectionList (text);
        // Becomes true once at least one receive in the processed tree reads this cable. If none
        // does, the step returns false.
        bool done = false;

        for (auto* n : collectNodesByPath (*net, "routing.receive", false))
        {
            auto* r = receiveObjectOf (n);

            if (r == nullptr)
                continue;

            if (r->source.load() == c)
                done = true;

            if (ids.contains (n->getValueTree()[NetworkTreeIds::ID].toString()))
            {
                c->connect (*r, true);
                done = true;
            }
        }

        return done;
    });
}

} // namespace cable

namespace routing
{

template <typename C>
void send<C>::reset() noexcept
{
    // Clears both the frame values and the whole buffer capacity, leaving the read and write
    // positions where they are.
    std::fill (cable.frameData, cable.frameData + cable.frameLength, 0.0f);

    if (cable.bufferSize > 0)
        juce::FloatVectorOperations::clear (cable.buffer.get(), cable.bufferSize);
}

template <typename C>
void send<C>::processFrame (float* f, int n) noexcept
{
    std::copy (f, f + juce::jmin (n, cable.frameLength), cable.frameData);
}

template <typename C>
void send<C>::initialise (NodeBase* n)
{
    // The parent comes first: restoreConnections gives up when the cable cannot reach a network
    // through its node.
    cable.setParentNode (n);
    cable.connectionProperty.initialise (n);
    cable.connectionProperty.setChangeCallback ([c = &cable] (juce::Identifier k, juce::var v) { c->restoreConnections (k, v); }, true);
}

template <typename C>
receive<C>::~receive()
{
    // Without this the send's cable would keep a pointer to a destroyed receive and write to it in
    // its own destructor.
    if (auto* s = source.load(); s != &ownCable)
        s->attachedReceives.removeAllInstancesOf (this);
}

template <typename C>
void receive<C>::prepare (PrepareSpecs ps)
{
    specs = ps;
    ownCable.prepare (ps);

    // The send's cable learns the specs of its receive here and compares them with its own. A
    // receive reading its own cable has nothing to compare.
    if (auto* s = source.load(); s != &ownCable)
    {
        s->targetSpecs = ps;
        s->checkSourceAndTargetProcessSpecs();
    }
}

template <typename C>
void receive<C>::process (ProcessBlockData& d) noexcept
{
    // An unconnected receive reads its own cable, which holds silence.
    auto* s = source.load (std::memory_order_acquire);

    if (s == &ownCable)
        return;

    s->readInto (d, feedback.load (std::memory_order_relaxed));
}

template <typename C>
void receive<C>::processFrame (float* f, int n) noexcept
{
    auto* s = source.load (std::memory_order_acquire);
    // Needs no test for being unconnected: the own cable's frameData stays at zero, so adding it
    // changes nothing.
    const int num = juce::jmin (n, 2, s->frameLength);
    const float gain = feedback.load (std::memory_order_relaxed);

    for (int c = 0; c < num; ++c)
        f[c] += s->frameData[c] * gain;
}

template <typename C>
void receive<C>::createParameters (juce::Array<ParameterSpec>& list)
{
    ParameterSpec p (0, "Feedback", 0.0f, 1.0f, 0.0f);
    p.setCallback (this, [] (void* o, double v) { static_cast<receive*> (o)->setFeedback (v); });
    list.add (p);
    parameter::WaitingValues<1>::template tellWhenWaiting<receive> (list);
}

// The template bodies are in this source file, so other files can link against them only for the
// types instantiated here.
template struct send<cable::dynamic>;
template struct receive<cable::dynamic>;

} // namespace routing
} // namespace scriptnode
