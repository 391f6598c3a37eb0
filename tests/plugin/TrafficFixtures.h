#pragma once

// What the traffic tests of the face's roads share: the script's globals read
// under its lock, the linked knobs of a traffic face and its script, a knob
// face's follower, a user preset of the face on disk, the audio blocks and
// their heap calls, the compiles asked between the rounds, the host's own
// copy of its parameters and what it heard, and the settling of everything
// the traffic left behind.
#include "controller/UserPresetHandler.h"
#include "core/threads/HostAudioCallback.h"
#include "core/threads/LockHelpers.h"
#include "core/threads/PooledUIUpdater.h"
#include "plugin/UserPresetFiles.h"
#include "scripting/interface_ui/ScriptedControlAudioParameter.h"
#include "tests/plugin/FacePlugin.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/HostEar.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/PrivateTempFolder.h"
#include "tests/support/Watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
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
    for its callback, and sets C, asking for its callback where told. */
inline juce::String trafficTimer (bool askingForTheCallbackOfC)
{
    return juce::String ("Globals.timer = Engine.createTimerObject();\n"
                         "Globals.timer.setTimerCallback(function()\n{\n"
                         "    Globals.ticks = Globals.ticks + 1;\n"
                         "    B.setValue(0.02 * (1 + (Globals.ticks * 7) % 49));\n"
                         "    B.changed();\n"
                         "    C.setValue(0.02 * (1 + Globals.ticks % 49));\n")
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
    for its callback where told, in a task on the road; returns once it ran. */
inline void theScriptsChangesOnTheRoad (FacePlugin& p, float b, float c, bool askingForTheCallbackOfC)
{
    p.plugin->getJavascriptThreadPool().runOnRoadAndWait ([&p, b, c, askingForTheCallbackOfC]
    {
        using FaceComponent = ScriptingApi::Content::ScriptComponent;
        const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);
        auto& knobB = p.component<FaceComponent> ("B");
        knobB.setValue (b);
        knobB.changed();
        auto& knobC = p.component<FaceComponent> ("C");
        knobC.setValue (c);

        if (askingForTheCallbackOfC)
            knobC.changed();
    });
}

/** The key switch loads no more presets: under the script lock, as a
    note's callback reads it. */
inline void endTheKeySwitch (FacePlugin& p)
{
    const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);
    p.plugin->getGlobalVariableObject()->setProperty ("keySwitch", 0);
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

/** What the host heard since the last look: each call on the message
    thread, and no value of its own told back as the plug-in's edit of the
    knobs named, those the host moves (a follower's value is the plug-in's
    own). */
inline void expectNothingOfItsOwnTold (HostCopy& host, HostEar& ear, const juce::StringArray& movedByTheHost)
{
    juce::String offTheMessageThread, toldBack;

    for (const auto& call : ear.taken())
    {
        if (! call.onMessageThread)
            offTheMessageThread << call.what << " " << call.index << " " << call.value << ", ";

        for (const auto& knob : movedByTheHost)
            if (call.what == "change" && call.index == host.parameters[(size_t) host.names.indexOf (knob)]->getParameterIndex()
                && isAHostValue (call.value))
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
