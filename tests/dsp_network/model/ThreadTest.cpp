/*
 * Runs the network's processing on one thread while the test thread, and in one case a host thread
 * too, changes callbacks, parameters or whole networks. AudioThread calls the fixture's holder in
 * a loop from its construction to its destruction, so a test makes its changes while that object
 * lives. Races are for the sanitizer to report; the expectations check only the state left at the
 * end.
 */
#include "tests/dsp_network/model/NetworkTestDoubles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace scriptnode;
using namespace scriptnode::test;

// These cases are for the thread sanitizer build: threads meet on the network
// lock, the parameter callbacks and the holder's network list.

namespace
{
struct Threads : public ::testing::Test
{
    ScopedTestFactories factories;
    taiv::MainController mc;
    TestHolder holder { &mc };

    juce::ValueTree state()
    {
        auto g = makeNode ("gain", "core.gain");
        auto frame = makeNode ("frame", "container.frame");
        addChild (frame, makeNode ("g2", "core.gain"));
        juce::ValueTree s ("Processor");
        juce::ValueTree list ("Networks");
        list.addChild (makeNetwork ("n", { g, frame }), -1, nullptr);
        s.addChild (list, -1, nullptr);
        return s;
    }

    /** Processes blocks on a stand-in audio thread until stopped. */
    struct AudioThread
    {
        AudioThread (Threads& t) : owner (t), thread ([this]
        {
            owner.mc.getKillStateHandler().registerAudioThread();
            // Two channels of 64 samples, the format the tests give to setNumChannels and
            // prepareToPlay.
            juce::AudioBuffer<float> b (2, 64);

            while (! stop.load())
            {
                b.clear();
                ProcessBlockData d { const_cast<float**> (b.getArrayOfWritePointers()), nullptr, 64, 0, 2 };
                owner.holder.processActiveNetwork (d);
                ++numBlocks;
            }

            owner.mc.getKillStateHandler().unregisterAudioThread();
        })
        {
        }

        ~AudioThread()
        {
            // The flag comes before the join, which would otherwise wait for ever. The object is a
            // local of the test body, so the thread ends before the fixture's holder and
            // controller go.
            stop = true;
            thread.join();
        }

        Threads& owner;
        std::atomic<bool> stop { false };
        std::atomic<int> numBlocks { 0 };
        // Declared last because members are initialised in this order: the lambda may run at once
        // and uses owner, stop and numBlocks.
        std::thread thread;
    };
};
} // namespace

TEST_F (Threads, InstallCallbackWhileAnotherThreadProcesses)
{
    holder.restoreNetworks (state());
    auto* net = holder.getActiveNetwork();
    net->setNumChannels (2);
    net->prepareToPlay (48000.0, 64.0);
    auto* param = net->findNodeById ("gain")->getParameterFromIndex (0);
    auto* gain = getObject<GainObject> (net->findNodeById ("gain"));

    AudioThread audio (*this);

    for (int i = 0; i < 200; ++i)
    {
        param->installCallback (new parameter::dynamic_base (gain, [] (void*, double) {}));
        net->prepareToPlay (48000.0, 64.0);
    }

    EXPECT_TRUE (net->isInitialised());
}

TEST_F (Threads, RestoreWhileAnotherThreadProcesses)
{
    holder.restoreNetworks (state());
    AudioThread audio (*this);

    for (int i = 0; i < 20; ++i)
    {
        // The audio thread may process between this call and prepareToPlay, and so meet a network
        // just restored. After 21 restores the holder still has one network, since a restore
        // replaces the list instead of adding to it.
        holder.restoreNetworks (state());
        auto* n = holder.getActiveNetwork();
        n->setNumChannels (2);
        n->prepareToPlay (48000.0, 64.0);
    }

    EXPECT_EQ (holder.getNumNetworks(), 1);
}

TEST_F (Threads, HostParameterCallsWhileCallbacksAreSwapped)
{
    holder.restoreNetworks (state());
    auto* n = holder.getActiveNetwork();
    n->setNumChannels (2);
    n->prepareToPlay (48000.0, 64.0);

    // Declared before the audio thread, so that thread is joined while volume still exists; the
    // callbacks write to it through a bare pointer.
    float volume = 1.0f;
    ParameterSpec spec (0, "Volume", 0.0f, 1.0f, 1.0f);
    spec.setCallback (&volume, [] (void* o, double v) { *static_cast<float*> (o) = (float) v; });
    n->getRootNode()->buildParameters ({ spec });
    auto* param = n->getRootNode()->getParameterFromIndex (0);

    AudioThread audio (*this);
    std::atomic<bool> stop { false };

    std::thread host ([&]
    {
        while (! stop.load())
            n->getParameterHandler().setParameter (0, 0.5f);
    });

    for (int i = 0; i < 200; ++i)
        param->installCallback (new parameter::dynamic_base (&volume, [] (void* o, double v) { *static_cast<float*> (o) = (float) v; }));

    stop = true;
    host.join();
    EXPECT_GT (volume, 0.0f);
}
