#include "controller/UserPresetHandler.h"
#include "core/notify/SafeChangeBroadcaster.h"
#include "core/threads/HostAudioCallback.h"
#include "core/threads/LockHelpers.h"
#include "core/threads/PooledUIUpdater.h"
#include "plugin/UserPresetFiles.h"
#include "data/ComplexDataUIBase.h"
#include "data/SliderPackData.h"
#include "modules/effects/GainEffect.h"
#include "pools/ExpansionHandler.h"
#include "scripting/api/ComplexDataScriptComponent.h"
#include "scripting/interface_ui/ScriptedControlAudioParameter.h"
#include "scripting/look_and_feel/ScriptedLookAndFeel.h"
#include "scripting/objects/TimerObject.h"
#include "tests/plugin/FacePlugin.h"
#include "tests/plugin/TrafficFixtures.h"
#include "tests/support/JuceAssertionTrap.h"
#include "tests/support/PrivateTempFolder.h"
#include "tests/support/ThreadsThatMayHang.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace taiv;

namespace
{
using taiv::test::AudioBlocks;
using taiv::test::BusyRoad;
using taiv::test::FacePlugin;
using taiv::test::global;
using taiv::test::HostCopy;
using taiv::test::Loop;
using taiv::test::SavedPreset;
using taiv::test::scriptGlobal;
using taiv::test::settle;
using taiv::test::SlowRestoreSteps;
using taiv::test::ThreadsThatMayHang;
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
    while Globals.keySwitch is 1 (every 32nd note while it is 2), counting
    the loads it asks in Globals.keySwitches. "Knob" is a host parameter. */
FacePlugin::Callbacks roadFace (const juce::String& moreInit = {})
{
    return { { JMP::onInit, "Content.makeFrontInterface(600, 400);\n"
                            "if (Globals.counting != 1)\n{\n"
                            "    Globals.counting = 1;\n"
                            "    Globals.knobCalls = 0; Globals.packCalls = 0; Globals.drawn = 0; Globals.notes = 0; Globals.heavy = 0; Globals.keySwitches = 0;\n}\n"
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
                              "    {\n"
                              "        Globals.keySwitches = Globals.keySwitches + 1;\n"
                              "        Engine.loadUserPreset(Globals.presetPath);\n"
                              "    }\n}\n" } };
}

/** One road of a traffic test that goes on until every road ran as often
    as it wants: what the road does, how often it has to run, and how often
    it ran so far (which the watchdog tells). */
struct Road
{
    const char* what;
    int wanted;
    std::atomic<int> ran { 0 };
};

using Roads = std::vector<Road*>;

/** A host's threads beside the traffic, each counting its rounds in its
    road: restores of a state, state requests, parameter changes, and loads
    of a user preset. A preset's load, as a compile, silences the audio from
    its ask to its end: loads asked faster than the road runs them (slow on a
    busy machine) would leave the audio no blocks at all. So each load waits
    for a note-on the MIDI callback heard since the last, until the traffic
    ends, and the thread rests a little after it. */
struct HostThreads
{
    struct Roads
    {
        Road &restores, &requests, &parameterChanges, &loads;
        const Road& notes;
    };

    HostThreads (FacePlugin& p, const juce::ValueTree& saved, juce::AudioProcessorParameter& parameter, const juce::File& preset,
                 const Roads& roads, int restMsAfterALoad)
        : restoring ([&p, &saved, &restores = roads.restores] { p.restore (saved); ++restores.ran; }),
          requesting ([&p, &requests = roads.requests] { p.state(); ++requests.ran; }),
          changing ([&parameter, &requests = roads.requests, &changes = roads.parameterChanges]
          {
              parameter.setValue ((float) (requests.ran.load() % 100) / 100.0f);
              ++changes.ran;
          }),
          loading ([this, &p, preset, &notes = roads.notes, &loads = roads.loads, restMsAfterALoad, heardBefore = -1]() mutable
          {
              while (notes.ran.load() == heardBefore && ! trafficEnds.load())
                  std::this_thread::yield();

              heardBefore = notes.ran.load();
              p.plugin->getUserPresetHandler().loadUserPreset (preset);
              ++loads.ran;
              std::this_thread::sleep_for (std::chrono::milliseconds (restMsAfterALoad));
          })
    {
    }

    std::atomic<bool> trafficEnds { false };
    Loop restoring, requesting, changing, loading;
};

/** The compiles a traffic test asks, one at a time, each once a count of
    its work (note-ons the MIDI callback heard, audio blocks) passed a number
    since the last one ended, the first at once unless it waits for as many:
    each silences the audio while it runs, and one after another (slow on a
    busy machine) would leave the notes no blocks. Declared before the
    plug-in: a compile's callback may come as it goes. */
struct SpacedCompiles
{
    /** Asks the next compile of the script where it is due; true then. */
    bool askIfDue (JavascriptProcessor& script, int workDone, int workBetween, bool firstAtOnce = true)
    {
        if (const auto e = ended.load(); e != seen)
        {
            seen = e;
            workWhenLastEnded = workDone;
        }

        if (compiling.load() || ! ((firstAtOnce && asked == 0) || workDone >= workWhenLastEnded + workBetween))
            return false;

        compiling.store (true);
        ++asked;
        script.compileScript ([this] (const JavascriptProcessor::SnippetResult&)
        {
            compiling.store (false);
            ++ended;
        });

        return true;
    }

    std::atomic<int> ended { 0 };
    std::atomic<bool> compiling { false };
    int asked = 0, seen = 0, workWhenLastEnded = 0;
};


std::string progressOf (const Roads& roads)
{
    std::string s;

    for (const auto* r : roads)
        s += std::string (s.empty() ? "" : ", ") + r->what + " " + std::to_string (r->ran.load()) + " of " + std::to_string (r->wanted);

    return s;
}

bool everyRoadRan (const Roads& roads)
{
    return std::all_of (roads.begin(), roads.end(), [] (const Road* r) { return r->ran.load() >= r->wanted; });
}

void expectEveryRoadRan (const Roads& roads)
{
    for (const auto* r : roads)
        EXPECT_GE (r->ran.load(), r->wanted) << r->what;
}

/** The loads of the user presets a test tells by their tree, counted as each
    runs: those run on the audio thread apart (none should be). */
struct PresetLoadsRun : public MainController::UserPresetHandler::Listener
{
    PresetLoadsRun (FrontendProcessor& p, std::function<bool (const juce::ValueTree&)> counts)
        : plugin (p), isCounted (std::move (counts))
    {
        plugin.getUserPresetHandler().addListener (this);
    }

    ~PresetLoadsRun() override { plugin.getUserPresetHandler().removeListener (this); }

    void onUserPresetApplied (const juce::File&) override {}
    void onUserPresetListChanged() override {}

    juce::ValueTree filterPresetBeforeLoad (const juce::ValueTree& v, const juce::File&) override
    {
        if (isCounted (v))
            ++(plugin.getKillStateHandler().getCurrentThread() == KSH::AudioThread ? onAudioThread : ran);

        return v;
    }

    FrontendProcessor& plugin;
    const std::function<bool (const juce::ValueTree&)> isCounted;
    std::atomic<int> ran { 0 }, onAudioThread { 0 };
};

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
                FacePlugin::paint (p.faceComponent<juce::Component> (("Painted" + juce::String (i)).toRawUTF8()));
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

// Every road at once until each has run a number of times: a host's
// restores and state requests and its parameter changes on threads of their
// own, user presets loaded on the message thread and on a host's thread,
// compiles, MIDI callbacks in the audio thread's blocks that set values and
// load presets (a key switch, every 32nd note-on), a script timer's and a
// deferred script's ticks, scripted paints and a drag on the face's slider
// pack. Nothing hangs (the watchdog ends the program with a message and what
// each road ran), nothing aborts, and every road ran as often as asked.
TEST (ThreadRoads, EveryRoadAtOnce)
{
    // Outlives the plug-in: a compile's callback may come as it goes.
    SpacedCompiles spaced;

    const auto deferred = taiv::test::scriptState<JMP> ("Deferred", {
        { JMP::onInit, "Synth.deferCallbacks(true);\nif (Globals.deferredTicks == undefined) Globals.deferredTicks = 0;\n" },
        { JMP::onTimer, "function onTimer()\n{\n    Globals.deferredTicks = Globals.deferredTicks + 1;\n}\n" } });

    FacePlugin p (roadFace ("if (Globals.ticks == undefined) Globals.ticks = 0;\n"
                            "Globals.timer = Engine.createTimerObject();\n"
                            "Globals.timer.setTimerCallback(function() { Globals.ticks = Globals.ticks + 1; Knob.set(\"tooltip\", \"tick \" + Globals.notes); });\n"),
                  { deferred });
    ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();

    auto* deferredScript = dynamic_cast<JMP*> (ModuleTreeQueries::getFirstProcessorWithId (p.plugin->getRootContainer(), "Deferred"));
    ASSERT_NE (deferredScript, nullptr);
    ASSERT_FALSE (p.plugin->getParameters().isEmpty());

    const SavedPreset preset (p);
    const auto saved = p.state();

    // The key switch loads a preset of its own, told from the other by one
    // knob's value (the last made sets Globals.presetPath).
    constexpr double keySwitchMark = 0.875;
    auto& marked = p.component<FaceComponent> ("Painted9");
    const auto unmarked = marked.getValue();
    marked.setValue (keySwitchMark);
    const SavedPreset keySwitched (p);
    marked.setValue (unmarked);
    p.showFace();

    // The key switch's loads, as they run.
    const PresetLoadsRun keySwitchLoads (*p.plugin, [] (const juce::ValueTree& v)
    {
        return (double) v.getChildWithName ("Content").getChildWithProperty ("id", "Painted9")["value"] == keySwitchMark;
    });

    struct PlayHead : public juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override { return info; }
        PositionInfo info;
    } playHead;

    p.plugin->setPlayHead (&playHead);
    auto* parameter = p.plugin->getParameters().getFirst();

    // What the script counts is read on the message thread, under its lock;
    // the watchdog reads only the roads' own counts.
    Road keySwitchesRun { "key switch loads run", 4 }, keySwitchesAsked { "key switch loads asked", 4 }, notes { "note-ons heard", 128 },
        compiles { "compiles ended", 10 }, restores { "host restores", 20 }, requests { "state requests", 20 },
        parameterChanges { "parameter changes", 20 }, hostLoads { "preset loads on a host's thread", 10 },
        messageRounds { "message thread rounds", 200 }, timerTicks { "script timer ticks", 20 }, deferredTicks { "deferred ticks", 20 },
        draws { "scripted draws", 20 }, packCalls { "pack callbacks", 20 };
    const Roads roads { &keySwitchesRun, &keySwitchesAsked, &notes, &compiles, &restores, &requests, &parameterChanges,
                        &hostLoads, &messageRounds, &timerTicks, &deferredTicks, &draws, &packCalls };

    {
        const Watchdog watchdog ("every road at once", 120, [&roads] { return progressOf (roads); });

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

        HostThreads hosts (p, saved, *parameter, preset.file, { restores, requests, parameterChanges, hostLoads, notes }, 20);

        // A compile once the MIDI callback heard eight note-ons since the
        // last one ended.
        constexpr int notesBetweenCompiles = 8;
        int notesAtLastLoad = -1;

        for (int i = 0; ! everyRoadRan (roads); ++i)
        {
            // A compile builds the script's objects anew; the reference keeps
            // this one alive through its tick.
            juce::var timerObject;

            {
                const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);
                const auto* globals = p.plugin->getGlobalVariableObject();
                timerObject = globals->getProperty ("timer");
                notes.ran.store ((int) globals->getProperty ("notes"));
                keySwitchesAsked.ran.store ((int) globals->getProperty ("keySwitches"));
                timerTicks.ran.store ((int) globals->getProperty ("ticks"));
                deferredTicks.ran.store ((int) globals->getProperty ("deferredTicks"));
                draws.ran.store ((int) globals->getProperty ("drawn"));
                packCalls.ran.store ((int) globals->getProperty ("packCalls"));
            }

            keySwitchesRun.ran.store (keySwitchLoads.ran.load());
            compiles.ran.store (spaced.ended.load());

            spaced.askIfDue (p.script(), notes.ran.load(), notesBetweenCompiles);

            if (auto* timer = dynamic_cast<ScriptingObjects::TimerObject*> (timerObject.getObject()))
                timer->timerCallback();

            deferredScript->timerCallback();

            if (i % 8 == 0 && notes.ran.load() != notesAtLastLoad)
            {
                notesAtLastLoad = notes.ran.load();
                p.plugin->getUserPresetHandler().loadUserPreset (preset.file);
            }

            if (auto* wrapper = p.face->getWrapperFor (juce::Identifier ("Painted" + juce::String (i % 10))))
                FacePlugin::paint (*wrapper->getComponent());

            // The live face follows each compile: its editors are looked up anew.
            if (auto* wrapper = p.face->getWrapperFor (juce::Identifier ("Steps")))
                FacePlugin::clickAt (*wrapper->getComponent(), { 5.0f + (float) (i % 150), 50.0f });

            p.plugin->getGlobalUIUpdater()->timerCallback();
            taiv::test::pumpMessages();
            ++messageRounds.ran;
        }

        hosts.trafficEnds.store (true);
    }

    expectEveryRoadRan (roads);

    EXPECT_EQ (keySwitchLoads.onAudioThread.load(), 0) << "key switch loads run on the audio thread";

    // The compiles still queued first: each drops the tasks queued before it.
    // A load's last call on the loading thread keeps the audio suspended
    // until it ran.
    p.plugin->getJavascriptThreadPool().runOnRoadAndWait ({});
    p.waitForTheScriptThread();
    p.waitForTheLoadingThread();
    taiv::test::pumpMessages();

    // The engine still plays: its MIDI callback runs again. A block skips its
    // MIDI callbacks while another thread holds the script lock (a task the
    // traffic left to the script thread, say), which on a busy machine lasts
    // any number of blocks: they are played until one runs it, and an engine
    // that never plays again ends the test by its watchdog.
    const auto notesBefore = global (p, "notes");

    {
        const Watchdog watchdog ("the MIDI callback after every road at once", 120);

        std::thread ([&]
        {
            while (global (p, "notes") <= notesBefore)
            {
                juce::AudioBuffer<float> buffer (2, FacePlugin::blockSize);
                juce::MidiBuffer midi;
                buffer.clear();
                playHead.info.setIsPlaying (! playHead.info.getIsPlaying());
                p.plugin->processBlock (buffer, midi);
                std::this_thread::yield();
            }
        }).join();
    }

    p.plugin->setPlayHead (nullptr);

    EXPECT_TRUE (p.script().isFront());
}

// A MIDI callback that loads a user preset every 16th note, on a host that
// keeps rendering on its own thread (the transport toggles every block, so
// the engine plays a note-on or a note-off each time), until it rendered a
// number of blocks and the callback heard a number of notes: the load runs on
// the road and the notes go on reaching the callback after it.
TEST (ThreadRoads, TheMidiCallbackGoesOnAfterItsKeySwitchLoadedAPreset)
{
    struct Case
    {
        const char* what;
        bool compileMeanwhile;
    };

    const std::vector<Case> cases { { "key switches alone", false }, { "key switches beside compiles", true } };

    for (const auto& [what, compileMeanwhile] : cases)
    {
        // Outlives the plug-in: a compile's callback may come as it goes.
        SpacedCompiles spaced;
        FacePlugin p (FacePlugin::drawnKnobFace());
        ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();

        const taiv::test::PrivateTempFolder folder;
        const auto presetFile = folder.get().getChildFile ("Switch.preset");
        ASSERT_TRUE (presetFile.replaceWithText (UserPresetFiles::toFileText (UserPresetFiles::createPresetTree (*p.plugin, p.plugin->getRootContainer()))));
        p.plugin->getGlobalVariableObject()->setProperty ("presetPath", presetFile.getFullPathName());
        p.plugin->getGlobalVariableObject()->setProperty ("keySwitch", 1);

        // The key switch's loads, as they run: the only presets loaded here.
        const PresetLoadsRun keySwitchLoads (*p.plugin, [] (const juce::ValueTree& v) { return v.hasType ("Preset"); });

        struct PlayHead : public juce::AudioPlayHead
        {
            juce::Optional<PositionInfo> getPosition() const override { return info; }
            PositionInfo info;
        } playHead;

        p.plugin->setPlayHead (&playHead);

        // What the script counts is read on the message thread, under its
        // lock; the watchdog and the host read only the roads' own counts.
        Road blocks { "audio blocks", 400 }, notes { "note-ons heard", 64 }, keySwitchesRun { "key switch loads run", 3 },
            compiles { "compiles ended", compileMeanwhile ? 3 : 0 };
        const Roads roads { &blocks, &notes, &keySwitchesRun, &compiles };
        std::vector<int> notesAt;

        {
            const Watchdog watchdog (what, 120, [&roads] { return progressOf (roads); });
            std::atomic<bool> rendered { false };

            std::thread host ([&]
            {
                for (int i = 0; ! everyRoadRan (roads); ++i)
                {
                    playHead.info.setIsPlaying (! playHead.info.getIsPlaying());
                    p.renderInCallbacks (1);
                    ++blocks.ran;

                    if (i % 100 == 99)
                        notesAt.push_back (notes.ran.load());

                    std::this_thread::sleep_for (std::chrono::milliseconds (1));
                }

                rendered.store (true);
            });

            // A compile once the MIDI callback heard sixteen note-ons since
            // the last one ended: each silences the audio while it runs, and
            // one after another (slow under a sanitizer on a busy machine)
            // would leave no blocks for the notes this test counts.
            constexpr int notesBetweenCompiles = 16;

            while (! rendered.load())
            {
                notes.ran.store (global (p, "notes"));
                keySwitchesRun.ran.store (keySwitchLoads.ran.load());
                compiles.ran.store (spaced.ended.load());

                if (compileMeanwhile)
                    spaced.askIfDue (p.script(), notes.ran.load(), notesBetweenCompiles, false);

                taiv::test::pumpMessages();

                // Paced as the host is: each read of the script's count holds
                // its lock, and a block that finds it held skips its MIDI callback.
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }

            host.join();
        }

        p.plugin->setPlayHead (nullptr);
        p.settle();

        std::string progress;

        for (auto n : notesAt)
            progress += std::to_string (n) + " ";

        expectEveryRoadRan (roads);
        EXPECT_EQ (keySwitchLoads.onAudioThread.load(), 0) << what << ": key switch loads run on the audio thread";
        EXPECT_GT ((int) p.global ("notes"), 32) << what << ": the notes heard after each 100 blocks: " << progress;
        EXPECT_EQ (spaced.ended.load() > 0, compileMeanwhile) << what;
        EXPECT_EQ (p.plugin->getUserPresetHandler().getCurrentlyLoadedFile(), presetFile) << what;
    }
}

// A host's thread restores again and again (each step of the restore slowed,
// each restore setting the pack and the knob), with or without audio, while
// the message thread makes a control callback, drags the slider pack or
// paints the knob through the scripted look-and-feel, until each has run a
// number of times: none of them waits for another that waits for it, and the
// message thread's work still runs.
TEST (ThreadRoads, AHostsRestoresBesideTheMessageThreadsCallbacksDragsAndPaints)
{
    enum class Work { controlCallback, packDrag, scriptedPaint };

    struct Case
    {
        const char* what;
        Work work;
        bool audio;
    };

    const std::vector<Case> cases {
        { "a control callback", Work::controlCallback, false },
        { "a control callback while the audio runs", Work::controlCallback, true },
        { "a slider pack drag", Work::packDrag, false },
        { "a slider pack drag while the audio runs", Work::packDrag, true },
        { "a scripted look-and-feel's paint", Work::scriptedPaint, false },
        { "a scripted look-and-feel's paint while the audio runs", Work::scriptedPaint, true } };

    // The knob's callback counts its calls as well.
    auto callbacks = FacePlugin::drawnKnobFace();
    callbacks[0].second << "if (Globals.knobCalls == undefined) Globals.knobCalls = 0;\n"
                           "inline function onCountedKnob(c, v) { Globals.knob = v; Globals.knobCalls = Globals.knobCalls + 1; }\n"
                           "Knob.setControlCallback(onCountedKnob);\n";

    for (const auto& [what, work, audio] : cases)
    {
        FacePlugin p (callbacks);
        ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
        p.playOnceInCallbacks();
        const auto first = FacePlugin::withKnobAt (p.state(), 0.25);
        const auto second = FacePlugin::withKnobAt (p.state(), 0.5);
        auto& face = p.showFace();
        face.setBounds (0, 0, 600, 400);
        auto* knob = p.content().getComponentWithName ("Knob");
        ASSERT_NE (face.getWrapperFor (juce::Identifier ("Knob")), nullptr);
        ASSERT_NE (face.getWrapperFor (juce::Identifier ("Steps")), nullptr);

        const SlowRestoreSteps slow (*p.plugin, 2);

        // What the script counts (its callbacks of the work, which a restore's
        // steps may hold back) is read on the message thread, under its lock.
        const char* const counted = work == Work::controlCallback ? "knobCalls" : work == Work::packDrag ? "steps" : "drawn";
        Road restores { "host restores", 24 }, done { "rounds of the message thread's work", 400 },
            heard { work == Work::controlCallback ? "knob callbacks" : work == Work::packDrag ? "pack callbacks" : "scripted draws", 150 },
            blocks { "audio blocks", audio ? 400 : 0 };
        const Roads roads { &restores, &done, &heard, &blocks };

        {
            const Watchdog watchdog (what, 60, [&roads] { return progressOf (roads); });
            std::unique_ptr<Loop> playing;

            if (audio)
                playing = std::make_unique<Loop> ([&]
                {
                    p.renderInCallbacks (1);
                    ++blocks.ran;
                    std::this_thread::sleep_for (std::chrono::milliseconds (1));
                });

            Loop restoring ([&, i = 0]() mutable
            {
                p.restore (++i % 2 == 0 ? first : second);
                ++restores.ran;
            });

            for (int i = 0; ! everyRoadRan (roads); ++i)
            {
                switch (work)
                {
                    case Work::controlCallback:
                        knob->setValue (i % 100 / 100.0);
                        p.script().controlCallback (knob, i % 100 / 100.0);
                        break;
                    // The live face rebuilds its editors when its content is
                    // rebuilt: they are looked up anew each time.
                    case Work::packDrag:
                        if (auto* packWrapper = face.getWrapperFor (juce::Identifier ("Steps")))
                            FacePlugin::clickAt (*packWrapper->getComponent(), { 5.0f + (float) (i % 150), 10.0f + (float) (i % 80) });
                        break;
                    case Work::scriptedPaint:
                        if (auto* knobWrapper = face.getWrapperFor (juce::Identifier ("Knob")))
                            FacePlugin::paint (*knobWrapper->getComponent());
                        break;
                }

                ++done.ran;
                p.plugin->getGlobalUIUpdater()->timerCallback();
                taiv::test::pumpMessages();

                // Now and then: each read holds the script lock, which the
                // restores' steps take.
                if (i % 8 == 0)
                    heard.ran.store (global (p, counted));
            }
        }

        p.settle();
        expectEveryRoadRan (roads);

        switch (work)
        {
            case Work::controlCallback: EXPECT_TRUE (p.global ("knob").isDouble() || p.global ("knob").isInt()) << what << ": no callback ran"; break;
            case Work::packDrag: EXPECT_GT ((int) p.global ("steps"), 0) << what << ": the pack's callback never ran"; break;
            case Work::scriptedPaint: EXPECT_GT ((int) p.global ("drawn"), 0) << what << ": the look-and-feel never drew"; break;
        }
    }
}

// A knob drawn by a scripted look-and-feel is painted on the message thread
// again and again while compiles run back to back on the road, each of which
// drops the old script's look-and-feel object (the face's wrappers still hold
// it until their rebuild), until each has run a number of times; in one case
// every other compile leaves the knob without a look-and-feel. A paint reads
// the object only where no compile can drop it meanwhile, and draws.
TEST (ThreadRoads, APaintBesideACompileThatDropsItsLookAndFeel)
{
    struct Case
    {
        const char* what;
        bool everyOtherWithout;
    };

    const std::vector<Case> cases {
        { "compiles that keep a look-and-feel on the knob", false },
        { "every other compile leaves the knob without one", true } };

    for (const auto& c : cases)
    {
        const auto* what = c.what;
        const auto everyOtherWithout = c.everyOtherWithout;
        FacePlugin p (FacePlugin::drawnKnobFace());
        ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
        p.playOnceInCallbacks();
        auto& face = p.showFace();
        auto* mc = p.plugin.get();

        // What the script counts is read on the message thread, under its lock.
        Road compiles { "compiles run", 700 }, paints { "paints", 3000 }, draws { "scripted draws", 300 };
        const Roads roads { &compiles, &paints, &draws };

        {
            const Watchdog watchdog (what, 90, [&roads] { return progressOf (roads); });

            // Each compile asked once the one before it ran and the message
            // thread went round twice since (so its rebuilds keep up); it
            // goes on pumping until the last one ran.
            std::atomic<bool> stop { false }, done { false };
            std::atomic<int> rounds { 0 };
            std::thread compiling ([&]
            {
                auto& road = p.plugin->getJavascriptThreadPool();

                for (int n = 1; ! stop.load(); ++n)
                {
                    for (const auto seen = rounds.load(); rounds.load() < seen + 2 && ! stop.load();)
                        std::this_thread::yield();

                    if (everyOtherWithout)
                        road.runOnRoadAndWait ([&p, mc, n]
                        {
                            const LockHelpers::ScopedLockByType sl (mc, LockHelpers::Type::ScriptLock);
                            p.plugin->getGlobalVariableObject()->setProperty ("withoutLaf", n % 2);
                        });

                    p.script().compileScript();
                    road.runOnRoadAndWait ({});
                    ++compiles.ran;
                }

                done.store (true);
            });

            for (int i = 0; ! everyRoadRan (roads); ++i)
            {
                if (auto* w = face.getWrapperFor (juce::Identifier ("Knob")))
                {
                    FacePlugin::paint (*w->getComponent());
                    ++paints.ran;
                }

                taiv::test::pumpMessages();
                ++rounds;

                // Now and then: each read holds the script lock, which a compile holds throughout.
                if (i % 8 == 0)
                    draws.ran.store (global (p, "drawn"));
            }

            stop.store (true);

            while (! done.load())
                taiv::test::pumpMessages();

            compiling.join();
        }

        p.settle();
        expectEveryRoadRan (roads);
        EXPECT_GT ((int) p.global ("drawn"), 0) << what << ": the scripted look-and-feel never drew";
        EXPECT_TRUE (p.script().getLastResult().wasOk()) << what;
    }
}

// The audio fades out for a compile and comes back once it is done, while
// tasks that take no ticket keep the road busy: restores of a host's threads
// back to back, parameter changes whose control callbacks go to the road, or
// road tasks that each ask for the next. The compile's pass must not hold the
// audio back for as long as such tasks keep coming.
TEST (ThreadRoads, TheAudioComesBackAfterACompileWhileRoadTasksKeepComing)
{
    struct Case
    {
        const char* what;
        int numRestoringThreads, numParameterThreads;
        bool chainOfTasks;
    };

    const std::vector<Case> cases {
        { "road tasks that each ask for the next, queued behind the compile", 0, 0, true },
        { "one host's thread restoring back to back", 1, 0, false },
        { "two host's threads restoring back to back", 2, 0, false },
        { "a host's thread changing a parameter back to back", 0, 1, false },
        { "three threads restoring and one changing a parameter", 3, 1, false },
        { "six host's threads restoring back to back", 6, 0, false } };

    for (const auto& [what, numRestoringThreads, numParameterThreads, chainOfTasks] : cases)
    {
        FacePlugin p (FacePlugin::drawnKnobFace());
        ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
        ASSERT_FALSE (p.plugin->getParameters().isEmpty());
        auto* parameter = p.plugin->getParameters().getFirst();
        auto& pool = p.plugin->getJavascriptThreadPool();
        const auto saved = p.state();
        auto& killState = p.plugin->getKillStateHandler();
        double silentMs = -1.0;
        int linksWhenBack = -1;

        {
            const Watchdog watchdog (what, 60);
            std::atomic<bool> stopRendering { false }, stopChain { false }, compileAsked { false };

            // Seen between the audio thread's own blocks, so a short silence
            // is not missed while the message thread is busy elsewhere; with
            // the road tasks of the chain run by then.
            std::atomic<double> fadedAt { -1.0 }, backAt { -1.0 };
            std::atomic<int> links { 0 }, linksAtBack { -1 };

            std::thread audio ([&]
            {
                while (! stopRendering.load())
                {
                    p.renderInCallbacks (1);

                    if (compileAsked.load())
                    {
                        const auto running = killState.isAudioRunning();
                        const auto now = juce::Time::getMillisecondCounterHiRes();

                        if (! running && fadedAt.load() < 0.0)
                            fadedAt.store (now);
                        else if (running && fadedAt.load() >= 0.0 && backAt.load() < 0.0)
                        {
                            linksAtBack.store (links.load());
                            backAt.store (now);
                        }
                    }

                    std::this_thread::sleep_for (std::chrono::microseconds (700));
                }
            });

            // The audio's start; one that never comes is named by the watchdog.
            while (! killState.isAudioRunning())
                taiv::test::pumpMessages();

            std::vector<std::unique_ptr<Loop>> hosts;

            for (int i = 0; i < numRestoringThreads; ++i)
                hosts.push_back (std::make_unique<Loop> ([&] { p.restore (saved); }));

            for (int i = 0; i < numParameterThreads; ++i)
                hosts.push_back (std::make_unique<Loop> ([&, n = 0]() mutable { parameter->setValue ((float) (++n % 100) / 100.0f); }));

            // Each link works a few milliseconds and asks for the next, a
            // thousand in all.
            std::function<void()> link;

            link = [&]
            {
                std::this_thread::sleep_for (std::chrono::milliseconds (4));

                if (! stopChain.load() && ++links < 1000)
                    pool.postToRoad (link, false);
            };

            {
                std::unique_ptr<BusyRoad> busy;

                if (chainOfTasks)
                    busy = std::make_unique<BusyRoad> (p);
                else
                {
                    // The tasks come for a while before the compile: each host's thread a few rounds.
                    const auto runningAWhile = [&hosts]
                    {
                        for (auto& h : hosts)
                            if (h->rounds.load() < 3)
                                return false;

                        return true;
                    };

                    while (! runningAWhile())
                        taiv::test::pumpMessages();
                }

                compileAsked.store (true);
                p.script().compileScript();

                if (chainOfTasks)
                    pool.postToRoad (link, false);
            }

            // While the tasks keep coming (the hosts' threads run until
            // told, the chain until its thousandth link): the audio fades for
            // the compile and comes back; a fade the tasks kept up for good
            // ends the program by the watchdog, which names the case.
            while (fadedAt.load() < 0.0 || backAt.load() < 0.0)
                taiv::test::pumpMessages();

            silentMs = backAt.load() - fadedAt.load();
            linksWhenBack = linksAtBack.load();

            hosts.clear();
            stopChain.store (true);
            p.settle();
            stopRendering.store (true);
            audio.join();
        }

        p.settle();
        std::printf ("%s: silent for %.0f ms after the compile\n", what, silentMs);

        if (chainOfTasks)
            EXPECT_LT (linksWhenBack, 1000) << what << ": the audio came back only once the chain of tasks had ended";
        EXPECT_TRUE (p.script().getLastResult().wasOk()) << what;
    }
}

// Every road that changes the interface and every listener list told with
// its lock let go, at once, until each has run a number of times: a host's
// restores (some asked inside an audio callback), state requests and
// parameter changes on their own threads and inside the audio callback, user
// preset loads from a host and from the MIDI callback, compiles, script and
// pooled timers, paints, a pack's edits, and threads joining and leaving the
// processor's, the pack's and the expansion handler's lists. Nothing hangs
// (the watchdog ends the program then), every road ran as often as asked and
// the engine still plays.
TEST (ThreadRoads, EveryRoadAndListenerListAtOnce)
{
    // Outlives the plug-in: a compile's callback may come as it goes.
    SpacedCompiles spaced;

    FacePlugin p ({ { JMP::onInit, "Content.makeFrontInterface(600, 400);\n"
                                   "if (Globals.notes == undefined)\n{\n"
                                   "    Globals.notes = 0; Globals.errors = 0; Globals.keySwitches = 0;\n"
                                   "    Globals.ticks = 0; Globals.drawn = 0; Globals.packCalls = 0;\n}\n"
                                   "const var Knob = Content.addKnob(\"Knob\", 0, 0);\n"
                                   "Knob.set(\"isPluginParameter\", true);\n"
                                   "inline function onKnob(c, v) { Globals.knob = v; }\n"
                                   "Knob.setControlCallback(onKnob);\n"
                                   "const var Steps = Content.addSliderPack(\"Steps\", 0, 100);\n"
                                   "Steps.set(\"width\", 160); Steps.set(\"height\", 100);\n"
                                   "inline function onSteps(c, v) { Globals.steps = v; Globals.packCalls = Globals.packCalls + 1; }\n"
                                   "Steps.setControlCallback(onSteps);\n"
                                   "const var eh = Engine.createExpansionHandler();\n"
                                   "eh.setErrorFunction(function(message, critical) { Globals.errors = Globals.errors + 1; });\n"
                                   "const var laf = Content.createLocalLookAndFeel();\n"
                                   "laf.registerFunction(\"drawRotarySlider\", function(g, obj) { Globals.drawn = Globals.drawn + 1; g.fillAll(0xFF00FF00); });\n"
                                   "Knob.setLocalLookAndFeel(laf);\n"
                                   "Globals.timer = Engine.createTimerObject();\n"
                                   "Globals.timer.setTimerCallback(function() { Globals.ticks = Globals.ticks + 1; Knob.set(\"tooltip\", \"tick \" + Globals.notes); });\n" },
                    { JMP::onControl, "function onControl(number, value)\n{\n}\n" },
                    { JMP::onNoteOn, "function onNoteOn()\n{\n"
                                     "    Globals.notes = Globals.notes + 1;\n"
                                     "    Knob.setValue(Message.getNoteNumber());\n"
                                     "    if (Globals.notes % 16 == 0)\n"
                                     "    {\n"
                                     "        Globals.keySwitches = Globals.keySwitches + 1;\n"
                                     "        Engine.loadUserPreset(Globals.presetPath);\n"
                                     "    }\n}\n" } });
    ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();

    const taiv::test::PrivateTempFolder folder;
    const auto presetFile = folder.get().getChildFile ("Traffic.preset");
    ASSERT_TRUE (presetFile.replaceWithText (UserPresetFiles::toFileText (UserPresetFiles::createPresetTree (*p.plugin, p.plugin->getRootContainer()))));
    p.plugin->getGlobalVariableObject()->setProperty ("presetPath", presetFile.getFullPathName());

    const auto saved = p.state();
    juce::MemoryBlock savedBlock;

    {
        juce::MemoryOutputStream out (savedBlock, false);
        saved.writeToStream (out);
    }

    p.showFace();
    ASSERT_FALSE (p.plugin->getParameters().isEmpty());
    auto* parameter = p.plugin->getParameters().getFirst();
    auto* mc = p.plugin.get();

    struct Change : public SafeChangeListener
    {
        void changeListenerCallback (SafeChangeBroadcaster*) override { ++calls; }
        std::atomic<int> calls { 0 };
    };

    struct Event : public ComplexDataUIUpdaterBase::EventListener
    {
        void onComplexDataEvent (ComplexDataUIUpdaterBase::EventType, const juce::var&) override { ++calls; }
        std::atomic<int> calls { 0 };
    };

    struct Told : public ExpansionHandler::Listener
    {
    };

    // The transport toggles every block: the engine plays a note-on or a note-off.
    struct PlayHead : public juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override { return info; }
        PositionInfo info;
    } playHead;

    p.plugin->setPlayHead (&playHead);
    std::atomic<int> blocks { 0 };

    // What the script counts is read on the message thread, under its lock;
    // the watchdog reads only the roads' own counts.
    Road audioBlocks { "audio blocks", 2000 }, automation { "parameter changes in the audio callback", 200 },
        restoresInCallbacks { "restores in the audio callback", 20 }, notes { "note-ons heard", 100 },
        keySwitchesAsked { "key switch loads asked", 6 }, restores { "host restores", 200 }, requests { "state requests", 200 },
        parameterChanges { "parameter changes", 200 }, hostLoads { "preset loads on a host's thread", 20 },
        listenerRounds { "threads joining and leaving the lists", 100 }, compiles { "compiles ended", 18 },
        timerTicks { "script timer ticks", 100 }, draws { "scripted draws", 100 }, packCalls { "pack callbacks", 100 },
        messageRounds { "message thread rounds", 1000 };
    const Roads roads { &audioBlocks, &automation, &restoresInCallbacks, &notes, &keySwitchesAsked, &restores, &requests,
                        &parameterChanges, &hostLoads, &listenerRounds, &compiles, &timerTicks, &draws, &packCalls, &messageRounds };

    {
        const taiv::test::Watchdog watchdog ("every road and listener list at once", 120, [&roads] { return progressOf (roads); });

        Loop audio ([&]
        {
            juce::AudioBuffer<float> buffer (2, FacePlugin::blockSize);
            juce::MidiBuffer midi;
            buffer.clear();
            const auto n = blocks.fetch_add (1);
            playHead.info.setIsPlaying (! playHead.info.getIsPlaying());

            {
                // The host's automation inside its callback, before the block.
                const ScopedHostAudioCallback inCallback;

                if (n % 8 == 0)
                {
                    parameter->setValue ((float) (n % 100) / 100.0f);
                    ++automation.ran;
                }

                p.plugin->processBlock (buffer, midi);
            }

            // A host that restores from its audio callback now and then.
            if (n % 64 == 0)
            {
                const ScopedHostAudioCallback inCallback;
                p.plugin->setStateInformation (savedBlock.getData(), (int) savedBlock.getSize());
                ++restoresInCallbacks.ran;
            }

            ++audioBlocks.ran;
            std::this_thread::sleep_for (std::chrono::microseconds (500));
        });

        HostThreads hosts (p, saved, *parameter, presetFile, { restores, requests, parameterChanges, hostLoads, notes }, 15);

        Loop listeners ([&]
        {
            Change change;
            Event event;
            Told told;
            juce::WeakReference<ComplexDataUIBase> pack;
            juce::WeakReference<Processor> face;

            {
                const LockHelpers::ScopedLockByType sl (mc, LockHelpers::Type::ScriptLock);
                face = &p.script();

                if (auto* steps = dynamic_cast<ScriptingApi::Content::ScriptSliderPack*> (p.content().getComponentWithName ("Steps")))
                    pack = steps->getShownPack();

                if (auto* d = pack.get())
                    d->getUpdater().addEventListener (&event);
            }

            if (auto* f = face.get())
                f->addChangeListener (&change);

            mc->getExpansionHandler().addListener (&told);
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
            mc->getExpansionHandler().removeListener (&told);

            if (auto* f = face.get())
                f->removeChangeListener (&change);

            {
                const LockHelpers::ScopedLockByType sl (mc, LockHelpers::Type::ScriptLock);

                if (auto* d = pack.get())
                    d->getUpdater().removeEventListener (&event);
            }

            ++listenerRounds.ran;
        });

        // A compile once the MIDI callback heard four note-ons since the
        // last one ended: each silences the audio while it runs, and one
        // after another (slow on a busy machine) would leave the notes no blocks.
        constexpr int notesBetweenCompiles = 4;

        for (int i = 0; ! everyRoadRan (roads); ++i)
        {
            // A compile's onInit replaces the timer under the script lock: it is
            // read there, and kept while its tick runs, as its own timer would.
            juce::var timerObject;

            {
                const LockHelpers::ScopedLockByType sl (mc, LockHelpers::Type::ScriptLock);
                const auto* globals = mc->getGlobalVariableObject();
                timerObject = globals->getProperty ("timer");
                notes.ran.store ((int) globals->getProperty ("notes"));
                keySwitchesAsked.ran.store ((int) globals->getProperty ("keySwitches"));
                timerTicks.ran.store ((int) globals->getProperty ("ticks"));
                draws.ran.store ((int) globals->getProperty ("drawn"));
                packCalls.ran.store ((int) globals->getProperty ("packCalls"));
            }

            compiles.ran.store (spaced.ended.load());

            spaced.askIfDue (p.script(), notes.ran.load(), notesBetweenCompiles);

            if (auto* timer = dynamic_cast<ScriptingObjects::TimerObject*> (timerObject.getObject()))
                timer->timerCallback();

            if (p.face != nullptr)
            {
                if (auto* wrapper = p.face->getWrapperFor (juce::Identifier ("Knob")))
                {
                    juce::Image image (juce::Image::ARGB, 64, 64, true);
                    juce::Graphics g (image);
                    wrapper->getComponent()->paintEntireComponent (g, false);
                }

                if (auto* wrapper = p.face->getWrapperFor (juce::Identifier ("Steps")))
                    FacePlugin::clickAt (*wrapper->getComponent(), { 5.0f + (float) (i % 150), 50.0f });
            }

            mc->getGlobalUIUpdater()->timerCallback();
            taiv::test::pumpMessages();
            ++messageRounds.ran;
        }

        hosts.trafficEnds.store (true);
    }

    p.plugin->setPlayHead (nullptr);
    p.plugin->getJavascriptThreadPool().runOnRoadAndWait ({});
    p.waitForTheScriptThread();
    taiv::test::pumpMessages();

    expectEveryRoadRan (roads);
    EXPECT_TRUE (p.script().isFront());
    EXPECT_GT ((int) p.global ("notes"), 0) << "the MIDI callback ran";
    EXPECT_GT (blocks.load(), 100);
}

// Every road at once until each has run a number of times: the audio thread
// renders inside the host's callback with notes whose callback loads a user
// preset from its store (a key switch, every 16th note), and restores from
// there now and then; a host's thread restores, one saves, one changes the
// parameter; the sample loading thread asks script tasks; a thread joins and
// leaves the pack's list; the message thread makes control callbacks, drags
// the pack, paints, compiles and pumps. Then the audio stops and the plug-in
// shuts down while a host's thread still restores. Nothing hangs, every road
// ran as often as asked, the sample loading thread's tasks ran in order, and
// every thread returns.
TEST (ThreadRoads, EveryRoadAtOnceThenAShutdownBesideARestore)
{
    // Outlives the plug-in: a compile's callback may come as it goes.
    SpacedCompiles spaced;

    auto p = std::make_shared<FacePlugin> (FacePlugin::drawnKnobFace());
    ASSERT_TRUE (p->script().getLastResult().wasOk()) << p->script().getLastResult().getErrorMessage();

    const taiv::test::PrivateTempFolder folder;
    const auto presetFile = folder.get().getChildFile ("Everything.preset");
    ASSERT_TRUE (presetFile.replaceWithText (UserPresetFiles::toFileText (UserPresetFiles::createPresetTree (*p->plugin, p->plugin->getRootContainer()))));
    p->plugin->getGlobalVariableObject()->setProperty ("presetPath", presetFile.getFullPathName());
    p->plugin->getGlobalVariableObject()->setProperty ("keySwitch", 1);

    const auto base = p->state();
    const auto calloutBlock = FacePlugin::blockOf (FacePlugin::withKnobAt (base, 0.4));
    auto* mc = p->plugin.get();
    auto* parameter = p->plugin->getParameters().getFirst();
    ASSERT_NE (parameter, nullptr);
    auto& face = p->showFace();
    auto* knob = p->content().getComponentWithName ("Knob");

    // The transport toggles every block: the engine plays a note-on or a note-off.
    struct PlayHead : public juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override { return info; }
        PositionInfo info;
    } playHead;

    p->plugin->setPlayHead (&playHead);

    // The key switch's loads, as they run: the only presets loaded here (a
    // host's state is none).
    const PresetLoadsRun keySwitchLoads (*p->plugin, [] (const juce::ValueTree& v) { return v.hasType ("Preset"); });

    // Written only by the tasks, which run under the script lock.
    std::vector<int> loaderTasks;
    std::atomic<int> loaderAsked { 0 };
    std::atomic<int> blocks { 0 };

    // What the script counts is read on the message thread, under its lock;
    // the watchdog reads only the roads' own counts.
    Road keySwitchesRun { "key switch loads run", 5 }, notes { "note-ons heard", 80 }, audioBlocks { "audio blocks", 1000 },
        automation { "parameter changes in the audio callback", 20 }, restoresInCallbacks { "restores in the audio callback", 10 },
        restores { "host restores", 20 }, requests { "state requests", 20 }, parameterChanges { "parameter changes", 20 },
        loaderTasksRun { "sample loading thread's tasks run", 20 }, packListeners { "pack listeners joined and left", 20 },
        compiles { "compiles ended", 10 }, messageRounds { "control callbacks, drags and paints", 200 }, draws { "scripted draws", 20 },
        packCalls { "pack callbacks", 20 };
    const Roads roads { &keySwitchesRun, &notes, &audioBlocks, &automation, &restoresInCallbacks, &restores, &requests, &parameterChanges,
                        &loaderTasksRun, &packListeners, &compiles, &messageRounds, &draws, &packCalls };

    {
        const Watchdog watchdog ("every road at once", 180, [&roads] { return progressOf (roads); });

        {
            Loop audio ([&]
            {
                const auto n = blocks.fetch_add (1);
                playHead.info.setIsPlaying (! playHead.info.getIsPlaying());
                p->renderInCallbacks (1, 3);

                if (n % 8 == 0)
                {
                    const ScopedHostAudioCallback inCallback;
                    parameter->setValue ((float) (n % 100) / 100.0f);
                    ++automation.ran;
                }

                if (n % 48 == 0)
                {
                    const ScopedHostAudioCallback inCallback;
                    p->plugin->setStateInformation (calloutBlock.getData(), (int) calloutBlock.getSize());
                    ++restoresInCallbacks.ran;
                }

                ++audioBlocks.ran;
                std::this_thread::sleep_for (std::chrono::microseconds (500));
            });

            Loop restoring ([&, i = 0]() mutable
            {
                p->restore (FacePlugin::withKnobAt (base, (++i % 100) / 100.0));
                ++restores.ran;
            });

            Loop requesting ([&]
            {
                p->state();
                ++requests.ran;
            });

            Loop changing ([&]
            {
                parameter->setValue ((float) (requests.ran.load() % 100) / 100.0f);
                ++parameterChanges.ran;
            });

            // The loader's thread is the sample loading thread only while it
            // asks its task: the loading thread's own runs a load's last call
            // (a key switch's) only while it is named so, and until that ran
            // the audio stays suspended.
            Loop loader ([&]
            {
                auto& killState = mc->getKillStateHandler();
                killState.setSampleLoadingThread (juce::Thread::getCurrentThreadId());
                const auto i = loaderAsked.fetch_add (1);
                mc->getJavascriptThreadPool().addJob (JavascriptThreadPool::Task::HighPriority, &p->script(), [&loaderTasks, &loaderTasksRun, i] (JavascriptProcessor*)
                {
                    loaderTasks.push_back (i);
                    ++loaderTasksRun.ran;
                    return juce::Result::ok();
                });

                killState.setSampleLoadingThread (mc->getSampleManager().getGlobalSampleThreadPool().getThreadId());
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            });

            Loop joiningThePack ([&]
            {
                struct Event : public ComplexDataUIUpdaterBase::EventListener
                {
                    void onComplexDataEvent (ComplexDataUIUpdaterBase::EventType, const juce::var&) override {}
                } event;

                juce::WeakReference<ComplexDataUIBase> pack;

                {
                    const LockHelpers::ScopedLockByType sl (mc, LockHelpers::Type::ScriptLock);

                    if (auto* steps = dynamic_cast<ScriptingApi::Content::ScriptSliderPack*> (p->content().getComponentWithName ("Steps")))
                        pack = steps->getShownPack();

                    if (auto* d = pack.get())
                        d->getUpdater().addEventListener (&event);
                }

                std::this_thread::sleep_for (std::chrono::milliseconds (1));
                const LockHelpers::ScopedLockByType sl (mc, LockHelpers::Type::ScriptLock);

                if (auto* d = pack.get())
                    d->getUpdater().removeEventListener (&event);

                ++packListeners.ran;
            });

            // A compile once the MIDI callback heard sixteen note-ons (a key
            // switch's) since the last one ended: each silences the audio
            // while it runs, and one after another (slow on a busy machine)
            // would leave the notes no blocks.
            constexpr int notesBetweenCompiles = 16;

            for (int i = 0; ! everyRoadRan (roads); ++i)
            {
                {
                    const LockHelpers::ScopedLockByType sl (mc, LockHelpers::Type::ScriptLock);
                    const auto* globals = mc->getGlobalVariableObject();
                    notes.ran.store ((int) globals->getProperty ("notes"));
                    draws.ran.store ((int) globals->getProperty ("drawn"));
                    packCalls.ran.store ((int) globals->getProperty ("steps"));
                }

                keySwitchesRun.ran.store (keySwitchLoads.ran.load());
                compiles.ran.store (spaced.ended.load());

                if (spaced.askIfDue (p->script(), notes.ran.load(), notesBetweenCompiles))
                    knob = p->content().getComponentWithName ("Knob");

                if (knob != nullptr)
                {
                    knob->setValue (i % 100 / 100.0);
                    p->script().controlCallback (knob, i % 100 / 100.0);
                }

                if (auto* w = face.getWrapperFor (juce::Identifier ("Steps")))
                    FacePlugin::clickAt (*w->getComponent(), { 5.0f + (float) (i % 150), 50.0f });

                if (auto* w = face.getWrapperFor (juce::Identifier ("Knob")))
                    FacePlugin::paint (*w->getComponent());

                mc->getGlobalUIUpdater()->timerCallback();
                taiv::test::pumpMessages();
                ++messageRounds.ran;
            }
        }

        expectEveryRoadRan (roads);
        EXPECT_EQ (keySwitchLoads.onAudioThread.load(), 0) << "key switch loads run on the audio thread";
        p->plugin->setPlayHead (nullptr);
        p->settle();

        // The road stops while a host's thread still restores: each restore
        // runs or is dropped, and the thread goes on.
        auto stopped = std::make_shared<std::atomic<bool>> (false);
        auto restored = std::make_shared<std::atomic<int>> (0);
        auto threads = std::make_unique<ThreadsThatMayHang>();
        threads->start ([p, base, stopped, restored]
        {
            while (! stopped->load())
            {
                p->restore (base);
                ++*restored;

                // Paced: once the road stopped each restore returns at once, with a line in the log.
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
        });

        // The shutdown comes while the thread restores, one restore of it done.
        while (restored->load() == 0)
            std::this_thread::yield();

        p->plugin->shutdownWorkerThreads();
        stopped->store (true);

        const auto allReturned = threads->allReturnWithin (ThreadsThatMayHang::patienceMs);
        EXPECT_TRUE (allReturned) << "a host's thread waits for a restore the stopped road never runs";

        if (! allReturned)
            threads.release();
    }

    EXPECT_GT (blocks.load(), 100);
    EXPECT_GT ((int) p->global ("notes"), 0) << "the MIDI callback ran";

    std::vector<int> inOrder = loaderTasks;
    std::sort (inOrder.begin(), inOrder.end());
    EXPECT_EQ (loaderTasks, inOrder) << "the sample loading thread's tasks ran out of the order asked";
    EXPECT_GT (loaderTasks.size(), 0u);
}


namespace
{
constexpr int numTrafficKnobs = 5;

juce::String knobName (int i)
{
    return "K" + juce::String (i);
}

juce::StringArray trafficKnobNames()
{
    juce::StringArray names;

    for (int i = 0; i < numTrafficKnobs; ++i)
        names.add (knobName (i));

    return names;
}

/** A face of host parameters "K0".."K4" whose callbacks keep their last
    value in Globals.K0.. and set the width of the effect "Sound0".. to the
    value times 100 (what plays); a knob "Loader", kept out of presets, whose
    callback loads the user preset at Globals.presetPath (a load a script
    task on the road asks for); and a note-on (the transport's start) that
    counts in Globals.notes and then, while Globals.keySwitch is 1, loads
    that preset every 8th note (a key switch, counted in Globals.keySwitches)
    and gives K3 a value of its count otherwise, or Globals.noteValue once it
    is not, and asks for K3's callback (a script's own change). */
FacePlugin::Callbacks trafficFace()
{
    juce::String init ("Content.makeFrontInterface(600, 400);\n"
                       "if (Globals.counting != 1)\n{\n    Globals.counting = 1;\n    Globals.notes = 0;\n    Globals.keySwitches = 0;\n}\n");

    for (int i = 0; i < numTrafficKnobs; ++i)
    {
        const auto k = knobName (i);
        init << "const var " << k << " = Content.addKnob(\"" << k << "\", " << 60 * i << ", 0);\n"
             << k << ".set(\"isPluginParameter\", true);\n"
             << "const var Sound" << i << " = Synth.getEffect(\"Sound" << i << "\");\n"
             << "inline function on" << k << "(c, v) { Globals." << k << " = v; Sound" << i << ".setAttribute(2, v * 100); }\n"
             << k << ".setControlCallback(on" << k << ");\n";
    }

    init << "const var Loader = Content.addKnob(\"Loader\", 0, 100);\n"
            "Loader.set(\"saveInPreset\", false);\n"
            "inline function onLoader(c, v) { Engine.loadUserPreset(Globals.presetPath); }\n"
            "Loader.setControlCallback(onLoader);\n";

    return { { JMP::onInit, init },
             { JMP::onControl, "function onControl(number, value)\n{\n}\n" },
             { JMP::onNoteOn, "function onNoteOn()\n{\n"
                              "    Globals.notes = Globals.notes + 1;\n"
                              "    if (Globals.keySwitch != 1)\n"
                              "        K3.setValue(Globals.noteValue);\n"
                              "    else if (Globals.notes % 8 == 0)\n"
                              "    {\n"
                              "        Globals.keySwitches = Globals.keySwitches + 1;\n"
                              "        Engine.loadUserPreset(Globals.presetPath);\n"
                              "    }\n"
                              "    else\n"
                              "        K3.setValue(0.3 + (Globals.notes % 20) / 100);\n"
                              "    K3.changed();\n}\n" } };
}

juce::ValueTree gainState (const juce::String& id)
{
    MainController scratch;
    return GainEffect (&scratch, id).exportAsValueTree();
}

} // namespace

// Every road that sets the face's knobs at once, until each has run a number
// of times, with every module stored in states and presets: a host's restores
// on its thread and inside its audio callback, its state requests, its
// parameter changes on a thread of its own, on the message thread and as
// automation inside its process call; user presets loaded on the message
// thread, by a script task on the road and by a key switch on the audio
// thread; compiles; drags on the live face; a script's own change with its
// callback. Then, while what the traffic asked is still on its way, one last
// value for each knob, each by a road of its own: a preset's load for all,
// then a drag, a host thread, the automation, a note's script change. Nothing
// hangs, every road ran as often as asked, no audio block touches the heap,
// every state written holds one value of each knob in every copy, and at the
// end the live face, the host's copy, the parameter, the script's last
// callback and what plays hold for each knob the value asked last.
TEST (ThreadRoads, EveryRoadAtOnceLeavesEachKnobAtTheValueAskedLast)
{
    // Outlives the plug-in: a compile's callback may come as it goes.
    SpacedCompiles spaced;

    std::vector<juce::ValueTree> sounds;

    for (int i = 0; i < numTrafficKnobs; ++i)
        sounds.push_back (gainState ("Sound" + juce::String (i)));

    FacePlugin p (trafficFace(), {}, sounds);
    ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
    p.storeEveryModule();
    auto& presets = p.plugin->getUserPresetHandler();

    const auto setKnobs = [&p] (double first)
    {
        for (int i = 0; i < numTrafficKnobs; ++i)
            p.component<FaceComponent> (knobName (i).toRawUTF8()).setValue (first + 0.01 * i);
    };

    // The host's state at 0.11 .., the traffic's preset at 0.21 .., the last
    // preset at 0.61 .., the key switch's own (once the script's loads of the
    // traffic's preset ran) at 0.71875 ..; the traffic's own values lie in
    // 0.3 .. 0.5. The last preset made sets Globals.presetPath.
    setKnobs (0.11);
    juce::MemoryBlock restoredBytes;
    p.plugin->getStateInformation (restoredBytes);
    const auto restored = juce::ValueTree::readFromData (restoredBytes.getData(), restoredBytes.getSize());
    setKnobs (0.61);
    const SavedPreset last (p);
    constexpr double keySwitchMark = 0.71875;
    setKnobs (keySwitchMark);
    const SavedPreset keySwitched (p);
    setKnobs (0.21);
    const SavedPreset traffic (p);

    // The room the audio thread's state blocks take is sized off it, from
    // the largest state the traffic writes: values of many digits, a preset
    // named.
    setKnobs (1.0 / 3.0);
    presets.loadUserPreset (keySwitched.file);
    p.state();
    presets.loadUserPreset (traffic.file);
    p.state();

    // The key switch's loads of its own preset, as they run.
    const PresetLoadsRun keySwitchLoads (*p.plugin, [] (const juce::ValueTree& v)
    {
        return (double) v.getChildWithProperty ("Processor", "Face").getChildWithProperty ("id", knobName (0))["value"] == keySwitchMark;
    });

    const auto trafficValue = [] (int n) { return 0.3f + 0.2f * (float) (n % 97) / 97.0f; };
    constexpr float lastDrag = 0.81f, lastHostThread = 0.82f, lastAutomation = 0.83f;
    constexpr double lastNoteValue = 0.84;
    const double lastValues[numTrafficKnobs] = { lastDrag, lastHostThread, lastAutomation, lastNoteValue, 0.65 };

    struct PlayHead : public juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override { return info; }
        PositionInfo info;
    } playHead;

    p.plugin->setPlayHead (&playHead);
    p.plugin->getGlobalVariableObject()->setProperty ("keySwitch", 1);
    p.showFace();
    HostCopy host (p, trafficKnobNames());

    for (auto* parameter : host.parameters)
        ASSERT_NE (parameter, nullptr);
    const auto loaderIndex = p.content().getComponentIndex ("Loader");
    ASSERT_GE (loaderIndex, 0);

    // The audio thread's own: its blocks, the transport it plays, the heap
    // calls of each block.
    juce::AudioBuffer<float> buffer (2, FacePlugin::blockSize);
    juce::MidiBuffer midi;
    int audioRounds = 0, transportRounds = 0;
    std::atomic<bool> audioTraffic { true }, lastNoteAsked { false }, transportStopped { false };
    std::atomic<int> lastAutomationStep { 0 }, notesPlayed { 0 };
    AudioBlocks audioBlocks;

    std::atomic<int> statesWithTwoValues { 0 }, hostRounds { 0 }, phase { 0 };
    std::promise<void> loadersRan;
    auto loadersDone = loadersRan.get_future();

    // What the script counts is read on the message thread, under its lock;
    // the watchdog reads only the roads' own counts.
    Road keySwitchesRun { "key switch loads run", 4 }, keySwitchesAsked { "key switch loads asked", 4 }, notes { "note-ons heard", 32 },
        blocks { "audio blocks", 400 }, restoresInCallbacks { "restores in the audio callback", 10 }, restores { "host restores", 10 },
        statesWritten { "state requests", 10 }, hostThreadChanges { "parameter changes on a host's thread", 100 },
        messageRounds { "drags and parameter changes on the message thread", 200 }, messageLoads { "preset loads on the message thread", 10 },
        loaderLoads { "preset loads asked by a script task", 10 }, compiles { "compiles ended", 10 };
    const Roads roads { &keySwitchesRun, &keySwitchesAsked, &notes, &blocks, &restoresInCallbacks, &restores, &statesWritten,
                        &hostThreadChanges, &messageRounds, &messageLoads, &loaderLoads, &compiles };

    {
        const Watchdog watchdog ("every road at once, then the last values", 120, [&]
        {
            return "phase " + std::to_string (phase.load()) + ", blocks " + std::to_string (audioBlocks.blocks.load()) + "; "
                   + progressOf (roads);
        });

        // A preset's load and a restore silence the audio from their ask to
        // their end: asked faster than the road runs them (slow on a busy
        // machine) they would leave the notes no blocks at all. So each
        // road's next one waits for a note-on the MIDI callback heard since
        // its last.
        Loop audio ([&, heardAtRestore = -1]() mutable
        {
            const auto n = audioRounds++;

            // The transport starts (a note-on) for four blocks and stops for
            // four, while the traffic runs and then once for each note asked:
            // a start shorter than a block the engine renders goes unheard.
            if (transportRounds == 0 && (audioTraffic.load() || lastNoteAsked.exchange (false)))
                transportRounds = 8;

            playHead.info.setIsPlaying (transportRounds > 4);

            if (transportRounds > 0 && --transportRounds == 0)
                ++notesPlayed;

            transportStopped.store (transportRounds == 0);

            buffer.clear();

            {
                const ScopedHostAudioCallback inTheProcessCall;
                const taiv::test::ScopedAllocationCounter counter;

                if (audioTraffic.load())
                {
                    host.set (n % numTrafficKnobs, trafficValue (n));

                    if (n % 20 == 0 && notes.ran.load() != heardAtRestore)
                    {
                        heardAtRestore = notes.ran.load();
                        p.plugin->setStateInformation (restoredBytes.getData(), (int) restoredBytes.getSize());
                        ++restoresInCallbacks.ran;
                    }
                }

                if (lastAutomationStep.load() == 1)
                {
                    host.set (2, lastAutomation);
                    lastAutomationStep.store (2);
                }

                p.plugin->processBlock (buffer, midi);
                audioBlocks.count (counter);
            }

            ++blocks.ran;
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        });

        Loop restoring ([&, heardBefore = -1]() mutable
        {
            while (notes.ran.load() == heardBefore && audioTraffic.load())
                std::this_thread::yield();

            heardBefore = notes.ran.load();
            p.restore (restored);
            ++restores.ran;
        });

        Loop requests ([&]
        {
            const auto state = p.state();

            for (int i = 0; i < numTrafficKnobs; ++i)
            {
                auto values = FacePlugin::valuesEverywhere (state, knobName (i));
                values.removeDuplicates (false);

                if (values.size() > 1)
                {
                    ++statesWithTwoValues;
                    break;
                }
            }

            ++statesWritten.ran;
        });

        Loop hostThread ([&]
        {
            const auto n = hostRounds++;
            host.set (n % numTrafficKnobs, trafficValue (n));
            ++hostThreadChanges.ran;
        });

        // A compile forty audio blocks after the last one ended: each
        // silences the audio while it runs.
        constexpr int blocksBetweenCompiles = 40;
        int notesAtLastLoad = -1, notesAtLastLoader = -1;
        bool loadersMarked = false, keySwitchMarked = false;

        for (int i = 0; ! everyRoadRan (roads); ++i)
        {
            {
                const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);
                const auto* globals = p.plugin->getGlobalVariableObject();
                notes.ran.store ((int) globals->getProperty ("notes"));
                keySwitchesAsked.ran.store ((int) globals->getProperty ("keySwitches"));
            }

            keySwitchesRun.ran.store (keySwitchLoads.ran.load());
            compiles.ran.store (spaced.ended.load());

            spaced.askIfDue (p.script(), blocks.ran.load(), blocksBetweenCompiles);

            const auto knob = i % numTrafficKnobs;

            if (i % 2 == 0)
            {
                // The live face follows each compile: its editors are looked up anew.
                if (auto* wrapper = p.face->getWrapperFor (juce::Identifier (knobName (knob))))
                    if (auto* slider = dynamic_cast<juce::Slider*> (wrapper->getComponent()))
                        slider->setValue (trafficValue (i), juce::sendNotificationSync);
            }
            else
            {
                host.set (knob, trafficValue (i));
            }

            if (i % 8 == 0 && notes.ran.load() != notesAtLastLoad)
            {
                notesAtLastLoad = notes.ran.load();
                presets.loadUserPreset (traffic.file);
                ++messageLoads.ran;
            }

            // The loads a script asks for on the road in the traffic's first
            // part only: a callback run late asks its load late. Two road
            // tasks in a row then tell that each such load ran: one asked
            // after the callbacks, the next after the loads they asked. From
            // then on the key switch loads a preset of its own.
            if (loaderLoads.ran.load() < loaderLoads.wanted)
            {
                if (i % 16 == 0 && notes.ran.load() != notesAtLastLoader)
                {
                    notesAtLastLoader = notes.ran.load();
                    p.script().setAttribute (loaderIndex, (float) i, juce::sendNotification);
                    ++loaderLoads.ran;
                }
            }
            else if (! std::exchange (loadersMarked, true))
            {
                phase.store (1);
                auto& pool = p.plugin->getJavascriptThreadPool();
                pool.postToRoad ([&pool, &loadersRan] { pool.postToRoad ([&loadersRan] { loadersRan.set_value(); }, false); }, false);
            }
            else if (! keySwitchMarked && loadersDone.wait_for (std::chrono::seconds (0)) == std::future_status::ready)
            {
                keySwitchMarked = true;
                const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);
                p.plugin->getGlobalVariableObject()->setProperty ("presetPath", keySwitched.file.getFullPathName());
            }

            p.plugin->getGlobalUIUpdater()->timerCallback();
            taiv::test::pumpMessages();
            ++messageRounds.ran;
        }

        phase.store (2);
        audioTraffic.store (false);
        restoring.join();
        requests.join();
        hostThread.join();

        // The transport's last note of the traffic has ended.
        for (const auto rounds = audio.rounds.load(); audio.rounds.load() < rounds + 2 || ! transportStopped.load();)
            std::this_thread::yield();

        // The last values, each asked after the one before it.
        phase.store (3);
        int notesBefore = 0;

        {
            const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);
            notesBefore = global (p, "notes");
            p.plugin->getGlobalVariableObject()->setProperty ("keySwitch", 0);
            p.plugin->getGlobalVariableObject()->setProperty ("noteValue", lastNoteValue);
        }

        presets.loadUserPreset (last.file);

        for (;;)
        {
            if (auto* wrapper = p.face->getWrapperFor (juce::Identifier (knobName (0))))
            {
                if (auto* slider = dynamic_cast<juce::Slider*> (wrapper->getComponent()))
                {
                    slider->setValue (lastDrag, juce::sendNotificationSync);
                    break;
                }
            }

            taiv::test::pumpMessages();
        }

        phase.store (4);
        std::thread ([&] { host.set (1, lastHostThread); }).join();

        phase.store (5);
        lastAutomationStep.store (1);

        while (lastAutomationStep.load() != 2)
            std::this_thread::yield();

        // A block skips its MIDI callbacks while another road holds the
        // script lock: the note plays again until its callback ran.
        phase.store (6);

        while (global (p, "notes") == notesBefore)
        {
            const auto played = notesPlayed.load();
            lastNoteAsked.store (true);

            while (notesPlayed.load() == played)
                std::this_thread::yield();
        }

        phase.store (7);
        settle (p, host);
    }

    settle (p, host);
    p.plugin->setPlayHead (nullptr);

    for (int i = 0; i < numTrafficKnobs; ++i)
    {
        const auto name = knobName (i);
        SCOPED_TRACE (name);
        const auto expected = lastValues[i];
        auto* sound = ModuleTreeQueries::getFirstProcessorWithId (p.plugin->getRootContainer(), "Sound" + juce::String (i));
        ASSERT_NE (sound, nullptr);

        EXPECT_NEAR ((double) p.component<FaceComponent> (name.toRawUTF8()).getValue(), expected, 1.0e-5) << "the knob";
        EXPECT_NEAR (p.faceComponent<juce::Slider> (name.toRawUTF8()).getValue(), expected, 1.0e-5) << "the live face";
        EXPECT_NEAR ((double) host.parameters[(size_t) i]->getValue(), expected, 1.0e-5) << "the host's parameter";
        EXPECT_NEAR ((double) host.held[(size_t) i].load(), expected, 1.0e-5) << "what the host holds";

        EXPECT_NEAR ((double) scriptGlobal (p, name.toRawUTF8()), expected, 1.0e-5) << "the script's last callback";
        EXPECT_NEAR ((double) sound->getAttribute (GainEffect::Width) / 100.0, expected, 1.0e-5) << "what plays";
    }

    EXPECT_EQ (audioBlocks.onTheHeap.load(), 0u) << audioBlocks.describe();
    EXPECT_GT (statesWritten.ran.load(), 0);
    EXPECT_EQ (statesWithTwoValues.load(), 0) << "of " << statesWritten.ran.load() << " states held two values of a knob";
    expectEveryRoadRan (roads);
    EXPECT_EQ (keySwitchLoads.onAudioThread.load(), 0) << "key switch loads run on the audio thread";
}

// A script's own change of a knob asked on three threads at once, twice at
// a time, until each road has run a number of times: in a note's callback on
// the audio thread (the transport starts every other block, every 8th note
// loads a preset), on the script's thread and on the message thread; beside
// a host's restores inside its audio callback, on a thread of its own and on
// one that holds the script lock, its parameter changes on two threads and
// inside its process call, its state requests, preset loads on the message
// thread and compiles. Nothing hangs, every road ran as often as asked and no
// audio block touches the heap.
TEST (ThreadRoads, AScriptsChangeOnEveryThreadBesideRestoresInAndOutOfTheScriptLock)
{
    // Outlives the plug-in: a compile's callback may come as it goes.
    SpacedCompiles spaced;

    std::vector<juce::ValueTree> sounds;

    for (int i = 0; i < numTrafficKnobs; ++i)
        sounds.push_back (gainState ("Sound" + juce::String (i)));

    FacePlugin p (trafficFace(), {}, sounds);
    ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
    auto& presets = p.plugin->getUserPresetHandler();
    juce::MemoryBlock restoredBytes;
    p.plugin->getStateInformation (restoredBytes);
    const SavedPreset traffic (p);
    p.state();
    p.plugin->getGlobalVariableObject()->setProperty ("keySwitch", 1);
    p.showFace();
    HostCopy host (p, trafficKnobNames());

    // The transport toggles every block while the traffic runs: the engine
    // plays a note-on or a note-off (the host's own MIDI never reaches the
    // modules).
    struct PlayHead : public juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override { return info; }
        PositionInfo info;
    } playHead;

    p.plugin->setPlayHead (&playHead);
    std::atomic<bool> audioTraffic { true };
    AudioBlocks audioBlocks;
    std::atomic<int> phase { 0 };
    juce::AudioBuffer<float> buffer (2, FacePlugin::blockSize);
    juce::MidiBuffer midi;
    int audioRounds = 0;

    // What the script counts is read on the message thread, under its lock;
    // the watchdog reads only the roads' own counts.
    Road blocks { "audio blocks", 2000 }, automation { "parameter changes in the process call", 2000 },
        restoresInCallbacks { "restores in the audio callback", 110 }, notes { "note-ons heard", 140 },
        keySwitchesAsked { "key switch loads asked", 16 }, restores { "host restores", 110 },
        lockedRestores { "host restores under the script lock", 110 }, hostChangesA { "parameter changes on a host's thread", 1000 },
        hostChangesB { "parameter changes on another host's thread", 1000 }, requests { "state requests", 100 },
        scriptThreadChanges { "changes on the script's thread", 1000 }, messageChanges { "changes on the message thread", 1000 },
        messageLoads { "preset loads on the message thread", 80 }, compiles { "compiles ended", 8 };
    const Roads roads { &blocks, &automation, &restoresInCallbacks, &notes, &keySwitchesAsked, &restores, &lockedRestores,
                        &hostChangesA, &hostChangesB, &requests, &scriptThreadChanges, &messageChanges, &messageLoads, &compiles };

    {
        const Watchdog watchdog ("a script's change on every thread", 120, [&]
        {
            // A restore named as running leaves every block untouched: no note is heard then.
            return "phase " + std::to_string (phase.load()) + ", a restore running " + std::to_string (p.plugin->getKillStateHandler().isRestoringState())
                   + ", blocks " + std::to_string (audioBlocks.blocks.load()) + "; " + progressOf (roads);
        });

        // A preset's load and a restore silence the audio from their ask to
        // their end: asked faster than the road runs them (slow on a busy
        // machine) they would leave the notes no blocks at all, and every
        // road that goes through the script lock none of it. So each road's
        // next one waits for a note-on the MIDI callback heard since its last.
        Loop audio ([&, heardAtRestore = -1]() mutable
        {
            const auto n = audioRounds++;
            const auto traffic = audioTraffic.load();
            buffer.clear();
            midi.clear();

            if (traffic)
            {
                playHead.info.setIsPlaying (! playHead.info.getIsPlaying());
                midi.addEvent (juce::MidiMessage::noteOn (1, 60 + n % 12, 0.8f), 0);
            }

            {
                const ScopedHostAudioCallback inTheProcessCall;
                const taiv::test::ScopedAllocationCounter counter;

                if (traffic)
                {
                    host.set (n % numTrafficKnobs, 0.3f + 0.001f * (float) (n % 100));

                    if (n % 2 == 0 && notes.ran.load() != heardAtRestore)
                    {
                        heardAtRestore = notes.ran.load();
                        p.plugin->setStateInformation (restoredBytes.getData(), (int) restoredBytes.getSize());
                        ++restoresInCallbacks.ran;
                    }
                }

                p.plugin->processBlock (buffer, midi);
                audioBlocks.count (counter);
            }

            if (traffic)
            {
                ++automation.ran;
                ++blocks.ran;
            }

            std::this_thread::sleep_for (std::chrono::microseconds (300));
        });

        const auto untilANoteSince = [&] (int& heardBefore)
        {
            while (notes.ran.load() == heardBefore && audioTraffic.load())
                std::this_thread::yield();

            heardBefore = notes.ran.load();
        };

        Loop restoring ([&, heardBefore = -1]() mutable
        {
            untilANoteSince (heardBefore);
            p.plugin->setStateInformation (restoredBytes.getData(), (int) restoredBytes.getSize());
            ++restores.ran;
        });

        Loop restoringLocked ([&, heardBefore = -1]() mutable
        {
            untilANoteSince (heardBefore);

            {
                const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);
                p.plugin->setStateInformation (restoredBytes.getData(), (int) restoredBytes.getSize());
            }

            ++lockedRestores.ran;
        });

        // Each thread below takes the script lock in every round: one round
        // per audio block rendered since its last, as a host's threads come,
        // so that the audio thread's try of it, which a block that finds it
        // held skips its MIDI callback for, gets in and the notes the tasks
        // wait for come.
        const auto untilABlockSince = [&] (int& renderedBefore)
        {
            while (blocks.ran.load() == renderedBefore && audioTraffic.load())
                std::this_thread::yield();

            renderedBefore = blocks.ran.load();
        };

        int h1 = 0, h2 = 0;
        Loop hostA ([&, renderedBefore = -1]() mutable
        {
            untilABlockSince (renderedBefore);
            host.set ((h1++) % numTrafficKnobs, 0.31f);
            ++hostChangesA.ran;
        });

        Loop hostB ([&, renderedBefore = -1]() mutable
        {
            untilABlockSince (renderedBefore);
            host.set ((h2++) % numTrafficKnobs, 0.32f);
            ++hostChangesB.ran;
        });

        Loop requesting ([&, renderedBefore = -1]() mutable
        {
            untilABlockSince (renderedBefore);
            p.state();
            ++requests.ran;
        });

        // As the script's own code does: under the script lock.
        const auto changeTwice = [&p] (double first)
        {
            const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);
            auto& k = p.component<FaceComponent> ("K3");
            k.setValue (first);
            k.changed();
            k.setValue (first + 0.01);
            k.changed();
        };

        Loop scriptThread ([&, renderedBefore = -1]() mutable
        {
            untilABlockSince (renderedBefore);
            p.plugin->getJavascriptThreadPool().runOnRoadAndWait ([&] { changeTwice (0.35); });
            ++scriptThreadChanges.ran;
        });

        // A compile once the MIDI callback heard eight note-ons since the
        // last one ended.
        constexpr int notesBetweenCompiles = 8;
        int notesAtLastLoad = -1;

        for (int i = 0; ! everyRoadRan (roads); ++i)
        {
            changeTwice (0.37);
            ++messageChanges.ran;

            {
                const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);
                const auto* globals = p.plugin->getGlobalVariableObject();
                notes.ran.store ((int) globals->getProperty ("notes"));
                keySwitchesAsked.ran.store ((int) globals->getProperty ("keySwitches"));
            }

            compiles.ran.store (spaced.ended.load());

            if (i % 8 == 0 && notes.ran.load() != notesAtLastLoad)
            {
                notesAtLastLoad = notes.ran.load();
                presets.loadUserPreset (traffic.file);
                ++messageLoads.ran;
            }

            spaced.askIfDue (p.script(), notes.ran.load(), notesBetweenCompiles);

            p.plugin->getGlobalUIUpdater()->timerCallback();
            taiv::test::pumpMessages();
        }

        phase.store (1);
        audioTraffic.store (false);
    }

    p.plugin->setPlayHead (nullptr);
    settle (p, host);
    expectEveryRoadRan (roads);
    EXPECT_GT (audioBlocks.blocks.load(), 0u);
    EXPECT_EQ (audioBlocks.onTheHeap.load(), 0u) << audioBlocks.describe();
}
