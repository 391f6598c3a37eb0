#include "dsp_network/DynamicParameter.h"
#include "core/util/NumberText.h"

#include "core/ids/NetworkTreeIds.h"
#include "core/threads/ReadWriteSpinLock.h"
#include "dsp_network/DspNetwork.h"
#include "dsp_network/Parameter.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <thread>

namespace scriptnode
{

namespace ids = NetworkTreeIds;

namespace parameter
{

//==============================================================================
PendingChanges::EntryScope::EntryScope (PendingChanges& c) noexcept
    : changes (c)
{
    const auto me = juce::Thread::getCurrentThreadId();
    juce::Thread::ThreadID expected = nullptr;

    took = changes.holder.compare_exchange_strong (expected, me);
    allowed = took || expected == me;

    if (took && changes.head.load (std::memory_order_relaxed) != nullptr)
        changes.applyListed();
}

PendingChanges::EntryScope::~EntryScope() noexcept
{
    if (took)
        changes.holder.store (nullptr, std::memory_order_release);
}

PendingChanges::ExclusiveScope::ExclusiveScope (PendingChanges& c) noexcept
    : changes (c)
{
    if (changes.isHeldByThisThread())
        return;

    auto* n = changes.network.load();
    taken = n != nullptr && ! n->isInitialised() ? &changes.unpreparedHolder : &changes.holder;

    const auto me = juce::Thread::getCurrentThreadId();

    for (;;)
    {
        juce::Thread::ThreadID expected = nullptr;

        if (taken->compare_exchange_weak (expected, me))
            break;

        std::this_thread::yield();
    }

    changes.applyListed();
}

PendingChanges::ExclusiveScope::~ExclusiveScope() noexcept
{
    if (taken == nullptr)
        return;

    taken->store (nullptr, std::memory_order_release);

    // Listed by a thread that met the hold.
    if (changes.head.load() != nullptr)
        changes.applyWhereAlone (nullptr, 0.0);
}

void PendingChanges::handOver (dynamic_base& target, double value) noexcept
{
    if (closed.load())
    {
        target.func (target.obj, value);
        return;
    }

    // The older changes of other threads first, then this one as the caller
    // made it (for the voice it addresses, when it addresses one).
    if (applyWhereAlone (&target, value))
        return;

    target.pendingValue.store (value);

    if (! target.listed.exchange (true))
    {
        auto* first = head.load (std::memory_order_relaxed);

        do
            target.nextListed = first;
        while (! head.compare_exchange_weak (first, &target, std::memory_order_release, std::memory_order_relaxed));
    }

    // Now that it waits where a display reads it, the object may show it: no
    // block may come for a long while (a host that stopped calling), and what
    // the user sees must not wait for one.
    if (target.waitingFunc != nullptr)
        target.waitingFunc (target.obj, target);

    // Listed while another thread applied changes where it alone could: it
    // may have looked at the list before this one came, so this thread tries
    // once more. An entry always comes back to the list; nothing else waits.
    applyWhereAlone (nullptr, 0.0);
}

bool PendingChanges::applyWhereAlone (dynamic_base* target, double value) noexcept
{
    auto* n = network.load();

    if (n == nullptr)
        return false;

    // Before a network is prepared no entry reaches its nodes: every thread
    // applies then, one at a time. Preparing marks it prepared inside the
    // same hold, so no such hold outlasts that moment.
    if (! n->isInitialised())
        return applyUnprepared (*n, target, value);

    // A prepared network's nodes are reached by its entries, which the write
    // scope keeps out. Any other thread's change waits for the next holder,
    // whatever the clock says: an entry may start at any time.
    if (auto* h = n->getParentHolder(); h != nullptr && h->getNetworkLock().isWriteLockedByCurrentThread())
        return applyAsWriter (target, value);

    return false;
}

bool PendingChanges::applyUnprepared (DspNetwork& n, dynamic_base* target, double value) noexcept
{
    const auto me = juce::Thread::getCurrentThreadId();

    for (;;)
    {
        // A writer on another thread is editing the graph: its edit comes
        // first, and the prepare to come applies what waits.
        std::optional<taiv::ReadWriteSpinLock::ScopedTryReadLock> read;

        if (auto* h = n.getParentHolder())
            if (! read.emplace (h->getNetworkLock()).ok())
                return false;

        juce::Thread::ThreadID expected = nullptr;

        // Another thread applies or prepares: it looks at the list again
        // when it is done.
        if (! unpreparedHolder.compare_exchange_strong (expected, me))
            return false;

        const bool stillUnprepared = ! n.isInitialised();

        if (stillUnprepared)
        {
            applyListed();

            if (target != nullptr)
            {
                target->func (target->obj, value);
                target = nullptr;
            }
        }

        unpreparedHolder.store (nullptr, std::memory_order_release);

        if (! stillUnprepared)
            return false;

        if (head.load() == nullptr || n.isInitialised())
            return true;
    }
}

bool PendingChanges::applyAsWriter (dynamic_base* target, double value) noexcept
{
    const auto me = juce::Thread::getCurrentThreadId();
    juce::Thread::ThreadID expected = nullptr;

    // Inside the write scope only an entry made on this very thread can hold them.
    if (! holder.compare_exchange_strong (expected, me))
        return false;

    applyListed();

    if (target != nullptr)
        target->func (target->obj, value);

    holder.store (nullptr, std::memory_order_release);
    return true;
}

void PendingChanges::applyListed() noexcept
{
    // Counted before the list is taken: a callback that is no longer listed
    // may still be being applied while this is not zero.
    applying.fetch_add (1);
    auto* list = head.exchange (nullptr, std::memory_order_acquire);

    // Listed newest first: turned round, they apply in the order they were made.
    dynamic_base* ordered = nullptr;

    while (list != nullptr)
    {
        auto* next = list->nextListed;
        list->nextListed = ordered;
        ordered = list;
        list = next;
    }

    snex::Types::PolyHandler* voices = nullptr;

    if (auto* n = network.load())
        voices = n->getTopNetwork()->getPolyHandler();

    // Changes from outside the audio thread are meant for every voice.
    snex::Types::PolyHandler::ScopedAllVoiceSetter allVoices (voices);

    while (ordered != nullptr)
    {
        auto& t = *ordered;
        ordered = t.nextListed;

        // Unlisted before the value is read: a change made meanwhile lists it again.
        t.listed.store (false);
        t.func (t.obj, t.pendingValue.load());

        // A newer value came while this one was applied: it waits, and what
        // a display took from the older one must not stay over it.
        if (t.waitingFunc != nullptr && t.listed.load())
            t.waitingFunc (t.obj, t);
    }

    applying.fetch_sub (1);
}

void PendingChanges::waitForAppliers() const noexcept
{
    // Not this thread's own apply: a change never destroys a callback.
    while (applying.load() != 0 && ! isHeldByThisThread())
        std::this_thread::yield();
}

void PendingChanges::forget (dynamic_base& target) noexcept
{
    if (target.listed.load())
    {
        const juce::ScopedLock sl (forgetLock);

        // The list is taken whole and put back without the callback: holders
        // only ever take the whole list, and no hold is needed for this, so
        // no entry ever meets a thread that forgets.
        auto* list = head.exchange (nullptr, std::memory_order_acquire);
        dynamic_base* ordered = nullptr;
        bool found = false;

        while (list != nullptr)
        {
            auto* next = list->nextListed;

            if (list == &target)
                found = true;
            else
            {
                list->nextListed = ordered;
                ordered = list;
            }

            list = next;
        }

        // Oldest first back on, so the list keeps its order.
        while (ordered != nullptr)
        {
            auto* next = ordered->nextListed;
            auto* first = head.load (std::memory_order_relaxed);

            do
                ordered->nextListed = first;
            while (! head.compare_exchange_weak (first, ordered, std::memory_order_release, std::memory_order_relaxed));

            ordered = next;
        }

        // Not found: a holder took it with the list and is applying it.
        if (found)
        {
            target.nextListed = nullptr;
            target.listed.store (false);
        }
    }

    waitForAppliers();
}

void PendingChanges::close() noexcept
{
    const juce::ScopedLock sl (forgetLock);

    closed.store (true);
    network.store (nullptr);

    for (auto* t = head.exchange (nullptr); t != nullptr;)
    {
        auto* next = t->nextListed;
        t->nextListed = nullptr;
        t->listed.store (false);
        t = next;
    }

    waitForAppliers();
}

int PendingChanges::getNumListed() const noexcept
{
    int n = 0;

    for (auto* t = head.load (std::memory_order_acquire); t != nullptr; t = t->nextListed)
        ++n;

    return n;
}

//==============================================================================
dynamic_base::~dynamic_base()
{
    if (changes != nullptr)
        changes->forget (*this);

    masterReference.clear();
}

void dynamic_base::forgetPendingChange() noexcept
{
    if (changes != nullptr)
        changes->forget (*this);
}

void dynamic_base::updateRange (const juce::ValueTree& parameterTree)
{
    range = RangeHelpers::getDoubleRange (parameterTree);
    range.updateIdentityFlag();
}

namespace
{
/** The last value sent in a block, or -1. */
int lastSent (const uint8_t* sent, int numValues) noexcept
{
    for (int i = numValues; --i >= 0;)
        if (sent[i] != 0)
            return i;

    return -1;
}

/** values[i] for each i where sent[i], one call (or batched call) each. Out of
    line: the block paths that call it now and then save no registers for it. */
template <bool Batched>
TAIV_OUT_OF_LINE void callEach (dynamic_base& target, const double* values, const uint8_t* sent, int numValues) noexcept
{
    for (int i = 0; i < numValues; ++i)
    {
        if (sent[i] == 0)
            continue;

        if constexpr (Batched)
            target.callBatched (values[i]);
        else
            target.call (values[i]);
    }
}
} // namespace

void dynamic_base::sendBlock (const double* values, const uint8_t* sent, int numValues,
                              const dynamic_base* streamed, double* streamOut) noexcept
{
    if (this == streamed)
    {
        // A chain converts straight into the stream.
        if (values != streamOut)
            std::copy (values, values + numValues, streamOut);

        if (const int last = lastSent (sent, numValues); last >= 0)
            lastValue.store (values[last], std::memory_order_relaxed);

        return;
    }

    callEach<true> (*this, values, sent, numValues);
}

bool dynamic_base::sendWholeBlock (const double* values, const uint8_t* sent, int numValues,
                                   const dynamic_base* streamed, double* streamOut) noexcept
{
    if (! beginBatch())
        return false;

    sendBlock (values, sent, numValues, streamed, streamOut);
    endBatch();
    return true;
}

template <bool Scaled> double dynamic_chain<Scaled>::normalise (const ParameterRange& r, double v) noexcept
{
    if (r.identity)
        return v;

    const auto s0 = r.rng.start, s1 = r.rng.end;
    double n;

    if (r.rng.skew != 1.0)
        n = std::pow ((v - s0) / (s1 - s0), r.rng.skew);
    else if (r.rng.interval != 0.0)
        n = ((v - std::fmod (v, r.rng.interval)) - s0) / (s1 - s0);
    else
        n = (v - s0) / (s1 - s0);

    return r.inverted ? 1.0 - n : n;
}

template <bool Scaled> double dynamic_chain<Scaled>::denormalise (const ParameterRange& r, double n) noexcept
{
    if (r.identity)
        return n;

    const auto x = r.inverted ? 1.0 - n : n;
    const auto t0 = r.rng.start, t1 = r.rng.end;

    // A skewed target takes the value as it comes: no step snapping on this path.
    if (r.rng.skew != 1.0)
        return std::exp (std::log (x) / r.rng.skew) * (t1 - t0) + t0;

    auto y = x * (t1 - t0) + t0;

    if (r.rng.interval != 0.0)
        y -= std::fmod (y, r.rng.interval);

    return y;
}

template <bool Scaled> void dynamic_chain<Scaled>::call (double v) noexcept
{
    send<false> (v);
}

template <bool Scaled> void dynamic_chain<Scaled>::callBatched (double v) noexcept
{
    send<true> (v);
}

template <bool Scaled> bool dynamic_chain<Scaled>::beginBatch() noexcept
{
    for (size_t i = 0; i < targets.size(); ++i)
        batched[i] = targets[i]->beginBatch() ? 1 : 0;

    return true;
}

template <bool Scaled> void dynamic_chain<Scaled>::endBatch() noexcept
{
    for (size_t i = 0; i < targets.size(); ++i)
        if (batched[i] != 0)
            targets[i]->endBatch();
}

template <bool Scaled> template <bool Batched> void dynamic_chain<Scaled>::send (double v) noexcept
{
    lastValue.store (v, std::memory_order_relaxed);

    const auto n = Scaled ? normalise (range, v) : v;
    const int numTargets = (int) targets.size();

    for (int i = 0; i < numTargets; ++i)
    {
        // By reference: a copy of the pointer would count references twice per call.
        auto* t = targets[(size_t) i].get();
        const double value = (! Scaled || unscaled[(size_t) i] != 0) ? v : denormalise (t->getRange(), n);

        if (Batched && batched[(size_t) i] != 0)
            t->callBatched (value);
        else
            t->call (value);
    }
}

namespace
{
bool isLinear (const ParameterRange& r) noexcept
{
    return r.identity || (r.rng.skew == 1.0 && r.rng.interval == 0.0);
}

/** A skew or a step on either side: value by value as calls convert. Out of
    line, so that the linear conversion calls nothing and needs no frame. */
template <bool Scaled>
TAIV_OUT_OF_LINE void convertByCalls (const ParameterRange& source, const ParameterRange& target, const double* in,
                                      double* out, int numValues) noexcept
{
    for (int i = 0; i < numValues; ++i)
        out[i] = dynamic_chain<Scaled>::denormalise (target, dynamic_chain<Scaled>::normalise (source, in[i]));
}
} // namespace

template <bool Scaled>
void dynamic_chain<Scaled>::convertBlock (const ParameterRange& target, bool raw, const double* in, double* out,
                                          int numValues) const noexcept
{
    // Both ends the plain 0..1 range: a call passes the value through as well.
    if (! Scaled || raw || (range.identity && target.identity))
    {
        if (in != out)
            std::copy (in, in + numValues, out);

        return;
    }

    if (! isLinear (range) || ! isLinear (target))
    {
        convertByCalls<Scaled> (range, target, in, out, numValues);
        return;
    }

    // The same operations as a call's, a pass for each side that is not the
    // identity, with no branch per value: the compiler vectorises each.
    const double* x = in;

    if (! range.identity)
    {
        const double s0 = range.rng.start, span = range.rng.end - range.rng.start;

        if (range.inverted)
            for (int i = 0; i < numValues; ++i)
                out[i] = 1.0 - (x[i] - s0) / span;
        else
            for (int i = 0; i < numValues; ++i)
                out[i] = (x[i] - s0) / span;

        x = out;
    }

    if (! target.identity)
    {
        const double t0 = target.rng.start, span = target.rng.end - target.rng.start;

        // An inverted 0..1 target: (1 - x) * 1 + 0 is 1 - x for every x, as
        // 1 - x is never -0.
        if (target.inverted && t0 == 0.0 && span == 1.0)
            for (int i = 0; i < numValues; ++i)
                out[i] = 1.0 - x[i];
        else if (target.inverted)
            for (int i = 0; i < numValues; ++i)
                out[i] = (1.0 - x[i]) * span + t0;
        else
            for (int i = 0; i < numValues; ++i)
                out[i] = x[i] * span + t0;

        x = out;
    }

    if (x != out)
        std::copy (x, x + numValues, out);
}

template <bool Scaled>
double dynamic_chain<Scaled>::convertOne (int index, double v) const noexcept
{
    if (! Scaled || unscaled[(size_t) index] != 0)
        return v;

    return denormalise (targets[(size_t) index]->getRange(), normalise (range, v));
}

template <bool Scaled>
void dynamic_chain<Scaled>::sendConverted (int index, const double* values, const uint8_t* sent, int count,
                                           bool isBatched) noexcept
{
    auto* t = targets[(size_t) index].get();
    const bool raw = unscaled[(size_t) index] != 0;
    constexpr int chunk = 64;
    double converted[chunk];

    for (int start = 0; start < count; start += chunk)
    {
        const int n = juce::jmin (chunk, count - start);
        convertBlock (t->getRange(), raw, values + start, converted, n);

        if (isBatched)
            t->sendBlock (converted, sent + start, n, nullptr, nullptr);
        else
            callEach<false> (*t, converted, sent + start, n);
    }
}

template <bool Scaled>
template <bool Whole>
void dynamic_chain<Scaled>::sendValues (const double* values, const uint8_t* sent, int count,
                                        const dynamic_base* streamed, double* streamOut) noexcept
{
    lastValue.store (values[count - 1], std::memory_order_relaxed);
    const int numTargets = (int) targets.size();
    int other = -1; // the only target beside the streamed one; -2 for several

    for (int k = 0; k < numTargets; ++k)
    {
        auto* t = targets[(size_t) k].get();

        if (t == streamed)
        {
            convertBlock (t->getRange(), unscaled[(size_t) k] != 0, values, streamOut, count);
            t->sendBlock (streamOut, sent, count, streamed, streamOut);
        }
        else
        {
            other = other == -1 ? k : -2;
        }
    }

    if (other == -1)
        return;

    if (other >= 0)
    {
        // One target left: its values converted a chunk at a time and sent on
        // as a block. A holder that keeps only the last value (a meter's) gets
        // only that one, converted as a call converts it.
        auto* t = targets[(size_t) other].get();

        if constexpr (Whole)
        {
            if (t->sendLastValueOnly (convertOne (other, values[count - 1])))
                return;

            const bool isBatched = t->beginBatch();
            sendConverted (other, values, sent, count, isBatched);

            if (isBatched)
                t->endBatch();
        }
        else
        {
            const bool isBatched = batched[(size_t) other] != 0;

            if (isBatched && t->keepsLastValueOnly())
            {
                const double converted = convertOne (other, values[count - 1]);
                const uint8_t one = 1;
                t->sendBlock (&converted, &one, 1, nullptr, nullptr);
                return;
            }

            sendConverted (other, values, sent, count, isBatched);
        }

        return;
    }

    // Several: value by value, each value to every target in order, in a batch.
    if constexpr (Whole)
        beginBatch();

    for (int i = 0; i < count; ++i)
    {
        if (sent[i] == 0)
            continue;

        const double v = values[i];
        const auto n = Scaled ? normalise (range, v) : v;

        for (int k = 0; k < numTargets; ++k)
        {
            auto* t = targets[(size_t) k].get();

            if (t == streamed)
                continue;

            const double value = (! Scaled || unscaled[(size_t) k] != 0) ? v : denormalise (t->getRange(), n);

            if (batched[(size_t) k] != 0)
                t->callBatched (value);
            else
                t->call (value);
        }
    }

    if constexpr (Whole)
        endBatch();
}

template <bool Scaled>
void dynamic_chain<Scaled>::sendBlock (const double* values, const uint8_t* sent, int numValues,
                                      const dynamic_base* streamed, double* streamOut) noexcept
{
    if (const int last = lastSent (sent, numValues); last >= 0)
        sendValues<false> (values, sent, last + 1, streamed, streamOut);
}

template <bool Scaled>
bool dynamic_chain<Scaled>::sendWholeBlock (const double* values, const uint8_t* sent, int numValues,
                                           const dynamic_base* streamed, double* streamOut) noexcept
{
    const int last = lastSent (sent, numValues);

    // Nothing sent: the targets' batches are still begun and ended, as ever.
    if (last < 0)
        return dynamic_base::sendWholeBlock (values, sent, numValues, streamed, streamOut);

    sendValues<true> (values, sent, last + 1, streamed, streamOut);
    return true;
}

template class dynamic_chain<false>;
template class dynamic_chain<true>;

dynamic_base_holder::~dynamic_base_holder()
{
    while (busy.exchange (true, std::memory_order_acquire))
        taiv::ReadWriteSpinLock::pause();

    target = nullptr;
    busy.store (false, std::memory_order_release);
}

void dynamic_base_holder::call (double v) noexcept
{
    lastValue.store (v, std::memory_order_relaxed);

    if (! busy.exchange (true, std::memory_order_acquire))
    {
        if (auto* t = target.get())
            t->call (v);

        busy.store (false, std::memory_order_release);

        if (pending.load (std::memory_order_relaxed))
            flushPending();
    }
    else
    {
        pending.store (true, std::memory_order_release);
    }
}

bool dynamic_base_holder::beginBatch() noexcept
{
    if (busy.exchange (true, std::memory_order_acquire))
        return false;

    auto* t = target.get();
    targetBatched = t != nullptr && t->beginBatch();
    return true;
}

void dynamic_base_holder::callBatched (double v) noexcept
{
    lastValue.store (v, std::memory_order_relaxed);

    if (auto* t = target.get())
    {
        if (targetBatched)
            t->callBatched (v);
        else
            t->call (v);
    }
}

void dynamic_base_holder::sendBlock (const double* values, const uint8_t* sent, int numValues,
                                     const dynamic_base* streamed, double* streamOut) noexcept
{
    const int last = lastSent (sent, numValues);

    if (last < 0)
        return;

    lastValue.store (values[last], std::memory_order_relaxed);

    if (auto* t = target.get())
    {
        if (targetBatched)
            t->sendBlock (values, sent, last + 1, streamed, streamOut);
        else
            callEach<false> (*t, values, sent, last + 1);
    }
}

bool dynamic_base_holder::sendWholeBlock (const double* values, const uint8_t* sent, int numValues,
                                          const dynamic_base* streamed, double* streamOut) noexcept
{
    if (busy.exchange (true, std::memory_order_acquire))
        return false;

    if (const int last = lastSent (sent, numValues); last >= 0)
    {
        lastValue.store (values[last], std::memory_order_relaxed);

        if (auto* t = target.get(); t != nullptr && ! t->sendWholeBlock (values, sent, last + 1, streamed, streamOut))
            callEach<false> (*t, values, sent, last + 1);
    }

    busy.store (false, std::memory_order_release);

    if (pending.load (std::memory_order_relaxed))
        flushPending();

    return true;
}

bool dynamic_base_holder::sendLastValueOnly (double v) noexcept
{
    if (busy.exchange (true, std::memory_order_acquire))
    {
        // What calls that meet the flag leave: the last value, pending.
        lastValue.store (v, std::memory_order_relaxed);
        pending.store (true, std::memory_order_release);
        return true;
    }

    const bool kept = target == nullptr;

    if (kept)
        lastValue.store (v, std::memory_order_relaxed);

    busy.store (false, std::memory_order_release);

    if (kept && pending.load (std::memory_order_relaxed))
        flushPending();

    return kept;
}

void dynamic_base_holder::endBatch() noexcept
{
    if (targetBatched)
        if (auto* t = target.get())
            t->endBatch();

    targetBatched = false;
    busy.store (false, std::memory_order_release);

    if (pending.load (std::memory_order_relaxed))
        flushPending();
}

void dynamic_base_holder::flushPending() noexcept
{
    // One round: a target that feeds back into this holder (a node's output
    // connected to its own input) makes every delivery pending again, so
    // flushing until nothing is pending would never end. What is left goes
    // out with the next call.
    if (! pending.exchange (false, std::memory_order_acquire))
        return;

    if (busy.exchange (true, std::memory_order_acquire))
    {
        // Whoever holds it now flushes after leaving.
        pending.store (true, std::memory_order_release);
        return;
    }

    if (auto* t = target.get())
        t->call (lastValue.load (std::memory_order_relaxed));

    busy.store (false, std::memory_order_release);
}

double dynamic_base_holder::getDisplayValue() const noexcept
{
    if (auto* t = target.get())
        return t->getDisplayValue();

    return lastValue.load (std::memory_order_relaxed);
}

namespace
{
std::atomic<uint32_t> targetChangeCount { 0 };
}

uint32_t dynamic_base_holder::getTargetChangeCount() noexcept
{
    return targetChangeCount.load (std::memory_order_acquire);
}

void dynamic_base_holder::setParameter (NodeBase* n, dynamic_base::Ptr newTarget)
{
    targetChangeCount.fetch_add (1, std::memory_order_acq_rel);
    targetChanges.fetch_add (1, std::memory_order_acq_rel);

    dynamic_base::Ptr old;

    while (busy.exchange (true, std::memory_order_acquire))
        std::this_thread::yield();

    // Read under the flag: another editing thread may be swapping the target.
    const auto v = target != nullptr ? target->getDisplayValue() : lastValue.load (std::memory_order_relaxed);
    old = target;
    target = newTarget;
    targetNode = n;

    if (target != nullptr)
        target->call (v);

    busy.store (false, std::memory_order_release);
    flushPending();

    // The old target may die here, outside the flag.
    old = nullptr;
}

bool rangesMatch (const ParameterRange& a, const ParameterRange& b) noexcept
{
    if (a.inverted != b.inverted)
        return false;

    if (a == b)
        return true;

    const auto diff = juce::jmax (std::abs (a.rng.start - b.rng.start), std::abs (a.rng.skew - b.rng.skew),
                                  std::abs (a.rng.interval - b.rng.interval),
                                  std::abs (juce::jmax (a.rng.start, a.rng.end) - juce::jmax (b.rng.start, b.rng.end)));
    return diff < 0.001;
}

bool isUnscaledParameter (const juce::ValueTree& parameterTree)
{
    auto nodeTree = DspNetwork::findParentOfType (parameterTree, ids::Node);
    auto nodeId = NodeFlagRegistry::getNodeIdFromPath (nodeTree[ids::FactoryPath].toString());
    return NodeFlagRegistry::isUnscaledParameter (nodeId, parameterTree[ids::ID].toString());
}

juce::ValueTree addConnectionToList (juce::ValueTree list, const juce::String& nodeId, const juce::String& parameterId,
                                     juce::UndoManager* um)
{
    for (auto c : list)
        if (c[ids::NodeId].toString() == nodeId && c[ids::ParameterId].toString() == parameterId)
            return c;

    juce::ValueTree c (ids::Connection);
    c.setProperty (ids::NodeId, nodeId, nullptr);
    c.setProperty (ids::ParameterId, parameterId, nullptr);

    if (list.isValid())
        list.addChild (c, -1, um);

    return c;
}

juce::String getSourceNodeId (const juce::var& source)
{
    if (source.isObject())
        return source.getProperty ("ID", juce::String()).toString();

    auto text = taiv::numberText::toText (source);
    return text.contains (".") ? text.upToFirstOccurrenceOf (".", false, false) : text;
}

juce::String getSourceParameterId (const juce::var& source)
{
    if (source.isObject())
        return source.getProperty ("ParameterId", juce::String()).toString();

    return taiv::numberText::toText (source).fromFirstOccurrenceOf (".", false, false);
}

dynamic_base::Ptr createChainForConnections (NodeBase* source, juce::ValueTree list, bool scaled)
{
    if (source == nullptr || ! list.isValid() || list.getNumChildren() == 0)
        return nullptr;

    auto* network = source->getRootNetwork();

    if (network == nullptr)
        return nullptr;

    const auto sourceRange = RangeHelpers::getDoubleRange (list.getParent());
    const bool single = list.getNumChildren() == 1;
    dynamic_base::Ptr chain;

    for (auto c : list)
    {
        auto* n = network->findNodeById (c[ids::NodeId].toString());

        if (n == nullptr)
            return nullptr;

        network->getErrorList().clearError (n, Error::UnscaledRangeMismatch);

        const auto parameterId = c[ids::ParameterId].toString();
        dynamic_base::Ptr target;
        ParameterRange targetRange;
        bool unscaled = false;

        if (parameterId == "Bypassed")
        {
            if (! NodeBase::isSoftBypassNode (n))
            {
                network->getErrorList().reportError (n, { Error::SoftBypassRequired, 0, 0 }, "Can't add a bypass here");
                return nullptr;
            }

            target = new NodeBase::DynamicBypassParameter (n);
            targetRange = target->getRange();
        }
        else
        {
            auto* p = n->getParameterFromName (parameterId);

            if (p == nullptr)
                return nullptr;

            // The tree, not the callback: a range change may reach us first.
            target = p->getDynamicParameter();
            targetRange = RangeHelpers::getDoubleRange (p->data);
            unscaled = isUnscaledParameter (p->data);
        }

        if (single)
        {
            if (target == nullptr)
                return nullptr;

            // One plain target costs no indirection.
            if (! scaled || unscaled || rangesMatch (sourceRange, targetRange))
                return target;
        }

        if (chain == nullptr)
        {
            if (scaled)
                chain = new dynamic_chain<true>();
            else
                chain = new dynamic_chain<false>();

            chain->updateRange (list.getParent());
        }

        if (target == nullptr)
            continue;

        if (scaled)
            static_cast<dynamic_chain<true>*> (chain.get())->addTarget (target, unscaled);
        else
            static_cast<dynamic_chain<false>*> (chain.get())->addTarget (target, unscaled);
    }

    return chain;
}

} // namespace parameter

namespace
{
struct Registry
{
    juce::SpinLock lock;
    std::map<juce::String, std::set<juce::String>> flags;
    std::map<juce::String, juce::StringArray> unscaled;
    std::map<juce::String, juce::String> modeNamespaces;
};

Registry& getRegistry()
{
    static Registry r;
    return r;
}
} // namespace

void NodeFlagRegistry::addNodeId (const juce::String& nodeId, const juce::Identifier& flag)
{
    auto& r = getRegistry();
    const juce::SpinLock::ScopedLockType sl (r.lock);
    r.flags[nodeId].insert (flag.toString());
}

bool NodeFlagRegistry::hasFlag (const juce::String& nodeId, const juce::Identifier& flag)
{
    auto& r = getRegistry();
    const juce::SpinLock::ScopedLockType sl (r.lock);
    auto it = r.flags.find (nodeId);
    return it != r.flags.end() && it->second.count (flag.toString()) > 0;
}

void NodeFlagRegistry::addUnscaledParameter (const juce::String& nodeId, const juce::String& parameterId)
{
    auto& r = getRegistry();
    const juce::SpinLock::ScopedLockType sl (r.lock);
    r.unscaled[nodeId].addIfNotAlreadyThere (parameterId);
}

bool NodeFlagRegistry::isUnscaledParameter (const juce::String& nodeId, const juce::String& parameterId)
{
    auto& r = getRegistry();
    const juce::SpinLock::ScopedLockType sl (r.lock);
    auto it = r.unscaled.find (nodeId);
    return it != r.unscaled.end() && it->second.contains (parameterId);
}

juce::StringArray NodeFlagRegistry::getUnscaledParameters (const juce::String& nodeId)
{
    auto& r = getRegistry();
    const juce::SpinLock::ScopedLockType sl (r.lock);
    auto it = r.unscaled.find (nodeId);
    return it != r.unscaled.end() ? it->second : juce::StringArray();
}

void NodeFlagRegistry::setModeNamespace (const juce::String& nodeId, const juce::String& modeNamespace)
{
    auto& r = getRegistry();
    const juce::SpinLock::ScopedLockType sl (r.lock);
    r.flags[nodeId].insert ("HasModeTemplateArgument");
    r.modeNamespaces[nodeId] = modeNamespace;
}

juce::String NodeFlagRegistry::getModeNamespace (const juce::String& nodeId)
{
    auto& r = getRegistry();
    const juce::SpinLock::ScopedLockType sl (r.lock);
    auto it = r.modeNamespaces.find (nodeId);
    return it != r.modeNamespaces.end() ? it->second : juce::String();
}

juce::String NodeFlagRegistry::getNodeIdFromPath (const juce::String& factoryPath)
{
    return factoryPath.fromFirstOccurrenceOf (".", false, false);
}

} // namespace scriptnode
