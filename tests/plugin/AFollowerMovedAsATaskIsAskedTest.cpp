// A knob whose callback moves a follower with changed() (two linked knobs),
// set by the host on a thread of its own or inside its process call just
// before a preset's load is asked, its callback running once the load is on
// its way and before the load began: what the callback moved goes before
// the load in the order, so the load's own move of the knob, and the
// follower its callback moves, hold everywhere.
#include "tests/plugin/KnobMovedDuringATask.h"
#include "tests/plugin/TrafficFixtures.h"

namespace taiv::test::aFollowerMovedAsATaskIsAsked
{
namespace
{
using FaceComponent = ScriptingApi::Content::ScriptComponent;

/** Knob's callback keeps its value and sets Follower (kept in no preset) to
    1 - its value with changed(); Follower's keeps its value. Both are host
    parameters. */
FacePlugin::Callbacks linkedKnobs()
{
    return { { JMP::onInit, "Content.makeFrontInterface(600, 400);\n"
                            "Globals.knob = 0; Globals.follower = 0;\n"
                            "const var Knob = Content.addKnob(\"Knob\", 0, 0);\n"
                            "Knob.set(\"isPluginParameter\", true);\n"
                            "const var Follower = Content.addKnob(\"Follower\", 0, 60);\n"
                            "Follower.set(\"isPluginParameter\", true);\n"
                            "Follower.set(\"saveInPreset\", false);\n"
                            "inline function onFollower(c, v) { Globals.follower = v; }\n"
                            "Follower.setControlCallback(onFollower);\n"
                            "inline function onKnob(c, v) { Globals.knob = v; Follower.setValue(1 - v); Follower.changed(); }\n"
                            "Knob.setControlCallback(onKnob);\n" },
             { JMP::onControl, "function onControl(number, value)\n{\n}\n" } };
}

// The value of the knob held before the component takes it; 0 until it
// comes, 1 while held, 2 once let go.
std::atomic<float> valueToHold { -1.0f };
std::atomic<int> holdState { 0 };

void holdTheSet (int, float value)
{
    if (std::abs (value - valueToHold.load()) > 1.0e-6f || holdState.load() != 0)
        return;

    holdState.store (1);

    while (holdState.load() != 2)
        std::this_thread::yield();
}

/** While it lives, a set of the value is held on its thread, once the record
    holds it, until let go. */
struct HeldBeforeTheComponentTakesIt
{
    explicit HeldBeforeTheComponentTakesIt (float value)
    {
        valueToHold.store (value);
        holdState.store (0);
        ProcessorWithScriptingContent::beforeTheComponentTakesIt.store (&holdTheSet);
    }

    ~HeldBeforeTheComponentTakesIt()
    {
        letGo();
        ProcessorWithScriptingContent::beforeTheComponentTakesIt.store (nullptr);
    }

    void waitUntilHeld() const
    {
        const Watchdog watchdog ("the host's value held before the knob takes it", 120);

        while (holdState.load() != 1)
            std::this_thread::yield();
    }

    void letGo() const { holdState.store (2); }
};

double valueOf (FacePlugin& p, const char* id)
{
    const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);
    return (double) p.content().getComponentWithName (id)->getValue();
}

double inTheSave (FacePlugin& p, const char* id)
{
    return (double) FacePlugin::faceValues (p.state()).getChildWithProperty ("id", id)["value"];
}

/** Where the host sets the knob: on a thread of its own, whose callback
    takes the free script lock, or inside its process call, whose callback
    takes it with a try (and nothing from the heap). */
struct HostsSet
{
    const char* name;
    bool insideTheProcessCall;
};
} // namespace

// The road busy, the host sets the knob to 0.4 and is held before the knob
// takes it; a preset with the knob at 0.9 is picked (its load waits on the
// road), and the host's set goes on: its callback moves the follower to 0.6
// while the load is on its way. The road let go, the load sets the knob to
// 0.9, whose callback moves the follower to 0.1: that holds on the follower,
// in both callbacks the script got last, for the host and in the save.
TEST (AFollowerMovedAsATaskIsAsked, NeverUndoesTheTasksOwnMoveOfIt)
{
    for (const auto& set : { HostsSet { "the host on a thread of its own", false },
                             HostsSet { "the host's automation inside its process call", true } })
    {
        SCOPED_TRACE (set.name);
        FacePlugin p (linkedKnobs());
        ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
        p.showFace();
        p.playOnce();

        auto& knob = scriptedParameterNamed (p, "Knob");
        auto& follower = scriptedParameterNamed (p, "Follower");
        knob.setValue (0.2f);
        settleTheRoad (p);
        ASSERT_NEAR (valueOf (p, "Follower"), 0.8, 1.0e-6);

        const auto preset = presetWithTheKnobAt (p, 0.9);
        auto& pool = p.plugin->getJavascriptThreadPool();
        size_t heapCalls = 0;

        {
            BusyRoad busy (p);
            HeldBeforeTheComponentTakesIt held (0.4f);

            std::thread host ([&knob, &heapCalls, inside = set.insideTheProcessCall]
            {
                if (! inside)
                {
                    knob.setValue (0.4f);
                    return;
                }

                const ScopedHostAudioCallback inTheProcessCall;
                const ScopedAllocationCounter counter;
                knob.setValue (0.4f);
                heapCalls = counter.getNumHeapCalls();
            });

            held.waitUntilHeld();
            p.plugin->getUserPresetHandler().loadUserPreset (preset, false);
            EXPECT_TRUE (pool.isAControlValueTaskOnItsWay()) << "the preset's load, waiting on the busy road";
            held.letGo();

            {
                const Watchdog watchdog ("the host's set and its callback", 120);
                host.join();
            }

            busy.release();
            settleTheRoad (p);
        }

        settleTheRoad (p);
        p.settle();

        EXPECT_EQ (heapCalls, 0u) << "heap calls on the audio thread";
        EXPECT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
        EXPECT_NEAR (valueOf (p, "Knob"), 0.9, 1.0e-6) << "the knob";
        EXPECT_NEAR ((double) scriptGlobal (p, "knob"), 0.9, 1.0e-6) << "the knob's last callback";
        EXPECT_NEAR (valueOf (p, "Follower"), 0.1, 1.0e-6) << "the follower";
        EXPECT_NEAR ((double) scriptGlobal (p, "follower"), 0.1, 1.0e-6) << "the follower's last callback";
        EXPECT_NEAR (knob.getValue(), 0.9, 1.0e-6) << "the knob's host parameter";
        EXPECT_NEAR (follower.getValue(), 0.1, 1.0e-6) << "the follower's host parameter";
        EXPECT_NEAR (inTheSave (p, "Knob"), 0.9, 1.0e-6) << "the knob in the next save";
    }
}

} // namespace taiv::test::aFollowerMovedAsATaskIsAsked
