#include "plugin/EmbeddedProject.h"
#include "plugin/FrontendHostFactory.h"
#include "plugin/FrontendProcessor.h"
#include "controller/UserPresetHandler.h"
#include "core/threads/JavascriptThreadPool.h"
#include "core/threads/LockFreeDispatcher.h"
#include "core/threads/LockHelpers.h"
#include "core/dialogs/DialogService.h"
#include "scripting/processors/JavascriptMidiProcessor.h"
#include "tests/plugin/FacePlugin.h"
#include "tests/support/JuceAssertionTrap.h"
#include "tests/support/LinearWork.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/PrivateTempFolder.h"
#include "tests/support/QuotedPreset.h"
#include "tests/support/Watchdog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>

using taiv::FrontendHostFactory;
using taiv::FrontendProcessor;

TEST (FrontendProcessor, AnswersTheHostQueries)
{
    FrontendProcessor p;
    EXPECT_EQ (p.getName(), "Quandrel ZARN");
    EXPECT_TRUE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getProgramName (0), "Default");
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_EQ (p.getInputChannelName (0), "Left");
    EXPECT_EQ (p.getInputChannelName (1), "Right");
    EXPECT_EQ (p.getOutputChannelName (2), "Left");

    ASSERT_EQ (p.getBusCount (true), 1);
    ASSERT_EQ (p.getBusCount (false), 1);
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getTotalNumInputChannels(), 2);
    EXPECT_EQ (p.getTotalNumOutputChannels(), 2);
}

TEST (FrontendProcessor, SupportsMonoAndStereoButNotMixedLayouts)
{
    using Set = juce::AudioChannelSet;
    struct Case { Set in, out; bool supported; };

    const Case cases[] = {
        { Set::mono(),   Set::mono(),   true },
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(),   Set::stereo(), false },
        { Set::stereo(), Set::mono(),   false },
        { Set::create5point1(), Set::create5point1(), false },
    };

    FrontendProcessor p;

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (p.checkBusesLayoutSupported (layout), c.supported)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }

    juce::AudioProcessor::BusesLayout noInput;
    noInput.outputBuses.add (Set::stereo());
    EXPECT_FALSE (p.checkBusesLayoutSupported (noInput));
}

TEST (FrontendProcessor, StateBlockRoundTripsAndRefusesGarbage)
{
    FrontendProcessor p;
    juce::MemoryBlock first;
    p.getStateInformation (first);

    const auto tree = juce::ValueTree::readFromData (first.getData(), first.getSize());
    ASSERT_TRUE (tree.hasType ("ControlData"));
    EXPECT_EQ (tree.getProperty ("Version").toString(), "1.0.0");
    EXPECT_EQ ((int) tree.getProperty ("Program"), 0);

    FrontendProcessor other;
    EXPECT_TRUE (other.restoreStateBlock (first.getData(), first.getSize()).wasOk());

    juce::MemoryBlock second;
    other.getStateInformation (second);
    EXPECT_EQ (first, second);

    // Garbage, a foreign tree and nothing at all are refused and change nothing.
    juce::MemoryBlock garbage (4096);
    juce::Random rng (17);
    rng.fillBitsRandomly (garbage.getData(), garbage.getSize());

    juce::MemoryBlock foreign;
    {
        juce::MemoryOutputStream out (foreign, false);
        juce::ValueTree ("Preset").writeToStream (out);
    }

    for (auto* block : { &garbage, &foreign })
    {
        EXPECT_TRUE (other.restoreStateBlock (block->getData(), block->getSize()).failed());
        other.setStateInformation (block->getData(), (int) block->getSize());
    }

    EXPECT_TRUE (other.restoreStateBlock (nullptr, 0).failed());
    other.setStateInformation (nullptr, 0);

    juce::MemoryBlock third;
    other.getStateInformation (third);
    EXPECT_EQ (first, third);
}

TEST (FrontendProcessor, ARestoredTempoOverrideIsLimitedToWhatTheScriptCallCouldSet)
{
    struct Case { double stored, expectedOverride, expectedTempo; };

    const Case cases[] = {
        { 97.5,  97.5,  97.5 },
        { 1.0e9, 280.0, 280.0 },
        { std::numeric_limits<double>::infinity(), 280.0, 280.0 },
        { 5.0,   32.0,  32.0 },
        { 0.0,   -1.0,  120.0 },
        { -3.0,  -1.0,  120.0 },
        { std::numeric_limits<double>::quiet_NaN(), -1.0, 120.0 },
    };

    for (const auto& c : cases)
    {
        FrontendProcessor p;
        p.prepareToPlay (44100.0, 256);

        juce::MemoryBlock block;
        p.getStateInformation (block);
        auto tree = juce::ValueTree::readFromData (block.getData(), block.getSize());
        tree.setProperty ("HostTempo", c.stored, nullptr);

        block.reset();
        {
            juce::MemoryOutputStream out (block, false);
            tree.writeToStream (out);
        }

        ASSERT_TRUE (p.restoreStateBlock (block.getData(), block.getSize()).wasOk());
        EXPECT_EQ (p.globalBPM.load(), c.expectedOverride) << c.stored;

        juce::AudioBuffer<float> buffer (2, 256);
        buffer.clear();
        juce::MidiBuffer midi;
        p.processBlock (buffer, midi);
        EXPECT_EQ (p.getBpm(), c.expectedTempo) << c.stored;
    }
}

namespace
{
/** Records the restore steps a preset listener takes part in; its filter sets a program. */
struct RecordingListener : public taiv::MainController::UserPresetHandler::Listener
{
    void onUserPresetApplied (const juce::File&) override { calls.add ("applied"); }
    void onUserPresetListChanged() override {}

    juce::ValueTree filterPresetBeforeLoad (const juce::ValueTree& preset, const juce::File&) override
    {
        calls.add ("filter:" + preset.getType().toString());
        auto copy = preset.createCopy();
        copy.setProperty ("Program", 3, nullptr);
        return copy;
    }

    juce::StringArray calls;
};
} // namespace

TEST (FrontendProcessor, RestoringTheHostStateRunsThePresetListeners)
{
    FrontendProcessor p;
    juce::MemoryBlock block;
    p.getStateInformation (block);

    RecordingListener listener;
    p.getUserPresetHandler().addListener (&listener);

    // A host thread of its own: the listeners hear of the load on the message thread.
    std::thread ([&] { p.setStateInformation (block.getData(), (int) block.getSize()); }).join();
    EXPECT_EQ (listener.calls, juce::StringArray ({ "filter:ControlData" }));
    juce::MemoryBlock after;
    p.getStateInformation (after);
    EXPECT_EQ ((int) juce::ValueTree::readFromData (after.getData(), after.getSize()).getProperty ("Program"), 3)
        << "the filtered tree is the one restored";

    p.getLockFreeDispatcher().timerCallback();
    EXPECT_EQ (listener.calls, juce::StringArray ({ "filter:ControlData", "applied" }));

    // A refused block reaches no listener.
    juce::MemoryBlock garbage (64);
    p.setStateInformation (garbage.getData(), (int) garbage.getSize());
    p.getLockFreeDispatcher().timerCallback();
    EXPECT_EQ (listener.calls.size(), 2);

    p.getUserPresetHandler().removeListener (&listener);
}

// A user preset whose knob holds a JSON text full of quotes is one XML
// attribute of entities, each of which JUCE's reader added to the text on
// its own, copying it whole: 4 MB loaded in 116 seconds. A load of the
// largest preset read (16 MB), with the knob's value read and refused (it is
// no number), asks the heap for bytes in line with its length; the smaller
// one first, which the square of its length makes fail quickly.
TEST (FrontendProcessor, AUserPresetOfAnAttributeOfManyEntitiesLoadsInWorkInLineWithItsLength)
{
    using namespace taiv;
    using test::FacePlugin;

    FacePlugin p (FacePlugin::knobFace());
    ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
    auto& presets = p.plugin->getUserPresetHandler();
    taiv::test::PrivateTempFolder folder;
    auto& knob = p.component<ScriptingApi::Content::ScriptSlider> ("Knob");

    const struct
    {
        const char* what;
        bool (taiv::MainController::UserPresetHandler::*load) (const juce::File&);
    } roads[] = { { "a load of a file", &taiv::MainController::UserPresetHandler::loadUserPreset },
                  { "a load from the browser", &taiv::MainController::UserPresetHandler::loadUserPresetFromBrowser } };

    for (const auto& road : roads)
    {
        for (const size_t bytes : { (size_t) 256 * 1024, (size_t) 16 * 1024 * 1024 - 1024 })
        {
            const auto file = folder.get().getChildFile ("Quotes" + juce::String ((juce::int64) bytes) + ".preset");
            ASSERT_TRUE (file.existsAsFile() || file.replaceWithText (taiv::test::presetOfQuotes (bytes, "Face")));
            knob.setValue (0.5);

            const auto asked = taiv::test::bytesAllocatedBy ([&] { EXPECT_TRUE ((presets.*road.load) (file)) << road.what; });

            EXPECT_NE ((double) knob.getValue(), 0.5) << road.what << ": the stored value, refused, gave the knob its default at once";
            ASSERT_LT (asked, 32 * bytes) << road.what << ": " << asked << " bytes asked for a preset of " << bytes;
        }
    }
}

// On Linux a host creates the plug-in on a thread of its own while JUCE runs
// the plug-in's message thread; with a display named, the processor then
// sets the answerer that shows windows.
TEST (FrontendProcessor, BuiltOffTheMessageThreadWithADisplayItAssertsNothingAndAnswersQuestions)
{
    // Only a name: no server answers it, so the answer comes without a window.
    // A process that already talks to a display would show a real one.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr)
        GTEST_SKIP() << "a display is connected: the question would wait for a user";

    struct NamedDisplay
    {
        NamedDisplay() { ::setenv ("DISPLAY", ":59999", 1); }

        ~NamedDisplay()
        {
            if (before.isNotEmpty())
                ::setenv ("DISPLAY", before.toRawUTF8(), 1);
            else
                ::unsetenv ("DISPLAY");
        }

        const juce::String before = juce::SystemStats::getEnvironmentVariable ("DISPLAY", {});
    } const namedDisplay;

    std::unique_ptr<FrontendProcessor> p;
    juce::StringArray assertions;

    {
        taiv::test::JuceAssertionTrap trap;
        std::thread ([&p] { p = std::make_unique<FrontendProcessor>(); }).join();
        assertions = trap.takeFired();
    }

    EXPECT_TRUE (assertions.isEmpty()) << assertions.joinIntoString ("\n");

    int closed = 0;
    p->getDialogService().showMessage ("Title", "Message", taiv::DialogService::Info, [&closed] { ++closed; });
    taiv::test::pumpMessages();
    EXPECT_EQ (closed, 1);
    EXPECT_EQ (p->getDialogService().getNumPending(), 0);

    p.reset();
    taiv::test::pumpMessages();
}

TEST (FrontendProcessor, StartUpCompilesTheScriptsUnderTheScriptLock)
{
    struct RecordingAccess : public taiv::MainController::ScriptProcessorAccess
    {
        taiv::ScriptTaskTarget* findScriptTaskTarget (taiv::Processor*) override { return nullptr; }

        void compileAll (taiv::Processor*) override
        {
            ++numCompiles;

            // Another thread finds the script lock taken while the compile runs.
            std::thread ([this]
            {
                if (auto* lock = controller->getLockOfType (1); lock != nullptr && lock->tryEnter())
                {
                    lockWasFree = true;
                    lock->exit();
                }
            }).join();
        }

        taiv::MainController* controller = nullptr;
        int numCompiles = 0;
        bool lockWasFree = false;
    };

    FrontendProcessor p;
    RecordingAccess access;
    access.controller = &p;
    p.setScriptProcessorAccess (&access);

    // Off the message thread, as a host may build the plug-in.
    std::thread ([&p] { p.compileScriptsUnderLock(); }).join();
    EXPECT_EQ (access.numCompiles, 1);
    EXPECT_FALSE (access.lockWasFree);

    p.setScriptProcessorAccess (nullptr);
}

TEST (FrontendHostFactory, IsTheProjectFactoryWithoutNodeTypesAndFreesItsNodesFirst)
{
    struct Nodes : public FrontendHostFactory::ProjectNodes
    {
        explicit Nodes (bool& g) : gone (g) {}
        ~Nodes() override { gone = true; }
        bool& gone;
    };

    bool gone = false;

    {
        FrontendHostFactory factory (nullptr, std::make_unique<Nodes> (gone));
        EXPECT_EQ (factory.getId().toString(), "project");
        EXPECT_TRUE (factory.getNodeTypeIds().isEmpty());
        EXPECT_TRUE (factory.hasProjectNodes());
        EXPECT_EQ (factory.getNetwork(), nullptr);
    }

    EXPECT_TRUE (gone);
    EXPECT_FALSE (FrontendHostFactory (nullptr).hasProjectNodes());
}

TEST (FrontendProcessorServer, TheWebClientWaitsForTheBuiltFrontEndOnly)
{
    taiv::FrontendProcessor p;
    auto* server = p.getJavascriptThreadPool().getGlobalServer();
    ASSERT_NE (server, nullptr);
    EXPECT_TRUE (server->isInitialised());
    EXPECT_FALSE (server->getWebThread().isThreadRunning());
}

namespace
{

/** The road's holds of the script lock, told by the plug-in: a compile there
    holds it from its first step to its last. Outlives the plug-in. */
struct RoadHolds : public taiv::LockHelpers::ScriptLockListener
{
    using Clock = std::chrono::steady_clock;

    void scriptLockTaken() override
    {
        if (juce::Thread::getCurrentThreadId() != road.load())
            return;

        const std::lock_guard<std::mutex> l (mutex);
        start = Clock::now();
        ++numTaken;
        changed.notify_all();
    }

    void scriptLockReleasing() override
    {
        if (juce::Thread::getCurrentThreadId() != road.load())
            return;

        const std::lock_guard<std::mutex> l (mutex);
        longest = std::max (longest, Clock::now() - start);
        ++numReleased;
        changed.notify_all();
    }

    /** Waits for the road's hold, under the caller's watchdog. */
    bool waitForTaken (int atLeast)
    {
        std::unique_lock<std::mutex> l (mutex);
        changed.wait (l, [&] { return numTaken >= atLeast; });
        return true;
    }

    Clock::duration getLongest()
    {
        const std::lock_guard<std::mutex> l (mutex);
        return longest;
    }

    int getNumTaken()
    {
        const std::lock_guard<std::mutex> l (mutex);
        return numTaken;
    }

    std::atomic<juce::Thread::ThreadID> road { nullptr };
    std::mutex mutex;
    std::condition_variable changed;
    Clock::time_point start;
    Clock::duration longest {};
    int numTaken = 0, numReleased = 0;
};

/** A host's blocks, on a thread of their own until stopped. */
struct PlayingHost
{
    explicit PlayingHost (FrontendProcessor& p)
        : plugin (p), thread ([this, &p]
        {
            juce::AudioBuffer<float> buffer (2, 256);
            juce::MidiBuffer midi;

            while (playing.load())
            {
                buffer.clear();
                p.processBlock (buffer, midi);
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
        })
    {
        waitUntilPlaying();
    }

    ~PlayingHost() { stop(); }

    /** A compile asked while the audio is suspended runs at once where it is
        asked. Waits under the caller's watchdog. */
    void waitUntilPlaying() const
    {
        while (! plugin.getKillStateHandler().isAudioRunning())
            std::this_thread::yield();
    }

    void stop()
    {
        playing.store (false);

        if (thread.joinable())
            thread.join();
    }

    FrontendProcessor& plugin;
    std::atomic<bool> playing { true };
    std::thread thread;
};

/** For each point of a compile of the face on the road (as it is asked, then
    at steps through the hold of the script lock a first compile took), a
    playing plug-in asks the compile, the host stops its blocks and deletes
    it there, under a watchdog. */
void deleteAtEveryPointOfACompile (const std::function<std::unique_ptr<FrontendProcessor>()>& makePlugin)
{
    constexpr int numSteps = 10;

    for (int point = -1; point <= numSteps + 2; ++point)
    {
        const taiv::test::Watchdog watchdog ("a plug-in deleted during a compile", 120);
        RoadHolds holds;
        auto plugin = makePlugin();
        auto& pool = plugin->getJavascriptThreadPool();
        holds.road = pool.getThreadId();
        plugin->addScriptLockListener (&holds);
        plugin->prepareToPlay (44100.0, 256);

        auto* face = taiv::JavascriptMidiProcessor::findFrontInterfaceProcessor (plugin->getMainSynthChain());
        ASSERT_NE (face, nullptr);

        PlayingHost host (*plugin);

        // A first compile shows how long the road holds the lock for one.
        face->compileScript();
        ASSERT_TRUE (holds.waitForTaken (1)) << "the compile never ran on the road";

        while (! pool.isIdle())
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

        const auto compileTime = holds.getLongest();
        const auto taken = holds.getNumTaken();
        host.waitUntilPlaying();
        face->compileScript();

        if (point >= 0)
        {
            ASSERT_TRUE (holds.waitForTaken (taken + 1)) << "the compile never ran on the road";
            const auto deleteAt = RoadHolds::Clock::now() + compileTime * point / numSteps;
            host.stop();
            std::this_thread::sleep_until (deleteAt);
        }

        host.stop();
        plugin.reset();
    }
}

} // namespace

// The host deletes the plug-in while its face compiles on the road (a
// session closed as a preset's script reloads): the compile ends with the
// script's server there for it, and the plug-in goes without a crash or a
// race, wherever the compile was. Each face in a child process of its own.
TEST (FrontendProcessorServer, DeletingThePluginDuringACompileLeavesTheServerToTheCompile)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");

    const std::pair<const char*, std::function<std::unique_ptr<FrontendProcessor>()>> faces[] = {
        { "the shipped face", []
          {
              static juce::TemporaryFile presets;
              return taiv::createFrontendProcessor (taiv::EmbeddedProject::getBuiltIn(), presets.getFile());
          } },
        { "a face that sets the server's address", []
          {
              const taiv::test::RootChainTree root;
              using JMP = taiv::JavascriptMidiProcessor;
              root.midiProcessors().appendChild (taiv::test::scriptState<JMP> ("Face", { { JMP::onInit, "Content.makeFrontInterface(600, 400);\n"
                                                                                                         "Server.setBaseURL(\"http://127.0.0.1:9\");\n" } }),
                                                 nullptr);
              return std::make_unique<FrontendProcessor> (root.tree, nullptr, nullptr, nullptr, nullptr, nullptr);
          } },
    };

    for (const auto& [name, makePlugin] : faces)
    {
        // The child ends without the process's exit handlers: only the
        // deletes are on trial here.
        EXPECT_EXIT (
            {
                deleteAtEveryPointOfACompile (makePlugin);
                std::_Exit (::testing::Test::HasFailure() ? 1 : 0);
            },
            ::testing::ExitedWithCode (0), ::testing::Not (::testing::HasSubstr ("ThreadSanitizer")))
            << name;
    }
}
