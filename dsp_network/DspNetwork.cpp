/*
 * Builds a graph of audio nodes from a value tree, keeps the node list in step with that tree, and
 * runs audio blocks through the graph. The constructor sets up the factories first, then creates
 * the nodes with children before parents, and attaches its rename and removal listeners last;
 * process() turns blocks away until a prepare has marked the network initialised. Blocks only try
 * the holder's read lock, while preparing, activating and resetting from other threads take the
 * write lock, so a block that meets a writer passes through untouched. Parameter values and resets
 * that meet a busy lock on the audio thread are parked in atomics for a later block. A compiled
 * twin can take the graph's place, and switching hands the parameter values across by index. The
 * Holder keeps the networks and decides which one the audio thread sees.
 */
#include "dsp_network/DspNetwork.h"
#include "core/util/CheckedNumber.h"
#include "core/util/IdentifierCache.h"

#include "controller/MainController.h"
#include "core/dialogs/DialogService.h"
#include "core/ids/NetworkTreeIds.h"
#include "core/threads/CodeHandler.h"
#include "core/threads/KillStateHandler.h"
#include "controller/SampleManager.h"
#include "data/ExternalData.h"
#include "dsp_network/NetworkTreeEditing.h"
#include "dsp_network/Parameter.h"
#include "dsp_network/containers/NodeContainer.h"
#include "modules/Processor.h"
#include "pools/ExpansionHandler.h"
#include "data/VariantBuffer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <thread>

namespace scriptnode
{

namespace ids = NetworkTreeIds;

namespace
{
// A function-local static exists from its first use, whatever the order of static initialisation.
// The network constructor reads it, so a new function reaches just the networks built after it was
// set; an empty one adds nothing.
DspNetwork::FactoryInitialiser& getFactoryInitialiser()
{
    static DspNetwork::FactoryInitialiser f;
    return f;
}

// Without a controller the answer is false, so reset() and setParameter() then take the route
// meant for other threads.
bool isAudioThread (taiv::MainController* mc)
{
    return mc != nullptr
        && mc->getKillStateHandler().getCurrentThread() == taiv::MainController::KillStateHandler::AudioThread;
}

// The lock covers just the swap or the copy of the pointer. getProjectLibrary() hands out its own
// Ptr, and the caller works with that after the lock is released.
struct ProjectLibrarySlot
{
    juce::SpinLock lock;
    DspNetwork::ProjectLibrary::Ptr library;
};

ProjectLibrarySlot& getProjectLibrarySlot()
{
    static ProjectLibrarySlot slot;
    return slot;
}

// A count, rate or size of zero marks specs that no prepare has completed. With 2 channels, 44100
// Hz and block size 0 the answer is false, and setEnabled() then switches the twin without
// preparing it.
bool areValid (const PrepareSpecs& ps)
{
    return ps.numChannels > 0 && ps.sampleRate > 0.0 && ps.blockSize > 0;
}

// Asks without creating a message manager. Having none counts as true, because there is then no
// other thread the selection could be handed to.
bool isMessageThreadOrNone()
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm == nullptr || mm->isThisTheMessageThread();
}
} // namespace

/** The editor's selection and its updater. Made with the network on any
    thread; used, and destroyed, on the message thread only. */
struct DspNetwork::SelectionState
{
    // The lambda captures `this`, so the object must stay at its address; the network therefore
    // keeps it behind a shared_ptr. Nodes deleted since they were selected are left out of the
    // list it returns.
    SelectionState()
    {
        updater.getSelected = [this]
        {
            juce::Array<juce::WeakReference<NodeBase>> list;

            for (auto& n : items)
                if (n.get() != nullptr)
                    list.add (n);

            return list;
        };
    }

    // The items go first, so no change message can reach a dead updater.
    SelectionUpdater updater;
    // Members are destroyed in reverse order of declaration, so this one has to stay below
    // `updater`.
    juce::SelectedItemSet<juce::WeakReference<NodeBase>> items;
};

void DspNetwork::SelectionUpdater::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Taken once before the loop, so the listeners are all told about the same selection.
    const auto list = getSelected ? getSelected() : juce::Array<juce::WeakReference<NodeBase>>();

    // A listener that has been deleted leaves a null entry and is passed over.
    for (int i = 0; i < listeners.size(); ++i)
        if (auto* l = listeners[i].get())
            l->selectionChanged (list);
}

// A network takes up the library while it is constructed, so the library has to be set before the
// networks that need a compiled twin are added.
void DspNetwork::setProjectLibrary (ProjectLibrary::Ptr library)
{
    auto& slot = getProjectLibrarySlot();
    const juce::SpinLock::ScopedLockType sl (slot.lock);
    slot.library = std::move (library);
}

DspNetwork::ProjectLibrary::Ptr DspNetwork::getProjectLibrary()
{
    auto& slot = getProjectLibrarySlot();
    const juce::SpinLock::ScopedLockType sl (slot.lock);
    return slot.library;
}

void DspNetwork::setFactoryInitialiser (FactoryInitialiser f)
{
    getFactoryInitialiser() = std::move (f);
}

juce::String DspNetwork::getCreationErrorMessage (const juce::String& parentId, const juce::String& path)
{
    juce::String m;
    m << "Error at node `" << parentId << "`:  \n> Can't create node with factory path `" << path << "`";
    return m;
}

// `parentId` is the container whose child failed, or the network's own id when the root failed.
// The error list gets the message first, so it is recorded even without a controller; console and
// dialog need one.
void DspNetwork::reportCreationFailure (const juce::String& parentId, const juce::String& path)
{
    auto m = getCreationErrorMessage (parentId, path);
    errorList.reportLoadFailure (m);

    auto* mc = getMainController();

    if (mc == nullptr)
        return;

    taiv::Processor* owner = nullptr;

    if (auto* h = parentHolder.get())
        owner = h->getNetworkOwner();

    mc->getCodeHandler().writeToConsole (m, 1, owner);
    mc->getDialogService().showMessage ("Error", m, taiv::DialogService::Error);
}

//==============================================================================
DspNetwork::DspNetwork (taiv::MainController* mc, juce::ValueTree networkTree, bool poly, Holder* owner)
    : taiv::ConstScriptingObject (0),
      taiv::ControlledObject (mc),
      data (networkTree),
      isPoly (poly),
      parentHolder (owner),
      polyHandler (poly)
{
    // tempoSyncer is a member, so the destructor has to take it off the controller again.
    if (mc != nullptr)
        mc->registerTempoListener (&tempoSyncer);

    polyHandler.setTempoSyncer (&tempoSyncer);

    // Done before this network attaches its listeners, so the options added here trigger none of
    // them.
    ids::addMissingNetworkOptions (data, poly);

    for (auto& id : getBuiltInFactoryIds())
        ownedFactories.add (new NamedNodeFactory (this, id));

    // The `project` family, like the compiled twin further down, is there only for a network that
    // has a holder.
    if (owner != nullptr)
        ownedFactories.add (new NamedNodeFactory (this, "project"));

    // Test types go before the families' own (the containers register theirs on
    // creation), so a test's stand-in wins over a built-in type of the same path:
    // the first registered item is found.
    if (auto& init = getFactoryInitialiser())
        for (auto* f : ownedFactories)
            init (*f);

    for (auto* f : ownedFactories)
        populateBuiltInFactory (*f);

    // The compiled twin, when the product has one under this network's id.
    if (owner != nullptr)
        if (auto library = getProjectLibrary(); library != nullptr && library->isUsable())
            if (projectNodeHolder.load (library, poly))
                projectNodeHolder.setEnabled (true);

    // Node creation and the search for default properties both walk nodeFactories, so it has to be
    // filled before the tree is touched below.
    for (auto* f : ownedFactories)
        nodeFactories.add (f);

    // Only the first child can become the root. An empty network tree yields an invalid tree here,
    // and the network is then built without a root.
    auto rootTree = data.getChild (0);

    // While nothing listens to the tree yet, each node's tree gets the
    // properties its node would add: set later, every one of them went
    // through the listeners of all the nodes above.
    if (rootTree.hasType (ids::Node))
        addMissingNodeDefaults (rootTree, true);

    tailListener.setCallback (data, { ids::HasTail }, [this] (const juce::Identifier&, const juce::var& v)
    {
        // A missing property arrives as void and counts as having a tail. Otherwise the value
        // itself decides, so 0 gives false.
        tailFlag.store (v.isVoid() ? true : (bool) v);
    });

    if (rootTree.hasType (ids::Node))
    {
        // Forced, so two trees with equal ids are not folded into one node. As `root` is null
        // until this returns, makeUniqueId() leaves the ids just as the tree has them.
        root = createNodeFromTree (true, rootTree, true);

        if (root == nullptr)
            reportCreationFailure (getId(), rootTree[ids::FactoryPath].toString());
    }

    registerScriptMethods();

    // Change broadcasters belong to the message thread: the updater is hooked
    // up there, and the state is only ever touched there.
    selection = std::make_shared<SelectionState>();

    if (auto* mm = juce::MessageManager::getInstanceWithoutCreating(); mm == nullptr)
    {
        // Nothing could deliver a change message.
    }
    else if (mm->isThisTheMessageThread())
    {
        selection->items.addChangeListener (&selection->updater);
    }
    else
    {
        // The network may be gone by the time the message arrives. The weak pointer keeps the
        // callback from prolonging the state's life or touching `this`.
        std::weak_ptr<SelectionState> weak (selection);
        juce::MessageManager::callAsync ([weak]
        {
            if (auto s = weak.lock())
                s->items.addChangeListener (&s->updater);
        });
    }

    if (enableUndo)
        startTimer (1500);
    else
        stopTimer();

    // Attached after the root was built, so properties written during creation start no renaming.
    idListener.setCallback (data, { ids::ID }, taiv::valuetree::AsyncMode::Synchronous,
                            [this] (juce::ValueTree t, juce::Identifier)
                            {
                                if (auto* n = getNodeForTree (t))
                                {
                                    // The tree already holds the new id; currentId still has the
                                    // old one, which is what the references have to be searched
                                    // for.
                                    auto oldId = n->currentId;
                                    n->currentId = t[ids::ID].toString();
                                    renameReferences (oldId, n->currentId);
                                }
                            });

    nodeRemovalListener.setTypeToWatch (ids::Nodes);
    nodeRemovalListener.setCallback (data, taiv::valuetree::AsyncMode::Synchronous,
                                     [this] (juce::ValueTree child, bool wasAdded)
                                     {
                                         // An error left in the list keeps blocks from reaching
                                         // the graph, so a node that leaves the tree gives up the
                                         // errors this flag covers.
                                         if (! wasAdded)
                                             if (auto* n = getNodeForTree (child))
                                                 errorList.clearError (n, Error::ClearAllButModeAndBypass);

                                         // Adding and removing both change the tree order that the
                                         // node list has to follow.
                                         if (child.hasType (ids::Node))
                                             sortNodeList();
                                     });

    runPendingInitialisers();
}

DspNetwork::~DspNetwork()
{
    // No block runs any more: what waits is dropped before the nodes go.
    pendingChanges->close();
    stopTimer();
    // The plan was built from the root and its nodes, so it is emptied before they are released.
    blockPlan.clear();
    root = nullptr;

    // Never waits for the message thread (which may wait for the script lock
    // this thread holds): the selection goes there to die instead.
    if (selection != nullptr && ! isMessageThreadOrNone())
    {
        auto last = std::move (selection);

        if (auto* mm = juce::MessageManager::getInstanceWithoutCreating())
            mm->callAsync ([last]() mutable { last.reset(); });
    }

    // On the message thread, or when there is no message manager, the state dies here. Otherwise
    // it was moved out above and this pointer is already null.
    selection.reset();

    for (int i = nodes.size(); --i >= 0;)
        nodes.remove (i);

    nodeFactories.clear();

    if (auto* mc = getMainController())
        mc->unregisterTempoListener (&tempoSyncer);

    // From here on weak references to this network read null; ActiveHolderScope depends on that
    // when it outlives the network.
    masterReference.clear();
}

juce::String DspNetwork::getId() const
{
    return data[ids::ID].toString();
}

//==============================================================================
void DspNetwork::registerScriptMethods()
{
    using V = const juce::var&;
    auto self = [] (taiv::ApiClass* o) { return static_cast<DspNetwork*> (o); };
    juce::ignoreUnused (self);

    addFunction ("processBlock", [] (taiv::ApiClass* o, V d) -> juce::var
    {
        auto r = static_cast<DspNetwork*> (o)->processBlock (d);

        // processBlock() reports a failure as a Result; the script gets it as a thrown String.
        if (r.failed())
            throw r.getErrorMessage();

        return {};
    });
    addFunction ("prepareToPlay", [] (taiv::ApiClass* o, V sr, V bs) -> juce::var
    {
        static_cast<DspNetwork*> (o)->prepareToPlay (taiv::checkedDouble (sr, 0.0), taiv::checkedDouble (bs, 0.0));
        return {};
    });
    addFunction ("create", [] (taiv::ApiClass* o, V path, V id) -> juce::var
    {
        return static_cast<DspNetwork*> (o)->create (taiv::numberText::toText (path), taiv::numberText::toText (id));
    });
    addFunction ("createAndAdd", [] (taiv::ApiClass* o, V path, V id, V parent) -> juce::var
    {
        return static_cast<DspNetwork*> (o)->createAndAdd (taiv::numberText::toText (path), taiv::numberText::toText (id), parent);
    });
    addFunction ("get", [] (taiv::ApiClass* o, V id) -> juce::var { return static_cast<DspNetwork*> (o)->get (id); });
    addFunction ("setForwardControlsToParameters", [] (taiv::ApiClass* o, V b) -> juce::var
    {
        static_cast<DspNetwork*> (o)->setForwardControlsToParameters ((bool) b);
        return {};
    });
    addFunction ("setParameterDataFromJSON", [] (taiv::ApiClass* o, V d) -> juce::var
    {
        return static_cast<DspNetwork*> (o)->setParameterDataFromJSON (d);
    });
    addFunction ("createTest", [] (taiv::ApiClass*, V) -> juce::var { return {}; });
    addFunction ("clear", [] (taiv::ApiClass* o, V a, V b) -> juce::var
    {
        static_cast<DspNetwork*> (o)->clear ((bool) a, (bool) b);
        return {};
    });
    addFunction ("createFromJSON", [] (taiv::ApiClass* o, V d, V parent) -> juce::var
    {
        return static_cast<DspNetwork*> (o)->createFromJSON (d, parent);
    });
    addFunction ("undo", [] (taiv::ApiClass* o) -> juce::var { return static_cast<DspNetwork*> (o)->undo(); });
}

// Writing by index has no effect; through this interface nodes can only be read.
void DspNetwork::assign (int, const juce::var&)
{
}

juce::var DspNetwork::getAssignedValue (int index) const
{
    if (juce::isPositiveAndBelow (index, nodes.size()))
        return juce::var (nodes[index].get());

    return {};
}

// A string is compared with the node ids first. One that matches none goes on to the number
// conversion like any other key, and getAssignedValue() answers an index outside the list with a
// void value.
int DspNetwork::resolveIndex (const juce::var& key) const
{
    if (key.isString())
    {
        auto id = key.toString();

        for (int i = 0; i < nodes.size(); ++i)
            if (nodes[i]->getValueTree()[ids::ID].toString() == id)
                return i;
    }

    return taiv::checkedInt (key, -1);
}

// Runs every 1500 ms while undo is on. Edits made between two ticks land in one transaction and
// are undone together.
void DspNetwork::timerCallback()
{
    undoManager.beginNewTransaction();
}

//==============================================================================
namespace
{
/** The factory family and node name of a tree's "family.name" path; false
    when it has no such path. */
bool splitFactoryPath (const juce::ValueTree& nodeTree, juce::Identifier& family, juce::Identifier& name)
{
    const auto path = nodeTree[ids::FactoryPath].toString();

    if (! path.contains ("."))
        return false;

    // Splits at the first dot: `container.chain` gives the family `container` and the name
    // `chain`, and `a.b.c` gives `a` and `b.c`. A path such as `.chain` or `container.` has an
    // empty half and is refused below.
    const auto familyText = path.upToFirstOccurrenceOf (".", false, false);
    const auto nameText = path.fromFirstOccurrenceOf (".", false, false);

    if (familyText.isEmpty() || nameText.isEmpty())
        return false;

    family = taiv::IdentifierCache::get (familyText);
    name = taiv::IdentifierCache::get (nameText);
    return true;
}
} // namespace

// Makes the same search as createNodeFromTree() but builds nothing: the first factory of the
// family that has an item with a callback wins. Null means the path has no usable form or no
// factory can build it.
const NodeFactory::Item* DspNetwork::findFactoryItem (const juce::ValueTree& nodeTree, bool poly)
{
    juce::Identifier familyId, nameId;

    if (! splitFactoryPath (nodeTree, familyId, nameId))
        return nullptr;

    for (auto& wf : nodeFactories)
    {
        auto* f = wf.get();

        if (f == nullptr || f->getId() != familyId)
            continue;

        f->setNetwork (this);

        if (auto* item = f->findItem (nameId, poly); item != nullptr && item->cb)
            return item;
    }

    return nullptr;
}

void DspNetwork::addMissingNodeDefaults (juce::ValueTree nodeTree, bool createPolyIfAllowed)
{
    const bool poly = createPolyIfAllowed && isPoly;

    // A tree without a Nodes child gives an invalid tree, whose loop runs zero times. That ends
    // the recursion at the leaves and adds no empty Nodes child to them.
    for (auto child : nodeTree.getChildWithName (ids::Nodes))
        addMissingNodeDefaults (child, poly);

    // Only a tree some factory can build gets them, as it would from its node.
    if (findFactoryItem (nodeTree, poly) == nullptr)
        return;

    // The same properties, values and order as the node's constructor;
    // no undo manager is active while the network is built.
    if (! nodeTree.hasProperty (ids::Bypassed))
        nodeTree.setProperty (ids::Bypassed, false, nullptr);

    if (! nodeTree.hasProperty (ids::NodeColour))
        nodeTree.setProperty (ids::NodeColour, 0, nullptr);

    if (! nodeTree.hasProperty (ids::Comment))
        nodeTree.setProperty (ids::Comment, "", nullptr);

    nodeTree.getOrCreateChildWithName (ids::Properties, nullptr);
}

// Returns the node for the tree, or null when no factory can build it. Child nodes are created
// first, so they are already in the node list when the container's own callback runs. A child that
// fails is reported, but its parent is still built.
NodeBase* DspNetwork::createNodeFromTree (bool createPolyIfAllowed, juce::ValueTree nodeTree, bool forceCreation)
{
    auto id = nodeTree[ids::ID].toString();

    if (! forceCreation)
    {
        // A node that already has this id is returned in place of a new one, whatever factory path
        // the tree asks for. An empty id finds nothing and goes on to creation.
        auto existing = get (id);

        if (existing.isObject())
            return dynamic_cast<NodeBase*> (existing.getObject());
    }

    // Passed down to the children, so once a level is created with false, nothing below it can
    // become polyphonic again.
    const bool poly = createPolyIfAllowed && isPoly;

    for (auto child : nodeTree.getChildWithName (ids::Nodes))
    {
        if (createNodeFromTree (poly, child, forceCreation) == nullptr)
            reportCreationFailure (id, child[ids::FactoryPath].toString());
    }

    juce::Identifier familyId, nameId;

    if (! splitFactoryPath (nodeTree, familyId, nameId))
        return nullptr;

    for (auto& wf : nodeFactories)
    {
        auto* f = wf.get();

        if (f == nullptr)
            continue;

        f->setNetwork (this);

        if (f->getId() != familyId)
            continue;

        auto* item = f->findItem (nameId, poly);

        if (item == nullptr || ! item->cb)
            continue;

        NodeBase::Ptr newNode = item->cb (this, nodeTree);

        // A callback may decline by returning null; the next factory of the same family then gets
        // its chance.
        if (newNode == nullptr)
            continue;

        // A node made after prepareToPlay() gets the current specs right away and need not wait
        // for the next prepare. If that throws an Error, it is recorded against the node and the
        // node is kept.
        if (preparedSampleRate > 0.0)
        {
            try
            {
                newNode->prepare (currentSpecs);
            }
            catch (Error& e)
            {
                errorList.reportError (newNode.get(), e);
            }
        }

        juce::StringArray used;
        auto newId = makeUniqueId (id, used);

        if (newId != id)
        {
            // The node is not in `nodes` yet, so idListener finds no node for this tree and
            // rewrites no references. currentId therefore has to be set by hand.
            nodeTree.setProperty (ids::ID, newId, getUndoManager());
            newNode->currentId = newId;
        }

        // Inside an ActiveHolderScope on this thread the node goes to the scope's holder,
        // otherwise to the network.
        getActiveHolder()->nodes.add (newNode);
        return newNode.get();
    }

    return nullptr;
}

// ValueTree equality means the same underlying tree, not equal contents, so a copy of a node's
// tree finds nothing. Only the network's own list is searched, not that of an active scope.
NodeBase* DspNetwork::getNodeForTree (const juce::ValueTree& tree) const
{
    if (! tree.isValid())
        return nullptr;

    for (auto* n : nodes)
        if (n->getValueTree() == tree)
            return n;

    return nullptr;
}

// Accepts a node, which is returned as it is, or an id. An empty or unknown id gives a void value.
juce::var DspNetwork::get (const juce::var& idOrNode) const
{
    if (auto* n = dynamic_cast<NodeBase*> (idOrNode.getObject()))
        return juce::var (n);

    auto id = taiv::numberText::toText (idOrNode);

    if (id.isEmpty())
        return {};

    // Tested before the node list, so the network's own id stands for the root node.
    if (id == getId())
        return juce::var (root.get());

    // Follows the active holder, so ids are looked up among a preview's nodes while one is being
    // built on this thread.
    for (auto* n : getActiveHolder()->getNodeList())
        if (n->getValueTree()[ids::ID].toString() == id)
            return juce::var (n);

    return {};
}

// While this object lives, nodes created on this thread go to `holder` and get() searches there.
// Other threads still see the network, because getActiveHolder() compares thread ids. Scopes on
// one thread can be nested; the destructor brings back the outer one.
DspNetwork::ActiveHolderScope::ActiveHolderScope (DspNetwork& n, NodeBase::Holder* holder)
    : network (&n),
      previousThread (n.activeHolderThread.load())
{
    const auto here = juce::Thread::getCurrentThreadId();

    // A scope of another thread is not this thread's to remember.
    if (previousThread == here)
        previous = n.activeHolder;
    else
        previousThread = nullptr;

    // The network itself is stored as null, which is the same as no redirection. An inner scope
    // can thus switch a preview off for a while.
    n.activeHolder = holder == &n ? nullptr : holder;
    n.activeHolderThread = n.activeHolder != nullptr ? here : nullptr;
}

DspNetwork::ActiveHolderScope::~ActiveHolderScope()
{
    // The reference is weak: if the network died first there is nothing to restore.
    if (auto* n = network.get())
    {
        n->activeHolder = previous;
        n->activeHolderThread = previous != nullptr ? previousThread : nullptr;
    }
}

// The thread id is tested before the holder is touched, so a thread without a scope never reads
// another thread's holder. If the holder has gone, the network itself is used.
NodeBase::Holder* DspNetwork::getActiveHolder() const noexcept
{
    if (activeHolderThread.load() == juce::Thread::getCurrentThreadId())
        if (auto* h = activeHolder.get())
            return h;

    return const_cast<DspNetwork*> (this);
}

NodeBase* DspNetwork::findNodeById (const juce::String& id) const
{
    return dynamic_cast<NodeBase*> (get (id).getObject());
}

// Returns the id unchanged if it is free, otherwise counts up from its trailing number: with
// `osc9` taken the first candidate is `osc10`, with `osc` taken it is `osc1`. `used` carries names
// already handed out in the same batch, which get() cannot find because no node has them yet.
juce::String DspNetwork::makeUniqueId (const juce::String& id, juce::StringArray& used) const
{
    // During the first build the tree's ids are kept as they are.
    if (root == nullptr)
    {
        used.add (id);
        return id;
    }

    if (! get (id).isObject())
        return id;

    // Digits beyond the int range are no number to raise: the id stays whole.
    auto digits = taiv::numberText::readTrailingInt (id);

    if (! id.endsWith (juce::String (digits)))
        digits = 0;

    auto stem = digits == 0 ? id : id.upToLastOccurrenceOf (juce::String (digits), false, false);
    // 64 bits wide, so that an id ending in 2147483647 can move on to 2147483648 without overflow.
    auto number = (juce::int64) digits + 1;
    auto candidate = stem + juce::String (number);

    while (get (candidate).isObject() || (! used.isEmpty() && used.contains (candidate)))
        candidate = stem + juce::String (++number);

    used.add (candidate);
    return candidate;
}

// If a node with this id exists it is returned, even when it has another path. A new node joins
// the node list, but its tree has no parent yet; it takes no part in the graph until it is added
// to a container.
juce::var DspNetwork::create (const juce::String& path, const juce::String& id)
{
    auto existing = get (id);

    if (existing.isObject())
        return existing;

    juce::ValueTree t (ids::Node);
    auto newId = id;

    if (newId.isEmpty())
    {
        juce::StringArray used;
        // `container.chain` asks for the id `chain`, or `chain1` if that is taken.
        auto name = path.contains (".") ? path.fromFirstOccurrenceOf (".", false, false) : path;
        newId = makeUniqueId (name, used);
    }

    // No undo manager: the tree does not belong to the network at this point.
    t.setProperty (ids::ID, newId, nullptr);
    t.setProperty (ids::FactoryPath, path, nullptr);

    if (auto* n = createNodeFromTree (isPoly, t, false))
        return juce::var (n);

    return juce::var (static_cast<juce::ReferenceCountedObject*> (nullptr));
}

juce::var DspNetwork::createAndAdd (const juce::String& path, const juce::String& id, const juce::var& parent)
{
    auto newId = id;

    if (newId.isEmpty())
    {
        juce::StringArray used;
        newId = makeUniqueId (path.fromLastOccurrenceOf (".", false, false), used);
    }

    auto result = create (path, newId);

    if (auto* n = dynamic_cast<NodeBase*> (result.getObject()))
    {
        // If `parent` is no node, the new node is still returned, just not attached.
        if (auto* p = dynamic_cast<NodeBase*> (parent.getObject()))
        {
            // The container's child listener makes the move live.
            auto nodesTree = p->getValueTree().getOrCreateChildWithName (ids::Nodes, getUndoManager());
            auto t = n->getValueTree();

            // create() may have returned a node that already sits in some container. A tree can
            // have one parent only, so such a node stays where it is. The index -1 appends.
            if (! t.getParent().isValid())
                nodesTree.addChild (t, -1, getUndoManager());
        }
    }

    return result;
}

// Builds the described node, then recurses into its `Nodes` array with that node as parent. A
// description that is no object gives false, a failed node or child gives a void value, and
// success gives the node. Nodes made before a failure are not taken back.
juce::var DspNetwork::createFromJSON (const juce::var& d, const juce::var& parent)
{
    if (! d.isObject())
        return false;

    // A missing ID reads as an empty text, which makes createAndAdd() choose one from the path.
    auto node = createAndAdd (d["FactoryPath"].toString(), d["ID"].toString(), parent);

    if (dynamic_cast<NodeBase*> (node.getObject()) == nullptr)
        return {};

    if (auto* children = d["Nodes"].getArray())
        for (auto& c : *children)
            if (! createFromJSON (c, node).isObject())
                return {};

    return node;
}

// Expects keys of the form node id, dot, parameter id: `osc1.Gain` with 0.5 sets Gain of the node
// `osc1`. A key without a dot, or one naming an unknown node or parameter, is skipped, and the
// result is true in either case.
bool DspNetwork::setParameterDataFromJSON (const juce::var& d)
{
    if (auto* obj = d.getDynamicObject())
    {
        for (auto& p : obj->getProperties())
        {
            auto key = p.name.toString();
            auto nodeId = key.upToFirstOccurrenceOf (".", false, false);
            auto parameterId = key.fromFirstOccurrenceOf (".", false, false);

            if (nodeId.isEmpty() || parameterId.isEmpty())
                continue;

            if (auto* n = findNodeById (nodeId))
            {
                if (auto* param = n->getParameterFromName (parameterId))
                {
                    param->data.setProperty (ids::Value, (double) p.value, getUndoManager());
                    param->highlighted = true;
                }
            }
        }
    }

    return true;
}

// The two flags work independently. With both set, the nodes taken out of the root by the first
// step are outside the network tree when the second step looks, and are deleted there.
void DspNetwork::clear (bool removeNodesFromRoot, bool removeUnusedNodes)
{
    auto* um = getUndoManager();

    if (removeNodesFromRoot && root != nullptr)
    {
        auto rt = root->getValueTree();
        auto nt = rt.getChildWithName (ids::Nodes);

        // Runs backwards, so a removal does not shift the children still to be visited.
        for (int i = nt.getNumChildren(); --i >= 0;)
            nt.removeChild (i, um);

        auto pt = rt.getOrCreateChildWithName (ids::Parameters, um);

        for (int i = pt.getNumChildren(); --i >= 0;)
            pt.removeChild (i, um);
    }

    // No message-manager lock: the caller may be the script thread while the
    // message thread waits for the script lock.
    if (removeUnusedNodes)
    {
        // The index moves on only when nothing was removed, since a removal slides the next node
        // into the same place. Comparing the list's size is needed because deleteIfUnused() may
        // decline, and the loop would then stay on one node.
        for (int i = 0; i < nodes.size();)
        {
            auto* n = nodes[i].get();

            if (n != root.get() && ! isInsideNetworkTree (n))
            {
                auto before = nodes.size();
                deleteIfUnused (n->getValueTree()[ids::ID].toString());

                if (nodes.size() < before)
                    continue;
            }

            ++i;
        }
    }
}

// Removes one node with this id, provided it lies outside the root's tree. Removing it drops the
// list's reference, so a Ptr held elsewhere keeps the object alive.
void DspNetwork::deleteIfUnused (const juce::String& id)
{
    for (int i = 0; i < nodes.size(); ++i)
    {
        auto* n = nodes[i].get();

        if (n->getValueTree()[ids::ID].toString() != id)
            continue;

        // Without a root no node can be in use, so the id alone decides.
        if (root == nullptr)
        {
            nodes.remove (i);
            return;
        }

        // Goes on searching, since another node with the same id may lie outside the root.
        if (n == root.get() || n->getValueTree().isAChildOf (root->getValueTree()))
            continue;

        nodes.remove (i);
        return;
    }
}

// Climbs from the node's parent upwards, so a node without a parent is outside. An ancestor of the
// network type is enough; it need not be this network's own tree.
bool DspNetwork::isInsideNetworkTree (const NodeBase* node) const
{
    if (node == nullptr)
        return false;

    for (auto t = node->getValueTree().getParent(); t.isValid(); t = t.getParent())
        if (t.hasType (ids::Network))
            return true;

    return false;
}

// Depth-first search, starting with `tree` itself, that returns the first match. An invalid tree
// means there is no such connection.
juce::ValueTree DspNetwork::findBypassConnection (const juce::ValueTree& tree, const juce::String& nodeId)
{
    if (tree.hasType (ids::Connection) && tree[ids::ParameterId].toString() == "Bypassed"
        && tree[ids::NodeId].toString() == nodeId)
        return tree;

    for (auto c : tree)
        if (auto r = findBypassConnection (c, nodeId); r.isValid())
            return r;

    return {};
}

// The search begins with `tree` itself, so a tree that already has the wanted type is returned
// directly.
juce::ValueTree DspNetwork::findParentOfType (const juce::ValueTree& tree, const juce::Identifier& type)
{
    for (auto t = tree; t.isValid(); t = t.getParent())
        if (t.hasType (type))
            return t;

    return {};
}

// An initialiser returns true when it has done its work and is then removed. One that returns
// false stays for the next round; rounds run at the end of construction, at the start of
// prepareToPlay() and after the root was prepared.
void DspNetwork::runPendingInitialisers()
{
    for (int i = 0; i < pendingInitialisers.size();)
    {
        // Called through a copy, so the function object stays valid even if the call changes the
        // list.
        auto f = pendingInitialisers[i];

        if (f())
            pendingInitialisers.remove (i);
        else
            ++i;
    }
}

// Puts the nodes in depth-first tree order, parents before children: a root holding A, which holds
// B, and then C gives root, A, B, C. Nodes outside the root's tree have index -1 and move to the
// front, in no fixed order among themselves.
void DspNetwork::sortNodeList()
{
    if (root == nullptr)
        return;

    juce::Array<juce::ValueTree> order;

    std::function<void (const juce::ValueTree&)> walk = [&] (const juce::ValueTree& t)
    {
        order.add (t);

        for (auto c : t.getChildWithName (ids::Nodes))
            walk (c);
    };

    walk (root->getValueTree());

    std::sort (nodes.begin(), nodes.end(), [&order] (NodeBase* a, NodeBase* b)
    {
        return order.indexOf (a->getValueTree()) < order.indexOf (b->getValueTree());
    });
}

void DspNetwork::renameReferences (const juce::String& oldId, const juce::String& newId)
{
    // Without the first test, a node that had no id before would rename the references whose node
    // id is empty.
    if (oldId.isEmpty() || oldId == newId)
        return;

    changeNodeId (data, oldId, newId, getUndoManager());
}

// Goes over the tree twice. The first pass changes the targets that name a node in NodeId; the
// second changes properties called `Connection`, which keep the node id in Value. Just exact
// matches count, so `osc1` does not touch `osc10`.
void DspNetwork::changeNodeId (juce::ValueTree tree, const juce::String& oldId, const juce::String& newId,
                               juce::UndoManager* um)
{
    DuplicateHelpers::forEachTree (tree, [&] (juce::ValueTree t)
    {
        if ((t.hasType (ids::Connection) || t.hasType (ids::ModulationTarget) || t.hasType (ids::SwitchTarget))
            && t[ids::NodeId].toString() == oldId)
            t.setProperty (ids::NodeId, newId, um);

        return false;
    });

    DuplicateHelpers::forEachTree (tree, [&] (juce::ValueTree t)
    {
        if (t.hasType (ids::Property) && t[ids::ID].toString() == "Connection" && t[ids::Value].toString() == oldId)
            t.setProperty (ids::Value, newId, um);

        return false;
    });
}

// Copies a tree so that it can live beside the original. An id already taken by a node is replaced
// and the pair is appended to `changes`; a free id stays. Without `changeReferences` the copy's
// connections still name the original nodes.
juce::ValueTree DspNetwork::cloneValueTreeWithNewIds (const juce::ValueTree& tree, juce::Array<IdChange>& changes,
                                                      bool changeReferences)
{
    auto copy = tree.createCopy();
    juce::StringArray usedIds;

    for (auto* n : nodes)
        usedIds.add (n->getId());

    DuplicateHelpers::forEachTree (copy, [&] (juce::ValueTree t)
    {
        if (! t.hasType (ids::Node))
            return false;

        const auto oldId = t[ids::ID].toString();

        if (get (oldId).isObject())
        {
            // With `osc1` and `osc2` both in use, the copy of `osc1` becomes `osc3`. That name
            // goes into usedIds, so the copy of `osc2` becomes `osc4`, although no node is called
            // `osc3` yet.
            const auto newId = makeUniqueId (oldId, usedIds);
            changes.add ({ oldId, newId });
            t.setProperty (ids::ID, newId, nullptr);
        }

        return false;
    });

    // Waits until the ids are all settled, as a connection may point to a node further on in the
    // tree. New ids differ from those of existing nodes, so one replacement is not caught by the
    // next.
    if (changeReferences)
        for (auto& c : changes)
            changeNodeId (copy, c.oldId, c.newId, nullptr);

    return copy;
}

//==============================================================================
snex::ExternalDataHolder* DspNetwork::getExternalDataHolder() const
{
    // A holder set explicitly comes first, then the parent holder if its class provides external
    // data, then whatever the parent network finds by the same rule. Null means none of them has
    // any.
    if (auto* h = dataHolder.get())
        return h;

    if (auto* h = dynamic_cast<snex::ExternalDataHolder*> (parentHolder.get()))
        return h;

    if (auto* p = parentNetwork.get())
        return p->getExternalDataHolder();

    return nullptr;
}

void DspNetwork::setExternalDataHolder (snex::ExternalDataHolder* h)
{
    // Passing null brings back the search through the parent holder and parent network.
    dataHolder = h;
}

DspNetwork* DspNetwork::getTopNetwork()
{
    // A network without a parent is its own top. Nested networks end up at the same one and so
    // share its poly handler.
    auto* n = this;

    while (auto* p = n->parentNetwork.get())
        n = p;

    return n;
}

juce::UndoManager* DspNetwork::getUndoManager()
{
    // Nodes made into another holder (a preview) are no edits of the network.
    if (getActiveHolder() != this)
        return nullptr;

    // Callers pass the result straight to the tree, where null means the change is not recorded.
    // That applies during undo and redo too, so changes that listeners make in response do not
    // enter the history.
    if (enableUndo && ! undoManager.isPerformingUndoRedo())
        return &undoManager;

    return nullptr;
}

void DspNetwork::setEnableUndoManager (bool shouldBeEnabled)
{
    // The history is not cleared when undo is switched off; undo() merely returns false until it
    // is on again.
    enableUndo = shouldBeEnabled;

    if (enableUndo)
        startTimer (1500);
    else
        stopTimer();
}

bool DspNetwork::undo()
{
    if (enableUndo && ! undoManager.isPerformingUndoRedo())
        return undoManager.undo();

    return false;
}

NodeFactory* DspNetwork::getFactory (const juce::Identifier& id) const
{
    for (auto* f : ownedFactories)
        if (f->getId() == id)
            return f;

    return nullptr;
}

//==============================================================================
void DspNetwork::prepareToPlay (double sampleRate, double blockSize)
{
    // Runs even if the rate is rejected below. The negated comparison there turns away NaN as well
    // as zero and negative rates.
    runPendingInitialisers();

    // An infinite rate (from a script) would reach every node's conversions.
    if (! (sampleRate > 0.0) || ! std::isfinite (sampleRate))
        return;

    // Created only for a network that is already initialised; before that, process() sends blocks
    // away by itself and there is nothing to keep out.
    std::unique_ptr<taiv::ReadWriteSpinLock::ScopedWriteLock> scope;

    if (isInitialised())
        if (auto* h = parentHolder.get())
            scope = std::make_unique<taiv::ReadWriteSpinLock::ScopedWriteLock> (h->getNetworkLock());

    // What waits reaches the nodes before they are prepared; a first prepare
    // marks the network initialised inside this hold.
    parameter::PendingChanges::ExclusiveScope changes (*pendingChanges);

    preparedSampleRate = sampleRate;
    currentSpecs.sampleRate = sampleRate;
    // The root always gets blocks through process(). A block size of 1 tells the
    // nodes that they run inside a per-sample container (a split would keep no
    // buffers and pass its input through), so one-sample host blocks prepare the
    // nodes for two.
    const auto requested = taiv::checkedInt (blockSize, 0, 0);
    // A requested size of 1 becomes 2, 512 stays 512 and 0 stays 0.
    currentSpecs.blockSize = requested == 1 ? 2 : requested;

    // With no channels the specs above are kept, but the nodes are not prepared and the
    // initialised flag is not touched.
    if (currentSpecs.numChannels == 0)
        return;

    if (root == nullptr)
    {
        // A network without a root still counts as initialised; its blocks pass through unchanged
        // unless the twin is enabled.
        initialised.store (true, std::memory_order_release);
        return;
    }

    currentSpecs.voiceIndex = getTopNetwork()->getPolyHandler();

    try
    {
        // Cleared before the nodes change and built again after they were prepared and reset. If a
        // node throws in between, no plan for the former state is left behind.
        blockPlan.clear();
        root->prepare (currentSpecs);
        runPendingInitialisers();
        root->reset();
        blockPlan.build (*root, currentSpecs.numChannels, currentSpecs.blockSize);

        if (projectNodeHolder.isEnabled())
            projectNodeHolder.prepareFrozenNode (currentSpecs);
    }
    catch (juce::String&)
    {
        // The flag below is not reached, so a network whose first prepare fails goes on turning
        // blocks away.
        return;
    }

    // Stored last with release order, so a thread that reads the flag with acquire order also sees
    // the prepared nodes.
    initialised.store (true, std::memory_order_release);
}

// The caller must hold the read lock of the holder, or the network must have none. The order
// matters: waiting changes first, then parked parameter values, then a parked reset, so that the
// audio below meets the latest state.
void DspNetwork::processUnlocked (ProcessBlockData& d)
{
    // Applies the changes other threads made since the last block; only a
    // second thread rendering the network at the same time meets the hold.
    parameter::PendingChanges::EntryScope changes (*pendingChanges);

    if (! changes.ok())
        return;

    parameterHandler.flushPendingValues();

    // The cheap relaxed read keeps the atomic exchange out of ordinary blocks; resetIfPending()
    // then claims the request.
    if (resetPending.load (std::memory_order_relaxed))
        resetIfPending();

    // The steady block: nothing displayed or measured, no frozen twin, no error.
    if (auto* r = root.get(); r != nullptr && ! signalDisplay.enabled.load (std::memory_order_relaxed) && ! measuring
        && ! projectNodeHolder.isEnabled() && errorList.isEmpty() && ! enableCpuProfiling.load (std::memory_order_relaxed)
        && blockPlan.canProcess (r, d))
    {
        blockPlan.process (d);
        return;
    }

    processUnplanned (d);
}

// Handles the blocks that need more than the plan: peaks for the display, CPU measurement, the
// twin, or errors. A network without a root, or with an error in its list, leaves the audio
// untouched, except that the twin runs regardless of both.
void DspNetwork::processUnplanned (ProcessBlockData& d)
{
    auto* r = root.get();

    // One number per block while the display is on (never 0, which means off),
    // so that a node run in pieces keeps the largest sample of the whole block.
    uint32_t block = 0;

    if (signalDisplay.enabled.load (std::memory_order_relaxed))
    {
        // When the counter wraps to 0 it moves straight on to 1.
        if (++lastMeasuredBlock == 0)
            ++lastMeasuredBlock;

        block = lastMeasuredBlock;
        signalDisplay.measuredBlock.store (block, std::memory_order_relaxed);
        measuring = true;
    }
    else if (measuring)
    {
        // Reached once after the display goes off: `measuring` holds processUnlocked() on this
        // route until the 0 has been stored, then lets the steady route take over.
        signalDisplay.measuredBlock.store (0, std::memory_order_relaxed);
        measuring = false;
    }

    // The frozen twin ignores the graph's error list.
    if (projectNodeHolder.isEnabled())
    {
        // The root node keeps the peaks and the CPU usage for the twin too, so the display has one
        // place to read from.
        if (block != 0 && r != nullptr)
            r->recordInputPeaks (d, block);

        if (enableCpuProfiling.load (std::memory_order_relaxed) && r != nullptr)
        {
            auto start = juce::Time::getMillisecondCounterHiRes();
            projectNodeHolder.getFrozenNode().process (d);
            r->updateCpuUsage (juce::Time::getMillisecondCounterHiRes() - start, d.numSamples);
        }
        else
        {
            projectNodeHolder.getFrozenNode().process (d);
        }

        if (block != 0 && r != nullptr)
            r->recordOutputPeaks (d, block);

        return;
    }

    if (r == nullptr)
        return;

    if (! errorList.isEmpty())
        return;

    if (block != 0)
        r->recordInputPeaks (d, block);

    if (enableCpuProfiling.load (std::memory_order_relaxed))
    {
        auto start = juce::Time::getMillisecondCounterHiRes();
        r->process (d);
        r->updateCpuUsage (juce::Time::getMillisecondCounterHiRes() - start, d.numSamples);
    }
    else if (block == 0 && blockPlan.canProcess (r, d)) // the plan records no peaks
    {
        // This happens, for one, on the first block after the display goes off, when `measuring`
        // had still ruled out the steady route.
        blockPlan.process (d);
    }
    else
    {
        r->process (d);
    }

    if (block != 0)
        r->recordOutputPeaks (d, block);
}

// Does nothing until there is a root that was given a rate and channels. No lock is taken here,
// whereas prepareToPlay() builds the plan inside its own holds.
void DspNetwork::rebuildBlockPlan()
{
    if (root != nullptr && preparedSampleRate > 0.0 && currentSpecs.numChannels > 0)
        blockPlan.build (*root, currentSpecs.numChannels, currentSpecs.blockSize);
}

void DspNetwork::process (ProcessBlockData& d)
{
    if (! isInitialised())
        return;

    if (auto* h = parentHolder.get())
    {
        // Only tried, as the audio thread must not wait for a prepare or a switch. If a writer is
        // busy, this block passes through unchanged.
        taiv::ReadWriteSpinLock::ScopedTryReadLock sl (h->getNetworkLock());

        if (sl.ok())
            processUnlocked (d);

        return;
    }

    processUnlocked (d);
}

// For a caller that already holds the read lock of this network's holder, as
// processActiveNetwork() does.
void DspNetwork::processInReadScope (ProcessBlockData& d)
{
    if (isInitialised())
        processUnlocked (d);
}

void DspNetwork::resetIfPending()
{
    // Tests and clears in one step, so a request stored after it is kept for the next block.
    if (resetPending.exchange (false))
        resetUnlocked();
}

// Resets just the side that is rendering: the twin while it is enabled, otherwise the graph.
void DspNetwork::resetUnlocked()
{
    if (projectNodeHolder.isEnabled())
        projectNodeHolder.getFrozenNode().reset();
    else if (root != nullptr)
        root->reset();
}

// Two routes: the audio thread tries the lock and leaves a request in resetPending when it can't
// get in, which a later block carries out. Other threads wait for the write lock and reset at
// once.
void DspNetwork::reset()
{
    auto* h = parentHolder.get();

    if (isAudioThread (asMainController (getMainController())))
    {
        // An optional, because a network without a holder has no lock to take.
        std::optional<taiv::ReadWriteSpinLock::ScopedTryReadLock> sl;

        if (h != nullptr)
            sl.emplace (h->getNetworkLock());

        // An entry like a block: what waits reaches the nodes first. A network
        // not prepared yet is reset by its prepare.
        if (sl.has_value() && ! sl->ok())
        {
            resetPending.store (true);
            return;
        }

        AudioEntry entry (*this);

        if (entry.ok() && (root != nullptr || projectNodeHolder.isEnabled()))
            resetUnlocked();
        else if (isInitialised())
            resetPending.store (true);

        return;
    }

    std::optional<taiv::ReadWriteSpinLock::ScopedWriteLock> sl;

    if (h != nullptr)
        sl.emplace (h->getNetworkLock());

    parameter::PendingChanges::ExclusiveScope changes (*pendingChanges);
    resetUnlocked();
}

// Returns early when nothing would change. If no twin was loaded, setEnabled() leaves the flag as
// it is and the graph goes on rendering.
void DspNetwork::setUseFrozenNode (bool shouldBeEnabled)
{
    if (projectNodeHolder.isEnabled() == shouldBeEnabled)
        return;

    // The twin is prepared and gets the graph's values where no block or
    // entry can meet it.
    std::optional<taiv::ReadWriteSpinLock::ScopedWriteLock> sl;

    if (auto* h = parentHolder.get(); h != nullptr && isInitialised())
        sl.emplace (h->getNetworkLock());

    parameter::PendingChanges::ExclusiveScope changes (*pendingChanges);

    // setEnabled prepares the twin with the current specs before it switches
    // and throws a library error before anything changed.
    projectNodeHolder.setEnabled (shouldBeEnabled);
    // Has to follow the switch, because resetUnlocked() picks the twin or the root by the new
    // state.
    reset();
}

// Renders in place into the script's buffers. Entries that are no buffer are skipped, and an
// argument that is no array does nothing and succeeds. Two buffers of 64 samples make a block of 2
// channels; 64 and 32 fail as a mismatch.
juce::Result DspNetwork::processBlock (const juce::var& buffers)
{
    auto* list = buffers.getArray();

    if (list == nullptr)
        return juce::Result::ok();

    int numChannels = 0;
    // -1 means no buffer was met so far, which keeps it apart from a buffer of length 0. If it
    // stays -1, the block gets 0 samples.
    int numSamples = -1;

    for (auto& b : *list)
    {
        if (auto* vb = juce::VariantBuffer::fromVar (b))
        {
            if (numSamples == -1)
                numSamples = vb->size;
            else if (vb->size != numSamples)
                return juce::Result::fail ("Buffer mismatch");

            // Tested before counting, so a list that just fills the table passes and the next
            // buffer fails.
            if (numChannels == (int) channelTable.size())
                return juce::Result::fail ("Too many channels: at most " + juce::String ((int) channelTable.size()) + " Buffers");

            ++numChannels;
        }
    }

    numChannels = 0;

    // A second pass, so the channel table is written only after the whole list was accepted.
    for (auto& b : *list)
        if (auto* vb = juce::VariantBuffer::fromVar (b))
            channelTable[(size_t) numChannels++] = vb->getWritePointer();

    ProcessBlockData d;
    d.channels = channelTable.data();
    d.numSamples = juce::jmax (0, numSamples);
    d.numChannels = numChannels;
    process (d);
    return juce::Result::ok();
}

//==============================================================================
void DspNetwork::addToSelection (NodeBase* node, int mods)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (node == nullptr || selection == nullptr)
        return;

    auto& items = selection->items;
    // Only the low four bits count. Bit 1 adds the node, bit 8 toggles it, and otherwise it
    // becomes the only selected one. Bit 1 is tested first, so 9 adds.
    auto flags = mods & 15;

    // A node inside a selected container cannot be added with a modifier.
    if (flags != 0)
        for (auto* p = node->findParentNode(); p != nullptr; p = p->findParentNode())
            if (isSelected (p))
                return;

    // Comes before the flags are looked at: choosing the only selected node again clears the
    // selection, with or without a modifier.
    if (items.getNumSelected() == 1 && items.getSelectedItem (0).get() == node)
    {
        deselectAll();
        return;
    }

    juce::WeakReference<NodeBase> item (node);

    if ((flags & 1) != 0)
    {
        items.addToSelection (item);
    }
    else if ((flags & 8) != 0)
    {
        if (items.isSelected (item))
            items.deselect (item);
        else
            items.addToSelection (item);
    }
    else
    {
        items.selectOnly (item);
    }
}

bool DspNetwork::isSelected (NodeBase* node) const
{
    return selection != nullptr && node != nullptr && selection->items.isSelected (juce::WeakReference<NodeBase> (node));
}

void DspNetwork::deselect (NodeBase* node)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (selection != nullptr && node != nullptr)
        selection->items.deselect (juce::WeakReference<NodeBase> (node));
}

void DspNetwork::deselectAll()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (selection != nullptr)
        selection->items.deselectAll();
}

void DspNetwork::selectOnly (NodeBase* node)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (selection != nullptr && node != nullptr)
        selection->items.selectOnly (juce::WeakReference<NodeBase> (node));
}

juce::Array<juce::WeakReference<NodeBase>> DspNetwork::getSelection() const
{
    if (selection == nullptr)
        return {};

    // Goes through the updater's function, so nodes that no longer exist are left out here as
    // well.
    return selection->updater.getSelected();
}

void DspNetwork::addSelectionListener (SelectionListener* l)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (selection != nullptr && l != nullptr)
        selection->updater.listeners.addIfNotAlreadyThere (l);
}

void DspNetwork::removeSelectionListener (SelectionListener* l)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (selection != nullptr)
        selection->updater.listeners.removeAllInstancesOf (l);
}

//==============================================================================
juce::Identifier DspNetwork::NetworkParameterHandler::getParameterId (int index) const
{
    // The network's parameters are those of its root node. Without a root, or with an index it
    // does not have, the result is a null identifier.
    if (auto* r = network.getRootNode())
        if (auto* p = r->getParameterFromIndex (index))
            return juce::Identifier (p->getId());

    return {};
}

int DspNetwork::NetworkParameterHandler::getNumParameters() const
{
    if (auto* r = network.getRootNode())
        return r->getNumParameters();

    return 0;
}

// Returns a counted pointer, so setParameter() can look the callback up inside the lock and still
// call it after leaving.
parameter::dynamic_base::Ptr DspNetwork::NetworkParameterHandler::getCallback (int index) const
{
    if (auto* r = network.getRootNode())
        if (auto* p = r->getParameterFromIndex (index))
            return p->getDynamicParameter();

    return nullptr;
}

// Only a macro parameter brings a range here; for other parameters, or none, the value comes back
// unchanged.
float DspNetwork::NetworkParameterHandler::limitToRange (int index, float value) const
{
    if (auto* r = network.getRootNode())
        if (auto* p = dynamic_cast<NodeContainer::MacroParameter*> (r->getParameterFromIndex (index)))
            return (float) p->limitToRange (value);

    return value;
}

void DspNetwork::NetworkParameterHandler::send (parameter::dynamic_base* cb, float value)
{
    if (cb != nullptr)
    {
        // Has to live through the call. It uses the top network's handler because that is the one
        // prepareToPlay() gave the nodes as voiceIndex.
        snex::Types::PolyHandler::ScopedAllVoiceSetter avs (network.getTopNetwork()->getPolyHandler());
        cb->call ((double) value);
    }
}

// Takes no lock, so the caller must be in the read scope or the network must have no holder. The
// temporary pointer lives until send() has returned, which keeps the callback alive during the
// call.
void DspNetwork::NetworkParameterHandler::sendNow (int index, float value)
{
    send (getCallback (index).get(), limitToRange (index, value));
}

// Takes one of three routes. Without a holder the value is sent directly; on the audio thread it
// is sent if the lock is free and parked otherwise; other threads wait until no writer is busy.
void DspNetwork::NetworkParameterHandler::setParameter (int index, float value)
{
    // No number is no value: the parameter keeps the one it has.
    if (! std::isfinite (value))
        return;

    auto* h = network.getParentHolder();

    if (h == nullptr)
    {
        sendNow (index, value);
        return;
    }

    if (isAudioThread (asMainController (network.getMainController())))
    {
        taiv::ReadWriteSpinLock::ScopedTryReadLock sl (h->getNetworkLock());

        if (sl.ok())
        {
            sendNow (index, value);
        }
        else if (juce::isPositiveAndBelow (index, MaxPendingParameters))
        {
            // The value is written before its bit is set with release order, so whoever takes the
            // bit also finds the value. Index 3 sets mask bit 8; a second value for the same index
            // replaces the first.
            pendingValues[(size_t) index].store (value, std::memory_order_relaxed);
            pendingMask.fetch_or (uint64_t (1) << index, std::memory_order_release);
        }

        return;
    }

    // Looked up inside the read scope, called after it: a callback that takes
    // the write scope itself (an oversampling factor) would wait for this
    // reader for ever. The scope is only tried, again after a writer left: a
    // blocking read raises the lock's flag for a moment, and a block that
    // tried the lock then would pass untouched.
    parameter::dynamic_base::Ptr cb;
    auto& lock = h->getNetworkLock();

    for (;;)
    {
        {
            taiv::ReadWriteSpinLock::ScopedTryReadLock sl (lock);

            if (sl.ok())
            {
                cb = getCallback (index);
                value = limitToRange (index, value);
                break;
            }
        }

        // Gives up the time slice until the writer has left, then the outer loop tries the lock
        // again, since another writer may have got there first.
        while (lock.isWriterBusy())
            std::this_thread::yield();
    }

    send (cb.get(), value);
}

// Takes the whole mask at once, so bits set later wait for the next call. A mask of binary 101
// sends the parameters 0 and 2, and the loop stops as soon as no bits are left.
void DspNetwork::NetworkParameterHandler::sendPendingValues() noexcept
{
    auto mask = pendingMask.exchange (0, std::memory_order_acquire);

    for (int i = 0; i < MaxPendingParameters && mask != 0; ++i, mask >>= 1)
        if ((mask & 1) != 0)
            sendNow (i, pendingValues[(size_t) i].load (std::memory_order_relaxed));
}

// Prefers the value the live callback reports and falls back to the one stored in the tree.
// Without a root, or with an unknown index, it is 0.
float DspNetwork::NetworkParameterHandler::getParameter (int index) const
{
    if (auto* r = network.getRootNode())
    {
        if (auto* p = r->getParameterFromIndex (index))
        {
            if (auto cb = p->getDynamicParameter())
                return (float) cb->getDisplayValue();

            return (float) (double) p->data[ids::Value];
        }
    }

    return 0.0f;
}

//==============================================================================
juce::Identifier DspNetwork::ProjectNodeHolder::getParameterId (int index) const
{
    // The names come from the graph, not from the compiled node; matchesGraph() tells whether both
    // agree for the same index.
    return network.getParameterHandler().getParameterId (index);
}

// The callbacks point to objects of the compiled node, so their waiting changes are dropped before
// the library tears that node down.
DspNetwork::ProjectNodeHolder::~ProjectNodeHolder()
{
    for (auto& cb : callbacks)
        cb->forgetPendingChange();

    if (loaded && projectLibrary != nullptr && projectLibrary->isUsable())
        projectLibrary->deInitOpaqueNode (frozenNode);
}

// Looks for a compiled node under the network's id and returns false if none could be set up. The
// library must not be null, which the network constructor checks.
bool DspNetwork::ProjectNodeHolder::load (ProjectLibrary::Ptr library, bool polyphonic)
{
    projectLibrary = std::move (library);
    const auto id = network.getId();

    for (int i = 0; i < projectLibrary->getNumNodes(); ++i)
        if (projectLibrary->getNodeId (i) == id)
            loaded = projectLibrary->initOpaqueNode (frozenNode, i, polyphonic);

    // The compiled node's parameters take changes the way the graph's do.
    callbacks.clear();

    if (loaded)
    {
        for (const auto& p : frozenNode.getParameterList())
        {
            parameter::dynamic_base::Ptr cb = new parameter::dynamic_base (p.callbackObject, p.callbackFunction);
            cb->handChangesTo (&network.getPendingChanges());
            callbacks.push_back (cb);
        }
    }

    return loaded;
}

// Compares count, order and ids, because values are copied between both sides by index alone. With
// no twin loaded there is nothing to disagree, so the answer is true.
bool DspNetwork::ProjectNodeHolder::matchesGraph() const
{
    if (! loaded)
        return true;

    const auto& specs = frozenNode.getParameterList();
    auto* root = network.getRootNode();
    const int numGraph = root != nullptr ? root->getNumParameters() : 0;

    // The second test keeps the loop below inside the compiled node's parameter list, should it be
    // shorter than the count that node reports.
    if (numGraph != frozenNode.getNumParameters() || numGraph > specs.size())
        return false;

    // Each graph id as the compiled node's record holds it (empty when too long).
    ParameterSpec asCompiled;

    for (int i = 0; i < numGraph; ++i)
    {
        asCompiled.setId (root->getParameterFromIndex (i)->getId());

        if (asCompiled.getId() != specs.getReference (i).getId())
            return false;
    }

    return true;
}

// Zero without a loaded twin, which also makes setParameter() ignore whatever index it gets.
int DspNetwork::ProjectNodeHolder::getNumParameters() const
{
    return loaded ? frozenNode.getNumParameters() : 0;
}

void DspNetwork::ProjectNodeHolder::setParameter (int index, float v)
{
    if (! juce::isPositiveAndBelow (index, getNumParameters()))
        return;

    if (index < 16)
        parameterValues[index] = v;

    if (juce::isPositiveAndBelow (index, (int) callbacks.size()))
        callbacks[(size_t) index]->call ((double) v);
}

float DspNetwork::ProjectNodeHolder::getParameter (int index) const
{
    return juce::isPositiveAndBelow (index, 16) ? parameterValues[index] : 0.0f;
}

// The library keeps its error in a record, so that is cleared first, read after the prepare and
// thrown as an Error if one is set. The reset at the end is reached only after a prepare without
// an error.
void DspNetwork::ProjectNodeHolder::prepareFrozenNode (const PrepareSpecs& specs)
{
    const bool usable = projectLibrary != nullptr && projectLibrary->isUsable();

    if (usable)
    {
        projectLibrary->clearError();
        projectLibrary->prepareNotification();
    }

    frozenNode.prepare (specs);

    if (usable)
    {
        const auto e = projectLibrary->getError();

        if (e.kind != Error::OK)
            throw e;
    }

    frozenNode.reset();
}

void DspNetwork::ProjectNodeHolder::setEnabled (bool shouldBeEnabled)
{
    if (! loaded || isEnabled() == shouldBeEnabled)
        return;

    // Prepared before the switch is visible: a block on the audio thread may
    // read the flag at any time.
    if (shouldBeEnabled && areValid (network.getCurrentSpecs()))
        prepareFrozenNode (network.getCurrentSpecs());

    enabled.store (shouldBeEnabled, std::memory_order_release);

    // When the twin goes on, the values travel from the graph to the twin; when it goes off, they
    // travel back. The flag is already switched by then.
    taiv::ScriptParameterHandler& from = shouldBeEnabled ? static_cast<taiv::ScriptParameterHandler&> (network.getParameterHandler())
                                                         : static_cast<taiv::ScriptParameterHandler&> (*this);
    taiv::ScriptParameterHandler& to = shouldBeEnabled ? static_cast<taiv::ScriptParameterHandler&> (*this)
                                                       : static_cast<taiv::ScriptParameterHandler&> (network.getParameterHandler());

    for (int i = 0; i < to.getNumParameters(); ++i)
        to.setParameter (i, from.getParameter (i));
}

//==============================================================================
DspNetwork::Holder::Holder() = default;

DspNetwork::Holder::~Holder()
{
    masterReference.clear();

    {
        // Waits for a block that is still rendering and keeps new ones out. Once it is released
        // the audio thread finds no active network, and the list below can be emptied outside the
        // lock.
        taiv::ReadWriteSpinLock::ScopedWriteLock sl (networkLock);
        activeNetwork = nullptr;
        activeNetworkForAudio = nullptr;
    }

    for (int i = networks.size(); --i >= 0;)
        networks.remove (i);
}

taiv::Processor* DspNetwork::Holder::getNetworkOwner()
{
    // Null when the concrete holder class is no processor; the network then gets no controller
    // from it either.
    return dynamic_cast<taiv::Processor*> (this);
}

taiv::MainController* DspNetwork::Holder::getNetworkController()
{
    if (auto* p = getNetworkOwner())
        return asMainController (p->getMainController());

    return nullptr;
}

// The network works on the tree it is given, not on a copy, so edits show up in the caller's tree.
// It gets its voice resetter before it becomes active and the audio thread can see it.
DspNetwork* DspNetwork::Holder::addNetwork (const juce::ValueTree& tree)
{
    auto* n = new DspNetwork (getNetworkController(), tree, isPolyphonic(), this);

    if (voiceResetter != nullptr && n->isPolyphonic())
        n->getTopNetwork()->getPolyHandler()->setVoiceResetter (voiceResetter.get());

    // The list takes ownership before the network is made active.
    networks.add (n);
    setActiveNetwork (n);
    return n;
}

// An existing network with this id becomes the active one. Otherwise a new one is made whose root
// is an empty `container.chain` carrying the network's own id.
DspNetwork* DspNetwork::Holder::findOrCreateNetwork (const juce::String& id)
{
    for (auto* n : networks)
    {
        if (n->getValueTree()[ids::ID].toString() == id)
        {
            setActiveNetwork (n);
            return n;
        }
    }

    juce::ValueTree t (ids::Network);
    t.setProperty (ids::ID, id, nullptr);
    juce::ValueTree rootNode (ids::Node);
    rootNode.setProperty (ids::FactoryPath, "container.chain", nullptr);
    rootNode.setProperty (ids::ID, id, nullptr);
    t.addChild (rootNode, -1, nullptr);

    return addNetwork (t);
}

void DspNetwork::Holder::setVoiceResetter (snex::Types::VoiceResetter* r)
{
    if (! isPolyphonic())
        return;

    // Remembered for networks added later; of the existing ones, just the active network gets it
    // now.
    voiceResetter = r;

    if (auto* n = activeNetwork.get(); n != nullptr && n->isPolyphonic())
        n->getTopNetwork()->getPolyHandler()->setVoiceResetter (r);
}

juce::StringArray DspNetwork::Holder::getNetworkIds() const
{
    juce::StringArray list;

    for (auto* n : networks)
        list.add (n->getValueTree()[ids::ID].toString());

    return list;
}

void DspNetwork::Holder::setActiveNetwork (DspNetwork* n)
{
    // Both pointers change under one write lock, so a block that holds the read lock meets a
    // single network from start to end.
    taiv::ReadWriteSpinLock::ScopedWriteLock sl (networkLock);
    activeNetwork = n;
    activeNetworkForAudio = n;
}

void DspNetwork::Holder::saveNetworks (juce::ValueTree& stateTree) const
{
    if (networks.isEmpty())
        return;

    juce::ValueTree list ("Networks");

    // Copies, because a tree can have only one parent and later edits must not alter the saved
    // state.
    for (auto* n : networks)
        list.addChild (n->getValueTree().createCopy(), -1, nullptr);

    stateTree.addChild (list, -1, nullptr);
}

void DspNetwork::Holder::restoreNetworks (const juce::ValueTree& stateTree)
{
    auto list = stateTree.getChildWithName ("Networks");

    // A state without a networks list leaves the present networks as they are.
    if (! list.isValid())
        return;

    juce::ReferenceCountedArray<DspNetwork> oldNetworks;

    {
        taiv::ReadWriteSpinLock::ScopedWriteLock sl (networkLock);
        // The lock is held just for the swap; destroying whole networks inside it would make
        // blocks miss it for much longer.
        oldNetworks.swapWith (networks);
        activeNetwork = nullptr;
        activeNetworkForAudio = nullptr;
    }

    // Destroyed here, after every block that could still see them has left.
    oldNetworks.clear();

    // addNetwork() activates what it adds, so the last network in the list ends up active.
    for (auto c : list)
    {
        auto tree = c;

        // A tree without children is only a reference by id. Its contents come from the current
        // expansion, or from the project when no expansion is active; if neither has it, the
        // childless tree is used and the network has no root.
        if (tree.getNumChildren() == 0)
        {
            juce::ValueTree embedded;

            if (auto* mc = getNetworkController())
            {
                auto* eh = taiv::ExpansionHandler::getForController (mc);
                auto* current = eh != nullptr ? eh->getCurrentExpansion() : nullptr;
                embedded = current != nullptr ? current->getEmbeddedNetwork (c[ids::ID].toString())
                                              : mc->getSampleManager().getProjectHandler().getEmbeddedNetwork (c[ids::ID].toString());
            }

            if (embedded.isValid())
                tree = embedded;
        }

        // A copy, so that edits to the running network do not write into the state or the embedded
        // original.
        addNetwork (tree.createCopy());
    }
}

// False means there is no active network, so the caller still has to deal with the block. True
// also covers a busy lock, in which case the audio is left as it came in.
bool DspNetwork::Holder::processActiveNetwork (ProcessBlockData& d)
{
    taiv::ReadWriteSpinLock::ScopedTryReadLock sl (networkLock);

    if (! sl.ok())
        return true;

    if (auto* n = activeNetworkForAudio)
    {
        // The lock held here is the network's own holder lock: no second read scope.
        if (n->getParentHolder() == this)
            n->processInReadScope (d);
        else
            n->process (d);

        return true;
    }

    return false;
}

void DspNetwork::Holder::resetActiveNetwork()
{
    // On the audio thread the lock is only tried, and the pointer is read inside it. Other threads
    // hold no lock here, because reset() takes the write lock itself and would wait for a reader
    // on its own thread.
    if (isAudioThread (getNetworkController()))
    {
        taiv::ReadWriteSpinLock::ScopedTryReadLock sl (networkLock);

        if (sl.ok())
            if (auto* n = activeNetworkForAudio)
                n->reset();

        return;
    }

    if (auto* n = getActiveNetwork())
        n->reset();
}

} // namespace scriptnode
