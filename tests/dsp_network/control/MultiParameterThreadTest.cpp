#include "dsp_network/control/MultiParameter.h"
#include "tests/dsp_network/support/NodeHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace scriptnode;
using namespace scriptnode::test;

// Run under ThreadSanitizer too: a network prepares its polyphonic combiner on
// one thread while a script or host sets its inputs on another, so the voice
// handler it sends through is written and read at once.
TEST (MultiParameterThreadTest, PrepareWhileInputsArrive)
{
    using Intensity = control::multi_parameter<256, control::multilogic::intensity>;

    NodeHarness h ("control.intensity", true);
    h.prepare (44100.0, 64, 1);
    auto* n = h.object<Intensity>();
    ASSERT_NE (n, nullptr);

    PrepareSpecs ps;
    ps.sampleRate = 44100.0;
    ps.blockSize = 64;
    ps.numChannels = 1;
    ps.voiceIndex = &h.voices();

    std::atomic<bool> stop { false };

    std::thread preparer ([&]
    {
        for (int i = 0; i < 2000 && ! stop.load(); ++i)
        {
            ps.voiceIndex = (i % 2) == 0 ? &h.voices() : nullptr;
            n->prepare (ps);
        }
    });

    for (int i = 0; i < 2000; ++i)
        n->setParameter (0, (i % 10) * 0.1);

    stop = true;
    preparer.join();

    n->prepare (ps);
    EXPECT_DOUBLE_EQ (n->states[0].value, 0.9);
}
