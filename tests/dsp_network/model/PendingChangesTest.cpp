// Parameter changes from threads that do not render a network: where and when
// they reach the node, that none is lost, and that the rendering thread pays
// no allocation for them. The blocks read plain fields the setters write, so
// under the thread sanitizer a change that met a block shows as a race.
#include "dsp_network/InterpretedNode.h"
#include "tests/dsp_network/support/NodeHarness.h"
#include "tests/support/CountingAllocator.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <functional>
#include <thread>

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
    void reset() {}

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

    /** A stand-in audio thread that renders a block when asked and lives as
        long as the test: a thread made later never shares its id. */
    struct Player
    {
        explicit Player (ParameterChanges& t) : owner (t), thread ([this]
        {
            id.store (juce::Thread::getCurrentThreadId());

            for (;;)
            {
                int r;

                while ((r = request.load()) == done.load())
                    std::this_thread::yield();

                if (r < 0)
                    return;

                taiv::test::ScopedAllocationCounter counter;
                owner.renderBlock();
                heapCalls.store (counter.getNumHeapCalls());
                done.store (r);
            }
        })
        {
        }

        ~Player()
        {
            request.store (-1);
            thread.join();
        }

        /** Renders one block on the player's thread; returns its heap calls. */
        size_t renderOne()
        {
            const int r = request.load() + 1;
            request.store (r);

            while (done.load() != r)
                std::this_thread::yield();

            return heapCalls.load();
        }

        ParameterChanges& owner;
        std::atomic<int> request { 0 }, done { 0 };
        std::atomic<size_t> heapCalls { 0 };
        std::atomic<juce::Thread::ThreadID> id { nullptr };
        std::thread thread;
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

TEST_F (ParameterChanges, WithNoBlockRunningAChangeAppliesAtOnceOnTheCallingThread)
{
    // Prepared, never played.
    auto setterThread = runOnAnotherThread ([&] { parameter (0).setValueAsync (7.0); });
    EXPECT_EQ (object().values[0], 7.0);
    EXPECT_EQ (object().lastThread.load(), setterThread);

    // The rendering thread between its own blocks.
    renderBlock();
    parameter (1).setValueSync (8.0);
    EXPECT_EQ (object().values[1], 8.0);
    EXPECT_EQ (object().lastThread.load(), juce::Thread::getCurrentThreadId());
    EXPECT_EQ (h.network().getPendingChanges().getNumListed(), 0);

    // Another thread while this one plays: the change waits for the next block.
    setterThread = runOnAnotherThread ([&] { parameter (2).setValueAsync (9.0); });
    EXPECT_EQ (object().values[2], 0.0);
    renderBlock();
    EXPECT_EQ (object().values[2], 9.0);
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
