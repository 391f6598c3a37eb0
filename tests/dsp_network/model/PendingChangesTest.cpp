// Parameter changes from threads that do not render a network: where and when
// they reach the node, that none is lost, and that the rendering thread pays
// no allocation for them. The blocks read plain fields the setters write, so
// under the thread sanitizer a change that met a block shows as a race.
#include "core/ids/NetworkTreeIds.h"
#include "core/threads/KillStateHandler.h"
#include "dsp_network/InterpretedNode.h"
#include "dsp_network/hosts/NetworkVoiceBlock.h"
#include "tests/dsp_network/support/BlockThread.h"
#include "tests/dsp_network/support/NodeHarness.h"
#include "tests/support/CountingAllocator.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <utility>

using namespace scriptnode;
using namespace scriptnode::test;

namespace
{
/** Four parameters "P0" .. "P3" (0 .. 1000) whose values its blocks add up:
    plain fields, as a real node keeps them. Each setter notes its thread and
    whether a block was running. Optionally its block sends 42 to its own
    first parameter, as a modulation on the audio thread would. */
struct RecordingObject
{
    static constexpr int NumParameters = 4;

    static const char* getDescription() { return "records its parameter changes"; }

    ~RecordingObject() { lastDestroyed.store (this); }

    void prepare (PrepareSpecs) {}

    // What the first parameter held when the node was reset or got an event.
    void reset() { valueAtReset = values[0]; }
    void handleEvent (taiv::TaivEvent&) { valueAtEvent = values[0]; }

    void process (ProcessBlockData&)
    {
        inBlock.store (true);

        for (auto v : values)
            sum += v;

        if (auto* m = modulation.load())
        {
            m->call (42.0);
            modulationArrivedAtOnce.store (values[0] == 42.0);
        }

        ++numBlocks;
        inBlock.store (false);
    }

    void processFrame (float*, int) {}

    void set (int index, double v)
    {
        // The address only: a call after the object died must not read it.
        if (this == lastDestroyed.load())
        {
            ++callsAfterDeath;
            return;
        }

        if (inBlock.load())
            ++setsDuringBlock;

        values[(size_t) index] = v;
        lastThread.store (juce::Thread::getCurrentThreadId());
        ++numSets;
    }

    void createParameters (juce::Array<ParameterSpec>& list)
    {
        const ParameterSpec::Callback setters[NumParameters] = {
            [] (void* o, double v) { static_cast<RecordingObject*> (o)->set (0, v); },
            [] (void* o, double v) { static_cast<RecordingObject*> (o)->set (1, v); },
            [] (void* o, double v) { static_cast<RecordingObject*> (o)->set (2, v); },
            [] (void* o, double v) { static_cast<RecordingObject*> (o)->set (3, v); }
        };

        for (int i = 0; i < NumParameters; ++i)
        {
            ParameterSpec p (i, "P" + juce::String (i), 0.0f, 1000.0f, 0.0f);
            p.setCallback (this, setters[i]);
            list.add (p);
        }
    }

    std::array<double, NumParameters> values {};
    double valueAtReset = -1.0, valueAtEvent = -1.0;
    double sum = 0.0;
    int numBlocks = 0;
    std::atomic<bool> inBlock { false };
    std::atomic<int> setsDuringBlock { 0 }, numSets { 0 };
    std::atomic<juce::Thread::ThreadID> lastThread { nullptr };
    std::atomic<parameter::dynamic_base*> modulation { nullptr };
    std::atomic<bool> modulationArrivedAtOnce { false };

    static inline std::atomic<void*> lastDestroyed { nullptr };
    static inline std::atomic<int> callsAfterDeath { 0 };
};

/** Adds "core.recording" to the networks made while it lives. */
struct ScopedRecordingNode
{
    ScopedRecordingNode()
    {
        DspNetwork::setFactoryInitialiser ([] (NodeFactory& f)
        {
            if (f.getId() == juce::Identifier ("core"))
                f.registerMonoItem ("recording", InterpretedNode::createNode<RecordingObject>);
        });
    }

    ~ScopedRecordingNode() { DspNetwork::setFactoryInitialiser (nullptr); }
};

struct ParameterChanges : public ::testing::Test
{
    // A long block: the network counts as playing for seconds after each
    // block, however long a busy machine leaves a thread waiting.
    ParameterChanges()
    {
        h.prepare (44100.0, 8192, 2);
        RecordingObject::lastDestroyed.store (nullptr);
        RecordingObject::callsAfterDeath.store (0);
    }

    RecordingObject& object() { return *h.object<RecordingObject>(); }
    Parameter& parameter (int i) { return *h.node()->getParameterFromIndex (i); }

    void renderBlock()
    {
        ProcessBlockData d { const_cast<float**> (buffer.getArrayOfWritePointers()), nullptr, 64, 0, 2 };
        h.network().process (d);
    }

    /** The test's audio thread, rendering the fixture's block. */
    struct Player : public BlockThread
    {
        explicit Player (ParameterChanges& t) : BlockThread ([&t] { t.renderBlock(); }) {}
    };

    static juce::Thread::ThreadID runOnAnotherThread (std::function<void()> f)
    {
        std::atomic<juce::Thread::ThreadID> id { nullptr };
        std::thread t ([&] { id.store (juce::Thread::getCurrentThreadId()); f(); });
        t.join();
        return id.load();
    }

    ScopedRecordingNode recordingNode;
    NodeHarness h { "core.recording" };
    juce::AudioBuffer<float> buffer { 2, 64 };
};
} // namespace

TEST_F (ParameterChanges, ChangesFromAnotherThreadReachTheNodeOnTheRenderingThreadBeforeItsBlock)
{
    std::atomic<bool> settingDone { false };
    std::atomic<bool> playing { false };
    std::atomic<juce::Thread::ThreadID> renderThread { nullptr };
    constexpr int numRounds = 2000;
    auto& handler = h.network().getParameterHandler();

    std::thread renderer ([&]
    {
        renderThread.store (juce::Thread::getCurrentThreadId());
        renderBlock();
        playing.store (true);

        for (int block = 0; block < 200 || ! settingDone.load(); ++block)
            renderBlock();

        // The block after the last change.
        renderBlock();
    });

    std::thread setter ([&]
    {
        while (! playing.load())
            std::this_thread::yield();

        for (int round = 1; round <= numRounds; ++round)
        {
            parameter (0).setValueAsync (round);
            parameter (1).setValueSync (round);
            handler.setParameter (2, (float) round);
            parameter (3).setValueAsync (numRounds - round);
        }

        settingDone.store (true);
    });

    setter.join();
    renderer.join();

    EXPECT_EQ (object().setsDuringBlock.load(), 0);
    EXPECT_EQ (object().lastThread.load(), renderThread.load());

    // None lost: each parameter holds its last value, and reads it back.
    const std::array<double, 4> last { (double) numRounds, (double) numRounds, (double) numRounds, 0.0 };

    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (object().values[(size_t) i], last[(size_t) i]) << i;
        EXPECT_EQ (parameter (i).getValue(), last[(size_t) i]) << i;
    }
}

TEST_F (ParameterChanges, EachParameterWaitsOnceWithItsNewestValueAndTheBlockAllocatesNothing)
{
    Player player (*this);
    player.renderOne();
    const int setsBefore = object().numSets.load();
    auto& changes = h.network().getPendingChanges();

    const auto setterThread = runOnAnotherThread ([&]
    {
        for (int round = 1; round <= 1000; ++round)
            for (int i = 0; i < RecordingObject::NumParameters; ++i)
                parameter (i).setValueAsync (round + i);
    });

    // Waiting, one entry per parameter; read back at once all the same.
    EXPECT_NE (setterThread, nullptr);
    EXPECT_EQ (changes.getNumListed(), RecordingObject::NumParameters);
    EXPECT_EQ (object().numSets.load(), setsBefore);
    EXPECT_EQ (parameter (3).getValue(), 1003.0);
    EXPECT_EQ (h.network().getParameterHandler().getParameter (3), 1003.0f);

    EXPECT_EQ (player.renderOne(), 0u);
    EXPECT_EQ (changes.getNumListed(), 0);
    EXPECT_EQ (object().numSets.load(), setsBefore + RecordingObject::NumParameters);

    for (int i = 0; i < RecordingObject::NumParameters; ++i)
        EXPECT_EQ (object().values[(size_t) i], 1000.0 + i) << i;
}

TEST_F (ParameterChanges, AChangeAppliesAtOnceOnlyWhereNoEntryCanMeetIt)
{
    // Not prepared: no entry reaches the nodes, so any thread applies at once.
    {
        NodeHarness fresh ("core.recording");
        auto* p = fresh.node()->getParameterFromIndex (0);
        auto& o = *fresh.object<RecordingObject>();
        const auto setterThread = runOnAnotherThread ([p] { p->setValueAsync (7.0); });
        EXPECT_EQ (o.values[0], 7.0);
        EXPECT_EQ (o.lastThread.load(), setterThread);
    }

    // Prepared, never played: a block may start at any time, so the change
    // waits for the first one, whichever thread made it.
    runOnAnotherThread ([&] { parameter (0).setValueAsync (7.0); });
    parameter (1).setValueSync (8.0);
    EXPECT_EQ (object().values[0], 0.0);
    EXPECT_EQ (object().values[1], 0.0);
    EXPECT_EQ (parameter (0).getValue(), 7.0);
    EXPECT_EQ (h.network().getPendingChanges().getNumListed(), 2);

    Player player (*this);
    player.renderOne();
    EXPECT_EQ (object().values[0], 7.0);
    EXPECT_EQ (object().values[1], 8.0);
    EXPECT_EQ (object().lastThread.load(), player.getId());

    // The thread inside the network's write scope keeps every entry out.
    {
        taiv::ReadWriteSpinLock::ScopedWriteLock sl (h.holder.getNetworkLock());
        parameter (2).setValueAsync (9.0);
        EXPECT_EQ (object().values[2], 9.0);
        EXPECT_EQ (object().lastThread.load(), juce::Thread::getCurrentThreadId());
    }

    // A prepare reaches the nodes alone: what waits arrives before it.
    parameter (3).setValueAsync (10.0);
    EXPECT_EQ (object().values[3], 0.0);
    h.prepare (44100.0, 8192, 2);
    EXPECT_EQ (object().values[3], 10.0);
    EXPECT_EQ (h.network().getPendingChanges().getNumListed(), 0);
}

// Every road into the nodes on the audio thread, and every one that keeps the
// audio thread out, takes what other threads left first: the node has the
// value before it is reset, gets an event or renders.
TEST_F (ParameterChanges, EveryEntryIntoTheNodesAppliesWhatWaitsFirst)
{
    taiv::PolyphonicVoiceBlock voices;
    auto& network = h.network();
    auto& handler = NetworkVoiceBlock::getRootHandler (network);
    const taiv::TaivEvent noteOn (taiv::TaivEvent::Type::NoteOn, 1, 60, 100);

    auto inReadScope = [this] (std::function<void()> f)
    {
        taiv::ReadWriteSpinLock::ScopedTryReadLock sl (h.holder.getNetworkLock());
        ASSERT_TRUE (sl.ok());
        f();
    };

    struct Entry
    {
        const char* name;
        std::function<void()> enter;
        const double RecordingObject::*seenFirst; // null: the block sees it
        bool onTheAudioThread;
    };

    const Entry entries[] = {
        { "block", [this] { renderBlock(); }, nullptr, true },
        { "voice start", [&] { inReadScope ([&] { NetworkVoiceBlock::startVoice (voices, network, handler, 0, noteOn); }); },
          &RecordingObject::valueAtReset, true },
        { "event", [&] { inReadScope ([&] { NetworkVoiceBlock::handleEvent (voices, network, handler, { taiv::TaivEvent::Type::Controller, 1, 1, 64 }); }); },
          &RecordingObject::valueAtEvent, true },
        { "reset on the audio thread",
          [&]
          {
              h.mc.getKillStateHandler().registerAudioThread();
              network.reset();
              h.mc.getKillStateHandler().unregisterAudioThread();
          },
          &RecordingObject::valueAtReset, true },
        { "a script's node reset on the audio thread",
          [&]
          {
              h.mc.getKillStateHandler().registerAudioThread();
              int slot = -1, numArgs = -1;
              ASSERT_TRUE (h.node()->findFunction ("reset", slot, numArgs));
              h.node()->callFunction (slot, nullptr, 0);
              h.mc.getKillStateHandler().unregisterAudioThread();
          },
          &RecordingObject::valueAtReset, true },
        { "reset elsewhere", [&] { network.reset(); }, &RecordingObject::valueAtReset, false },
        { "prepare", [this] { h.prepare (44100.0, 8192, 2); }, &RecordingObject::valueAtReset, false },
    };

    double value = 100.0;

    for (auto& e : entries)
    {
        SCOPED_TRACE (e.name);
        value += 1.0;
        runOnAnotherThread ([&] { parameter (0).setValueAsync (value); });
        ASSERT_EQ (network.getPendingChanges().getNumListed(), 1);
        ASSERT_NE (object().values[0], value);

        const auto thread = e.onTheAudioThread ? runOnAnotherThread (e.enter) : (e.enter(), juce::Thread::getCurrentThreadId());

        EXPECT_EQ (object().values[0], value);
        EXPECT_EQ (object().lastThread.load(), thread);
        EXPECT_EQ (network.getPendingChanges().getNumListed(), 0);

        if (e.seenFirst != nullptr)
            EXPECT_EQ (object().*e.seenFirst, value);
    }
}

TEST_F (ParameterChanges, ACallInsideABlockReachesTheNodeAtOnce)
{
    Player player (*this);
    player.renderOne();
    object().modulation.store (parameter (0).getDynamicParameter().get());
    player.renderOne();
    EXPECT_TRUE (object().modulationArrivedAtOnce.load());
    EXPECT_EQ (h.network().getPendingChanges().getNumListed(), 0);
    object().modulation.store (nullptr);
}

// A display that a value's setter writes and that the thread leaving a value
// writes too, as a ruler is: a value left while the block applies an older one
// is told again after it, so the display ends on the value that waits.
TEST_F (ParameterChanges, AValueLeftWhileTheBlockAppliesAnOlderOneIsShownAfterIt)
{
    struct Display
    {
        std::atomic<double> shown { 0.0 };
        std::atomic<int> tells { 0 };
        std::function<void()> whileApplying;
    };

    Display display;
    parameter::dynamic_base::Ptr cb (new parameter::dynamic_base (&display, [] (void* o, double v)
    {
        auto& d = *static_cast<Display*> (o);

        if (auto f = std::exchange (d.whileApplying, {}))
            f();

        d.shown.store (v);
    }));

    cb->handChangesTo (&h.network().getPendingChanges());
    cb->tellWhenWaiting ([] (void* o, const parameter::dynamic_base& w)
    {
        auto& d = *static_cast<Display*> (o);
        d.tells.fetch_add (1);

        if (auto v = w.getWaitingValue())
            d.shown.store (*v);
    });

    Player player (*this);
    player.renderOne();

    runOnAnotherThread ([&] { cb->call (1.0); });
    EXPECT_EQ (display.shown.load(), 1.0);
    display.whileApplying = [&] { runOnAnotherThread ([&] { cb->call (2.0); }); };

    player.renderOne(); // starts a thread in the setter: no heap count
    EXPECT_EQ (display.tells.load(), 3) << "left twice, told again after the older one";
    EXPECT_EQ (display.shown.load(), 2.0);
    EXPECT_EQ (h.network().getPendingChanges().getNumListed(), 1);

    EXPECT_EQ (player.renderOne(), 0u) << "heap calls on the audio thread";
    EXPECT_EQ (display.shown.load(), 2.0);
    EXPECT_EQ (display.tells.load(), 3);
}

TEST_F (ParameterChanges, ANodeDeletedWhileItsChangeWaitsNeverGetsIt)
{
    Player player (*this);
    player.renderOne();
    auto& network = h.network();

    {
        auto spare = network.create ("core.recording", "spare");
        auto* node = dynamic_cast<NodeBase*> (spare.getObject());
        ASSERT_NE (node, nullptr);
        auto* p = node->getParameterFromIndex (0);
        runOnAnotherThread ([p] { p->setValueAsync (5.0); });

        // Its stored values wait as well: it was made while the network plays.
        EXPECT_EQ (network.getPendingChanges().getNumListed(), RecordingObject::NumParameters);
    }

    network.deleteIfUnused ("spare");
    EXPECT_EQ (network.getPendingChanges().getNumListed(), 0);

    player.renderOne();
    EXPECT_EQ (RecordingObject::callsAfterDeath.load(), 0);
}

namespace
{
/** A compiled twin of the harness network: the recording node. */
struct RecordingLibrary : public DspNetwork::ProjectLibrary
{
    int getNumNodes() const override { return 1; }
    juce::String getNodeId (int) const override { return "harness"; }

    bool initOpaqueNode (OpaqueNode& node, int, bool) override
    {
        node.create<RecordingObject>();
        return true;
    }
};

struct ScopedProjectLibrary
{
    explicit ScopedProjectLibrary (DspNetwork::ProjectLibrary::Ptr l) { DspNetwork::setProjectLibrary (l); }
    ~ScopedProjectLibrary() { DspNetwork::setProjectLibrary (nullptr); }
};
} // namespace

TEST (FrozenParameterChanges, TheTwinsParametersChangeBetweenItsBlocksOnly)
{
    ScopedProjectLibrary library (new RecordingLibrary());
    NodeHarness h ("core.gain");
    auto& twin = h.network().getProjectNodeHolder();
    ASSERT_TRUE (twin.isEnabled());
    h.prepare (44100.0, 8192, 2);
    auto& object = *static_cast<RecordingObject*> (twin.getFrozenNode().getObjectPtr());

    std::atomic<bool> settingDone { false }, playing { false };
    juce::AudioBuffer<float> buffer (2, 64);

    std::thread renderer ([&]
    {
        for (int block = 0; block < 200 || ! settingDone.load(); ++block)
        {
            ProcessBlockData d { const_cast<float**> (buffer.getArrayOfWritePointers()), nullptr, 64, 0, 2 };
            h.network().process (d);
            playing.store (true);
        }

        ProcessBlockData d { const_cast<float**> (buffer.getArrayOfWritePointers()), nullptr, 64, 0, 2 };
        h.network().process (d);
    });

    std::thread setter ([&]
    {
        while (! playing.load())
            std::this_thread::yield();

        for (int round = 1; round <= 2000; ++round)
            for (int i = 0; i < RecordingObject::NumParameters; ++i)
                twin.setParameter (i, (float) (round + i));

        settingDone.store (true);
    });

    setter.join();
    renderer.join();

    EXPECT_EQ (object.setsDuringBlock.load(), 0);

    for (int i = 0; i < RecordingObject::NumParameters; ++i)
    {
        EXPECT_EQ (object.values[(size_t) i], 2000.0 + i) << i;
        EXPECT_EQ (twin.getParameter (i), 2000.0f + (float) i) << i;
    }
}

//==============================================================================
namespace
{
namespace ids = NetworkTreeIds;

/** A limiter and a gain in a chain, turned by another thread through every road
    a value takes (the script's two setters and the module's attribute) while
    this fixture's audio thread renders after pauses. An input of ones comes
    out below one from every block the chain renders; a block it leaves alone
    keeps it. */
struct TurnedWhileAudioPauses : public ::testing::TestWithParam<bool>
{
    static juce::ValueTree makeChain (bool poly)
    {
        auto chain = NodeHarness::makeNodeTree ("container.chain", "chain");
        auto nodes = chain.getOrCreateChildWithName (ids::Nodes, nullptr);

        // The polyphonic limiter is a placeholder: a polyphonic network gets the gain alone.
        if (! poly)
            nodes.addChild (NodeHarness::makeNodeTree ("dynamics.limiter", "limiter"), -1, nullptr);

        nodes.addChild (NodeHarness::makeNodeTree ("core.gain", "gain"), -1, nullptr);

        // A macro over the gain's own range, so the module's attribute reaches it unscaled.
        juce::ValueTree macro (ids::Parameter);
        macro.setProperty (ids::ID, "Gain", nullptr);
        macro.setProperty (ids::MinValue, -100.0, nullptr);
        macro.setProperty (ids::MaxValue, 0.0, nullptr);
        macro.setProperty (ids::StepSize, 0.1, nullptr);
        macro.setProperty (ids::Value, -20.0, nullptr);

        juce::ValueTree connection (ids::Connection);
        connection.setProperty (ids::NodeId, "gain", nullptr);
        connection.setProperty (ids::ParameterId, "Gain", nullptr);
        macro.getOrCreateChildWithName (ids::Connections, nullptr).addChild (connection, -1, nullptr);
        chain.getOrCreateChildWithName (ids::Parameters, nullptr).addChild (macro, -1, nullptr);
        return chain;
    }

    TurnedWhileAudioPauses() : h (makeChain (GetParam()), GetParam())
    {
        h.prepare (44100.0, 64, 2);
    }

    Parameter* find (const juce::String& node, const juce::String& parameter)
    {
        auto* n = h.network().findNodeById (node);
        return n != nullptr ? n->getParameterFromName (parameter) : nullptr;
    }

    /** Turns the gain (and the limiter's threshold) until stopped. */
    void startTurning()
    {
        turner = std::thread ([this]
        {
            auto* gain = find ("chain", "Gain");
            auto* threshold = find ("limiter", "Threshhold");
            auto& handler = h.network().getParameterHandler();
            juce::Random r (3);

            for (int round = 0; ! stop.load(); ++round)
            {
                const auto g = -20.0 + 14.0 * r.nextDouble();

                switch (round % 3)
                {
                    case 0: gain->setValueAsync (g); break;
                    case 1: gain->setValueSync (g); break;
                    default: handler.setParameter (0, (float) g); break;
                }

                if (threshold != nullptr)
                    threshold->setValueAsync (-30.0 * r.nextDouble());

                turns.fetch_add (1);
            }
        });
    }

    void stopTurning()
    {
        stop.store (true);
        turner.join();
    }

    /** No block for longer than a network that plays would ever rest, while
        the other thread keeps turning. */
    void pause()
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (150);
        const int turnsBefore = turns.load();

        while (std::chrono::steady_clock::now() < until || turns.load() < turnsBefore + 10)
            std::this_thread::yield();
    }

    /** A block of ones; true when it came out untouched. */
    bool renderIsSkipped (int voice = -1)
    {
        juce::AudioBuffer<float> b (2, 64);

        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (b.getWritePointer (ch), 1.0f, 64);

        {
            NodeHarness::ScopedVoice v (h, voice);
            h.process (b);
        }

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 64; ++i)
                if (b.getSample (ch, i) != 1.0f)
                    return false;

        return true;
    }

    struct Skips
    {
        int first = 0, all = 0;
    };

    static constexpr int numPauses = 5;

    /** On an audio thread of its own, after each pause: `start` for the round
        (a voice start, or nothing; it gives the voice to render), then that
        voice's first block and `blocksAfter` more. Stops the turning. */
    Skips renderAfterPauses (int blocksAfter, const std::function<int (int round)>& start)
    {
        Skips s;

        std::thread audio ([&]
        {
            for (int round = 0; round < numPauses; ++round)
            {
                pause();
                const int voice = start (round);
                const int first = renderIsSkipped (voice) ? 1 : 0;
                s.first += first;
                s.all += first;

                for (int block = 0; block < blocksAfter; ++block)
                    s.all += renderIsSkipped (voice) ? 1 : 0;
            }
        });

        audio.join();
        stopTurning();
        return s;
    }

    NodeHarness h;
    std::atomic<bool> stop { false };
    std::atomic<int> turns { 0 };
    std::thread turner;
};
} // namespace

TEST_P (TurnedWhileAudioPauses, NoBlockAfterAPauseIsSkipped)
{
    ASSERT_NE (find ("chain", "Gain"), nullptr);
    startTurning();
    const int voice = GetParam() ? 0 : -1;
    const auto skips = renderAfterPauses (64, [voice] (int) { return voice; });

    EXPECT_EQ (skips.first, 0) << "first blocks after a pause left untouched, of " << numPauses;
    EXPECT_EQ (skips.all, 0) << "blocks left untouched, of " << numPauses * 65;
}

TEST_P (TurnedWhileAudioPauses, AVoiceStartedAfterAPauseRendersItsFirstBlock)
{
    ASSERT_NE (find ("chain", "Gain"), nullptr);
    startTurning();
    taiv::PolyphonicVoiceBlock voices;
    auto& handler = NetworkVoiceBlock::getRootHandler (h.network());

    const auto skips = renderAfterPauses (16, [&] (int round)
    {
        const int voice = GetParam() ? round % 4 : -1;
        const taiv::TaivEvent noteOn (taiv::TaivEvent::Type::NoteOn, 1, (uint8_t) (60 + round), 100);

        // As a voice host starts a voice: inside the holder's read scope.
        taiv::ReadWriteSpinLock::ScopedTryReadLock sl (h.holder.getNetworkLock());
        EXPECT_TRUE (sl.ok());
        NetworkVoiceBlock::startVoice (voices, h.network(), handler, juce::jmax (0, voice), noteOn);
        return voice;
    });

    EXPECT_EQ (skips.first, 0) << "first blocks of a voice started after a pause left untouched, of " << numPauses;
    EXPECT_EQ (skips.all, 0) << "blocks left untouched, of " << numPauses * 17;
}

// No pause: blocks follow each other while the other thread keeps turning, the
// module's attribute road among its roads (which reads the callback inside the
// network's read scope).
TEST_P (TurnedWhileAudioPauses, NoBlockIsSkippedWhileAnotherThreadKeepsTurning)
{
    ASSERT_NE (find ("chain", "Gain"), nullptr);
    startTurning();
    const int voice = GetParam() ? 0 : -1;
    int skipped = 0;
    constexpr int numBlocks = 4000;

    std::thread audio ([&]
    {
        for (int block = 0; block < numBlocks || turns.load() < 1000; ++block)
            skipped += renderIsSkipped (voice) ? 1 : 0;
    });

    audio.join();
    stopTurning();
    EXPECT_EQ (skipped, 0) << "blocks left untouched, of at least " << numBlocks;
}

// Nodes made and deleted while blocks run, each with changes waiting: taking a
// deleted node's change out of the list must not meet a block.
TEST_P (TurnedWhileAudioPauses, NodesDeletedWithWaitingChangesLeaveNoBlockUntouched)
{
    std::atomic<bool> editing { true };
    std::atomic<int> blocks { 0 };
    const int voice = GetParam() ? 0 : -1;
    int skipped = 0;

    std::thread audio ([&]
    {
        while (editing.load() || blocks.load() < 200)
        {
            skipped += renderIsSkipped (voice) ? 1 : 0;
            blocks.fetch_add (1);
        }
    });

    auto& network = h.network();

    for (int round = 0; round < 300 || blocks.load() < 2000; ++round)
    {
        {
            auto spare = network.create ("core.gain", "spare");
            auto* node = dynamic_cast<NodeBase*> (spare.getObject());
            ASSERT_NE (node, nullptr);
            node->getParameterFromIndex (0)->setValueAsync (-10.0);
        }

        network.deleteIfUnused ("spare");
    }

    editing.store (false);
    audio.join();
    EXPECT_EQ (skipped, 0) << "blocks left untouched, of " << blocks.load();
}

INSTANTIATE_TEST_SUITE_P (ParameterChanges, TurnedWhileAudioPauses, ::testing::Values (false, true),
                          [] (const ::testing::TestParamInfo<bool>& info) { return info.param ? "Polyphonic" : "OneVoice"; });
