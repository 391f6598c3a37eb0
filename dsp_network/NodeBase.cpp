/*
 * Keeps a node's live state, such as its parameter objects, bypass flag, level peaks and CPU load,
 * next to the juce::ValueTree that stores the node. The constructor fills in missing stored
 * properties and links the stored bypass to the live flag; buildParameters() matches stored
 * parameters with the node's descriptions, and prepare() sends current values to their callbacks.
 * Scripts come in through one shared method table, and structural edits are made on the tree with
 * the network's undo manager. That network may be null, so methods test for it before they use it.
 */
#include "dsp_network/NodeBase.h"
#include "core/util/CheckedNumber.h"

#include "core/ids/NetworkTreeIds.h"
#include "core/util/NumberText.h"
#include "dsp_network/DspNetwork.h"
#include "dsp_network/Parameter.h"
#include "dsp_network/containers/NodeContainer.h"

#include <optional>

namespace scriptnode
{

namespace ids = NetworkTreeIds;

NodeBase::NodeBase (DspNetwork* rootNetwork, juce::ValueTree nodeTree)
    : taiv::ConstScriptingObject (8),
      data (nodeTree),
      network (rootNetwork),
      helpManager (nodeTree)
{
    // Both members start as the stored ID. getId() reads the tree instead, so it follows a later
    // rename.
    initialId = data[ids::ID].toString();
    currentId = initialId;

    if (! data.hasProperty (ids::Bypassed))
        data.setProperty (ids::Bypassed, false, getUndoManager());

    // Carries changes of the stored property, including undo and redo, to the live flag.
    // setBypassed() does not write the property back, so the two cannot trigger each other in a
    // loop.
    bypassListener.setCallback (data, { ids::Bypassed },
                                [this] (const juce::Identifier&, const juce::var& v) { setBypassed ((bool) v); });

    // Colour and comment defaults are written without the undo manager, so filling them in adds no
    // undo step.
    if (! data.hasProperty (ids::NodeColour))
        data.setProperty (ids::NodeColour, 0, nullptr);

    if (! data.hasProperty (ids::Comment))
        data.setProperty (ids::Comment, "", nullptr);

    registerScriptMethods();

    // Creates the "Properties" child if the tree has none, so constructing a node can change its
    // tree.
    auto props = getPropertyTree();

    for (auto p : props)
    {
        auto pid = p[ids::ID].toString();

        // Each property name becomes a constant holding that same name, which a script can pass to
        // get and set.
        if (pid.isNotEmpty())
            storeConstant (pid, pid);
    }
}

NodeBase::~NodeBase()
{
    // Must come before the parameters are cleared: it walks that array to reach the callbacks, and
    // an empty array would leave their pending changes in place.
    forgetPendingChanges();
    parameters.clear();
    // From here on, weak references to this node read as null.
    masterReference.clear();
}

void NodeBase::registerScriptMethods()
{
    using V = const juce::var&;

    // Every node has the same methods: their table and its names are made once.
    static const auto methods = []
    {
        // The functions capture nothing and receive the node as an argument, because this one
        // table serves all nodes. Anything captured here would be shared between them.
        taiv::ApiClass::MethodTable::Ptr t = new taiv::ApiClass::MethodTable();
        t->addFunction ("reset", [] (taiv::ApiClass* o) -> juce::var
        {
            static_cast<NodeBase*> (o)->resetFromScript();
            return {};
        });
        t->addFunction ("set", [] (taiv::ApiClass* o, V id, V v) -> juce::var
        {
            auto* n = static_cast<NodeBase*> (o);
            auto name = taiv::numberText::toText (id);

            // juce::Identifier must not be made from an empty string, so an empty name ends the
            // call first.
            if (name.isEmpty())
                return {};

            juce::Identifier pid (name);
            // A name can exist in two places: as an entry of the "Properties" child and as an
            // attribute of the node's own tree. Both are updated where present, and an unknown
            // name creates nothing. Setting "Bypassed" this way changes the stored attribute and
            // so reaches the live flag through bypassListener.
            n->setNodeProperty (pid, v);

            if (n->data.hasProperty (pid))
                n->data.setProperty (pid, v, n->getUndoManager());

            return {};
        });
        t->addFunction ("get", [] (taiv::ApiClass* o, V id) -> juce::var
        {
            auto* n = static_cast<NodeBase*> (o);
            n->getPropertyTree();

            if (taiv::numberText::toText (id).isEmpty())
                return {};

            return n->getNodeProperty (juce::Identifier (taiv::numberText::toText (id)));
        });
        t->addFunction ("setBypassed", [] (taiv::ApiClass* o, V b) -> juce::var
        {
            // Runtime state only: the stored "Bypassed" stays as it is.
            static_cast<NodeBase*> (o)->setBypassed ((bool) b);
            return {};
        });
        t->addFunction ("isBypassed", [] (taiv::ApiClass* o) -> juce::var { return static_cast<NodeBase*> (o)->isBypassed(); });
        t->addFunction ("setParent", [] (taiv::ApiClass* o, V parent, V index) -> juce::var
        {
            static_cast<NodeBase*> (o)->setParentFromScript (parent, taiv::checkedInt (index, -1));
            return {};
        });
        t->addFunction ("getParameter", [] (taiv::ApiClass* o, V key) -> juce::var
        {
            return static_cast<NodeBase*> (o)->getParameterFromScript (key);
        });
        t->addFunction ("connectTo", [] (taiv::ApiClass* o, V target, V sourceInfo) -> juce::var
        {
            if (auto* p = dynamic_cast<Parameter*> (target.getObject()))
                return static_cast<NodeBase*> (o)->addConnectionTo (*p, sourceInfo);

            return {};
        });
        t->addFunction ("connectToBypass", [] (taiv::ApiClass* o, V source) -> juce::var
        {
            static_cast<NodeBase*> (o)->connectToBypass (source);
            return {};
        });
        t->addFunction ("setComplexDataIndex", [] (taiv::ApiClass* o, V type, V slot, V index) -> juce::var
        {
            auto* n = static_cast<NodeBase*> (o);
            // The list name is the type plus "s", so "Table" looks in "Tables". A missing child or
            // slot yields an invalid tree that can still be queried, so the single isValid() test
            // below covers all of these lookups.
            auto typeTree = n->data.getChildWithName (ids::ComplexData).getChildWithName (taiv::numberText::toText (type) + "s");
            auto slotTree = typeTree.getChild (taiv::checkedInt (slot, -1));

            if (! slotTree.isValid())
                return false;

            slotTree.setProperty (ids::Index, taiv::checkedInt (index, -1), n->getUndoManager());
            return true;
        });
        t->addFunction ("getNumParameters", [] (taiv::ApiClass* o) -> juce::var { return static_cast<NodeBase*> (o)->getNumParameters(); });
        t->addFunction ("getChildNodes", [] (taiv::ApiClass* o, V recursive) -> juce::var
        {
            juce::Array<juce::var> list;
            static_cast<NodeBase*> (o)->collectChildNodes (list, (bool) recursive);
            return list;
        });
        return t;
    }();

    useMethods (methods);
}

// Resets at once or, on the audio thread, possibly not at all: a refused lock or entry drops the
// request without retrying, because that thread must not wait.
void NodeBase::resetFromScript()
{
    auto* network = getRootNetwork();

    if (network == nullptr)
    {
        reset();
        return;
    }

    // The audio thread resets as an entry into the nodes, as a block would:
    // with what other threads changed first, and not while a writer edits the
    // graph or before the network is prepared (its prepare resets it).
    if (NetworkWriteScope::isAudioThread (network))
    {
        // Optional because a network without a parent holder has no such lock; the reset then
        // depends on the AudioEntry alone. Both objects stay alive until reset() has returned.
        std::optional<taiv::ReadWriteSpinLock::ScopedTryReadLock> sl;

        if (auto* h = network->getParentHolder())
            sl.emplace (h->getNetworkLock());

        if (! sl.has_value() || sl->ok())
            if (DspNetwork::AudioEntry entry (*network); entry.ok())
                reset();

        return;
    }

    // Anywhere else the reset waits for the running block and keeps the next one out.
    NetworkWriteScope scope (network);
    reset();
}

// Adds children depth first, each one directly followed by its own descendants: a container A with
// child X, then a sibling B, gives A, X, B. A node that is not a container adds nothing.
void NodeBase::collectChildNodes (juce::Array<juce::var>& list, bool recursive)
{
    auto* c = ContainerHelpers::asContainer (this);

    if (c == nullptr)
        return;

    for (auto* child : c->getChildList())
    {
        list.add (juce::var (child));

        if (recursive)
            child->collectChildNodes (list, true);
    }
}

// Looks up a parameter by name for a string key and by index for other keys. On a container, a key
// that finds nothing is turned into text and becomes the name of a new parameter, so a lookup can
// change the tree.
juce::var NodeBase::getParameterFromScript (const juce::var& key)
{
    auto find = [this] (const juce::var& k) -> Parameter*
    {
        if (k.isString())
            return getParameterFromName (k.toString());

        auto index = taiv::checkedInt (k, -1);
        return index >= 0 ? getParameterFromIndex (index) : nullptr;
    };

    if (auto* p = find (key))
        return juce::var (p);

    if (ContainerHelpers::asContainer (this) == nullptr)
        return {};

    auto name = taiv::numberText::toText (key);
    auto pTree = data.getChildWithName (ids::Parameters);

    if (name.isNotEmpty() && pTree.isValid())
    {
        // The properties are set without undo while the element is still detached; only adding it
        // is recorded, so one undo removes the whole parameter.
        juce::ValueTree p (ids::Parameter);
        p.setProperty (ids::ID, name, nullptr);
        p.setProperty (ids::MinValue, 0.0, nullptr);
        p.setProperty (ids::MaxValue, 1.0, nullptr);
        p.setProperty (ids::StepSize, 0.0, nullptr);
        p.setProperty (ids::SkewFactor, 1.0, nullptr);
        p.setProperty (ids::Value, 1.0, nullptr);
        pTree.addChild (p, -1, getUndoManager());
    }

    // Searches the live objects, not the tree, so the new parameter is returned only if adding its
    // element has already led to insertParameter().
    return juce::var (getParameterFromName (name));
}

// Moves the node's tree into another container, or detaches it when the parent is empty. The move
// flags are visible through isBeingMoved() to whatever reacts to the tree changes, and the scoped
// setters restore them even when an exception leaves the method.
void NodeBase::setParentFromScript (const juce::var& parent, int indexInParent)
{
    juce::ScopedValueSetter<bool> cableMove (cableMoveFlag, true);
    auto* network = getRootNetwork();
    auto target = parent;

    // The network object itself is accepted as a parent and stands for its root node.
    if (network != nullptr && dynamic_cast<DspNetwork*> (target.getObject()) == network)
        target = juce::var (network->getRootNode());

    NodeBase* newParent = nullptr;

    if (network != nullptr)
        newParent = dynamic_cast<NodeBase*> (network->get (target).getObject());

    // Its tree would become its own ancestor: refused before the node leaves its place.
    if (newParent == this)
        throw juce::String ("node " + getId() + " cannot be its own parent.");

    if (newParent != nullptr && newParent->data.isAChildOf (data))
        throw juce::String ("parent node " + newParent->getId() + " lies inside node " + getId() + ".");

    juce::ScopedValueSetter<bool> parameterMove (parameterMoveFlag, true);
    auto* um = getUndoManager();

    // juce::ValueTree expects a child to leave its old parent before it is added elsewhere. The
    // index therefore counts the list without this node: moving A in [A, B, C] to index 1 gives
    // [B, A, C].
    if (data.getParent().isValid())
        data.getParent().removeChild (data, um);

    if (auto* c = ContainerHelpers::asContainer (newParent))
    {
        auto nodes = c->getNodeTree();
        // Any negative index appends at the end.
        nodes.addChild (data, indexInParent < 0 ? -1 : indexInParent, um);
        return;
    }

    // Reached without a container to move into. Empty text means a plain detach and ends quietly;
    // a named parent that is unknown or not a container raises an error, at which point the node
    // has already left its old list.
    auto* asNode = dynamic_cast<NodeBase*> (parent.getObject());
    auto text = asNode != nullptr ? asNode->getId() : (parent.getObject() != nullptr ? juce::String() : taiv::numberText::toText (parent));

    if (text.isNotEmpty())
        throw juce::String ("parent node " + text + " not found.");
}

void NodeBase::prepare (PrepareSpecs specs)
{
    // Zero channels is taken as "not prepared yet", so this test must come before lastSpecs is
    // overwritten.
    if (lastSpecs.numChannels == 0)
        setBypassed (isBypassed());

    lastSpecs = specs;
    cpuUsage.store (0.0);

    snex::Types::PolyHandler* handler = nullptr;

    if (auto* n = getRootNetwork())
        handler = n->getTopNetwork()->getPolyHandler();

    for (auto* p : parameters)
    {
        // Parameters marked as automated are left alone. The others send their current value to
        // the callback again, so its target holds it after preparation.
        if ((bool) p->data.getProperty (ids::Automated, false))
            continue;

        if (auto cb = p->getDynamicParameter())
        {
            snex::Types::PolyHandler::ScopedAllVoiceSetter avs (handler);
            cb->call (cb->getDisplayValue());
        }
    }
}

// The base version visits just this node and passes on the callback's result. The callback gets a
// weak reference and has to check it before use.
bool NodeBase::forEach (const std::function<bool (juce::WeakReference<NodeBase>)>& f)
{
    return f (juce::WeakReference<NodeBase> (this));
}

void NodeBase::processMonoFrame (float* frame)
{
    FrameData f { frame, 1 };
    processFrame (f);
}

void NodeBase::processStereoFrame (float* frame)
{
    FrameData f { frame, 2 };
    processFrame (f);
}

// Accepts a number, decimal text or hex text with a "0x" prefix. Parsing uses 64 bits because
// opaque colours exceed a signed 32-bit integer: "0xFF000000" is 4278190080. The cast to 32 bits
// also maps the negative form -16777216 to that same colour.
juce::Colour NodeBase::colourFromVar (const juce::var& v)
{
    if (v.isString())
    {
        const auto s = v.toString().trim();

        if (s.startsWithIgnoreCase ("0x"))
            return juce::Colour ((juce::uint32) s.substring (2).getHexValue64());

        return juce::Colour ((juce::uint32) s.getLargeIntValue());
    }

    return juce::Colour ((juce::uint32) (juce::int64) v);
}

// A fixed-size box, inset by 10 from the given corner: (0, 0) gives x 10, y 10, width 108, height
// 28.
juce::Rectangle<int> NodeBase::getBoundsInGraph (juce::Point<int> topLeft) const
{
    return { topLeft.x + 10, topLeft.y + 10, 108, 28 };
}

namespace
{
// A function-local static is created on first use, so a factory can be set during static
// initialisation whatever the order of the source files. All nodes share it.
NodeBase::ComponentFactory& componentFactory()
{
    static NodeBase::ComponentFactory f;
    return f;
}
} // namespace

juce::Component* NodeBase::createComponent()
{
    // Without a registered factory the result is null, so callers must be able to do without a
    // component.
    return componentFactory() != nullptr ? componentFactory() (*this) : nullptr;
}

void NodeBase::setComponentFactory (ComponentFactory f)
{
    componentFactory() = std::move (f);
}

juce::var NodeBase::addConnectionTo (Parameter&, const juce::var&)
{
    return {};
}

// Changes the live flag and leaves the stored property alone. The exchange returns the old value,
// so repeating the same state does not raise the counter. The flag is written before the release
// increment, so a thread that reads the new count with acquire also sees the flag.
void NodeBase::setBypassed (bool shouldBeBypassed)
{
    if (bypassed.exchange (shouldBeBypassed, std::memory_order_relaxed) != shouldBeBypassed)
        bypassChangeCount().fetch_add (1, std::memory_order_release);
}

// Gives null once the network is gone or if the node never had one.
DspNetwork* NodeBase::getRootNetwork() const
{
    return dynamic_cast<DspNetwork*> (network.get());
}

juce::String NodeBase::getId() const
{
    return data[ids::ID].toString();
}

// A null result is a valid argument for juce::ValueTree edits: they are then applied directly and
// cannot be undone.
juce::UndoManager* NodeBase::getUndoManager() const
{
    if (auto* n = getRootNetwork())
        return n->getUndoManager();

    return nullptr;
}

float NodeBase::getInputPeak (int channel) const noexcept
{
    return juce::isPositiveAndBelow (channel, MaxPeakChannels) ? inputPeaks[(size_t) channel].load (std::memory_order_relaxed) : 0.0f;
}

float NodeBase::getOutputPeak (int channel) const noexcept
{
    return juce::isPositiveAndBelow (channel, MaxPeakChannels) ? outputPeaks[(size_t) channel].load (std::memory_order_relaxed) : 0.0f;
}

void NodeBase::setSignalPeaks (int channel, float inputPeak, float outputPeak) noexcept
{
    if (! juce::isPositiveAndBelow (channel, MaxPeakChannels))
        return;

    inputPeaks[(size_t) channel].store (inputPeak, std::memory_order_relaxed);
    outputPeaks[(size_t) channel].store (outputPeak, std::memory_order_relaxed);
}

namespace
{
using PeakArray = std::array<std::atomic<float>, NodeBase::MaxPeakChannels>;

// Keeps one peak per channel for a whole block, even when the block arrives in pieces. Calls with
// the same block number merge by maximum, and a new number starts over: pieces of block 7 with
// peaks 0.3 and 0.5 give 0.5, then block 8 with 0.1 gives 0.1.
void recordBlockPeaks (PeakArray& peaks, uint32_t& lastBlock, uint32_t block, const ProcessBlockData& d) noexcept
{
    const bool samePiece = lastBlock == block;
    lastBlock = block;

    const int numChannels = juce::jmin (d.numChannels, NodeBase::MaxPeakChannels);

    for (int c = 0; c < numChannels; ++c)
    {
        const auto* x = d.channels[c];

        // A null channel or an empty piece leaves the channel's earlier peak standing.
        if (x == nullptr || d.numSamples <= 0)
            continue;

        const auto r = juce::FloatVectorOperations::findMinAndMax (x, d.numSamples);
        // The larger of the two extremes by size: samples between -0.8 and 0.5 give 0.8.
        auto peak = juce::jmax (-r.getStart(), r.getEnd());
        auto& slot = peaks[(size_t) c];

        if (samePiece)
            peak = juce::jmax (peak, slot.load (std::memory_order_relaxed));

        slot.store (peak, std::memory_order_relaxed);
    }
}
} // namespace

void NodeBase::recordInputPeaks (const ProcessBlockData& d, uint32_t block) noexcept
{
    recordBlockPeaks (inputPeaks, inputPeakBlock, block, d);
}

void NodeBase::recordOutputPeaks (const ProcessBlockData& d, uint32_t block) noexcept
{
    recordBlockPeaks (outputPeaks, outputPeakBlock, block, d);
}

// Applies the merging rule of recordBlockPeaks() to a single frame and shares its slots and block
// numbers. All frames of one block must carry the same number, or each frame would overwrite the
// peak of the one before.
void NodeBase::recordFramePeaks (const float* frame, int numChannels, uint32_t block, bool isOutput) noexcept
{
    auto& peaks = isOutput ? outputPeaks : inputPeaks;
    auto& lastBlock = isOutput ? outputPeakBlock : inputPeakBlock;
    const bool samePiece = lastBlock == block;
    lastBlock = block;

    for (int c = 0; c < juce::jmin (numChannels, MaxPeakChannels); ++c)
    {
        auto peak = std::abs (frame[c]);
        auto& slot = peaks[(size_t) c];

        if (samePiece)
            peak = juce::jmax (peak, slot.load (std::memory_order_relaxed));

        slot.store (peak, std::memory_order_relaxed);
    }
}

void NodeBase::processMeasuredFrame (float* frame, int numChannels, uint32_t block) noexcept
{
    // Has to run before processing, which works in place: afterwards the frame holds the output.
    recordFramePeaks (frame, numChannels, block, false);

    // Two channels take the stereo path; every other count is processed as mono.
    if (numChannels == 2)
        processStereoFrame (frame);
    else
        processMonoFrame (frame);

    recordFramePeaks (frame, numChannels, block, true);
}

void NodeBase::updateCpuUsage (double elapsed, int numSamples) noexcept
{
    // A running average that gives the newest measurement a weight of one tenth. Starting from 0,
    // two measurements of 10 give 1.0 and then 1.9. The load and the store are separate steps, so
    // two threads updating at once could lose a measurement.
    cpuUsage.store (0.9 * cpuUsage.load (std::memory_order_relaxed) + 0.1 * elapsed, std::memory_order_relaxed);
    setCurrentBlockSize (numSamples);
}

// Makes one live parameter per description, reusing the stored element of the same ID so that
// saved values survive, and adding an element where none exists. Stored elements without a
// description stay in the tree but get no parameter here.
void NodeBase::buildParameters (const juce::Array<ParameterSpec>& descriptions)
{
    auto* um = getUndoManager();
    auto pTree = data.getOrCreateChildWithName (ids::Parameters, um);

    // An empty stored list belongs to a node without saved parameters and is not an error.
    // Otherwise IDs are compared position by position, so stored B, A against expected A, B is
    // reported although both can be found by ID. Extra stored parameters after the expected ones
    // pass this check.
    if (pTree.getNumChildren() > 0 && ! descriptions.isEmpty())
    {
        for (int i = 0; i < descriptions.size(); ++i)
        {
            auto stored = pTree.getChild (i)[ids::ID].toString();

            if (stored == descriptions.getReference (i).getId())
                continue;

            juce::String m;
            m << "Error when loading " << getId() << ": Wrong parameter list in XML data:  \n> ";

            for (auto c : pTree)
                m << "`" << c[ids::ID].toString() << "`, ";

            m << "  \nExpected parameter list:  \n> ";

            for (auto& d : descriptions)
                m << "`" << d.getId() << "`, ";

            // Several mismatches still leave one entry, since reportError() replaces the node's
            // earlier one. Building continues after the report.
            if (auto* n = getRootNetwork())
                n->getErrorList().reportError (this, { Error::InitialisationFailed, 0, 0 }, m);
        }
    }

    for (auto& d : descriptions)
    {
        auto pt = pTree.getChildWithProperty (ids::ID, d.getId());

        if (! pt.isValid())
        {
            pt = d.createValueTree();
            // The element must be in the tree before insertParameter() runs, because the
            // parameter's place is taken from its index there.
            pTree.addChild (pt, -1, um);
        }

        Parameter::Ptr p = new Parameter (this, pt);
        p->installCallback (createParameterCallback (d));
        p->valueNames = d.valueNames;
        insertParameter (p.get());
    }
}

parameter::dynamic_base::Ptr NodeBase::createParameterCallback (const ParameterSpec& d) const
{
    parameter::dynamic_base::Ptr cb = new parameter::dynamic_base (d.callbackObject, d.callbackFunction);

    // The callback is tied to the network's pending changes unless the description guards itself
    // or there is no network. forgetPendingChanges() undoes that tie for changes still waiting
    // when the node is destroyed.
    if (auto* n = getRootNetwork(); n != nullptr && ! d.guardsItself)
    {
        cb->handChangesTo (&n->getPendingChanges());
        cb->tellWhenWaiting (d.waitingCallback);
    }

    return cb;
}

void NodeBase::forgetPendingChanges() noexcept
{
    for (auto* p : parameters)
        if (auto cb = p->getDynamicParameter())
            cb->forgetPendingChange();
}

// Keeps the array in the order of the tree elements, so a parameter restored in the middle returns
// to its old index. Relies on the array being sorted already. An element without a parent counts
// as -1 and goes to the front.
void NodeBase::insertParameter (Parameter* p)
{
    auto indexOf = [] (Parameter* x)
    {
        auto parent = x->data.getParent();
        return parent.isValid() ? parent.indexOf (x->data) : -1;
    };

    auto idx = indexOf (p);
    int lo = 0, hi = parameters.size();

    // Binary search for the first parameter with a higher tree index. With indices 0, 2, 3 and a
    // new 1, the middle entry 2 sets hi to 1, entry 0 sets lo to 1, and the new one lands at
    // position 1.
    while (lo < hi)
    {
        auto mid = (lo + hi) / 2;

        if (indexOf (parameters.getUnchecked (mid).get()) > idx)
            hi = mid;
        else
            lo = mid + 1;
    }

    parameters.insert (lo, p);
}

void NodeBase::removeParameter (int index)
{
    parameters.remove (index);
}

Parameter* NodeBase::getParameterFromIndex (int index) const
{
    // The array's index operator checks its range, so an index outside it gives null.
    return parameters[index].get();
}

Parameter* NodeBase::getParameterFromName (const juce::String& id) const
{
    for (auto* p : parameters)
        if (p->data[ids::ID].toString() == id)
            return p;

    return nullptr;
}

// Not a pure read: a missing "Properties" child is created as an undoable edit. getNodeProperty()
// looks the child up without creating it, which lets it be const.
juce::ValueTree NodeBase::getPropertyTree()
{
    return data.getOrCreateChildWithName (ids::Properties, getUndoManager());
}

juce::Value NodeBase::getNodePropertyAsValue (const juce::Identifier& id)
{
    auto p = getPropertyTree().getChildWithProperty (ids::ID, id.toString());

    if (! p.isValid())
        return {};

    // The last argument makes the Value notify its listeners synchronously. For an unknown ID the
    // method returns a Value with no link to the tree.
    return p.getPropertyAsValue (ids::Value, getUndoManager(), true);
}

// Changes an existing entry only; an unknown ID is ignored and adds nothing.
void NodeBase::setNodeProperty (const juce::Identifier& id, const juce::var& value)
{
    auto props = getPropertyTree();

    for (auto p : props)
    {
        if (p[ids::ID].toString() == id.toString())
        {
            p.setProperty (ids::Value, value, getUndoManager());
            return;
        }
    }
}

juce::var NodeBase::getNodeProperty (const juce::Identifier& id) const
{
    auto props = data.getChildWithName (ids::Properties);

    for (auto p : props)
        if (p[ids::ID].toString() == id.toString())
            return p[ids::Value];

    return {};
}

// Throws NoSuitableParent unless the network is polyphonic or some ancestor's factory path
// contains "midichain". The node's own path does not count. Callers must be ready to catch the
// Error.
void NodeBase::checkMidiParent (NodeBase* node)
{
    if (node == nullptr)
        return;

    if (auto* n = node->getRootNetwork())
        if (n->isPolyphonic())
            return;

    for (auto* p = node->findParentNode(); p != nullptr; p = p->findParentNode())
        if (p->getValueTree()[ids::FactoryPath].toString().contains ("midichain"))
            return;

    Error::throwError (Error::NoSuitableParent, 0, 0);
}

void NodeBase::setParentNode (NodeBase* newParent)
{
    // Detaching clears the errors of this node and the nodes its forEach() reaches, so a removed
    // branch does not keep the network in an error state. Unsupported mode and missing soft bypass
    // are kept.
    if (newParent == nullptr)
    {
        if (auto* n = getRootNetwork())
        {
            forEach ([n] (juce::WeakReference<NodeBase> w)
            {
                if (auto* node = w.get())
                    n->getErrorList().clearError (node, Error::ClearAllButModeAndBypass);

                return false;
            });
        }
    }

    parentNode = newParent;
}

NodeBase* NodeBase::findParentNode() const
{
    if (auto* p = parentNode.get())
        return p;

    // Before setParentNode() has run, the parent is derived from the tree: a node sits in a
    // "Nodes" list whose own parent is the container's element. For the root node that element is
    // not a node, so the result is null.
    auto grand = data.getParent().getParent();

    if (grand.hasType (ids::Node))
        if (auto* n = getRootNetwork())
            return n->getNodeForTree (grand);

    return nullptr;
}

juce::ValueTree NodeBase::getModulationTargetTree()
{
    return data.getOrCreateChildWithName (ids::ModulationTargets, getUndoManager());
}

// Walks up through the parents, because moving a container also moves all nodes inside it, while
// the flag is set on the container alone. The argument picks the cable flag or the parameter flag.
bool NodeBase::isBeingMoved (bool cable) const
{
    for (auto* n = this; n != nullptr; n = n->findParentNode())
        if (cable ? n->cableMoveFlag : n->parameterMoveFlag)
            return true;

    return false;
}

//==============================================================================
NodeBase::DynamicBypassParameter::DynamicBypassParameter (NodeBase* n)
    : node (n)
{
    if (n != nullptr)
        savedSource = n->dynamicBypassSource;
}

NodeBase::DynamicBypassParameter::~DynamicBypassParameter()
{
    if (auto* n = node.get())
        n->dynamicBypassSource = savedSource;
}

void NodeBase::DynamicBypassParameter::call (double v) noexcept
{
    lastValue.store (v, std::memory_order_relaxed);

    // NaN fails both comparisons and so bypasses.
    const bool shouldBeBypassed = ! (v >= enabledRange.getStart() && v <= enabledRange.getEnd());
    bypassed.store (shouldBeBypassed, std::memory_order_relaxed);

    if (auto* n = node.get())
        n->setBypassed (shouldBeBypassed);
}

bool NodeBase::isSoftBypassNode (const NodeBase* node)
{
    return node != nullptr && node->data[ids::FactoryPath].toString() == "container.soft_bypass";
}

// Connects this node's bypass to a switch output or a container parameter by adding a "Connection"
// element there. A source that cannot be found, including an empty one, means disconnect: the
// current connection is looked up and removed.
void NodeBase::connectToBypass (const juce::var& source)
{
    auto* network = getRootNetwork();

    if (network == nullptr)
        return;

    auto* um = getUndoManager();
    const auto sourceNodeId = parameter::getSourceNodeId (source);
    const auto sourceParameterId = parameter::getSourceParameterId (source);
    juce::ValueTree sourceElement;

    if (source.isObject() && (bool) source.getProperty ("SwitchTarget", false))
    {
        if (auto* n = network->findNodeById (sourceNodeId))
            sourceElement = n->getValueTree().getChildWithName (ids::SwitchTargets)
                                .getChild (taiv::numberText::readInt (sourceParameterId));
    }
    else if (auto* n = network->findNodeById (sourceNodeId); n != nullptr && n->isContainer())
    {
        auto parameters = n->getValueTree().getOrCreateChildWithName (ids::Parameters, um);
        sourceElement = parameters.getChildWithProperty (ids::ID, sourceParameterId);
    }

    if (sourceElement.isValid())
    {
        // A second call adds a second element: an existing one is not removed first.
        auto list = sourceElement.getChildWithName (ids::Connections);

        // The connection is added only where the source element already has a "Connections" list.
        // As above, the new element is filled without undo, so adding it is a single undoable
        // step.
        if (list.isValid())
        {
            juce::ValueTree c (ids::Connection);
            c.setProperty (ids::NodeId, getId(), nullptr);
            c.setProperty (ids::ParameterId, "Bypassed", nullptr);
            list.addChild (c, -1, um);
        }

        return;
    }

    auto removeFrom = [this, um] (juce::ValueTree list)
    {
        for (auto c : list)
        {
            if (c[ids::NodeId].toString() == getId() && c[ids::ParameterId].toString() == "Bypassed")
            {
                list.removeChild (c, um);
                // Returns at once because the list being iterated has just changed; one call
                // removes one connection.
                return;
            }
        }
    };

    // The text is "node.parameter", "node[index]" or empty; an empty one matches neither branch
    // and nothing is removed.
    const auto existing = getDynamicBypassSource();

    if (existing.contains ("."))
    {
        // The parameter's element: a macro parameter is its tree.
        if (auto* n = network->findNodeById (existing.upToFirstOccurrenceOf (".", false, false)))
            removeFrom (n->getValueTree().getChildWithName (ids::Parameters)
                            .getChildWithProperty (ids::ID, existing.fromFirstOccurrenceOf (".", false, false))
                            .getChildWithName (ids::Connections));
    }
    else if (existing.contains ("["))
    {
        if (auto* n = network->findNodeById (existing.upToFirstOccurrenceOf ("[", false, false)))
        {
            // The text passed on still ends with the bracket, for example "2]".
            auto index = taiv::numberText::readInt (existing.fromFirstOccurrenceOf ("[", false, false));
            removeFrom (n->getValueTree().getChildWithName (ids::SwitchTargets).getChild (index)
                            .getChildWithName (ids::Connections));
        }
    }
}

// Finds the connection that targets this node's bypass and describes its source, such as
// "chain1.Amount" for a macro parameter or "switch1[2]" for the third switch output. Each call
// also refreshes dynamicBypassSource, which becomes empty when there is no connection.
juce::String NodeBase::getDynamicBypassSource()
{
    juce::String text;

    if (auto* network = getRootNetwork())
    {
        auto c = DspNetwork::findBypassConnection (network->getValueTree(), getId());

        if (c.isValid())
        {
            text << DspNetwork::findParentOfType (c, ids::Node)[ids::ID].toString();

            if (auto p = DspNetwork::findParentOfType (c, ids::Parameter); p.isValid())
            {
                text << "." << p[ids::ID].toString();
            }
            else if (auto outputs = DspNetwork::findParentOfType (c, ids::SwitchTargets); outputs.isValid())
            {
                auto output = DspNetwork::findParentOfType (c, ids::SwitchTarget);
                text << "[" << outputs.indexOf (output) << "]";
            }
        }
    }

    dynamicBypassSource = text;
    return text;
}

bool NodeBase::isContainer() const
{
    // Decides by the stored factory path, so "container.chain" counts as a container whatever the
    // class of the object.
    return data[ids::FactoryPath].toString().startsWith ("container.");
}

} // namespace scriptnode
