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

#include <gtest/gtest.h>

#include <thread>

namespace taiv::test
{
namespace
{
constexpr float earlier = 30.0f, later = 90.0f;

/** The knob heard, with two places the record gave in order (one, where
    `onePlace`), the knob at the later set's value. */
struct TwoSetsOfTheKnob : public ALoggingKnobHeard
{
    explicit TwoSetsOfTheKnob (bool onePlace = false)
        : earlierPlace (road.stampRequest()), laterPlace (onePlace ? earlierPlace : road.stampRequest())
    {
        if (component != nullptr)
            component->setValue (later);
    }

    void reportOnAThreadOfItsOwn (float value, juce::uint64 place)
    {
        std::thread ([&] { knob.setParameterNotifyingHost (index, value, place); }).join();
    }

    const juce::uint64 earlierPlace, laterPlace;
};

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

class AReportOfAnEarlierSetMadeLaterStill : public ::testing::Test, public TwoSetsOfTheKnob
{
};
} // namespace

TEST_P (AReportOfAnEarlierSetMadeLater, LeavesTheHostAtTheLaterSetsValue)
{
    // The record placed the earlier set first; the knob ends at the later one.
    TwoSetsOfTheKnob k (GetParam().onePlace);
    ASSERT_NE (k.component, nullptr);

    k.reportOnAThreadOfItsOwn (later, k.laterPlace);

    if (GetParam().laterToldFirst)
        k.knob.deliverPendingReport();

    k.reportOnAThreadOfItsOwn (earlier, k.earlierPlace);
    k.knob.deliverPendingReport();
    pumpMessages();

    const auto [told, heard] = k.heardSince();
    EXPECT_NEAR (heard, later / 100.0f, 1.0e-6) << "the host heard: " << told;
    k.expectNothingWaitingAndTheKnobAt (later);
}

INSTANTIATE_TEST_SUITE_P (Cases, AReportOfAnEarlierSetMadeLater,
                          ::testing::Values (EarlierSetCase { "BothWaitingForOneTick", false },
                                             EarlierSetCase { "TheLaterToldFirst", true },
                                             EarlierSetCase { "OfOnePlaceBothWaitingForOneTick", false, true },
                                             EarlierSetCase { "OfOnePlaceTheLaterToldFirst", true, true }),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST_P (AReportWrittenIntoTheSlotBesideAnother, LeavesTheHostAtTheLaterSetsValue)
{
    TwoSetsOfTheKnob k;
    ASSERT_NE (k.component, nullptr);

    const auto held = GetParam().laterHeld ? std::pair { later, k.laterPlace } : std::pair { earlier, k.earlierPlace };
    const auto other = GetParam().laterHeld ? std::pair { earlier, k.earlierPlace } : std::pair { later, k.laterPlace };

    // One thread is held as it writes its report into the slot; the other
    // writes its own whole meanwhile.
    {
        AReportHeldAtAHook writing (ScriptedControlAudioParameter::asItsReportGoesIntoTheSlot, held.first / 100.0f);
        std::thread writer ([&] { k.knob.setParameterNotifyingHost (k.index, held.first, held.second); });
        writing.untilHeld ("the report held as it goes into the slot");

        k.reportOnAThreadOfItsOwn (other.first, other.second);

        writing.letGo();
        writer.join();
    }

    k.knob.deliverPendingReport();
    pumpMessages();

    const auto [told, heard] = k.heardSince();
    EXPECT_NEAR (heard, later / 100.0f, 1.0e-6) << "the host heard: " << told;
    k.expectNothingWaitingAndTheKnobAt (later);
}

INSTANTIATE_TEST_SUITE_P (Cases, AReportWrittenIntoTheSlotBesideAnother,
                          ::testing::Values (WrittenAtOnceCase { "TheLaterSetsReportHeld", true },
                                             WrittenAtOnceCase { "TheEarlierSetsReportHeld", false }),
                          [] (const auto& info) { return std::string (info.param.name); });

// The earlier set's report left the slot to the later one's and its tick
// told what the knob holds: the later set is told by then, and a report of
// the earlier one made after it on the message thread tells the host
// nothing older.
TEST_F (AReportOfAnEarlierSetMadeLaterStill, LeavesTheHostAtWhatTheKnobHoldsOnceItWasToldThat)
{
    ASSERT_NE (component, nullptr);

    reportOnAThreadOfItsOwn (later, laterPlace);
    reportOnAThreadOfItsOwn (earlier, earlierPlace);
    knob.deliverPendingReport();
    pumpMessages();

    const auto [toldFirst, heardFirst] = heardSince();
    EXPECT_NEAR (heardFirst, later / 100.0f, 1.0e-6) << "the host heard: " << toldFirst;

    knob.setParameterNotifyingHost (index, earlier, earlierPlace);
    pumpMessages();

    const auto told = heardSince().first;
    EXPECT_TRUE (told.isEmpty()) << "the host heard after it: " << told;
    expectNothingWaitingAndTheKnobAt (later);
}

// The earlier set's report comes on the message thread after a later set
// without changed() (no report of its own) and the host's read of it: the
// host holds what it read, and the earlier set's value told would leave it
// holding that one while the knob holds the later.
TEST_F (AReportOfAnEarlierSetMadeLaterStill, TellsTheHostNothingOlderThanWhatItReadSince)
{
    ASSERT_NE (component, nullptr);

    std::thread ([&] { EXPECT_NEAR (knob.getValue(), later / 100.0f, 1.0e-6) << "what the host read"; }).join();
    (void) heardSince();

    knob.setParameterNotifyingHost (index, earlier, earlierPlace);
    pumpMessages();

    const auto told = heardSince().first;
    EXPECT_TRUE (told.isEmpty()) << "the host heard after its read: " << told;
    expectNothingWaitingAndTheKnobAt (later);
}

} // namespace taiv::test
