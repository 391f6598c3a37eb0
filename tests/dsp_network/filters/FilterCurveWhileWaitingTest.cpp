// The curve of a filter node while its values wait for the audio thread: what
// the graph shows once the message thread's timer ticked, the heap calls of a
// value handed over on the audio thread itself, and the blocks that run while
// values wait and the graph draws.
#include "dsp_network/filters/FilterNodes.h"
#include "tests/dsp_network/support/BlockThread.h"
#include "tests/dsp_network/support/NodeHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace scriptnode;
using namespace scriptnode::test;

namespace
{
/** A state-variable filter's curve at 44.1 kHz in the node's default mode, Q and gain. */
taiv::FilterCoefficients stateVariableCurveAt (double frequency)
{
    taiv::MultiChannelFilter<taiv::StateVariableFilterSubType> f;
    f.setSampleRate (44100.0);
    f.setType (0);
    f.setFrequency (frequency);
    return f.getDisplayCoefficients();
}

/** What the graph draws once the message thread's timer ticked. */
taiv::FilterCoefficients graphCurve (NodeHarness& h)
{
    h.mc.getGlobalUIUpdater()->timerCallback();
    return h.embeddedData<taiv::FilterDataObject>()->getCoefficients (0);
}

void renderSilentBlock (NodeHarness& h)
{
    juce::AudioBuffer<float> b (2, 512);
    b.clear();
    h.process (b);
}
} // namespace

// No block comes (a host that stopped calling). A user turns the knob from
// another thread while the message thread's timer keeps ticking, and lets go:
// the graph must end on the value the knob was left at, however the last turn
// met a tick. A turn whose post lands while a tick delivers the previous one
// must not be lost: nothing else will ever post while no block comes.
TEST (FilterCurveWhileWaiting, TheShownCurveEndsOnTheLastTurnWhileTheTimerTicks)
{
    NodeHarness h ("filters.svf");
    h.prepare (44100.0, 512, 2);
    renderSilentBlock (h);

    auto* p = h.parameter ("Frequency");
    ASSERT_NE (p, nullptr);

    constexpr int numRounds = 300, turnsPerRound = 40;
    int stale = 0;

    for (int round = 0; round < numRounds; ++round)
    {
        const double base = 200.0 + round * (double) turnsPerRound;
        std::atomic<bool> turning { true };

        std::thread turner ([&]
        {
            for (int i = 0; i < turnsPerRound; ++i)
                p->setValueAsync (base + i);

            turning.store (false);
        });

        while (turning.load())
            h.mc.getGlobalUIUpdater()->timerCallback();

        turner.join();
        const auto last = base + (turnsPerRound - 1);
        ASSERT_EQ (p->getValue(), last);

        // Two more ticks: whatever is still pending is delivered.
        graphCurve (h);

        if (graphCurve (h) != stateVariableCurveAt (last))
            ++stale;

        // The node itself has the last value: the post that would have told
        // the graph was lost.
        EXPECT_EQ (h.object<filters::svf>()->getDisplayCoefficients(), stateVariableCurveAt (last));
    }

    EXPECT_EQ (stale, 0) << "rounds whose graph stayed on an older value, of " << numRounds;
}

// Host automation applied at the start of a block, before the network's own
// entry, comes on the audio thread while it does not hold the changes: the
// value waits and the graph is told on that thread. Neither may touch the heap.
TEST (FilterCurveWhileWaiting, AValueHandedOverOnTheAudioThreadTakesNoHeap)
{
    for (bool poly : { false, true })
    {
        SCOPED_TRACE (poly ? "polyphonic" : "one voice");
        NodeHarness h ("filters.svf", poly);
        h.prepare (44100.0, 512, 2);
        renderSilentBlock (h);

        auto cb = h.parameter ("Frequency")->getDynamicParameter();
        ASSERT_NE (cb, nullptr);
        std::atomic<double> next { 0.0 };
        std::atomic<int> waitingAfterCall { -1 };

        BlockThread handOverOnly ([&]
        {
            cb->call (next.load());
            waitingAfterCall.store (h.network().getPendingChanges().getNumListed());
        });

        juce::AudioBuffer<float> b (2, 512);
        b.clear();
        BlockThread handOverThenRender ([&]
        {
            cb->call (next.load());
            h.process (b);
        });

        next.store (3000.0);
        EXPECT_EQ (handOverOnly.renderOne(), 0u) << "heap calls of a hand-over on the audio thread";
        EXPECT_EQ (waitingAfterCall.load(), 1) << "the value waits: that thread holds nothing";
        EXPECT_EQ (graphCurve (h), stateVariableCurveAt (3000.0));

        next.store (4000.0);
        EXPECT_EQ (handOverThenRender.renderOne(), 0u) << "heap calls of a hand-over and the block after it";
        EXPECT_EQ (h.network().getPendingChanges().getNumListed(), 0);
        EXPECT_EQ (graphCurve (h), stateVariableCurveAt (4000.0));
    }
}

// Blocks go on while another thread turns the knob and the message thread
// draws: the waiting values and their curve posts hold nothing a block needs,
// so every block is filtered. A block at half the sample rate's alternation
// comes out of the low-pass changed; a skipped one comes out as it went in.
TEST (FilterCurveWhileWaiting, NoBlockIsSkippedWhileValuesWaitAndTheGraphDraws)
{
    for (bool poly : { false, true })
    {
        SCOPED_TRACE (poly ? "polyphonic" : "one voice");
        NodeHarness h ("filters.svf", poly);
        h.prepare (44100.0, 64, 2);

        std::atomic<bool> turning { true };
        std::atomic<int> blocks { 0 };
        int skipped = 0;

        std::thread audio ([&]
        {
            juce::AudioBuffer<float> b (2, 64);

            while (turning.load() || blocks.load() < 500)
            {
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < 64; ++i)
                        b.setSample (c, i, (i % 2) == 0 ? 1.0f : -1.0f);

                h.process (b);
                bool untouched = true;

                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < 64; ++i)
                        untouched = untouched && b.getSample (c, i) == ((i % 2) == 0 ? 1.0f : -1.0f);

                skipped += untouched ? 1 : 0;
                blocks.fetch_add (1);
            }
        });

        std::thread turner ([&]
        {
            auto* p = h.parameter ("Frequency");

            for (int i = 0; i < 5000 || blocks.load() < 500; ++i)
                p->setValueAsync (200.0 + (i % 800));

            turning.store (false);
        });

        while (turning.load())
            h.mc.getGlobalUIUpdater()->timerCallback();

        turner.join();
        audio.join();
        EXPECT_EQ (skipped, 0) << "blocks left untouched, of " << blocks.load();
    }
}
