/*
 * Checks how a parameter value travels from a caller through dynamic_base or dynamic_base_holder
 * to a target function, and what the holder does when targets are swapped, missing or calling
 * back. Targets are a plain function plus an object pointer, and Recorder notes what arrives, in
 * order. The last test covers the static registry of node flags and unscaled parameters.
 */
#include "dsp_network/DynamicParameter.h"
#include "tests/support/CountingAllocator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace scriptnode;
using namespace scriptnode::parameter;

namespace
{
struct Recorder
{
    std::vector<double> values;
    dynamic_base_holder* reenter = nullptr;
    double reenterValue = 0.0;

    // The value is recorded before calling back, so the list shows the order of delivery.
    // std::exchange clears reenter first, which limits the callback to one: the second delivery
    // finds null and ends there.
    static void receive (void* o, double v)
    {
        auto* r = static_cast<Recorder*> (o);
        r->values.push_back (v);

        // A second call arriving while the first is delivered meets a busy holder.
        if (auto* h = std::exchange (r->reenter, nullptr))
            h->call (r->reenterValue);
    }
};
} // namespace

TEST (DynamicParameters, BaseStoresTheValueAndCallsItsFunction)
{
    Recorder r;
    dynamic_base p (&r, Recorder::receive);
    p.call (0.25);
    EXPECT_EQ (p.getDisplayValue(), 0.25);
    EXPECT_EQ (r.values, std::vector<double> ({ 0.25 }));

    // Without a target the call still stores its value.
    dynamic_base empty;
    empty.call (0.5);
    EXPECT_EQ (empty.getDisplayValue(), 0.5);
}

// Setting a target sends it the stored value at once, so b starts with 0.4 and never sees 0.3,
// while a gets nothing more once replaced. With a null target a call only updates the display
// value. The test hands over each new dynamic_base and does not delete it.
TEST (DynamicParameters, HolderSendsItsValueToEachNewTarget)
{
    dynamic_base_holder holder;
    holder.call (0.3);
    EXPECT_EQ (holder.getDisplayValue(), 0.3);

    Recorder a, b;
    holder.setParameter (nullptr, new dynamic_base (&a, Recorder::receive));
    EXPECT_EQ (a.values, std::vector<double> ({ 0.3 }));

    holder.call (0.4);
    holder.setParameter (nullptr, new dynamic_base (&b, Recorder::receive));
    EXPECT_EQ (a.values, std::vector<double> ({ 0.3, 0.4 }));
    EXPECT_EQ (b.values, std::vector<double> ({ 0.4 }));

    holder.setParameter (nullptr, nullptr);
    holder.call (0.6);
    EXPECT_EQ (b.values.size(), 1u);
    EXPECT_EQ (holder.getDisplayValue(), 0.6);
}

TEST (DynamicParameters, ValueMeetingABusyHolderIsKeptAndSentAfter)
{
    dynamic_base_holder holder;
    Recorder r;
    holder.setParameter (nullptr, new dynamic_base (&r, Recorder::receive));
    // Setting the target has already delivered the holder's value, which would otherwise stand
    // before 0.1.
    r.values.clear();

    r.reenter = &holder;
    r.reenterValue = 0.9;
    holder.call (0.1);

    EXPECT_EQ (r.values, std::vector<double> ({ 0.1, 0.9 }));
    EXPECT_EQ (holder.getDisplayValue(), 0.9);
}

// A node's output connected to its own input: every delivery calls the holder again.
TEST (DynamicParameters, AValueFedBackByTheTargetGoesOutOnceMorePerCall)
{
    // Traced for call (0.0): the first delivery gets 0.0 and calls back with 1.0, which is kept
    // and delivered second. That delivery calls back with 2.0, which does not go out within the
    // same call, so the loop ends at two.
    struct Loop
    {
        dynamic_base_holder* holder = nullptr;
        int deliveries = 0;

        static void receive (void* o, double v)
        {
            auto* l = static_cast<Loop*> (o);
            ++l->deliveries;
            l->holder->call (v + 1.0);
        }
    } loop;

    dynamic_base_holder holder;
    loop.holder = &holder;
    holder.setParameter (nullptr, new dynamic_base (&loop, Loop::receive));
    EXPECT_EQ (loop.deliveries, 2);

    loop.deliveries = 0;
    holder.call (0.0);
    EXPECT_EQ (loop.deliveries, 2);
    holder.setParameter (nullptr, nullptr);
}

TEST (DynamicParameters, HolderCallsNeverTouchTheHeap)
{
    dynamic_base_holder holder;
    Recorder r;
    // Room for the value sent by setParameter and the 1000 that follow, so the vector does not
    // grow. The counter starts after setParameter because creating the target allocates.
    r.values.reserve (2000);
    holder.setParameter (nullptr, new dynamic_base (&r, Recorder::receive));

    taiv::test::ScopedAllocationCounter counter;

    for (int i = 0; i < 1000; ++i)
        holder.call (i * 0.001);

    EXPECT_EQ (counter.getNumHeapCalls(), 0u);
}

TEST (DynamicParameters, SwapsWhileAnotherThreadCalls)
{
    dynamic_base_holder holder;
    std::atomic<int> received { 0 };
    std::atomic<bool> stop { false };

    std::thread audio ([&]
    {
        while (! stop.load())
            holder.call (0.5);
    });

    for (int i = 0; i < 200; ++i)
        holder.setParameter (nullptr, new dynamic_base (&received, [] (void* o, double) { static_cast<std::atomic<int>*> (o)->fetch_add (1); }));

    stop = true;
    audio.join();
    holder.call (0.7);

    // Each swap sends the stored value to its new target, so 200 swaps give at least 200
    // deliveries, however often the other thread got through.
    EXPECT_GE (received.load(), 200);
    EXPECT_EQ (holder.getDisplayValue(), 0.7);
}

TEST (NodeFlags, RegistryRecordsFlagsAndUnscaledParameters)
{
    // Adding the same flag twice must do no harm. Entries use the node id without its factory, as
    // getNodeIdFromPath returns it.
    NodeFlagRegistry::addNodeId ("send", "IsRoutingNode");
    NodeFlagRegistry::addNodeId ("send", "IsRoutingNode");
    EXPECT_TRUE (NodeFlagRegistry::hasFlag ("send", "IsRoutingNode"));
    EXPECT_FALSE (NodeFlagRegistry::hasFlag ("receive", "IsRoutingNode"));

    NodeFlagRegistry::addUnscaledParameter ("pma_unscaled", "Value");
    EXPECT_TRUE (NodeFlagRegistry::isUnscaledParameter ("pma_unscaled", "Value"));
    EXPECT_FALSE (NodeFlagRegistry::isUnscaledParameter ("pma_unscaled", "Add"));
    EXPECT_EQ (NodeFlagRegistry::getNodeIdFromPath ("control.pma_unscaled"), "pma_unscaled");
}
