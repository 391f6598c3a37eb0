// The user drags the knob; a busy machine holds the drag after it took its
// place and before the knob takes its value, and meanwhile the host hands a
// later value over on its thread, which sets the knob. The drag then sets
// the knob and gives the host's value back once it looked: while it crosses
// the knob (held there), the host calls on another of its threads. What it
// meets is the value asked last: it reads the host's own value back, and the
// drag's value, sent then, is news beside it, not its repeat. Once idle the
// value asked last holds on the knob, in the host's read and its copy.
#include "tests/plugin/KnobMovedDuringATask.h"
#include "tests/plugin/TrafficFixtures.h"
#include "tests/support/DrivenClock.h"

namespace taiv::test::aHostsCallBesideAnOlderDragCrossingTheKnob
{
namespace
{
constexpr float dragged = 0.40f, hosts = 0.71f;

bool isDragged (float value) { return std::abs (value - dragged) < 1.0e-6f; }

/** While it lives, the message thread's set of the dragged value runs the
    host's later value before the knob takes it and the host's call once
    the knob took it, each on a thread of its own, joined there. */
struct TheDragHeldOnItsWay
{
    TheDragHeldOnItsWay (std::function<void()> before, std::function<void()> after)
    {
        beforeIt = std::move (before);
        afterIt = std::move (after);
        ran.store (0);
        ProcessorWithScriptingContent::beforeTheComponentTakesIt.store (&holdBefore);
        ProcessorWithScriptingContent::afterTheComponentTookIt.store (&holdAfter);
    }

    ~TheDragHeldOnItsWay()
    {
        ProcessorWithScriptingContent::beforeTheComponentTakesIt.store (nullptr);
        ProcessorWithScriptingContent::afterTheComponentTookIt.store (nullptr);
        beforeIt = {};
        afterIt = {};
    }

    // 0 until the drag comes, 1 once the host's value ran, 2 once the host's call ran.
    static inline std::atomic<int> ran { 0 };

private:
    static void runOnAThreadOfItsOwn (const std::function<void()>& f)
    {
        std::thread t (f);
        const Watchdog watchdog ("the host's thread beside the drag", 120);
        t.join();
    }

    static void holdBefore (int, float value)
    {
        if (isDragged (value) && juce::MessageManager::existsAndIsCurrentThread() && ran.load() == 0)
        {
            runOnAThreadOfItsOwn (beforeIt);
            ran.store (1);
        }
    }

    static void holdAfter (int, float value)
    {
        if (isDragged (value) && juce::MessageManager::existsAndIsCurrentThread() && ran.load() == 1)
        {
            runOnAThreadOfItsOwn (afterIt);
            ran.store (2);
        }
    }

    static inline std::function<void()> beforeIt, afterIt;
};

struct HostsCall
{
    const char* name;
    float askedLast;
    std::function<void (HostCopy&)> call;
};
} // namespace

TEST (AHostsCallWhileAnOlderDragCrossesTheKnob, MeetsTheValueAskedLast)
{
    const HostsCall calls[] = {
        { "the host reads its parameter back", hosts, [] (HostCopy& host) { host.readBack(); } },
        { "the host sends the drag's value", dragged, [] (HostCopy& host) { host.set (0, dragged); } },
    };

    for (const auto& c : calls)
    {
        SCOPED_TRACE (c.name);
        FacePlugin p (FacePlugin::knobFace (true));
        ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
        p.plugin->getKillStateHandler().setClock (DrivenClock::read, DrivenClock::sleep);
        auto& knob = theHostsKnobAt (p, 0.11f);
        HostCopy host (p, { "Knob" });

        {
            const TheDragHeldOnItsWay held ([&host] { host.set (0, hosts); }, [&host, &c] { c.call (host); });
            p.faceComponent<juce::Slider> ("Knob").setValue (dragged, juce::sendNotificationSync);
            EXPECT_EQ (TheDragHeldOnItsWay::ran.load(), 2) << "the host's value and its call beside the drag";
        }

        settle (p, host);

        EXPECT_NEAR (p.knobOnTheFace(), c.askedLast, 1.0e-6) << "the knob";
        EXPECT_NEAR ((double) scriptGlobal (p, "knob"), c.askedLast, 1.0e-6) << "the knob's last callback";
        EXPECT_NEAR (host.held[0].load(), c.askedLast, 1.0e-6) << "what the host holds";
        EXPECT_NEAR (knob.getValue(), c.askedLast, 1.0e-6) << "the host's read";
    }
}

} // namespace taiv::test::aHostsCallBesideAnOlderDragCrossingTheKnob
