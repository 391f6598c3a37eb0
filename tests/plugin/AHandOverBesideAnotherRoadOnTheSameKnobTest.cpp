// The host's value handed over while another road works on the same knob,
// each step held where a busy machine may hold its thread: while the value
// is on its way to the knob the host reads that value, also after an edit's
// report went past its look for hand-overs and handed its own value back;
// and of two host threads, the one handed over last gives the script its
// last callback, also where the earlier one looked at the record before the
// later one wrote it and ran its callback after it.
#include "core/notify/LockfreeAsyncUpdater.h"
#include "core/threads/HostAudioCallback.h"
#include "tests/plugin/KnobMovedDuringATask.h"
#include "tests/plugin/TrafficFixtures.h"

namespace taiv::test::aHandOverBesideAnotherRoad
{
namespace
{
/** Where on its thread a host's hand-over waits until let go: once stamped
    (its place in the road's order taken), or once counted on its way and
    before its stamp. */
enum class HandOverPoint
{
    onceStamped,
    beforeItsStamp
};

/** While it lives, the host's value of this size waits at that point on its
    thread until let go. */
template <HandOverPoint point>
struct HandOverHeld
{
    explicit HandOverHeld (float value)
    {
        valueToHold.store (value);
        holdState.store (0);
        hook().store (&holdIfItIs);
    }

    ~HandOverHeld()
    {
        holdState.store (2);
        hook().store (nullptr);
    }

    void waitUntilHeld() const
    {
        const Watchdog watchdog (point == HandOverPoint::onceStamped ? "the host value held once stamped" : "the host value held before its stamp", 60);

        while (holdState.load() != 1)
            std::this_thread::yield();
    }

    void letGo() const { holdState.store (2); }

private:
    static std::atomic<ScriptedControlAudioParameter::HandOverHold>& hook()
    {
        return point == HandOverPoint::onceStamped ? ScriptedControlAudioParameter::onceStamped : ScriptedControlAudioParameter::beforeItsStamp;
    }

    static void holdIfItIs (const ScriptedControlAudioParameter&, float value)
    {
        if (std::abs (value - valueToHold.load()) > 1.0e-6f || holdState.load() != 0)
            return;

        holdState.store (1);

        while (holdState.load() != 2)
            std::this_thread::yield();
    }

    // The value whose hand-over is held, and the hold: 0 until it comes, 1
    // while held there, 2 once let go.
    static inline std::atomic<float> valueToHold { -1.0f };
    static inline std::atomic<int> holdState { 0 };
};

using HeldOnceStamped = HandOverHeld<HandOverPoint::onceStamped>;
using HeldBeforeItsStamp = HandOverHeld<HandOverPoint::beforeItsStamp>;

// What the earlier host value's hand-over leaves on its way: a report of the
// knob, which its control callback drops, as it does any report of a change
// made before it, once it looked at the record again. Gone, it is past that look.
std::atomic<ScriptedControlAudioParameter*> reportLeftBy { nullptr };
std::atomic<float> leavesAReport { -1.0f };
std::atomic<bool> reportLeft { false };

void leaveAReport (const ScriptedControlAudioParameter&, float value)
{
    auto* parameter = reportLeftBy.load();

    if (parameter == nullptr || std::abs (value - leavesAReport.load()) > 1.0e-6f || reportLeft.exchange (true))
        return;

    // Made off the message thread: it waits there for the next tick.
    parameter->setParameterNotifyingHost (parameter->getParameterIndex(), 0.5f);
}
} // namespace

namespace
{
constexpr float editedValue = 0.4f, handedOverValue = 0.7f;

struct AfterTheEditsReport
{
    float read, knob, held;
};

/** An edit's report on the message thread looks for hand-overs on their way
    and finds none; the host's thread then hands its value over (held once
    stamped: after the report's stamp, before the host hears of the edit);
    the report tells the host the edit, whose value the host hands straight
    back on that thread. The host then reads its parameter while its own
    value is still on its way; then the road runs out. */
AfterTheEditsReport handOverBesideAnEditsReport()
{
    constexpr float before = 0.1f;
    FacePlugin p (FacePlugin::knobFace (true));
    EXPECT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
    auto& knob = theHostsKnobAt (p, before);
    HostCopy host (p, { "Knob" });

    const HeldOnceStamped held (handedOverValue);
    std::thread setting;
    AtTheFirstGesture handingOver (knob.getParameterIndex(), [&]
    {
        setting = std::thread ([&host] { host.set (0, handedOverValue); });
        held.waitUntilHeld();
    });

    p.plugin->addListener (&handingOver);
    p.faceComponent<juce::Slider> ("Knob").setValue (editedValue, juce::sendNotificationSync);

    // Told at once, or at the report's tick where the drag held the script lock.
    if (auto* scripted = dynamic_cast<ScriptedControlAudioParameter*> (&knob); ! handingOver.ran.load() && scripted != nullptr)
        scripted->deliverPendingReport();

    EXPECT_TRUE (handingOver.ran.load()) << "the edit's report";

    const auto read = knob.getValue();
    held.letGo();

    if (setting.joinable())
        setting.join();

    p.plugin->removeListener (&handingOver);
    settleTheRoad (p);
    settle (p, host);

    return { read, (float) (double) p.content().getComponentWithName ("Knob")->getValue(), host.held[0].load() };
}
} // namespace

// While its value is on its way, the host reads that value, not the edit's
// the report handed back; and its value reaches the knob.
TEST (AHandOverBesideAnotherRoad, IsWhatTheHostReadsOnceAnEditsReportHandedItsValueBack)
{
    const auto after = handOverBesideAnEditsReport();
    EXPECT_NEAR (after.read, handedOverValue, 1.0e-6) << "what the host read while its value was on its way";
    EXPECT_NEAR (after.knob, handedOverValue, 1.0e-6) << "the knob";
}

// Once its value reached the knob, what the host holds (the last it set,
// read or was told) is the knob's: handed over as it heard the edit's gesture
// begin, it is never told the older edit after it.
TEST (AHandOverBesideAnotherRoad, IsWhatTheHostHoldsOnceToldAnEditAfterItHandedItOver)
{
    EXPECT_NEAR (handOverBesideAnEditsReport().held, handedOverValue, 1.0e-6) << "what the host holds";
}

// Two host threads set the knob: the earlier value's thread looks at the
// record (nothing later there), then waits for the script lock for its
// callback, held by the later value's thread, which hands its value over
// and runs its callback within its hold (as a busy machine may let the later
// thread run its whole set first). The later value holds on the knob and in
// the script's last callback alike.
TEST (AHandOverBesideAnotherRoad, OfTwoHostThreadsTheLaterGivesTheScriptItsLastCallback)
{
    constexpr float before = 0.1f, earlier = 0.3f, later = 0.7f;
    FacePlugin p (FacePlugin::knobFace (true));
    ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
    auto& knob = theHostsKnobAt (p, before);
    auto* scripted = dynamic_cast<ScriptedControlAudioParameter*> (&knob);
    ASSERT_NE (scripted, nullptr);

    reportLeftBy.store (scripted);
    leavesAReport.store (earlier);
    reportLeft.store (false);
    ScriptedControlAudioParameter::afterTheHandOver.store (&leaveAReport);

    std::thread earlierSetting;

    std::thread ([&]
    {
        const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);
        earlierSetting = std::thread ([&knob] { knob.setValue (earlier); });

        {
            const Watchdog watchdog ("the earlier value past its look at the record", 60);

            while (! reportLeft.load() || scripted->isReportPending())
                std::this_thread::yield();
        }

        knob.setValue (later);
    }).join();

    earlierSetting.join();
    ScriptedControlAudioParameter::afterTheHandOver.store (nullptr);
    reportLeftBy.store (nullptr);
    settleTheRoad (p);

    EXPECT_NEAR ((double) p.content().getComponentWithName ("Knob")->getValue(), later, 1.0e-6) << "the knob";
    EXPECT_NEAR ((double) scriptGlobal (p, "knob"), later, 1.0e-6) << "the script's last callback";
    EXPECT_NEAR (knob.getValue(), later, 1.0e-6) << "the host's parameter";
}

// A script task on the road sets the knob within its hold of the script
// lock; meanwhile the host's automation inside its process call hands 0.3
// over, which reaches the knob, and its callback's try of the lock fails:
// the callback waits for the message thread's tick. Then the task sets the
// knob to 0.7 and asks for its callback, which runs there. The host's
// value is older than the script's set: its callback, run once the task
// let the lock go, would tell the script 0.3 last while the knob holds 0.7.
TEST (AHandOverBesideAnotherRoad, WhoseCallbackWaitedForTheLockGivesWayToTheScriptsSetWithinIt)
{
    constexpr float before = 0.1f, handedOver = 0.3f, scripts = 0.7f;
    FacePlugin p (FacePlugin::knobFace (true));
    ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
    auto& knob = theHostsKnobAt (p, before);
    size_t heapCalls = 0;

    ASSERT_TRUE (p.plugin->getJavascriptThreadPool().runOnRoadAndWait ([&]
    {
        const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);
        heapCalls = p.onAudioThread ([&]
        {
            const ScopedHostAudioCallback inTheProcessCall;
            knob.setValue (handedOver);
        });

        auto& component = *p.content().getComponentWithName ("Knob");
        EXPECT_NEAR ((double) component.getValue(), handedOver, 1.0e-6) << "the host's value reached the knob";
        component.setValue (scripts);
        component.changed();
    }));

    EXPECT_EQ (heapCalls, 0u) << "heap calls on the audio thread";

    // The waiting callback's tick, and the road after it.
    for (int i = 0; i < 4; ++i)
    {
        pumpFor (2 * LockfreeAsyncUpdater::intervalMs);
        settleTheRoad (p);
    }

    EXPECT_NEAR ((double) p.content().getComponentWithName ("Knob")->getValue(), scripts, 1.0e-6) << "the knob";
    EXPECT_NEAR ((double) scriptGlobal (p, "knob"), scripts, 1.0e-6) << "the script's last callback";
}

// Two host threads set the knob: the earlier counts its value on its way and
// waits before its stamp; the later hands its value over and sets the knob;
// then the earlier takes its stamp, after the later's, and waits there. A
// read meanwhile gives the value stamped last, the one that holds on the
// knob once the earlier arrives.
TEST (AHandOverBesideAnotherRoad, OfTwoHostThreadsTheOneStampedLastIsWhatTheHostReadsOnItsWay)
{
    constexpr float before = 0.1f, countedFirst = 0.3f, stampedFirst = 0.7f;
    FacePlugin p (FacePlugin::knobFace (true));
    ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
    auto& knob = theHostsKnobAt (p, before);

    float read = -1.0f;

    {
        const HeldBeforeItsStamp unstamped (countedFirst);
        const HeldOnceStamped stamped (countedFirst);
        std::thread earlier ([&knob] { knob.setValue (countedFirst); });
        unstamped.waitUntilHeld();

        std::thread ([&knob] { knob.setValue (stampedFirst); }).join();

        unstamped.letGo();
        stamped.waitUntilHeld();
        std::thread ([&knob, &read] { read = knob.getValue(); }).join();
        stamped.letGo();
        earlier.join();
    }

    settleTheRoad (p);

    EXPECT_NEAR (read, countedFirst, 1.0e-6) << "what the host read while the value stamped last was on its way";
    EXPECT_NEAR ((double) p.content().getComponentWithName ("Knob")->getValue(), countedFirst, 1.0e-6) << "the knob";
    EXPECT_NEAR ((double) scriptGlobal (p, "knob"), countedFirst, 1.0e-6) << "the script's last callback";
    EXPECT_NEAR (knob.getValue(), countedFirst, 1.0e-6) << "the host's parameter";
}

} // namespace taiv::test::aHandOverBesideAnotherRoad
