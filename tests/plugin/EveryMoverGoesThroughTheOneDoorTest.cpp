// The movers that give a component a text or an object, or set it
// themselves before they ask for its callback: a label's text typed on the
// face, a slider pack's bar dragged there or reset (its edit told at the
// hub's tick), and a script on the message thread (a panel's timer once the
// host stopped) that restores its controls or gives the label a text. Moved
// while a picked preset's load, a host's restore or a compile is on its way,
// the move was asked last and holds after the task for the component, the
// face, the script's last callback, the host's parameter and the next save;
// also where the script's move reaches the road's queue before the task,
// whose thread was held between its ask and its queue.
#include "controller/UserPresetHandler.h"
#include "plugin/UserPresetFiles.h"
#include "scripting/api/ComplexDataScriptComponent.h"
#include "scripting/api/ScriptPanel.h"
#include "tests/plugin/DataEventsOnTheFace.h"
#include "tests/plugin/FacePlugin.h"
#include "tests/plugin/KnobMovedDuringATask.h"
#include "tests/support/DrivenClock.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/Watchdog.h"

#include <future>
#include <optional>
#include <thread>

// Named: the unity build puts this file beside others with helpers of the same names.
namespace taiv::test::oneDoor
{
namespace
{
using Content = ScriptingApi::Content;

/** A label "Name" kept in presets, a slider pack "Steps" (160 x 100, 16
    bars), a host-parameter knob "Knob", each with a callback that keeps what
    it was told in a global (the pack's: what its bar 3 holds then), and a
    panel "Ticker" whose timer, asked by Globals.restore, restores the saved
    controls from a preset list that knows none (1) or gives the label a text
    and asks for its callback (2), once. */
FacePlugin::Callbacks doorFace()
{
    return { { JMP::onInit, "Content.makeFrontInterface(600, 400);\n"
                            "const var Name = Content.addLabel(\"Name\", 0, 0);\n"
                            "Name.set(\"saveInPreset\", true);\n"
                            "inline function onName(c, v) { Globals.name = v; }\n"
                            "Name.setControlCallback(onName);\n"
                            "const var Steps = Content.addSliderPack(\"Steps\", 0, 40);\n"
                            "Steps.set(\"width\", 160); Steps.set(\"height\", 100);\n"
                            "inline function onSteps(c, v) { Globals.steps = Steps.getSliderValueAt(3); }\n"
                            "Steps.setControlCallback(onSteps);\n"
                            "Steps.set(\"defaultValue\", 0.6);\n"
                            "const var Knob = Content.addKnob(\"Knob\", 420, 0);\n"
                            "Knob.set(\"isPluginParameter\", true);\n"
                            "Knob.set(\"defaultValue\", 0.6);\n"
                            "inline function onKnob(c, v) { Globals.knob = v; }\n"
                            "Knob.setControlCallback(onKnob);\n"
                            "const var Ticker = Content.addPanel(\"Ticker\", 420, 200);\n"
                            "Ticker.setTimerCallback(function() {\n"
                            "    if (Globals.restore == 1) { Globals.restore = 0; Content.restoreAllControlsFromPreset(\"none\"); }\n"
                            "    if (Globals.restore == 2) { Globals.restore = 0; Name.setValue(\"from the panel\"); Name.changed(); }\n"
                            "});\n" },
             { JMP::onControl, "function onControl(number, value)\n{\n}\n" } };
}

constexpr int bar = 3;

/** What a mover leaves, and which components it moved. */
struct Moved
{
    std::optional<juce::String> name;
    float step = -1.0f;
    float knob = -1.0f;

    bool movesName() const { return name.has_value(); }
    bool movesSteps() const { return step >= 0.0f; }
    bool movesKnob() const { return knob >= 0.0f; }
};

struct Mover
{
    const char* name;
    std::function<Moved (FacePlugin&)> move;
    bool runsBesideACompile;

    // While a compile holds the script lock in its run.
    TheMove besideACompile = TheMove::endsBesideTheLock;
};

std::vector<Mover> movers()
{
    return {
        { "a label's text typed on the face", [] (FacePlugin& p)
          {
              p.faceComponent<juce::Label> ("Name").setText ("typed", juce::sendNotificationSync);
              Moved m;
              m.name = "typed";
              return m;
          }, true, TheMove::waitsForTheLock },
        { "a slider pack's bar dragged on the face", [] (FacePlugin& p)
          {
              // Bar 3 of 16 on a pack 160 wide, halfway down.
              FacePlugin::clickAt (p.faceComponent<juce::Component> ("Steps"), { 35.0f, 50.0f });
              Moved m;
              m.step = p.component<Content::ScriptSliderPack> ("Steps").getShownPack()->getValue (bar);
              EXPECT_NEAR (m.step, 0.5, 0.02) << "the drag moved the bar";
              return m;
          }, true },
        { "a slider pack's bar reset by a double click on the face, the edit told at the hub's tick", [] (FacePlugin& p)
          {
              auto& face = p.faceComponent<juce::Component> ("Steps");
              face.mouseDoubleClick (mouseEventAt (face, { 35.0f, 50.0f }, juce::ModifierKeys::leftButtonModifier, { -1.0f, -1.0f }, 2));
              auto* data = p.component<Content::ScriptSliderPack> ("Steps").getShownPack();
              EXPECT_EQ (data->getUpdater().getPendingEvent(), ComplexDataUIUpdaterBase::EventType::ContentEdit) << "the edit waits for the tick";
              data->getUpdater().deliverPendingEvent();
              Moved m;
              m.step = data->getValue (bar);
              return m;
          }, true },
        // The panel's tick only tries the script lock, which a compile holds
        // throughout: beside one it runs nothing.
        { "a script's restore of its controls in a panel's timer on the message thread", [] (FacePlugin& p)
          {
              // Known to no preset list: every saved control goes back to its default.
              p.plugin->getGlobalVariableObject()->setProperty ("restore", 1);
              p.component<Content::ScriptPanel> ("Ticker").timerCallback();
              Moved m;
              m.name = juce::String();
              m.step = 0.6f;
              m.knob = 0.6f;
              return m;
          }, false },
        { "a script's own change of the label's text in a panel's timer on the message thread", [] (FacePlugin& p)
          {
              p.plugin->getGlobalVariableObject()->setProperty ("restore", 2);
              p.component<Content::ScriptPanel> ("Ticker").timerCallback();
              Moved m;
              m.name = "from the panel";
              return m;
          }, false },
    };
}

/** Blocks keep coming on a thread of their own until the object goes. */
struct PlayingHost
{
    explicit PlayingHost (FacePlugin& p) : plugin (p), thread ([this] { while (playing.load()) plugin.playOnce (1); })
    {
        const Watchdog watchdog ("the wait for the audio to run", 60);

        while (! plugin.plugin->getKillStateHandler().isAudioRunning())
            std::this_thread::yield();
    }

    ~PlayingHost()
    {
        playing.store (false);
        thread.join();
    }

    FacePlugin& plugin;
    std::atomic<bool> playing { true };
    std::thread thread;
};

/** The values a task sets: Name "preset", Knob 0.9, every bar 0.25. */
void setTheTasksValues (juce::ValueTree controls)
{
    controls.getChildWithProperty ("id", "Name").setProperty ("value", "preset", nullptr);
    controls.getChildWithProperty ("id", "Knob").setProperty ("value", 0.9, nullptr);
    controls.getChildWithProperty ("id", "Steps").setProperty ("data", packDataAt (0.25f), nullptr);
}

/** Whether the host plays while the task waits, or stopped once it played:
    then a script task the message thread asks runs there at once (a
    panel's tick, a label's callback). */
enum class Host
{
    plays,
    stopped
};

/** A task that sets control values, asked while the road is busy (a
    compile: held in its run), and the mover's move while it waits. */
struct Task
{
    const char* name;
    std::function<Moved (FacePlugin&, const Mover&, Host)> moveWhileOnItsWay;
    bool isACompile;
};

/** Asks the task while the road is kept busy, moves, then lets the road
    run out. */
Moved moveWhileTheRoadIsBusy (FacePlugin& p, const Mover& mover, Host host, const std::function<void()>& ask)
{
    Moved moved;

    {
        std::optional<PlayingHost> playing;

        if (host == Host::plays)
            playing.emplace (p);

        BusyRoad road (p);
        ask();
        EXPECT_TRUE (p.plugin->getJavascriptThreadPool().isAControlValueTaskOnItsWay());
        moved = mover.move (p);
        road.release();
        settleTheRoad (p);
    }

    settleTheRoad (p);
    return moved;
}

std::vector<Task> tasks()
{
    return {
        { "a preset picked on the face", [] (FacePlugin& p, const Mover& mover, Host host)
          {
              auto preset = UserPresetFiles::createPresetTree (*p.plugin, p.plugin->getRootContainer());
              setTheTasksValues (preset.getChildWithProperty ("Processor", "Face"));
              return moveWhileTheRoadIsBusy (p, mover, host, [&] { p.plugin->getUserPresetHandler().loadUserPreset (preset, false); });
          }, false },
        { "a host's restore on a host thread", [] (FacePlugin& p, const Mover& mover, Host host)
          {
              auto state = p.state().createCopy();
              setTheTasksValues (FacePlugin::faceValues (state));
              std::thread hostThread;

              const auto moved = moveWhileTheRoadIsBusy (p, mover, host, [&]
              {
                  hostThread = std::thread ([&p, state] { p.restore (state); });
                  const Watchdog watchdog ("the wait for the host's restore to be on its way", 60);

                  while (! p.plugin->getJavascriptThreadPool().isAControlValueTaskOnItsWay())
                      std::this_thread::yield();
              });

              hostThread.join();
              return moved;
          }, false },
        // Asked while the host plays, so that it goes to the road.
        { "a compile", [] (FacePlugin& p, const Mover& mover, Host)
          {
              // Held once begun until the move was made.
              const CompileHeldUntilMoved hold (p, mover.besideACompile);
              Moved moved;

              {
                  PlayingHost playing (p);
                  p.script().compileScript();
                  {
                      const taiv::test::Watchdog watchdog ("the compile's start on the road", 60);
                      hold.compiling->get_future().wait();
                  }
                  moved = mover.move (p);
                  hold.moved->set_value();
                  settleTheRoad (p);
              }

              settleTheRoad (p);
              return moved;
          }, true },
    };
}

/** Counts the label's texts written off the script lock: a compile on
    another thread rebuilds the components under it, and a text is written
    into the component's properties, not as one word. */
struct TextsWrittenOffTheScriptLock : juce::ValueTree::Listener
{
    TextsWrittenOffTheScriptLock (FacePlugin& p, const char* name)
        : plugin (p), tree (p.content().getComponentWithName (name)->getPropertyTree())
    {
        tree.addListener (this);
    }

    ~TextsWrittenOffTheScriptLock() override { tree.removeListener (this); }

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& id) override
    {
        if (id == juce::Identifier ("text") && ! LockHelpers::ownsLockOfType (plugin.plugin.get(), LockHelpers::Type::ScriptLock))
            ++count;
    }

    FacePlugin& plugin;
    juce::ValueTree tree;
    std::atomic<int> count { 0 };
};

/** The component, the face, the script's last callback, the host's
    parameter and the next save hold each value the mover gave. */
void expectTheMoveEverywhere (FacePlugin& p, const Moved& moved)
{
    EXPECT_FALSE (p.script().isKeepingControlValues());
    const auto saved = FacePlugin::faceValues (p.state());

    if (moved.movesName())
    {
        EXPECT_EQ (p.content().getComponentWithName ("Name")->getValue().toString(), *moved.name) << "the label";
        EXPECT_EQ (p.faceComponent<juce::Label> ("Name").getText(), *moved.name) << "the label's text on the face";
        EXPECT_EQ (p.global ("name").toString(), *moved.name) << "the label's last callback";
        EXPECT_EQ (saved.getChildWithProperty ("id", "Name")["value"].toString(), *moved.name) << "what a save stores of the label";
    }

    if (moved.movesSteps())
    {
        auto* pack = p.component<Content::ScriptSliderPack> ("Steps").getShownPack();
        EXPECT_NEAR (pack->getValue (bar), moved.step, 1.0e-6) << "the pack's bar";
        EXPECT_NEAR ((double) p.global ("steps"), moved.step, 1.0e-6) << "the bar as the pack's last callback saw it";
        const auto savedBars = SliderPackData::decodeValues (saved.getChildWithProperty ("id", "Steps")["data"].toString());
        EXPECT_TRUE (savedBars.size() > bar && std::abs (savedBars[bar] - moved.step) < 1.0e-6f) << "what a save stores of the pack";
    }

    if (moved.movesKnob())
    {
        EXPECT_NEAR ((double) p.content().getComponentWithName ("Knob")->getValue(), moved.knob, 1.0e-6) << "the knob";
        EXPECT_NEAR ((double) p.global ("knob"), moved.knob, 1.0e-6) << "the knob's last callback";
        EXPECT_NEAR (knobParameterOf (p).getValue(), moved.knob, 1.0e-6) << "the knob's host parameter";
        EXPECT_NEAR ((double) saved.getChildWithProperty ("id", "Knob")["value"], moved.knob, 1.0e-6) << "what a save stores of the knob";
    }
}
} // namespace

TEST (EveryMoverGoesThroughTheOneDoor, AMoveWhileATaskIsOnItsWayHoldsAfterTheTask)
{
    for (const auto& task : tasks())
    {
        for (const auto host : { Host::plays, Host::stopped })
        {
            if (task.isACompile && host == Host::stopped)
                continue;

            for (const auto& mover : movers())
            {
                if (task.isACompile && ! mover.runsBesideACompile)
                    continue;

                SCOPED_TRACE (juce::String (task.name) + (host == Host::plays ? ", the host playing, " : ", the host stopped, ") + mover.name);
                FacePlugin p (doorFace());
                ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
                p.showFace();
                const TextsWrittenOffTheScriptLock offTheLock (p, "Name");

                // The host's blocks move the kill state's clock on; it stops
                // once that clock runs past their pace.
                p.plugin->getKillStateHandler().setClock (DrivenClock::read, DrivenClock::sleep);
                p.playOnce();

                if (host == Host::stopped)
                {
                    DrivenClock::advance (60.0);
                    ASSERT_FALSE (p.plugin->getKillStateHandler().isAudioRunning());
                }

                const auto moved = task.moveWhileOnItsWay (p, mover, host);
                ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
                expectTheMoveEverywhere (p, moved);
                EXPECT_EQ (offTheLock.count.load(), 0) << "the label's texts written off the script lock";
            }
        }
    }
}

} // namespace taiv::test::oneDoor

namespace taiv::test::oneDoor
{
// A preset without the pack: its load puts the pack's bars back to their
// default where they are, in the buffer the edit changed. The edit, asked
// while the load waits, was asked last and holds after it.
TEST (EveryMoverGoesThroughTheOneDoor, APackEditedWhileAPresetWithoutThePackWaitsHoldsAfterTheLoad)
{
    for (const auto host : { Host::plays, Host::stopped })
    {
        SCOPED_TRACE (host == Host::plays ? "the host playing" : "the host stopped");
        FacePlugin p (doorFace());
        ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
        p.showFace();
        p.plugin->getKillStateHandler().setClock (DrivenClock::read, DrivenClock::sleep);
        p.playOnce();

        if (host == Host::stopped)
            DrivenClock::advance (60.0);

        auto preset = UserPresetFiles::createPresetTree (*p.plugin, p.plugin->getRootContainer());
        auto face = preset.getChildWithProperty ("Processor", "Face");
        setTheTasksValues (face);
        face.removeChild (face.getChildWithProperty ("id", "Steps"), nullptr);

        const auto moved = moveWhileTheRoadIsBusy (p, movers()[1], host,
                                                   [&] { p.plugin->getUserPresetHandler().loadUserPreset (preset, false); });
        expectTheMoveEverywhere (p, moved);
    }
}
} // namespace taiv::test::oneDoor

namespace taiv::test::oneDoor
{
namespace
{
// 0 until the task's thread is held, 1 while held, 2 once let go, 3 once the
// road's queue took the task.
std::atomic<int> queueing { 0 };

void holdBeforeTheQueue (bool queued)
{
    if (queued)
    {
        auto letGo = 2;
        queueing.compare_exchange_strong (letGo, 3);
        return;
    }

    if (auto first = 0; ! queueing.compare_exchange_strong (first, 1))
        return;

    while (queueing.load() == 1)
        std::this_thread::yield();
}

/** While it lives, the first task that sets control values queued for the
    road is held on the thread that asks it, on its way and not yet queued,
    until let go. */
struct HeldBeforeTheQueue
{
    HeldBeforeTheQueue()
    {
        queueing.store (0);
        JavascriptThreadPool::whileAControlValueTaskIsQueued.store (&holdBeforeTheQueue);
    }

    ~HeldBeforeTheQueue()
    {
        letGo();
        JavascriptThreadPool::whileAControlValueTaskIsQueued.store (nullptr);
    }

    void waitUntilHeld() const
    {
        const Watchdog watchdog ("the task held on its thread before the road's queue takes it", 60);

        while (queueing.load() != 1)
            std::this_thread::yield();
    }

    void letGoAndWaitUntilQueued() const
    {
        letGo();
        const Watchdog watchdog ("the task in the road's queue", 60);

        while (queueing.load() != 3)
            std::this_thread::yield();
    }

    static void letGo()
    {
        auto held = 1;
        queueing.compare_exchange_strong (held, 2);
    }
};

struct AskedElsewhere
{
    const char* name;
    std::function<void (FacePlugin&, const juce::ValueTree& state, const juce::ValueTree& preset)> ask;
};

/** Posts a road task and waits until it ran: the script tasks asked before
    it had their turn first. */
void waitForARoadTaskPostedNow (FacePlugin& p)
{
    auto ran = std::make_shared<std::promise<void>>();
    p.plugin->getJavascriptThreadPool().postToRoad ([ran] { ran->set_value(); }, false);
    const Watchdog watchdog ("a road task posted after the move", 60);
    ran->get_future().wait();
}
} // namespace

// A task that sets control values, asked on a thread of its own, is held
// there once on its way and before the road's queue takes it, as a busy
// machine may hold it, until the road runs on or until the road ran what
// it had; meanwhile the host plays, and a script's move in a panel's timer
// is queued on the road. The move was asked after the task: it runs after
// it, and holds.
TEST (EveryMoverGoesThroughTheOneDoor, AScriptsMoveQueuedBeforeATaskAskedEarlierHoldsAfterTheTask)
{
    const std::vector<AskedElsewhere> tasks {
        { "a host's restore on a host thread", [] (FacePlugin& p, const juce::ValueTree& state, const juce::ValueTree&) { p.restore (state); } },
        { "a preset's load asked on a thread of its own", [] (FacePlugin& p, const juce::ValueTree&, const juce::ValueTree& preset)
          {
              p.plugin->getUserPresetHandler().loadUserPreset (preset, false);
          } },
    };

    for (const auto untilTheRoadRanOn : { false, true })
    {
        for (const auto& task : tasks)
        {
            for (const auto& mover : movers())
            {
                // The script's own movers in a panel's timer: while the host
                // plays, the message thread queues the timer's routine on the road.
                if (mover.runsBesideACompile)
                    continue;

                SCOPED_TRACE (juce::String (task.name) + ", " + mover.name
                              + (untilTheRoadRanOn ? ", held until the road ran what it had" : ", held while the road is busy"));
                FacePlugin p (doorFace());
                ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
                p.showFace();
                p.plugin->getKillStateHandler().setClock (DrivenClock::read, DrivenClock::sleep);
                p.playOnce();

                auto state = p.state().createCopy();
                setTheTasksValues (FacePlugin::faceValues (state));
                auto preset = UserPresetFiles::createPresetTree (*p.plugin, p.plugin->getRootContainer());
                setTheTasksValues (preset.getChildWithProperty ("Processor", "Face"));

                Moved moved;
                std::thread asker;

                {
                    PlayingHost playing (p);
                    BusyRoad road (p);
                    const HeldBeforeTheQueue held;
                    asker = std::thread ([&p, &task, state, preset] { task.ask (p, state, preset); });
                    held.waitUntilHeld();
                    EXPECT_TRUE (p.plugin->getJavascriptThreadPool().isAControlValueTaskOnItsWay());
                    moved = mover.move (p);

                    if (untilTheRoadRanOn)
                    {
                        road.release();
                        waitForARoadTaskPostedNow (p);
                        held.letGoAndWaitUntilQueued();
                    }
                    else
                    {
                        held.letGoAndWaitUntilQueued();
                        road.release();
                    }

                    settleTheRoad (p);
                }

                settleTheRoad (p);
                asker.join();
                settleTheRoad (p);
                ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
                expectTheMoveEverywhere (p, moved);
            }
        }
    }
}
} // namespace taiv::test::oneDoor
