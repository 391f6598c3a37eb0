/*
 * Sends each audio block through the active network or, without one, through the script's
 * processBlock. A routing change builds fresh ChannelLists, swaps them into the atomic
 * currentLists and frees the old set only once listReaders has dropped to zero; blocks and getters
 * reach the lists through ScopedListReader. Attribute calls go to the forwarding network or to the
 * script components, and a value that meets a busy network lock on the audio thread is parked in
 * pendingAttributes until the next renderWholeBuffer sends it. prepareToPlay publishes the lists
 * before it prepares the active network, because the channel count comes from them.
 */
#include "scripting/processors/JavascriptMasterEffect.h"

#include "controller/MainController.h"
#include "core/debug/DebugLogger.h"
#include "core/events/TaivEventBuffer.h"
#include "core/platform/CodeLayout.h"
#include "core/threads/KillStateHandler.h"
#include "core/threads/LockHelpers.h"
#include "scripting/VariantBuffer.h"
#include "scripting/processors/ScriptNetworkModule.h"

#include <thread>

namespace taiv
{

using JME = JavascriptMasterEffect;

namespace
{
bool isOnAudioThread (MainController* mc)
{
    // Without a controller the answer is false, so setInternalAttribute takes its ordinary path.
    return mc != nullptr && mc->getKillStateHandler().getCurrentThread() == MainController::KillStateHandler::AudioThread;
}
} // namespace

// A thread must not call connectionChanged while it holds one of these: the writer would wait for
// a count that the same thread keeps above zero.
JME::ScopedListReader::ScopedListReader (JavascriptMasterEffect& e) noexcept
    : owner (e)
{
    // Counted before the load: a writer that swapped after it waits for us.
    owner.listReaders.fetch_add (1);
    // Both steps are sequentially consistent. If this load still gets the old pointer, the count
    // was raised before the writer's exchange, so the writer's later poll sees it. The result can
    // be null, which callers check.
    lists = owner.currentLists.load();
}

//==============================================================================
JME::JavascriptMasterEffect (MainController* mc, const juce::String& id)
    : JavascriptProcessor (mc, *this),
      ProcessorWithScriptingContent (mc, *this),
      MasterEffectProcessor (mc, id)
{
    // The second argument names the callback's parameters in the order of their slots: for
    // prepareToPlay, sampleRate is slot 0 and blockSize is slot 1 in setCallbackParameter.
    snippets[onInit] = std::make_unique<SnippetDocument> ("onInit");
    snippets[prepareToPlayCallback] = std::make_unique<SnippetDocument> ("prepareToPlay", "sampleRate blockSize");
    snippets[processBlockCallback] = std::make_unique<SnippetDocument> ("processBlock", "channels");
    snippets[onControl] = std::make_unique<SnippetDocument> ("onControl", "number value");

    setContent (new ScriptingApi::Content (this));

    // No chain descriptions: the effect has no modulation chains.
    modChains.createChains();

    for (auto* s : { "contentShown", "onInitOpen", "prepareToPlayOpen", "processBlockOpen", "onControlOpen",
                     "externalPopupShown" })
        editorStateIdentifiers.add (s);

    setEditorState ("contentShown", true);
    setEditorState ("onInitOpen", true);

    // One connection per Buffer at most, in step with the cap in connectionChanged.
    getMatrix().setNumAllowedConnections (numChannelBuffers);

    // The Buffers start with no samples of their own; rendering points them at the block's memory.
    // They have to exist before connectionChanged below, which puts them into the lists.
    for (auto& b : channelBuffers)
        b = juce::var (new juce::VariantBuffer (0));

    connectionChanged();
}

JME::~JavascriptMasterEffect()
{
    // The script thread is cut off first, before the objects its tasks could use are taken down.
    detachFromScriptThread();
    // Weak references to this effect read null from here on, while the rest is still being
    // released.
    masterReference.clear();

    if (auto* c = getScriptingContent())
        c->releaseComponentScriptObjects();

    engineObject = nullptr;

    // No block runs any more; the lists go with the buffers they hold.
    numListedChannels.store (-1);
    // The exchange leaves null behind, so a reader made after this finds no lists instead of a
    // freed pointer.
    delete currentLists.exchange (nullptr);

    for (auto& b : channelBuffers)
        b = juce::var();
}

Processor* JME::create (const ModuleCatalogue::CreationContext& context)
{
    return new JavascriptMasterEffect (asMainController (context.mainController), context.id);
}

void JME::registerModuleCreator()
{
    // The key is the same string that getType() returns.
    ModuleCatalogue::setCreator ("ScriptFX", &JME::create);
}

juce::Path JME::getSymbol() const
{
    return createScriptSymbol();
}

JavascriptProcessor::SnippetDocument* JME::getSnippet (int index)
{
    // There are four callbacks, so 0 to 3 are valid; -1 or 4 gives null instead of reading outside
    // the array.
    return juce::isPositiveAndBelow (index, (int) numCallbacks) ? snippets[(size_t) index].get() : nullptr;
}

const JavascriptProcessor::SnippetDocument* JME::getSnippet (int index) const
{
    return juce::isPositiveAndBelow (index, (int) numCallbacks) ? snippets[(size_t) index].get() : nullptr;
}

//==============================================================================
void JME::connectionChanged()
{
    // Filled completely before the swap below, so no block meets half-built lists.
    auto lists = std::make_unique<ChannelLists>();
    lists->channelList.ensureStorageAllocated (32);
    lists->channelIndexes.ensureStorageAllocated (32);

    auto& m = getMatrix();

    for (int i = 0; i < m.getNumSourceChannels(); ++i)
    {
        const auto c = m.getConnectionForSourceChannel (i);

        // A source counts as connected only if its destination exists in the matrix; a negative or
        // too large destination is skipped.
        if (c >= 0 && c < m.getNumDestinationChannels() && lists->channelList.size() < numChannelBuffers)
        {
            // Buffers are handed out without gaps, whatever source they serve. With only sources 0
            // and 3 connected, the list holds Buffers 0 and 1 while channelIndexes holds 0 and 3,
            // so position k means the same channel in both arrays.
            lists->channelList.add (channelBuffers[(size_t) lists->channelList.size()]);
            lists->channelIndexes.add (i);
        }
    }

    const auto numChannels = lists->channelList.size();

    for (int i = 0; i < getNumNetworks(); ++i)
    {
        auto* n = getNetwork (i);
        const auto& specs = n->getCurrentSpecs();

        // A network that already has this channel count is left alone. The others are prepared
        // again with the rate and block size they had, as only the routing has changed here.
        if (specs.numChannels != numChannels)
        {
            n->setNumChannels (numChannels);
            n->prepareToPlay (specs.sampleRate, (double) specs.blockSize);
        }
    }

    // Wraps the list once here, so the audio thread builds no array. It refers to the same Buffer
    // objects as channelList, so pointing those at new samples also changes what the script
    // receives.
    lists->channelData = juce::var (lists->channelList);

    // A block sees the old lists or the new ones; the old ones die here, once
    // no block reads them, never on the audio thread.
    const auto numListed = lists->channelIndexes.size();
    // release() gives up the new lists, which is why their size was taken before. The old set is
    // owned by a local, so it is deleted when the function ends, after the wait below.
    std::unique_ptr<ChannelLists> old (currentLists.exchange (lists.release()));
    // A block may still read the former count for a moment; renderListedChannels therefore checks
    // the size again in the lists it holds.
    numListedChannels.store (numListed);

    // The count does not tell readers of the old lists from readers of the new ones, so the wait
    // ends at a moment without readers of either.
    while (listReaders.load() > 0)
        std::this_thread::yield();
}

juce::Array<int> JME::getChannelIndexes() const
{
    // Counting a reader changes the object, hence the cast in a const method.
    auto& self = const_cast<JavascriptMasterEffect&> (*this);
    ScopedListReader r (self);
    // The array is copied while the reader is still counted, so the caller's copy outlives a later
    // swap.
    return r.lists != nullptr ? r.lists->channelIndexes : juce::Array<int>();
}

//==============================================================================
void JME::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    MasterEffectProcessor::prepareToPlay (sampleRate, samplesPerBlock);
    connectionChanged();

    // connectionChanged skips a network whose channel count is unchanged, but the rate or block
    // size may be new, so the active one is prepared here in any case.
    if (auto* n = getActiveNetwork())
    {
        ScopedListReader r (*this);
        n->setNumChannels (r.lists != nullptr ? r.lists->channelList.size() : 0);
        n->prepareToPlay (sampleRate, (double) samplesPerBlock);
    }

    // The network above is prepared even if the script has failed; only the callback is skipped.
    if (! isSnippetActive (prepareToPlayCallback) || lastResult.failed())
        return;

    LockHelpers::ScopedLockByType sl (getControllerOfScript(), LockHelpers::Type::ScriptLock);

    if (auto* engine = getScriptEngine())
    {
        setCallbackParameter (prepareToPlayCallback, 0, sampleRate);
        setCallbackParameter (prepareToPlayCallback, 1, samplesPerBlock);
        engine->runCallbackByIndex (prepareToPlayCallback, &lastResult);
    }
}

void JME::postCompileCallback()
{
    // A newly compiled script has not seen the current rate and block size yet, so the full
    // prepare path runs again with them.
    prepareToPlay (getSampleRate(), getLargestBlockSize());
}

//==============================================================================
void JME::sendPendingAttributes() noexcept
{
    taiv::ReadWriteSpinLock::ScopedTryReadLock sl (networkLock);

    // The mask has not been touched yet, so the values stay pending and the next block tries
    // again.
    if (! sl.ok())
        return;

    // Takes all waiting bits in one step. The acquire pairs with the release in
    // setInternalAttribute, so each value stored before its bit is visible here; a value that
    // arrives later sets its bit anew for the next block.
    auto mask = pendingAttributeMask.exchange (0, std::memory_order_acquire);
    auto* n = activeNetwork.get();

    // Bit i stands for attribute i. A mask of binary 101 sends attributes 0 and 2, and the loop
    // ends once no bits are left.
    for (int i = 0; i < maxPendingAttributes && mask != 0; ++i, mask >>= 1)
    {
        if ((mask & 1) == 0)
            continue;

        const auto v = pendingAttributes[(size_t) i].load (std::memory_order_relaxed);

        if (n != nullptr && n->isForwardingControlsToParameters())
        {
            if (n->getProjectNodeHolder().isEnabled())
                n->getProjectNodeHolder().setParameter (i, v);
            else
                n->getParameterHandler().setParameter (i, v);
        }
        else
        {
            // Without a forwarding network the index is that of a script component.
            setControlValue (i, v);
        }
    }
}

bool JME::processWithNetwork (juce::AudioBuffer<float>& buffer)
{
    // Every channel of the block goes to the network, whatever the matrix connects.
    scriptnode::ProcessBlockData d;
    // The data only borrows the block's channel pointers and the event memory, so it must not be
    // kept after this call.
    d.channels = const_cast<float**> (buffer.getArrayOfWritePointers());
    d.numChannels = buffer.getNumChannels();
    d.numSamples = buffer.getNumSamples();

    if (eventBuffer != nullptr)
    {
        d.events = const_cast<TaivEvent*> (eventBuffer->begin());
        d.numEvents = eventBuffer->getNumUsed();
    }

    return processActiveNetwork (d);
}

void JME::renderWholeBuffer (juce::AudioBuffer<float>& buffer)
{
    // Runs first, so parked values already apply to this block.
    flushPendingAttributes();

    // The matrix's pair renders as any master effect's, which reads no list.
    if (numListedChannels.load (std::memory_order_relaxed) == 2)
        MasterEffectProcessor::renderWholeBuffer (buffer);
    else
        renderListedChannels (buffer);
}

TAIV_OUT_OF_LINE void JME::renderListedChannels (juce::AudioBuffer<float>& buffer)
{
    // Held for the whole render: the lists and their Buffers stay alive until the block is done,
    // even if the routing changes meanwhile.
    ScopedListReader r (*this);

    if (r.lists == nullptr)
        return;

    // The stored count and the lists change one after the other, so the lists in hand decide. A
    // pair found here goes the same way as in renderWholeBuffer.
    if (r.lists->channelIndexes.size() == 2)
    {
        MasterEffectProcessor::renderWholeBuffer (buffer);
        return;
    }

    if (processWithNetwork (buffer))
    {
        // JUCE may skip work on a buffer marked as clear, so the mark is removed once the network
        // has written samples.
        buffer.setNotClear();
        return;
    }

    // The script's own processBlock: steady for a script effect without a
    // network, off the network's code.
    [&] () TAIV_OUT_OF_LINE
    {
        if (! isSnippetActive (processBlockCallback))
            return;

        // The last result and the engine change only under the script lock: a
        // busy lock lets the block pass as it came.
        const LockHelpers::ScopedScriptTryLock sl (getControllerOfScript());

        if (! sl.isLocked() || lastResult.failed())
            return;

        auto& indexes = r.lists->channelIndexes;

        // k is the Buffer's place in the script's array, source its channel in the block. With
        // sources 0 and 3 and a block of two channels, Buffer 0 gets channel 0 and Buffer 1
        // becomes empty.
        for (int k = 0; k < indexes.size(); ++k)
        {
            auto* b = juce::VariantBuffer::fromVar (r.lists->channelList.getReference (k));
            const auto source = indexes.getUnchecked (k);

            // A matrix may name channels this block does not have: those Buffers stay empty.
            if (! juce::isPositiveAndBelow (source, buffer.getNumChannels()))
            {
                // Drops the pointer an earlier block left here, which must not be used any more.
                b->referToData (nullptr, 0);
                continue;
            }

            buffer.setNotClear();
            auto* channel = buffer.getWritePointer (source);
            getMainController()->getDebugLogger().checkSampleData (this, DebugLogger::ScriptFXRendering, true, channel,
                                                                   buffer.getNumSamples());
            // The Buffer points straight at the block's samples, so what the script writes is the
            // output and nothing is copied back.
            b->referToData (channel, buffer.getNumSamples());
        }

        runProcessBlock (*r.lists);
    }();
}

void JME::applyEffect (juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
{
    if (processWithNetwork (buffer))
    {
        buffer.setNotClear();
        return;
    }

    // The script's own processBlock, off the network's code.
    [&] () TAIV_OUT_OF_LINE
    {
        if (! isSnippetActive (processBlockCallback))
            return;

        const LockHelpers::ScopedScriptTryLock sl (getControllerOfScript());

        if (! sl.isLocked() || lastResult.failed())
            return;

        // The Buffers below begin at the first sample of each channel, so the callback relies on
        // startSample being 0.
        getMainController()->getDebugLogger().checkAssertion (this, DebugLogger::ScriptFXRendering, startSample == 0,
                                                              startSample);

        // The count nests, so a reader already held further up the call does no harm.
        ScopedListReader r (*this);

        if (r.lists == nullptr)
            return;

        buffer.setNotClear();

        // Here Buffer k takes channel k directly and channelIndexes is not consulted. In a mono
        // block Buffer 1 gets a null pointer and length 0.
        for (int k = 0; k < juce::jmin (2, r.lists->channelList.size()); ++k)
        {
            auto* b = juce::VariantBuffer::fromVar (r.lists->channelList.getReference (k));
            auto* channel = k < buffer.getNumChannels() ? buffer.getWritePointer (k) : nullptr;
            b->referToData (channel, channel != nullptr ? numSamples : 0);
        }

        runProcessBlock (*r.lists);
    }();
}

void JME::runProcessBlock (const ChannelLists& lists)
{
    // The caller holds the script lock, under which script tasks use the same engine.
    auto* engine = getScriptEngine();

    if (engine == nullptr)
        return;

    // The limit belongs to the engine, not to the callback, so it is set before each run.
    engine->maximumExecutionTime = processBlockLimitSeconds;
    setCallbackParameter (processBlockCallback, 0, lists.channelData);
    engine->runCallbackByIndex (processBlockCallback, &lastResult);

    // The slot lets go of the lists here, so the lists die where they were made.
    setCallbackParameter (processBlockCallback, 0, juce::var());
}

//==============================================================================
void JME::clearTail()
{
    resetActiveNetwork();
}

bool JME::hasTail() const
{
    if (auto* n = getActiveNetwork())
        return n->hasTail();

    return false;
}

void JME::setBypassed (bool shouldBeBypassed, juce::NotificationType n)
{
    // On leaving bypass the network is reset afterwards, so it does not resume with the tail it
    // had before.
    MasterEffectProcessor::setBypassed (shouldBeBypassed, n);

    if (! shouldBeBypassed)
        resetActiveNetwork();
}

//==============================================================================
scriptnode::DspNetwork* JME::getForwardingNetwork() const
{
    // The holder keeps no second network: without an active one it is the components.
    if (auto* n = getActiveNetwork(); n != nullptr && n->isForwardingControlsToParameters())
        return n;

    return nullptr;
}

// Chosen anew on each call, since the active network or its forwarding can change; do not keep the
// reference.
ScriptParameterHandler& JME::getCurrentParameterHandler() const
{
    return ScriptNetworkModule::getParameterHandler (getForwardingNetwork(), const_cast<JME&> (*this).getContentParameterHandler());
}

float JME::getAttribute (int index) const
{
    return getCurrentParameterHandler().getParameter (index);
}

void JME::setInternalAttribute (int index, float newValue)
{
    // A host's or a preset's NaN is no value: the attribute keeps the one it has.
    if (! std::isfinite (newValue))
        return;

    if (isOnAudioThread (asMainController (getMainController())))
    {
        // The active network is read inside the read scope here; the handler
        // keeps a value that meets a busy lock for the next block.
        taiv::ReadWriteSpinLock::ScopedTryReadLock sl (networkLock);

        if (sl.ok())
        {
            if (auto* n = activeNetwork.get(); n != nullptr && n->isForwardingControlsToParameters())
            {
                if (n->getProjectNodeHolder().isEnabled())
                    n->getProjectNodeHolder().setParameter (index, newValue);
                else
                    n->getParameterHandler().setParameter (index, newValue);

                return;
            }
        }
        else
        {
            // A writer edits the networks: the value waits for the next block.
            if (juce::isPositiveAndBelow (index, maxPendingAttributes))
            {
                // The value is stored before its bit is set, so whoever sees the bit also sees the
                // value. Several writes to one attribute before the next block leave only the
                // last. The mask has bits for 0 to 63, so other indexes are not kept in this case.
                pendingAttributes[(size_t) index].store (newValue, std::memory_order_relaxed);
                pendingAttributeMask.fetch_or (uint64_t (1) << index, std::memory_order_release);
            }

            return;
        }

        setControlValue (index, newValue);
        return;
    }

    getCurrentParameterHandler().setParameter (index, newValue);
}

juce::Identifier JME::getAttributeId (int index) const
{
    return getCurrentParameterHandler().getParameterId (index);
}

int JME::getNumAttributes() const
{
    return getCurrentParameterHandler().getNumParameters();
}

float JME::getDefaultValue (int index) const
{
    // The components' defaults do not apply to a network's parameters, so the base class answers
    // for them.
    if (getForwardingNetwork() != nullptr)
        return MasterEffectProcessor::getDefaultValue (index);

    if (auto* c = getScriptingContent())
        if (auto* component = c->getComponent (index))
            return ScriptingApi::Content::sanitizeFloat (component->getScriptObjectProperty ("defaultValue"));

    return 0.0f;
}

//==============================================================================
juce::ValueTree JME::exportAsValueTree() const
{
    auto v = MasterEffectProcessor::exportAsValueTree();

    if (auto* c = getScriptingContent())
        v.appendChild (c->exportAsValueTree(), nullptr);

    saveScript (v);
    return v;
}

void JME::restoreFromValueTree (const juce::ValueTree& v)
{
    // The content comes last, because its stored values belong to the components that the script
    // defines.
    MasterEffectProcessor::restoreFromValueTree (v);
    restoreScript (v);
    restoreContent (v);
}

//==============================================================================
void JME::registerApiClasses()
{
    // Kept as a member for getEngineObject() and released in the destructor.
    engineObject = ScriptNetworkModule::registerApiClasses (*this, *this, *this);
}

} // namespace taiv
