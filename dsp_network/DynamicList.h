#pragma once

#include "core/valuetree/ChildListener.h"
#include "dsp_network/ConnectionSourceManager.h"
#include "dsp_network/DynamicParameter.h"
#include "dsp_network/NodeProperty.h"

#include <atomic>
#include <memory>

namespace scriptnode
{

class NodeBase;

namespace parameter
{

/** The outputs of a node with several modulation outputs: one per
    "SwitchTarget" child of the node's "SwitchTargets", their number set by the
    node property "NumParameters". Each output is a connection source of its own
    with a holder that forwards its value.

    Values are sent from any thread (the audio thread among them) and never wait;
    the outputs are rebuilt on the editing thread. A rebuild swaps in a whole new
    table of outputs and waits until no send can still see the old one before it
    destroys the old outputs, so a send never reaches a destroyed output. */
class dynamic_list
{
public:
    /** One output: its connection list and the holder its value goes through. */
    class MultiOutputSlot : public ConnectionSourceManager
    {
    public:
        MultiOutputSlot (NodeBase* node, juce::ValueTree switchTarget, juce::ValueTree connections);
        ~MultiOutputSlot() override;

        /** Turns the connection list into the holder's target. */
        void rebuildCallback() override;

        /** True unless the list has connections whose targets are not found yet. */
        bool isResolved() const;

        dynamic_base_holder p;
        juce::ValueTree switchTarget;

    private:
        juce::WeakReference<NodeBase> parentNode;

        JUCE_DECLARE_WEAK_REFERENCEABLE (MultiOutputSlot)
    };

    dynamic_list();
    virtual ~dynamic_list();

    /** Binds the list to its node: finds or makes "SwitchTargets", drops a
        single-output "ModulationTargets", follows "NumParameters" and builds the
        outputs (again later, when connected targets do not exist yet). */
    void initialise (NodeBase* node);

    /** The change callback of "NumParameters": adds or removes "SwitchTarget"
        children until there are that many, then rebuilds. */
    void updateOutputCount (const juce::Identifier& id, const juce::var& newValue);

    /** Rebuilds every output; false while a connected output has no target yet. */
    bool rebuildOutputs();

    /** Number of outputs as senders see it now. */
    int getNumOutputs() const noexcept;

    /** Stores the value as output i's last value and sends it (no-op past the
        last output). Any thread; never allocates or waits. */
    void call (int index, double value) noexcept;

    /** Sends f (index, numOutputs) to outputs 0 .. min(numOutputs, maxOutputs) - 1
        in order, all against the same table of outputs. */
    template <typename F> void callEach (int maxOutputs, F&& valueForOutput) noexcept
    {
        SendScope s (*this);

        if (auto* t = s.table)
        {
            const int n = t->numOutputs;

            for (int i = 0; i < juce::jmin (n, maxOutputs); ++i)
                t->send (i, valueForOutput (i, n));
        }
    }

    /** The last value sent to output i (0 when none was). */
    double getLastValue (int index) const noexcept;

    /** The output's holder; for the editing thread (tests, editors). */
    dynamic_base_holder* getOutputHolder (int index) const;
    MultiOutputSlot* getOutput (int index) const { return slots[index]; }

    juce::ValueTree getSwitchTargets() const { return switchTargets; }
    NodeBase* getNode() const noexcept { return node.get(); }
    NodePropertyT<int>& getNumParametersProperty() noexcept { return numParameters; }

private:
    /** What senders read: the outputs and their last values, swapped whole. */
    struct Table
    {
        explicit Table (int num);

        void send (int index, double value) noexcept;

        const int numOutputs;
        std::unique_ptr<std::atomic<MultiOutputSlot*>[]> outputs;
        std::unique_ptr<std::atomic<uint64_t>[]> values;
    };

    struct SendScope
    {
        explicit SendScope (const dynamic_list& l) noexcept;
        ~SendScope() noexcept;

        const dynamic_list& list;
        Table* table;
    };

    /** Puts in a new table, waits until no send uses the old one and returns it. */
    std::unique_ptr<Table> swapTable (std::unique_ptr<Table> newTable) noexcept;
    void switchTargetsChanged (juce::ValueTree child, bool wasAdded);
    juce::UndoManager* getUndoManager() const;

    static constexpr uint64_t noValue = 0x7ff8dead0000beefull;

    taiv::valuetree::ChildListener switchTargetListener;
    NodePropertyT<int> numParameters { "NumParameters", 0 };
    bool updating = false;
    juce::ValueTree switchTargets;
    juce::WeakReference<NodeBase> node;

    std::atomic<Table*> current { nullptr };
    mutable std::atomic<int> numSenders { 0 };
    juce::OwnedArray<MultiOutputSlot> slots;

    JUCE_DECLARE_WEAK_REFERENCEABLE (dynamic_list)
    JUCE_DECLARE_NON_COPYABLE (dynamic_list)
};

} // namespace parameter
} // namespace scriptnode
