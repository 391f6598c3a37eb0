// The audio paths of the core signal nodes against setters on another thread,
// and every audio path under the counting allocator. Under the thread
// sanitizer the first group also shows that setters and audio paths share no
// plain data.
#include "dsp_network/core/ModulationSourceNodes.h"
#include "dsp_network/core/OscillatorNode.h"
#include "dsp_network/core/SignalNodes.h"
#include "data/Table.h"
#include "tests/dsp_network/support/NodeHarness.h"
#include "tests/support/CountingAllocator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace scriptnode;
using namespace scriptnode::test;

namespace
{
struct NodeCase
{
    const char* path;
    bool poly;
    std::vector<std::pair<const char*, std::pair<double, double>>> parameters; // name, range
};

std::vector<NodeCase> signalNodeCases()
{
    // core.peak and core.table list no parameters, so the setter loops do nothing for them. The
    // table is exercised by swapping its lookup data instead; for the peak node the writer thread
    // only counts its passes.
    return { { "core.smoother", false, { { "SmoothingTime", { 0.0, 300.0 } }, { "DefaultValue", { 0.0, 1.0 } } } },
             { "core.smoother", true, { { "SmoothingTime", { 0.0, 300.0 } }, { "DefaultValue", { 0.0, 1.0 } } } },
             { "core.fm", true, { { "Frequency", { 20.0, 5000.0 } }, { "Modulator", { 0.0, 1.0 } },
                                  { "FreqMultiplier", { 1.0, 12.0 } }, { "Gate", { 0.0, 1.0 } } } },
             { "core.fix_delay", false, { { "DelayTime", { 0.0, 20.0 } }, { "FadeTime", { 0.0, 64.0 } } } },
             { "core.oscillator", false, { { "Mode", { 0.0, 4.9 } }, { "Frequency", { 20.0, 20000.0 } },
                                           { "Freq Ratio", { 1.0, 16.0 } }, { "Gate", { 0.0, 1.0 } },
                                           { "Phase", { 0.0, 1.0 } }, { "Gain", { 0.0, 1.0 } } } },
             { "core.oscillator", true, { { "Mode", { 0.0, 4.9 } }, { "Frequency", { 20.0, 20000.0 } },
                                          { "Freq Ratio", { 1.0, 16.0 } }, { "Gate", { 0.0, 1.0 } },
                                          { "Phase", { 0.0, 1.0 } }, { "Gain", { 0.0, 1.0 } } } },
             { "core.ramp", false, { { "PeriodTime", { 0.1, 50.0 } }, { "LoopStart", { 0.0, 1.0 } }, { "Gate", { 0.0, 1.0 } } } },
             { "core.ramp", true, { { "PeriodTime", { 0.1, 50.0 } }, { "LoopStart", { 0.0, 1.0 } }, { "Gate", { 0.0, 1.0 } } } },
             { "core.peak", false, {} },
             { "core.table", false, {} } };
}

taiv::TaivEvent threadsNoteOn (int note)
{
    return taiv::TaivEvent (taiv::TaivEvent::Type::NoteOn, 1, (uint8_t) note, 100);
}

/** Blocks, stereo and mono frames, resets and note-ons as voice `voice`. */
void renderEveryPath (NodeHarness& h, juce::AudioBuffer<float>& b, int round)
{
    // The block is refilled on each call because processing may overwrite it. The sine has
    // amplitude 0.5 and moves on by one sample per round.
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (c, i, 0.5f * std::sin (0.01f * (float) (i + round)));

    ProcessBlockData d { const_cast<float**> (b.getArrayOfWritePointers()), nullptr, b.getNumSamples(), 0, b.getNumChannels() };
    h.node()->process (d);

    float stereo[2] = { 0.25f, -0.25f };
    h.node()->processStereoFrame (stereo);
    float mono[1] = { 0.5f };
    h.node()->processMonoFrame (mono);

    // Resets fall on rounds 15, 31, 47 and note-ons on 3, 11, 19 and so on, so the two do not meet
    // in one round. The 48 counted rounds of the allocation test contain 3 resets and 6 note-ons.
    if (round % 16 == 15)
        h.node()->reset();

    if (round % 8 == 3)
    {
        auto e = threadsNoteOn (40 + round % 50);
        h.node()->handleEvent (e);
    }
}
} // namespace

// One writer thread changes the parameters, or swaps the table, while this thread renders. The
// output is checked only for being finite and bounded, since the exact values depend on how the
// threads interleave.
TEST (CoreSignalNodeThreadsTest, SettersOnAnotherThreadDuringProcessing)
{
    for (auto& c : signalNodeCases())
    {
        SCOPED_TRACE (juce::String (c.path) + (c.poly ? " (256 voices)" : ""));
        NodeHarness h (c.path, c.poly);
        ASSERT_NE (h.node(), nullptr);
        h.prepare (44100.0, 64, 2);

        // Looked up before the writer starts, so that thread calls the targets without searching
        // the node's parameters by name.
        std::vector<parameter::dynamic_base::Ptr> targets;

        for (auto& p : c.parameters)
            targets.push_back (h.parameter (p.first)->getDynamicParameter());

        // The table node's switch: two tables handed over in turn.
        taiv::SampleLookupTable::Ptr tables[2] = { new taiv::SampleLookupTable(), new taiv::SampleLookupTable() };
        tables[1]->setGraphPoints ({ { 0.0f, 1.0f, 0.5f }, { 1.0f, 0.5f, 0.5f } }, 2, true);
        auto* shaper = juce::String (c.path) == "core.table" ? h.object<core::table>() : nullptr;

        std::atomic<bool> stop { false };
        std::atomic<int> numSets { 0 };

        std::thread writer ([&]
        {
            // Covers the writer's whole run; the rendering thread selects its own voice
            // separately, voice 3 for the polyphonic cases.
            snex::Types::PolyHandler::ScopedAllVoiceSetter all (&h.voices());
            juce::Random r (31);

            while (! stop.load())
            {
                for (size_t i = 0; i < targets.size(); ++i)
                {
                    auto range = c.parameters[i].second;
                    targets[i]->call (range.first + (range.second - range.first) * r.nextDouble());
                }

                if (shaper != nullptr)
                {
                    // Only this thread raises numSets, so its parity hands over tables 0 and 1 in
                    // turn. The table's write lock is held during the attach.
                    auto& t = *tables[numSets.load() % 2];
                    const taiv::ReadWriteSpinLock::ScopedWriteLock sl (t.getDataLock());
                    shaper->attachExternalData (snex::ExternalData (&t), 0);
                }

                numSets.fetch_add (1);
            }
        });

        NodeHarness::ScopedVoice voice (h, c.poly ? 3 : -1);
        juce::AudioBuffer<float> b (2, 64);
        float largest = 0.0f;

        // Both limits must be met: at least 500 rounds, and as many more as the writer needs for
        // 100 passes, so a slowly scheduled writer still overlaps the rendering.
        for (int round = 0; round < 500 || numSets.load() < 100; ++round)
        {
            renderEveryPath (h, b, round);
            largest = juce::jmax (largest, b.getMagnitude (0, b.getNumSamples()));
        }

        // The writer uses the targets, tables and harness by reference, so it must be joined
        // before they are destroyed at the end of this pass.
        stop.store (true);
        writer.join();

        // Whatever the settings, nothing grows past what the nodes can add.
        EXPECT_TRUE (std::isfinite (largest));
        EXPECT_LT (largest, 3.0f);
    }
}

TEST (CoreSignalNodeThreadsTest, ProcessingNeverAllocates)
{
    for (auto& c : signalNodeCases())
    {
        SCOPED_TRACE (juce::String (c.path) + (c.poly ? " (256 voices)" : ""));
        NodeHarness h (c.path, c.poly);
        h.prepare (44100.0, 256, 2);

        // The connection is made before counting starts, so its own allocations stay out of the
        // result while nodes that modulate have a target to send to.
        parameter::dynamic_base::Ptr keep (new CapturingTarget());
        h.connectModulationOutput (keep);

        std::vector<parameter::dynamic_base::Ptr> targets;

        for (auto& p : c.parameters)
            targets.push_back (h.parameter (p.first)->getDynamicParameter());

        juce::AudioBuffer<float> b (2, 256);
        // One uncounted pass, so anything set up on first use is not charged to the loop below.
        renderEveryPath (h, b, 0);

        // Monophonic nodes run both passes with -1; polyphonic ones run once with -1 and once as
        // voice 5.
        for (int voice : { -1, 5 })
        {
            NodeHarness::ScopedVoice v (h, c.poly ? voice : -1);
            taiv::test::ScopedAllocationCounter counter;

            for (int round = 0; round < 48; ++round)
            {
                renderEveryPath (h, b, round);

                // Modulation may set parameters on the audio thread.
                for (size_t i = 0; i < targets.size(); ++i)
                {
                    auto range = c.parameters[i].second;
                    // round % 7 steps through the range including both ends: 0 to 300 gives 0, 50,
                    // 100 and so on up to 300.
                    targets[i]->call (range.first + (range.second - range.first) * (round % 7) / 6.0);
                }
            }

            EXPECT_EQ (counter.getNumHeapCalls(), 0u);
        }
    }
}
