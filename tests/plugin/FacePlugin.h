#pragma once

#include "core/threads/JavascriptThreadPool.h"
#include "core/threads/KillStateHandler.h"
#include "core/threads/LockHelpers.h"
#include "modules/ModuleTreeQueries.h"
#include "modules/ModulatorSynthChain.h"
#include "plugin/FrontendProcessor.h"
#include "scripting/api/ScriptingApiContent.h"
#include "scripting/processors/JavascriptMidiProcessor.h"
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

    /** The face those callbacks build (the one above unless given), and
        whatever modules follow it in the MIDI chain. */
    explicit FacePlugin (const Callbacks& callbacks = faceCallbacks(), const std::vector<juce::ValueTree>& alsoInTheMidiChain = {})
    {
        const taiv::test::RootChainTree root;
        root.midiProcessors().appendChild (scriptState<JMP> ("Face", callbacks), nullptr);

        for (const auto& module : alsoInTheMidiChain)
            root.midiProcessors().appendChild (module, nullptr);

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
        juce::MemoryBlock block;

        {
            juce::MemoryOutputStream out (block, false);
            v.writeToStream (out);
        }

        plugin->setStateInformation (block.getData(), (int) block.getSize());
    }

    static juce::ValueTree faceValues (const juce::ValueTree& state)
    {
        return state.getChildWithName ("InterfaceData").getChildWithProperty ("Processor", "Face");
    }

    /** Until the script thread has run what is queued for it (a panel's
        repaint, say): its hold would make an audio callback skip. */
    void waitForTheScriptThread()
    {
        std::promise<void> ran;

        plugin->getJavascriptThreadPool().pushTask (JavascriptThreadPool::Task::LowPriority, nullptr, [&ran] (JavascriptProcessor*)
        {
            ran.set_value();
            return juce::Result::ok();
        });

        ran.get_future().wait();

        // The task ran under the script lock, which its thread still holds.
        const juce::ScopedLock sl (plugin->getScriptLock());
    }

    /** A host that played: silent blocks rendered on a thread that then
        ends, so the kill-state handler is active and preset loads and
        compiles go to the road. */
    void playOnce (int numBlocks = 4)
    {
        std::thread ([this, numBlocks]
        {
            for (int i = 0; i < numBlocks; ++i)
            {
                juce::AudioBuffer<float> buffer (2, blockSize);
                juce::MidiBuffer midi;
                buffer.clear();
                plugin->processBlock (buffer, midi);
            }
        }).join();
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

} // namespace taiv::test
