// A knob the user moves (or a host's parameter change, or the host's
// automation inside its process call) while a compile rebuilds the
// interface, while it restores the values, or just after its run while the
// road is still busy; and one moved while a preset's load or a host's
// restore waits on the road or runs: the move, asked last, holds for the
// knob, the host's parameter and the script's last callback alike.
#include "tests/plugin/KnobMovedDuringATask.h"
#include "tests/support/Watchdog.h"

#include <functional>

namespace taiv::test
{
namespace
{
// "Hook" comes before "Knob", so the restore reaches the knob after the
// hook's callback; the callback calls Globals.hook().
FacePlugin::Callbacks hookAndKnobFace()
{
    return { { JMP::onInit, "Content.makeFrontInterface(600, 400);\n"
                            "const var Hook = Content.addKnob(\"Hook\", 0, 0);\n"
                            "const var Knob = Content.addKnob(\"Knob\", 0, 60);\n"
                            "inline function onHook(c, v) { Globals.hook(); }\n"
                            "Hook.setControlCallback(onHook);\n"
                            "inline function onKnob(c, v) { Globals.knob = v; }\n"
                            "Knob.setControlCallback(onKnob);\n" },
             { JMP::onControl, "function onControl(number, value)\n{\n}\n" } };
}

/** Asks the compile while blocks play, so that it goes to the road (it
    would run at once here otherwise), until it reached the point given; a
    point never reached is named by the watchdog. */
bool compileUntil (FacePlugin& p, std::future<void> reached)
{
    PlayingHost host (p);
    p.script().compileScript();
    const taiv::test::Watchdog watchdog ("the compile's way to the point given", 60);
    reached.wait();
    return true;
}

/** Moves the knob as the face does, lets the compile go on, and checks that
    the move held. */
void moveAndExpectTheMoveHeld (FacePlugin& p, int knobIndex, std::promise<void>& moved)
{
    p.script().setInternalAttribute (knobIndex, 0.8f);
    moved.set_value();

    for (int i = 0; i < 3; ++i)
    {
        p.waitForTheScriptThread();
        pumpMessages();
    }

    ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
    EXPECT_FALSE (p.script().isKeepingControlValues());
    EXPECT_NEAR ((double) p.content().getComponentWithName ("Knob")->getValue(), 0.8, 1.0e-6) << "the knob";
    EXPECT_NEAR ((double) p.plugin->getGlobalVariableObject()->getProperty ("knob"), 0.8, 1.0e-6) << "the script's last callback";

    // A value reaches the knob at once again.
    p.script().setInternalAttribute (knobIndex, 0.3f);
    EXPECT_NEAR ((double) p.content().getComponentWithName ("Knob")->getValue(), 0.3, 1.0e-6);
}

namespace knobMovedDuringACompile
{
/** A set of the knob held once it looked for values kept and before the
    knob takes it, until let go; then told once the knob took it: the host's
    on a thread of its own, or a move on the message thread, where whileHeld
    runs as it is held (the compile's ask). */
template <bool onTheMessageThread>
struct SetHeldBeforeTheKnob
{
    SetHeldBeforeTheKnob (int knob, float value, std::function<void()> asHeld = {})
    {
        whileHeld = std::move (asHeld);
        index.store (knob);
        toHold.store (value);
        state.store (0);
        ProcessorWithScriptingContent::beforeTheComponentTakesIt.store (&beforeTheKnobTakesIt);
        ProcessorWithScriptingContent::afterTheComponentTookIt.store (&onceTheKnobTookIt);
    }

    ~SetHeldBeforeTheKnob()
    {
        state.store (3);
        ProcessorWithScriptingContent::beforeTheComponentTakesIt.store (nullptr);
        ProcessorWithScriptingContent::afterTheComponentTookIt.store (nullptr);
        whileHeld = nullptr;
    }

    static bool isTheSet (int knob, float value)
    {
        return knob == index.load() && std::abs (value - toHold.load()) < 1.0e-6f
               && juce::MessageManager::existsAndIsCurrentThread() == onTheMessageThread;
    }

    static void beforeTheKnobTakesIt (int knob, float value)
    {
        if (! isTheSet (knob, value) || state.load() != 0)
            return;

        state.store (1);

        if (whileHeld)
            whileHeld();

        const Watchdog watchdog ("the set held before the knob let go", 120);

        while (state.load() == 1)
            std::this_thread::yield();
    }

    static void onceTheKnobTookIt (int knob, float value)
    {
        if (isTheSet (knob, value) && state.load() == 2)
            state.store (3);
    }

    static void until (int s, const char* what)
    {
        const Watchdog watchdog (what, 120);

        while (state.load() < s)
            std::this_thread::yield();
    }

    static void letGo() { state.store (2); }

    // 0 on its way, 1 held, 2 let go, 3 taken by the knob. whileHeld is
    // the holding thread's alone.
    static inline std::atomic<int> index { -1 }, state { 3 };
    static inline std::atomic<float> toHold { -1.0f };
    static inline std::function<void()> whileHeld;
};

using HostsSetHeldBeforeTheKnob = SetHeldBeforeTheKnob<false>;
using MessageThreadsSetHeldBeforeTheKnob = SetHeldBeforeTheKnob<true>;
} // namespace knobMovedDuringACompile
} // namespace

TEST (KnobMovedDuringACompile, TheMoveHoldsForTheKnobAndTheScriptAfterTheCompile)
{
    FacePlugin p (FacePlugin::knobFace());
    ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
    p.playOnce();

    const auto knobIndex = p.content().getComponentIndex ("Knob");
    ASSERT_GE (knobIndex, 0);

    // The compile waits in its run until the knob was moved.
    const CompileHeldUntilMoved hold (p);
    ASSERT_TRUE (compileUntil (p, hold.compiling->get_future()));
    moveAndExpectTheMoveHeld (p, knobIndex, *hold.moved);
}

TEST (KnobMovedDuringACompile, AMoveWhileTheRestoreRunsHoldsForTheKnobAndTheScript)
{
    auto armed = std::make_shared<std::atomic<bool>> (false);
    auto inRestore = std::make_shared<std::promise<void>>();
    auto moved = std::make_shared<std::promise<void>>();
    auto movedDone = moved->get_future().share();

    FacePlugin p (hookAndKnobFace());

    // Set before the compile: the script calls it from the restore.
    p.plugin->getGlobalVariableObject()->setMethod ("hook", [armed, inRestore, movedDone] (const juce::var::NativeFunctionArgs&)
    {
        // The move's value is kept while the restore runs.
        if (armed->exchange (false))
            holdUntilTheMove (TheMove::endsBesideTheLock, [&inRestore] { inRestore->set_value(); }, movedDone);

        return juce::var();
    });

    p.script().compileScript();
    ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
    p.playOnce();

    const auto knobIndex = p.content().getComponentIndex ("Knob");
    ASSERT_GE (knobIndex, 0);
    armed->store (true);

    // Moved between the hook's restore and the knob's.
    ASSERT_TRUE (compileUntil (p, inRestore->get_future()));
    moveAndExpectTheMoveHeld (p, knobIndex, *moved);
}

TEST (KnobMovedDuringACompile, AMoveAfterTheRunWhileTheRoadIsBusyReachesTheScript)
{
    FacePlugin p (FacePlugin::knobFace());
    ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
    p.playOnce();

    const auto knobIndex = p.content().getComponentIndex ("Knob");
    ASSERT_GE (knobIndex, 0);

    // The compile's run asks the road for a task of its own, which holds
    // the road until the knob was moved: the compile's run is over, its
    // pass is not.
    auto roadBusy = std::make_shared<std::promise<void>>();
    auto moved = std::make_shared<std::promise<void>>();
    auto movedDone = moved->get_future().share();
    auto once = std::make_shared<std::atomic<bool>> (false);
    auto& pool = p.plugin->getJavascriptThreadPool();

    p.script().addPreprocessor ([&pool, roadBusy, movedDone, once] (const juce::Identifier&, juce::String&)
    {
        if (once->exchange (true))
            return;

        // It holds no lock, and the move's callback queues behind it.
        pool.postToRoad ([roadBusy, movedDone]
        {
            roadBusy->set_value();
            const taiv::test::Watchdog watchdog ("the knob's move while the road's task waits for it", 120);
            movedDone.wait();
        }, false);
    });

    PlayingHost host (p);
    p.script().compileScript();
    {
        const taiv::test::Watchdog watchdog ("the road's busy task", 60);
        roadBusy->get_future().wait();
    }

    // The audio plays again, so the move's callback waits for the road.
    host.waitUntilPlaying();
    moveAndExpectTheMoveHeld (p, knobIndex, *moved);
}
// Every mover, the host's automation inside its process call above all,
// while the compile runs: the audio thread's value waits in a place of its
// own, and the compile's restore gives it back as it gives the others.
TEST (KnobMovedDuringACompile, EveryMoverHoldsForTheKnobTheHostAndTheScript)
{
    for (const auto& mover : movers())
    {
        SCOPED_TRACE (mover.name);
        FacePlugin p (FacePlugin::knobFace (true));
        ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
        p.showFace();
        p.playOnce();
        knobParameterOf (p).setValue (0.2f);
        settleTheRoad (p);

        HostEar ear;
        p.plugin->addListener (&ear);

        ASSERT_NO_FATAL_FAILURE (moveDuringACompile (p, ear, mover, 0.8f));
        EXPECT_FALSE (p.script().isKeepingControlValues());
        expectTheKnobEverywhere (p, ear, mover, 0.8);
        p.plugin->removeListener (&ear);
    }
}

// The knob moved while the face compiles, by every mover: after the compile
// its callback runs and sets another knob (read back at once, with and
// without asking for that one's callback). The script's own set holds after
// the compile for that knob, its callback and the next save: the compile
// restored its values before the move, which was asked after them.
TEST (KnobMovedDuringACompile, AScriptsSetInTheCallbackOfTheMoveHoldsAfterTheCompile)
{
    for (const auto askTheCallback : { false, true })
    {
        auto callbacks = FacePlugin::knobFace (true);
        callbacks.front().second << "const var Other = Content.addKnob(\"Other\", 0, 100);\n"
                                    "inline function onOther(c, v) { Globals.other = v; }\n"
                                    "Other.setControlCallback(onOther);\n"
                                    "inline function onSetting(c, v) { Globals.knob = v; Other.setValue(v / 2); Globals.readBack = Other.getValue();"
                                 << (askTheCallback ? " Other.changed();" : "") << " }\n"
                                    "Knob.setControlCallback(onSetting);\n";

        for (const auto& mover : movers())
        {
            SCOPED_TRACE (juce::String (mover.name) + (askTheCallback ? ", with changed()" : ", without changed()"));
            FacePlugin p (callbacks);
            ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
            p.showFace();
            p.playOnce();
            settleTheRoad (p);

            HostEar ear;
            p.plugin->addListener (&ear);
            ASSERT_NO_FATAL_FAILURE (moveDuringACompile (p, ear, mover, 0.8f));
            EXPECT_FALSE (p.script().isKeepingControlValues());
            expectTheKnobEverywhere (p, ear, mover, 0.8);
            EXPECT_NEAR ((double) p.plugin->getGlobalVariableObject()->getProperty ("readBack"), 0.4, 1.0e-6) << "read back at once";
            EXPECT_NEAR ((double) p.content().getComponentWithName ("Other")->getValue(), 0.4, 1.0e-6) << "the other knob";
            EXPECT_NEAR ((double) FacePlugin::faceValues (p.state()).getChildWithProperty ("id", "Other")["value"], 0.4, 1.0e-6)
                << "what a save stores of the other knob";

            if (askTheCallback)
                EXPECT_NEAR ((double) p.plugin->getGlobalVariableObject()->getProperty ("other"), 0.4, 1.0e-6) << "its last callback";

            p.plugin->removeListener (&ear);
        }
    }
}

// The host moves the knob while the face compiles, on every thread it may:
// after the compile the knob holds the host's value, and the host is told no
// edit of the plug-in's for it (it set it itself).
TEST (KnobMovedDuringACompile, AHostsMoveDuringACompileIsNotToldBackToTheHost)
{
    for (const auto& mover : movers())
    {
        if (! mover.hostMade)
            continue;

        SCOPED_TRACE (mover.name);
        FacePlugin p (FacePlugin::knobFace (true));
        ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
        p.showFace();
        p.playOnce();
        settleTheRoad (p);

        HostEar ear;
        p.plugin->addListener (&ear);
        ASSERT_NO_FATAL_FAILURE (moveDuringACompile (p, ear, mover, 0.8f));
        EXPECT_NEAR ((double) p.content().getComponentWithName ("Knob")->getValue(), 0.8, 1.0e-6) << "the knob";
        juce::String told;

        for (const auto& c : heardOfTheKnob (p, ear))
            told << c.what << " " << c.value << ", ";

        EXPECT_TRUE (told.isEmpty()) << "the host was told of the knob: " << told;
        p.plugin->removeListener (&ear);
    }
}

// The host's value on its thread found no compile keeping values as it
// looked, and reaches the knob only once a compile began and read what the
// content held, before its restore reaches the knob: asked last, it holds for
// the knob, the host's parameter and the script's last callback, and the
// restore's older value is never told the host as the plug-in's edit.
TEST (KnobMovedDuringACompile, AHostsMoveThatReachesTheKnobAfterTheCompileReadItHoldsOverTheRestore)
{
    auto armed = std::make_shared<std::atomic<bool>> (false);
    auto callbacks = hookAndKnobFace();
    callbacks.front().second << "Knob.set(\"isPluginParameter\", true);\n";
    FacePlugin p (callbacks);
    ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();

    // Called by the restore between the hook's value and the knob's: the
    // host's value reaches the knob then.
    p.plugin->getGlobalVariableObject()->setMethod ("hook", [armed] (const juce::var::NativeFunctionArgs&)
    {
        if (armed->exchange (false))
        {
            knobMovedDuringACompile::HostsSetHeldBeforeTheKnob::letGo();
            knobMovedDuringACompile::HostsSetHeldBeforeTheKnob::until (3, "the host's value reaching the knob");
        }

        return juce::var();
    });

    const auto knobIndex = p.content().getComponentIndex ("Knob");
    ASSERT_GE (knobIndex, 0);
    p.script().setInternalAttribute (knobIndex, 0.2f);
    pumpMessages();

    HostEar ear;
    p.plugin->addListener (&ear);
    forgetWhatTheHostHeard (p, ear);

    std::thread host;

    {
        const knobMovedDuringACompile::HostsSetHeldBeforeTheKnob held (knobIndex, 0.81f);
        host = std::thread ([&p] { knobParameterOf (p).setValue (0.81f); });
        knobMovedDuringACompile::HostsSetHeldBeforeTheKnob::until (1, "the host's value held before the knob");

        // At once, here: nothing plays.
        armed->store (true);
        p.script().compileScript();
        EXPECT_FALSE (armed->load()) << "the restore never reached the hook";

        const Watchdog watchdog ("the host's set to its end", 120);
        host.join();
    }

    // Read once the host's set ended: its callback, run on its thread once
    // the compile let the lock go, writes the result too.
    EXPECT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();

    const auto told = toldOfTheKnob (p, ear);
    p.waitForTheScriptThread();
    pumpMessages();

    EXPECT_FALSE (p.script().isKeepingControlValues());
    EXPECT_NEAR ((double) p.content().getComponentWithName ("Knob")->getValue(), 0.81, 1.0e-6) << "the knob";
    EXPECT_NEAR ((double) p.plugin->getGlobalVariableObject()->getProperty ("knob"), 0.81, 1.0e-6) << "the script's last callback";
    EXPECT_NEAR (knobParameterOf (p).getValue(), 0.81, 1.0e-6) << "the host's parameter";
    EXPECT_TRUE (told.isEmpty()) << "the host was told of the knob: " << told;
    p.plugin->removeListener (&ear);
}

// A move on the message thread (the user's drag on the face, the host's
// parameter set there) found no compile keeping values as it looked, and
// reaches the knob only once a compile it asked for then on the road (the
// host plays) read what the content held, before its restore reaches the
// knob: asked last, it holds for the knob, the host's parameter, the
// script's last callback and the save, and the host is never told the
// restore's older value as the plug-in's edit.
TEST (KnobMovedDuringACompile, AMoveOnTheMessageThreadThatReachesTheKnobAfterTheCompileReadItHoldsOverTheRestore)
{
    const auto allMovers = movers();

    for (const auto& mover : { allMovers[0], allMovers[2] })
    {
        SCOPED_TRACE (mover.name);
        using Held = knobMovedDuringACompile::MessageThreadsSetHeldBeforeTheKnob;
        auto armed = std::make_shared<std::atomic<bool>> (false);
        auto callbacks = hookAndKnobFace();
        callbacks.front().second << "Knob.set(\"isPluginParameter\", true);\n";
        FacePlugin p (callbacks);
        ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
        p.showFace();
        p.playOnce();

        // Called by the restore between the hook's value and the knob's: the
        // move reaches the knob then.
        p.plugin->getGlobalVariableObject()->setMethod ("hook", [armed] (const juce::var::NativeFunctionArgs&)
        {
            if (armed->exchange (false))
            {
                Held::letGo();
                Held::until (3, "the move reaching the knob");
            }

            return juce::var();
        });

        const auto knobIndex = p.content().getComponentIndex ("Knob");
        ASSERT_GE (knobIndex, 0);
        p.script().setInternalAttribute (knobIndex, 0.2f);
        settleTheRoad (p);

        HostEar ear;
        p.plugin->addListener (&ear);
        forgetWhatTheHostHeard (p, ear);

        {
            PlayingHost host (p);

            // Asked on the message thread as the move is held there: the
            // compile goes to the road.
            const Held held (knobIndex, 0.81f, [&p, armed]
            {
                armed->store (true);
                p.script().compileScript();
            });

            mover.move (p, 0.81f);
            EXPECT_FALSE (armed->load()) << "the restore never reached the hook";
        }

        settleTheRoad (p);
        ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
        EXPECT_FALSE (p.script().isKeepingControlValues());
        EXPECT_NEAR ((double) p.content().getComponentWithName ("Knob")->getValue(), 0.81, 1.0e-6) << "the knob";
        EXPECT_NEAR ((double) p.plugin->getGlobalVariableObject()->getProperty ("knob"), 0.81, 1.0e-6) << "the script's last callback";
        EXPECT_NEAR ((double) FacePlugin::faceValues (p.state()).getChildWithProperty ("id", "Knob")["value"], 0.81, 1.0e-6)
            << "what a save stores";

        // The user's move is told the host once; the host's own, never.
        juce::String told;
        int changes = 0;

        for (const auto& c : heardOfTheKnob (p, ear))
        {
            told << c.what << " " << juce::String (c.value, 2) << ", ";

            if (c.what == "change")
            {
                ++changes;
                EXPECT_NEAR (c.value, 0.81, 1.0e-6) << "told the host: " << told;
            }
        }

        EXPECT_EQ (changes, mover.hostMade ? 0 : 1) << "told the host: " << told;
        EXPECT_NEAR (knobParameterOf (p).getValue(), 0.81, 1.0e-6) << "the host's parameter";
        p.plugin->removeListener (&ear);
    }
}

// A preset's load or a host's restore asked while the road is busy, and the
// knob moved while it waits there: the move was asked last, and holds after
// the task for the knob, the host's parameter, the script's last callback
// and the next save. A drag before the task was asked goes with it.
TEST (KnobMovedDuringALoadOrARestore, TheMoveAskedAfterTheTaskHoldsForTheKnobTheHostAndTheScript)
{
    auto allMovers = movers();

    for (const auto& change : scriptsOwnChanges())
        allMovers.push_back (change);

    for (const auto& task : valueTasks())
    {
        for (const auto& mover : allMovers)
        {
            SCOPED_TRACE (juce::String (task.name) + ", " + mover.name);
            FacePlugin p (knobFaceMovedByANote());
            ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
            p.showFace();
            p.playOnce();

            const auto preset = presetWithTheKnobAt (p, 0.9);
            const auto state = stateWithTheKnobAt (p, 0.9);
            HostEar ear;
            p.plugin->addListener (&ear);

            // A drag asked before the task; the move while it waits.
            aroundATaskOnABusyRoad (
                p, task, preset, state, [&p] { p.faceComponent<juce::Slider> ("Knob").setValue (0.3, juce::sendNotificationSync); },
                [&]
                {
                    forgetWhatTheHostHeard (p, ear);
                    mover.move (p, 0.6f);
                });

            expectTheKnobEverywhere (p, ear, mover, 0.6);
            p.plugin->removeListener (&ear);
        }
    }
}

// While a preset's load or a host's restore waits on the road, the knob is
// moved away from where it stood and the host then sets it back there (a
// lane that dips and returns, a nudge of the host's slider): the host's value
// was asked last, and holds after the task for the knob, the host's
// parameter, the script's last callback and the next save; the host is told
// no edit of the plug-in's own for it.
TEST (KnobMovedDuringALoadOrARestore, AHostValueBackWhereTheKnobStoodHoldsAfterTheTask)
{
    std::vector<Mover> hostMovers;

    for (const auto& mover : movers())
        if (mover.hostMade)
            hostMovers.push_back (mover);

    for (const auto& task : valueTasks())
    {
        for (const auto& away : movers())
        {
            for (const auto& back : hostMovers)
            {
                SCOPED_TRACE (juce::String (task.name) + ", away by " + away.name + ", back by " + back.name);
                FacePlugin p (knobFaceMovedByANote());
                ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
                p.showFace();
                p.playOnce();

                const auto preset = presetWithTheKnobAt (p, 0.9);
                const auto state = stateWithTheKnobAt (p, 0.9);
                HostEar ear;
                p.plugin->addListener (&ear);

                // The host's value where the knob stands, before the task.
                back.move (p, 0.3f);
                settleTheRoad (p);

                aroundATaskOnABusyRoad (
                    p, task, preset, state, [] {},
                    [&]
                    {
                        forgetWhatTheHostHeard (p, ear);
                        away.move (p, 0.6f);
                        back.move (p, 0.3f);
                    });

                expectTheKnobEverywhere (p, ear, back, 0.3);
                p.plugin->removeListener (&ear);
            }
        }
    }
}

// While a preset's load or a host's restore waits on the road, the host sends
// a value again (its automation repeats its value every block): what it asked
// last of the knob is no news, whether the knob holds it or it waits for the
// task, and a task asked after it holds; a value it asked after the task is
// news, and holds after the task whether it repeats one the task waits behind
// or goes back where the knob stood. The host is told no edit of the
// plug-in's for a value of its own.
TEST (KnobMovedDuringALoadOrARestore, AHostsRepeatOfWhatItAskedLastIsNoNewsBesideTheTask)
{
    struct Case
    {
        const char* name;
        float before;
        // Host values, and a preset at 0.3 picked where a value is -1.
        std::vector<float> meanwhile;
        double holds;
    };

    const Case cases[] = { { "its value from before the task sent again", 0.8f, { 0.8f }, 0.9 },
                           { "a value asked after the task sent again", 0.2f, { 0.8f, 0.8f }, 0.8 },
                           { "a value asked after the task sent again after a second pick", 0.2f, { 0.8f, -1.0f, 0.8f }, 0.3 },
                           { "a value back where the knob stood", 0.2f, { 0.8f, 0.2f }, 0.2 } };

    for (const auto& c : cases)
    {
        for (const auto& task : valueTasks())
        {
            for (const auto& mover : movers())
            {
                if (! mover.hostMade)
                    continue;

                SCOPED_TRACE (juce::String (c.name) + ", " + task.name + ", " + mover.name);
                FacePlugin p (FacePlugin::knobFace (true));
                ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
                p.showFace();
                p.playOnce();

                const auto preset = presetWithTheKnobAt (p, 0.9);
                const auto state = stateWithTheKnobAt (p, 0.9);
                HostEar ear;
                p.plugin->addListener (&ear);
                mover.move (p, c.before);
                settleTheRoad (p);

                aroundATaskOnABusyRoad (p, task, preset, state, [] {},
                                        [&]
                                        {
                                            forgetWhatTheHostHeard (p, ear);

                                            for (const auto v : c.meanwhile)
                                            {
                                                if (v < 0.0f)
                                                    p.plugin->getUserPresetHandler().loadUserPreset (presetWithTheKnobAt (p, 0.3), false);
                                                else
                                                    mover.move (p, v);
                                            }
                                        });

                // Looked at first: what the host heard is taken as it is read.
                if (c.holds != 0.9 && c.holds != 0.3)
                {
                    juce::String told;

                    for (const auto& call : heardOfTheKnob (p, ear))
                        if (call.what == "change")
                            told << call.value << ", ";

                    EXPECT_TRUE (told.isEmpty()) << "the host was told of its own value: " << told;
                }

                expectTheKnobEverywhere (p, ear, { mover.name, nullptr, true }, c.holds);
                p.plugin->removeListener (&ear);
            }
        }
    }
}

// A knob whose callback moves another host parameter and asks for its
// callback (a linked knob, as Link moves Output with Input), moved by the
// host while a preset's load or a host's restore waits on the road: after
// the task the follower stands where the move took it, and the host heard
// that as an edit of the plug-in's, whichever road set the kept move.
TEST (KnobMovedDuringALoadOrARestore, AFollowerAHostMoveTakesAlongIsToldToTheHostAfterTheTask)
{
    auto callbacks = knobFaceMovedByANote();
    callbacks.front().second << "const var Follower = Content.addKnob(\"Follower\", 0, 100);\n"
                                "Follower.set(\"isPluginParameter\", true);\n"
                                "inline function onFollower(c, v) { Globals.follower = v; }\n"
                                "Follower.setControlCallback(onFollower);\n"
                                "inline function onLinked(c, v) { Globals.knob = v; Follower.setValue(1.0 - v); Follower.changed(); }\n"
                                "Knob.setControlCallback(onLinked);\n";

    for (const auto& task : valueTasks())
    {
        for (const auto& mover : movers())
        {
            if (! mover.hostMade)
                continue;

            SCOPED_TRACE (juce::String (task.name) + ", " + mover.name);
            FacePlugin p (callbacks);
            ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
            p.showFace();
            p.playOnce();

            juce::AudioProcessorParameter* follower = nullptr;

            for (auto* parameter : p.plugin->getParameters())
                if (parameter->getName (64) == "Follower")
                    follower = parameter;

            ASSERT_NE (follower, nullptr);
            const auto preset = presetWithTheKnobAt (p, 0.9);
            const auto state = stateWithTheKnobAt (p, 0.9);
            HostEar ear, earOnTheFollower;
            p.plugin->addListener (&ear);
            p.plugin->addListener (&earOnTheFollower);

            aroundATaskOnABusyRoad (p, task, preset, state, [] {},
                                    [&]
                                    {
                                        forgetWhatTheHostHeard (p, ear);
                                        earOnTheFollower.taken();
                                        mover.move (p, 0.6f);
                                    });

            expectTheKnobEverywhere (p, ear, mover, 0.6);
            EXPECT_NEAR ((double) p.content().getComponentWithName ("Follower")->getValue(), 0.4, 1.0e-6) << "the follower";
            EXPECT_NEAR ((double) p.plugin->getGlobalVariableObject()->getProperty ("follower"), 0.4, 1.0e-6)
                << "the follower's last callback";

            if (auto* parameter = dynamic_cast<ScriptedControlAudioParameter*> (follower))
                parameter->deliverPendingReport();

            pumpMessages();
            float lastTold = -1.0f;
            juce::String heard;

            for (const auto& c : HostEar::of (earOnTheFollower.taken(), follower->getParameterIndex()))
            {
                heard << c.what << " " << c.value << ", ";

                if (c.what == "change")
                    lastTold = c.value;
            }

            EXPECT_NEAR (lastTold, 0.4, 1.0e-6) << "what the host heard of the follower: " << heard;

            // After what it heard: what the host reads it holds.
            EXPECT_NEAR (follower->getValue(), 0.4, 1.0e-6) << "the follower's host parameter";
            p.plugin->removeListener (&earOnTheFollower);
            p.plugin->removeListener (&ear);
        }
    }
}

// Two presets picked while the road is busy and a move: each holds in the
// order asked, a move between the two going with the second.
TEST (KnobMovedDuringALoadOrARestore, TwoLoadsAndAMoveHoldInTheOrderAsked)
{
    struct Case
    {
        const char* name;
        bool moveBetween;
        double holds;
    };

    for (const auto& c : { Case { "a move between the two picks", true, 0.9 }, Case { "a move after both picks", false, 0.6 } })
    {
        SCOPED_TRACE (c.name);
        FacePlugin p (FacePlugin::knobFace (true));
        ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
        p.showFace();
        p.playOnce();

        auto& presets = p.plugin->getUserPresetHandler();
        HostEar ear;
        p.plugin->addListener (&ear);

        {
            PlayingHost host (p);
            // Nothing before its release waits for the road: the loads and the drag queue there.
            BusyRoad road (p);

            const auto move = [&p] { p.faceComponent<juce::Slider> ("Knob").setValue (0.6, juce::sendNotificationSync); };

            presets.loadUserPreset (presetWithTheKnobAt (p, 0.3), false);

            if (c.moveBetween)
                move();

            presets.loadUserPreset (presetWithTheKnobAt (p, 0.9), false);

            if (! c.moveBetween)
                move();

            road.release();
            settleTheRoad (p);
        }

        settleTheRoad (p);
        expectTheKnobEverywhere (p, ear, movers().front(), c.holds);
        p.plugin->removeListener (&ear);
    }
}

// The script's own change in a note's callback, and then a task asked while
// the road is busy, the change's tick coming while the task waits: the
// change's callback runs in its place, before the task, which was asked last
// and whose value holds for the knob, the host and the script's last
// callback.
TEST (KnobMovedDuringALoadOrARestore, AScriptsChangeAskedBeforeTheTaskGoesWithIt)
{
    for (const auto& task : valueTasks())
    {
        SCOPED_TRACE (task.name);
        FacePlugin p (knobFaceMovedByANote());
        ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
        p.showFace();
        p.playOnce();

        const auto preset = presetWithTheKnobAt (p, 0.9);
        const auto state = stateWithTheKnobAt (p, 0.9);
        HostEar ear;
        p.plugin->addListener (&ear);

        aroundATaskOnABusyRoad (
            p, task, preset, state,
            [&p]
            {
                p.plugin->getGlobalVariableObject()->setProperty ("noteValue", 0.6);
                p.noteOnAudioThread (60);
            },
            [&]
            {
                // The host hears of the change at its tick, before the task ran.
                pumpFor (2 * UpdateDispatcher::intervalMs);
                forgetWhatTheHostHeard (p, ear);
            });

        expectTheKnobEverywhere (p, ear, { "", nullptr, juce::String (task.name).contains ("restore") }, 0.9);
        p.plugin->removeListener (&ear);
    }
}

// The script's own change in a note's callback, its tick still to come, and
// another on the script's thread (a knob's callback there sets the knob and
// asks for its callback); then a task asked while the road is busy, the tick
// coming while the task waits. Both changes were asked before the task, whose
// value holds for the knob, the host and the script's last callback.
TEST (KnobMovedDuringALoadOrARestore, AScriptsChangeOnItsOwnThreadBesideOneWhoseTickWaitsGoesBeforeTheTask)
{
    for (const auto& task : valueTasks())
    {
        SCOPED_TRACE (task.name);
        auto callbacks = knobFaceMovedByANote();
        callbacks.front().second << "const var Link = Content.addKnob(\"Link\", 0, 100);\n"
                                    "Link.set(\"saveInPreset\", false);\n"
                                    "inline function onLink(c, v) { Knob.setValue(v); Knob.changed(); }\n"
                                    "Link.setControlCallback(onLink);\n";
        FacePlugin p (callbacks);
        ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
        p.showFace();
        p.playOnce();
        const auto linkIndex = p.content().getComponentIndex ("Link");
        ASSERT_GE (linkIndex, 0);

        const auto preset = presetWithTheKnobAt (p, 0.9);
        const auto state = stateWithTheKnobAt (p, 0.9);
        HostEar ear;
        p.plugin->addListener (&ear);

        // No tick in between: the note's change still waits for it.
        p.plugin->getGlobalVariableObject()->setProperty ("noteValue", 0.6);
        p.noteOnAudioThread (60);
        p.plugin->getJavascriptThreadPool().runOnRoadAndWait ([&p, linkIndex] { p.script().setAttribute (linkIndex, 0.7f, juce::sendNotification); });

        aroundATaskOnABusyRoad (
            p, task, preset, state, [] {},
            [&]
            {
                pumpFor (2 * UpdateDispatcher::intervalMs);
                forgetWhatTheHostHeard (p, ear);
            });

        expectTheKnobEverywhere (p, ear, { "", nullptr, juce::String (task.name).contains ("restore") }, 0.9);
        p.plugin->removeListener (&ear);
    }
}

// The host's automation inside its process call while another thread holds
// the script lock: the knob takes the value at once, its callback waits in
// its slot for the message thread. A host's restore or a preset's load asked
// next, and run before that callback, was asked last: its value holds for
// the knob, the host and the script's last callback, and the late callback
// of the older value changes nothing.
TEST (KnobMovedDuringALoadOrARestore, ATaskAskedAfterAMoveWhoseCallbackWaitsHoldsItsValue)
{
    for (const auto& task : valueTasks())
    {
        SCOPED_TRACE (task.name);
        FacePlugin p (FacePlugin::knobFace (true));
        ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
        p.showFace();
        p.playOnce();

        const auto preset = presetWithTheKnobAt (p, 0.9);
        const auto state = stateWithTheKnobAt (p, 0.9);
        HostEar ear;
        p.plugin->addListener (&ear);

        {
            std::promise<void> held, release;
            auto released = release.get_future().share();

            std::thread holder ([&p, &held, released]
            {
                const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);
                held.set_value();
                released.wait();
            });

            held.get_future().wait();
            movers()[3].move (p, 0.6f);
            release.set_value();
            holder.join();
        }

        EXPECT_NEAR ((double) p.content().getComponentWithName ("Knob")->getValue(), 0.6, 1.0e-6) << "the knob took the move at once";
        forgetWhatTheHostHeard (p, ear);

        if (task.ask != nullptr)
            task.ask (p, preset, state);
        else
            std::thread ([&p, &state] { p.restore (state); }).join();

        // The road ran the task before the message thread's next tick.
        p.waitForTheScriptThread();
        settleTheRoad (p);
        expectTheKnobEverywhere (p, ear, { "", nullptr, juce::String (task.name).contains ("restore") }, 0.9);
        p.plugin->removeListener (&ear);
    }
}

// A task that runs at once where it is asked, and a value set on another
// thread while it runs: a preset's load before the first block (on the
// message thread), a host's restore asked within a hold of the script lock
// (on the host's thread). The value is set after the task, as on the road.
TEST (KnobMovedDuringALoadOrARestore, AMoveWhileATaskRunsAtOnceHoldsAfterIt)
{
    for (const auto& mover : movers())
    {
        // The load runs on the message thread: a move there waits for it to end.
        const auto offTheMessageThread = juce::String (mover.name).contains ("host thread")
                                         || juce::String (mover.name).contains ("process call");

        // 0: a load, 1: a restore, 2: a restore that first runs a key
        // switch's load the audio thread asked before it.
        for (const int kind : { 0, 1, 2 })
        {
            const auto restore = kind > 0;

            if (! restore && ! offTheMessageThread)
                continue;

            const char* names[] = { "a preset's load before the first block", "a host's restore within the script lock",
                                    "a host's restore within the script lock after a key switch" };
            SCOPED_TRACE (juce::String (names[kind]) + ", " + mover.name);
            FacePlugin p (FacePlugin::knobFace (true));
            ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
            p.showFace();

            // The host played, so the key switch's load waits in the audio
            // thread's store; the road is kept busy meanwhile, and the
            // restore runs the load first: nothing before the road's release
            // waits for it.
            std::optional<BusyRoad> road;

            if (kind == 2)
            {
                p.playOnce();
                road.emplace (p);
                p.onAudioThread ([&] { p.plugin->getUserPresetHandler().loadUserPreset (presetWithTheKnobAt (p, 0.3), false); });
            }

            HostEar ear;
            p.plugin->addListener (&ear);
            auto& presets = p.plugin->getUserPresetHandler();

            if (! restore)
            {
                // The move's value is kept while the load runs.
                std::shared_future<void> moved;
                WhileTheTaskRuns listener ([&]
                {
                    holdUntilTheMove (TheMove::endsBesideTheLock,
                                      [&] { moved = std::async (std::launch::async, [&] { mover.move (p, 0.6f); }).share(); }, moved);
                });

                presets.addListener (&listener);
                presets.loadUserPreset (presetWithTheKnobAt (p, 0.9), false);
                presets.removeListener (&listener);
                ASSERT_TRUE (listener.ran.load());
                moved.wait();
            }
            else
            {
                const auto state = stateWithTheKnobAt (p, 0.9);
                std::promise<void> running, moved;
                auto movedDone = moved.get_future().share();

                // The move's value is kept while the restore runs.
                WhileTheTaskRuns listener ([&running, movedDone]
                {
                    holdUntilTheMove (TheMove::endsBesideTheLock, [&running] { running.set_value(); }, movedDone);
                });

                presets.addListener (&listener);

                std::thread host ([&]
                {
                    const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);
                    p.restore (state);
                });

                running.get_future().wait();
                mover.move (p, 0.6f);
                moved.set_value();
                host.join();
                presets.removeListener (&listener);
            }

            if (road)
                road->release();

            settleTheRoad (p);
            expectTheKnobEverywhere (p, ear, mover, 0.6);
            p.plugin->removeListener (&ear);
        }
    }
}

} // namespace taiv::test
