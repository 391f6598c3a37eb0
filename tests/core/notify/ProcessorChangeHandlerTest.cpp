/*
 * Checks how a module change waits for the message loop, merges with later ones and reaches the
 * listeners together with its module. A newer change replaces the waiting one, a delivery sets the
 * pending type back to Nothing, and a null or deleted module leads to no call. Recorder keeps each
 * event it is told, and its onCall hook lets a test send again from inside a delivery.
 */
#include "modules/ProcessorChangeHandler.h"
#include "modules/Processor.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <functional>

using namespace taiv;
using Type = ProcessorChangeHandler::EventType;

namespace
{
struct Recorder : public ProcessorChangeHandler::Listener
{
    void moduleListChanged (Processor* p, Type t) override
    {
        // Stored before onCall runs, so the hook already finds the current event in got and can
        // tell the first call by its size.
        got.push_back ({ p, t });
        if (onCall)
            onCall();
    }

    std::vector<std::pair<Processor*, Type>> got;
    std::function<void()> onCall;
};

TEST (ProcessorChangeHandler, ChangesBeforeTheDeliveryMergeIntoTheLast)
{
    ProcessorChangeHandler h (nullptr);
    Processor a (nullptr), b (nullptr);
    Recorder r;
    h.addProcessorChangeListener (&r);

    h.sendProcessorChangeMessage (&a, Type::ProcessorBypassed);
    h.sendProcessorChangeMessage (&b, Type::ProcessorRenamed);
    EXPECT_TRUE (r.got.empty());

    taiv::test::pumpMessages();
    ASSERT_EQ (r.got.size(), 1u);
    // Only the later pair survives; the bypass of a is dropped with both its module and its type.
    EXPECT_EQ (r.got[0].first, &b);
    EXPECT_EQ (r.got[0].second, Type::ProcessorRenamed);
    EXPECT_EQ (h.getPendingType(), Type::Nothing);
}

TEST (ProcessorChangeHandler, NullModuleDeliversNothingAndKeepsThePendingState)
{
    ProcessorChangeHandler h (nullptr);
    Recorder r;
    h.addProcessorChangeListener (&r);

    h.sendProcessorChangeMessage (nullptr, Type::RebuildModuleList);
    taiv::test::pumpMessages();

    EXPECT_TRUE (r.got.empty());
    EXPECT_EQ (h.getPendingType(), Type::RebuildModuleList);
}

TEST (ProcessorChangeHandler, ModuleDeletedBeforeTheDeliveryIsNeverHandedOut)
{
    ProcessorChangeHandler h (nullptr);
    Recorder r;
    h.addProcessorChangeListener (&r);

    auto p = std::make_unique<Processor> (nullptr);
    h.sendProcessorChangeMessage (p.get(), Type::RebuildModuleList);
    // The pointer passed in is dead from here on. No call at all is expected, not even one with a
    // null module.
    p.reset();

    taiv::test::pumpMessages();
    EXPECT_TRUE (r.got.empty());
}

TEST (ProcessorChangeHandler, DeletedListenerIsDroppedAndNotCalled)
{
    ProcessorChangeHandler h (nullptr);
    Processor p (nullptr);
    Recorder kept;
    auto gone = std::make_unique<Recorder>();
    h.addProcessorChangeListener (gone.get());
    h.addProcessorChangeListener (&kept);
    gone.reset();

    h.sendProcessorChangeMessage (&p, Type::RebuildModuleList);
    taiv::test::pumpMessages();

    EXPECT_EQ (kept.got.size(), 1u);
}

TEST (ProcessorChangeHandler, ChangeSentDuringADeliveryIsDeliveredNext)
{
    ProcessorChangeHandler h (nullptr);
    Processor a (nullptr), b (nullptr);
    Recorder r;
    r.onCall = [&]
    {
        // Sends during the first call only; without this test each delivery would ask for another
        // one.
        if (r.got.size() == 1)
            h.sendProcessorChangeMessage (&b, Type::ProcessorBypassed);
    };
    h.addProcessorChangeListener (&r);

    h.sendProcessorChangeMessage (&a, Type::RebuildModuleList);
    // Pumped twice, because the change sent inside the first delivery may need a pass of its own.
    taiv::test::pumpMessages();
    taiv::test::pumpMessages();

    ASSERT_EQ (r.got.size(), 2u);
    EXPECT_EQ (r.got[1].first, &b);
    EXPECT_EQ (r.got[1].second, Type::ProcessorBypassed);
}

TEST (ProcessorChangeHandler, RemovedListenerIsNotCalled)
{
    ProcessorChangeHandler h (nullptr);
    Processor p (nullptr);
    Recorder r;
    h.addProcessorChangeListener (&r);
    // Added twice but removed once: a single removal must be enough to end the calls.
    h.addProcessorChangeListener (&r);
    h.removeProcessorChangeListener (&r);

    h.sendProcessorChangeMessage (&p, Type::RebuildModuleList);
    taiv::test::pumpMessages();
    EXPECT_TRUE (r.got.empty());
}

} // namespace
