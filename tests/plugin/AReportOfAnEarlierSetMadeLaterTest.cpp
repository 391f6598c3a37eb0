// Two threads report one knob: the report of the set the record placed
// earlier may reach the slot after the later set's, before the tick takes
// either. The host then hears the later set's value, which the knob holds,
// never the earlier one over it.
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
struct EarlierSetCase
{
    const char* name;
    bool laterToldFirst; // the later set's report has its tick before the earlier one's comes
};

class AReportOfAnEarlierSetMadeLater : public ::testing::TestWithParam<EarlierSetCase>
{
};
} // namespace

TEST_P (AReportOfAnEarlierSetMadeLater, LeavesTheHostAtTheLaterSetsValue)
{
    constexpr float earlier = 30.0f, later = 90.0f;

    ALoggingKnobHeard k;
    auto& knob = k.knob;
    auto& road = k.road;
    auto* component = k.component;
    const auto index = k.index;
    ASSERT_NE (component, nullptr);

    // The record placed the earlier set first; the knob ends at the later one.
    const auto earlierPlace = road.stampRequest();
    const auto laterPlace = road.stampRequest();
    component->setValue (later);

    std::thread ([&] { knob.setParameterNotifyingHost (index, later, laterPlace); }).join();

    if (GetParam().laterToldFirst)
        knob.deliverPendingReport();

    std::thread ([&] { knob.setParameterNotifyingHost (index, earlier, earlierPlace); }).join();
    knob.deliverPendingReport();
    pumpMessages();

    const auto [told, heard] = k.heardSince();
    EXPECT_NEAR (heard, later / 100.0f, 1.0e-6) << "the host heard: " << told;
    EXPECT_FALSE (knob.isReportPending());
    EXPECT_NEAR (knob.getValueAskedLast(), later / 100.0f, 1.0e-6) << "the knob";
}

INSTANTIATE_TEST_SUITE_P (Cases, AReportOfAnEarlierSetMadeLater,
                          ::testing::Values (EarlierSetCase { "BothWaitingForOneTick", false },
                                             EarlierSetCase { "TheLaterToldFirst", true }),
                          [] (const auto& info) { return std::string (info.param.name); });

} // namespace taiv::test
