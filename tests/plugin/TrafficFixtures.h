#pragma once

// What the traffic tests of the face's roads share: the script's globals read
// under its lock, the linked knobs of a traffic face and its script, a knob
// face's follower, a user preset of the face on disk, the audio blocks and
// their heap calls, the compiles asked between the rounds, the loader's
// script tasks, the host's own copy of its parameters and what it heard, the
// settling of everything the traffic left behind, what every knob holds
// then, and the rounds of the burst tests.
#include "controller/SampleManager.h"
#include "controller/UserPresetHandler.h"
#include "core/threads/HostAudioCallback.h"
#include "core/threads/JavascriptThreadPool.h"
#include "core/threads/LockHelpers.h"
#include "core/threads/PooledUIUpdater.h"
#include "core/threads/SampleThreadPool.h"
#include "plugin/UserPresetFiles.h"
#include "scripting/interface_ui/ScriptedControlAudioParameter.h"
#include "scripting/objects/TimerObject.h"
#include "tests/plugin/FacePlugin.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/DrivenClock.h"
#include "tests/support/HostEar.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/PrivateTempFolder.h"
#include "tests/support/RoundsRandom.h"
#include "tests/support/Watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace taiv::test
{

/** Read under the script lock: a callback on the road may be writing the globals. */
inline juce::var scriptGlobal (FacePlugin& p, const char* name)
{
    const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);
    return p.plugin->getGlobalVariableObject()->getProperty (name);
}

inline int global (FacePlugin& p, const char* name)
{
    return (int) scriptGlobal (p, name);
}

/** The host parameters of a traffic face, in the order HostCopy holds
    them: the roads move A, B and C; "Follower" only ever moves with A's
    callback (a linked knob). */
inline const juce::StringArray& trafficKnobs()
{
    static const juce::StringArray names { "A", "B", "C", "Follower" };
    return names;
}

/** The start of a traffic face's onInit: the face, and the counts of notes
    and of timer ticks, which a compile keeps. */
inline juce::String trafficFaceInit()
{
    return "Content.makeFrontInterface(600, 400);\n"
           "if (Globals.counting != 1)\n{\n    Globals.counting = 1;\n    Globals.notes = 0;\n    Globals.ticks = 0;\n}\n";
}

/** The traffic knobs in a face's onInit: host parameters whose callbacks
    keep their last value in Globals.A.., A's callback setting Follower to
    1 - A and asking for its callback. */
inline juce::String linkedTrafficKnobs()
{
    juce::String init;

    for (int i = 0; i < trafficKnobs().size(); ++i)
    {
        const auto& k = trafficKnobs()[i];
        init << "const var " << k << " = Content.addKnob(\"" << k << "\", " << 60 * i << ", 0);\n"
             << k << ".set(\"isPluginParameter\", true);\n";
    }

    init << "inline function onA(c, v) { Globals.A = v; Follower.setValue(1.0 - v); Follower.changed(); }\n"
            "A.setControlCallback(onA);\n"
            "inline function onB(c, v) { Globals.B = v; }\n"
            "B.setControlCallback(onB);\n"
            "inline function onC(c, v) { Globals.C = v; }\n"
            "C.setControlCallback(onC);\n"
            "inline function onFollower(c, v) { Globals.Follower = v; }\n"
            "Follower.setControlCallback(onFollower);\n";
    return init;
}

/** A script timer in a face's onInit (ticked by hand) that sets B and asks
    for its callback and sets C, asking for its callback where told; with
    movingAToo it first sets A as well and asks for A's callback. */
inline juce::String trafficTimer (bool askingForTheCallbackOfC, bool movingAToo = false)
{
    return juce::String ("Globals.timer = Engine.createTimerObject();\n"
                         "Globals.timer.setTimerCallback(function()\n{\n"
                         "    Globals.ticks = Globals.ticks + 1;\n")
           + (movingAToo ? "    A.setValue(0.02 * (1 + (Globals.ticks * 5) % 49));\n"
                           "    A.changed();\n"
                         : "")
           + "    B.setValue(0.02 * (1 + (Globals.ticks * 7) % 49));\n"
             "    B.changed();\n"
             "    C.setValue(0.02 * (1 + Globals.ticks % 49));\n"
           + (askingForTheCallbackOfC ? "    C.changed();\n" : "") + "});\n";
}

/** A traffic face of that onInit, whose note-on counts in Globals.notes,
    runs what else it is given, and loads the preset at Globals.presetPath
    every 8th note while Globals.keySwitch is 1. */
inline FacePlugin::Callbacks trafficCallbacks (const juce::String& init, const juce::String& onNoteOnToo)
{
    return { { JMP::onInit, init },
             { JMP::onControl, "function onControl(number, value)\n{\n}\n" },
             { JMP::onNoteOn, "function onNoteOn()\n{\n"
                              "    Globals.notes = Globals.notes + 1;\n"
                              + onNoteOnToo
                              + "    if (Globals.keySwitch == 1 && Globals.notes % 8 == 0)\n"
                                "        Engine.loadUserPreset(Globals.presetPath);\n}\n" } };
}

/** The face of the burst traffic tests: the linked traffic knobs, a script
    timer (ticked by hand) that moves A, B and C, asking for each callback,
    and a note-on that also loads the preset at each note while
    Globals.keySwitch is 2 (a burst's key switch), counting those loads in
    Globals.switched. */
inline FacePlugin::Callbacks burstTrafficFace()
{
    auto init = trafficFaceInit();
    init << "if (Globals.switching != 1)\n{\n    Globals.switching = 1;\n    Globals.switched = 0;\n}\n"
         << linkedTrafficKnobs() << trafficTimer (true, true);

    return trafficCallbacks (init, "    if (Globals.keySwitch == 2)\n    {\n        Globals.switched = Globals.switched + 1;\n"
                                   "        Engine.loadUserPreset(Globals.presetPath);\n    }\n");
}

/** A knob face with its follower: a host parameter "Follower" whose
    callback keeps its value in Globals.follower, which the knob's callback
    (keeping its value in Globals.knob) sets to 1 - the knob's value, asking
    for its callback (a linked knob). */
inline FacePlugin::Callbacks withAFollower (FacePlugin::Callbacks knobFace)
{
    knobFace.front().second << "const var Follower = Content.addKnob(\"Follower\", 0, 100);\n"
                               "Follower.set(\"isPluginParameter\", true);\n"
                               "inline function onFollower(c, v) { Globals.follower = v; }\n"
                               "Follower.setControlCallback(onFollower);\n"
                               "inline function onLinked(c, v) { Globals.knob = v; Follower.setValue(1.0 - v); Follower.changed(); }\n"
                               "Knob.setControlCallback(onLinked);\n";
    return knobFace;
}

/** The traffic knobs' values at first, as a state or a preset keeps them: A
    with its follower at 1 - A. Message thread, before the audio runs. */
inline void setTheTrafficKnobs (FacePlugin& p, double a, double b, double c)
{
    using FaceComponent = ScriptingApi::Content::ScriptComponent;
    p.component<FaceComponent> ("A").setValue (a);
    p.component<FaceComponent> ("Follower").setValue (1.0 - a);
    p.component<FaceComponent> ("B").setValue (b);
    p.component<FaceComponent> ("C").setValue (c);
}

/** A component of the live face, which a compile rebuilds; null while it has none. */
template <typename T>
T* onTheFace (FacePlugin& p, const juce::String& id)
{
    if (auto* wrapper = p.face->getWrapperFor (juce::Identifier (id)))
        return dynamic_cast<T*> (wrapper->getComponent());

    return nullptr;
}

/** The script's own change of B, asking for its callback, and of C, asking
    for its callback where told, in a task on the road; returns once it ran.
    Each set is kept or noted as the script's Knob.setValue() does. */
inline void theScriptsChangesOnTheRoad (FacePlugin& p, float b, float c, bool askingForTheCallbackOfC)
{
    p.plugin->getJavascriptThreadPool().runOnRoadAndWait ([&p, b, c, askingForTheCallbackOfC]
    {
        using FaceComponent = ScriptingApi::Content::ScriptComponent;
        const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);
        auto& knobB = p.component<FaceComponent> ("B");
        knobB.setValue (b);

        if (auto& proc = p.script(); ! (proc.keepsControlValuesSetHere() && proc.keepSetValue (knobB.getIndexInContent(), knobB.getValue())))
            proc.noteTheScriptsSet (knobB.getIndexInContent(), knobB.getValue());
        knobB.changed();
        auto& knobC = p.component<FaceComponent> ("C");
        knobC.setValue (c);

        if (auto& proc = p.script(); ! (proc.keepsControlValuesSetHere() && proc.keepSetValue (knobC.getIndexInContent(), knobC.getValue())))
            proc.noteTheScriptsSet (knobC.getIndexInContent(), knobC.getValue());

        if (askingForTheCallbackOfC)
            knobC.changed();
    });
}

/** The script timer's tick, by hand on the message thread. */
inline void tickTheTrafficTimer (FacePlugin& p)
{
    // A compile makes the timer anew; the reference keeps this one through its tick.
    const auto timerObject = scriptGlobal (p, "timer");

    if (auto* timer = dynamic_cast<ScriptingObjects::TimerObject*> (timerObject.getObject()))
        timer->timerCallback();
}

/** The key switch set: under the script lock, as a note's callback reads it. */
inline void setTheKeySwitch (FacePlugin& p, int to)
{
    const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);
    p.plugin->getGlobalVariableObject()->setProperty ("keySwitch", to);
}

/** The key switch loads no more presets. */
inline void endTheKeySwitch (FacePlugin& p)
{
    setTheKeySwitch (p, 0);
}

/** A user preset of the face as it is now, in a folder of its own. */
struct SavedPreset
{
    explicit SavedPreset (FacePlugin& p)
    {
        EXPECT_TRUE (file.replaceWithText (UserPresetFiles::toFileText (
            UserPresetFiles::createPresetTree (*p.plugin, p.plugin->getRootContainer()))));
        p.plugin->getGlobalVariableObject()->setProperty ("presetPath", file.getFullPathName());
    }

    PrivateTempFolder folder;
    const juce::File file { folder.get().getChildFile ("Road.preset") };
};

/** What a traffic test starts from, on the message thread before the audio
    runs: the host's state of the face and a user preset of it, each taken
    with the knobs set for it (and what else alsoSet sets, told "restored" or
    "picked"), the preset picked, whose load runs a callback for every
    control; then the state asked (the room the audio thread's state blocks
    take is sized off it), the face shown and the key switch on. */
struct TrafficStart
{
    TrafficStart (FacePlugin& p, const std::function<void (const char* name)>& alsoSet)
    {
        setTheTrafficKnobs (p, 0.10, 0.32, 0.54);
        alsoSet ("restored");
        p.plugin->getStateInformation (restoredBytes);
        restored = juce::ValueTree::readFromData (restoredBytes.getData(), restoredBytes.getSize());
        setTheTrafficKnobs (p, 0.20, 0.42, 0.64);
        alsoSet ("picked");
        picked.emplace (p);
        p.plugin->getUserPresetHandler().loadUserPreset (picked->file);

        p.state();
        p.showFace();
        p.plugin->getGlobalVariableObject()->setProperty ("keySwitch", 1);
    }

    juce::MemoryBlock restoredBytes;
    juce::ValueTree restored;
    std::optional<SavedPreset> picked;
};

/** The audio blocks a traffic test renders, those that took from the heap,
    and the stack of the first heap call of the first such block. */
struct AudioBlocks
{
    /** At the end of a block, its counter still counting (a block that took
        from the heap is described here, on the test's audio thread). */
    void count (const ScopedAllocationCounter& counter)
    {
        const auto heapCalls = counter.getNumHeapCalls();
        ++blocks;

        if (heapCalls > 0)
        {
            ++onTheHeap;
            mostHeapCalls.store (juce::jmax (mostHeapCalls.load(), heapCalls));

            const std::lock_guard<std::mutex> l (stackLock);

            if (firstStack.empty())
                firstStack = counter.describeFirstHeapCall();
        }
    }

    std::string describe() const
    {
        const std::lock_guard<std::mutex> l (stackLock);
        return "of " + std::to_string (blocks.load()) + " blocks; at most " + std::to_string (mostHeapCalls.load()) + " heap calls; "
               + firstStack;
    }

    std::atomic<size_t> blocks { 0 }, onTheHeap { 0 }, mostHeapCalls { 0 };
    mutable std::mutex stackLock;
    std::string firstStack;
};

/** Until the audio thread played n more blocks, the message thread pumped meanwhile. */
inline void untilMoreBlocks (AudioBlocks& blocks, size_t n)
{
    for (const auto before = blocks.blocks.load(); blocks.blocks.load() < before + n;)
    {
        pumpMessages();
        std::this_thread::yield();
    }
}

/** The host's side of a traffic test's audio thread: its transport and its
    buffers. */
struct HostsAudio
{
    struct PlayHead : public juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override { return info; }
        PositionInfo info;
    };

    /** One block of the traffic, which runs for the blocks given and on until
        the key switch loaded a preset: while it runs the transport starts (a
        note-on) for four blocks and stops for four, as a start shorter than
        a block the engine renders goes unheard. What the host does inside
        its process call, told the block's number and whether the traffic
        runs, then the block, counted. Audio thread. */
    template <typename InTheProcessCall>
    void play (FacePlugin& p, AudioBlocks& blocks, int trafficBlocks, const std::atomic<bool>& keySwitched,
               InTheProcessCall&& inTheProcessCall)
    {
        const auto n = (int) blocks.blocks.load();
        const auto traffic = n < trafficBlocks || ! keySwitched.load();
        buffer.clear();
        playHead.info.setIsPlaying (traffic && n % 8 < 4);

        {
            const ScopedHostAudioCallback inTheCall;
            const ScopedAllocationCounter counter;
            inTheProcessCall (n, traffic);
            p.plugin->processBlock (buffer, midi);
            blocks.count (counter);
        }

        std::this_thread::yield();
    }

    PlayHead playHead;
    juce::AudioBuffer<float> buffer { 2, FacePlugin::blockSize };
    juce::MidiBuffer midi;
};

/** The compiles a traffic test asks between its rounds on the message
    thread, one at a time, thirty blocks at least after the last one ended:
    each silences the audio while it runs. */
struct CompilesBetweenRounds
{
    /** One more, where it is due. Message thread. */
    void askWhereDue (FacePlugin& p, AudioBlocks& audioBlocks)
    {
        if (! compiling.load() && audioBlocks.blocks.load() >= endedAtBlock.load() + 30)
        {
            compiling.store (true);
            ++asked;
            p.script().compileScript ([this, &audioBlocks] (const JavascriptProcessor::SnippetResult&)
            {
                endedAtBlock.store (audioBlocks.blocks.load());
                compiling.store (false);
            });
        }
    }

    std::atomic<int> asked { 0 };
    std::atomic<size_t> endedAtBlock { 0 };
    std::atomic<bool> compiling { false };
};

/** The host parameter of the component named; a failure (and the first
    parameter) when there is none. */
inline ScriptedControlAudioParameter& scriptedParameterNamed (FacePlugin& p, const juce::String& name)
{
    for (auto* parameter : p.plugin->getParameters())
        if (parameter->getName (64) == name)
            if (auto* scripted = dynamic_cast<ScriptedControlAudioParameter*> (parameter))
                return *scripted;

    ADD_FAILURE() << "no host parameter " << name;
    return *dynamic_cast<ScriptedControlAudioParameter*> (p.plugin->getParameters().getFirst());
}

/** What the host holds of the parameters of the components named: what it
    set last, or was told last, or read back after a restore of its own,
    whichever came later. */
struct HostCopy : public juce::AudioProcessorListener
{
    HostCopy (FacePlugin& p, const juce::StringArray& names)
        : plugin (*p.plugin), names (names), parameters ((size_t) names.size(), nullptr), held ((size_t) names.size())
    {
        for (int i = 0; i < names.size(); ++i)
            for (auto* parameter : plugin.getParameters())
                if (parameter->getName (64) == names[i])
                    parameters[(size_t) i] = dynamic_cast<ScriptedControlAudioParameter*> (parameter);

        for (size_t i = 0; i < parameters.size(); ++i)
            held[i].store (parameters[i] != nullptr ? parameters[i]->getValue() : -1.0f);

        plugin.addListener (this);
    }

    ~HostCopy() override { plugin.removeListener (this); }

    /** The host sets the parameter, on the calling thread. */
    void set (int knob, float value)
    {
        held[(size_t) knob].store (value);
        parameters[(size_t) knob]->setValue (value);
    }

    /** The host reads every parameter back, as a VST3 host hands the state it
        restored to its controller, which reads each of them then. What it
        reads and what it is told meanwhile come in one order, as on a host's
        one thread: a value read before an edit it is told is not kept after it. */
    void readBack()
    {
        const std::lock_guard<std::mutex> sl (readLock);

        for (size_t i = 0; i < parameters.size(); ++i)
            held[i].store (parameters[i]->getValue());
    }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        const std::lock_guard<std::mutex> sl (readLock);

        for (size_t i = 0; i < parameters.size(); ++i)
            if (parameters[i] != nullptr && parameters[i]->getParameterIndex() == index)
                held[i].store (value);
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    FrontendProcessor& plugin;
    const juce::StringArray names;
    std::vector<ScriptedControlAudioParameter*> parameters;
    std::vector<std::atomic<float>> held;
    std::mutex readLock;
};

/** Until the road, the message thread and the script's callbacks ran out,
    every report to the host delivered. Message thread. */
inline void settle (FacePlugin& p, HostCopy& host)
{
    for (int i = 0; i < 3; ++i)
    {
        p.plugin->getJavascriptThreadPool().runOnRoadAndWait ({});
        p.waitForTheScriptThread();
        p.plugin->getLockFreeDispatcher().timerCallback();
        pumpFor (2 * UpdateDispatcher::intervalMs);

        for (auto* parameter : host.parameters)
            parameter->deliverPendingReport();

        p.plugin->getGlobalUIUpdater()->timerCallback();
        pumpMessages();
    }
}

/** The host's values are odd hundredths, every other road's even ones: a
    report to the host of an odd value is its own told back. */
inline float hostValue (juce::Random& r) { return 0.01f * (float) (2 * r.nextInt ({ 1, 49 }) + 1); }
inline float plugInValue (juce::Random& r) { return 0.02f * (float) r.nextInt ({ 1, 50 }); }

inline bool isAHostValue (float v)
{
    const auto hundredths = std::round (v * 100.0f);
    return std::abs (v * 100.0f - hundredths) < 1.0e-3f && ((int) hundredths) % 2 != 0;
}

/** A value the user's drag on the face set a knob to: a drag moves on from
    where the knob was, and may end on a value of the host's kind. */
struct UsersDragValue
{
    juce::String knob;
    float value;
};

/** What the host heard since the last look: each call on the message
    thread, and no value of its own told back as the plug-in's edit of the
    knobs named, those the host moves (a follower's value is the plug-in's
    own), but for the values the user's drags set. */
inline void expectNothingOfItsOwnTold (HostCopy& host, HostEar& ear, const juce::StringArray& movedByTheHost,
                                       const std::vector<UsersDragValue>& dragged = {})
{
    const auto draggedTo = [&dragged] (const juce::String& knob, float v)
    {
        for (const auto& d : dragged)
            if (d.knob == knob && std::abs (d.value - v) < 1.0e-4f)
                return true;

        return false;
    };

    juce::String offTheMessageThread, toldBack;

    for (const auto& call : ear.taken())
    {
        if (! call.onMessageThread)
            offTheMessageThread << call.what << " " << call.index << " " << call.value << ", ";

        for (const auto& knob : movedByTheHost)
            if (call.what == "change" && call.index == host.parameters[(size_t) host.names.indexOf (knob)]->getParameterIndex()
                && isAHostValue (call.value) && ! draggedTo (knob, call.value))
                toldBack << knob << " " << call.value << ", ";
    }

    EXPECT_TRUE (offTheMessageThread.isEmpty()) << "the host was told off the message thread: " << offTheMessageThread;
    EXPECT_TRUE (toldBack.isEmpty()) << "the host was told its own values back as edits of the plug-in's: " << toldBack;
}

/** What is still on its way, empty once the road is idle: nothing queued or
    running there, no task that sets control values on its way, no values
    kept, nothing preloading, no report to the host waiting, no changed()
    of the named controls waiting for its tick. */
inline std::string stillOnItsWay (FacePlugin& p, HostCopy& host, bool underTheLock, const juce::StringArray& controls)
{
    auto& pool = p.plugin->getJavascriptThreadPool();
    std::string what;

    if (! pool.isIdle())
        what += "the road's queue or its cycle; ";

    if (pool.isAControlValueTaskOnItsWay())
        what += "a task that sets control values; ";

    if (p.script().isKeepingControlValues())
        what += "a compile's kept values; ";

    if (p.plugin->getSampleManager().isPreloading())
        what += "the sample loading thread; ";

    for (auto* parameter : host.parameters)
        if (parameter->isReportPending())
            what += "a report to the host of " + parameter->getComponentId().toString().toStdString() + "; ";

    if (underTheLock)
    {
        const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);

        for (const auto& id : controls)
            if (auto* c = p.content().getComponentWithName (id); c != nullptr && c->getControlSender().changePending.load())
                what += "the callback of " + id.toStdString() + " asked by changed(); ";
    }

    return what;
}

/** Until the road went idle (see stillOnItsWay), under a watchdog that names
    what it still waits for. Message thread. */
inline void untilTheRoadIsIdle (FacePlugin& p, HostCopy& host, const std::string& after, const juce::StringArray& controls)
{
    const std::string what = "the road going idle after " + after;
    const Watchdog watchdog (what.c_str(), 120, [&] { return "still on its way: " + stillOnItsWay (p, host, false, controls); });

    for (;;)
    {
        settle (p, host);
        p.waitForTheLoadingThread();

        if (stillOnItsWay (p, host, true, controls).empty())
            return;

        std::this_thread::yield();
    }
}

/** Until each of the roads' threads counted its end in done, the message
    thread served meanwhile (a road's set may wait for it); then joined. */
inline void untilTheRoadsEnd (std::vector<std::thread>& roads, const std::atomic<int>& done)
{
    const Watchdog watchdog ("the roads", 120);

    while (done.load() < (int) roads.size())
    {
        pumpMessages();
        std::this_thread::yield();
    }

    for (auto& road : roads)
        road.join();
}

/** Script tasks the sample loading thread asks, as a sampler's load does,
    and runs at once there: each sets the control at the index in the
    content nextTask gives, to its value, both drawn from the job's values. */
struct LoadersScriptTasks : public SampleThreadPool::Job
{
    using NextTask = std::function<std::pair<int, float> (juce::Random& values)>;

    LoadersScriptTasks (FacePlugin& p, int seed, int n, NextTask next)
        : Job ("the loader's script tasks"), plugin (p), values (mixedSeed (seed)), count (n), nextTask (std::move (next))
    {
    }

    JobStatus runJob() override
    {
        began.store (true);

        for (int i = 0; i < count; ++i)
        {
            const auto [index, v] = nextTask (values);

            plugin.plugin->getJavascriptThreadPool().addJob (JavascriptThreadPool::Task::HighPriority, &plugin.script(),
                                                             [this, index = index, v = v] (JavascriptProcessor*)
            {
                plugin.script().setControlValue (index, v);
                return juce::Result::ok();
            });

            std::this_thread::yield();
        }

        return jobHasFinished;
    }

    FacePlugin& plugin;
    juce::Random values;
    const int count;
    const NextTask nextTask;

    // A load that begins cancels the loading thread's queued jobs, stale once
    // the tree changes: one cancelled before it ran asked for nothing.
    std::atomic<bool> began { false };
};

/** The loader's tasks: each moves A (whose callback moves the follower) to
    a value of the plug-in's own. Message thread, as it reads the content. */
inline LoadersScriptTasks::NextTask plugInValuesOfA (FacePlugin& p)
{
    return [indexOfA = p.content().getComponentWithName ("A")->getIndexInContent()] (juce::Random& values)
    {
        return std::pair { indexOfA, plugInValue (values) };
    };
}

/** Every traffic knob agrees with itself on the component, the live face,
    the host's parameter, what the host holds, the script's last callback
    and the next save, and the follower with A's last value. Knobs the
    script set last without asking for their callbacks (setValue() alone)
    are not judged on their last callback, which the caller judges.
    Message thread, the road idle. */
inline void expectEveryTrafficKnobAgrees (FacePlugin& p, HostCopy& host, const juce::StringArray& setWithoutTheirCallbacks = {})
{
    using FaceComponent = ScriptingApi::Content::ScriptComponent;
    constexpr double tolerance = 1.0e-5;

    // Taken first: a save may wait for the road, whose steps take the lock.
    const auto saved = FacePlugin::faceValues (p.state());
    const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);

    for (int i = 0; i < trafficKnobs().size(); ++i)
    {
        const auto name = trafficKnobs()[i];
        SCOPED_TRACE ("knob " + name);
        const auto knob = (double) p.component<FaceComponent> (name.toRawUTF8()).getValue();

        if (auto* slider = onTheFace<juce::Slider> (p, name))
            EXPECT_NEAR (slider->getValue(), knob, tolerance) << "the live face";
        else
            ADD_FAILURE() << "no knob on the live face";

        EXPECT_NEAR ((double) host.parameters[(size_t) i]->getValue(), knob, tolerance) << "the host's parameter";
        EXPECT_NEAR ((double) host.held[(size_t) i].load(), knob, tolerance) << "what the host holds";
        if (! setWithoutTheirCallbacks.contains (name))
            EXPECT_NEAR ((double) p.plugin->getGlobalVariableObject()->getProperty (name), knob, tolerance) << "the script's last callback";

        if (const auto inTheSave = saved.getChildWithProperty ("id", name); inTheSave.isValid())
            EXPECT_NEAR ((double) inTheSave["value"], knob, tolerance) << "the next save";
        else
            ADD_FAILURE() << "not in the next save";
    }

    EXPECT_NEAR ((double) p.component<FaceComponent> ("Follower").getValue(),
                 1.0 - (double) p.component<FaceComponent> ("A").getValue(), tolerance)
        << "the follower of A's last value";
}

/** The host's ear on every call the plug-in makes to it and its audio: its
    transport, the blocks it played and a fixed seed for the values its
    automation draws. Heard and played from listen() to leave(); message
    thread. */
struct HostsEarAndAudio
{
    HostsEarAndAudio (FacePlugin& p, int audioSeed) : plugin (p), audioValues (mixedSeed (audioSeed)) {}

    // A test stopped by a failed assertion still takes its ear and play head off the plug-in.
    ~HostsEarAndAudio()
    {
        if (listening)
            leave();
    }

    void listen()
    {
        plugin.plugin->addListener (&ear);
        plugin.plugin->setPlayHead (&audio.playHead);
        listening = true;
    }

    /** Once the audio thread ended. */
    void leave()
    {
        plugin.plugin->setPlayHead (nullptr);
        plugin.plugin->removeListener (&ear);
        listening = false;
    }

    FacePlugin& plugin;
    HostEar ear;
    HostsAudio audio;
    juce::Random audioValues;
    AudioBlocks blocks;
    bool listening = false;
};

/** The rounds of a burst traffic test, one at a time, the host playing in
    every other one and stopped (its clock run past its pace) in the others.
    In each, the movers and tasks of the burst wait for the word and are let
    go at once: the host's moves, its restore (on its thread, or within a
    hold of the script lock) and its read-back on a thread of its own, the
    loader's script tasks; while it plays, its automation of one knob in
    every block and, once the audio's traffic is let in, a restore inside
    its process call and a key switch's load at each note. What else a
    round runs, the test gives runRounds(), on the message thread. */
struct BurstRounds
{
    explicit BurstRounds (FacePlugin& p, int audioSeed)
        : plugin (drivenByItsBlocks (p)), start (p, [] (const char*) {}), host (withTheKeySwitchOff (p), trafficKnobs()),
          hosts (p, audioSeed)
    {
    }

    /** The host listens and its audio thread runs, parked while it stops. */
    void listenAndPlay()
    {
        hosts.listen();
        audio.emplace ([this] { playABlock(); });
    }

    /** Every traffic knob found among the host's parameters, then the host
        listens and its audio thread runs; one missing, nothing runs. */
    void listenAndPlayWithEveryKnob()
    {
        for (auto* parameter : host.parameters)
            ASSERT_NE (parameter, nullptr);

        listenAndPlay();
    }

    /** Each round, one at a time under a watchdog of its own: the host's
        moves (hostMoves of them) and calls, and the loader's script tasks
        (loaderTasks of them, of the round's taskOfTheLoader()) on their
        threads, then what else the round runs, on the message thread,
        told the round and whether the host plays in it. */
    template <typename WhatElse>
    void runRounds (int rounds, const char* watchdogName, int hostMoves, int loaderTasks,
                    const std::function<LoadersScriptTasks::NextTask()>& taskOfTheLoader, WhatElse&& whatElse)
    {
        for (int r = 0; r < rounds; ++r)
        {
            const auto hostPlays = r % 2 == 0;
            SCOPED_TRACE ("round " + std::to_string (r) + (hostPlays ? ", the host playing" : ", the host stopped"));
            const Watchdog watchdog (watchdogName, 300, [this] { return describe(); });
            beginRound (r, hostPlays);

            LoadersScriptTasks loader (plugin, 100 + r, loaderTasks, taskOfTheLoader());
            theHostsCalls (r, hostMoves);
            theLoadersTasks (loader);

            whatElse (r, hostPlays);
            endRound (r, hostPlays, loader);
        }
    }

    std::string describe() const
    {
        return "round " + std::to_string (round.load()) + ", phase " + std::to_string (phase.load()) + ", blocks "
               + std::to_string (hosts.blocks.blocks.load()) + ", compiles " + std::to_string (compilesAsked.load());
    }

    /** The host plays, the audio thread running, or stops, it parked and
        the clock run past the blocks' pace; no word given yet. */
    void beginRound (int r, bool hostPlays)
    {
        round.store (r);
        phase.store (1);

        automatedKnob.store (hostPlays ? r / 2 % 3 : -1);

        if (hostPlays)
        {
            playing.store (true);

            while (! plugin.plugin->getKillStateHandler().isAudioRunning() || audioParked.load())
            {
                pumpMessages();
                std::this_thread::yield();
            }
        }
        else
        {
            playing.store (false);

            while (! audioParked.load())
                std::this_thread::yield();

            DrivenClock::advance (60.0);
            EXPECT_FALSE (plugin.plugin->getKillStateHandler().isAudioRunning());
        }

        go.store (false);
    }

    void waitForTheWord() const
    {
        while (! go.load())
            std::this_thread::yield();
    }

    /** The burst let go: the word given, then the message thread's moves,
        each told its number, a block of the host's after the last while it
        plays. */
    template <typename Move>
    void letGo (int messageMoves, bool hostPlays, Move&& move)
    {
        go.store (true);

        for (int i = 0; i < messageMoves; ++i)
        {
            if (hostPlays)
                untilMoreBlocks (hosts.blocks, 1);

            move (i);
        }
    }

    /** A mover of the round on a thread of its own; endRound() joins it. */
    void onAThreadOfItsOwn (std::function<void()> mover) { roundThreads.emplace_back (std::move (mover)); }

    /** The host's own calls in one order, on its one thread: its moves of
        the knobs its automation leaves alone, its restore, and its read of
        their parameters back once that and the restore it asked inside its
        audio callback ran (a state request waits for that one). The
        automated knob it never reads back: the automation moves it last. */
    void theHostsCalls (int r, int hostMoves)
    {
        onAThreadOfItsOwn ([this, hostMoves, seed = 200 + r, withinItsHold = r % 4 >= 2]
        {
            auto values = roundsRandom (seed);
            waitForTheWord();

            for (int i = 0; i < hostMoves; ++i)
            {
                if (const auto knob = values.nextInt (3); knob != automatedKnob.load())
                    host.set (knob, hostValue (values));

                std::this_thread::yield();
            }

            // The restore has run once the call returns.
            if (withinItsHold)
            {
                const LockHelpers::ScopedLockByType sl (plugin.plugin.get(), LockHelpers::Type::ScriptLock);
                plugin.plugin->setStateInformation (start.restoredBytes.getData(), (int) start.restoredBytes.getSize());
            }
            else
                plugin.restore (start.restored);

            readBackOnceTheAudiosRestoreRan();
        });
    }

    /** The host's read of its parameters back, once the restore it asked
        inside its audio callback ran (a state request waits for that one),
        all but the automated knob's, which the automation moves last. On the
        host's thread, after its own restore. */
    void readBackOnceTheAudiosRestoreRan()
    {
        while (restoreInTheBurst.load() != 0)
            std::this_thread::yield();

        plugin.state();
        const std::lock_guard<std::mutex> sl (host.readLock);

        for (size_t i = 0; i < host.parameters.size(); ++i)
            if ((int) i != automatedKnob.load())
                host.held[i].store (host.parameters[i]->getValue());
    }

    /** The loader's script tasks, asked from a thread of their own. */
    void theLoadersTasks (LoadersScriptTasks& loader)
    {
        onAThreadOfItsOwn ([this, &loader]
        {
            waitForTheWord();
            plugin.plugin->getSampleManager().getGlobalSampleThreadPool().addJob (&loader);
        });
    }

    /** The audio's traffic let in, the host playing: the key switch's loads
        at each note and a restore inside its process call. */
    void letTheAudiosTrafficIn()
    {
        setTheKeySwitch (plugin, 2);
        trafficInTheAudio.store (true);
        restoreInTheBurst.store (1);
    }

    /** The message thread's traffic let go: while the host plays, the
        audio's traffic let in and the start's preset picked. */
    void letTheMessageThreadsTrafficGo (bool hostPlays)
    {
        phase.store (2);

        if (hostPlays)
        {
            letTheAudiosTrafficIn();
            plugin.plugin->getUserPresetHandler().loadUserPreset (start.picked->file);
        }
    }

    /** After the message thread's move i of round r: the start's preset
        picked in one round of three and a compile asked in one of five (at
        one move of the round each), then the updater's tick. */
    void afterAMoveOfTheMessageThread (int i, int r, int messageMoves)
    {
        if (i == r % messageMoves && r % 3 == 0)
            plugin.plugin->getUserPresetHandler().loadUserPreset (start.picked->file);

        if (i == r % messageMoves && r % 5 == 2)
            askACompile();

        plugin.plugin->getGlobalUIUpdater()->timerCallback();
    }

    /** The message thread's move i of round r: the traffic timer's tick in
        one of three, otherwise the user's drag of a traffic knob to a
        plug-in's value; then what follows every move (above). */
    void aMoveOfTheMessageThread (int i, int r, int messageMoves, juce::Random& values)
    {
        if ((i + r) % 3 == 2)
            tickTheTrafficTimer (plugin);
        else if (auto* slider = onTheFace<juce::Slider> (plugin, trafficKnobs()[values.nextInt (3)]))
            slider->setValue (plugInValue (values), juce::sendNotificationSync);

        afterAMoveOfTheMessageThread (i, r, messageMoves);
    }

    /** A compile, unless one runs. Message thread. */
    void askACompile()
    {
        if (! compiling.exchange (true))
        {
            ++compilesAsked;
            plugin.script().compileScript ([this] (const JavascriptProcessor::SnippetResult&) { compiling.store (false); });
        }
    }

    /** The round's movers and the loader's tasks ended, the automation's
        last move made, the audio's traffic ended and the compile run: once
        the road went idle, every knob agrees everywhere and the host heard
        none of its own values back. */
    void endRound (int r, bool hostPlays, const LoadersScriptTasks& loader)
    {
        phase.store (3);

        for (auto& mover : roundThreads)
            mover.join();

        roundThreads.clear();

        while (loader.isQueued() || loader.isRunning())
        {
            pumpMessages();
            std::this_thread::yield();
        }

        phase.store (4);

        if (hostPlays)
        {
            lastAutomation.store (1);

            while (lastAutomation.load() != 2)
            {
                pumpMessages();
                std::this_thread::yield();
            }

            lastAutomation.store (0);
        }

        trafficInTheAudio.store (false);
        setTheKeySwitch (plugin, 0);

        if (hostPlays)
            untilMoreBlocks (hosts.blocks, 2);

        phase.store (5);

        while (compiling.load())
        {
            pumpMessages();
            std::this_thread::yield();
        }

        untilTheRoadIsIdle (plugin, host, "round " + std::to_string (r), trafficKnobs());

        phase.store (6);
        EXPECT_TRUE (plugin.script().getLastResult().wasOk()) << plugin.script().getLastResult().getErrorMessage();
        expectEveryTrafficKnobAgrees (plugin, host);
        expectNothingOfItsOwnTold (host, hosts.ear, { "A", "B", "C" }, usersDragValues);
        usersDragValues.clear();
    }

    /** The audio thread ended, the host gone: the rounds compiled, restored
        inside the audio callback and loaded at the key switch's notes, and
        no audio block touched the heap. */
    void end()
    {
        playing.store (false);
        audio->join();
        hosts.leave();
        EXPECT_GT (compilesAsked.load(), 0);
        EXPECT_GT (restoresInCallbacks.load(), 0);
        EXPECT_GT (global (plugin, "switched"), 0) << "the key switch's loads";
        EXPECT_EQ (hosts.blocks.onTheHeap.load(), 0u) << hosts.blocks.describe();
    }

    // The host's blocks move the kill state's clock on; it stops once that
    // clock runs past their pace.
    static FacePlugin& drivenByItsBlocks (FacePlugin& p)
    {
        p.plugin->getKillStateHandler().setClock (DrivenClock::read, DrivenClock::sleep);
        return p;
    }

    // The host's copy is taken with the start's key switch off.
    static FacePlugin& withTheKeySwitchOff (FacePlugin& p)
    {
        setTheKeySwitch (p, 0);
        return p;
    }

    /** The audio thread's traffic while the host plays: its automation in
        every block and, once a burst, a restore inside its process call. */
    void playABlock()
    {
        if (! playing.load())
        {
            audioParked.store (true);
            std::this_thread::yield();
            return;
        }

        audioParked.store (false);
        const auto trafficBlocks = trafficInTheAudio.load() ? std::numeric_limits<int>::max() : 0;

        hosts.audio.play (plugin, hosts.blocks, trafficBlocks, noKeySwitchToWaitFor, [this] (int, bool traffic)
        {
            if (! traffic)
                return;

            host.set (automatedKnob.load(), hostValue (hosts.audioValues));

            if (lastAutomation.load() == 1)
            {
                host.set (automatedKnob.load(), hostValue (hosts.audioValues));
                lastAutomation.store (2);
            }

            // Marked run only once the call returned, the bytes handed: a read
            // back before that, which no state request waits for, reads what
            // the knobs held before, and the restore sets its values after it.
            if (restoreInTheBurst.load() == 1)
            {
                plugin.plugin->setStateInformation (start.restoredBytes.getData(), (int) start.restoredBytes.getSize());
                ++restoresInCallbacks;
                restoreInTheBurst.store (0);
            }
        });
    }

    FacePlugin& plugin;
    const TrafficStart start;
    HostCopy host;
    HostsEarAndAudio hosts;
    std::atomic<bool> playing { false }, audioParked { true }, trafficInTheAudio { false }, compiling { false }, go { false };
    const std::atomic<bool> noKeySwitchToWaitFor { true };
    std::atomic<int> round { -1 }, phase { 0 }, restoresInCallbacks { 0 }, restoreInTheBurst { 0 }, compilesAsked { 0 };

    // The knob the host's automation moves in a round while it plays; its
    // last move, asked once the round's restores ran (1), made (2).
    std::atomic<int> automatedKnob { -1 }, lastAutomation { 0 };

    std::vector<std::thread> roundThreads;
    std::optional<Loop> audio;

    // What the user's drags on the face set in the round. Message thread.
    std::vector<UsersDragValue> usersDragValues;
};
/** The burst traffic's face compiled and its rounds made with that audio
    seed, the host listening and playing with every knob found, then the
    test's rounds and the end. A fatal failure ends it, as it would a test. */
template <typename Rounds>
void withTheBurstsPlaying (int audioSeed, Rounds&& rounds)
{
    FacePlugin p (burstTrafficFace());
    ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
    BurstRounds bursts (p, audioSeed);

    ASSERT_NO_FATAL_FAILURE (bursts.listenAndPlayWithEveryKnob());
    rounds (p, bursts);

    if (! ::testing::Test::HasFatalFailure())
        bursts.end();
}

/** A knob 0 to 100 in steps of 1, a host parameter, whose callback logs
    each value it gets in Globals.log ("k30.0;") and keeps the last in
    Globals.knob. */
inline FacePlugin::Callbacks loggingKnobFace()
{
    return { { JMP::onInit, "Content.makeFrontInterface(600, 400);\n"
                            "Globals.log = \"\";\n"
                            "const var Knob = Content.addKnob(\"Knob\", 0, 0);\n"
                            "Knob.setRange(0, 100, 1);\n"
                            "Knob.set(\"isPluginParameter\", true);\n"
                            "inline function onKnob(c, v) { Globals.log = Globals.log + \"k\" + v + \";\"; Globals.knob = v; }\n"
                            "Knob.setControlCallback(onKnob);\n" },
             { JMP::onControl, "function onControl(number, value)\n{\n}\n" } };
}

/** The logging knob's face, its host parameter and the host's ear on it:
    what the tests of reports put in the parameter's slot from threads of
    their own share. */
struct ALoggingKnobHeard
{
    ALoggingKnobHeard()
    {
        EXPECT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
        EXPECT_NE (component, nullptr);
    }

    /** The calls the host heard of the knob since the last look
        ("begin 0.00, change 0.30, end 0.00, "), and the value of the last
        change among them (-1 for none). */
    std::pair<juce::String, float> heardSince()
    {
        std::pair<juce::String, float> heard { {}, -1.0f };

        for (const auto& c : HostEar::of (ear.taken(), index))
        {
            heard.first << c.what << " " << juce::String (c.value, 2) << ", ";

            if (juce::String (c.what) == "change")
                heard.second = c.value;
        }

        return heard;
    }

    FacePlugin p { loggingKnobFace() };
    ScriptedControlAudioParameter& knob = scriptedParameterNamed (p, "Knob");
    JavascriptThreadPool& road = p.plugin->getJavascriptThreadPool();
    ScriptingApi::Content::ScriptComponent* const component = p.content().getComponentWithName ("Knob");
    const int index = knob.getParameterIndex();
    /** Nothing waits to be told, and the knob holds `value` (in its range). */
    void expectNothingWaitingAndTheKnobAt (float value)
    {
        EXPECT_FALSE (knob.isReportPending());
        EXPECT_NEAR (knob.getValueAskedLast(), value / 100.0f, 1.0e-6) << "the knob";
    }

    HostEar ear;
    const Listening listening { *p.plugin, ear };
};

/** Holds the thread that brings a report of one value (0..1) to one of the
    knob's hooks, until let go: a window between two steps of the report.
    One at a time; the hook is cleared as it goes. */
class AReportHeldAtAHook
{
public:
    AReportHeldAtAHook (std::atomic<ScriptedControlAudioParameter::HandOverHold>& hookToHoldAt, float valueToHold)
        : hook (hookToHoldAt)
    {
        state().store (0);
        value().store (valueToHold);
        hook.store (&hold);
    }

    ~AReportHeldAtAHook()
    {
        letGo();
        hook.store (nullptr);
    }

    void untilHeld (const char* what)
    {
        const Watchdog watchdog (what, 60);

        while (state().load() != 1)
            std::this_thread::yield();
    }

    void letGo() { state().store (2); }

private:
    // 0 until the report comes, 1 while held, 2 once let go.
    static std::atomic<int>& state()
    {
        static std::atomic<int> s { 0 };
        return s;
    }

    static std::atomic<float>& value()
    {
        static std::atomic<float> v { -1.0f };
        return v;
    }

    static void hold (const ScriptedControlAudioParameter&, float v)
    {
        if (std::abs (v - value().load()) > 1.0e-6f || state().load() != 0)
            return;

        state().store (1);

        while (state().load() != 2)
            std::this_thread::yield();
    }

    std::atomic<ScriptedControlAudioParameter::HandOverHold>& hook;
};

/** Runs its function once, on the message thread, as the host hears the
    first change gesture of the parameter begin (a report has looked for
    hand-overs on their way by then, and tells its value next). */
struct AtTheFirstGesture : public juce::AudioProcessorListener
{
    AtTheFirstGesture (int parameterIndex, std::function<void()> f) : index (parameterIndex), run (std::move (f)) {}

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int parameterIndex) override
    {
        if (parameterIndex == index && ! ran.exchange (true))
            run();
    }

    const int index;
    const std::function<void()> run;
    std::atomic<bool> ran { false };
};

} // namespace taiv::test
