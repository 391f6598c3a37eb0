// The user drags the knob twice while the road is busy, both callbacks
// queued there; between the drags the host hands a value of its own over on
// its thread, which a busy machine holds before it reaches the knob. Let go
// after the second drag, it sets the knob and then gives way to the drag,
// asked after it: while it crosses the knob (held there), the road runs the
// two queued callbacks. The second drag, asked last, holds everywhere, its
// callback included.
#include "tests/plugin/KnobMovedDuringATask.h"
#include "tests/plugin/TrafficFixtures.h"

namespace taiv::test
{
namespace
{
/** The host's set of that value held twice on its thread: before the
    component takes it, and once it took it, each until let go. */
struct HeldTwiceOnItsWay
{
    explicit HeldTwiceOnItsWay (float value)
    {
        valueToHold.store (value);
        state.store (0);
        ProcessorWithScriptingContent::beforeTheComponentTakesIt.store (&holdBefore);
        ProcessorWithScriptingContent::afterTheComponentTookIt.store (&holdAfter);
    }

    ~HeldTwiceOnItsWay()
    {
        state.store (4);
        ProcessorWithScriptingContent::beforeTheComponentTakesIt.store (nullptr);
        ProcessorWithScriptingContent::afterTheComponentTookIt.store (nullptr);
    }

    void waitUntil (int held, const char* what) const
    {
        const Watchdog watchdog (what, 120);

        while (state.load() != held)
            std::this_thread::yield();
    }

    void letGoBefore() const { state.store (2); }
    void letGoAfter() const { state.store (4); }

private:
    // 0 until it comes, 1 held before the component takes it, 2 let go from
    // there, 3 held once the component took it, 4 let go.
    static inline std::atomic<float> valueToHold { -1.0f };
    static inline std::atomic<int> state { 0 };

    static void hold (float value, int from, int held, int to)
    {
        if (std::abs (value - valueToHold.load()) > 1.0e-6f || state.load() != from)
            return;

        state.store (held);

        while (state.load() < to)
            std::this_thread::yield();
    }

    static void holdBefore (int, float value) { hold (value, 0, 1, 2); }
    static void holdAfter (int, float value) { hold (value, 2, 3, 4); }
};
} // namespace

TEST (AQueuedCallbackOfTheValueAskedLast, RunsWhileAnOlderHostsValueCrossesTheKnobOnItsWayOut)
{
    FacePlugin p (FacePlugin::knobFace (true));
    ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
    auto& knob = theHostsKnobAt (p, 0.11f);
    HostCopy host (p, { "Knob" });
    auto& slider = p.faceComponent<juce::Slider> ("Knob");

    {
        const HeldTwiceOnItsWay held (0.71f);
        std::thread setting;

        {
            BusyRoad busy (p);
            slider.setValue (0.40, juce::sendNotificationSync);

            setting = std::thread ([&host] { host.set (0, 0.71f); });
            held.waitUntil (1, "the host's value before the knob takes it");

            slider.setValue (0.60, juce::sendNotificationSync);

            held.letGoBefore();
            held.waitUntil (3, "the host's value once the knob took it");
            busy.release();
            p.plugin->getJavascriptThreadPool().runOnRoadAndWait ({});
        }

        held.letGoAfter();
        setting.join();
    }

    settle (p, host);

    EXPECT_NEAR (p.knobOnTheFace(), 0.6, 1.0e-6) << "the knob";
    EXPECT_NEAR ((double) scriptGlobal (p, "knob"), 0.6, 1.0e-6) << "the knob's last callback";
    EXPECT_NEAR (host.held[0].load(), 0.6, 1.0e-6) << "what the host holds";
    EXPECT_NEAR (knob.getValue(), 0.6, 1.0e-6) << "the host's read";
}

} // namespace taiv::test
