#include "controller/UserPresetHandler.h"
#include "core/threads/LockHelpers.h"
#include "core/threads/PooledUIUpdater.h"
#include "plugin/UserPresetFiles.h"
#include "data/SliderPackData.h"
#include "scripting/api/ComplexDataScriptComponent.h"
#include "scripting/look_and_feel/ScriptedLookAndFeel.h"
#include "scripting/objects/TimerObject.h"
#include "tests/plugin/FacePlugin.h"
#include "tests/support/JuceAssertionTrap.h"
#include "tests/support/PrivateTempFolder.h"

#include <gtest/gtest.h>

using namespace taiv;

namespace
{
using taiv::test::FacePlugin;
using taiv::test::Loop;
using taiv::test::SlowRestoreSteps;
using taiv::test::Watchdog;
using JMP = JavascriptMidiProcessor;
using FaceComponent = ScriptingApi::Content::ScriptComponent;
using Pack = ScriptingApi::Content::ScriptSliderPack;
using KSH = MainController::KillStateHandler;

/** A face whose slider pack "Steps" and knob "Knob" have control callbacks
    that count in Globals (the other components reach onControl),
    ten knobs "Painted0".."Painted9" drawn by a scripted look-and-feel that
    counts its draws, a knob "State" given an object, and a MIDI callback
    that runs Globals.heavy rounds of a loop, sets "Knob" to the note, gives
    "State" a counted object and loads the user preset at Globals.presetPath
    while Globals.keySwitch is 1 (every 32nd note while it is 2). "Knob" is
    a host parameter. */
FacePlugin::Callbacks roadFace (const juce::String& moreInit = {})
{
    return { { JMP::onInit, "Content.makeFrontInterface(600, 400);\n"
                            "if (Globals.counting != 1)\n{\n"
                            "    Globals.counting = 1;\n"
                            "    Globals.knobCalls = 0; Globals.packCalls = 0; Globals.drawn = 0; Globals.notes = 0; Globals.heavy = 0;\n}\n"
                            "const var Steps = Content.addSliderPack(\"Steps\", 0, 0);\n"
                            "Steps.set(\"width\", 160); Steps.set(\"height\", 100);\n"
                            "inline function onSteps(c, v) { Globals.packCalls = Globals.packCalls + 1; }\n"
                            "Steps.setControlCallback(onSteps);\n"
                            "const var Knob = Content.addKnob(\"Knob\", 200, 0);\n"
                            "Knob.set(\"isPluginParameter\", true);\n"
                            "inline function onKnob(c, v) { Globals.knob = v; Globals.knobCalls = Globals.knobCalls + 1; }\n"
                            "Knob.setControlCallback(onKnob);\n"
                            "const var State = Content.addKnob(\"State\", 350, 0);\n"
                            "const var counted = { \"n\": 0 };\n"
                            "const var laf = Content.createLocalLookAndFeel();\n"
                            "laf.registerFunction(\"drawRotarySlider\", function(g, obj) { Globals.drawn = Globals.drawn + 1; g.fillAll(0xFFFF0000); });\n"
                            "for (i = 0; i < 10; i++)\n{\n"
                            "    var painted = Content.addKnob(\"Painted\" + i, 40 * i, 200);\n"
                            "    painted.setLocalLookAndFeel(laf);\n}\n"
                            + moreInit },
             { JMP::onControl, "function onControl(number, value)\n{\n    Globals.controls = value;\n}\n" },
             { JMP::onNoteOn, "function onNoteOn()\n{\n"
                              "    for (j = 0; j < Globals.heavy; j++) { counted.n = j; }\n"
                              "    Globals.notes = Globals.notes + 1;\n"
                              "    Knob.setValue(Message.getNoteNumber());\n"
                              "    counted.n = Globals.notes;\n"
                              "    State.setValue(counted);\n"
                              "    if (Globals.keySwitch == 1 || (Globals.keySwitch == 2 && Globals.notes % 32 == 0))\n"
                              "        Engine.loadUserPreset(Globals.presetPath);\n}\n" } };
}

/** Read under the script lock: a callback on the road may be writing the globals. */
juce::var scriptGlobal (FacePlugin& p, const char* name)
{
    const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);
    return p.plugin->getGlobalVariableObject()->getProperty (name);
}

int global (FacePlugin& p, const char* name)
{
    return (int) scriptGlobal (p, name);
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

    taiv::test::PrivateTempFolder folder;
    const juce::File file { folder.get().getChildFile ("Road.preset") };
};

/** Paints a component of the live face into an image, as the editor would. */
void paint (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, c.getWidth()), juce::jmax (1, c.getHeight()), true);
    juce::Graphics g (image);
    c.paintEntireComponent (g, false);
}

} // namespace

// A host's restore, a user preset's load or a compile sets the face's slider
// pack on a thread of its own, which waits for the pack's event lock, while
// the message thread delivers the pack's pending event (the pooled tick after
// an edit) or a drag's, holding that lock, and the pack's control callback
// asks for the script. The callback never waits there for the thread that
// waits for the lock.
TEST (ThreadRoads, APacksEventOnTheMessageThreadMeetsEveryRoadThatSetsThePack)
{
    struct Case
    {
        const char* road;
        bool drag;
        std::function<void (FacePlugin&, const juce::ValueTree& state, const juce::File& preset)> step;
    };

    const Case cases[] = {
        { "a host's restore, the pooled tick", false, [] (FacePlugin& p, const juce::ValueTree& s, const juce::File&) { p.restore (s); } },
        { "a host's restore, a drag", true, [] (FacePlugin& p, const juce::ValueTree& s, const juce::File&) { p.restore (s); } },
        { "a user preset's load", false, [] (FacePlugin& p, const juce::ValueTree&, const juce::File& f)
          {
              p.plugin->getUserPresetHandler().loadUserPreset (f);
          } },
        { "a compile", false, [] (FacePlugin& p, const juce::ValueTree&, const juce::File&)
          {
              p.script().compileScript();
              std::this_thread::sleep_for (std::chrono::milliseconds (10));
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.road);
        FacePlugin p (roadFace());
        ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
        ASSERT_NE (p.component<Pack> ("Steps").getShownPack(), nullptr);
        p.component<Pack> ("Steps").getShownPack()->setValue (3, 0.75f, juce::dontSendNotification);
        const auto saved = p.state();
        const SavedPreset preset (p);

        // Only a drag needs the live face.
        if (c.drag)
            p.showFace();

        const auto packCallsBefore = global (p, "packCalls");

        {
            const Watchdog watchdog (c.road, 60);
            Loop road ([&] { c.step (p, saved, preset.file); });

            for (int i = 0; i < 300 || road.rounds.load() < 20; ++i)
            {
                if (c.drag)
                {
                    // The live face may build its editors anew: looked up each time.
                    if (auto* wrapper = p.face->getWrapperFor (juce::Identifier ("Steps")))
                        FacePlugin::clickAt (*wrapper->getComponent(), { 5.0f + (float) (i % 150), 50.0f });
                }
                else
                {
                    // A compile builds the pack anew: the one shown now, kept.
                    ComplexDataUIBase::Ptr pack;

                    {
                        const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);
                        pack = p.component<Pack> ("Steps").getShownPack();
                    }

                    if (auto* sliders = dynamic_cast<SliderPackData*> (pack.get()))
                        sliders->setValue (i % 16, (float) (i % 100) / 100.0f, juce::sendNotificationAsync);

                    p.plugin->getGlobalUIUpdater()->timerCallback();
                }

                taiv::test::pumpMessages();
            }
        }

        p.waitForTheScriptThread();
        taiv::test::pumpMessages();
        EXPECT_GT (global (p, "packCalls"), packCallsBefore) << "the pack's callback ran";
    }
}

// A MIDI callback on the audio thread loads a user preset (a key switch)
// while a host restores on its own thread: the audio thread reads no file,
// asks no preset listener and runs no load; each load runs later on the
// road, and none is lost.
TEST (ThreadRoads, AKeySwitchOnTheAudioThreadLoadsItsPresetOnTheRoadWhileAHostRestores)
{
    FacePlugin p (roadFace());
    ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
    const SavedPreset preset (p);
    const auto saved = p.state();

    struct Listener : public MainController::UserPresetHandler::Listener
    {
        explicit Listener (FrontendProcessor& p) : plugin (p) {}

        void onUserPresetApplied (const juce::File&) override { ++applied; }
        void onUserPresetListChanged() override {}

        juce::ValueTree filterPresetBeforeLoad (const juce::ValueTree& v, const juce::File&) override
        {
            if (plugin.getKillStateHandler().getCurrentThread() == KSH::AudioThread)
                ++onAudioThread;

            return v;
        }

        FrontendProcessor& plugin;
        std::atomic<int> applied { 0 }, onAudioThread { 0 };
    } listener (*p.plugin);

    p.plugin->getUserPresetHandler().addListener (&listener);
    p.plugin->getGlobalVariableObject()->setProperty ("keySwitch", 1);
    int notes = 0;

    {
        const Watchdog watchdog ("key switches beside a host's restores", 60);
        Loop restores ([&] { p.restore (saved); });

        // Each key switch queues a load on the road: a few at a time.
        for (; notes < 40 || restores.rounds.load() < 10; ++notes)
        {
            p.noteOnAudioThread (60 + notes % 12);
            taiv::test::pumpMessages();
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    }

    p.plugin->getGlobalVariableObject()->setProperty ("keySwitch", 0);

    // Every load asked for has run once the road has had its turn.
    p.waitForTheScriptThread();
    p.waitForTheScriptThread();
    taiv::test::pumpMessages();
    p.plugin->getUserPresetHandler().removeListener (&listener);

    EXPECT_EQ (listener.onAudioThread.load(), 0) << "preset loads begun on the audio thread";
    EXPECT_EQ (p.plugin->getUserPresetHandler().getCurrentlyLoadedFile(), preset.file) << "a key switch's preset loaded";
    EXPECT_GE (listener.applied.load(), 1);
}

// A deferred face's own timer ticks on the message thread while the script
// thread runs a task: the tick waits for the task's end and runs.
TEST (ThreadRoads, ADeferredFacesTimerTickRunsWhileTheScriptThreadIsBusy)
{
    FacePlugin p ({ { JMP::onInit, "Content.makeFrontInterface(600, 100);\n"
                                   "Synth.deferCallbacks(true);\n"
                                   "Globals.ticks = 0;\n" },
                    { JMP::onTimer, "function onTimer()\n{\n    Globals.ticks = Globals.ticks + 1;\n}\n" } });
    ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
    ASSERT_TRUE (p.script().isDeferred());
    constexpr int numTicks = 5;

    for (int i = 0; i < numTicks; ++i)
    {
        std::promise<void> started;
        auto running = started.get_future();

        p.plugin->getJavascriptThreadPool().pushTask (JavascriptThreadPool::Task::LowPriority, nullptr, [&started] (JavascriptProcessor*)
        {
            started.set_value();
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
            return juce::Result::ok();
        });

        running.wait();
        p.script().timerCallback();
    }

    EXPECT_EQ (global (p, "ticks"), numTicks);
}

// A scripted look-and-feel paints ten knobs on the message thread while a
// host restores, again and again, on its own thread (each step of its
// restore a little slow): every knob is drawn as the script draws it, in the
// restore's pauses between its steps.
TEST (ThreadRoads, APaintWhileAHostRestoresDrawsAsTheScriptDraws)
{
    FacePlugin p (roadFace());
    ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();

    // Two states in which every knob differs: each restore reaches every callback.
    juce::ValueTree states[2];

    for (int s = 0; s < 2; ++s)
    {
        for (int i = 0; i < 10; ++i)
            p.component<FaceComponent> (("Painted" + juce::String (i)).toRawUTF8()).setValue (0.25 + 0.5 * s);

        p.component<FaceComponent> ("Knob").setValue (0.25 + 0.5 * s);
        states[s] = p.state();
    }

    p.showFace();
    constexpr int numRounds = 10;
    int painted = 0, drawnBefore = 0, outlastedTheirTry = 0;

    {
        const SlowRestoreSteps slow (*p.plugin, 3);
        const Watchdog watchdog ("paints beside a host's restores", 60);
        Loop restores ([&] { p.restore (states[restores.rounds.load() % 2]); });

        while (slow.steps.load() < 2)
            std::this_thread::yield();

        drawnBefore = global (p, "drawn");

        for (int round = 0; round < numRounds; ++round)
        {
            for (int i = 0; i < 10; ++i)
            {
                const auto start = juce::Time::getMillisecondCounterHiRes();
                paint (p.faceComponent<juce::Component> (("Painted" + juce::String (i)).toRawUTF8()));
                ++painted;

                // A paint that waited out its whole try may draw its default,
                // as the design has it (a step descheduled on a busy machine).
                if (juce::Time::getMillisecondCounterHiRes() - start >= ScriptingObjects::ScriptedLookAndFeel::scriptLockTimeoutMs)
                    ++outlastedTheirTry;
            }
        }
    }

    // Every paint that got in within its try drew as the script draws.
    const auto drawn = global (p, "drawn") - drawnBefore;
    EXPECT_GE (drawn, painted - outlastedTheirTry) << "knobs drawn as the script draws them";
    EXPECT_LE (drawn, painted);
    EXPECT_LT (outlastedTheirTry, painted / 2) << "the restore's steps left the paints no turn";
}

// A host that makes every call on one thread (a validator, a headless host)
// renders a block there and then restores a state, reads the parameter and
// asks for the state: between its blocks that thread is no audio thread, so
// the restore's control callbacks run as they would on any other thread, none
// postponed, the host reads and saves what it restored, and JUCE asserts
// nothing.
TEST (ThreadRoads, AHostThatRendersOnItsOwnThreadRestoresThereAsAnyThread)
{
    FacePlugin p (roadFace());
    ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
    p.component<FaceComponent> ("Knob").setValue (0.5);
    const auto saved = p.state();
    p.component<FaceComponent> ("Knob").setValue (0.25);

    const taiv::test::JuceAssertionTrap trap;
    auto& trapped = const_cast<taiv::test::JuceAssertionTrap&> (trap);
    trapped.takeFired();

    bool audioBetweenBlocks = true, audioInsideABlock = false;
    float parameterAfter = -1.0f;
    juce::ValueTree after;

    std::thread host ([&]
    {
        juce::AudioBuffer<float> buffer (2, FacePlugin::blockSize);
        juce::MidiBuffer midi;
        buffer.clear();

        struct Probe : public juce::AudioPlayHead
        {
            juce::Optional<PositionInfo> getPosition() const override
            {
                inside = killState->getCurrentThread() == KSH::AudioThread;
                return PositionInfo();
            }

            KSH* killState = nullptr;
            mutable bool inside = false;
        } probe;

        probe.killState = &p.plugin->getKillStateHandler();
        p.plugin->setPlayHead (&probe);
        p.plugin->processBlock (buffer, midi);
        p.plugin->setPlayHead (nullptr);
        audioInsideABlock = probe.inside;

        audioBetweenBlocks = p.plugin->getKillStateHandler().getCurrentThread() == KSH::AudioThread;
        p.restore (saved);

        // As JUCE's VST3 wrapper does right after the restore: the parameter has the value.
        parameterAfter = p.plugin->getParameters().getFirst()->getValue();
        after = p.state();
        p.plugin->processBlock (buffer, midi);
    });

    host.join();

    EXPECT_TRUE (audioInsideABlock) << "inside its block the thread is the audio thread";
    EXPECT_FALSE (audioBetweenBlocks) << "between its blocks the thread is still the audio thread";
    EXPECT_EQ ((double) p.plugin->getGlobalVariableObject()->getProperty ("knob"), 0.5) << "the restore's callback ran";
    EXPECT_EQ ((double) FacePlugin::faceValues (after).getChildWithProperty ("id", "Knob")["value"], 0.5);
    EXPECT_FLOAT_EQ (parameterAfter, 0.5f) << "the host parameter read right after the restore";
    EXPECT_EQ (trapped.takeFired().joinIntoString (", "), juce::String()) << "JUCE assertions";
}

// A host asks for the state on the message thread while MIDI callbacks run
// back to back on the audio thread, each giving a knob an object it counts:
// each request saves an object at least as new as the one given before it
// began, never an older one after waiting its whole time.
TEST (ThreadRoads, AStateRequestBesideMidiCallbacksBackToBackSavesTheNewestObject)
{
    FacePlugin p (roadFace());
    ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
    p.plugin->getGlobalVariableObject()->setProperty ("heavy", 3000);
    std::atomic<bool> stop { false };
    std::atomic<int> started { 0 };

    std::thread audio ([&]
    {
        auto& killState = p.plugin->getKillStateHandler();
        killState.registerAudioThread();

        for (int n = 0; ! stop.load(); ++n)
        {
            TaivEvent e (TaivEvent::Type::NoteOn, 1, 60 + n % 12, 100);
            p.script().processEvent (e);
            started.store (1);
        }

        killState.unregisterAudioThread();
    });

    while (started.load() == 0)
        std::this_thread::yield();

    int older = 0;
    constexpr int numRequests = 20;

    for (int i = 0; i < numRequests; ++i)
    {
        // The script's count, read between two of its callbacks.
        int givenBefore = 0;

        {
            const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);
            givenBefore = global (p, "notes");
        }

        const auto value = FacePlugin::faceValues (p.state()).getChildWithProperty ("id", "State")["value"].toString();
        const auto saved = juce::JSON::parse (value.fromFirstOccurrenceOf ("JSON", false, false));

        if ((int) saved["n"] < givenBefore)
            ++older;
    }

    stop.store (true);
    audio.join();

    EXPECT_EQ (older, 0) << "of " << numRequests << " requests saved an older object";
}

// Every road at once for a few seconds: a host's restores and state requests
// and its parameter changes on threads of their own, user presets loaded on
// the message thread and on a host's thread, compiles every 40 ms, MIDI
// callbacks in the audio thread's blocks that set values and load presets,
// a script timer's and a deferred script's ticks, scripted paints and a drag
// on the face's slider pack. Nothing hangs (the watchdog ends the program
// with a message), nothing aborts.
TEST (ThreadRoads, EveryRoadAtOnce)
{
    const auto deferred = taiv::test::scriptState<JMP> ("Deferred", {
        { JMP::onInit, "Synth.deferCallbacks(true);\nGlobals.deferredTicks = 0;\n" },
        { JMP::onTimer, "function onTimer()\n{\n    Globals.deferredTicks = Globals.deferredTicks + 1;\n}\n" } });

    FacePlugin p (roadFace ("Globals.timer = Engine.createTimerObject();\n"
                            "Globals.timer.setTimerCallback(function() { Knob.set(\"tooltip\", \"tick \" + Globals.notes); });\n"),
                  { deferred });
    ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();

    auto* deferredScript = dynamic_cast<JMP*> (ModuleTreeQueries::getFirstProcessorWithId (p.plugin->getRootContainer(), "Deferred"));
    ASSERT_NE (deferredScript, nullptr);
    ASSERT_FALSE (p.plugin->getParameters().isEmpty());

    const SavedPreset preset (p);
    const auto saved = p.state();
    p.showFace();

    struct PlayHead : public juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override { return info; }
        PositionInfo info;
    } playHead;

    p.plugin->setPlayHead (&playHead);
    auto* parameter = p.plugin->getParameters().getFirst();

    // Outlive the plug-in: a compile's callback may come as it goes.
    std::atomic<double> lastCompileEnded { 0.0 };
    std::atomic<bool> compiling { false };

    {
        const Watchdog watchdog ("every road at once", 120);

        // The transport toggles every block: the engine plays a note-on or a
        // note-off, and every 32nd note-on loads the preset.
        p.plugin->getGlobalVariableObject()->setProperty ("keySwitch", 2);

        Loop audio ([&]
        {
            juce::AudioBuffer<float> buffer (2, FacePlugin::blockSize);
            juce::MidiBuffer midi;
            buffer.clear();
            playHead.info.setIsPlaying (! playHead.info.getIsPlaying());
            p.plugin->processBlock (buffer, midi);
        });

        Loop restores ([&] { p.restore (saved); });
        Loop requests ([&] { p.state(); });
        Loop parameters ([&] { parameter->setValue ((float) (requests.rounds.load() % 100) / 100.0f); });
        Loop presets ([&]
        {
            p.plugin->getUserPresetHandler().loadUserPreset (preset.file);
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        });

        const auto end = juce::Time::getMillisecondCounterHiRes() + 3000.0;

        for (int i = 0; juce::Time::getMillisecondCounterHiRes() < end; ++i)
        {
            // Forty milliseconds after the last compile ended: each silences
            // the audio while it runs, and one after another (slow on a busy
            // machine) would leave no blocks at all.
            if (! compiling.load() && juce::Time::getMillisecondCounterHiRes() - lastCompileEnded.load() >= 40.0)
            {
                compiling.store (true);
                p.script().compileScript ([&] (const JavascriptProcessor::SnippetResult&)
                {
                    lastCompileEnded.store (juce::Time::getMillisecondCounterHiRes());
                    compiling.store (false);
                });
            }

            // A compile builds the script's objects anew; the reference keeps
            // this one alive through its tick.
            const auto timerObject = scriptGlobal (p, "timer");

            if (auto* timer = dynamic_cast<ScriptingObjects::TimerObject*> (timerObject.getObject()))
                timer->timerCallback();

            deferredScript->timerCallback();

            if (i % 8 == 0)
                p.plugin->getUserPresetHandler().loadUserPreset (preset.file);

            if (auto* wrapper = p.face->getWrapperFor (juce::Identifier ("Painted" + juce::String (i % 10))))
                paint (*wrapper->getComponent());

            // The live face follows each compile: its editors are looked up anew.
            if (auto* wrapper = p.face->getWrapperFor (juce::Identifier ("Steps")))
                FacePlugin::clickAt (*wrapper->getComponent(), { 5.0f + (float) (i % 150), 50.0f });

            p.plugin->getGlobalUIUpdater()->timerCallback();
            taiv::test::pumpMessages();
        }
    }

    // The compiles still queued first: each drops the tasks queued before it.
    p.plugin->getJavascriptThreadPool().runOnRoadAndWait ({});
    p.waitForTheScriptThread();
    taiv::test::pumpMessages();

    // The engine still plays. (During the traffic a block skips its MIDI
    // callbacks while another road holds the script lock: on a busy machine
    // every block of it may.)
    const auto notesBefore = global (p, "notes");

    std::thread ([&]
    {
        for (int i = 0; i < 64; ++i)
        {
            juce::AudioBuffer<float> buffer (2, FacePlugin::blockSize);
            juce::MidiBuffer midi;
            buffer.clear();
            playHead.info.setIsPlaying (! playHead.info.getIsPlaying());
            p.plugin->processBlock (buffer, midi);
        }
    }).join();

    p.plugin->setPlayHead (nullptr);

    EXPECT_TRUE (p.script().isFront());
    EXPECT_GT (global (p, "notes"), notesBefore) << "the MIDI callback ran";
}
