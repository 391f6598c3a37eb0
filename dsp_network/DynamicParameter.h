#pragma once

#include <vector>

#include "core/platform/CodeLayout.h"
#include "dsp_network/ParameterRange.h"

#include <atomic>
#include <cstdint>
#include <optional>

namespace scriptnode
{

class NodeBase;
class DspNetwork;

namespace parameter
{

class dynamic_base;

/** The parameter changes of one network made by threads that may not touch
    its nodes. Whoever holds the changes calls a node's callback at once: an
    audio-thread entry into the nodes (a block, a voice start, an event, a
    reset), or a thread that alone can reach the nodes (one inside the
    network's write scope, which keeps every entry out, or one applying them
    while the network is not prepared, when no entry runs). Any other thread
    leaves its newest value with the callback, which is listed here at most
    once, so the list holds no more than one entry per parameter, never fills
    and never allocates; the next holder applies the list before it touches
    anything. Meanwhile a display reads the waiting value from the callback,
    whose object is told when one starts to wait: what the user sees follows
    a value however long no entry comes. No thread ever holds the changes
    where an entry could meet it, so an entry neither waits nor leaves its
    audio alone for a change. Shared by the network and its callbacks, which
    may outlive it. */
class PendingChanges : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<PendingChanges>;

    explicit PendingChanges (DspNetwork& owner) noexcept : network (&owner) {}

    bool isHeldByThisThread() const noexcept
    {
        const auto me = juce::Thread::getCurrentThreadId();
        return holder.load (std::memory_order_relaxed) == me || unpreparedHolder.load (std::memory_order_relaxed) == me;
    }

    /** A change from a thread that does not hold the changes: applied at once
        where this thread alone can reach the nodes, else kept and listed once. */
    void handOver (dynamic_base& target, double value) noexcept;

    /** Takes a callback out of the list before it or its object dies; waits
        for an apply that runs meanwhile. Never on the audio thread. */
    void forget (dynamic_base& target) noexcept;

    /** The network is going: what is listed is dropped, later changes apply at once. */
    void close() noexcept;

    /** An audio-thread entry's hold on the changes, inside the network's read
        scope of a prepared network: applies what is listed, then keeps every
        other thread's changes listed until the entry ends. Not ok only while
        another entry holds them (a second thread rendering the network at the
        same time): the entry must then leave the nodes alone. */
    class EntryScope
    {
    public:
        explicit EntryScope (PendingChanges& c) noexcept;
        ~EntryScope() noexcept;

        bool ok() const noexcept { return allowed; }

    private:
        PendingChanges& changes;
        bool took = false, allowed = false;
        JUCE_DECLARE_NON_COPYABLE (EntryScope)
    };

    /** The hold of a thread that alone reaches the nodes while it works on
        them: a prepare, or a reset or twin switch inside the write scope.
        Waits for another such thread (never for an entry, which the write
        scope or the unprepared network keeps out), applies what is listed
        first, and applies what came meanwhile when it ends. Never on the
        audio thread. A network's first prepare marks it prepared inside it. */
    class ExclusiveScope
    {
    public:
        explicit ExclusiveScope (PendingChanges& c) noexcept;
        ~ExclusiveScope() noexcept;

    private:
        PendingChanges& changes;
        std::atomic<juce::Thread::ThreadID>* taken = nullptr;
        JUCE_DECLARE_NON_COPYABLE (ExclusiveScope)
    };

    /** How many callbacks are listed now; a look for tests. */
    int getNumListed() const noexcept;

private:
    /** Applies the listed changes, then the given one (if any), where this
        thread alone can reach the nodes now; false, with nothing applied, when
        it cannot. Never waits. */
    bool applyWhereAlone (dynamic_base* target, double value) noexcept;
    /** While the network is not prepared: holds the unprepared hold if no
        other thread does and applies. */
    bool applyUnprepared (DspNetwork& n, dynamic_base* target, double value) noexcept;
    /** Inside the write scope, where no entry runs: holds the changes and applies. */
    bool applyAsWriter (dynamic_base* target, double value) noexcept;
    /** Holder only: every listed change, oldest first, to every voice. */
    void applyListed() noexcept;
    /** Waits until no other thread applies a list. */
    void waitForAppliers() const noexcept;

    std::atomic<DspNetwork*> network;
    // The thread holding the changes of a prepared network: an entry, or one
    // inside the write scope.
    std::atomic<juce::Thread::ThreadID> holder { nullptr };
    // The thread applying to a network not yet prepared, or preparing it.
    std::atomic<juce::Thread::ThreadID> unpreparedHolder { nullptr };
    std::atomic<dynamic_base*> head { nullptr };
    std::atomic<int> applying { 0 };
    std::atomic<bool> closed { false };
    // Threads that take callbacks out of the list go one at a time.
    juce::CriticalSection forgetLock;

    JUCE_DECLARE_NON_COPYABLE (PendingChanges)
};

/** The callable target of parameter values: an object and a plain function,
    a target range and the last value. Called from any thread, also per sample
    on the audio thread: one store and one indirect call, nothing else. A
    callback that belongs to a network's node calls its function only on the
    thread that holds the network's pending changes and hands a value from
    any other thread over to them (getDisplayValue reads it back at once). */
class dynamic_base : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<dynamic_base>;
    using Function = void (*) (void* object, double value);

    dynamic_base() = default;
    dynamic_base (void* object, Function f) noexcept : obj (object), func (f) {}
    ~dynamic_base() override;

    virtual void call (double v) noexcept
    {
        lastValue.store (v, std::memory_order_relaxed);

        if (func != nullptr && obj != nullptr && ! capturing.load (std::memory_order_relaxed))
        {
            if (changes == nullptr || changes->isHeldByThisThread())
                func (obj, v);
            else
                changes->handOver (*this, v);
        }
    }

    /** Values from threads that do not hold them go to these changes (a
        network's). Set before the callback is shared, never changed after. */
    void handChangesTo (PendingChanges::Ptr c) noexcept { changes = std::move (c); }

    /** Called with the object and this callback, at once on the thread whose
        value starts to wait in the pending changes, so that what the object
        shows (a curve, a display) follows the value before the function gets
        it; again on the holder's thread when a newer value came while it
        applied an older one. It touches only what the object's displays read,
        never what a block reads, and never allocates or waits. Set before the
        callback is shared, never changed after. */
    void tellWhenWaiting (ParameterSpec::WaitingCallback f) noexcept { waitingFunc = f; }

    /** The value that waits in the pending changes for the function, if one
        does: what a display shows of the parameter until the function has
        it. Any thread. */
    std::optional<double> getWaitingValue() const noexcept
    {
        if (listed.load())
            return pendingValue.load();

        return {};
    }

    /** Takes a value that waits in the pending changes out of them: the
        callback's object is about to die. */
    void forgetPendingChange() noexcept;

    virtual double getDisplayValue() const noexcept { return lastValue.load (std::memory_order_relaxed); }

    /** While capturing, a call only keeps its value (getLastValue) and the
        target is left alone: a block plan takes a block of per-sample values
        that way and hands them to the target node at once. Whoever captures
        applies the last value with call() afterwards. */
    void setCapturing (bool shouldCapture) noexcept { capturing.store (shouldCapture, std::memory_order_relaxed); }
    double getLastValue() const noexcept { return lastValue.load (std::memory_order_relaxed); }

    /** Many values in a row from one thread (a block's per-sample values): what a
        call would take for each value is taken once here. False when something
        is taken elsewhere: then send with call(), and do not end the batch. */
    virtual bool beginBatch() noexcept { return true; }
    /** A value inside a batch that beginBatch opened. */
    virtual void callBatched (double v) noexcept { call (v); }
    virtual void endBatch() noexcept {}

    /** Inside a batch: values[i] for each i where sent[i], in order, as callBatched
        would send them. The callable `streamed`, reached directly or through a
        chain, is not called: what it would get goes to streamed[i] instead (the
        caller hands the block to its node and applies the last value). Being
        never called, `streamed` is a plain callable that takes no batch. */
    virtual void sendBlock (const double* values, const uint8_t* sent, int numValues,
                            const dynamic_base* streamed, double* streamOut) noexcept;

    /** Outside a batch: what beginBatch, sendBlock and endBatch give, in one call
        (a block sent on its own takes fewer steps so). False, with nothing sent,
        when beginBatch would fail. */
    virtual bool sendWholeBlock (const double* values, const uint8_t* sent, int numValues,
                                 const dynamic_base* streamed, double* streamOut) noexcept;

    /** Inside a batch that beginBatch opened: whether a block sent here leaves
        nothing but its last value behind (a holder without a target), so that
        a sender may send just that one. */
    virtual bool keepsLastValueOnly() const noexcept { return false; }

    /** Outside a batch: when a block sent here would leave nothing but its last
        value behind, keeps v as that value and returns true; otherwise changes
        nothing and returns false. */
    virtual bool sendLastValueOnly (double /*v*/) noexcept { return false; }

    /** Re-reads range and inversion from a parameter element. */
    virtual void updateRange (const juce::ValueTree& parameterTree);

    const ParameterRange& getRange() const noexcept { return range; }
    void setRange (const ParameterRange& r) noexcept { range = r; range.updateIdentityFlag(); }

protected:
    void* obj = nullptr;
    Function func = nullptr;
    ParameterRange range { 0.0, 1.0 };
    std::atomic<double> lastValue { 0.0 };
    std::atomic<bool> capturing { false };

private:
    friend class PendingChanges;

    // The pending change: its value, whether the callback is listed, and the
    // next listed one (written only by the thread that lists it, read only
    // by the holder).
    PendingChanges::Ptr changes;
    ParameterSpec::WaitingCallback waitingFunc = nullptr;
    std::atomic<double> pendingValue { 0.0 };
    std::atomic<bool> listed { false };
    dynamic_base* nextListed = nullptr;

protected:
    JUCE_DECLARE_WEAK_REFERENCEABLE (dynamic_base)
};

/** Sends one value to several targets. The scaled chain maps the value
    through the normalised value of its own (source) range into each target's
    range; the unscaled chain passes it on unchanged. Targets that registered
    as unscaled always get the raw value. Built on the editing thread, called on
    any thread; a call converts and forwards, nothing else. */
template <bool Scaled> class dynamic_chain : public dynamic_base
{
public:
    dynamic_chain()
    {
        targets.reserve (32);
        unscaled.reserve (32);
        batched.reserve (32);
    }

    /** Building thread only; the flags grow with the targets. */
    void addTarget (dynamic_base::Ptr target, bool isUnscaled)
    {
        if (target == nullptr)
            return;

        targets.push_back (target);
        unscaled.push_back (isUnscaled ? 1 : 0);
        batched.push_back (0);
    }

    void call (double v) noexcept override;
    bool beginBatch() noexcept override;
    void callBatched (double v) noexcept override;
    void endBatch() noexcept override;
    void sendBlock (const double* values, const uint8_t* sent, int numValues,
                    const dynamic_base* streamed, double* streamOut) noexcept override;
    /** One target beside the streamed one is begun and ended around its own
        values only; several get them in a batch, as sendBlock sends them. */
    bool sendWholeBlock (const double* values, const uint8_t* sent, int numValues,
                         const dynamic_base* streamed, double* streamOut) noexcept override;

    int getNumTargets() const noexcept { return (int) targets.size(); }
    dynamic_base* getTarget (int index) const noexcept { return isPositiveAndBelow (index) ? targets[(size_t) index].get() : nullptr; }
    bool isUnscaledTarget (int index) const noexcept { return isPositiveAndBelow (index) && unscaled[(size_t) index] != 0; }

    /** The source range's normalised value of v (not clamped). */
    static double normalise (const ParameterRange& sourceRange, double v) noexcept;
    /** A normalised value in a target range (not clamped). */
    static double denormalise (const ParameterRange& targetRange, double normalised) noexcept;

private:
    template <bool Batched> void send (double v) noexcept;
    /** What calls would give a target for each value, for a block of values. */
    void convertBlock (const ParameterRange& target, bool raw, const double* in, double* out, int numValues) const noexcept;
    /** What a call gives target `index` for v. */
    double convertOne (int index, double v) const noexcept;
    /** The first count values of a block, the last of them sent: inside a batch
        (sendBlock), or with each target begun and ended around its own values
        (Whole, sendWholeBlock). */
    template <bool Whole>
    void sendValues (const double* values, const uint8_t* sent, int count, const dynamic_base* streamed,
                     double* streamOut) noexcept;
    /** A block's values converted for one target and sent to it, a chunk at a
        time: as a block inside the target's batch, else call by call. */
    TAIV_OUT_OF_LINE void sendConverted (int index, const double* values, const uint8_t* sent, int count,
                                         bool isBatched) noexcept;

    bool isPositiveAndBelow (int index) const noexcept { return juce::isPositiveAndBelow (index, (int) targets.size()); }

    // Reserved ahead, so adding a target while blocks run never moves them.
    std::vector<dynamic_base::Ptr> targets;
    std::vector<uint8_t> unscaled;
    std::vector<uint8_t> batched;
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

    /** Takes the flag a call takes, once for the batch; a swap waits meanwhile. */
    bool beginBatch() noexcept override;
    void callBatched (double v) noexcept override;
    void endBatch() noexcept override;
    void sendBlock (const double* values, const uint8_t* sent, int numValues,
                    const dynamic_base* streamed, double* streamOut) noexcept override;
    /** Takes the flag once for the block; a target that takes no block gets
        the values call by call. */
    bool sendWholeBlock (const double* values, const uint8_t* sent, int numValues,
                         const dynamic_base* streamed, double* streamOut) noexcept override;
    /** Read under the batch's flag: no swap can give it a target meanwhile. */
    bool keepsLastValueOnly() const noexcept override { return target == nullptr; }
    /** Without a target; or while the flag is taken elsewhere, where calls would
        leave the last value pending, to be sent when the flag is left. */
    bool sendLastValueOnly (double v) noexcept override;

    /** Counts this holder's target changes, and every holder's: what was worked
        out from the connections at one count may be stale at another. */
    uint32_t getTargetChanges() const noexcept { return targetChanges.load (std::memory_order_acquire); }
    static uint32_t getTargetChangeCount() noexcept;

private:
    void flushPending() noexcept;

    std::atomic<bool> busy { false };
    std::atomic<bool> pending { false };
    bool targetBatched = false;
    std::atomic<uint32_t> targetChanges { 0 };
    dynamic_base::Ptr target;
    juce::WeakReference<NodeBase> targetNode;
};

/** Turns a connection list into the one callable its source sends to: null
    when the list is empty or names a node or parameter that does not exist
    (the whole list then drives nothing), the target's own callback when one
    connection needs no scaling, else a chain. A "Bypassed" connection to
    anything but a soft-bypass container reports error 14 on that node. */
dynamic_base::Ptr createChainForConnections (NodeBase* source, juce::ValueTree connectionList, bool scaled);

/** Whether the node type of the parameter's node registered it as taking raw
    modulation values. */
bool isUnscaledParameter (const juce::ValueTree& parameterTree);

/** The element of the list for this target, appended (through the undo
    manager) when the list has none; detached when the list is invalid. */
juce::ValueTree addConnectionToList (juce::ValueTree connectionList, const juce::String& nodeId,
                                     const juce::String& parameterId, juce::UndoManager* undoManager);

/** The source of a connection as scripts give it: "node.parameter" or an
    object with "ID" and "ParameterId". */
juce::String getSourceNodeId (const juce::var& source);
juce::String getSourceParameterId (const juce::var& source);

/** Whether two ranges count as equal for a single connection (within 0.001). */
bool rangesMatch (const ParameterRange& a, const ParameterRange& b) noexcept;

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
