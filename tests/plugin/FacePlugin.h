#pragma once

#include "controller/SampleManager.h"
#include "controller/UserPresetHandler.h"
#include "core/threads/JavascriptThreadPool.h"
#include "core/threads/KillStateHandler.h"
#include "core/threads/LockHelpers.h"
#include "modules/ModuleTreeQueries.h"
#include "core/threads/HostAudioCallback.h"
#include "modules/ModuleTreeWalker.h"
#include "modules/ModulatorSynthChain.h"
#include "plugin/FrontendProcessor.h"
#include "plugin/UserPresetFiles.h"
#include "scripting/api/ScriptingApiContent.h"
#include "scripting/processors/JavascriptMidiProcessor.h"
#include "tests/core/threads/TheScriptThreadsTurn.h"
#include "tests/plugin/RootChainTree.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/Watchdog.h"
#include "tests/widgets/data_editors/MouseEvents.h"
#include "ui/interface/ScriptContentComponent.h"
#include "ui/interface/ScriptCreatedComponentWrapper.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <utility>

namespace taiv::test
{

using JMP = JavascriptMidiProcessor;

/** The state of a script module made with those callbacks. */
template <typename ScriptModule>
juce::ValueTree scriptState (const juce::String& id, const std::vector<std::pair<int, juce::String>>& callbacks)
{
    MainController scratch;
    ScriptModule s (&scratch, id);

    // A callback is stored once the module has seen its text.
    for (const auto& [index, text] : callbacks)
    {
        s.getSnippet (index)->replaceContentWithoutUndo (text);
        s.getSnippet (index)->checkIfScriptActive();
    }

    return s.exportAsValueTree();
}

/** Runs a step on a thread of its own, again and again until told to stop
    (at least twice), counting the rounds. Declared last in its owner. */
struct Loop
{
    explicit Loop (std::function<void()> f)
        : step (std::move (f)), thread ([this]
        {
            while (! stopped.load() || rounds.load() < 2)
            {
                step();
                ++rounds;
            }
        })
    {
    }

    ~Loop() { join(); }

    void join()
    {
        stopped.store (true);

        if (thread.joinable())
            thread.join();
    }

    std::atomic<bool> stopped { false };
    std::atomic<int> rounds { 0 };
    const std::function<void()> step;
    std::thread thread;
};

/** A plug-in whose front interface "Face" the user edits through its live
    interface, off the desktop: a label "Name" kept in presets, a slider pack
    "Steps" (160 x 100, 16 bars), a table "Curve" (200 x 100), an audio
    waveform "Sample", a knob "Knob" drawn by a scripted look-and-feel that
    gives the knob "Drawn" an object, knobs "State" and "List", to which a
    note-on gives an object and an array it made in onInit, and a
    script timer (never started: ticked by hand) that gives "Name" a text and
    "List" an array. No control callback: only the scripts' own runs take the
    script lock. */
struct FacePlugin
{
    static constexpr int blockSize = 64;
    using Callbacks = std::vector<std::pair<int, juce::String>>;

    static Callbacks faceCallbacks()
    {
        return {
            { JMP::onInit, "Content.makeFrontInterface(600, 400);\n"
                           "const var Name = Content.addLabel(\"Name\", 0, 0);\n"
                           "Name.set(\"saveInPreset\", true);\n"
                           "const var Steps = Content.addSliderPack(\"Steps\", 0, 40);\n"
                           "Steps.set(\"width\", 160); Steps.set(\"height\", 100);\n"
                           "const var Curve = Content.addTable(\"Curve\", 200, 40);\n"
                           "Curve.set(\"width\", 200); Curve.set(\"height\", 100);\n"
                           "const var Sample = Content.addAudioWaveform(\"Sample\", 0, 160);\n"
                           "const var Knob = Content.addKnob(\"Knob\", 420, 0);\n"
                           "const var Drawn = Content.addKnob(\"Drawn\", 420, 60);\n"
                           "const var State = Content.addKnob(\"State\", 420, 120);\n"
                           "const var List = Content.addKnob(\"List\", 420, 300);\n"
                           "const var note = { \"note\": 0 };\n"
                           "const var notes = [0, 0];\n"
                           "const var laf = Content.createLocalLookAndFeel();\n"
                           "laf.registerFunction(\"drawRotarySlider\", function(g, obj) { Drawn.setValue({ \"drawnWidth\": obj.area[2] }); });\n"
                           "Knob.setLocalLookAndFeel(laf);\n"
                           "Globals.timer = Engine.createTimerObject();\n"
                           "Globals.timer.setTimerCallback(function() { Name.set(\"text\", \"from the timer\"); List.setValue([1, 2, 3]); });\n" },
            { JMP::onNoteOn, "function onNoteOn()\n{\n"
                             "    note.note = Message.getNoteNumber();\n"
                             "    State.setValue(note);\n"
                             "    notes[0] = Message.getNoteNumber();\n"
                             "    List.setValue(notes);\n}\n" } };
    }

    /** A face with a knob "Knob" whose control callback keeps its last value
        in Globals.knob; a host parameter when asked. */
    static Callbacks knobFace (bool hostParameter = false)
    {
        return { { JMP::onInit, juce::String ("Content.makeFrontInterface(600, 400);\n"
                                              "const var Knob = Content.addKnob(\"Knob\", 0, 0);\n")
                                    + (hostParameter ? "Knob.set(\"isPluginParameter\", true);\n" : "")
                                    + "inline function onKnob(c, v) { Globals.knob = v; }\n"
                                      "Knob.setControlCallback(onKnob);\n" },
                 { JMP::onControl, "function onControl(number, value)\n{\n}\n" } };
    }

    /** A face with a knob "Knob" (a host parameter when asked) whose control
        callback keeps the last value it was given in Globals.knob, a slider
        pack "Steps", and an expansion handler whose error function counts in
        Globals.errors. */
    static Callbacks knobPackFace (bool hostParameter = false)
    {
        return { { JMP::onInit, juce::String ("Content.makeFrontInterface(600, 400);\n"
                                              "Globals.errors = 0;\n"
                                              "const var Knob = Content.addKnob(\"Knob\", 0, 0);\n"
                                              "inline function onKnob(c, v) { Globals.knob = v; }\n"
                                              "Knob.setControlCallback(onKnob);\n"
                                              "const var Steps = Content.addSliderPack(\"Steps\", 0, 100);\n"
                                              "const var eh = Engine.createExpansionHandler();\n"
                                              "eh.setErrorFunction(function(message, critical) { Globals.errors = Globals.errors + 1; });\n")
                                    + (hostParameter ? "Knob.set(\"isPluginParameter\", true);\n" : "") },
                 { JMP::onControl, "function onControl(number, value)\n{\n}\n" } };
    }

    /** A face with a host-parameter knob "Knob" drawn by a scripted
        look-and-feel (which counts its draws in Globals.drawn; the knob has
        none while Globals.withoutLaf is 1) whose control callback keeps its
        last value in Globals.knob, and a slider pack "Steps" whose control
        callback counts in Globals.steps. A note-on loads the user preset at
        Globals.presetPath every 16th note while Globals.keySwitch is 1. */
    static Callbacks drawnKnobFace()
    {
        return { { JMP::onInit, "Content.makeFrontInterface(600, 400);\n"
                                "if (Globals.steps == undefined) { Globals.steps = 0; Globals.drawn = 0; Globals.notes = 0; Globals.keySwitch = 0; }\n"
                                "const var Knob = Content.addKnob(\"Knob\", 0, 0);\n"
                                "Knob.set(\"isPluginParameter\", true);\n"
                                "inline function onKnob(c, v) { Globals.knob = v; }\n"
                                "Knob.setControlCallback(onKnob);\n"
                                "const var Steps = Content.addSliderPack(\"Steps\", 0, 100);\n"
                                "Steps.set(\"width\", 160); Steps.set(\"height\", 100);\n"
                                "inline function onSteps(c, v) { Globals.steps = Globals.steps + 1; }\n"
                                "Steps.setControlCallback(onSteps);\n"
                                "const var laf = Content.createLocalLookAndFeel();\n"
                                "if (Globals.withoutLaf != 1) {\n"
                                "    laf.registerFunction(\"drawRotarySlider\", function(g, obj) { Globals.drawn = Globals.drawn + 1; g.fillAll(0xFF0000FF); });\n"
                                "    Knob.setLocalLookAndFeel(laf);\n"
                                "}\n" },
                 { JMP::onControl, "function onControl(number, value)\n{\n}\n" },
                 { JMP::onNoteOn, "function onNoteOn()\n{\n"
                                  "    Globals.notes = Globals.notes + 1;\n"
                                  "    if (Globals.keySwitch == 1 && Globals.notes % 16 == 0)\n"
                                  "        Engine.loadUserPreset(Globals.presetPath);\n}\n" } };
    }

    /** The face those callbacks build (the one above unless given),
        whatever modules follow it in the MIDI chain, and the effects. */
    explicit FacePlugin (const Callbacks& callbacks = faceCallbacks(), const std::vector<juce::ValueTree>& alsoInTheMidiChain = {},
                         const std::vector<juce::ValueTree>& effects = {})
    {
        const taiv::test::RootChainTree root;
        root.midiProcessors().appendChild (scriptState<JMP> ("Face", callbacks), nullptr);

        for (const auto& module : alsoInTheMidiChain)
            root.midiProcessors().appendChild (module, nullptr);

        for (const auto& module : effects)
            root.effects().appendChild (module, nullptr);

        plugin = std::make_unique<FrontendProcessor> (root.tree, nullptr, nullptr, nullptr, nullptr, nullptr);
        plugin->prepareToPlay (44100.0, blockSize);
    }

    ~FacePlugin()
    {
        face = nullptr;
        taiv::test::pumpMessages();
        plugin = nullptr;
    }

    JMP& script() const { return *dynamic_cast<JMP*> (ModuleTreeQueries::getFirstProcessorWithId (plugin->getRootContainer(), "Face")); }
    ScriptingApi::Content& content() const { return *script().getScriptingContent(); }

    template <typename T>
    T& component (const char* id) const { return *dynamic_cast<T*> (content().getComponentWithName (id)); }

    /** The live interface, as the editor shows it. */
    ScriptContentComponent& showFace()
    {
        face = std::make_unique<ScriptContentComponent> (&script());
        face->setSize (600, 400);
        return *face;
    }

    template <typename T>
    T& faceComponent (const char* id) const { return *dynamic_cast<T*> (face->getWrapperFor (juce::Identifier (id))->getComponent()); }

    static void clickAt (juce::Component& c, juce::Point<float> at)
    {
        c.mouseDown (taiv::test::mouseEventAt (c, at));
        c.mouseDrag (taiv::test::mouseEventAt (c, at));
        c.mouseUp (taiv::test::mouseEventAt (c, at, {}));
    }

    juce::ValueTree state() const
    {
        juce::MemoryBlock block;
        plugin->getStateInformation (block);
        return juce::ValueTree::readFromData (block.getData(), block.getSize());
    }

    void restore (const juce::ValueTree& v) const
    {
        const auto block = blockOf (v);
        plugin->setStateInformation (block.getData(), (int) block.getSize());
    }

    /** A state as a host keeps it. */
    static juce::MemoryBlock blockOf (const juce::ValueTree& state)
    {
        juce::MemoryBlock block;
        juce::MemoryOutputStream out (block, false);
        state.writeToStream (out);
        return block;
    }

    static juce::ValueTree faceValues (const juce::ValueTree& state)
    {
        return state.getChildWithName ("InterfaceData").getChildWithProperty ("Processor", "Face");
    }

    /** Knob values go through floats. */
    static constexpr double knobTolerance = 1.0e-6;

    /** A copy of the state with the face's "Knob" at that value. */
    static juce::ValueTree withKnobAt (const juce::ValueTree& state, double value)
    {
        auto v = state.createCopy();
        faceValues (v).getChildWithProperty ("id", "Knob").setProperty ("value", value, nullptr);
        return v;
    }

    /** The face's "Knob" in a state, -1 where it holds none. */
    static double knobIn (const juce::ValueTree& state)
    {
        return (double) faceValues (state).getChildWithProperty ("id", "Knob").getProperty ("value", -1.0);
    }

    /** A copy of a user preset with the face's "Knob" at that value. A preset
        holds the values of each interface it has; only the face's has the
        knob (JUCE asserts on a value set on the others' missing one). */
    static juce::ValueTree presetWithKnobAt (const juce::ValueTree& preset, double value)
    {
        auto v = preset.createCopy();

        for (auto content : v)
            if (auto knob = content.getChildWithProperty ("id", "Knob"); knob.isValid())
                knob.setProperty ("value", value, nullptr);

        return v;
    }

    /** The face's user preset as it is now, with its "Knob" at that value. */
    juce::ValueTree presetWithKnob (double value) const
    {
        return presetWithKnobAt (UserPresetFiles::createPresetTree (*plugin, plugin->getRootContainer()), value);
    }

    /** The knob's value as the face holds it, read under the script lock. */
    double knobOnTheFace() const
    {
        const LockHelpers::ScopedLockByType sl (plugin.get(), LockHelpers::Type::ScriptLock);
        return (double) content().getComponentWithName ("Knob")->getValue();
    }

    /** A script global, read without the lock. */
    juce::var global (const char* name) const { return plugin->getGlobalVariableObject()->getProperty (name); }

    /** Paints a component of the live face into an image, as the editor would. */
    static void paint (juce::Component& c)
    {
        juce::Image image (juce::Image::ARGB, juce::jmax (1, c.getWidth()), juce::jmax (1, c.getHeight()), true);
        juce::Graphics g (image);
        c.paintEntireComponent (g, false);
    }

    /** Every module of the plug-in stored with presets, as a project may store them. */
    void storeEveryModule()
    {
        ModuleTreeWalker<Processor> walker (plugin->getRootContainer());

        while (auto* m = walker.getNextProcessor())
            plugin->getUserPresetHandler().addStoredModuleData (m->getId(), m);
    }

    /** The face component's value in each place a state or a preset holds
        it: the face's own values first, then the face's entry within each
        stored module. */
    static juce::StringArray valuesEverywhere (const juce::ValueTree& tree, const juce::String& componentId)
    {
        const auto own = tree.hasType ("Preset") ? tree.getChildWithProperty ("Processor", "Face") : faceValues (tree);
        juce::StringArray values;
        values.add (own.getChildWithProperty ("id", componentId)["value"].toString());

        std::function<void (const juce::ValueTree&)> visit = [&] (const juce::ValueTree& t)
        {
            if (t.hasType ("Processor") && t["ID"].toString() == "Face")
                values.add (t.getChildWithName ("Content").getChildWithProperty ("id", componentId)["value"].toString());

            for (const auto& c : t)
                visit (c);
        };

        visit (tree.getChildWithName ("Modules"));
        return values;
    }

    /** Until the script thread has run what is queued for it (a panel's
        repaint, say): its hold would make an audio callback skip. */
    void waitForTheScriptThread()
    {
        untilTheScriptThreadsTurn (plugin->getJavascriptThreadPool());

        // The task ran under the script lock, which its thread still holds.
        const juce::ScopedLock sl (plugin->getScriptLock());
    }

    /** Until what was deferred to the sample loading thread so far has run
        (a load's or a restore's MPE data): each such call holds a ticket of
        the suspension, and the controller's dispatcher posts nothing to the
        message thread meanwhile (a load's report to the host among them). */
    void waitForTheLoadingThread() const
    {
        while (plugin->getSampleManager().isPreloading())
            std::this_thread::yield();
    }

    /** n silent blocks on the calling thread, as a host renders them. */
    void render (int numBlocks)
    {
        for (int i = 0; i < numBlocks; ++i)
        {
            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;
            buffer.clear();
            plugin->processBlock (buffer, midi);
        }
    }

    /** n silent blocks on the calling thread, inside the host's callback as
        a VST3 process call makes them; with noteEvery, a note-on in every
        noteEvery-th block this program renders. */
    void renderInCallbacks (int numBlocks, int noteEvery = 0)
    {
        static std::atomic<int> blockCount { 0 };

        for (int i = 0; i < numBlocks; ++i)
        {
            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;
            buffer.clear();

            if (noteEvery > 0 && blockCount.fetch_add (1) % noteEvery == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.8f), 0);

            const ScopedHostAudioCallback inCallback;
            plugin->processBlock (buffer, midi);
        }
    }

    /** A host that plays on: a block inside its callback about every
        millisecond on a thread of its own, until the loop goes. */
    std::unique_ptr<Loop> playingInCallbacks()
    {
        return std::make_unique<Loop> ([this]
        {
            renderInCallbacks (1);
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        });
    }

    /** A host that played: silent blocks rendered on a thread that then
        ends, so the kill-state handler is active and preset loads and
        compiles go to the road. */
    void playOnce (int numBlocks = 4)
    {
        std::thread ([this, numBlocks] { render (numBlocks); }).join();
    }

    /** The same, its blocks inside the host's callbacks. */
    void playOnceInCallbacks()
    {
        std::thread ([this] { renderInCallbacks (4); }).join();
    }

    /** Until everything asked of the road so far, and what that asked in
        turn (a preset's load queued behind the task that took it from the
        store), has run. */
    void settle()
    {
        for (int i = 0; i < 3; ++i)
        {
            taiv::test::pumpMessages();
            plugin->getJavascriptThreadPool().runOnRoadAndWait ({});
            waitForTheScriptThread();
        }

        taiv::test::pumpMessages();
    }

    /** Runs f on a thread of its own, registered as an audio thread; the heap
        calls it made. */
    size_t onAudioThread (const std::function<void()>& f)
    {
        size_t heapCalls = 0;

        std::thread ([&]
        {
            auto& killState = plugin->getKillStateHandler();
            killState.registerAudioThread();

            {
                taiv::test::ScopedAllocationCounter counter;
                f();
                heapCalls = counter.getNumHeapCalls();
            }

            killState.unregisterAudioThread();
        }).join();

        return heapCalls;
    }

    /** A note-on that the MIDI callback handles on an audio thread, which
        takes the script lock as a block does; no wait for the script thread first. */
    void noteOnAudioThread (int noteNumber)
    {
        onAudioThread ([this, noteNumber]
        {
            TaivEvent e (TaivEvent::Type::NoteOn, 1, noteNumber, 100);
            script().processEvent (e);
        });
    }

    /** A note-on that the face's MIDI callback handles on an audio thread,
        which takes the script lock as a block does. */
    void playNoteOnAudioThread (int noteNumber)
    {
        waitForTheScriptThread();
        noteOnAudioThread (noteNumber);

        const auto list = content().getComponentWithName ("List")->getValue();
        EXPECT_TRUE (list.isArray() && (int) list[0] == noteNumber) << "the note's callback ran";
    }

    std::unique_ptr<FrontendProcessor> plugin;
    std::unique_ptr<ScriptContentComponent> face;
};

/** Each hold of the script lock that a thread restoring a state takes (a
    step of the restore) lasts a while: a restore of many steps takes long.
    The message thread's holds are not slowed. */
struct SlowRestoreSteps : public LockHelpers::ScriptLockListener
{
    SlowRestoreSteps (FrontendProcessor& p, int ms) : plugin (p), stepMs (ms) { plugin.addScriptLockListener (this); }
    ~SlowRestoreSteps() override { plugin.removeScriptLockListener (this); }

    void scriptLockTaken() override
    {
        if (plugin.getKillStateHandler().isRestoringState() && ! juce::MessageManager::existsAndIsCurrentThread())
        {
            ++steps;
            std::this_thread::sleep_for (std::chrono::milliseconds (stepMs));
        }
    }

    void scriptLockReleasing() override {}

    FrontendProcessor& plugin;
    const int stepMs;
    std::atomic<int> steps { 0 };
};

/** A road task that keeps the road busy until released (at the latest when
    this goes): whatever is asked meanwhile waits in the queues and stores. */
struct BusyRoad
{
    explicit BusyRoad (FacePlugin& p)
    {
        auto started = std::make_shared<std::promise<void>>();
        auto runs = started->get_future();
        p.plugin->getJavascriptThreadPool().postToRoad ([started, ends = ends] { started->set_value(); ends.wait(); }, false);
        runs.wait();
    }

    ~BusyRoad() { release(); }

    void release()
    {
        if (! std::exchange (released, true))
            releaseNow.set_value();
    }

    std::promise<void> releaseNow;
    std::shared_future<void> ends { releaseNow.get_future().share() };
    bool released = false;
};

/** Every line juce::Logger is given while this lives, from any thread. */
struct CapturedLog : public juce::Logger
{
    CapturedLog() { juce::Logger::setCurrentLogger (this); }
    ~CapturedLog() override { juce::Logger::setCurrentLogger (nullptr); }

    void logMessage (const juce::String& message) override
    {
        const std::lock_guard<std::mutex> l (mutex);
        lines.add (message);
    }

    bool anyContains (const juce::String& text) const
    {
        const std::lock_guard<std::mutex> l (mutex);

        for (const auto& line : lines)
            if (line.contains (text))
                return true;

        return false;
    }

    mutable std::mutex mutex;
    juce::StringArray lines;
};

} // namespace taiv::test
