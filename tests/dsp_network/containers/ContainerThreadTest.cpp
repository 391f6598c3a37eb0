/*
 * Checks the containers under the conditions of an audio thread: heap calls are counted around
 * process calls, and a second thread keeps processing while the test edits the tree, bypass flags,
 * parameters and properties. Tests of the first kind build everything they need before the counter
 * starts. Those of the second kind start an AudioThread after the build, make their changes and
 * wait for its block count to rise. Waiting for two more blocks matters, because the first may
 * have begun before the change; the second began after it.
 */
#include "tests/dsp_network/containers/ContainerFixture.h"
#include "tests/support/CountingAllocator.h"

#include <atomic>
#include <thread>

using namespace scriptnode;
using namespace scriptnode::test;

// Audio-thread guarantees of the containers: no heap traffic on any process
// path, and tree edits from another thread never meet a block half way (these
// cases are also run under the thread sanitizer).

namespace
{
struct ContainerAudioThread : public ContainerTest
{
    // Probes start without a log in this fixture. The test that needs entries sets the pointer
    // itself, after its second thread has ended.
    ContainerAudioThread() { ProbeLog::get() = nullptr; }

    /** Processes blocks on a stand-in audio thread until stopped. */
    struct AudioThread
    {
        AudioThread (ContainerAudioThread& t, int blockSize) : owner (t), thread ([this, blockSize]
        {
            // Registration happens on the new thread itself, before its first block, and is undone
            // there after the last.
            owner.mc.getKillStateHandler().registerAudioThread();
            juce::AudioBuffer<float> b (2, blockSize);
            taiv::TaivEvent e (taiv::TaivEvent::Type::NoteOn, 1, 60, 100);

            while (! stop.load())
            {
                b.clear();
                // A single 1 at the start of the first channel gives the signal display a known
                // input peak. The clear before it is needed because the network processes the
                // buffer in place.
                b.setSample (0, 0, 1.0f);
                // An event in the middle of the block makes the midichain cut it: a block of 64
                // runs as 32 + 32.
                e.setTimestamp (blockSize / 2);
                ProcessBlockData d { const_cast<float**> (b.getArrayOfWritePointers()), &e, blockSize, 1, 2 };
                owner.holder.processActiveNetwork (d);
                ++numBlocks;
            }

            owner.mc.getKillStateHandler().unregisterAudioThread();
        })
        {
            // The constructor returns after two finished blocks, so the edits of a test fall into
            // running audio and not into the start of the thread.
            while (numBlocks.load() < 2)
                std::this_thread::yield();
        }

        ~AudioThread()
        {
            // The flag has to be set before the join, or the loop would not end. Joining is also
            // required by std::thread, which terminates the program if destroyed while joinable.
            stop = true;
            thread.join();
        }

        ContainerAudioThread& owner;
        std::atomic<bool> stop { false };
        std::atomic<int> numBlocks { 0 };
        // Declared last because members are initialised in this order: the thread starts at once
        // and reads stop and numBlocks, which have to exist by then.
        std::thread thread;
    };

    // One network with the basic containers in series, including a split, a multi and a modchain
    // inside frame containers to cover their frame paths. The ids are unique, as tests find nodes
    // by them. The oversample, clone and fixed block size types are built by the last test
    // instead.
    juce::Array<juce::ValueTree> everyContainer()
    {
        return {
            container ("chain", "chain", { makeNode ("g1", "core.gain") }),
            container ("split", "split", { makeNode ("g2", "core.gain"), makeNode ("g3", "core.gain") }),
            container ("multi", "multi", { makeNode ("g4", "core.gain"), makeNode ("g5", "core.gain") }),
            container ("modchain", "modchain", { makeNode ("g6", "core.gain") }),
            container ("midichain", "midichain", { makeNode ("g7", "core.gain") }),
            container ("f1", "frame1_block", { makeNode ("g8", "core.gain"),
                                               container ("inner_split", "split", { makeNode ("g9", "core.gain") }) }),
            container ("f2", "frame2_block", { makeNode ("g10", "core.gain"),
                                               container ("inner_multi", "multi", { makeNode ("g11", "core.gain") }),
                                               container ("inner_mod", "modchain", { makeNode ("g12", "core.gain") }) }),
            container ("fx", "framex_block", { makeNode ("g13", "core.gain") }),
            container ("offline", "offline", { makeNode ("g14", "core.gain") }),
            container ("soft", "soft_bypass", { makeNode ("g15", "core.gain") }),
        };
    }
};

TEST_F (ContainerAudioThread, NoProcessPathTouchesTheHeap)
{
    auto* net = build (everyContainer(), 2, 256);
    // An empty error list is a precondition: a network that failed to prepare might do no work and
    // pass the heap check for that reason.
    ASSERT_TRUE (net->getErrorList().isEmpty()) << net->getErrorList().getErrorText (0);

    juce::AudioBuffer<float> b (2, 256);
    juce::AudioBuffer<float> longer (2, 600); // beyond the prepared size: pieces
    taiv::TaivEvent events[2] = { taiv::TaivEvent (taiv::TaivEvent::Type::NoteOn, 1, 60, 100),
                                  taiv::TaivEvent (taiv::TaivEvent::Type::NoteOff, 1, 60, 0) };
    events[1].setTimestamp (128);

    juce::Array<NodeBase*> toReset;

    // The nodes are collected before counting starts, since growing the array allocates.
    for (auto id : { "f1", "f2", "fx", "soft" })
        toReset.add (net->findNodeById (id));

    taiv::test::ScopedAllocationCounter counter;

    for (int i = 0; i < 4; ++i)
    {
        run (net, b, events, 2);
        // 600 samples on a network prepared for 256 go through as 256 + 256 + 88.
        run (net, longer);
    }

    for (auto* n : toReset)
        n->reset();

    EXPECT_EQ (counter.getNumHeapCalls(), 0u);
}

// The display is switched on before counting, so measuring is counted and switching is not. The
// peaks checked at the end leave out g14, because an offline container does not run its child in
// normal blocks, and g6 and g12, whose modchains do not feed them the audio.
TEST_F (ContainerAudioThread, MeasuringTheSignalDisplayDoesNotTouchTheHeap)
{
    auto* net = build (everyContainer(), 2, 256);
    ASSERT_TRUE (net->getErrorList().isEmpty()) << net->getErrorList().getErrorText (0);
    net->setSignalDisplayEnabled (true);

    juce::AudioBuffer<float> b (2, 256);
    juce::AudioBuffer<float> longer (2, 600);
    taiv::TaivEvent events[2] = { taiv::TaivEvent (taiv::TaivEvent::Type::NoteOn, 1, 60, 100),
                                  taiv::TaivEvent (taiv::TaivEvent::Type::NoteOff, 1, 60, 0) };
    events[1].setTimestamp (128);

    // Both buffers need a signal, as silence would give a peak of 0 and look the same as no
    // measurement.
    for (int c = 0; c < 2; ++c)
        for (auto* buffer : { &b, &longer })
            juce::FloatVectorOperations::fill (buffer->getWritePointer (c), 0.5f, buffer->getNumSamples());

    taiv::test::ScopedAllocationCounter counter;

    for (int i = 0; i < 4; ++i)
    {
        run (net, b, events, 2);
        run (net, longer);
    }

    EXPECT_EQ (counter.getNumHeapCalls(), 0u);

    // Something was measured on every path: the children of the per-sample containers too.
    for (auto id : { "g1", "g2", "g4", "g7", "g8", "g9", "g10", "g13", "g15" })
        EXPECT_GT (net->findNodeById (id)->getInputPeak (0), 0.0f) << id;
}

TEST_F (ContainerAudioThread, TheSignalDisplaySwitchesWhileAnotherThreadProcesses)
{
    // Declared after the network is built and destroyed at the end of the test body, so the thread
    // is joined before the fixture is torn down.
    auto* net = build (everyContainer(), 2, 64);
    AudioThread audio (*this, 64);

    for (int round = 0; round < 50; ++round)
    {
        net->setSignalDisplayEnabled (round % 2 == 0);

        const auto target = audio.numBlocks.load() + 2;

        while (audio.numBlocks.load() < target)
            std::this_thread::yield();

        for (auto* n : net->getNodeList())
            EXPECT_GE (n->getOutputPeak (0), 0.0f);
    }

    // The last round, 49, is odd and left the display off, so it is switched on once more before
    // the final peak is read.
    net->setSignalDisplayEnabled (true);
    const auto target = audio.numBlocks.load() + 2;

    while (audio.numBlocks.load() < target)
        std::this_thread::yield();

    EXPECT_EQ (net->getRootNode()->getInputPeak (0), 1.0f) << "the stand-in's blocks start with a 1";
}

// Frames of two channels on a mono block need a silent second channel, which has to come from
// memory that exists already. The 300 samples also cover the cut into 128 + 128 + 44.
TEST_F (ContainerAudioThread, MonoBlocksThroughFrameContainersDoNotTouchTheHeap)
{
    auto* net = build ({ container ("f2", "frame2_block", { makeNode ("g", "core.gain") }) }, 1, 128);
    juce::AudioBuffer<float> b (1, 300);

    taiv::test::ScopedAllocationCounter counter;
    run (net, b);
    EXPECT_EQ (counter.getNumHeapCalls(), 0u);
}

TEST_F (ContainerAudioThread, TreeEditsWhileAnotherThreadProcesses)
{
    auto* net = build (everyContainer(), 2, 64);

    AudioThread audio (*this, 64);

    for (int round = 0; round < 20; ++round)
    {
        for (auto id : { "chain", "split", "f2", "midichain" })
        {
            auto* c = ContainerHelpers::asContainer (net->findNodeById (id));
            ASSERT_NE (c, nullptr);
            // The id joins round and container, as in "added3split", so no two of the 80 nodes
            // share one.
            auto added = net->create ("core.gain", "added" + juce::String (round) + id);
            auto* n = dynamic_cast<NodeBase*> (added.getObject());
            c->getNodeTree().addChild (n->getValueTree(), 0, nullptr);
            c->getNodeTree().removeChild (n->getValueTree(), nullptr);
            // The node can be dropped from the network here because its tree has just been taken
            // out of the container.
            net->deleteIfUnused (n->getId());
        }

        // For f2 each change also prepares the children again, switching between a block size of 1
        // and 64 while blocks are running.
        net->findNodeById ("f2")->setBypassed (round % 2 == 0);
        net->findNodeById ("soft")->setBypassed (round % 2 == 0);
    }

    auto blocks = audio.numBlocks.load();
    while (audio.numBlocks.load() < blocks + 2)
        std::this_thread::yield();

    EXPECT_TRUE (net->getErrorList().isEmpty());
}

// On a registered audio thread setBypassed() stores the flag but does not prepare the children.
// They stay at a block size of 1 until the next prepareToPlay() applies the flag and gives them
// 64.
TEST_F (ContainerAudioThread, BypassOnTheAudioThreadWaitsForThePreparation)
{
    auto* net = build ({ container ("f2", "frame2_block", { probe ("a", 2.0f) }) }, 2, 64);
    auto* p = probeOf (net, "a");
    dynamic_cast<FrameContainerBase*> (net->findNodeById ("f2"))->setBlockPlanAllowed (false);

    std::thread audio ([&]
    {
        mc.getKillStateHandler().registerAudioThread();
        net->findNodeById ("f2")->setBypassed (true);
        mc.getKillStateHandler().unregisterAudioThread();
    });
    // The thread has ended before the checks, so this test is about which thread makes the call,
    // not about two running at once.
    audio.join();

    // The children stay prepared per sample and keep running per sample.
    EXPECT_EQ (p->lastSpecs.blockSize, 1);
    EXPECT_TRUE (net->findNodeById ("f2")->isBypassed());
    log.clear();
    ProbeLog::get() = &log;
    auto b = makeBuffer (2, 4);
    run (net, b);
    // Four samples give four entries, one per frame; a child run by the block would have logged
    // one.
    EXPECT_EQ (log.size(), 4u);

    net->prepareToPlay (44100.0, 64);
    EXPECT_EQ (p->lastSpecs.blockSize, 64);
}
TEST_F (ContainerAudioThread, BypassFactorBlockSizeAndCloneCountChangeWhileAudioRuns)
{
    auto cloneTree = container ("cl", "clone", { container ("c1", "chain", { makeNode ("cg1", "core.gain") }),
                                                 container ("c2", "chain", { makeNode ("cg2", "core.gain") }),
                                                 container ("c3", "chain", { makeNode ("cg3", "core.gain") }) });

    auto* net = build ({ container ("os", "oversample", { makeNode ("g1", "core.gain") }),
                         container ("os4", "oversample4x", { makeNode ("g2", "core.gain") }),
                         container ("fb", "fix16_block", { makeNode ("g3", "core.gain") }),
                         container ("fx", "fix_blockx", { makeNode ("g4", "core.gain") }),
                         container ("soft", "soft_bypass", { makeNode ("g5", "core.gain") }),
                         cloneTree },
                       2, 64);

    auto* os = net->findNodeById ("os");
    auto* cl = net->findNodeById ("cl");
    auto blockSize = net->findNodeById ("fx")->getPropertyTree().getChildWithProperty (ids::ID, "BlockSize");
    // The loop edits the block size through this tree, so the lookup has to succeed for these
    // changes to reach the node.
    ASSERT_TRUE (blockSize.isValid());

    AudioThread audio (*this, 64);
    // The values include one above the prepared 64 and one that is not a number. Round 39 is the
    // last and uses index 3, so the test ends on "32".
    const char* sizes[] = { "8", "128", "abc", "32" };

    for (int round = 0; round < 40; ++round)
    {
        const bool odd = (round & 1) != 0;

        for (auto id : { "os", "os4", "fb", "fx", "soft", "cl" })
            net->findNodeById (id)->setBypassed (odd);

        os->getParameterFromIndex (0)->setValueSync ((double) (round % 5));
        // The first parameter runs through 1 to 3, which stays within the three clones of the
        // tree; the second goes through 0 to 2.
        cl->getParameterFromIndex (0)->setValueSync ((double) (1 + round % 3));
        cl->getParameterFromIndex (1)->setValueSync ((double) (round % 3));
        blockSize.setProperty (ids::Value, sizes[round % 4], nullptr);
    }

    const auto before = audio.numBlocks.load();

    while (audio.numBlocks.load() < before + 2)
        std::this_thread::yield();

    EXPECT_TRUE (net->getErrorList().isEmpty());
}

} // namespace
