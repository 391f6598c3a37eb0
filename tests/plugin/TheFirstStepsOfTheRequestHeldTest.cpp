// Every road that sets the whole face at once, round after round, each
// request with a program, a tempo and a MIDI assignment of its own beside its
// knobs: host restores from a host thread, from inside audio callbacks and
// within a hold of the script lock, a key switch in a note's callback, the
// user's load of a preset file, the host's automation inside its process
// call, controller input the assignments do not take, and saves on a thread
// of their own. Once the road is idle the save's program, tempo and
// assignment are those of the request whose knobs the face holds (a preset
// carries no program nor tempo: those of one restore, never a mix), and no
// audio block touched the heap.
#include "controller/UserPresetHandler.h"
#include "core/threads/HostAudioCallback.h"
#include "core/threads/LockHelpers.h"
#include "plugin/UserPresetFiles.h"
#include "tests/plugin/FacePlugin.h"
#include "tests/plugin/TrafficFixtures.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/PrivateTempFolder.h"
#include "tests/support/Watchdog.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace taiv::test::theFirstStepsOfTheRequestHeld
{
namespace
{
using FaceComponent = ScriptingApi::Content::ScriptComponent;

constexpr int numWaves = 2, requestsInAWave = 5;

/** The controller no assignment ever takes, played in every block. */
constexpr int unassignedController = 110;

FacePlugin::Callbacks switchingFace()
{
    return { { JMP::onInit, trafficFaceInit() + linkedTrafficKnobs() },
             { JMP::onControl, "function onControl(number, value)\n{\n}\n" },
             { JMP::onNoteOn, "function onNoteOn()\n{\n"
                              "    Globals.notes = Globals.notes + 1;\n"
                              "    if (Globals.keySwitch == 1)\n"
                              "        Engine.loadUserPreset(Globals.presetPath);\n}\n" } };
}

/** What request k sets: knobs as even hundredths (A telling the requests
    of a wave apart, the follower at 1 - A), a program and a tempo that name
    k, and one assignment of controller 1 + k % 100 to C. */
struct Values
{
    explicit Values (int k)
        : a (0.02 * (1 + k % 49)), b (0.02 * (1 + (k * 7 + 3) % 49)), c (0.02 * (1 + (k * 11 + 5) % 49)),
          program (programOf (k)), tempo (tempoOf (k)), controller (1 + k % 100)
    {
    }

    static int programOf (int k) { return 1000 + k; }
    static double tempoOf (int k) { return 40.0 + k % 200; }

    double of (int knob) const
    {
        const std::array<double, 4> all { a, b, c, 1.0 - a };
        return all[(size_t) knob];
    }

    double a, b, c;
    int program;
    double tempo;
    int controller;
};

void setTheKnobs (juce::ValueTree content, const Values& v)
{
    for (int i = 0; i < trafficKnobs().size(); ++i)
        if (auto knob = content.getChildWithProperty ("id", trafficKnobs()[i]); knob.isValid())
            knob.setProperty ("value", v.of (i), nullptr);
}

/** Replaces the assignments a state or a preset holds with the one of v. */
void setTheAssignment (juce::ValueTree tree, const Values& v)
{
    auto midi = tree.getOrCreateChildWithName ("MidiAutomation", nullptr);
    midi.removeAllChildren (nullptr);

    juce::ValueTree entry ("Controller");
    entry.setProperty ("Controller", v.controller, nullptr);
    entry.setProperty ("Processor", "Face", nullptr);
    entry.setProperty ("MacroIndex", -1, nullptr);
    entry.setProperty ("Start", 0.0, nullptr);
    entry.setProperty ("End", 1.0, nullptr);
    entry.setProperty ("FullStart", 0.0, nullptr);
    entry.setProperty ("FullEnd", 1.0, nullptr);
    entry.setProperty ("Attribute", 2, nullptr);
    entry.setProperty ("Inverted", false, nullptr);
    midi.appendChild (entry, nullptr);
}

/** Request k's state, as a host keeps it, and its preset on disk. */
struct Request
{
    Request (int k, const juce::ValueTree& baseState, const juce::ValueTree& basePreset, const juce::File& folder)
        : id (k), values (k), preset (folder.getChildFile ("Request" + juce::String (k) + ".preset"))
    {
        auto state = baseState.createCopy();
        setTheKnobs (FacePlugin::faceValues (state), values);
        setTheAssignment (state, values);
        state.setProperty ("Program", values.program, nullptr);
        state.setProperty ("HostTempo", values.tempo, nullptr);
        block = FacePlugin::blockOf (state);

        auto tree = basePreset.createCopy();

        for (auto content : tree)
            setTheKnobs (content, values);

        setTheAssignment (tree, values);
        EXPECT_TRUE (preset.replaceWithText (UserPresetFiles::toFileText (tree)));
    }

    int id;
    Values values;
    juce::File preset;
    juce::MemoryBlock block;
};

enum class Road { hostThread, audioCallback, keySwitch, usersLoad, withinTheScriptLock };

const char* nameOf (Road r)
{
    switch (r)
    {
        case Road::hostThread:          return "a host thread's restore";
        case Road::audioCallback:       return "a restore inside an audio callback";
        case Road::keySwitch:           return "a key switch's load";
        case Road::usersLoad:           return "the user's load";
        case Road::withinTheScriptLock:
        default:                        return "a restore within a hold of the script lock";
    }
}

bool isARestore (Road r) { return r != Road::keySwitch && r != Road::usersLoad; }

/** The host's automation: odd hundredths above a half. */
float automationsValue (juce::Random& r) { return 0.01f * (float) (2 * r.nextInt ({ 25, 49 }) + 1); }

double inTheSave (const juce::ValueTree& state, const juce::String& knob)
{
    return (double) FacePlugin::faceValues (state).getChildWithProperty ("id", knob).getProperty ("value", -1.0);
}

/** The controllers of the assignments a save holds. */
std::vector<int> controllersIn (const juce::ValueTree& state)
{
    std::vector<int> numbers;

    for (const auto& entry : state.getChildWithName ("MidiAutomation"))
        numbers.push_back ((int) entry.getProperty ("Controller", -1));

    return numbers;
}

/** The face holds one request of the wave, whose knobs, assignment and (for
    a restore) program and tempo the save holds; after a preset's load the
    save's program and tempo are one request's. Message thread, road idle. */
void expectTheFirstStepsOfTheOneHeld (FacePlugin& p, HostCopy& host, const std::vector<Request>& wave,
                                      const std::array<Road, requestsInAWave>& roads)
{
    constexpr double tolerance = 1.0e-5;
    const auto save = p.state();
    const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);
    const auto a = (double) p.component<FaceComponent> ("A").getValue();
    const Request* held = nullptr;
    juce::String asked;

    for (size_t i = 0; i < wave.size(); ++i)
    {
        asked << nameOf (roads[i]) << " " << wave[i].values.a << ", ";

        if (std::abs (wave[i].values.a - a) < tolerance)
            held = &wave[i];
    }

    ASSERT_NE (held, nullptr) << "A at " << a << " is the value of none of the last wave's requests: " << asked;

    const auto road = roads[(size_t) (held - wave.data())];
    SCOPED_TRACE ("the request held: " + std::string (nameOf (road)));

    for (int i = 0; i < trafficKnobs().size(); ++i)
    {
        const auto& name = trafficKnobs()[i];
        SCOPED_TRACE ("knob " + name);
        const auto expected = held->values.of (i);

        EXPECT_NEAR ((double) p.component<FaceComponent> (name.toRawUTF8()).getValue(), expected, tolerance) << "the knob";

        if (auto* slider = onTheFace<juce::Slider> (p, name))
            EXPECT_NEAR (slider->getValue(), expected, tolerance) << "the live face";
        else
            ADD_FAILURE() << "no knob on the live face";

        EXPECT_NEAR ((double) host.parameters[(size_t) i]->getValue(), expected, tolerance) << "the host's parameter";
        EXPECT_NEAR (inTheSave (save, name), expected, tolerance) << "the save";
    }

    EXPECT_EQ (controllersIn (save), std::vector<int> { held->values.controller }) << "the save's assignments";

    const auto program = (int) save.getProperty ("Program", -1);
    const auto tempo = (double) save.getProperty ("HostTempo", -1.0);

    if (isARestore (road))
    {
        EXPECT_EQ (program, held->values.program) << "the save's program";
        EXPECT_EQ (tempo, held->values.tempo) << "the save's tempo";
    }
    else
    {
        EXPECT_EQ (tempo, Values::tempoOf (program - Values::programOf (0)))
            << "the save's program " << program << " and tempo " << tempo << " of one restore";
    }
}

void runTheWaves()
{
    constexpr int rounds = 30;

    FacePlugin p (switchingFace());
    ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
    const PrivateTempFolder folder;
    p.plugin->setUserPresetFolder (folder.get());
    auto& presets = p.plugin->getUserPresetHandler();

    const TrafficStart start (p, [] (const char*) {});
    const auto basePreset = UserPresetFiles::createPresetTree (*p.plugin, p.plugin->getRootContainer());
    HostCopy host (p, trafficKnobs());

    for (auto* parameter : host.parameters)
        ASSERT_NE (parameter, nullptr);

    HostsAudio hostsAudio;
    p.plugin->setPlayHead (&hostsAudio.playHead);
    hostsAudio.midi.ensureSize (256);
    AudioBlocks audioBlocks;
    std::atomic<const juce::MemoryBlock*> restoreInTheCallback { nullptr };
    std::atomic<bool> noteInTheCallback { false }, automating { false }, saving { true };
    std::atomic<int> round { -1 }, wave { -1 };
    juce::Random automationValues (83);

    const Watchdog watchdog ("every road that sets the first steps at once", 600, [&]
    {
        return "round " + std::to_string (round.load()) + ", wave " + std::to_string (wave.load()) + ", blocks "
               + std::to_string (audioBlocks.blocks.load());
    });

    Loop audio ([&]
    {
        hostsAudio.buffer.clear();
        hostsAudio.midi.clear();

        {
            const ScopedHostAudioCallback inTheCall;
            const ScopedAllocationCounter counter;

            if (automating.load())
                host.set (automationValues.nextInt (3), automationsValue (automationValues));

            if (auto* block = restoreInTheCallback.exchange (nullptr))
                p.plugin->setStateInformation (block->getData(), (int) block->getSize());

            hostsAudio.midi.addEvent (juce::MidiMessage::controllerEvent (1, unassignedController, automationValues.nextInt (128)), 0);

            if (noteInTheCallback.exchange (false))
                hostsAudio.midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.8f), 1);

            p.plugin->processBlock (hostsAudio.buffer, hostsAudio.midi);
            audioBlocks.count (counter);
        }

        std::this_thread::yield();
    });

    std::thread saver ([&]
    {
        juce::MemoryBlock block;

        while (saving.load())
        {
            p.plugin->getStateInformation (block);
            std::this_thread::yield();
        }
    });

    juce::Random order (89);

    for (int r = 0; r < rounds; ++r)
    {
        round.store (r);
        SCOPED_TRACE ("round " + std::to_string (r));
        std::vector<Request> last;
        std::array<Road, requestsInAWave> roads { Road::hostThread, Road::audioCallback, Road::keySwitch, Road::usersLoad,
                                                  Road::withinTheScriptLock };

        for (int w = 0; w < numWaves; ++w)
        {
            wave.store (w);
            std::vector<Request> requests;

            for (int j = 0; j < requestsInAWave; ++j)
                requests.emplace_back ((r * numWaves + w) * requestsInAWave + j, start.restored, basePreset, folder.get());

            for (int j = requestsInAWave - 1; j > 0; --j)
                std::swap (roads[(size_t) j], roads[(size_t) order.nextInt (j + 1)]);

            std::array<int, requestsInAWave> delays {};

            for (auto& d : delays)
                d = order.nextInt (200);

            const auto indexOf = [&] (Road road)
            {
                for (size_t j = 0; j < roads.size(); ++j)
                    if (roads[j] == road)
                        return j;

                return size_t { 0 };
            };

            const auto requestOf = [&] (Road road) -> const Request& { return requests[indexOf (road)]; };
            const auto delayOf = [&] (Road road) { return delays[indexOf (road)]; };

            {
                const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);
                auto* globals = p.plugin->getGlobalVariableObject();
                globals->setProperty ("presetPath", requestOf (Road::keySwitch).preset.getFullPathName());
                globals->setProperty ("keySwitch", 1);
            }

            std::atomic<bool> go { false };
            std::vector<std::thread> threads;

            const auto afterTheStart = [&go] (int delay)
            {
                while (! go.load())
                    std::this_thread::yield();

                for (int i = 0; i < delay; ++i)
                    std::this_thread::yield();
            };

            // The host's automation meets the first wave only.
            automating.store (w == 0);

            threads.emplace_back ([&, request = &requestOf (Road::hostThread), delay = delayOf (Road::hostThread)]
            {
                afterTheStart (delay);
                p.plugin->setStateInformation (request->block.getData(), (int) request->block.getSize());
                host.readBack();
            });

            threads.emplace_back ([&, request = &requestOf (Road::withinTheScriptLock), delay = delayOf (Road::withinTheScriptLock)]
            {
                afterTheStart (delay);
                const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);
                p.plugin->setStateInformation (request->block.getData(), (int) request->block.getSize());
            });

            threads.emplace_back ([&, request = &requestOf (Road::audioCallback), delay = delayOf (Road::audioCallback)]
            {
                afterTheStart (delay);
                restoreInTheCallback.store (&request->block);
            });

            threads.emplace_back ([&, delay = delayOf (Road::keySwitch)]
            {
                afterTheStart (delay);
                noteInTheCallback.store (true);
            });

            go.store (true);

            for (int i = 0; i < delayOf (Road::usersLoad); ++i)
                std::this_thread::yield();

            EXPECT_TRUE (presets.loadUserPreset (requestOf (Road::usersLoad).preset));

            for (auto& t : threads)
                t.join();

            automating.store (false);

            while (restoreInTheCallback.load() != nullptr || noteInTheCallback.load())
            {
                pumpMessages();
                std::this_thread::yield();
            }

            untilMoreBlocks (audioBlocks, 2);

            for (auto* parameter : host.parameters)
                parameter->deliverPendingReport();

            pumpMessages();

            if (w == numWaves - 1)
                last = std::move (requests);
        }

        {
            const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);
            p.plugin->getGlobalVariableObject()->setProperty ("keySwitch", 0);
        }

        untilTheRoadIsIdle (p, host, "round " + std::to_string (r), trafficKnobs());
        expectTheFirstStepsOfTheOneHeld (p, host, last, roads);
    }

    saving.store (false);
    saver.join();
    p.plugin->setPlayHead (nullptr);
    EXPECT_EQ (audioBlocks.onTheHeap.load(), 0u) << audioBlocks.describe();
}
} // namespace

TEST (TheFirstStepsOfTheRequestHeld, OfEveryRoadAtOnceTheSaveHoldsTheProgramTempoAndAssignmentOfTheFaceHeld)
{
    runTheWaves();
}

} // namespace taiv::test::theFirstStepsOfTheRequestHeld
