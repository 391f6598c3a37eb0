#include "controller/UserPresetHandler.h"
#include "core/notify/SafeChangeBroadcaster.h"
#include "core/threads/HostAudioCallback.h"
#include "core/threads/LockHelpers.h"
#include "data/ComplexDataUIBase.h"
#include "data/SliderPackData.h"
#include "scripting/api/ComplexDataScriptComponent.h"
#include "plugin/UserPresetFiles.h"
#include "modules/ModulatorSynthChain.h"
// Before the face plug-in, whose helpers check with it.
#include <gtest/gtest.h>

#include "tests/plugin/FacePlugin.h"
#include "tests/support/JuceAssertionTrap.h"
#include "tests/support/PrivateTempFolder.h"
#include "tests/support/ThreadsThatMayHang.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

// The one road that changes the interface, tried from the sides where its
// requests meet: the audio thread's stores beside a host's own restores, a
// host that makes every call on one thread, the message thread's control
// callbacks, drags and paints beside a restore's steps, the threads whose
// script tasks run at once unless the lock is held elsewhere, the lists told
// with their lock let go, and the shutdown.

using namespace taiv;

namespace
{
using taiv::test::FacePlugin;
using taiv::test::Loop;
using taiv::test::SlowRestoreSteps;
using taiv::test::ThreadsThatMayHang;
using taiv::test::Watchdog;
using JMP = JavascriptMidiProcessor;

/** A face with a host-parameter knob "Knob" drawn by a scripted look-and-feel
    (which counts its draws in Globals.drawn; the knob has none while
    Globals.withoutLaf is 1) whose control callback keeps its last value in
    Globals.knob, and a slider pack "Steps" whose control callback counts in
    Globals.steps. A note-on loads the user preset at Globals.presetPath every
    16th note while Globals.keySwitch is 1. */
FacePlugin::Callbacks roadReviewFace()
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

/** n silent blocks on the calling thread, inside the host's callback as a
    VST3 process call makes them. */
void renderInCallbacks (FacePlugin& p, int n, int noteEvery = 0)
{
    static std::atomic<int> blockCount { 0 };

    for (int i = 0; i < n; ++i)
    {
        juce::AudioBuffer<float> buffer (2, FacePlugin::blockSize);
        juce::MidiBuffer midi;
        buffer.clear();

        if (noteEvery > 0 && blockCount.fetch_add (1) % noteEvery == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.8f), 0);

        const ScopedHostAudioCallback inCallback;
        p.plugin->processBlock (buffer, midi);
    }
}

/** Blocks rendered on a thread of the test's, which then ends: the kill-state
    handler is active from then on, as in a host that played once. */
void playOnce (FacePlugin& p)
{
    std::thread ([&p] { renderInCallbacks (p, 4); }).join();
}

juce::var globalOf (FacePlugin& p, const char* name)
{
    return p.plugin->getGlobalVariableObject()->getProperty (name);
}

double knobOf (const juce::ValueTree& state)
{
    return (double) FacePlugin::faceValues (state).getChildWithProperty ("id", "Knob").getProperty ("value", -1.0);
}

juce::ValueTree stateWithKnob (const juce::ValueTree& state, double value)
{
    auto v = state.createCopy();
    FacePlugin::faceValues (v).getChildWithProperty ("id", "Knob").setProperty ("value", value, nullptr);
    return v;
}

/** Knob values go through floats. */
constexpr double knobTolerance = 1.0e-6;

juce::MemoryBlock blockOf (const juce::ValueTree& state)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    state.writeToStream (out);
    return block;
}

/** The face's user preset as it is now, with the knob at that value. */
juce::ValueTree presetWithKnob (FacePlugin& p, double value)
{
    auto v = UserPresetFiles::createPresetTree (*p.plugin, p.plugin->getRootContainer());

    for (auto content : v)
        if (auto knob = content.getChildWithProperty ("id", "Knob"); knob.isValid())
            knob.setProperty ("value", value, nullptr);

    return v;
}

double knobOnTheFace (FacePlugin& p)
{
    const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);
    return (double) p.content().getComponentWithName ("Knob")->getValue();
}

/** Until everything asked of the road so far, and what that asked in turn
    (a preset's load queued behind the task that took it from the store),
    has run. */
void settle (FacePlugin& p)
{
    for (int i = 0; i < 3; ++i)
    {
        taiv::test::pumpMessages();
        p.plugin->getJavascriptThreadPool().runOnRoadAndWait ({});
        p.waitForTheScriptThread();
    }

    taiv::test::pumpMessages();
}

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

/** Paints a component of the live face into an image, as the editor would. */
void paintOf (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, c.getWidth()), juce::jmax (1, c.getHeight()), true);
    juce::Graphics g (image);
    c.paintEntireComponent (g, false);
}

/** What the order tests ask, one after another, each with the knob it sets. */
enum class Ask { keySwitch, restoreOnAHostThread, restoreInAnAudioCallback, restoreWithinTheScriptLock };

struct Step
{
    Ask ask;
    double knob;
};

struct OrderCase
{
    const char* what;
    std::vector<Step> steps;
};

void askFor (FacePlugin& p, const juce::ValueTree& base, const Step& step)
{
    switch (step.ask)
    {
        case Ask::keySwitch:
        {
            const auto preset = presetWithKnob (p, step.knob);
            p.onAudioThread ([&] { p.plugin->getUserPresetHandler().loadUserPreset (preset, false); });
            break;
        }
        case Ask::restoreOnAHostThread:
        {
            const auto state = stateWithKnob (base, step.knob);
            std::thread ([&] { p.restore (state); }).join();
            break;
        }
        case Ask::restoreInAnAudioCallback:
        {
            const auto block = blockOf (stateWithKnob (base, step.knob));
            p.onAudioThread ([&]
            {
                const ScopedHostAudioCallback inCallback;
                p.plugin->setStateInformation (block.getData(), (int) block.getSize());
            });
            break;
        }
        case Ask::restoreWithinTheScriptLock:
        {
            const auto block = blockOf (stateWithKnob (base, step.knob));

            std::thread ([&]
            {
                const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);
                p.plugin->setStateInformation (block.getData(), (int) block.getSize());
            }).join();
            break;
        }
    }
}

} // namespace

// A MIDI callback's key switch leaves its preset in the audio thread's store;
// the host restores a state after it (on its own thread, or inside a later
// audio callback), then saves. Each sets the whole interface, so the one
// asked last wins: what the save holds, and what the face shows once every
// road ran, is the later request's knob.
TEST (RoadReview2, AudioThreadPresetLoadsAndHostRestoresEndWithTheOneAskedLast)
{
    const std::vector<OrderCase> cases {
        { "a key switch, then a restore on a host's thread", { { Ask::keySwitch, 0.3 }, { Ask::restoreOnAHostThread, 0.75 } } },
        { "a key switch, then a restore inside an audio callback", { { Ask::keySwitch, 0.3 }, { Ask::restoreInAnAudioCallback, 0.75 } } },
        { "a restore inside an audio callback, then a key switch", { { Ask::restoreInAnAudioCallback, 0.75 }, { Ask::keySwitch, 0.3 } } },
        { "a restore on a host's thread, then a key switch", { { Ask::restoreOnAHostThread, 0.75 }, { Ask::keySwitch, 0.3 } } },
        { "two key switches around a restore inside an audio callback",
          { { Ask::keySwitch, 0.3 }, { Ask::restoreInAnAudioCallback, 0.75 }, { Ask::keySwitch, 0.5 } } },
        { "a restore inside an audio callback, a key switch, a restore on a host's thread",
          { { Ask::restoreInAnAudioCallback, 0.25 }, { Ask::keySwitch, 0.3 }, { Ask::restoreOnAHostThread, 0.75 } } } };

    for (const auto& [what, steps] : cases)
    {
        FacePlugin p (roadReviewFace());
        ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
        playOnce (p);
        const auto base = p.state();
        const Watchdog watchdog (what, 60);

        for (const auto& step : steps)
            askFor (p, base, step);

        const auto last = steps.back();

        // A save asked right after a restore has it; a key switch's load is
        // no restore, so a save may come before it.
        if (last.ask != Ask::keySwitch)
        {
            juce::ValueTree saved;
            std::thread ([&] { saved = p.state(); }).join();
            EXPECT_NEAR (knobOf (saved), last.knob, knobTolerance) << what << ": the save right after the last request";
        }

        settle (p);
        EXPECT_NEAR (knobOnTheFace (p), last.knob, knobTolerance) << what << ": the face once every road ran";
        EXPECT_NEAR (knobOf (p.state()), last.knob, knobTolerance) << what << ": the save once every road ran";
    }
}

// A MIDI callback that loads a user preset every 16th note, on a host that
// keeps rendering on its own thread (the transport toggles every block, so
// the engine plays a note-on or a note-off each time): the load runs on the
// road and the notes go on reaching the callback after it, as many as the
// blocks bring.
TEST (RoadReview2, TheMidiCallbackGoesOnAfterItsKeySwitchLoadedAPreset)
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
        std::atomic<double> lastCompileEnded { 0.0 };
        std::atomic<bool> compiling { false };
        std::atomic<int> compilesEnded { 0 };
        FacePlugin p (roadReviewFace());
        ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();

        const taiv::test::PrivateTempFolder folder;
        const auto presetFile = folder.get().getChildFile ("Switch.preset");
        ASSERT_TRUE (presetFile.replaceWithText (UserPresetFiles::toFileText (UserPresetFiles::createPresetTree (*p.plugin, p.plugin->getRootContainer()))));
        p.plugin->getGlobalVariableObject()->setProperty ("presetPath", presetFile.getFullPathName());
        p.plugin->getGlobalVariableObject()->setProperty ("keySwitch", 1);

        struct PlayHead : public juce::AudioPlayHead
        {
            juce::Optional<PositionInfo> getPosition() const override { return info; }
            PositionInfo info;
        } playHead;

        p.plugin->setPlayHead (&playHead);
        constexpr int numBlocks = 400;
        std::vector<int> notesAt;

        {
            const Watchdog watchdog (what, 120);
            std::atomic<bool> rendered { false };

            std::thread host ([&]
            {
                for (int i = 0; i < numBlocks; ++i)
                {
                    playHead.info.setIsPlaying (! playHead.info.getIsPlaying());
                    renderInCallbacks (p, 1);

                    if (i % 100 == 99)
                        notesAt.push_back ((int) globalOf (p, "notes"));

                    std::this_thread::sleep_for (std::chrono::milliseconds (1));
                }

                rendered.store (true);
            });

            // A compile a tenth of a second after the last one ended: each
            // silences the audio while it runs, and one after another (slow
            // under a sanitizer on a busy machine) would leave no blocks for
            // the notes this test counts.
            while (! rendered.load())
            {
                if (compileMeanwhile && ! compiling.load()
                    && juce::Time::getMillisecondCounterHiRes() - lastCompileEnded.load() >= 100.0)
                {
                    compiling.store (true);
                    p.script().compileScript ([&] (const JavascriptProcessor::SnippetResult&)
                    {
                        lastCompileEnded.store (juce::Time::getMillisecondCounterHiRes());
                        compilesEnded.fetch_add (1);
                        compiling.store (false);
                    });
                }

                taiv::test::pumpFor (20);
            }

            host.join();
        }

        p.plugin->setPlayHead (nullptr);
        settle (p);

        std::string progress;

        for (auto n : notesAt)
            progress += std::to_string (n) + " ";

        EXPECT_GT ((int) globalOf (p, "notes"), 32) << what << ": the notes heard after each 100 blocks: " << progress;
        EXPECT_EQ (compilesEnded.load() > 0, compileMeanwhile) << what;
        EXPECT_EQ (p.plugin->getUserPresetHandler().getCurrentlyLoadedFile(), presetFile) << what;
    }
}

// A restore asked within a hold of the script lock runs at once, while a
// restore asked inside an audio callback before it still waits in the store:
// the older one must not run over the newer once the road takes it.
TEST (RoadReview2, ARestoreAskedWithinTheScriptLockIsNotUndoneByAnOlderOneFromAnAudioCallback)
{
    FacePlugin p (roadReviewFace());
    ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
    playOnce (p);
    const auto base = p.state();
    const auto older = blockOf (stateWithKnob (base, 0.25));
    const auto newer = blockOf (stateWithKnob (base, 0.75));
    const Watchdog watchdog ("a restore within the script lock after one from an audio callback", 60);

    p.onAudioThread ([&]
    {
        const ScopedHostAudioCallback inCallback;
        p.plugin->setStateInformation (older.getData(), (int) older.getSize());
    });

    std::thread ([&]
    {
        const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);
        p.plugin->setStateInformation (newer.getData(), (int) newer.getSize());
    }).join();

    settle (p);
    EXPECT_NEAR (knobOnTheFace (p), 0.75, knobTolerance) << "the restore asked earlier inside the audio callback ran last";
    EXPECT_NEAR (knobOf (p.state()), 0.75, knobTolerance);
}

// The audio thread's requests asked before a restore within a hold of the
// script lock (key switches, blocks from audio callbacks, in any mix) run
// before it on that thread, and one asked after it runs after it on the road:
// the face and the save end with the one asked last.
TEST (RoadReview2, ARestoreWithinTheScriptLockKeepsTheOrderOfTheAudioThreadsRequestsAroundIt)
{
    const std::vector<OrderCase> cases {
        { "a key switch before it", { { Ask::keySwitch, 0.3 }, { Ask::restoreWithinTheScriptLock, 0.75 } } },
        { "a block and a key switch before it",
          { { Ask::restoreInAnAudioCallback, 0.25 }, { Ask::keySwitch, 0.3 }, { Ask::restoreWithinTheScriptLock, 0.75 } } },
        { "a key switch after it", { { Ask::restoreWithinTheScriptLock, 0.75 }, { Ask::keySwitch, 0.5 } } },
        { "a block before it, a key switch after it",
          { { Ask::restoreInAnAudioCallback, 0.25 }, { Ask::restoreWithinTheScriptLock, 0.75 }, { Ask::keySwitch, 0.5 } } } };

    for (const auto& [what, steps] : cases)
    {
        FacePlugin p (roadReviewFace());
        ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
        playOnce (p);
        const auto base = p.state();
        const Watchdog watchdog (what, 60);

        for (const auto& step : steps)
        {
            askFor (p, base, step);

            if (step.ask == Ask::restoreWithinTheScriptLock)
                EXPECT_NEAR (knobOnTheFace (p), step.knob, knobTolerance) << what << ": the restore within the lock ran at once";
        }

        settle (p);
        EXPECT_NEAR (knobOnTheFace (p), steps.back().knob, knobTolerance) << what << ": the face once every road ran";
        EXPECT_NEAR (knobOf (p.state()), steps.back().knob, knobTolerance) << what << ": the save once every road ran";
    }
}

// A host restores from inside its audio callbacks again and again before the
// road gets to them (it is busy): the audio thread takes nothing from the
// heap and waits for nothing, the newest block is the one that ends up
// restored, and blocks that gave way are logged.
TEST (RoadReview2, RestoresAskedInAudioCallbacksBeforeTheRoadRunsThem)
{
    const std::vector<int> counts { 1, 2, 3, 8, 9, 20 };

    for (const auto n : counts)
    {
        FacePlugin p (roadReviewFace());
        ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
        playOnce (p);
        const auto base = p.state();

        std::vector<juce::MemoryBlock> blocks;

        for (int i = 0; i < n; ++i)
            blocks.push_back (blockOf (stateWithKnob (base, (i + 1) / 100.0)));

        const CapturedLog log;
        const Watchdog watchdog ("restores inside audio callbacks", 60);
        size_t heapCalls = 0;

        {
            BusyRoad busy (p);

            heapCalls = p.onAudioThread ([&]
            {
                const ScopedHostAudioCallback inCallback;

                for (auto& b : blocks)
                    p.plugin->setStateInformation (b.getData(), (int) b.getSize());
            });
        }

        settle (p);

        EXPECT_EQ (heapCalls, 0u) << n << " restores asked inside audio callbacks took from the heap on the audio thread";
        EXPECT_NEAR (knobOnTheFace (p), n / 100.0, knobTolerance) << n << " restores: the newest did not end up restored";

        if (n > 8)
        {
            EXPECT_TRUE (log.anyContains ("gave way")) << n << " restores: blocks were dropped without a line in the log";
        }
    }
}

// A host restores from inside its audio callback just before the plug-in
// shuts its worker threads down (it goes away): the restore runs or the log
// says it was not restored, and nothing hangs, neither the shutdown nor a
// state request after it.
TEST (RoadReview2, ARestoreLeftByAnAudioCallbackWhenTheRoadStopsRunsOrIsLogged)
{
    FacePlugin p (roadReviewFace());
    ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
    playOnce (p);
    const auto base = p.state();
    const auto block = blockOf (stateWithKnob (base, 0.75));
    auto& pool = p.plugin->getJavascriptThreadPool();

    const CapturedLog log;
    const Watchdog watchdog ("a restore left by an audio callback at the shutdown", 60);

    {
        BusyRoad busy (p);

        p.onAudioThread ([&]
        {
            const ScopedHostAudioCallback inCallback;
            p.plugin->setStateInformation (block.getData(), (int) block.getSize());
        });

        std::thread stopper ([&] { p.plugin->shutdownWorkerThreads(); });

        while (! pool.threadShouldExit())
            std::this_thread::yield();

        busy.release();
        stopper.join();
    }

    juce::ValueTree saved;
    std::thread ([&] { saved = p.state(); }).join();

    const auto restored = knobOnTheFace (p) == 0.75;
    EXPECT_TRUE (restored || log.anyContains ("not restored"))
        << "the block asked before the stop was neither restored nor logged as dropped";

    if (restored)
    {
        EXPECT_NEAR (knobOf (saved), 0.75, knobTolerance);
    }
}

// Hosts ask for the state on their message thread too (a VST3 host's
// getState): a save there, right after a restore asked inside an audio
// callback, waits for the road to run it and so holds it, with the face
// shown or not, the audio running or not. The road needs nothing of the
// message thread meanwhile.
TEST (RoadReview2, ASaveOnTheMessageThreadAfterARestoreInAnAudioCallbackHoldsIt)
{
    struct Case
    {
        const char* what;
        bool faceShown, audio;
    };

    const std::vector<Case> cases {
        { "no face, no audio", false, false },
        { "the face shown", true, false },
        { "the face shown, the audio running", true, true } };

    for (const auto& [what, faceShown, audio] : cases)
    {
        FacePlugin p (roadReviewFace());
        ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
        playOnce (p);
        const auto base = p.state();

        if (faceShown)
            p.showFace();

        const SlowRestoreSteps slow (*p.plugin, 1);
        juce::ValueTree saved;

        {
            const Watchdog watchdog (what, 60);
            std::unique_ptr<Loop> blocks;

            if (audio)
                blocks = std::make_unique<Loop> ([&]
                {
                    renderInCallbacks (p, 1);
                    std::this_thread::sleep_for (std::chrono::milliseconds (1));
                });

            for (int round = 0; round < 5; ++round)
            {
                const auto value = (round + 1) / 10.0;
                const auto block = blockOf (stateWithKnob (base, value));

                p.onAudioThread ([&]
                {
                    const ScopedHostAudioCallback inCallback;
                    p.plugin->setStateInformation (block.getData(), (int) block.getSize());
                });

                saved = p.state();
                EXPECT_NEAR (knobOf (saved), value, knobTolerance) << what << ", round " << round << ": the save on the message thread";
                taiv::test::pumpMessages();
            }
        }

        settle (p);
        EXPECT_NEAR (knobOnTheFace (p), 0.5, knobTolerance) << what;
    }
}

// A host that makes every call on one thread (a validator): it renders, a
// restore between blocks or inside an audio callback, now and then a compile
// or a parameter change, then a save, round after round. Nothing waits for
// a block that never comes, and every save holds what was restored before it.
TEST (RoadReview2, AHostOnOneThreadRestoresRendersAndSavesInTurn)
{
    FacePlugin p (roadReviewFace());
    ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
    ASSERT_FALSE (p.plugin->getParameters().isEmpty());
    auto* parameter = p.plugin->getParameters().getFirst();
    const auto base = p.state();

    std::vector<std::string> wrong;
    int rounds = 0;

    {
        const Watchdog watchdog ("a host making every call on one thread", 120);

        std::thread host ([&]
        {
            for (int round = 0; round < 24; ++round)
            {
                renderInCallbacks (p, 4);
                const auto value = (round + 1) / 100.0;
                const auto block = blockOf (stateWithKnob (base, value));
                const auto insideCallback = round % 2 == 1;

                if (round % 3 == 2)
                    p.script().compileScript();

                if (round % 4 == 3)
                    parameter->setValue (0.9f);

                if (insideCallback)
                {
                    const ScopedHostAudioCallback inCallback;
                    p.plugin->setStateInformation (block.getData(), (int) block.getSize());
                }
                else
                {
                    p.plugin->setStateInformation (block.getData(), (int) block.getSize());
                }

                const auto saved = p.state();

                if (std::abs (knobOf (saved) - value) > knobTolerance)
                    wrong.push_back ("round " + std::to_string (round) + (insideCallback ? " (inside the callback)" : " (between blocks)")
                                     + ": saved " + std::to_string (knobOf (saved)) + " after restoring " + std::to_string (value));

                renderInCallbacks (p, 4);
                ++rounds;
            }
        });

        host.join();
    }

    EXPECT_EQ (rounds, 24);

    for (const auto& w : wrong)
        ADD_FAILURE() << w;

    settle (p);
    EXPECT_NEAR (knobOnTheFace (p), 0.24, knobTolerance);
}

// A host's thread restores again and again (each step of the restore slowed,
// each restore setting the pack and the knob), with or without audio, while
// the message thread makes a control callback, drags the slider pack or
// paints the knob through the scripted look-and-feel: none of them waits for
// another that waits for it, and the message thread's work still runs.
TEST (RoadReview2, AHostsRestoresBesideTheMessageThreadsCallbacksDragsAndPaints)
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

    for (const auto& [what, work, audio] : cases)
    {
        FacePlugin p (roadReviewFace());
        ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
        playOnce (p);
        const auto first = stateWithKnob (p.state(), 0.25);
        const auto second = stateWithKnob (p.state(), 0.5);
        auto& face = p.showFace();
        face.setBounds (0, 0, 600, 400);
        auto* knob = p.content().getComponentWithName ("Knob");
        ASSERT_NE (face.getWrapperFor (juce::Identifier ("Knob")), nullptr);
        ASSERT_NE (face.getWrapperFor (juce::Identifier ("Steps")), nullptr);

        const SlowRestoreSteps slow (*p.plugin, 2);
        int done = 0;

        {
            const Watchdog watchdog (what, 60);
            std::unique_ptr<Loop> blocks;

            if (audio)
                blocks = std::make_unique<Loop> ([&]
                {
                    renderInCallbacks (p, 1);
                    std::this_thread::sleep_for (std::chrono::milliseconds (1));
                });

            Loop restores ([&, i = 0]() mutable { p.restore (++i % 2 == 0 ? first : second); });
            const auto end = juce::Time::getMillisecondCounterHiRes() + 800.0;

            for (int i = 0; juce::Time::getMillisecondCounterHiRes() < end || restores.rounds.load() < 3; ++i)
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
                            paintOf (*knobWrapper->getComponent());
                        break;
                }

                ++done;
                p.plugin->getGlobalUIUpdater()->timerCallback();
                taiv::test::pumpMessages();
            }
        }

        settle (p);
        EXPECT_GT (done, 0) << what;

        switch (work)
        {
            case Work::controlCallback: EXPECT_TRUE (globalOf (p, "knob").isDouble() || globalOf (p, "knob").isInt()) << what << ": no callback ran"; break;
            case Work::packDrag: EXPECT_GT ((int) globalOf (p, "steps"), 0) << what << ": the pack's callback never ran"; break;
            case Work::scriptedPaint: EXPECT_GT ((int) globalOf (p, "drawn"), 0) << what << ": the look-and-feel never drew"; break;
        }
    }
}

// The audio fades out for a compile and comes back once it is done, while
// tasks that take no ticket keep the road busy: restores of a host's threads
// back to back, parameter changes whose control callbacks go to the road, or
// road tasks that each ask for the next. The compile's pass must not hold the
// audio back for as long as such tasks keep coming.
TEST (RoadReview2, TheAudioComesBackAfterACompileWhileRoadTasksKeepComing)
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
        FacePlugin p (roadReviewFace());
        ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
        ASSERT_FALSE (p.plugin->getParameters().isEmpty());
        auto* parameter = p.plugin->getParameters().getFirst();
        auto& pool = p.plugin->getJavascriptThreadPool();
        const auto saved = p.state();
        auto& killState = p.plugin->getKillStateHandler();
        double silentMs = -1.0;

        {
            const Watchdog watchdog (what, 60);
            std::atomic<bool> stopRendering { false }, stopChain { false }, compileAsked { false };

            // Seen between the audio thread's own blocks, so a short silence
            // is not missed while the message thread is busy elsewhere.
            std::atomic<double> fadedAt { -1.0 }, backAt { -1.0 };

            std::thread audio ([&]
            {
                while (! stopRendering.load())
                {
                    renderInCallbacks (p, 1);

                    if (compileAsked.load())
                    {
                        const auto running = killState.isAudioRunning();
                        const auto now = juce::Time::getMillisecondCounterHiRes();

                        if (! running && fadedAt.load() < 0.0)
                            fadedAt.store (now);
                        else if (running && fadedAt.load() >= 0.0 && backAt.load() < 0.0)
                            backAt.store (now);
                    }

                    std::this_thread::sleep_for (std::chrono::microseconds (700));
                }
            });

            ASSERT_TRUE (taiv::test::pumpUntil ([&] { return killState.isAudioRunning(); }, 5000)) << what;

            std::vector<std::unique_ptr<Loop>> hosts;

            for (int i = 0; i < numRestoringThreads; ++i)
                hosts.push_back (std::make_unique<Loop> ([&] { p.restore (saved); }));

            for (int i = 0; i < numParameterThreads; ++i)
                hosts.push_back (std::make_unique<Loop> ([&, n = 0]() mutable { parameter->setValue ((float) (++n % 100) / 100.0f); }));

            // Each link works a few milliseconds and asks for the next, up to 4 s.
            std::function<void()> link;
            std::atomic<int> links { 0 };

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
                    taiv::test::pumpFor (100); // the tasks come for a while before the compile

                compileAsked.store (true);
                p.script().compileScript();

                if (chainOfTasks)
                    pool.postToRoad (link, false);
            }

            const auto faded = taiv::test::pumpUntil ([&] { return fadedAt.load() >= 0.0; }, 5000);
            EXPECT_TRUE (faded) << what << ": the compile never faded the audio";

            if (faded && taiv::test::pumpUntil ([&] { return backAt.load() >= 0.0; }, 3000))
                silentMs = backAt.load() - fadedAt.load();

            hosts.clear();
            stopChain.store (true);
            settle (p);
            stopRendering.store (true);
            audio.join();
        }

        settle (p);
        std::printf ("%s: silent for %.0f ms after the compile\n", what, silentMs);
        EXPECT_TRUE (silentMs >= 0.0 && silentMs < 1500.0)
            << what << ": the audio stayed silent after the compile " << (silentMs < 0.0 ? "for more than 3 s" : std::to_string (silentMs) + " ms");
        EXPECT_TRUE (p.script().getLastResult().wasOk()) << what;
    }
}

// Script tasks asked on the message thread or the sample loading thread run
// at once unless another thread holds the script lock for longer than a short
// wait, and are queued then: while a holder takes the lock for long stretches
// with short gaps, every task runs once and in the order it was asked.
TEST (RoadReview2, ScriptTasksOfTheThreadsThatRunThemAtOnceKeepTheirOrderBesideALongHold)
{
    struct Case
    {
        const char* what;
        bool sampleLoadingThread;
    };

    const std::vector<Case> cases { { "the message thread", false }, { "the sample loading thread", true } };

    for (const auto& [what, sampleLoadingThread] : cases)
    {
        FacePlugin p (roadReviewFace());
        ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
        auto* mc = p.plugin.get();
        auto& pool = p.plugin->getJavascriptThreadPool();
        constexpr int numTasks = 120;

        // Written only by the tasks, which run under the script lock.
        std::vector<int> ran;
        std::atomic<bool> asking { true };

        const auto ask = [&]
        {
            for (int i = 0; i < numTasks; ++i)
            {
                pool.addJob (JavascriptThreadPool::Task::HighPriority, &p.script(), [&ran, i] (JavascriptProcessor*)
                {
                    ran.push_back (i);
                    return juce::Result::ok();
                });

                if (i % 8 == 0)
                    std::this_thread::sleep_for (std::chrono::milliseconds (3));
            }
        };

        {
            const Watchdog watchdog (what, 60);

            std::thread holder ([&]
            {
                while (asking.load())
                {
                    {
                        const LockHelpers::ScopedLockByType sl (mc, LockHelpers::Type::ScriptLock);
                        std::this_thread::sleep_for (std::chrono::milliseconds (30));
                    }

                    std::this_thread::sleep_for (std::chrono::milliseconds (2));
                }
            });

            if (sampleLoadingThread)
            {
                std::thread loader ([&]
                {
                    p.plugin->getKillStateHandler().setSampleLoadingThread (juce::Thread::getCurrentThreadId());
                    ask();
                });

                loader.join();
            }
            else
            {
                ask();
            }

            asking.store (false);
            holder.join();
            settle (p);
        }

        std::vector<int> expected (numTasks);

        for (int i = 0; i < numTasks; ++i)
            expected[(size_t) i] = i;

        const LockHelpers::ScopedLockByType sl (mc, LockHelpers::Type::ScriptLock);
        EXPECT_EQ (ran, expected) << what << ": tasks lost, run twice or out of the order asked";
    }
}

// Control callbacks on the message thread tell the host of the knob's change
// (the knob is a host parameter) inside a change gesture, while another
// thread keeps the road's thread busy with work that sets the knob too: long
// holds of the script lock (some callbacks then run on the road), user
// preset loads, a host's restores, the knob's callbacks the road runs itself.
// The gestures of two threads must not overlap: a host (and JUCE's own
// unguarded flag) counts one gesture per parameter at a time; so every report
// reaches the host on one thread.
TEST (RoadReview2, HostReportsOfControlCallbacksNeverOverlapAcrossThreads)
{
    enum class Beside { longHolds, presetLoads, hostRestores, hostParameterChanges, roadCallbacks };

    struct Case
    {
        const char* what;
        Beside beside;
    };

    const std::vector<Case> cases {
        { "beside long holds of the script lock", Beside::longHolds },
        { "beside user preset loads on the road", Beside::presetLoads },
        { "beside a host's restores on the road", Beside::hostRestores },
        { "beside a host's parameter changes", Beside::hostParameterChanges },
        { "beside the knob's callbacks on the road", Beside::roadCallbacks } };

    for (const auto& c : cases)
    {
        const auto* what = c.what;
        const auto beside = c.beside;
        FacePlugin p (roadReviewFace());
        ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
        ASSERT_FALSE (p.plugin->getParameters().isEmpty());
        playOnce (p);
        auto* knob = p.content().getComponentWithName ("Knob");
        auto* mc = p.plugin.get();
        const auto base = p.state();
        const auto presetLow = presetWithKnob (p, 0.2), presetHigh = presetWithKnob (p, 0.8);

        struct Gestures : public juce::AudioProcessorListener
        {
            void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
            void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

            void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override
            {
                if (++open > 1)
                    ++overlaps;

                const std::lock_guard<std::mutex> l (mutex);
                threads.insert (std::this_thread::get_id());
            }

            void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { --open; }

            std::atomic<int> open { 0 }, overlaps { 0 };
            std::mutex mutex;
            std::set<std::thread::id> threads;
        } gestures;

        p.plugin->addListener (&gestures);
        taiv::test::JuceAssertionTrap assertions;

        {
            const Watchdog watchdog (what, 60);

            Loop other ([&, n = 0]() mutable
            {
                ++n;

                switch (beside)
                {
                    case Beside::longHolds:
                    {
                        {
                            const LockHelpers::ScopedLockByType sl (mc, LockHelpers::Type::ScriptLock);
                            std::this_thread::sleep_for (std::chrono::milliseconds (25));
                        }

                        std::this_thread::sleep_for (std::chrono::milliseconds (1));
                        break;
                    }
                    case Beside::presetLoads:
                        p.plugin->getUserPresetHandler().loadUserPreset (n % 2 == 0 ? presetLow : presetHigh, false);
                        p.plugin->getJavascriptThreadPool().runOnRoadAndWait ({});
                        break;
                    case Beside::hostRestores:
                        p.restore (stateWithKnob (base, n % 2 == 0 ? 0.2 : 0.8));
                        break;
                    case Beside::hostParameterChanges:
                        p.plugin->getParameters().getFirst()->setValue (n % 2 == 0 ? 0.2f : 0.8f);
                        break;
                    case Beside::roadCallbacks:
                        // What a restore's or a preset's step does to the knob, under the script lock.
                        p.plugin->getJavascriptThreadPool().runOnRoadAndWait ([&, n]
                        {
                            const LockHelpers::ScopedLockByType sl (mc, LockHelpers::Type::ScriptLock);
                            p.script().controlCallback (knob, n % 2 == 0 ? 0.2 : 0.8);
                        });
                        break;
                }
            });

            const auto end = juce::Time::getMillisecondCounterHiRes() + 1000.0;

            for (int i = 0; juce::Time::getMillisecondCounterHiRes() < end; ++i)
            {
                knob->setValue (i % 100 / 100.0);
                p.script().controlCallback (knob, i % 100 / 100.0);
                taiv::test::pumpMessages();
            }
        }

        settle (p);
        p.plugin->removeListener (&gestures);
        auto fired = assertions.takeFired();

        EXPECT_EQ (gestures.overlaps.load(), 0) << what << ": change gestures of the knob overlapped, begun on "
                                                << gestures.threads.size() << " threads";
        EXPECT_LE (gestures.threads.size(), 1u) << what << ": the host was told on more than one thread";
        EXPECT_TRUE (fired.isEmpty()) << what << ": JUCE's checks fired: " << fired.joinIntoString (", ");
    }
}

// A host changes the knob's parameter on its own thread, between blocks
// with the script lock free or held a moment elsewhere (then the knob's
// control callback runs later, on the road), or as automation inside its
// audio callback (the value is postponed and reaches the callback later):
// the host made that change itself, so it is never told of it again as a
// change gesture of the plug-in.
TEST (RoadReview2, AHostsOwnParameterChangeNeverComesBackToItAsAGesture)
{
    struct Case
    {
        const char* what;
        bool lockHeldElsewhere, insideTheCallback;
    };

    const std::vector<Case> cases {
        { "between blocks, the script lock free", false, false },
        { "between blocks, the script lock held a moment elsewhere", true, false },
        { "inside the host's audio callback", false, true } };

    for (const auto& c : cases)
    {
        const auto* what = c.what;
        const auto lockHeldElsewhere = c.lockHeldElsewhere, insideTheCallback = c.insideTheCallback;
        FacePlugin p (roadReviewFace());
        ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
        ASSERT_FALSE (p.plugin->getParameters().isEmpty());
        playOnce (p);
        auto* parameter = p.plugin->getParameters().getFirst();
        auto* mc = p.plugin.get();

        struct Gestures : public juce::AudioProcessorListener
        {
            void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
            void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
            void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++begun; }
            void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override {}
            std::atomic<int> begun { 0 };
        } gestures;

        p.plugin->addListener (&gestures);

        {
            const Watchdog watchdog (what, 60);

            for (int i = 0; i < 10; ++i)
            {
                std::atomic<bool> held { false };
                std::thread holder;

                if (lockHeldElsewhere)
                {
                    holder = std::thread ([&]
                    {
                        const LockHelpers::ScopedLockByType sl (mc, LockHelpers::Type::ScriptLock);
                        held.store (true);
                        std::this_thread::sleep_for (std::chrono::milliseconds (40));
                    });

                    while (! held.load())
                        std::this_thread::yield();
                }

                const auto value = i % 2 == 0 ? 0.25f : 0.75f;

                std::thread ([&, value]
                {
                    renderInCallbacks (p, 1);

                    if (insideTheCallback)
                    {
                        const ScopedHostAudioCallback inCallback;
                        parameter->setValue (value);
                    }
                    else
                    {
                        parameter->setValue (value);
                    }

                    p.plugin->getKillStateHandler().unregisterAudioThread();
                }).join();

                if (holder.joinable())
                    holder.join();

                // A postponed value goes on at the pooled tick, to the road.
                taiv::test::pumpUntil ([&]
                {
                    mc->getGlobalUIUpdater()->timerCallback();
                    p.waitForTheScriptThread();
                    return std::abs ((double) globalOf (p, "knob") - value) < 0.01;
                }, 3000);

                settle (p);
            }
        }

        p.plugin->removeListener (&gestures);
        EXPECT_NEAR ((double) globalOf (p, "knob"), 0.75, 0.01) << what << ": the knob's callback had the host's last value";
        EXPECT_EQ (gestures.begun.load(), 0) << what << ": the host was told of its own changes as gestures of the plug-in";
    }
}

// A knob drawn by a scripted look-and-feel is painted on the message thread
// again and again while compiles run back to back on the road, each of which
// drops the old script's look-and-feel object (the face's wrappers still hold
// it until their rebuild); in one case every other compile leaves the knob
// without a look-and-feel. A paint reads the object only where no compile can
// drop it meanwhile, and draws.
TEST (RoadReview2, APaintBesideACompileThatDropsItsLookAndFeel)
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
        FacePlugin p (roadReviewFace());
        ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
        playOnce (p);
        auto& face = p.showFace();
        auto* mc = p.plugin.get();
        int paints = 0;

        {
            const Watchdog watchdog (what, 90);

            // Each compile asked once the one before it ran and the message
            // thread went round twice since (so its rebuilds keep up); it
            // goes on pumping until the last one ran.
            std::atomic<bool> stop { false }, done { false };
            std::atomic<int> rounds { 0 };
            std::thread compiles ([&]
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
                }

                done.store (true);
            });

            const auto end = juce::Time::getMillisecondCounterHiRes() + 3000.0;

            while (juce::Time::getMillisecondCounterHiRes() < end)
            {
                if (auto* w = face.getWrapperFor (juce::Identifier ("Knob")))
                {
                    paintOf (*w->getComponent());
                    ++paints;
                }

                taiv::test::pumpMessages();
                ++rounds;
            }

            stop.store (true);

            while (! done.load())
                taiv::test::pumpMessages();

            compiles.join();
        }

        settle (p);
        EXPECT_GT (paints, 0) << what;
        EXPECT_GT ((int) globalOf (p, "drawn"), 0) << what << ": the scripted look-and-feel never drew";
        EXPECT_TRUE (p.script().getLastResult().wasOk()) << what;
    }
}

// Lists told with their lock let go: one thread tells the list again and
// again while another adds a listener, lets it be told a while and removes
// it. Once the removal returned the listener is told nothing more (it may be
// deleted then), and a listener that stays is told throughout.
TEST (RoadReview2, AListenerIsToldNothingOnceItsRemovalReturned)
{
    struct Told
    {
        std::atomic<bool> removed { false };
        std::atomic<int> calls { 0 }, callsAfterRemoval { 0 };

        void heard()
        {
            ++calls;

            // The call lasts a moment, so removals meet it under way.
            for (int i = 0; i < 200; ++i)
                std::this_thread::yield();

            if (removed.load())
                ++callsAfterRemoval;
        }
    };

    struct ChangeListener : public SafeChangeListener, public Told
    {
        void changeListenerCallback (SafeChangeBroadcaster*) override { heard(); }
    };

    struct EventListener : public ComplexDataUIUpdaterBase::EventListener, public Told
    {
        void onComplexDataEvent (ComplexDataUIUpdaterBase::EventType, const juce::var&) override { heard(); }
    };

    struct Case
    {
        const char* what;
        std::function<void (std::atomic<bool>& stop, std::atomic<int>& rounds, int& afterRemoval, int& keptCalls)> run;
    };

    constexpr int numListeners = 300;

    // The sender runs on the calling thread (the message thread), the adder
    // and remover on one of its own; every listener lives to the end.
    const auto runWith = [] (auto& makeList, auto addTo, auto removeFrom, auto send, auto makeListener)
    {
        return [=, &makeList] (std::atomic<bool>& stop, std::atomic<int>& rounds, int& afterRemoval, int& keptCalls)
        {
            auto list = makeList();
            auto kept = makeListener();
            addTo (*list, *kept);

            std::vector<decltype (makeListener())> listeners;

            for (int i = 0; i < numListeners; ++i)
                listeners.push_back (makeListener());

            std::thread churn ([&]
            {
                for (auto& l : listeners)
                {
                    addTo (*list, *l);

                    for (int i = 0; i < 50; ++i)
                        std::this_thread::yield();

                    removeFrom (*list, *l);
                    l->removed.store (true);
                    ++rounds;
                }

                stop.store (true);
            });

            while (! stop.load())
                send (*list);

            churn.join();
            removeFrom (*list, *kept);

            for (auto& l : listeners)
                afterRemoval += l->callsAfterRemoval.load();

            keptCalls = kept->calls.load();
        };
    };

    auto makeBroadcaster = [] { return std::make_unique<SafeChangeBroadcaster> ("review"); };
    auto makeHub = [] { return std::make_unique<ComplexDataUIUpdaterBase>(); };

    const std::vector<Case> cases {
        { "a change broadcaster's synchronous send",
          runWith (makeBroadcaster,
                   [] (SafeChangeBroadcaster& b, ChangeListener& l) { b.addChangeListener (&l); },
                   [] (SafeChangeBroadcaster& b, ChangeListener& l) { b.removeChangeListener (&l); },
                   [] (SafeChangeBroadcaster& b) { b.sendSynchronousChangeMessage(); },
                   [] { return std::make_unique<ChangeListener>(); }) },
        { "an event hub's synchronous event",
          runWith (makeHub,
                   [] (ComplexDataUIUpdaterBase& h, EventListener& l) { h.addEventListener (&l); },
                   [] (ComplexDataUIUpdaterBase& h, EventListener& l) { h.removeEventListener (&l); },
                   [] (ComplexDataUIUpdaterBase& h)
                   {
                       static int n = 0;
                       h.sendEvent (ComplexDataUIUpdaterBase::EventType::ContentEdit, ++n, juce::sendNotificationSync, true);
                   },
                   [] { return std::make_unique<EventListener>(); }) } };

    for (const auto& [what, run] : cases)
    {
        const Watchdog watchdog (what, 60);
        std::atomic<bool> stop { false };
        std::atomic<int> rounds { 0 };
        int afterRemoval = 0, keptCalls = 0;

        run (stop, rounds, afterRemoval, keptCalls);

        EXPECT_EQ (rounds.load(), numListeners) << what;
        EXPECT_EQ (afterRemoval, 0) << what << ": listeners told after their removal returned";
        EXPECT_GT (keptCalls, 0) << what << ": the listener that stayed was never told";
    }
}

// Every road at once for a few seconds: the audio thread renders inside the
// host's callback with notes whose callback loads a user preset from its
// store, and restores from there now and then; a host's thread restores, one
// saves, one changes the parameter; the sample loading thread asks script
// tasks; a thread joins and leaves the pack's list; the message thread makes
// control callbacks, drags the pack, paints, compiles and pumps. Then the
// audio stops and the plug-in shuts down while a host's thread still
// restores. Nothing hangs, the sample loading thread's tasks ran in order,
// and every thread returns.
TEST (RoadReview2, EveryRoadAtOnceThenAShutdownBesideARestore)
{
    auto p = std::make_shared<FacePlugin> (roadReviewFace());
    ASSERT_TRUE (p->script().getLastResult().wasOk()) << p->script().getLastResult().getErrorMessage();

    const taiv::test::PrivateTempFolder folder;
    const auto presetFile = folder.get().getChildFile ("Everything.preset");
    ASSERT_TRUE (presetFile.replaceWithText (UserPresetFiles::toFileText (UserPresetFiles::createPresetTree (*p->plugin, p->plugin->getRootContainer()))));
    p->plugin->getGlobalVariableObject()->setProperty ("presetPath", presetFile.getFullPathName());
    p->plugin->getGlobalVariableObject()->setProperty ("keySwitch", 1);

    const auto base = p->state();
    const auto calloutBlock = blockOf (stateWithKnob (base, 0.4));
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

    // Written only by the tasks, which run under the script lock.
    std::vector<int> loaderTasks;
    std::atomic<int> loaderAsked { 0 };
    std::atomic<int> blocks { 0 };

    const auto progress = [&]
    {
        return "blocks " + std::to_string (blocks.load()) + ", loader tasks asked " + std::to_string (loaderAsked.load());
    };

    {
        const Watchdog watchdog ("every road at once", 180, progress);

        {
            Loop audio ([&]
            {
                const auto n = blocks.fetch_add (1);
                playHead.info.setIsPlaying (! playHead.info.getIsPlaying());
                renderInCallbacks (*p, 1, 3);

                if (n % 8 == 0)
                {
                    const ScopedHostAudioCallback inCallback;
                    parameter->setValue ((float) (n % 100) / 100.0f);
                }

                if (n % 48 == 0)
                {
                    const ScopedHostAudioCallback inCallback;
                    p->plugin->setStateInformation (calloutBlock.getData(), (int) calloutBlock.getSize());
                }

                std::this_thread::sleep_for (std::chrono::microseconds (500));
            });

            Loop restores ([&, i = 0]() mutable { p->restore (stateWithKnob (base, (++i % 100) / 100.0)); });
            Loop requests ([&] { p->state(); });
            Loop parameters ([&] { parameter->setValue ((float) (requests.rounds.load() % 100) / 100.0f); });

            Loop loader ([&, started = false]() mutable
            {
                if (! std::exchange (started, true))
                    mc->getKillStateHandler().setSampleLoadingThread (juce::Thread::getCurrentThreadId());

                const auto i = loaderAsked.fetch_add (1);
                mc->getJavascriptThreadPool().addJob (JavascriptThreadPool::Task::HighPriority, &p->script(), [&loaderTasks, i] (JavascriptProcessor*)
                {
                    loaderTasks.push_back (i);
                    return juce::Result::ok();
                });

                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            });

            Loop packListeners ([&]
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
            });

            const auto end = juce::Time::getMillisecondCounterHiRes() + 4000.0;
            auto lastCompile = juce::Time::getMillisecondCounterHiRes();

            for (int i = 0; juce::Time::getMillisecondCounterHiRes() < end; ++i)
            {
                if (juce::Time::getMillisecondCounterHiRes() - lastCompile >= 250.0)
                {
                    lastCompile = juce::Time::getMillisecondCounterHiRes();
                    p->script().compileScript();
                    knob = p->content().getComponentWithName ("Knob");
                }

                if (knob != nullptr)
                {
                    knob->setValue (i % 100 / 100.0);
                    p->script().controlCallback (knob, i % 100 / 100.0);
                }

                if (auto* w = face.getWrapperFor (juce::Identifier ("Steps")))
                    FacePlugin::clickAt (*w->getComponent(), { 5.0f + (float) (i % 150), 50.0f });

                if (auto* w = face.getWrapperFor (juce::Identifier ("Knob")))
                    paintOf (*w->getComponent());

                mc->getGlobalUIUpdater()->timerCallback();
                taiv::test::pumpMessages();
            }
        }

        p->plugin->setPlayHead (nullptr);
        settle (*p);

        // The road stops while a host's thread still restores: each restore
        // runs or is dropped, and the thread goes on.
        auto stopped = std::make_shared<std::atomic<bool>> (false);
        auto threads = std::make_unique<ThreadsThatMayHang>();
        threads->start ([p, base, stopped]
        {
            while (! stopped->load())
            {
                p->restore (base);

                // Paced: once the road stopped each restore returns at once, with a line in the log.
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
        });

        std::this_thread::sleep_for (std::chrono::milliseconds (30));
        p->plugin->shutdownWorkerThreads();
        stopped->store (true);

        const auto allReturned = threads->allReturnWithin (ThreadsThatMayHang::patienceMs);
        EXPECT_TRUE (allReturned) << "a host's thread waits for a restore the stopped road never runs";

        if (! allReturned)
            threads.release();
    }

    EXPECT_GT (blocks.load(), 100);
    EXPECT_GT ((int) globalOf (*p, "notes"), 0) << "the MIDI callback ran";

    std::vector<int> inOrder = loaderTasks;
    std::sort (inOrder.begin(), inOrder.end());
    EXPECT_EQ (loaderTasks, inOrder) << "the sample loading thread's tasks ran out of the order asked";
    EXPECT_GT (loaderTasks.size(), 0u);
}
