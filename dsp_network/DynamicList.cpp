/*
 * Keeps a node's modulation outputs in step with its SwitchTargets tree and passes values,
 * addressed by index, to the connected parameters. Senders enter a SendScope, pick up the current
 * Table and reach a holder through the slot stored there. Edits come from the other end: a changed
 * count or child list leads to rebuildOutputs, which swaps in a table without slots, carries the
 * last values over, then makes and publishes new slots. The updating flag stops tree changes made
 * here from causing a rebuild each. When connected nodes are missing, initialise leaves a pending
 * step with the network to finish the cables.
 */
#include "dsp_network/DynamicList.h"
#include "core/valuetree/NumericProperty.h"

#include "core/ids/NetworkTreeIds.h"
#include "core/threads/ReadWriteSpinLock.h"
#include "dsp_network/DspNetwork.h"
#include "dsp_network/WrapperNode.h"

#include <cstring>

namespace scriptnode::parameter
{

namespace ids = NetworkTreeIds;

namespace
{
// Values are kept as bit patterns so that "nothing sent yet" can be tested exactly: noValue is a
// NaN pattern, and a NaN compared as a double never equals itself.
uint64_t toBits (double v) noexcept
{
    uint64_t b;
    std::memcpy (&b, &v, sizeof (b));
    return b;
}

double fromBits (uint64_t b) noexcept
{
    double v;
    std::memcpy (&v, &b, sizeof (v));
    return v;
}
} // namespace

//==============================================================================
dynamic_list::MultiOutputSlot::MultiOutputSlot (NodeBase* n, juce::ValueTree st, juce::ValueTree connections)
    : ConnectionSourceManager (n != nullptr ? n->getRootNetwork() : nullptr, connections),
      switchTarget (st),
      parentNode (n)
{
}

dynamic_list::MultiOutputSlot::~MultiOutputSlot()
{
    // Clearing the target takes the holder's busy flag, so a delivery still running on another
    // thread ends before the slot goes.
    p.setParameter (nullptr, nullptr);
    masterReference.clear();
}

// Runs again whenever the targets may have changed. setParameter hands the value shown so far to
// the new target, so a rewired cable does not wait for the next send.
void dynamic_list::MultiOutputSlot::rebuildCallback()
{
    auto* n = parentNode.get();

    if (n == nullptr)
        return;

    bool scaled = true;

    // Only a modulation source can ask for raw values; for other nodes the chain converts from the
    // output's range to each target's range.
    if (auto* m = dynamic_cast<ModulationSourceNode*> (n))
        scaled = m->usesNormalisedModulation();

    auto chain = createChainForConnections (n, connectionsTree, scaled);
    NodeBase* first = nullptr;

    // With several connections, the first one's node stands for the whole chain in the holder.
    if (auto* net = n->getRootNetwork())
        first = net->findNodeById (connectionsTree.getChild (0)[ids::NodeId].toString());

    p.setParameter (first, chain);
}

bool dynamic_list::MultiOutputSlot::isResolved() const
{
    // A null target is normal for an empty list. With connections it means
    // createChainForConnections gave up, for which one missing node is enough.
    return connectionsTree.getNumChildren() == 0 || p.getTarget() != nullptr;
}

//==============================================================================
dynamic_list::Table::Table (int num)
    : numOutputs (juce::jmax (0, num)),
      outputs (new std::atomic<MultiOutputSlot*>[(size_t) juce::jmax (1, num)]),
      values (new std::atomic<uint64_t>[(size_t) juce::jmax (1, num)])
{
    // There is at least one entry even for zero outputs; numOutputs stays 0 then, so the bounds
    // checks keep senders away from it.
    for (int i = 0; i < juce::jmax (1, num); ++i)
    {
        outputs[(size_t) i].store (nullptr);
        values[(size_t) i].store (noValue);
    }
}

// The caller holds a SendScope and has checked the index.
void dynamic_list::Table::send (int index, double value) noexcept
{
    // Stored before the slot is looked up: a value that finds no slot yet is still there when
    // rebuildOutputs delivers the stored values.
    values[(size_t) index].store (toBits (value), std::memory_order_relaxed);

    if (auto* s = outputs[(size_t) index].load (std::memory_order_acquire))
        s->p.call (value);
}

dynamic_list::SendScope::SendScope (const dynamic_list& l) noexcept
    : list (l)
{
    // Counting in must come before loading the table. The other way round, swapTable could see a
    // count of zero and give up a table this send is about to use.
    list.numSenders.fetch_add (1);
    table = list.current.load();
}

dynamic_list::SendScope::~SendScope() noexcept
{
    list.numSenders.fetch_sub (1);
}

//==============================================================================
dynamic_list::dynamic_list() = default;

dynamic_list::~dynamic_list()
{
    // Senders find no table from here on, so none can reach the slots cleared next.
    swapTable (nullptr);
    slots.clear();
    masterReference.clear();
}

// Must not run inside a SendScope of the same thread: the count would never reach zero.
std::unique_ptr<dynamic_list::Table> dynamic_list::swapTable (std::unique_ptr<Table> newTable) noexcept
{
    std::unique_ptr<Table> old (current.exchange (newTable.release()));

    // A send that loaded the old table counted itself in before, so once the
    // count is zero no send can still be inside the old one.
    while (numSenders.load() != 0)
        taiv::ReadWriteSpinLock::pause();

    return old;
}

juce::UndoManager* dynamic_list::getUndoManager() const
{
    if (auto* n = node.get())
        return n->getUndoManager();

    return nullptr;
}

void dynamic_list::initialise (NodeBase* n)
{
    node = n;

    if (n == nullptr)
        return;

    auto nodeTree = n->getValueTree();
    auto* um = getUndoManager();

    switchTargets = nodeTree.getChildWithName (ids::SwitchTargets);

    if (! switchTargets.isValid())
    {
        switchTargets = juce::ValueTree (ids::SwitchTargets);
        nodeTree.addChild (switchTargets, -1, um);
    }

    if (auto mt = nodeTree.getChildWithName (ids::ModulationTargets); mt.isValid())
        nodeTree.removeChild (mt, um);

    // A tree that has outputs but lost its count keeps its outputs.
    if (switchTargets.getNumChildren() > 0 && n->getNodeProperty (ids::NumParameters).isVoid())
    {
        juce::ValueTree p (ids::Property);
        p.setProperty (ids::ID, ids::NumParameters.toString(), nullptr);
        p.setProperty (ids::Value, switchTargets.getNumChildren(), nullptr);
        n->getPropertyTree().addChild (p, -1, nullptr);
    }

    {
        const juce::ScopedValueSetter<bool> svs (updating, true);
        switchTargetListener.setCallback (switchTargets, taiv::valuetree::AsyncMode::Synchronous,
                                          [this] (juce::ValueTree c, bool added) { switchTargetsChanged (c, added); });
    }

    numParameters.initialise (n);
    numParameters.setChangeCallback ([this] (juce::Identifier id, juce::var v) { updateOutputCount (id, v); }, true);

    // Needed even after the count callback, because updateOutputCount returns early when the
    // number of children already fits.
    if (! rebuildOutputs())
    {
        if (auto* net = n->getRootNetwork())
        {
            // The step may run after the list is gone; the weak reference then makes it do
            // nothing.
            juce::WeakReference<dynamic_list> safeThis (this);

            // The outputs were made before the nodes they reach. Their cables find
            // those nodes in earlier pending steps; then each output only builds its
            // callback again, rather than the whole list being made anew.
            net->addPendingInitialiser ([safeThis]()
            {
                auto* l = safeThis.get();

                if (l == nullptr)
                    return true;

                if (l->slots.size() != l->switchTargets.getNumChildren())
                    return l->rebuildOutputs();

                bool resolved = true;

                // No early exit, so one output that stays unresolved does not keep the later ones
                // from connecting.
                for (auto* slot : l->slots)
                {
                    if (! slot->isResolved())
                        slot->rebuildCallback();

                    resolved = resolved && slot->isResolved();
                }

                if (! resolved)
                    return false;

                const SendScope scope (*l);

                for (int i = 0; i < l->slots.size() && scope.table != nullptr && i < scope.table->numOutputs; ++i)
                {
                    auto b = scope.table->values[(size_t) i].load();
                    // Goes to the holder rather than through Table::send, so the 0.0 for an unused
                    // output is not recorded as a sent value.
                    l->slots[i]->p.call (b == noValue ? 0.0 : fromBits (b));
                }

                return true;
            });
        }
    }
}

void dynamic_list::switchTargetsChanged (juce::ValueTree, bool)
{
    if (! updating)
        rebuildOutputs();
}

void dynamic_list::updateOutputCount (const juce::Identifier&, const juce::var& newValue)
{
    if (! switchTargets.isValid())
        return;

    // Each output is a tree child and a slot: a stored or scripted count stays
    // within what a node can show, never billions.
    constexpr int maxOutputCount = 128;
    const int n = taiv::checkedInt (newValue, 0, 0, maxOutputCount);
    int c = switchTargets.getNumChildren();

    if (c == n)
        return;

    // Held to the end of the method: going from 2 to 5 outputs adds three children but rebuilds
    // once, below.
    const juce::ScopedValueSetter<bool> svs (updating, true);
    auto* um = getUndoManager();

    for (; c < n; ++c)
    {
        juce::ValueTree st (ids::SwitchTarget);
        // Added before the target joins the tree, so the undo manager sees one insertion for both.
        st.addChild (juce::ValueTree (ids::Connections), -1, nullptr);
        switchTargets.addChild (st, -1, um);
    }

    // Removes from the end, so the remaining outputs keep their index and connections: from 5 to
    // 3, children 4 and 3 go.
    for (; c > n; --c)
        switchTargets.removeChild (c - 1, um);

    rebuildOutputs();
}

bool dynamic_list::rebuildOutputs()
{
    const int num = switchTargets.getNumChildren();

    // The old outputs leave first, so their connections let go of their
    // targets before the new ones take them.
    auto* fresh = new Table (num);
    auto old = swapTable (std::unique_ptr<Table> (fresh));

    if (old != nullptr)
    {
        // A value sent to the new table meanwhile is newer than the old one.
        for (int i = 0; i < juce::jmin (old->numOutputs, num); ++i)
        {
            auto expected = noValue;
            // Succeeds only while the entry is still noValue. If the old table held 0.2 and a send
            // has just stored 0.7 in the new one, 0.7 stays.
            fresh->values[(size_t) i].compare_exchange_strong (expected, old->values[(size_t) i].load());
        }

        old = nullptr;
    }

    slots.clear();

    auto* um = getUndoManager();

    for (int i = 0; i < num; ++i)
    {
        auto st = switchTargets.getChild (i);
        auto connections = st.getChildWithName (ids::Connections);

        if (! connections.isValid())
        {
            connections = juce::ValueTree (ids::Connections);
            st.addChild (connections, -1, um);
        }

        auto* slot = slots.add (new MultiOutputSlot (node.get(), st, connections));
        slot->initConnectionSourceListeners();
        // Published last, once the slot is complete; the release store pairs with the acquire load
        // in Table::send.
        fresh->outputs[(size_t) i].store (slot, std::memory_order_release);
    }

    if (slots.isEmpty())
        return true;

    // One unresolved output holds back this delivery for all of them; the step left by initialise
    // makes it up later.
    for (auto* s : slots)
        if (! s->isResolved())
            return false;

    for (int i = 0; i < slots.size(); ++i)
    {
        auto b = fresh->values[(size_t) i].load();
        slots[i]->p.call (b == noValue ? 0.0 : fromBits (b));
    }

    return true;
}

int dynamic_list::getNumOutputs() const noexcept
{
    SendScope s (*this);
    return s.table != nullptr ? s.table->numOutputs : 0;
}

void dynamic_list::call (int index, double value) noexcept
{
    // Reading the count also needs the scope, or a rebuild could delete the table between the load
    // and the read.
    SendScope s (*this);

    if (auto* t = s.table)
        if (juce::isPositiveAndBelow (index, t->numOutputs))
            t->send (index, value);
}

double dynamic_list::getLastValue (int index) const noexcept
{
    SendScope s (*this);

    if (auto* t = s.table)
    {
        if (juce::isPositiveAndBelow (index, t->numOutputs))
        {
            auto b = t->values[(size_t) index].load();
            return b == noValue ? 0.0 : fromBits (b);
        }
    }

    return 0.0;
}

// Reads slots directly, without a SendScope, so it must not overlap a rebuild. The pointer is
// valid until the next rebuildOutputs, which destroys every slot.
dynamic_base_holder* dynamic_list::getOutputHolder (int index) const
{
    if (auto* s = slots[index])
        return &s->p;

    return nullptr;
}

} // namespace scriptnode::parameter
