// A preset load tells the host, on the message thread once it is over, what
// each knob it changed holds, unless the host holds that already. The host's
// automation moves the knob just after the report read it (from a thread of
// its own, or inside its process call): what was read is older than the
// host's value then, and told it would come back to the host as the plug-in's
// edit and beat its newer value in what the plug-in notes the host holds.
// Once the road is idle the host was told none of its own values back, and
// the knob, the host's parameter, what the host holds, the script's last
// callback and the next save hold the host's newest value.
#include "tests/plugin/TheHostMovesAtAHook.h"

namespace taiv::test::aLoadsReportMeetsTheHostsMove
{
namespace
{
// The host's values are odd hundredths, the preset's even.
constexpr float atFirst = 0.11f, ofThePreset = 0.42f, hostsAfterTheLoad = 0.23f, movedAsItIsRead = 0.37f;

/** What the host does between the load's end and its report on the message
    thread, and the value the report reads then. */
struct Before
{
    const char* name;
    float readAt;
    std::function<void (HostCopy&)> act;
};

std::vector<Before> befores()
{
    return {
        { "nothing: the report reads the load's value", ofThePreset,
          [] (HostCopy&) {} },
        { "the host sets its value after the load's", hostsAfterTheLoad,
          [] (HostCopy& host) { std::thread ([&host] { host.set (0, hostsAfterTheLoad); }).join(); } },
    };
}

/** The load's end on the message thread, and a report it left waiting. */
void deliverTheLoadsReport (FacePlugin& p, ScriptedControlAudioParameter& knob)
{
    p.plugin->getLockFreeDispatcher().timerCallback();
    pumpMessages();
    knob.deliverPendingReport();
}
} // namespace

// Each of the host's doings before the report, each place it moves the knob
// from as the report read it.
TEST (ALoadsReportMeetsTheHostsMove, TheHostIsToldNoneOfItsOwnValuesAndHoldsItsNewestEverywhere)
{
    for (const auto& before : befores())
    {
        for (const auto& by : hostsKnobSets)
        {
            SCOPED_TRACE (juce::String (before.name) + ", moved by " + by.name);
            FacePlugin p (FacePlugin::knobFace (true));
            ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
            auto& knob = scriptedParameterNamed (p, "Knob");
            theHostsKnobAt (p, atFirst);
            const auto preset = presetWithTheKnobAt (p, ofThePreset);
            HostCopy host (p, { "Knob" });
            HostEar ear;
            p.plugin->addListener (&ear);
            forgetWhatTheHostHeard (p, ear);

            // The load runs to its end; its report waits for the message thread.
            p.plugin->getUserPresetHandler().loadUserPreset (preset, false);

            for (int i = 0; i < 3; ++i)
                p.waitForTheScriptThread();

            p.waitForTheLoadingThread();

            {
                const TheHostMovesAtAHook moved (ScriptedControlAudioParameter::onceWhatItHoldsIsRead, knob, host, by, before.readAt, movedAsItIsRead);
                before.act (host);
                deliverTheLoadsReport (p, knob);
                EXPECT_EQ (TheHostMovesAtAHook::moves.load(), 1) << "the host's move as the report read the knob";
                EXPECT_EQ (TheHostMovesAtAHook::heapCallsOfTheMove.load(), 0u) << "heap calls of the move";
            }

            expectTheHostsMoveHeldEverywhere (p, ear, host, knob, movedAsItIsRead);
            p.plugin->removeListener (&ear);
        }
    }
}

} // namespace taiv::test::aLoadsReportMeetsTheHostsMove
