// A script asks for its knob's callback again on the road (changed(), as its
// timer does beside a host's automation) while the knob holds the host's own
// value: the callback's report of that value waits for the message thread,
// where the host holds it, and tells nothing. The host's automation moves the
// knob on just as the report leaves its slot (from a thread of its own, or
// inside its process call): told then, the older value would come back to
// the host as the plug-in's edit and beat its newer value in what the
// plug-in notes the host holds. Once the road is idle the host was told none
// of its own values back, and the knob, the host's parameter, what the host
// holds, the script's last callback and the next save hold its newest value.
#include "tests/plugin/TheHostMovesAtAHook.h"

namespace taiv::test::aCallbacksReportOfTheHostsValueMeetsItsNextMove
{
namespace
{
// The host's values are odd hundredths.
constexpr float hostsAtFirst = 0.11f, hostsNext = 0.23f;

/** The script asks for the knob's callback on the road, under its lock, as
    its own code would; returns once it ran. */
void theScriptAsksForTheCallbackOnTheRoad (FacePlugin& p)
{
    p.plugin->getJavascriptThreadPool().runOnRoadAndWait ([&p]
    {
        const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);
        p.component<ScriptingApi::Content::ScriptComponent> ("Knob").changed();
    });

    // A callback asked by changed() may wait for the updater's tick.
    p.plugin->getGlobalUIUpdater()->timerCallback();
    p.waitForTheScriptThread();
}
} // namespace

// Each place the host moves the knob from as the report leaves its slot.
TEST (ACallbacksReportOfTheHostsValueMeetsItsNextMove, TheHostIsToldNoneOfItsOwnValuesAndHoldsItsNewestEverywhere)
{
    for (const auto& by : hostsKnobSets)
    {
        SCOPED_TRACE (by.name);
        FacePlugin p (FacePlugin::knobFace (true));
        ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
        auto& knob = scriptedParameterNamed (p, "Knob");
        theHostsKnobAt (p, hostsAtFirst);
        HostCopy host (p, { "Knob" });
        HostEar ear;
        p.plugin->addListener (&ear);
        forgetWhatTheHostHeard (p, ear);

        theScriptAsksForTheCallbackOnTheRoad (p);
        EXPECT_TRUE (knob.isReportPending()) << "the callback's report, waiting for the message thread";

        {
            const TheHostMovesAtAHook moved (ScriptedControlAudioParameter::asAReportLeavesItsSlot, knob, host, by, hostsAtFirst, hostsNext);
            knob.deliverPendingReport();
            EXPECT_EQ (TheHostMovesAtAHook::moves.load(), 1) << "the host's move as the report left its slot";
            EXPECT_EQ (TheHostMovesAtAHook::heapCallsOfTheMove.load(), 0u) << "heap calls of the move";
        }

        expectTheHostsMoveHeldEverywhere (p, ear, host, knob, hostsNext);
        p.plugin->removeListener (&ear);
    }
}

} // namespace taiv::test::aCallbacksReportOfTheHostsValueMeetsItsNextMove
