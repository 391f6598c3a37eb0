/*
 * Loads a compiled network by id, connects it to the module's data objects, attributes and
 * channels, runs audio through it and stores its state. setEffect builds and connects a new node
 * first, exchanges it for the old one under the write side of networkLock, and has the old one
 * deleted after the lock is released. Parameter values live both in the host's atomics and in the
 * network. channelsMatch records whether the channel list from the routing matrix fits the
 * network, and processData tests it before touching audio. Restoring runs setEffect first, because
 * the loaded network decides which slots and parameters get filled.
 */
#include "dsp_network/hosts/HardcodedSwappableEffect.h"
#include "core/util/CheckedNumber.h"

#include "core/MainControllerBase.h"
#include "core/events/TaivEventBuffer.h"
#include "data/FilterDataObject.h"
#include "data/MultiChannelAudioBuffer.h"
#include "data/SimpleRingBuffer.h"
#include "data/SliderPackData.h"
#include "data/Table.h"
#include "modules/Processor.h"

#include <cmath>

namespace taiv
{

namespace
{
using HostDataType = snex::ExternalData::DataType;

/** The stored kinds of data, with their child names in the state. */
struct HostStoredData
{
    HostDataType type;
    const char* plural;
    const char* singular;
};

// Both writeHardcodedData and restoreHardcodedData walk this table, so a kind added here is saved
// and loaded alike. The names are part of the stored state: renaming one makes restore skip the
// children of existing states. Display buffers and filter data are not listed and so are not
// stored.
constexpr HostStoredData hostStoredDataKinds[] = {
    { HostDataType::Table, "Tables", "Table" },
    { HostDataType::SliderPack, "SliderPacks", "SliderPack" },
    { HostDataType::AudioFile, "AudioFiles", "AudioFile" },
};

// Property names in the stored state. Network and the parameter ids sit on the tree itself, the
// other three on each data child.
const juce::Identifier hostNetworkId ("Network");
const juce::Identifier hostEmbeddedDataId ("EmbeddedData");
const juce::Identifier hostMinValueId ("MinValue");
const juce::Identifier hostMaxValueId ("MaxValue");
} // namespace

//==============================================================================
HardcodedSwappableEffect::DataWithListener::DataWithListener (scriptnode::OpaqueNode* n, int slotIndex, ComplexDataUIBase* d)
    : node (n), index (slotIndex), data (d)
{
}

HardcodedSwappableEffect::DataWithListener::~DataWithListener()
{
    // The listener holds a counted reference, so the object is still alive here even if the module
    // has already dropped it from its lists.
    if (data != nullptr)
        data->getUpdater().removeEventListener (this);
}

void HardcodedSwappableEffect::DataWithListener::onComplexDataEvent (ComplexDataUIUpdaterBase::EventType t, const juce::var&)
{
    // Only these two events mean that the network's view of the data may be out of date; other
    // events leave the node as it is.
    if (t == ComplexDataUIUpdaterBase::EventType::ContentEdit || t == ComplexDataUIUpdaterBase::EventType::ContentReplaced)
        updateData();
}

void HardcodedSwappableEffect::DataWithListener::updateData()
{
    // The node is a plain pointer that is not owned. Whoever deletes the network must clear the
    // listeners first, or a later edit would reach a deleted node.
    if (node == nullptr || data == nullptr)
        return;

    // The data's write lock keeps its readers out while the node takes over the new view of the
    // content.
    ReadWriteSpinLock::ScopedWriteLock sl (data->getDataLock());
    snex::ExternalData d (data.get(), index);
    node->setExternalData (d, index);
}

//==============================================================================
HardcodedSwappableEffect::HardcodedSwappableEffect (MainControllerBase* mc, bool isPolyphonic)
    : ProcessorWithExternalData (mc),
      polyphonic (isPolyphonic),
      polyHandler (isPolyphonic),
      controller (mc)
{
    polyHandler.setTempoSyncer (&tempoSyncer);
    effectUpdater.sendMessage (juce::dontSendNotification, juce::String(), 0, false);

    // The syncer is a member, so this registration has to be undone in the destructor before the
    // member goes away.
    if (controller != nullptr)
        controller->registerTempoListener (&tempoSyncer);

    // The result may be null. The methods that use the factory check for that, directly or through
    // an empty module list.
    factory = CompiledNetworkFactory::createForBuild();
}

HardcodedSwappableEffect::~HardcodedSwappableEffect()
{
    if (controller != nullptr)
        controller->unregisterTempoListener (&tempoSyncer);

    // The listeners point at the network: they go first.
    dataListeners.clear();

    std::unique_ptr<scriptnode::OpaqueNode> old;

    {
        // The lock is held only while the pointer moves out. Tearing the node down can take longer
        // and happens after the audio thread can get the read side again.
        ReadWriteSpinLock::ScopedWriteLock sl (networkLock);
        old = std::move (network);
    }

    // This has to come before the factory is released, because the factory does the
    // deinitialising.
    deinitAndDelete (std::move (old));
    factory = nullptr;
}

// Takes ownership: the factory deinitialises the node, then the node is deleted as the argument
// goes out of scope. Call it without the network lock. A null node is ignored.
void HardcodedSwappableEffect::deinitAndDelete (std::unique_ptr<scriptnode::OpaqueNode> n)
{
    if (n != nullptr && factory != nullptr)
        factory->deinitOpaqueNode (*n);
}

//==============================================================================
juce::StringArray HardcodedSwappableEffect::getModuleList() const
{
    // The position in this list is the factory's node index, which setEffect relies on when it
    // passes indexOf's result to initOpaqueNode. Without a factory the list is empty.
    juce::StringArray list;

    if (factory != nullptr)
        for (int i = 0; i < factory->getNumNodes(); ++i)
            list.add (factory->getId (i));

    return list;
}

// Expects the data listeners to be cleared already, as setEffect does, since they point at the
// node deleted here. The result is always false so that setEffect can return it directly as its
// own failure.
bool HardcodedSwappableEffect::removeNetwork()
{
    currentEffectId = {};
    std::unique_ptr<scriptnode::OpaqueNode> old;

    {
        ReadWriteSpinLock::ScopedWriteLock sl (networkLock);
        old = std::move (network);
        // Cleared under the same lock as the pointer, so that the flag and the network change
        // together for a reader holding the lock.
        channelsMatch.store (false, std::memory_order_relaxed);
    }

    effectUpdater.sendMessage (juce::sendNotificationAsync, juce::String(), 1, false);
    deinitAndDelete (std::move (old));
    return false;
}

bool HardcodedSwappableEffect::setEffect (const juce::String& effectId, bool)
{
    // Choosing the loaded id again changes nothing: parameters keep their values and no message
    // goes out. A restore with the same id therefore keeps the node and only overwrites its data
    // and parameters.
    if (effectId == currentEffectId)
        return true;

    const auto index = getModuleList().indexOf (effectId);
    // Done before either outcome below, because both end with the old node being deleted.
    dataListeners.clear();

    // A missing factory also ends here, as its module list is empty, so the factory can be used
    // without a check further down.
    if (index == -1)
        return removeNetwork();

    auto newNode = std::make_unique<scriptnode::OpaqueNode>();

    // A listed network the factory fails to set up leaves the module as an
    // unknown id does, with nothing half-built installed.
    if (! factory->initOpaqueNode (*newNode, index, polyphonic))
        return removeNetwork();

    currentEffectId = effectId;
    bool layoutChanged = false;

    for (int t = 0; t < (int) HostDataType::numDataTypes; ++t)
    {
        const auto type = (HostDataType) t;
        const auto n = newNode->getNumDataObjects (type);

        // Compared before the loop below can append objects. Objects left by an earlier network
        // count too: with three tables in the host and one in the new network, the layout is
        // reported as changed although nothing is added. Filter data counts as 0, so a network
        // with filter slots always reports a change.
        if (getNumDataObjects (type) != n)
            layoutChanged = true;

        for (int i = 0; i < n; ++i)
        {
            auto* obj = getComplexBaseType (type, i);

            if (obj == nullptr)
                continue;

            // The pointer stays valid after the node is moved into the network member, because
            // moving a unique_ptr does not move the object it owns.
            auto* l = new DataWithListener (newNode.get(), i, obj);

            if (obj->getUpdater().getUpdater() == nullptr && controller != nullptr)
                obj->setGlobalUIUpdater (controller->getGlobalUIUpdater());

            obj->getUpdater().addEventListener (l);
            // The listener reacts only to later edits, so the current content is sent once by
            // hand. The node thus has its data before it is prepared or processes a block.
            l->updateData();
            dataListeners.add (l);
        }
    }

    auto& p = asProcessor();

    // Prepared before it goes in, while the old one may still be playing.
    if (p.getSampleRate() > 0.0 && p.getLargestBlockSize() > 0)
        newNode->prepare ({ p.getSampleRate(), p.getLargestBlockSize(), getNumChannelsInList(), &polyHandler });

    std::unique_ptr<scriptnode::OpaqueNode> old;

    {
        ReadWriteSpinLock::ScopedWriteLock sl (networkLock);

        // A new network starts from its own defaults, not from the previous network's values. The
        // cached attributes are set to the same defaults below, so that getHardcodedAttribute
        // agrees with the network.
        for (auto& spec : newNode->getParameterList())
            if (spec.callbackFunction != nullptr)
                spec.callbackFunction (spec.callbackObject, (double) spec.defaultValue);

        old = std::move (network);
        network = std::move (newNode);

        for (auto& spec : network->getParameterList())
            if (juce::isPositiveAndBelow (spec.index, NumMaxParameters))
                parameterValues[spec.index].store (spec.defaultValue, std::memory_order_relaxed);

        // Still inside the write lock, so no block can run the new network with a match flag
        // computed for the old one.
        updateChannelList();
    }

    auto& ids = getParameterIdList();
    ids.clear();

    for (auto& spec : network->getParameterList())
    {
        if (spec.index >= 0)
        {
            // Ranges are stored by parameter index, and gaps are filled with default ranges. If
            // the first parameter has index 3, the empty array grows to four entries and the last
            // one is set.
            while (parameterRanges.size() <= spec.index)
                parameterRanges.add ({});

            parameterRanges.set (spec.index, spec.getRange());
        }

        ids.add (spec.getId());
    }

    effectUpdater.sendMessage (juce::sendNotificationAsync, effectId, layoutChanged ? 1 : 0, network->getNumParameters() > 0);

    // The new network has not seen any tempo change yet, so the current tempo is sent now; 120
    // stands in when there is no controller or it reports no positive tempo.
    const auto bpm = controller != nullptr ? controller->getBpm() : 0.0;
    tempoSyncer.tempoChanged (bpm > 0.0 ? bpm : 120.0);

    deinitAndDelete (std::move (old));
    return network != nullptr;
}

bool HardcodedSwappableEffect::swap (HotswappableProcessor* other)
{
    auto* o = dynamic_cast<HardcodedSwappableEffect*> (other);

    // Swapping with itself would take the same lock twice. Hosts of different polyphony are
    // refused because each network was set up for the polyphony of its host.
    if (o == nullptr || o == this || o->polyphonic != polyphonic)
        return false;

    std::swap (pendingState, o->pendingState);
    std::swap (currentEffectId, o->currentEffectId);
    getParameterIdList().swapWith (o->getParameterIdList());
    tables.swapWith (o->tables);
    sliderPacks.swapWith (o->sliderPacks);
    audioFiles.swapWith (o->audioFiles);
    displayBuffers.swapWith (o->displayBuffers);
    filterData.swapWith (o->filterData);
    // The listeners travel with the data objects and the network they connect, so their node
    // pointers stay right after the exchange.
    dataListeners.swapWith (o->dataListeners);

    for (int i = 0; i < NumMaxParameters; ++i)
    {
        // Atomics cannot be exchanged with std::swap, so each value goes through a local copy.
        const auto mine = parameterValues[i].load();
        parameterValues[i].store (o->parameterValues[i].load());
        o->parameterValues[i].store (mine);
    }

    {
        ReadWriteSpinLock::ScopedWriteLock a (networkLock);
        ReadWriteSpinLock::ScopedWriteLock b (o->networkLock);
        std::swap (network, o->network);

        // The channel lists stay, but whether they fit is a question of the network.
        refreshChannelMatch();
        o->refreshChannelMatch();
    }

    {
        ReadWriteSpinLock::ScopedWriteLock a (networkLock);
        ReadWriteSpinLock::ScopedWriteLock b (o->networkLock);

        for (auto* h : { this, o })
        {
            auto& p = h->asProcessor();

            // Each module prepares with its own sample rate and block size, as the network it
            // received may have been prepared for the other host's. A module that has neither yet
            // is left for its first regular prepare.
            if (p.getSampleRate() > 0.0 && p.getLargestBlockSize() > 0)
                p.prepareToPlay (p.getSampleRate(), p.getLargestBlockSize());
        }
    }

    for (auto* h : { this, o })
        h->effectUpdater.sendMessage (juce::sendNotificationAsync, h->currentEffectId, 1,
                                      h->network != nullptr && h->network->getNumParameters() > 0);

    return true;
}

juce::var HardcodedSwappableEffect::getParameterProperties() const
{
    juce::Array<juce::var> list;
    ReadWriteSpinLock::ScopedReadLock sl (networkLock);

    if (network != nullptr)
    {
        for (auto& spec : network->getParameterList())
        {
            auto* obj = new juce::DynamicObject();
            const auto mn = (double) spec.start, mx = (double) spec.end, skew = (double) spec.skew;
            // The middle is the value at half the control's travel. For a range of 0 to 100 with
            // skew 0.5 it is 100 * 0.5^(1 / 0.5) = 25; with skew 1 it is the plain midpoint, 50.
            const auto middle = skew == 1.0 ? mn + (mx - mn) * 0.5 : mn + (mx - mn) * std::pow (0.5, 1.0 / skew);

            obj->setProperty ("text", spec.getId());
            obj->setProperty ("min", mn);
            obj->setProperty ("max", mx);
            obj->setProperty ("stepSize", (double) spec.interval);
            obj->setProperty ("middlePosition", middle);
            obj->setProperty ("defaultValue", (double) spec.defaultValue);
            list.add (juce::var (obj));
        }
    }

    return juce::var (list);
}

//==============================================================================
template <typename T>
T* HardcodedSwappableEffect::getOrCreate (juce::ReferenceCountedArray<T>& list, DataType t, int index)
{
    // Existing objects are reused, so content edited under one network carries over to the same
    // slot of the next.
    if (juce::isPositiveAndBelow (index, list.size()))
        return list.getUnchecked (index).get();

    if (index < 0)
        return nullptr;

    // Appends one object at most, however far the index lies past the end: index 5 on a list of
    // two gives the third object.
    if (auto* obj = dynamic_cast<T*> (createDataObject (t)))
        list.add (obj);

    return list.getLast().get();
}

int HardcodedSwappableEffect::getNumDataObjects (DataType t) const
{
    switch (t)
    {
        case DataType::Table:         return tables.size();
        case DataType::SliderPack:    return sliderPacks.size();
        case DataType::AudioFile:     return audioFiles.size();
        case DataType::DisplayBuffer: return displayBuffers.size();
        default:                      return 0; // filter data is never counted
    }
}

Table* HardcodedSwappableEffect::getTable (int index) { return getOrCreate (tables, DataType::Table, index); }
SliderPackData* HardcodedSwappableEffect::getSliderPack (int index) { return getOrCreate (sliderPacks, DataType::SliderPack, index); }
MultiChannelAudioBuffer* HardcodedSwappableEffect::getAudioFile (int index) { return getOrCreate (audioFiles, DataType::AudioFile, index); }
FilterDataObject* HardcodedSwappableEffect::getFilterData (int index) { return getOrCreate (filterData, DataType::Filter, index); }
SimpleRingBuffer* HardcodedSwappableEffect::getDisplayBuffer (int index) { return getOrCreate (displayBuffers, DataType::DisplayBuffer, index); }

//==============================================================================
void HardcodedSwappableEffect::setHardcodedAttribute (int index, float newValue)
{
    // The cache covers 16 parameters, but the network may have more: index 20 is not cached, yet
    // still reaches a network with 24 parameters. Without a network the value is only cached.
    if (juce::isPositiveAndBelow (index, NumMaxParameters))
        parameterValues[index].store (newValue, std::memory_order_relaxed);

    ReadWriteSpinLock::ScopedReadLock sl (networkLock);

    if (network != nullptr && juce::isPositiveAndBelow (index, network->getNumParameters()))
    {
        auto& spec = network->getParameterList().getReference (index);

        if (spec.callbackFunction != nullptr)
            spec.callbackFunction (spec.callbackObject, (double) newValue);
    }
}

float HardcodedSwappableEffect::getHardcodedAttribute (int index) const noexcept
{
    return juce::isPositiveAndBelow (index, NumMaxParameters) ? parameterValues[index].load (std::memory_order_relaxed) : 0.0f;
}

bool HardcodedSwappableEffect::processData (juce::AudioBuffer<float>& b, const TaivEventBuffer* events, int startSample,
                                            int numSamples, bool useFirstTwoChannels) noexcept
{
    // No lock is taken here; the caller's read scope keeps the node alive until process returns.
    auto* n = network.get();

    if (n == nullptr || ! channelsMatch.load (std::memory_order_relaxed))
        return false;

    // The match flag above compares the network with the channel list, even for the first two
    // channels. That mode therefore needs a network with two channels and a list of two.
    const auto numChannels = useFirstTwoChannels ? 2 : numChannelsInList.load (std::memory_order_relaxed);

    if (startSample < 0 || numSamples < 0 || startSample + numSamples > b.getNumSamples()
        || numChannels != n->getNumChannels())
        return false;

    // Lives on the stack, so nothing is allocated. The channel list holds at most NumMaxChannels
    // entries, which bounds the loop below.
    float* channels[NumMaxChannels] = {};

    for (int i = 0; i < numChannels; ++i)
    {
        const auto c = useFirstTwoChannels ? i : channelList[i].load (std::memory_order_relaxed);

        // A list rebuilt for a wider matrix than this buffer has: leave it alone.
        if (! juce::isPositiveAndBelow (c, b.getNumChannels()))
            return false;

        channels[i] = b.getWritePointer (c, startSample);
    }

    scriptnode::ProcessBlockData d;
    d.channels = channels;
    d.numChannels = numChannels;
    d.numSamples = numSamples;

    if (events != nullptr && events->getNumUsed() > 0)
    {
        // The events are handed over in place, not copied; the cast is needed because the block
        // data takes a non-const pointer.
        d.events = const_cast<TaivEvent*> (events->begin());
        d.numEvents = events->getNumUsed();
    }

    n->process (d);
    return true;
}

bool HardcodedSwappableEffect::hasHardcodedTail() const
{
    // Only tries the lock, so the caller does not wait for a swap; while one is running the answer
    // is false.
    ReadWriteSpinLock::ScopedTryReadLock sl (networkLock);
    return sl.ok() && network != nullptr && network->hasTail();
}

void HardcodedSwappableEffect::prepareNetwork (double sampleRate, int blockSize)
{
    ReadWriteSpinLock::ScopedReadLock sl (networkLock);

    if (network != nullptr && sampleRate > 0.0 && blockSize >= 1)
        network->prepare ({ sampleRate, blockSize, getNumChannelsInList(), &polyHandler });
}

//==============================================================================
void HardcodedSwappableEffect::refreshChannelMatch() noexcept
{
    // Reads the network pointer, so setEffect and swap call it under the write lock. Without a
    // network the result is false, even when the list is empty.
    channelsMatch.store (network != nullptr && network->getNumChannels() == numChannelsInList.load(), std::memory_order_relaxed);
}

void HardcodedSwappableEffect::updateChannelList()
{
    auto& m = getHostMatrix();
    const auto numSources = juce::jmin (m.getNumSourceChannels(), NumMaxChannels);
    const auto numDestinations = m.getNumDestinationChannels();
    int count = 0;

    for (int s = 0; s < numSources; ++s)
    {
        const auto d = m.getConnectionForSourceChannel (s);

        // Unconnected sources and destinations beyond the matrix are left out, and the rest close
        // up. Sources connected to 0, -1, 1 and 7 with two destinations give the list 0, 1 and a
        // count of 2.
        if (d != -1 && d < numDestinations)
            channelList[count++].store (d, std::memory_order_relaxed);
    }

    // Entries past the count keep old values, so readers must go by the count.
    numChannelsInList.store (count, std::memory_order_relaxed);
    refreshChannelMatch();
}

//==============================================================================
juce::ValueTree HardcodedSwappableEffect::writeHardcodedData (juce::ValueTree& v) const
{
    // With no networks to load, the state kept by restoreHardcodedData is written back unchanged,
    // so saving does not lose it. The caller's tree is replaced, including anything already set on
    // it.
    if ((factory == nullptr || factory->getNumNodes() == 0) && pendingState.isValid())
    {
        v = pendingState.createCopy();
        return v;
    }

    v.setProperty (hostNetworkId, currentEffectId, nullptr);

    ReadWriteSpinLock::ScopedReadLock sl (networkLock);

    if (network == nullptr)
        return v;

    for (auto& spec : network->getParameterList())
    {
        // A parameter outside the cached range has no stored value here and is written with its
        // default.
        const auto value = juce::isPositiveAndBelow (spec.index, NumMaxParameters) ? parameterValues[spec.index].load()
                                                                                   : spec.defaultValue;
        v.setProperty (spec.getId(), (double) value, nullptr);
    }

    auto* self = const_cast<HardcodedSwappableEffect*> (this);

    for (const auto& kind : hostStoredDataKinds)
    {
        juce::ValueTree plural (kind.plural);

        // Counts the network's slots, not the host's objects, so objects left over from an earlier
        // network are not saved.
        for (int i = 0; i < network->getNumDataObjects (kind.type); ++i)
        {
            juce::ValueTree child (kind.singular);
            auto* obj = self->getComplexBaseType (kind.type, i);
            // A slot without an object still gets a child, because restore matches children to
            // slots by position.
            child.setProperty (hostEmbeddedDataId, obj != nullptr ? obj->getAsString() : juce::String(), nullptr);

            if (auto* af = dynamic_cast<MultiChannelAudioBuffer*> (obj))
            {
                child.setProperty (hostMinValueId, af->getCurrentRange().getStart(), nullptr);
                child.setProperty (hostMaxValueId, af->getCurrentRange().getEnd(), nullptr);
            }

            plural.addChild (child, -1, nullptr);
        }

        if (plural.getNumChildren() > 0)
            v.addChild (plural, -1, nullptr);
    }

    return v;
}

void HardcodedSwappableEffect::restoreHardcodedData (const juce::ValueTree& v)
{
    if (factory == nullptr || factory->getNumNodes() == 0)
    {
        pendingState = v.createCopy();
        return;
    }

    // A tree without the property asks for "No Effect", which removes the network unless the
    // factory lists that name.
    setEffect (v.getProperty (hostNetworkId, "No Effect").toString(), true);

    // The list is copied so that the parameters can be set after the read lock is released;
    // setHardcodedAttribute takes that lock itself.
    juce::Array<scriptnode::ParameterSpec> specs;

    {
        ReadWriteSpinLock::ScopedReadLock sl (networkLock);

        if (network == nullptr)
            return;

        for (const auto& kind : hostStoredDataKinds)
        {
            const auto plural = v.getChildWithName (kind.plural);

            // Children past the network's slots would only make objects nothing reads.
            const auto numChildren = juce::jmin (plural.getNumChildren(), network->getNumDataObjects (kind.type));

            for (int i = 0; i < numChildren; ++i)
            {
                const auto child = plural.getChild (i);
                auto* obj = getComplexBaseType (kind.type, i);

                if (obj == nullptr)
                    continue;

                obj->setFromString (child.getProperty (hostEmbeddedDataId).toString());

                if (auto* af = dynamic_cast<MultiChannelAudioBuffer*> (obj))
                {
                    const auto mn = taiv::checkedInt (child.getProperty (hostMinValueId, 0), 0);
                    const auto mx = taiv::checkedInt (child.getProperty (hostMaxValueId, 0), 0);
                    // The end is never below the start: a stored 500 and 100 becomes the empty
                    // range 500 to 500. Missing values count as 0.
                    af->setRange ({ mn, juce::jmax (mn, mx) });
                }
            }
        }

        specs = network->getParameterList();
    }

    // A parameter missing from the state is set to its default, so no value from before the
    // restore remains in the network.
    for (auto& spec : specs)
        setHardcodedAttribute (spec.index, taiv::checkedFloat (v.getProperty (spec.getId(), (double) spec.defaultValue), spec.defaultValue));
}

} // namespace taiv
