#pragma once

// What the tests of a knob moved while a task sets control values share: the
// knob faces, the movers, the tasks asked on a busy road, and what the host
// heard.
#include "controller/UserPresetHandler.h"
#include "core/threads/HostAudioCallback.h"
#include "core/threads/JavascriptThreadPool.h"
#include "modules/MidiControllerAutomationHandler.h"
#include "plugin/UserPresetFiles.h"
#include "scripting/interface_ui/ScriptedControlAudioParameter.h"
#include "tests/plugin/FacePlugin.h"
#include "tests/plugin/HeldUntilTheMove.h"
#include "tests/plugin/TrafficFixtures.h"
#include "tests/support/Watchdog.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/HostEar.h"
#include "tests/support/MessageLoop.h"

#include <atomic>
#include <cmath>
#include <future>
#include <thread>

namespace taiv::test
{
/** Blocks keep coming on a thread of their own until the object goes. */
struct PlayingHost
{
    explicit PlayingHost (FacePlugin& p) : plugin (p), thread ([this] { while (playing.load()) plugin.playOnce (1); })
    {
        waitUntilPlaying();
    }

    ~PlayingHost()
    {
        playing.store (false);
        thread.join();
    }

    void waitUntilPlaying() const
    {
        // Waits for the blocks to begin, however busy the machine.
        const Watchdog watchdog ("the host's first blocks", 300);

        while (! plugin.plugin->getKillStateHandler().isAudioRunning())
            std::this_thread::yield();
    }

    FacePlugin& plugin;
    std::atomic<bool> playing { true };
    std::thread thread;
};

/** The knob learned by a MIDI controller over its whole range. */
inline void learnTheKnob (FacePlugin& p, int controllerNumber)
{
    MidiControllerAutomationHandler::AutomationData learned;
    learned.processor = &p.script();
    learned.attribute = p.content().getComponentWithName ("Knob")->getIndexInContent();
    learned.range = learned.fullRange = juce::NormalisableRange<double> (0.0, 1.0);
    learned.controller = controllerNumber;
    ASSERT_TRUE (p.plugin->getMidiControllerAutomationHandler().addAssignment (learned));
}

/** The knob face with a host parameter, whose note-on sets the knob to
    Globals.noteValue and asks for its callback, as a script's own change. */
inline FacePlugin::Callbacks knobFaceMovedByANote()
{
    auto callbacks = FacePlugin::knobFace (true);
    callbacks.push_back ({ JMP::onNoteOn, "function onNoteOn()\n{\n    Knob.setValue(Globals.noteValue);\n    Knob.changed();\n}\n" });
    return callbacks;
}

inline juce::AudioProcessorParameter& knobParameterOf (FacePlugin& p)
{
    for (auto* parameter : p.plugin->getParameters())
        if (parameter->getName (64) == "Knob")
            return *parameter;

    ADD_FAILURE() << "no host parameter Knob";
    return *p.plugin->getParameters().getFirst();
}

/** Who moves the knob to a value: the user on the live face, the host on a
    thread of its own, on the message thread, or inside its process call (on
    the audio thread, which takes nothing from the heap for it). */
struct Mover
{
    const char* name;
    std::function<void (FacePlugin&, float)> move;
    bool hostMade;
};

inline std::vector<Mover> movers()
{
    return {
        { "the user's drag on the face", [] (FacePlugin& p, float v)
          {
              p.faceComponent<juce::Slider> ("Knob").setValue (v, juce::sendNotificationSync);
          }, false },
        { "the host's parameter on a host thread", [] (FacePlugin& p, float v)
          {
              std::thread ([&p, v] { knobParameterOf (p).setValue (v); }).join();
          }, true },
        { "the host's parameter on the message thread", [] (FacePlugin& p, float v) { knobParameterOf (p).setValue (v); }, true },
        { "the host's automation inside its process call", [] (FacePlugin& p, float v)
          {
              size_t heapCalls = 1;

              std::thread ([&p, v, &heapCalls]
              {
                  const ScopedHostAudioCallback inTheProcessCall;
                  const ScopedAllocationCounter counter;
                  knobParameterOf (p).setValue (v);
                  heapCalls = counter.getNumHeapCalls();
              }).join();

              EXPECT_EQ (heapCalls, 0u) << "heap calls on the audio thread";
          }, true },
    };
}

/** And the script's own change in a note's callback on the audio thread,
    its callback asked for on the message thread's next tick: while the task
    waits, or once it is over. */
inline std::vector<Mover> scriptsOwnChanges()
{
    return { { "the script's own change on the audio thread", [] (FacePlugin& p, float v)
               {
                   p.plugin->getGlobalVariableObject()->setProperty ("noteValue", v);
                   p.noteOnAudioThread (60);
                   pumpFor (2 * UpdateDispatcher::intervalMs);
               }, false },
             { "the script's own change on the audio thread, its tick after the task", [] (FacePlugin& p, float v)
               {
                   p.plugin->getGlobalVariableObject()->setProperty ("noteValue", v);
                   p.noteOnAudioThread (60);
               }, false } };
}

/** What the host heard of the knob until now, the posts to the message
    thread (a load's post-load step, once the load's last call on the
    loading thread gave the suspension back) and each report on its way
    delivered first. Message thread. */
inline std::vector<HostEar::Call> heardOfTheKnob (FacePlugin& p, HostEar& ear)
{
    p.waitForTheLoadingThread();

    for (int i = 0; i < 3; ++i)
    {
        p.plugin->getLockFreeDispatcher().timerCallback();
        pumpMessages();
    }

    if (auto* parameter = dynamic_cast<ScriptedControlAudioParameter*> (&knobParameterOf (p)))
        parameter->deliverPendingReport();

    pumpMessages();
    return HostEar::of (ear.taken(), knobParameterOf (p).getParameterIndex());
}

/** What the host heard of the knob since it was last asked, as
    "begin 0.00, change 0.60, end 0.00, "; empty for nothing. */
inline juce::String toldOfTheKnob (FacePlugin& p, HostEar& ear)
{
    juce::String told;

    for (const auto& c : heardOfTheKnob (p, ear))
        told << c.what << " " << juce::String (c.value, 2) << ", ";

    return told;
}

/** Forgets what the host heard so far, a report on its way delivered
    first; posts to the message thread wait (a compile may hold the lock
    one of them takes). Message thread. */
inline void forgetWhatTheHostHeard (FacePlugin& p, HostEar& ear)
{
    if (auto* parameter = dynamic_cast<ScriptedControlAudioParameter*> (&knobParameterOf (p)))
        parameter->deliverPendingReport();

    ear.taken();
}

/** The knob, the host's parameter, the script's last callback and the state
    a save writes all hold the value. The host heard the user's move last;
    of its own, it heard nothing else since it made it. */
inline void expectTheKnobEverywhere (FacePlugin& p, HostEar& ear, const Mover& mover, double value)
{
    EXPECT_NEAR ((double) p.content().getComponentWithName ("Knob")->getValue(), value, 1.0e-6) << "the knob";
    EXPECT_NEAR ((double) p.plugin->getGlobalVariableObject()->getProperty ("knob"), value, 1.0e-6) << "the script's last callback";
    EXPECT_NEAR ((double) FacePlugin::faceValues (p.state()).getChildWithProperty ("id", "Knob")["value"], value, 1.0e-6)
        << "what a save stores";

    float last = mover.hostMade ? (float) value : -1.0f;
    juce::String heard;

    for (const auto& c : heardOfTheKnob (p, ear))
    {
        heard << c.what << " " << c.value << (c.onMessageThread ? "" : " (elsewhere)") << ", ";

        if (c.what == "change")
            last = c.value;
    }

    EXPECT_NEAR (last, value, 1.0e-6) << "what the host heard last since the move: " << heard;

    // After what it heard: what the host reads it holds.
    EXPECT_NEAR (knobParameterOf (p).getValue(), value, 1.0e-6) << "the host's parameter";
}

/** Lets the road, the message thread and the script's callbacks run out. */
inline void settleTheRoad (FacePlugin& p)
{
    for (int i = 0; i < 3; ++i)
    {
        p.waitForTheScriptThread();
        pumpMessages();
    }
}

/** The knob face shown and played once, the host's knob at the value and
    the road settled: the host's knob. */
inline juce::AudioProcessorParameter& theHostsKnobAt (FacePlugin& p, float value)
{
    p.showFace();
    p.playOnce();

    auto& knob = knobParameterOf (p);
    knob.setValue (value);
    settleTheRoad (p);
    return knob;
}


/** Compiles the face again while the host plays, the compile held once
    begun until the mover has moved the knob to the value, then lets the road
    run out. */
inline void moveDuringACompile (FacePlugin& p, HostEar& ear, const Mover& mover, float value)
{
    const CompileHeldUntilMoved hold (p);

    {
        PlayingHost host (p);
        p.script().compileScript();
        {
            const taiv::test::Watchdog watchdog ("the compile's start on the road", 60);
            hold.compiling->get_future().wait();
        }

        forgetWhatTheHostHeard (p, ear);
        mover.move (p, value);
        hold.moved->set_value();
    }

    settleTheRoad (p);
}

/** Asks the road to set the knob to the value in a script task of its own:
    its callback runs there, and its report to the host waits for the message
    thread. Ready once the knob was set. */
inline std::future<void> setTheKnobOnTheRoad (FacePlugin& p, float value)
{
    auto ran = std::make_shared<std::promise<void>>();
    auto set = ran->get_future();
    const auto index = p.content().getComponentWithName ("Knob")->getIndexInContent();

    p.plugin->getJavascriptThreadPool().addJob (JavascriptThreadPool::Task::HighPriority, &p.script(),
                                                [&p, ran, index, value] (JavascriptProcessor*)
    {
        p.script().setControlValue (index, value);
        ran->set_value();
        return juce::Result::ok();
    });

    return set;
}

inline juce::ValueTree presetWithTheKnobAt (FacePlugin& p, double value)
{
    auto preset = UserPresetFiles::createPresetTree (*p.plugin, p.plugin->getRootContainer());

    for (const auto& content : preset)
        if (auto knob = content.getChildWithProperty ("id", "Knob"); knob.isValid())
            knob.setProperty ("value", value, nullptr);

    return preset;
}

inline juce::ValueTree stateWithTheKnobAt (FacePlugin& p, double value)
{
    auto state = p.state().createCopy();
    FacePlugin::faceValues (state).getChildWithProperty ("id", "Knob").setProperty ("value", value, nullptr);
    return state;
}

/** A road task that sets the knob, asked as its asker asks it; ends only
    once the task ended, when it waits for it. */
struct ValueTask
{
    const char* name;
    std::function<void (FacePlugin&, const juce::ValueTree& preset, const juce::ValueTree& state)> ask;
};

inline std::vector<ValueTask> valueTasks()
{
    return {
        { "a preset picked on the face", [] (FacePlugin& p, const juce::ValueTree& preset, const juce::ValueTree&)
          {
              p.plugin->getUserPresetHandler().loadUserPreset (preset, false);
          } },
        { "a key switch's load", [] (FacePlugin& p, const juce::ValueTree& preset, const juce::ValueTree&)
          {
              p.onAudioThread ([&] { p.plugin->getUserPresetHandler().loadUserPreset (preset, false); });
          } },
        { "a host's restore inside its audio callback", [] (FacePlugin& p, const juce::ValueTree&, const juce::ValueTree& state)
          {
              p.onAudioThread ([&] { p.restore (state); });
          } },
        { "a host's restore on a host thread", nullptr },
    };
}

/** While blocks play and the road is kept busy: before runs, the task is
    asked (it waits there), meanwhile runs, and the road goes on (while
    asTheRoadRunsOn runs, before a host's restore on its thread returns) and
    runs out. */
inline void aroundATaskOnABusyRoad (FacePlugin& p, const ValueTask& task, const juce::ValueTree& preset, const juce::ValueTree& state,
                             const std::function<void()>& before, const std::function<void()>& meanwhile,
                             const std::function<void()>& asTheRoadRunsOn = {})
{
    auto& pool = p.plugin->getJavascriptThreadPool();
    std::thread hostThread;

    {
        PlayingHost host (p);
        // Nothing before its release waits for the road: the task and the
        // moves asked meanwhile queue there, a host's restore waits on its
        // own thread.
        BusyRoad road (p);
        before();

        if (task.ask != nullptr)
        {
            task.ask (p, preset, state);
        }
        else
        {
            hostThread = std::thread ([&p, &state] { p.restore (state); });

            while (! pool.isAControlValueTaskOnItsWay())
                std::this_thread::yield();
        }

        meanwhile();
        road.release();

        if (asTheRoadRunsOn)
            asTheRoadRunsOn();

        if (hostThread.joinable())
            hostThread.join();

        settleTheRoad (p);
    }

    settleTheRoad (p);
}

/** Runs its function once, from the first preset filter a load or a restore
    passes: within the task's run, before it sets a value. */
struct WhileTheTaskRuns : public MainController::UserPresetHandler::Listener
{
    explicit WhileTheTaskRuns (std::function<void()> f) : whileRunning (std::move (f)) {}
    void onUserPresetApplied (const juce::File&) override {}
    void onUserPresetListChanged() override {}

    juce::ValueTree filterPresetBeforeLoad (const juce::ValueTree& preset, const juce::File&) override
    {
        if (! ran.exchange (true))
            whileRunning();

        return preset;
    }

    std::function<void()> whileRunning;
    std::atomic<bool> ran { false };
};

/** The face shown and played once, the host's "Knob" set to 0.2 and the
    road settled: the host's knob. */
inline ScriptedControlAudioParameter& theHostsKnobAtTwoTenths (FacePlugin& p)
{
    p.showFace();
    p.playOnce();

    auto& knob = scriptedParameterNamed (p, "Knob");
    knob.setValue (0.2f);
    settleTheRoad (p);
    return knob;
}

/** While it lives, the first set of that control (of any, where the index is
    -1) to that value is held on its thread once the record holds it, before
    the component takes it, until let go. Nothing from the heap there: an
    audio thread's set too. One at a time: the hold is the content's one. */
struct ASetHeldBeforeTheComponentTakesIt
{
    ASetHeldBeforeTheComponentTakesIt (int index, float value)
    {
        indexToHold.store (index);
        valueToHold.store (value);
        holdState.store (0);
        ProcessorWithScriptingContent::beforeTheComponentTakesIt.store (&holdTheSet);
    }

    ~ASetHeldBeforeTheComponentTakesIt()
    {
        letGo();
        ProcessorWithScriptingContent::beforeTheComponentTakesIt.store (nullptr);
    }

    /** From any thread: nothing is pumped meanwhile. */
    void waitUntilHeld (const char* what) const
    {
        const Watchdog watchdog (what, 120);

        while (holdState.load() != 1)
            std::this_thread::yield();
    }

    /** On the message thread, pumping it meanwhile. */
    void waitUntilHeldPumping (const char* what) const
    {
        const Watchdog watchdog (what, 120);

        while (holdState.load() != 1)
            pumpFor (1);
    }

    void letGo() const { holdState.store (2); }

private:
    // 0 until the set comes, 1 while held, 2 once let go.
    static inline std::atomic<int> indexToHold { -1 };
    static inline std::atomic<float> valueToHold { -1.0f };
    static inline std::atomic<int> holdState { 0 };

    static void holdTheSet (int index, float value)
    {
        if ((indexToHold.load() != -1 && index != indexToHold.load()) || std::abs (value - valueToHold.load()) > 1.0e-6f
            || holdState.load() != 0)
            return;

        holdState.store (1);

        while (holdState.load() != 2)
            std::this_thread::yield();
    }
};

/** Where the host sets the knob: on a thread of its own, or inside its
    process call (nothing from the heap there). */
struct HostsKnobSet
{
    const char* name;
    bool insideTheProcessCall;

    std::thread set (ScriptedControlAudioParameter& knob, float value, size_t& heapCalls) const
    {
        return std::thread ([&knob, value, &heapCalls, inside = insideTheProcessCall]
        {
            if (! inside)
            {
                knob.setValue (value);
                return;
            }

            const ScopedHostAudioCallback inTheProcessCall;
            const ScopedAllocationCounter counter;
            knob.setValue (value);
            heapCalls = counter.getNumHeapCalls();
        });
    }
};

inline const HostsKnobSet hostsKnobSets[] = { { "the host on a thread of its own", false },
                                              { "the host's automation inside its process call", true } };

} // namespace taiv::test
