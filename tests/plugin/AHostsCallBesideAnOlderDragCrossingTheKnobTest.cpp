// The user drags the knob (at once, or while a host's restore is on its way,
// which keeps the drag and sets it as it ends); a busy machine holds the
// drag after it took its place and before the knob takes its value, and
// meanwhile the host hands a later value over on its thread, which sets the
// knob. The drag then sets the knob and gives the host's value back once it
// looked: while it crosses the knob (held there), the host calls on another
// of its threads. What it meets is the value asked last: it reads the host's
// own value back, and the drag's value, sent then, is news beside it, not
// its repeat. Once idle the value asked last holds on the knob, in the
// script's last callback, the host's read and its copy.
#include "tests/plugin/KnobMovedDuringATask.h"
#include "tests/plugin/TrafficFixtures.h"
#include "tests/support/DrivenClock.h"

namespace taiv::test::aHostsCallBesideAnOlderDragCrossingTheKnob
{
namespace
{
constexpr float dragged = 0.40f, hosts = 0.71f;

bool isDragged (float value) { return std::abs (value - dragged) < 1.0e-6f; }

/** While it lives, the set of the dragged value (on whichever thread sets
    it) runs the host's later value before the knob takes it and the host's
    call once the knob took it, each on a thread of its own, joined there. */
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

    // 0 until the drag comes, 1 once the host's value began, 2 once the host's call began.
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
        // Taken before it runs: the host's call may set the dragged value too.
        if (auto expected = 0; isDragged (value) && ran.compare_exchange_strong (expected, 1))
            runOnAThreadOfItsOwn (beforeIt);
    }

    static void holdAfter (int, float value)
    {
        if (auto expected = 1; isDragged (value) && ran.compare_exchange_strong (expected, 2))
            runOnAThreadOfItsOwn (afterIt);
    }

    static inline std::function<void()> beforeIt, afterIt;
};

struct HostsCall
{
    const char* name;
    float askedLast;
    std::function<void (HostCopy&)> call;
};

/** How the drag reaches the knob. */
struct Drag
{
    const char* name;
    std::function<void (FacePlugin&)> drag;
};

void dragTheKnob (FacePlugin& p) { p.faceComponent<juce::Slider> ("Knob").setValue (dragged, juce::sendNotificationSync); }

/** A host's restore waits on the busy road; the drag, kept for it, is set
    as it ends, once the road was let go. */
void dragWhileARestoreIsOnItsWay (FacePlugin& p)
{
    const auto restored = stateWithTheKnobAt (p, 0.5);
    std::thread restore;

    {
        BusyRoad busy (p);
        restore = std::thread ([&p, restored] { p.restore (restored); });

        {
            const Watchdog watchdog ("the restore on its way", 120);

            while (! p.plugin->getJavascriptThreadPool().isAControlValueTaskOnItsWay())
                std::this_thread::yield();
        }

        dragTheKnob (p);
    }

    const Watchdog watchdog ("the restore and the drag kept for it", 120);
    restore.join();
}
} // namespace

TEST (AHostsCallWhileAnOlderDragCrossesTheKnob, MeetsTheValueAskedLast)
{
    const HostsCall calls[] = {
        { "the host reads its parameter back", hosts, [] (HostCopy& host) { host.readBack(); } },
        { "the host sends the drag's value", dragged, [] (HostCopy& host) { host.set (0, dragged); } },
    };
    const Drag drags[] = { { "the drag set at once", dragTheKnob }, { "the drag kept for a restore", dragWhileARestoreIsOnItsWay } };

    for (const auto& d : drags)
        for (const auto& c : calls)
        {
            SCOPED_TRACE (juce::String (d.name) + ", " + c.name);
            FacePlugin p (FacePlugin::knobFace (true));
            ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
            p.plugin->getKillStateHandler().setClock (DrivenClock::read, DrivenClock::sleep);
            auto& knob = theHostsKnobAt (p, 0.11f);
            HostCopy host (p, { "Knob" });

            {
                const TheDragHeldOnItsWay held ([&host] { host.set (0, hosts); }, [&host, &c] { c.call (host); });
                d.drag (p);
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
