#pragma once

#include "dsp_network/ParameterRange.h"

#include <atomic>

namespace scriptnode
{

class NodeBase;

namespace parameter
{

/** The callable target of parameter values: an object and a plain function,
    a target range and the last value. Called from any thread, also per sample
    on the audio thread: one store and one indirect call, nothing else. */
class dynamic_base : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<dynamic_base>;
    using Function = void (*) (void* object, double value);

    dynamic_base() = default;
    dynamic_base (void* object, Function f) noexcept : obj (object), func (f) {}
    ~dynamic_base() override { masterReference.clear(); }

    virtual void call (double v) noexcept
    {
        lastValue.store (v, std::memory_order_relaxed);

        if (func != nullptr && obj != nullptr)
            func (obj, v);
    }

    virtual double getDisplayValue() const noexcept { return lastValue.load (std::memory_order_relaxed); }

    /** Re-reads range and inversion from a parameter element. */
    virtual void updateRange (const juce::ValueTree& parameterTree);

    const ParameterRange& getRange() const noexcept { return range; }
    void setRange (const ParameterRange& r) noexcept { range = r; range.updateIdentityFlag(); }

protected:
    void* obj = nullptr;
    Function func = nullptr;
    ParameterRange range { 0.0, 1.0 };
    std::atomic<double> lastValue { 0.0 };

    JUCE_DECLARE_WEAK_REFERENCEABLE (dynamic_base)
};

/** Sends one value to several targets, each scaled from the source range into
    its own range (or passed unchanged when the chain is unscaled). */
class dynamic_chain : public dynamic_base
{
public:
    dynamic_chain (bool shouldScale) noexcept : scaled (shouldScale) {}

    void addTarget (dynamic_base::Ptr target, const ParameterRange& targetRange);
    void call (double v) noexcept override;
    int getNumTargets() const noexcept { return targets.size(); }

private:
    struct Target
    {
        dynamic_base::Ptr p;
        ParameterRange range;
    };

    bool scaled;
    juce::Array<Target> targets;
};

/** One swappable target: the modulation output of control and modulation
    nodes. A call costs a few uncontended atomics and never waits: a value that
    meets a swap is kept and sent to the new target when the swap ends. The
    swap runs on the editing thread and waits for a running call. */
class dynamic_base_holder : public dynamic_base
{
public:
    dynamic_base_holder() = default;
    ~dynamic_base_holder() override;

    void call (double v) noexcept override;
    double getDisplayValue() const noexcept override;
    void updateRange (const juce::ValueTree&) override {}

    /** Replaces the target (null to disconnect) and sends it the current value. */
    void setParameter (NodeBase* targetNode, dynamic_base::Ptr newTarget);

    dynamic_base* getTarget() const noexcept { return target.get(); }
    NodeBase* getTargetNode() const noexcept { return targetNode.get(); }

private:
    void flushPending() noexcept;

    std::atomic<bool> busy { false };
    std::atomic<bool> pending { false };
    dynamic_base::Ptr target;
    juce::WeakReference<NodeBase> targetNode;
};

/** Resolves the connections of a connection list to their target parameters:
    null when none resolves, the target itself when only one does and the
    values need no scaling, else a chain. */
dynamic_base::Ptr createChainForConnections (NodeBase* source, juce::ValueTree connectionList, bool scaled);

} // namespace parameter

/** The process-wide table of static flags that node types record by id. */
class NodeFlagRegistry
{
public:
    /** Records that nodes of this id carry the flag (once). */
    static void addNodeId (const juce::String& nodeId, const juce::Identifier& flag);
    static bool hasFlag (const juce::String& nodeId, const juce::Identifier& flag);

    static void addUnscaledParameter (const juce::String& nodeId, const juce::String& parameterId);
    static bool isUnscaledParameter (const juce::String& nodeId, const juce::String& parameterId);
    static juce::StringArray getUnscaledParameters (const juce::String& nodeId);

    /** Records the namespace of a node's mode argument under "ModeNamespaces". */
    static void setModeNamespace (const juce::String& nodeId, const juce::String& modeNamespace);
    static juce::String getModeNamespace (const juce::String& nodeId);

    /** Ids after the family of a factory path ("core.gain" -> "gain"). */
    static juce::String getNodeIdFromPath (const juce::String& factoryPath);
};

} // namespace scriptnode
