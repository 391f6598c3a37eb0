// Two threads report one knob: the report of the set the record placed
// earlier may reach the slot after the later set's, before the tick takes
// either. The host then hears the later set's value, which the knob holds,
// never the earlier one over it. So does it where the two reports are
// written into the slot at the same moment, one thread held as it writes.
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
struct EarlierSetCase
{
    const char* name;
    bool laterToldFirst; // the later set's report has its tick before the earlier one's comes
    bool onePlace = false; // the record gave both sets one place (a script's sets take the last stamp)
};

class AReportOfAnEarlierSetMadeLater : public ::testing::TestWithParam<EarlierSetCase>
{
};

struct WrittenAtOnceCase
{
    const char* name;
    bool laterHeld; // the thread held as it writes reports the later set; else the earlier
};

class AReportWrittenIntoTheSlotBesideAnother : public ::testing::TestWithParam<WrittenAtOnceCase>
{
};

std::atomic<float> writerToHold { -1.0f };

// 0 until the writer comes, 1 while held, 2 once let go.
std::atomic<int> heldWriter { 0 };

void holdTheWriter (const ScriptedControlAudioParameter&, float value)
{
    if (std::abs (value - writerToHold.load()) > 1.0e-6f || heldWriter.load() != 0)
        return;

    heldWriter.store (1);

    while (heldWriter.load() != 2)
        std::this_thread::yield();
}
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
    const auto laterPlace = GetParam().onePlace ? earlierPlace : road.stampRequest();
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
                                             EarlierSetCase { "TheLaterToldFirst", true },
                                             EarlierSetCase { "OfOnePlaceBothWaitingForOneTick", false, true },
                                             EarlierSetCase { "OfOnePlaceTheLaterToldFirst", true, true }),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST_P (AReportWrittenIntoTheSlotBesideAnother, LeavesTheHostAtTheLaterSetsValue)
{
    constexpr float earlier = 30.0f, later = 90.0f;

    ALoggingKnobHeard k;
    auto& knob = k.knob;
    auto& road = k.road;
    auto* component = k.component;
    const auto index = k.index;
    ASSERT_NE (component, nullptr);

    const auto earlierPlace = road.stampRequest();
    const auto laterPlace = road.stampRequest();
    component->setValue (later);

    const auto held = GetParam().laterHeld ? std::pair { later, laterPlace } : std::pair { earlier, earlierPlace };
    const auto other = GetParam().laterHeld ? std::pair { earlier, earlierPlace } : std::pair { later, laterPlace };

    // One thread is held as it writes its report into the slot; the other
    // writes its own whole meanwhile.
    heldWriter.store (0);
    writerToHold.store (held.first / 100.0f);
    ScriptedControlAudioParameter::asItsReportGoesIntoTheSlot.store (&holdTheWriter);
    std::thread writer ([&] { knob.setParameterNotifyingHost (index, held.first, held.second); });

    {
        const Watchdog watchdog ("the report held as it goes into the slot", 60);

        while (heldWriter.load() != 1)
            std::this_thread::yield();
    }

    std::thread ([&] { knob.setParameterNotifyingHost (index, other.first, other.second); }).join();

    heldWriter.store (2);
    writer.join();
    ScriptedControlAudioParameter::asItsReportGoesIntoTheSlot.store (nullptr);
    knob.deliverPendingReport();
    pumpMessages();

    const auto [told, heard] = k.heardSince();
    EXPECT_NEAR (heard, later / 100.0f, 1.0e-6) << "the host heard: " << told;
    EXPECT_FALSE (knob.isReportPending());
    EXPECT_NEAR (knob.getValueAskedLast(), later / 100.0f, 1.0e-6) << "the knob";
}

INSTANTIATE_TEST_SUITE_P (Cases, AReportWrittenIntoTheSlotBesideAnother,
                          ::testing::Values (WrittenAtOnceCase { "TheLaterSetsReportHeld", true },
                                             WrittenAtOnceCase { "TheEarlierSetsReportHeld", false }),
                          [] (const auto& info) { return std::string (info.param.name); });

// The earlier set's report left the slot to the later one's and its tick
// told what the knob holds: the later set is told by then, and a report of
// the earlier one made after it on the message thread tells the host
// nothing older.
TEST (AReportOfAnEarlierSetMadeLaterStill, LeavesTheHostAtWhatTheKnobHoldsOnceItWasToldThat)
{
    constexpr float earlier = 30.0f, later = 90.0f;

    ALoggingKnobHeard k;
    auto& knob = k.knob;
    auto& road = k.road;
    auto* component = k.component;
    const auto index = k.index;
    ASSERT_NE (component, nullptr);

    const auto earlierPlace = road.stampRequest();
    const auto laterPlace = road.stampRequest();
    component->setValue (later);

    std::thread ([&] { knob.setParameterNotifyingHost (index, later, laterPlace); }).join();
    std::thread ([&] { knob.setParameterNotifyingHost (index, earlier, earlierPlace); }).join();
    knob.deliverPendingReport();
    pumpMessages();

    const auto [toldFirst, heardFirst] = k.heardSince();
    EXPECT_NEAR (heardFirst, later / 100.0f, 1.0e-6) << "the host heard: " << toldFirst;

    knob.setParameterNotifyingHost (index, earlier, earlierPlace);
    pumpMessages();

    const auto [told, heard] = k.heardSince();
    EXPECT_TRUE (told.isEmpty()) << "the host heard after it: " << told;
    EXPECT_FALSE (knob.isReportPending());
    EXPECT_NEAR (knob.getValueAskedLast(), later / 100.0f, 1.0e-6) << "the knob";
}

// The earlier set's report comes on the message thread after a later set
// without changed() (no report of its own) and the host's read of it: the
// host holds what it read, and the earlier set's value told would leave it
// holding that one while the knob holds the later.
TEST (AReportOfAnEarlierSetMadeLaterStill, TellsTheHostNothingOlderThanWhatItReadSince)
{
    constexpr float earlier = 30.0f, later = 90.0f;

    ALoggingKnobHeard k;
    auto& knob = k.knob;
    auto& road = k.road;
    auto* component = k.component;
    const auto index = k.index;
    ASSERT_NE (component, nullptr);

    const auto earlierPlace = road.stampRequest();
    (void) road.stampRequest();
    component->setValue (later);
    std::thread ([&] { EXPECT_NEAR (knob.getValue(), later / 100.0f, 1.0e-6) << "what the host read"; }).join();
    (void) k.heardSince();

    knob.setParameterNotifyingHost (index, earlier, earlierPlace);
    pumpMessages();

    const auto told = k.heardSince().first;
    EXPECT_TRUE (told.isEmpty()) << "the host heard after its read: " << told;
    EXPECT_FALSE (knob.isReportPending());
    EXPECT_NEAR (knob.getValueAskedLast(), later / 100.0f, 1.0e-6) << "the knob";
}

} // namespace taiv::test
