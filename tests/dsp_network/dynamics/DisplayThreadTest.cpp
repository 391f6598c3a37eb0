#include "dsp_network/dynamics/DynamicsNodes.h"
#include "tests/data/objects/DataTestHelpers.h"
#include "tests/dsp_network/support/NodeHarness.h"
#include "tests/support/CountingAllocator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

// The compressor's display traffic where threads meet: the audio thread writes
// ducking values while the message thread swaps, resizes and reads the buffers
// and the pooled tick delivers. Built with -DTAIV_SANITIZE=thread this proves
// the hand-overs race-free; in every build, that the audio side never touches
// the heap and never writes a released buffer.

using namespace scriptnode;
using namespace scriptnode::test;

namespace
{
/** Counts what it is sent without storing it: no heap on the audio thread. */
struct CountingTarget : public parameter::dynamic_base
{
    void call (double v) noexcept override
    {
        dynamic_base::call (v);
        count.fetch_add (1, std::memory_order_relaxed);
    }

    std::atomic<int> count { 0 };
};
} // namespace

TEST (DisplayThreads, AudioWritesMeetSwapsResizesReadsAndDelivery)
{
    NodeHarness h ("dynamics.comp");
    h.setParameter ("Threshhold", -20.0);
    h.setParameter ("Ratio", 4.0);
    h.prepare (44100.0, 64, 2);
    auto* comp = h.object<dynamics::comp>();

    juce::ReferenceCountedObjectPtr<CountingTarget> target (new CountingTarget());
    h.connectModulationOutput (target.get());

    taiv::test::ManualUpdater updater;
    taiv::SimpleRingBuffer::Ptr first (new taiv::SimpleRingBuffer());
    first->setGlobalUIUpdater (&updater);
    comp->attachExternalData (first.get(), 0);
    first = nullptr; // the node holds the only reference

    std::atomic<bool> done { false };
    std::atomic<size_t> heapCalls { 0 };
    std::atomic<int> blocks { 0 };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> b (2, 64);
        taiv::test::ScopedAllocationCounter counter;
        int i = 0;

        while (! done.load() || i < 200)
        {
            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::fill (b.getWritePointer (c), (i & 1) ? 1.0f : 0.01f, 64);

            if (i % 3 == 0)
                h.processFrames (b);
            else
                h.process (b);

            ++i;
        }

        heapCalls = counter.getNumHeapCalls();
        blocks = i;
    });

    for (int round = 0; round < 300; ++round)
    {
        if (auto* rb = comp->getRingBuffer())
        {
            rb->getPropertyObject()->setProperty ("BufferLength", 512 + 512 * (round % 4));
            updater.tick();
        }

        if (round % 10 == 0)
        {
            // The old buffer dies with this call while the audio thread may write.
            taiv::SimpleRingBuffer::Ptr next (new taiv::SimpleRingBuffer());
            next->setGlobalUIUpdater (&updater);
            comp->attachExternalData (next.get(), 0);
        }
    }

    done = true;
    audio.join();

    EXPECT_GT (blocks.load(), 0);
    EXPECT_EQ (heapCalls.load(), 0u);
    ASSERT_NE (comp->getRingBuffer(), nullptr);
    EXPECT_GT (target->count.load(), 0);
}
