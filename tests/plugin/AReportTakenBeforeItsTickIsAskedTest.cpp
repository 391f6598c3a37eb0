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

#include <gtest/gtest.h>

#include <thread>

namespace taiv::test
{
namespace
{
class AReportTakenBeforeItsTickIsAsked : public ::testing::Test, public ALoggingKnobHeard
{
};
} // namespace

TEST_F (AReportTakenBeforeItsTickIsAsked, TellsTheHostNothingAfterANewerValueWasTold)
{
    constexpr float earlier = 30.0f, taken = 60.0f, newer = 90.0f;

    ASSERT_NE (component, nullptr);

    // The earlier report waits and asks its tick.
    component->setValue (earlier);
    std::thread ([&] { knob.setParameterNotifyingHost (index, earlier, road.stampRequest()); }).join();
    ASSERT_TRUE (knob.isReportPending());

    // The later one is in the slot, its tick not asked yet.
    AReportHeldAtAHook beforeItsTick (ScriptedControlAudioParameter::beforeItsTickIsAsked, taken / 100.0f);
    component->setValue (taken);
    std::thread later ([&] { knob.setParameterNotifyingHost (index, taken, road.stampRequest()); });
    beforeItsTick.untilHeld ("the later report held before its tick is asked");

    // The earlier report's tick takes it, then the user's drag is told at once.
    knob.deliverPendingReport();
    component->setValue (newer);
    knob.setParameterNotifyingHost (index, newer, road.stampRequest());
    (void) heardSince();

    beforeItsTick.letGo();
    later.join();
    knob.deliverPendingReport();
    pumpMessages();

    const auto toldAfter = heardSince().first;
    EXPECT_TRUE (toldAfter.isEmpty()) << "the host, told the newer value, heard after it: " << toldAfter;
    expectNothingWaitingAndTheKnobAt (newer);
}

TEST_F (AReportTakenBeforeItsTickIsAsked, TellsTheHostNothingOlderOnceWhatTheKnobHoldsWasTold)
{
    constexpr float earlier = 30.0f, taken = 60.0f, loaded = 90.0f;

    ASSERT_NE (component, nullptr);

    // A set placed before the one whose report goes into the slot, its
    // report not made yet (its callback still to run on the message thread).
    const auto earlierPlace = road.stampRequest();

    // The later set's report is in the slot, its tick not asked yet.
    AReportHeldAtAHook beforeItsTick (ScriptedControlAudioParameter::beforeItsTickIsAsked, taken / 100.0f);
    component->setValue (taken);
    std::thread report ([&] { knob.setParameterNotifyingHost (index, taken, road.stampRequest()); });
    beforeItsTick.untilHeld ("the report held before its tick is asked");

    // A load sets the knob quietly, and its end tells the host what it holds;
    // the earlier set's report comes after it on the message thread.
    component->setValue (loaded);
    knob.tellTheHostWhatItHolds (index);
    const auto [toldAtTheEnd, heardAtTheEnd] = heardSince();
    EXPECT_NEAR (heardAtTheEnd, loaded / 100.0f, 1.0e-6) << "the host heard at the load's end: " << toldAtTheEnd;

    knob.setParameterNotifyingHost (index, earlier, earlierPlace);
    const auto toldOfTheEarlier = heardSince().first;
    EXPECT_TRUE (toldOfTheEarlier.isEmpty()) << "the host, told what the knob holds, heard the earlier set's report: " << toldOfTheEarlier;

    beforeItsTick.letGo();
    report.join();
    knob.deliverPendingReport();
    pumpMessages();

    const auto toldAfter = heardSince().first;
    EXPECT_TRUE (toldAfter.isEmpty()) << "the host, told what the knob holds, heard at the report's own tick: " << toldAfter;
    expectNothingWaitingAndTheKnobAt (loaded);
}

} // namespace taiv::test
