#pragma once

#include "dsp_network/DynamicParameter.h"
#include "dsp_network/containers/CloneNode.h"

#include <array>
#include <atomic>

namespace scriptnode
{

class Parameter;

namespace parameter
{

/** The parameter of the root or of a node below it whose callback is the target. */
Parameter* getParameterForDynamicParameter (NodeBase* root, const dynamic_base* target);

/** The output of a per-clone control source: connected to a parameter of the
    first clone, it derives the same parameter in every clone and sends each
    clone its own value. Rebuilt on the message thread whenever the clone list
    changes; the audio thread only tries its lock, and a value that meets a
    rebuild is kept and sent when the rebuild ends. */
class clone_holder : public dynamic_base_holder
{
public:
    /** Values are kept for this many clones; enough for any clone list the
        editor can make, so storing never allocates. */
    static constexpr int MaxStoredClones = 128;

    clone_holder();
    ~clone_holder() override;

    /** Binds to the clone container above the target node (error 16 when there
        is none); null unbinds. Message thread. */
    void setParameter (NodeBase* targetNode, dynamic_base::Ptr target);

    /** Derives the per-clone targets again and re-sends the stored values. */
    void rebuildTargets (CloneNode* container);

    /** The callbacks of the parameter's equivalents in all clones, in clone order;
        empty (error 16) when the parameter does not lie in the first clone. */
    static juce::Array<dynamic_base::Ptr> getClonedTargets (Parameter* p);

    /** Stores the value for clone i and sends it to that clone's target; a
        negative index does nothing. Any thread; never waits. */
    void setValueForClone (double v, int cloneIndex) noexcept;

    /** The control node's count listener, registered with the bound container. */
    void setOwnerListener (wrap::clone_manager::Listener* l) { ownerListener = l; }

    int getNumClonedTargets() const noexcept { return clonedTargets.size(); }
    int getNumStoredValues() const noexcept { return numValues.load(); }
    CloneNode* getBoundContainer() const noexcept { return dynamic_cast<CloneNode*> (boundContainer.get()); }

    /** The value a target with this range receives for a normalised v. */
    static double convertForTarget (const ParameterRange& r, double v) noexcept;

private:
    void unbind();

    taiv::ReadWriteSpinLock cloneTargetLock;
    dynamic_base::Ptr heldTarget;
    juce::Array<dynamic_base::Ptr> clonedTargets;
    // Written by whichever thread sends (the audio thread too), read by the
    // rebuild on the message thread.
    std::array<std::atomic<double>, (size_t) MaxStoredClones> cloneValues {};
    std::atomic<int> numValues { 0 };
    juce::WeakReference<NodeBase> boundContainer;
    juce::WeakReference<wrap::clone_manager::Listener> ownerListener;

    JUCE_DECLARE_WEAK_REFERENCEABLE (clone_holder)
};

} // namespace parameter
} // namespace scriptnode
