// A report made off the message thread is in its slot before it asks the
// tick; the tick an earlier report asked may take it first. Told then, and a
// newer value told after it at once (the user's drag), the tick it asks at
// last tells the host nothing: its value again would leave the host holding
// it while the knob holds the newer one. So does it, and so does a report of
// a set placed before its own made later, where what the knob holds was
// told at once (a load's end, which set it quietly) while it waited to ask
// its tick.
#include "core/threads/JavascriptThreadPool.h"
#include "scripting/interface_ui/ScriptedControlAudioParameter.h"
#include "tests/plugin/FacePlugin.h"
#include "tests/plugin/TrafficFixtures.h"
#include "tests/support/HostEar.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/Watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace taiv::test
{
namespace
{
std::atomic<float> valueToHold { -1.0f };

// 0 until the report comes, 1 while held, 2 once let go.
std::atomic<int> heldReport { 0 };

void holdTheReport (const ScriptedControlAudioParameter&, float value)
{
    if (std::abs (value - valueToHold.load()) > 1.0e-6f || heldReport.load() != 0)
        return;

    heldReport.store (1);

    while (heldReport.load() != 2)
        std::this_thread::yield();
}
} // namespace

TEST (AReportTakenBeforeItsTickIsAsked, TellsTheHostNothingAfterANewerValueWasTold)
{
    constexpr float earlier = 30.0f, taken = 60.0f, newer = 90.0f;

    ALoggingKnobHeard k;
    auto& knob = k.knob;
    auto& road = k.road;
    auto* component = k.component;
    const auto index = k.index;
    ASSERT_NE (component, nullptr);

    // The earlier report waits and asks its tick.
    component->setValue (earlier);
    std::thread ([&] { knob.setParameterNotifyingHost (index, earlier, road.stampRequest()); }).join();
    ASSERT_TRUE (knob.isReportPending());

    // The later one is in the slot, its tick not asked yet.
    heldReport.store (0);
    valueToHold.store (taken / 100.0f);
    ScriptedControlAudioParameter::beforeItsTickIsAsked.store (&holdTheReport);
    component->setValue (taken);
    std::thread later ([&] { knob.setParameterNotifyingHost (index, taken, road.stampRequest()); });

    {
        const Watchdog watchdog ("the later report held before its tick is asked", 60);

        while (heldReport.load() != 1)
            std::this_thread::yield();
    }

    // The earlier report's tick takes it, then the user's drag is told at once.
    knob.deliverPendingReport();
    component->setValue (newer);
    knob.setParameterNotifyingHost (index, newer, road.stampRequest());
    (void) k.heardSince();

    heldReport.store (2);
    later.join();
    ScriptedControlAudioParameter::beforeItsTickIsAsked.store (nullptr);
    knob.deliverPendingReport();
    pumpMessages();

    const auto toldAfter = k.heardSince().first;
    EXPECT_TRUE (toldAfter.isEmpty()) << "the host, told the newer value, heard after it: " << toldAfter;
    EXPECT_FALSE (knob.isReportPending());
    EXPECT_NEAR (knob.getValueAskedLast(), newer / 100.0f, 1.0e-6) << "the knob";
}

TEST (AReportTakenBeforeItsTickIsAsked, TellsTheHostNothingOlderOnceWhatTheKnobHoldsWasTold)
{
    constexpr float earlier = 30.0f, taken = 60.0f, loaded = 90.0f;

    ALoggingKnobHeard k;
    auto& knob = k.knob;
    auto& road = k.road;
    auto* component = k.component;
    const auto index = k.index;
    ASSERT_NE (component, nullptr);

    // A set placed before the one whose report goes into the slot, its
    // report not made yet (its callback still to run on the message thread).
    const auto earlierPlace = road.stampRequest();

    // The later set's report is in the slot, its tick not asked yet.
    heldReport.store (0);
    valueToHold.store (taken / 100.0f);
    ScriptedControlAudioParameter::beforeItsTickIsAsked.store (&holdTheReport);
    component->setValue (taken);
    std::thread report ([&] { knob.setParameterNotifyingHost (index, taken, road.stampRequest()); });

    {
        const Watchdog watchdog ("the report held before its tick is asked", 60);

        while (heldReport.load() != 1)
            std::this_thread::yield();
    }

    // A load sets the knob quietly, and its end tells the host what it holds;
    // the earlier set's report comes after it on the message thread.
    component->setValue (loaded);
    knob.tellTheHostWhatItHolds (index);
    const auto [toldAtTheEnd, heardAtTheEnd] = k.heardSince();
    EXPECT_NEAR (heardAtTheEnd, loaded / 100.0f, 1.0e-6) << "the host heard at the load's end: " << toldAtTheEnd;

    knob.setParameterNotifyingHost (index, earlier, earlierPlace);
    const auto toldOfTheEarlier = k.heardSince().first;
    EXPECT_TRUE (toldOfTheEarlier.isEmpty()) << "the host, told what the knob holds, heard the earlier set's report: " << toldOfTheEarlier;

    heldReport.store (2);
    report.join();
    ScriptedControlAudioParameter::beforeItsTickIsAsked.store (nullptr);
    knob.deliverPendingReport();
    pumpMessages();

    const auto toldAfter = k.heardSince().first;
    EXPECT_TRUE (toldAfter.isEmpty()) << "the host, told what the knob holds, heard at the report's own tick: " << toldAfter;
    EXPECT_FALSE (knob.isReportPending());
    EXPECT_NEAR (knob.getValueAskedLast(), loaded / 100.0f, 1.0e-6) << "the knob";
}

} // namespace taiv::test
