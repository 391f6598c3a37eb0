#pragma once

// What the traffic tests of every road that sets the whole face at once
// share: the face whose key switch loads at every note, the requests (their
// knobs' values, their states and presets), the roads a wave asks them on,
// the rounds of two waves each with the audio, the host's automation and its
// saves running all along, and what every knob of the request held holds.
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

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace taiv::test::wholeRequests
{
constexpr int numWaves = 2, requestsInAWave = 5;

/** The linked traffic knobs; every note-on loads the preset at
    Globals.presetPath while Globals.keySwitch is 1. */
inline FacePlugin::Callbacks switchingFace()
{
    return { { JMP::onInit, trafficFaceInit() + linkedTrafficKnobs() },
             { JMP::onControl, "function onControl(number, value)\n{\n}\n" },
             { JMP::onNoteOn, "function onNoteOn()\n{\n"
                              "    Globals.notes = Globals.notes + 1;\n"
                              "    if (Globals.keySwitch == 1)\n"
                              "        Engine.loadUserPreset(Globals.presetPath);\n}\n" } };
}

/** The knobs' values of request k: even hundredths (a host's are odd), A
    telling the requests of a wave apart, the follower at 1 - A. A test's
    request that sets more derives from it and says what else it sets in a
    state and in a preset. */
struct KnobsOfARequest
{
    explicit KnobsOfARequest (int k)
        : a (0.02 * (1 + k % 49)), b (0.02 * (1 + (k * 7 + 3) % 49)), c (0.02 * (1 + (k * 11 + 5) % 49))
    {
    }

    double of (int knob) const
    {
        const std::array<double, 4> all { a, b, c, 1.0 - a };
        return all[(size_t) knob];
    }

    void alsoSetInTheState (juce::ValueTree) const {}
    void alsoSetInThePreset (juce::ValueTree) const {}

    double a, b, c;
};

/** Sets the traffic knobs in an interface's values (a state's or a preset's). */
inline void setTheKnobs (juce::ValueTree content, const KnobsOfARequest& v)
{
    for (int i = 0; i < trafficKnobs().size(); ++i)
        if (auto knob = content.getChildWithProperty ("id", trafficKnobs()[i]); knob.isValid())
            knob.setProperty ("value", v.of (i), nullptr);
}

/** What one request sets: its state (naming its preset) as a host keeps it
    and its preset on disk, in the plug-in's folder of user presets. */
template <typename Values>
struct WholeRequest
{
    WholeRequest (int k, const juce::ValueTree& baseState, const juce::ValueTree& basePreset, const juce::File& folder)
        : id (k), values (k), preset (folder.getChildFile ("Request" + juce::String (k) + ".preset"))
    {
        auto state = baseState.createCopy();
        setTheKnobs (FacePlugin::faceValues (state), values);
        values.alsoSetInTheState (state);
        state.setProperty ("UserPreset", UserPresetFiles::toStateReference (preset, folder), nullptr);
        block = FacePlugin::blockOf (state);

        auto tree = basePreset.createCopy();

        for (auto content : tree)
            setTheKnobs (content, values);

        values.alsoSetInThePreset (tree);
        EXPECT_TRUE (preset.replaceWithText (UserPresetFiles::toFileText (tree)));
    }

    int id;
    Values values;
    juce::File preset;
    juce::MemoryBlock block;
};

/** The ways a wave asks for its requests, one of each. */
enum class Road { hostThread, audioCallback, keySwitch, usersLoad, withinTheScriptLock };

/** Which road took which request of a wave, in the wave's order. */
using Roads = std::array<Road, requestsInAWave>;

inline const char* nameOf (Road r)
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

/** Draws which road takes which request of a wave, and how long each waits
    after the start. */
template <typename RoadOfAWave, size_t numRoads>
void drawTheRoadsAndDelays (std::array<RoadOfAWave, numRoads>& roads, std::array<int, numRoads>& delays, juce::Random& order)
{
    for (int j = (int) numRoads - 1; j > 0; --j)
        std::swap (roads[(size_t) j], roads[(size_t) order.nextInt (j + 1)]);

    for (auto& d : delays)
        d = order.nextInt (200);
}

/** Where the road stands in its wave's order. */
template <typename RoadOfAWave, size_t numRoads>
size_t placeOf (const std::array<RoadOfAWave, numRoads>& roads, RoadOfAWave road)
{
    return (size_t) (std::find (roads.begin(), roads.end(), road) - roads.begin());
}

/** The key switch's preset, as the note's callback reads it. */
inline void keySwitchTo (FacePlugin& p, const juce::File& preset)
{
    const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);
    auto* globals = p.plugin->getGlobalVariableObject();
    globals->setProperty ("presetPath", preset.getFullPathName());
    globals->setProperty ("keySwitch", 1);
}

/** The host's values are odd hundredths: those of its thread below a
    half, those of its automation inside the process call above. */
inline float hostThreadsValue (juce::Random& r) { return 0.01f * (float) (2 * r.nextInt ({ 1, 25 }) + 1); }
inline float automationsValue (juce::Random& r) { return 0.01f * (float) (2 * r.nextInt ({ 25, 49 }) + 1); }

/** The knob's value in a saved state, -1 where it holds none. */
inline double inTheSave (const juce::ValueTree& state, const juce::String& knob)
{
    return (double) FacePlugin::faceValues (state).getChildWithProperty ("id", knob).getProperty ("value", -1.0);
}

constexpr double tolerance = 1.0e-5;

/** What every traffic knob holds on the component, the host's parameter,
    the script's last callback and the save, to tell where no request
    holds. Message thread, under the script lock. */
inline juce::String whatEveryKnobHolds (FacePlugin& p, HostCopy& host, const juce::ValueTree& save)
{
    using FaceComponent = ScriptingApi::Content::ScriptComponent;
    juce::String everywhere;

    for (int i = 0; i < trafficKnobs().size(); ++i)
    {
        const auto& name = trafficKnobs()[i];
        everywhere << name << ": knob " << (double) p.component<FaceComponent> (name.toRawUTF8()).getValue() << ", host "
                   << host.parameters[(size_t) i]->getValue() << ", callback "
                   << (double) p.plugin->getGlobalVariableObject()->getProperty (name.toRawUTF8()) << ", save "
                   << inTheSave (save, name) << "; ";
    }

    return everywhere;
}

/** The request of the wave whose A the face holds at a, null where none;
    asked gets each request's road (named by its nameOf) and A. */
template <typename Request, typename RoadsOfAWave>
const Request* theRequestHeld (double a, const std::vector<Request>& wave, const RoadsOfAWave& roads, juce::String& asked)
{
    const Request* held = nullptr;

    for (size_t i = 0; i < wave.size(); ++i)
    {
        asked << nameOf (roads[i]) << " " << wave[i].values.a << ", ";

        if (std::abs (wave[i].values.a - a) < tolerance)
            held = &wave[i];
    }

    return held;
}

/** Every traffic knob holds the request's value on the component, the live
    face, the host's parameter, the script's last callback (where asked)
    and the save. Message thread, under the script lock, the road idle. */
inline void expectTheKnobsOf (FacePlugin& p, HostCopy& host, const KnobsOfARequest& held, const juce::ValueTree& save,
                              bool theScriptsLastCallbackToo)
{
    using FaceComponent = ScriptingApi::Content::ScriptComponent;

    for (int i = 0; i < trafficKnobs().size(); ++i)
    {
        const auto& name = trafficKnobs()[i];
        SCOPED_TRACE ("knob " + name);
        const auto expected = held.of (i);

        EXPECT_NEAR ((double) p.component<FaceComponent> (name.toRawUTF8()).getValue(), expected, tolerance) << "the knob";

        if (auto* slider = onTheFace<juce::Slider> (p, name))
            EXPECT_NEAR (slider->getValue(), expected, tolerance) << "the live face";
        else
            ADD_FAILURE() << "no knob on the live face";

        EXPECT_NEAR ((double) host.parameters[(size_t) i]->getValue(), expected, tolerance) << "the host's parameter";

        if (theScriptsLastCallbackToo)
            EXPECT_NEAR ((double) p.plugin->getGlobalVariableObject()->getProperty (name.toRawUTF8()), expected, tolerance)
                << "the script's last callback";

        EXPECT_NEAR (inTheSave (save, name), expected, tolerance) << "the save";
    }
}

/** What a test's rounds run beside the roads they share: their watchdog's
    name, their count, the seeds of the audio's automation and of the
    roads' order and delays; the host thread's moves beside the first wave
    (none, or that many, seeded hostMovesSeed + the round) and where in its
    block the key switch's note falls. */
struct WavesOfRequests
{
    WavesOfRequests (const char* name, int numRounds, int seedOfTheAutomation, int seedOfTheOrder)
        : watchdogName (name), rounds (numRounds), automationSeed (seedOfTheAutomation), orderSeed (seedOfTheOrder)
    {
    }

    const char* watchdogName;
    int rounds, automationSeed, orderSeed;
    int hostMoves = 0, hostMovesSeed = 0, noteAt = 0;
};

/** Round after round, two waves of requests, each of one request on every
    road at once, the delays after the start drawn; the host's automation
    inside its process call meets the first wave only, the host saves on a
    thread of its own all along. What else the host does in every process
    call, after a restore there and before the note, inTheProcessCall(midi,
    automationValues) adds (audio thread); once the road is idle after a
    round, atTheRoundsEnd(p, host, lastWave, roads, folder) looks (message
    thread). At the end, no audio block touched the heap. */
template <typename Values, typename InTheProcessCall, typename AtTheRoundsEnd>
void runTheWaves (const WavesOfRequests& waves, InTheProcessCall&& inTheProcessCall, AtTheRoundsEnd&& atTheRoundsEnd)
{
    using Request = WholeRequest<Values>;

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
    juce::Random automationValues (waves.automationSeed);

    const Watchdog watchdog (waves.watchdogName, 600, [&]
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

            inTheProcessCall (hostsAudio.midi, automationValues);

            if (noteInTheCallback.exchange (false))
                hostsAudio.midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.8f), waves.noteAt);

            p.plugin->processBlock (hostsAudio.buffer, hostsAudio.midi);
            audioBlocks.count (counter);
        }

        std::this_thread::yield();
    });

    // The host saves on a thread of its own all along.
    std::thread saver ([&]
    {
        juce::MemoryBlock block;

        while (saving.load())
        {
            p.plugin->getStateInformation (block);
            std::this_thread::yield();
        }
    });

    juce::Random order (waves.orderSeed);

    for (int r = 0; r < waves.rounds; ++r)
    {
        round.store (r);
        SCOPED_TRACE ("round " + std::to_string (r));
        std::vector<Request> last;
        Roads roads { Road::hostThread, Road::audioCallback, Road::keySwitch, Road::usersLoad, Road::withinTheScriptLock };

        for (int w = 0; w < numWaves; ++w)
        {
            wave.store (w);
            std::vector<Request> requests;

            for (int j = 0; j < requestsInAWave; ++j)
                requests.emplace_back ((r * numWaves + w) * requestsInAWave + j, start.restored, basePreset, folder.get());

            std::array<int, requestsInAWave> delays {};
            drawTheRoadsAndDelays (roads, delays, order);

            const auto requestOf = [&] (Road road) -> const Request& { return requests[placeOf (roads, road)]; };
            const auto delayOf = [&] (Road road) { return delays[placeOf (roads, road)]; };

            keySwitchTo (p, requestOf (Road::keySwitch).preset);

            std::atomic<bool> go { false };
            std::vector<std::thread> threads;

            const auto afterTheStart = [&go] (int delay)
            {
                while (! go.load())
                    std::this_thread::yield();

                for (int i = 0; i < delay; ++i)
                    std::this_thread::yield();
            };

            // The first wave meets the host's moves; the second is asked after its last.
            automating.store (w == 0);

            if (w == 0 && waves.hostMoves > 0)
            {
                threads.emplace_back ([&, seed = waves.hostMovesSeed + r]
                {
                    auto values = roundsRandom (seed);
                    afterTheStart (0);

                    for (int i = 0; i < waves.hostMoves; ++i)
                    {
                        host.set (values.nextInt (3), hostThreadsValue (values));
                        std::this_thread::yield();
                    }
                });
            }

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

            // Until the audio thread took its two: the host's last moves stay behind the second wave.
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

        endTheKeySwitch (p);
        untilTheRoadIsIdle (p, host, "round " + std::to_string (r), trafficKnobs());
        atTheRoundsEnd (p, host, last, roads, folder.get());
    }

    saving.store (false);
    saver.join();
    p.plugin->setPlayHead (nullptr);
    EXPECT_EQ (audioBlocks.onTheHeap.load(), 0u) << audioBlocks.describe();
}

} // namespace taiv::test::wholeRequests
