/*
 * Connects a node to one complex data object, either the slot's embedded one or one from the
 * network's data holder, as its slot tree says. SlotTreeListener turns tree changes into
 * updateData calls, setIndex picks the object, bind moves the event listener to it, and
 * updateExternalData hands it to the node under the write lock. Content events travel the other
 * way: onComplexDataEvent writes embedded content back to the tree and hands the object over
 * again. Both directions compare before they write, which ends the loop between tree and object.
 * The display-buffer, slider-pack and audio-file slots run the base initialise and then listen to
 * further properties of the same tree.
 */
#include "dsp_network/data/DataSlots.h"
#include "core/valuetree/NumericProperty.h"

#include "controller/MainController.h"
#include "core/ids/NetworkTreeIds.h"
#include "dsp_network/DspNetwork.h"
#include "dsp_network/InterpretedNode.h"
#include "dsp_network/NodeBase.h"
#include "pools/PooledAudioFileDataProvider.h"
#include "sampler/MultiSampleProviders.h"

namespace scriptnode::data::pimpl
{

namespace ids = NetworkTreeIds;
using EventType = taiv::ComplexDataUIUpdaterBase::EventType;

namespace
{
/** "-1" is how a new slot stores empty content. */
juce::String contentText (const juce::var& v)
{
    auto s = v.toString();
    return s == "-1" ? juce::String() : s;
}
} // namespace

void SlotTreeListener::setCallback (juce::ValueTree t, const juce::Array<juce::Identifier>& ids, const Callback& f)
{
    tree.removeListener (this);
    tree = t;
    watched = ids;
    callback = f;
    lastValues.clear();
    tree.addListener (this);

    for (const auto& id : watched)
    {
        const auto v = tree[id];
        // Stored before the callback runs, so a callback that writes this property again is
        // compared with the current value. A missing property arrives as a void var, which the
        // receivers have to handle.
        lastValues.set (id, v);
        callback (id, v);
    }
}

void SlotTreeListener::valueTreePropertyChanged (juce::ValueTree& t, const juce::Identifier& id)
{
    // A ValueTree listener also hears changes in child trees, so the tree itself is compared as
    // well as the property.
    if (t != tree || ! watched.contains (id))
        return;

    const auto v = tree[id];

    // Types matter: 0 after a missing value, or "0" after 0, is a change.
    if (const auto* last = lastValues.getVarPointer (id))
        if (last->hasSameTypeAs (v) && *last == v)
            return;

    lastValues.set (id, v);
    callback (id, v);
}

// Keeps the weak reference out of the header, where NodeBase is only forward declared. It becomes
// null when the node is deleted, so each getNode() result needs a null check.
struct dynamic_base::NodeRef
{
    juce::WeakReference<NodeBase> node;
};

dynamic_base::dynamic_base (data::base& receiver, DataType type, int slotIndex)
    : dataNode (receiver), nodeRef (std::make_unique<NodeRef>()), dataType (type), index (slotIndex)
{
}

// The derived part with the embedded object is already gone here, so getInternalData() must not be
// called. The counted pointer currentlyUsedData still keeps the bound object alive for the
// deregistration.
dynamic_base::~dynamic_base()
{
    if (auto* source = forcedUpdateSource.get())
        source->removeForcedUpdateListener (this);

    if (currentlyUsedData != nullptr)
        currentlyUsedData->getUpdater().removeEventListener (this);
}

NodeBase* dynamic_base::getNode() const
{
    return nodeRef->node.get();
}

snex::ExternalDataHolder* dynamic_base::getDataHolder (NodeBase* n)
{
    if (n != nullptr)
        if (auto* network = n->getRootNetwork())
            return network->getExternalDataHolder();

    return nullptr;
}

taiv::PooledUIUpdater* dynamic_base::getInterfaceUpdater (NodeBase* n)
{
    if (n != nullptr)
        if (auto* network = n->getRootNetwork())
            if (auto* mc = network->getMainController())
                return mc->getGlobalUIUpdater();

    return nullptr;
}

// Must run from the derived constructor's body, once the embedded object exists, because
// getInternalData() is pure virtual in this class. No node is set yet, so this first hand-over
// leaves the undo manager and interface updater alone.
void dynamic_base::bindInternalData()
{
    bind (getInternalData());
    updateExternalData();
}

void dynamic_base::bind (taiv::ComplexDataUIBase* newObject)
{
    // Deregisters before the pointer changes, as the assignment may drop the last reference to the
    // old object.
    if (currentlyUsedData != nullptr)
        currentlyUsedData->getUpdater().removeEventListener (this);

    currentlyUsedData = newObject;

    if (currentlyUsedData != nullptr)
        currentlyUsedData->getUpdater().addEventListener (this);
}

// Needs a non-null node. The node reference is stored first because setIndex and
// updateExternalData reach the holder, undo manager and updater through getNode().
void dynamic_base::initialise (NodeBase* n)
{
    nodeRef->node = n;

    if (auto* forced = dynamic_cast<snex::ExternalDataHolderWithForcedUpdate*> (getDataHolder (n)))
    {
        forcedUpdateSource = forced;
        forced->addForcedUpdateListener (this);
    }

    auto* um = n->getUndoManager();
    auto nodeTree = n->getValueTree();
    auto complexData = nodeTree.getChildWithName (ids::ComplexData);

    if (! complexData.isValid())
    {
        complexData = juce::ValueTree (ids::ComplexData);
        nodeTree.addChild (complexData, -1, um);
    }

    const juce::Identifier listId (snex::ExternalData::getDataTypeName (dataType, true));
    auto list = complexData.getChildWithName (listId);

    if (! list.isValid())
    {
        list = juce::ValueTree (listId);
        complexData.addChild (list, -1, um);
    }

    const juce::Identifier entryId (snex::ExternalData::getDataTypeName (dataType, false));

    // Fills the list up to this slot's position: with index 2 and an empty list, three entries are
    // added, so getChild (index) below is valid. The properties of a new entry are set without the
    // undo manager because adding the entry is the undoable step.
    while (list.getNumChildren() <= index)
    {
        juce::ValueTree entry (entryId);
        entry.setProperty (ids::Index, -1, nullptr);
        entry.setProperty (ids::EmbeddedData, -1, nullptr);
        list.addChild (entry, -1, um);
    }

    dataTree = list.getChild (index);

    const auto cb = [this] (const juce::Identifier& id, const juce::var& v) { updateData (id, v); };
    // Both calls run updateData at once. With a stored index of -1 the object stays bound and its
    // content is loaded; with another index the external object is bound first, and the embedded
    // text is then left unloaded.
    indexListener.setCallback (dataTree, { ids::Index }, cb);
    contentListener.setCallback (dataTree, { ids::EmbeddedData }, cb);

    if (auto* embedded = getInternalData())
    {
        if (embedded->getUpdater().getUpdater() == nullptr)
            if (auto* u = getInterfaceUpdater (n))
                embedded->setGlobalUIUpdater (u);

        embedded->getUpdater().addEventListener (this);
    }

    // Forced because the embedded object may be bound already from the constructor, when there was
    // no node to supply an undo manager.
    setIndex (getTreeIndex(), true);
}

int dynamic_base::getTreeIndex() const
{
    return dataTree.isValid() ? taiv::checkedInt (dataTree.getProperty (ids::Index, -1), -1) : -1;
}

// Starts from the embedded object and replaces it only if the holder returns one. With index 3 and
// no such object the slot uses embedded data while the tree keeps 3, so a later forceRebuild can
// still find the external object.
void dynamic_base::setIndex (int newIndex, bool forceUpdate)
{
    taiv::ComplexDataUIBase::Ptr candidate = getInternalData();

    if (newIndex != -1)
        if (auto* holder = getDataHolder (getNode()))
            if (auto* external = holder->getComplexBaseType (dataType, newIndex))
                candidate = external;

    if (candidate == currentlyUsedData && ! forceUpdate)
        return;

    bind (candidate.get());
    updateExternalData();
}

void dynamic_base::updateExternalData()
{
    auto* obj = currentlyUsedData.get();

    if (obj == nullptr)
        return;

    // An updater that is already set is kept, since an external object may be shared with other
    // users.
    if (obj->getUpdater().getUpdater() == nullptr)
        if (auto* u = getInterfaceUpdater (getNode()))
            obj->setGlobalUIUpdater (u);

    if (auto* n = getNode())
        obj->setUndoManager (n->getUndoManager());

    // A display-buffer slot's node only writes the buffer: naming it gives a
    // buffer nobody looks at no store.
    const auto d = dataType == DataType::DisplayBuffer ? snex::ExternalData::forWriter (obj, index)
                                                       : snex::ExternalData (obj, index);

    {
        const taiv::ReadWriteSpinLock::ScopedWriteLock sl (obj->getDataLock());
        setExternalDataKeepingRingBuffer (dataNode, d, index);
    }

    // Comes after the lock's scope, so source listeners are not called with the data's write lock
    // held.
    sourceWatcher.setNewSource (obj);
}

void dynamic_base::updateData (const juce::Identifier& id, const juce::var& newValue)
{
    // Back on the embedded object (or editing it), its content follows the tree.
    auto loadEmbeddedContent = [this]
    {
        auto* embedded = getInternalData();
        const auto text = contentText (dataTree[ids::EmbeddedData]);

        // The text comparison stops the echo: writeEmbeddedContent stores the object's own text,
        // which comes back here as equal and is not loaded again. The index test keeps tree edits
        // from loading while an external index is set.
        if (embedded != nullptr && getTreeIndex() == -1 && text != contentText (embedded->getAsString()))
            embedded->setFromString (text);
    };

    if (id == ids::Index)
    {
        // This is the holder index from the tree, not the member of the same name, which is the
        // slot's position in its list.
        const auto index = newValue.isVoid() ? -1 : taiv::checkedInt (newValue, -1);
        setIndex (index, false);

        // Text edited while an external index was set has not been loaded yet, so it is caught up
        // on here.
        if (index == -1)
            loadEmbeddedContent();
    }
    else if (id == ids::EmbeddedData)
    {
        loadEmbeddedContent();
    }

    if (auto* source = forcedUpdateSource.get())
        source->sendForcedUpdate (dataType, getTreeIndex(), this);
}

void dynamic_base::forceRebuild (DataType t, int)
{
    const auto i = getTreeIndex();

    // Unforced, so the node is handed data only if the holder now returns a different object for
    // the same index.
    if (i != -1 && t == dataType)
        setIndex (i, false);
}

void dynamic_base::writeEmbeddedContent()
{
    auto* n = getNode();

    // Content of an external object is never stored in this tree. Events before initialise also
    // end here, as there is no node or tree yet.
    if (n == nullptr || ! dataTree.isValid() || currentlyUsedData.get() != getInternalData())
        return;

    const auto text = currentlyUsedData->getAsString();

    // Empty content stays in its stored form ("-1" or ""), so loading a network
    // and touching a curve-less object does not change the tree.
    if (text != contentText (dataTree[ids::EmbeddedData]))
        dataTree.setProperty (ids::EmbeddedData, text, n->getUndoManager());
}

void dynamic_base::onComplexDataEvent (EventType t, const juce::var&)
{
    if (t != EventType::ContentEdit && t != EventType::ContentReplaced)
        return;

    writeEmbeddedContent();
    updateExternalData();
}

} // namespace scriptnode::data::pimpl

namespace scriptnode::data::dynamic
{

namespace ids = NetworkTreeIds;

//==============================================================================
displaybuffer::displaybuffer (data::base& receiver, int slotIndex) : dynamicT (receiver, slotIndex) {}

void displaybuffer::initialise (NodeBase* n)
{
    // Has to come first: its hand-over also lets the ring buffer create the property object for
    // the kind the node asked for, and the ids watched below are read from that object.
    dynamic_base::initialise (n);

    if (auto* rb = getDisplayBuffer (0))
        if (auto p = rb->getPropertyObject())
            propertyListener.setCallback (getSlotTree(), p->getPropertyIds(),
                                          [this] (const juce::Identifier& id, const juce::var& v) { updateProperty (id, v); });
}

void displaybuffer::updateProperty (const juce::Identifier& id, const juce::var& newValue)
{
    // A property absent from the tree leaves the property object's own value in place.
    if (newValue.isVoid())
        return;

    if (auto* rb = getDisplayBuffer (0))
        if (auto p = rb->getPropertyObject())
            p->setProperty (id, newValue);
}

std::function<void (const juce::var&)> displaybuffer::makeApplyFunction (taiv::SimpleRingBuffer::PropertyObject::Ptr p)
{
    return [p] (const juce::var& edited)
    {
        auto* o = edited.getDynamicObject();

        if (o == nullptr || p == nullptr)
            return;

        for (auto& nv : o->getProperties())
            p->setProperty (nv.name, nv.value);
    };
}

//==============================================================================
sliderpack::sliderpack (data::base& receiver, int slotIndex) : dynamicT (receiver, slotIndex) {}

void sliderpack::initialise (NodeBase* n)
{
    // The base restores the embedded sliders first; the stored count is applied to the bound pack
    // afterwards.
    dynamic_base::initialise (n);
    numListener.setCallback (getSlotTree(), { ids::NumParameters },
                             [this] (const juce::Identifier& id, const juce::var& v) { updateNumParameters (id, v); });
}

void sliderpack::updateNumParameters (const juce::Identifier&, const juce::var& newValue)
{
    if (newValue.isVoid())
        return;

    if (auto* p = getSliderPack (0))
    {
        // A stored count becomes an allocation: far beyond any pack a node edits.
        constexpr int maxSliders = 1 << 16;
        p->setNumSliders (taiv::checkedInt (newValue, 0, 0, maxSliders));
    }
}

//==============================================================================
audiofile::audiofile (data::base& receiver, int slotIndex) : dynamicT (receiver, slotIndex)
{
    addSourceListener (this);
}

audiofile::~audiofile()
{
    // The source watcher belongs to the base class and outlives this part of the object.
    removeSourceListener (this);
}

void audiofile::initialise (NodeBase* n)
{
    // The provider is set before the base initialise, because that may already restore content
    // from a stored string.
    if (auto* network = n != nullptr ? n->getRootNetwork() : nullptr)
        if (auto* mc = network->getMainController())
            getEmbeddedObject()->setProvider (new taiv::PooledAudioFileDataProvider (mc));

    taiv::XYZSampleMapProvider::registerProviders (*getEmbeddedObject());
    dynamic_base::initialise (n);
    // Stays false during the base initialise, so binding an object there cannot overwrite the
    // stored range before rangeListener has applied it.
    rangeSync = true;
    rangeListener.setCallback (getSlotTree(), { ids::MinValue, ids::MaxValue },
                               [this] (const juce::Identifier& id, const juce::var& v) { updateRange (id, v); });
}

void audiofile::onComplexDataEvent (taiv::ComplexDataUIUpdaterBase::EventType t, const juce::var& value)
{
    dynamic_base::onComplexDataEvent (t, value);

    if (t != taiv::ComplexDataUIUpdaterBase::EventType::DisplayValue)
        sourceHasChanged (nullptr, getCurrentData());
}

void audiofile::sourceHasChanged (taiv::ComplexDataUIBase*, taiv::ComplexDataUIBase* newSource)
{
    if (! rangeSync)
        return;

    if (auto* b = dynamic_cast<taiv::MultiChannelAudioBuffer*> (newSource))
    {
        auto tree = getSlotTree();

        if (! tree.isValid())
            return;

        // Read once before both writes, since the first one calls updateRange synchronously and
        // that may change the buffer's range.
        const auto r = b->getCurrentRange();
        tree.setProperty (ids::MinValue, r.getStart(), b->getUndoManager());
        tree.setProperty (ids::MaxValue, r.getEnd(), b->getUndoManager());
    }
}

// Ignores its arguments and reads both ends from the tree, as a change to one end only makes sense
// with the other. Values 100 and 500 set that range unless the buffer already has it; 500 and 100,
// or two equal values, change nothing.
void audiofile::updateRange (const juce::Identifier&, const juce::var&)
{
    auto* b = getAudioFile (0);
    auto tree = getSlotTree();

    if (b == nullptr || ! tree.isValid())
        return;

    if (! tree.hasProperty (ids::MinValue) || ! tree.hasProperty (ids::MaxValue))
        return;

    const int a = taiv::checkedInt (tree[ids::MinValue], 0);
    const int e = taiv::checkedInt (tree[ids::MaxValue], 0);

    if (a < e && b->getCurrentRange() != juce::Range<int> (a, e))
        b->setRange ({ a, e });
}

} // namespace scriptnode::data::dynamic

namespace scriptnode::data
{

void setExternalDataKeepingRingBuffer (base& consumer, const snex::ExternalData& d, int index)
{
    // The destructor does the refresh, so it runs after attachExternalData on a normal return and
    // on an exception. For other data types the cast gives null and nothing happens.
    struct RefreshOnExit
    {
        ~RefreshOnExit()
        {
            if (ringBuffer != nullptr)
                ringBuffer->createPropertyObjectForType();
        }

        taiv::SimpleRingBuffer* ringBuffer;
    };

    const RefreshOnExit refresh { dynamic_cast<taiv::SimpleRingBuffer*> (d.obj) };
    consumer.attachExternalData (d, index);
}


// Asks the node itself first, then the object inside each kind of interpreted node.
pimpl::dynamic_base* getDataSlot (NodeBase* n)
{
    if (auto* p = dynamic_cast<pimpl::provider_base*> (n))
        return p->getDataHandler();

    if (auto* i = dynamic_cast<InterpretedNode*> (n))
        return i->getOpaqueNode().dataHandler;

    if (auto* i = dynamic_cast<InterpretedModNode*> (n))
        return i->getOpaqueNode().dataHandler;

    if (auto* i = dynamic_cast<InterpretedCableNode*> (n))
        return i->getOpaqueNode().dataHandler;

    return nullptr;
}

} // namespace scriptnode::data
