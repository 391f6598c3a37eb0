// Every road that sets the whole face against every mover of its knobs,
// round after round with fixed seeds: the user's loads of preset files on
// the message thread and on a thread of its own, host restores on two host
// threads (one within a hold of the script lock) and inside audio callbacks,
// a key switch's load at a note, and compiles; beside the first wave of each
// round the user's drags and the script's timer on the message thread, the
// host's moves on its thread and its automation inside its process call, and
// the loader's script tasks. Once the road is idle after the second wave,
// the face, the live face, the host's parameters, the script's last
// callbacks, the save and the preset named hold one request of that wave,
// and the program and tempo of the newest restore. Then a move of A asked
// while a restore or a pick waits (and the loader's set of A asked after it,
// kept beside it; in the disabled test also its sets made as the road is let
// go) holds with its follower, and every knob agrees everywhere. The host saves all along; no audio block touches the heap.
#include "controller/SampleManager.h"
#include "controller/UserPresetHandler.h"
#include "core/threads/HostAudioCallback.h"
#include "core/threads/JavascriptThreadPool.h"
#include "core/threads/LockHelpers.h"
#include "core/threads/PooledUIUpdater.h"
#include "core/threads/SampleThreadPool.h"
#include "plugin/UserPresetFiles.h"
#include "tests/plugin/FacePlugin.h"
#include "tests/plugin/TrafficFixtures.h"
#include "tests/plugin/WavesOfWholeRequests.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/PrivateTempFolder.h"
#include "tests/support/Watchdog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace taiv::test::theLastRequestHoldsWholeBesideEveryMover
{
namespace
{
using FaceComponent = ScriptingApi::Content::ScriptComponent;
using wholeRequests::tolerance;

constexpr int knobA = 0;

/** The linked traffic knobs, a script timer (ticked by hand) that moves A,
    B and C asking for each callback, and a note-on that loads the preset at
    Globals.presetPath while Globals.keySwitch is 1. */
FacePlugin::Callbacks switchingFaceWithATimer()
{
    return { { JMP::onInit, trafficFaceInit() + linkedTrafficKnobs() + trafficTimer (true, true) },
             { JMP::onControl, "function onControl(number, value)\n{\n}\n" },
             { JMP::onNoteOn, "function onNoteOn()\n{\n"
                              "    Globals.notes = Globals.notes + 1;\n"
                              "    if (Globals.keySwitch == 1)\n"
                              "        Engine.loadUserPreset(Globals.presetPath);\n}\n" } };
}

/** Request k's knobs, and in its state a program and a tempo of its own,
    which no load sets. */
struct KnobsProgramAndTempo : public wholeRequests::KnobsOfARequest
{
    explicit KnobsProgramAndTempo (int k) : KnobsOfARequest (k), program (1 + k), tempo (60.0 + k % 120) {}

    void alsoSetInTheState (juce::ValueTree state) const
    {
        state.setProperty ("Program", program, nullptr);
        state.setProperty ("HostTempo", tempo, nullptr);
    }

    void alsoSetInThePreset (juce::ValueTree) const {}

    int program;
    double tempo;
};

using Request = wholeRequests::WholeRequest<KnobsProgramAndTempo>;

/** The ways a wave asks for its requests, one of each. */
enum class Road
{
    hostThread,
    secondHostThreadWithinTheScriptLock,
    audioCallback,
    keySwitch,
    usersLoad,
    usersLoadOnAThreadOfItsOwn
};

constexpr int numRoads = 6;
using Roads = std::array<Road, numRoads>;

const char* nameOf (Road r)
{
    switch (r)
    {
        case Road::hostThread:                          return "a host thread's restore";
        case Road::secondHostThreadWithinTheScriptLock: return "a second host thread's restore within a hold of the script lock";
        case Road::audioCallback:                       return "a restore inside an audio callback";
        case Road::keySwitch:                           return "a key switch's load";
        case Road::usersLoad:                           return "the user's load on the message thread";
        case Road::usersLoadOnAThreadOfItsOwn:
        default:                                        return "the user's load on a thread of its own";
    }
}

bool isARestore (Road r)
{
    return r == Road::hostThread || r == Road::secondHostThreadWithinTheScriptLock || r == Road::audioCallback;
}

/** Who moves A last in a round, while a restore or a pick waits. */
enum class LastMover { usersDrag, hostThread, automation, scriptsTimer };

const char* nameOf (LastMover m)
{
    switch (m)
    {
        case LastMover::usersDrag:    return "the user's drag";
        case LastMover::hostThread:   return "the host on a thread of its own";
        case LastMover::automation:   return "the host's automation inside its process call";
        case LastMover::scriptsTimer:
        default:                      return "the script's timer";
    }
}

/** What the test's threads share with its audio thread and its watchdog. */
struct Traffic
{
    std::atomic<const juce::MemoryBlock*> restoreInTheCallback { nullptr };
    std::atomic<bool> noteInTheCallback { false }, transportRunning { false }, automating { false }, saving { true },
        compiling { false };
    std::atomic<float> automationOfA { -1.0f };
    std::atomic<int> round { -1 }, wave { -1 }, phase { 0 }, compilesAsked { 0 };
    AudioBlocks audioBlocks;

    std::string describe() const
    {
        return "round " + std::to_string (round.load()) + ", wave " + std::to_string (wave.load()) + ", phase "
               + std::to_string (phase.load()) + ", blocks " + std::to_string (audioBlocks.blocks.load()) + ", compiles "
               + std::to_string (compilesAsked.load());
    }

    /** A compile, unless one runs. Message thread. */
    void askACompile (FacePlugin& p)
    {
        if (! compiling.exchange (true))
        {
            ++compilesAsked;
            p.script().compileScript ([this] (const JavascriptProcessor::SnippetResult&) { compiling.store (false); });
        }
    }

    /** Until the compile asked ran, the message thread pumped. */
    void untilTheCompileRan() const
    {
        while (compiling.load())
        {
            pumpMessages();
            std::this_thread::yield();
        }
    }
};

/** Until the loader's script tasks ran, the message thread pumped. */
void untilTheLoaderRan (const LoadersScriptTasks& loader)
{
    while (loader.isQueued() || loader.isRunning())
    {
        pumpMessages();
        std::this_thread::yield();
    }
}

/** One move of the message thread's in the first wave: a tick of the
    script's timer, or the user's drag of A (mostly) or of B or C; then the
    updater's tick, which runs what changed() asked. */
void aMoveOfTheMessageThread (FacePlugin& p, int i, int r, juce::Random& values)
{
    if ((i + r) % 3 == 2)
        tickTheTrafficTimer (p);
    else if (auto* slider = onTheFace<juce::Slider> (p, trafficKnobs()[values.nextInt (4) == 0 ? 1 + values.nextInt (2) : knobA]))
        slider->setValue (plugInValue (values), juce::sendNotificationSync);

    p.plugin->getGlobalUIUpdater()->timerCallback();
}

/** Everything the wave's requests set agrees with one of them: the
    component, the live face, the host's parameter, the script's last
    callback, the save, the preset named on the handler and in the save; the
    program and tempo are those of that request where it is a restore, and of
    one of the wave's restores where it is a load (the newest restore's,
    which a newer load leaves). Message thread, the road idle; the request
    held, null where none. */
const Request* expectOneRequestWhole (FacePlugin& p, HostCopy& host, const std::vector<Request>& wave, const Roads& roads,
                                      const juce::File& folder)
{
    const auto save = p.state();
    const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);
    const auto a = (double) p.component<FaceComponent> ("A").getValue();
    juce::String asked;
    const auto* held = wholeRequests::theRequestHeld (a, wave, roads, asked);

    if (held == nullptr)
    {
        ADD_FAILURE() << "A at " << a << " is the value of none of the last wave's requests: " << asked
                      << "; everywhere: " << wholeRequests::whatEveryKnobHolds (p, host, save);
        return nullptr;
    }

    const auto heldRoad = roads[(size_t) (held - wave.data())];
    SCOPED_TRACE (juce::String ("the request held: ") + nameOf (heldRoad) + "; asked: " + asked);

    wholeRequests::expectTheKnobsOf (p, host, held->values, save, true);

    EXPECT_EQ (p.plugin->getUserPresetHandler().getCurrentlyLoadedFile().getFileName(), held->preset.getFileName()) << "the preset named";
    EXPECT_EQ (save.getProperty ("UserPreset").toString(), UserPresetFiles::toStateReference (held->preset, folder))
        << "the preset the save names";

    const auto program = (int) save.getProperty ("Program");
    const auto tempo = (double) save.getProperty ("HostTempo");

    if (isARestore (heldRoad))
    {
        EXPECT_EQ (program, held->values.program) << "the program of the restore held";
        EXPECT_NEAR (tempo, held->values.tempo, tolerance) << "the tempo of the restore held";
        return held;
    }

    const auto ofARestore = std::find_if (wave.begin(), wave.end(), [&] (const Request& q)
    {
        return isARestore (roads[(size_t) (&q - wave.data())]) && q.values.program == program;
    });

    if (ofARestore == wave.end())
    {
        ADD_FAILURE() << "the program " << program << " is that of none of the last wave's restores";
        return held;
    }

    EXPECT_NEAR (tempo, ofARestore->values.tempo, tolerance) << "the tempo of the restore whose program holds";
    return held;
}

/** The round's last value of A, the waves over: a restore of the request
    held (on a host's thread, read back there) or a pick of its preset is
    asked on a busy road; once it is on its way the round's last mover moves
    A, and the loader sets A after it at once on its thread, before the road
    is let go or as it is; the value asked last holds with its follower and
    every knob agrees everywhere. Message thread. */
void expectTheMoveOfAAskedLastToHold (FacePlugin& p, HostCopy& host, Traffic& traffic, const Request& held, int r,
                                      bool theLoaderAsTheRoadIsLetGo)
{
    auto& pool = p.plugin->getJavascriptThreadPool();
    const auto mover = (LastMover) (r % 4);
    // The timer's tick takes its place as it is asked and sets A as it runs,
    // after the task: no set is asked after it.
    const auto aRestore = (r / 4) % 2 == 0, theLoaderAfterIt = (r / 8) % 2 == 1 && mover != LastMover::scriptsTimer;

    // Otherwise the loader sets A as the road is let go, beside the set of
    // the move kept for the task as the task ends: its sets were asked last.
    const auto theLoaderAsTheTaskEnds = theLoaderAsTheRoadIsLetGo && ! theLoaderAfterIt && mover != LastMover::scriptsTimer;
    const auto before = held.values.a;

    // Seeds next to each other draw the same first value. A value A holds
    // already is no move: the host's, sent again beside the task, is its
    // repeat and gives way to the task.
    auto values = roundsRandom (700 + r);
    values.nextInt();
    auto v = 0.0f;

    do
        v = mover == LastMover::usersDrag ? plugInValue (values) : hostValue (values);
    while (std::abs ((double) v - before) < 1.0e-3);

    auto w = 0.0f;

    do
        w = plugInValue (values);
    while (std::abs ((double) w - before) < 1.0e-3 || std::abs (w - v) < 1.0e-3f);

    std::string what = std::string (nameOf (mover)) + (aRestore ? " while a restore waits" : " while a pick waits")
                       + (theLoaderAfterIt ? ", the loader's set after it" : "")
                       + (theLoaderAsTheTaskEnds ? ", the loader's sets as the road is let go" : "");
    SCOPED_TRACE (what);
    std::thread restoring;
    auto expected = (double) v;
    std::optional<int> ticksBefore;

    {
        BusyRoad busy (p);

        if (aRestore)
            restoring = std::thread ([&p, &host, &held]
            {
                p.plugin->setStateInformation (held.block.getData(), (int) held.block.getSize());
                host.readBack();
            });
        else
            p.plugin->getUserPresetHandler().loadUserPreset (held.preset);

        while (! pool.isAControlValueTaskOnItsWay())
            std::this_thread::yield();

        switch (mover)
        {
            case LastMover::usersDrag:
                if (auto* slider = onTheFace<juce::Slider> (p, "A"))
                    slider->setValue (v, juce::sendNotificationSync);
                else
                    ADD_FAILURE() << "no knob A on the live face";
                break;

            case LastMover::hostThread:
                std::thread ([&host, v] { host.set (knobA, v); }).join();
                break;

            case LastMover::automation:
                traffic.automationOfA.store (v);

                while (traffic.automationOfA.load() >= 0.0f)
                    std::this_thread::yield();
                break;

            case LastMover::scriptsTimer:
            default:
                ticksBefore = global (p, "ticks");
                tickTheTrafficTimer (p);
                break;
        }

        if (theLoaderAfterIt)
        {
            const auto indexOfA = p.content().getComponentWithName ("A")->getIndexInContent();
            LoadersScriptTasks loader (p, 900 + r, 1, [indexOfA, w] (juce::Random&) { return std::pair { indexOfA, w }; });
            p.plugin->getSampleManager().getGlobalSampleThreadPool().addJob (&loader);

            while (loader.isQueued() || loader.isRunning())
                std::this_thread::yield();

            expected = (double) w;
        }

        busy.release();

        if (theLoaderAsTheTaskEnds)
        {
            const auto indexOfA = p.content().getComponentWithName ("A")->getIndexInContent();
            const auto seed = 950 + r;
            LoadersScriptTasks loader (p, seed, 3, [indexOfA] (juce::Random& loaders) { return std::pair { indexOfA, plugInValue (loaders) }; });

            // The loader's values as its job draws them.
            auto loaders = roundsRandom (seed);

            for (int i = 0; i < loader.count; ++i)
                expected = (double) plugInValue (loaders);

            // The task, let go, begins its load, which cancels a job queued
            // before it: added again, as a loader would, until it ran.
            while (! loader.began.load())
            {
                loader.resetJob();
                p.plugin->getSampleManager().getGlobalSampleThreadPool().addJob (&loader);

                while (loader.isQueued() || loader.isRunning())
                    std::this_thread::yield();
            }
        }

        if (restoring.joinable())
            restoring.join();
    }

    untilTheRoadIsIdle (p, host, "the last move of round " + std::to_string (r), trafficKnobs());

    // The tick's callback waits in the road's queue behind the task and runs
    // after it: its value is set last. A tick that met the script lock held
    // elsewhere is skipped and sets nothing.
    if (ticksBefore.has_value())
    {
        const auto ticks = global (p, "ticks");
        EXPECT_LE (ticks, *ticksBefore + 1) << "the timer's ticks";

        expected = ticks == *ticksBefore + 1 ? 0.02 * (1 + (ticks * 5) % 49) : before;
    }

    {
        const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);
        EXPECT_NEAR ((double) p.component<FaceComponent> ("A").getValue(), expected, tolerance) << "A, asked last";
    }

    expectEveryTrafficKnobAgrees (p, host);
}

/** 48 rounds of two waves, one request on every road in each; the roads'
    order and delays seeded 83, the audio's automation 89, the host thread's
    moves 97 + the round, the user's drags 300 + the round, the loader's
    tasks 100 + the round. A compile asked in the first wave in one round of
    four, in the second in another. The key switch's note is the start of
    the host's transport (its MIDI goes unheard). Where told, the loader also
    sets A as the road is let go after the round's last move. */
void runTheRounds (bool theLoaderAsTheRoadIsLetGo)
{
    constexpr int rounds = 48, numWaves = 2, messageMoves = 8, hostMoves = 40, loaderTasks = 3;

    FacePlugin p (switchingFaceWithATimer());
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
    Traffic traffic;
    juce::Random automationValues (89);

    const Watchdog watchdog ("every road that sets the whole face against every mover", 900, [&traffic] { return traffic.describe(); });

    // The host saves on a thread of its own all along.
    std::thread saver ([&]
    {
        juce::MemoryBlock block;

        while (traffic.saving.load())
        {
            p.plugin->getStateInformation (block);
            std::this_thread::yield();
        }
    });

    Loop audio ([&, transportBlocks = 0] () mutable
    {
        hostsAudio.buffer.clear();
        hostsAudio.midi.clear();

        {
            const ScopedHostAudioCallback inTheCall;
            const ScopedAllocationCounter counter;

            if (traffic.automating.load())
                host.set (automationValues.nextInt (3), wholeRequests::automationsValue (automationValues));

            if (const auto v = traffic.automationOfA.load(); v >= 0.0f)
            {
                host.set (knobA, v);
                traffic.automationOfA.store (-1.0f);
            }

            if (auto* block = traffic.restoreInTheCallback.exchange (nullptr))
                p.plugin->setStateInformation (block->getData(), (int) block->getSize());

            // The host's MIDI goes unheard: its transport's start is the
            // script's note. Four blocks playing and four stopped, as a start
            // shorter than a block the engine renders goes unheard.
            if (transportBlocks == 0 && traffic.noteInTheCallback.exchange (false))
                transportBlocks = 8;

            hostsAudio.playHead.info.setIsPlaying (transportBlocks > 4);

            if (transportBlocks > 0)
                traffic.transportRunning.store (--transportBlocks > 0);

            p.plugin->processBlock (hostsAudio.buffer, hostsAudio.midi);
            traffic.audioBlocks.count (counter);
        }

        std::this_thread::yield();
    });

    juce::Random order (83);

    for (int r = 0; r < rounds; ++r)
    {
        traffic.round.store (r);
        SCOPED_TRACE ("round " + std::to_string (r));
        std::vector<Request> last;
        Roads roads { Road::hostThread, Road::secondHostThreadWithinTheScriptLock, Road::audioCallback,
                      Road::keySwitch,  Road::usersLoad,                           Road::usersLoadOnAThreadOfItsOwn };
        std::optional<LoadersScriptTasks> loader;
        loader.emplace (p, 100 + r, loaderTasks, plugInValuesOfA (p));
        auto dragValues = roundsRandom (300 + r);
        const auto compileInWave = r % 4 == 1 ? 0 : r % 4 == 3 ? 1 : -1;

        for (int w = 0; w < numWaves; ++w)
        {
            traffic.wave.store (w);
            traffic.phase.store (1);
            const auto besideTheMovers = w == 0;
            std::vector<Request> requests;

            for (int j = 0; j < numRoads; ++j)
                requests.emplace_back ((r * numWaves + w) * numRoads + j, start.restored, basePreset, folder.get());

            std::array<int, numRoads> delays {};
            wholeRequests::drawTheRoadsAndDelays (roads, delays, order);
            const auto movesBeforeTheLoad = order.nextInt (messageMoves + 1);

            const auto requestOf = [&] (Road road) -> const Request& { return requests[wholeRequests::placeOf (roads, road)]; };
            const auto delayOf = [&] (Road road) { return delays[wholeRequests::placeOf (roads, road)]; };

            wholeRequests::keySwitchTo (p, requestOf (Road::keySwitch).preset);

            std::atomic<bool> go { false };
            std::vector<std::thread> threads;

            const auto afterTheStart = [&go] (int delay)
            {
                while (! go.load())
                    std::this_thread::yield();

                for (int i = 0; i < delay; ++i)
                    std::this_thread::yield();
            };

            // The first wave meets every mover; the second is asked after their last moves.
            traffic.automating.store (besideTheMovers);

            if (besideTheMovers)
            {
                threads.emplace_back ([&, seed = 97 + r]
                {
                    auto values = roundsRandom (seed);
                    afterTheStart (0);

                    for (int i = 0; i < hostMoves; ++i)
                    {
                        host.set (values.nextInt (3), wholeRequests::hostThreadsValue (values));
                        std::this_thread::yield();
                    }
                });

                threads.emplace_back ([&]
                {
                    afterTheStart (0);
                    p.plugin->getSampleManager().getGlobalSampleThreadPool().addJob (&*loader);
                });
            }

            threads.emplace_back ([&, request = &requestOf (Road::hostThread), delay = delayOf (Road::hostThread)]
            {
                afterTheStart (delay);
                p.plugin->setStateInformation (request->block.getData(), (int) request->block.getSize());
                host.readBack();
            });

            threads.emplace_back ([&, request = &requestOf (Road::secondHostThreadWithinTheScriptLock),
                                   delay = delayOf (Road::secondHostThreadWithinTheScriptLock)]
            {
                afterTheStart (delay);
                const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);
                p.plugin->setStateInformation (request->block.getData(), (int) request->block.getSize());
            });

            threads.emplace_back ([&, request = &requestOf (Road::audioCallback), delay = delayOf (Road::audioCallback)]
            {
                afterTheStart (delay);
                traffic.restoreInTheCallback.store (&request->block);
            });

            threads.emplace_back ([&, delay = delayOf (Road::keySwitch)]
            {
                afterTheStart (delay);
                traffic.transportRunning.store (true);
                traffic.noteInTheCallback.store (true);
            });

            threads.emplace_back ([&, request = &requestOf (Road::usersLoadOnAThreadOfItsOwn), delay = delayOf (Road::usersLoadOnAThreadOfItsOwn)]
            {
                afterTheStart (delay);
                EXPECT_TRUE (presets.loadUserPreset (request->preset));
            });

            go.store (true);

            if (compileInWave == w)
                traffic.askACompile (p);

            if (besideTheMovers)
                for (int i = 0; i < movesBeforeTheLoad; ++i)
                    aMoveOfTheMessageThread (p, i, r, dragValues);

            for (int i = 0; i < delayOf (Road::usersLoad); ++i)
                std::this_thread::yield();

            EXPECT_TRUE (presets.loadUserPreset (requestOf (Road::usersLoad).preset));

            if (besideTheMovers)
                for (int i = movesBeforeTheLoad; i < messageMoves; ++i)
                    aMoveOfTheMessageThread (p, i, r, dragValues);

            for (auto& t : threads)
                t.join();

            traffic.automating.store (false);

            // Until the audio thread took its two and the loader ran its
            // tasks: the movers' last moves stay behind the second wave.
            while (traffic.restoreInTheCallback.load() != nullptr || traffic.noteInTheCallback.load() || traffic.transportRunning.load())
            {
                pumpMessages();
                std::this_thread::yield();
            }

            untilTheLoaderRan (*loader);

            if (besideTheMovers)
                traffic.untilTheCompileRan();

            untilMoreBlocks (traffic.audioBlocks, 2);

            for (auto* parameter : host.parameters)
                parameter->deliverPendingReport();

            pumpMessages();

            if (w == numWaves - 1)
                last = std::move (requests);
        }

        traffic.phase.store (2);
        endTheKeySwitch (p);
        traffic.untilTheCompileRan();
        untilTheRoadIsIdle (p, host, "round " + std::to_string (r), trafficKnobs());
        EXPECT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();

        const auto* held = expectOneRequestWhole (p, host, last, roads, folder.get());

        if (held == nullptr)
            continue;


        // The host reads its parameters back after its restores, as a VST3 host does.
        host.readBack();
        traffic.phase.store (3);
        expectTheMoveOfAAskedLastToHold (p, host, traffic, *held, r, theLoaderAsTheRoadIsLetGo);
    }

    traffic.saving.store (false);
    saver.join();
    audio.join();
    p.plugin->setPlayHead (nullptr);
    EXPECT_GT (traffic.compilesAsked.load(), 0);
    EXPECT_GT (global (p, "notes"), 0) << "the key switch's notes";
    EXPECT_EQ (traffic.audioBlocks.onTheHeap.load(), 0u) << traffic.audioBlocks.describe();
}
} // namespace

// A restore within a hold of the script lock once ran at once beside a
// timer's tick queued before it, which then set the knobs over the last wave.
TEST (TheLastRequestHoldsWholeBesideEveryMover, OneRequestOfTheLastWaveHoldsWholeAndAMoveAskedLastHoldsAfterIt)
{
    runTheRounds (false);
}

// The loader's sets of A made as the road is let go, beside the set of the
// move kept for the task as the task ends, asked after that move.
TEST (TheLastRequestHoldsWholeBesideEveryMover, TheLoadersLastSetAsTheRoadIsLetGoHolds)
{
    runTheRounds (true);
}

} // namespace taiv::test::theLastRequestHoldsWholeBesideEveryMover
