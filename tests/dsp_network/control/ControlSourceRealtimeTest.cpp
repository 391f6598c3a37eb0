/*
 * Drives control nodes the way a host would and checks two things: that steady work makes no heap
 * call, and that changes can overlap with processing on another thread. Both tests walk a table of
 * nodes, building a fresh harness for each row so no state carries over. The first warms the node
 * up, then counts allocations over further rounds of the same work. The second changes parameters,
 * modes and tempo while an AudioThreadLoop processes the same node; its own check is merely that
 * the loop ran, so data races have to be caught by ThreadSanitizer.
 */
#include "dsp_network/control/MidiNodes.h"
#include "dsp_network/control/TimeNodes.h"
#include "dsp_network/control/ValueNodes.h"
#include "tests/dsp_network/control/ControlSourceHarness.h"
#include "tests/support/CountingAllocator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace scriptnode;
using namespace scriptnode::test;

namespace
{
/** Blocks, frames, events, resets, tempo changes and parameter changes of one
    node after a warm-up, counted for heap calls on this thread. */
size_t heapCallsOfSteadyWork (ControlSourceHarness& h, const juce::StringArray& parameters)
{
    // Both buffers are created before the counter exists, so their storage is not counted.
    auto block = constantBuffer (1, 512, 0.0f);
    auto frames = constantBuffer (1, 64, 0.0f);
    taiv::TaivEvent events[] = { noteOn (60), controller (1, 64), noteOff (60),
                                 taiv::TaivEvent (taiv::TaivEvent::Type::PitchBend, 1, 3, 64) };

    // The values vary with the round, so parameter and tempo changes stay real ones: rounds 0 to 3
    // set 0, 0.25, 0.5 and 0.75, then the cycle repeats.
    auto work = [&] (int round)
    {
        for (auto& p : parameters)
            h.set (p, 0.25 * (round % 4));

        h.network().getTempoSyncer().tempoChanged (round % 2 == 0 ? 120.0 : 97.0);
        h.process (block);
        h.processFrames (frames);

        for (auto& e : events)
            h.node()->handleEvent (e);

        h.node()->reset();
    };

    // Four rounds cover the four parameter values and both tempos, so storage that is set up on
    // first use exists before counting starts.
    for (int i = 0; i < 4; ++i)
        work (i);

    // Clearing a vector keeps its capacity, so the counted rounds reuse the storage the warm-up
    // left.
    h.target->values.clear();
    taiv::test::ScopedAllocationCounter counter;

    for (int i = 0; i < 16; ++i)
        work (i);

    return counter.getNumHeapCalls();
}
} // namespace

TEST (ControlSourceRealtimeTest, ProcessingEventsAndSendsNeverTouchTheHeap)
{
    struct Case { const char* id; bool poly; juce::StringArray parameters; };
    const Case cases[] = {
        { "smoothed_parameter", false, { "Value", "SmoothingTime", "Enabled" } },
        { "smoothed_parameter_unscaled", true, { "Value", "SmoothingTime" } },
        { "tempo_sync", false, { "Tempo", "Multiplier", "Enabled", "UnsyncedTime" } },
        { "tempo_sync", true, { "Tempo", "Enabled" } },
        { "timer", false, { "Interval", "Active" } },
        { "timer", true, { "Interval" } },
        { "midi", false, {} },
        { "midi_cc", false, { "CCNumber", "DefaultValue" } },
        { "voice_bang", false, { "Value" } },
        { "converter", false, { "Value" } },
        { "input_toggle", false, { "Input", "Value1", "Value2" } },
        { "normaliser", false, { "Value" } },
        { "resetter", false, { "Value" } },
    };

    for (auto& c : cases)
    {
        ControlSourceHarness h (c.id, c.poly);
        ASSERT_NE (h.node(), nullptr) << c.id;

        // The mode is set ahead of the counted part, as a property write involves strings and a
        // value tree.
        if (juce::String (c.id) == "timer")
            h.setMode ("Random");

        h.start (44100.0, 512);
        EXPECT_EQ (heapCallsOfSteadyWork (h, c.parameters), 0u) << c.id << (c.poly ? " (256 voices)" : "");
    }

    // The pad's outputs are a list, captured per output.
    ControlSourceHarness pad ("xy");
    pad.prepare (44100.0, 512, 1);
    auto* xy = pad.object<control::xy>();
    juce::ReferenceCountedObjectPtr<CapturingTarget> x (new CapturingTarget());
    // The capture is attached to output 0 directly, in place of the harness's single modulation
    // output.
    xy->p.getOutputHolder (0)->setParameter (nullptr, x.get());
    auto padX = pad.parameter ("X")->getDynamicParameter();
    auto padY = pad.parameter ("Y")->getDynamicParameter();
    // One call per axis before counting, for the same reason as the warm-up rounds above.
    padX->call (0.1);
    padY->call (0.1);

    taiv::test::ScopedAllocationCounter counter;

    for (int i = 0; i < 16; ++i)
    {
        padX->call (i / 16.0);
        // Y runs from 0 down to -0.9375 while X rises to 0.9375, so the two axes get different
        // values.
        padY->call (-i / 16.0);
    }

    EXPECT_EQ (counter.getNumHeapCalls(), 0u);
}

// Run under ThreadSanitizer too: parameters, modes and the tempo change on this
// thread while an audio thread processes blocks and events of the same nodes.
TEST (ControlSourceRealtimeTest, ChangesWhileAnAudioThreadProcesses)
{
    struct Case { const char* id; bool poly; juce::StringArray parameters; juce::StringArray modes; };
    const Case cases[] = {
        { "smoothed_parameter", false, { "Value", "SmoothingTime", "Enabled" }, { "Low Pass", "NoSmoothing", "Linear Ramp" } },
        { "smoothed_parameter", true, { "Value", "SmoothingTime", "Enabled" }, { "Low Pass", "Linear Ramp" } },
        { "tempo_sync", true, { "Tempo", "Multiplier", "Enabled" }, {} },
        { "timer", true, { "Interval", "Active" }, { "Toggle", "Random", "Ping" } },
        { "midi", false, {}, { "Velocity", "Gate", "Frequency" } },
        { "midi_cc", false, { "CCNumber", "DefaultValue" }, {} },
        { "converter", false, { "Value" }, { "Ms2Samples", "Gain2dB", "Pitch2St" } },
        { "input_toggle", false, { "Input", "Value1", "Value2" }, {} },
        { "resetter", false, { "Value" }, {} },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        ControlSourceHarness h (c.id, c.poly);
        h.start (44100.0, 64);

        auto b = constantBuffer (1, 64, 0.0f);
        // Declared after h and b, which the loop uses by reference, so its destructor joins the
        // thread before they are destroyed. Its constructor waits for a first round, so the
        // changes below meet a running loop.
        AudioThreadLoop audio ([&] (int i)
        {
            // Polyphonic rows rotate through voices 0, 1 and 2.
            NodeHarness::ScopedVoice voice (h, c.poly ? (i % 3) : -1);
            h.process (b);
            auto on = noteOn (40 + (i % 40));
            h.node()->handleEvent (on);
            h.network().getTempoSyncer().tempoChanged (i % 2 == 0 ? 100.0 : 140.0);
        });

        for (int i = 0; i < 200; ++i)
        {
            // The callback is called directly, not through h.set, which would open a block entry
            // on this thread as well.
            for (auto& p : c.parameters)
                if (auto* param = h.parameter (p))
                    param->getDynamicParameter()->call ((i % 5) * 0.25);

            // The check also keeps the modulo below from dividing by zero for rows without modes.
            if (! c.modes.isEmpty())
                h.setMode (c.modes[i % c.modes.size()]);

            // The audio thread sets the tempo too (100 or 140), so the syncer is written from both
            // threads.
            h.network().getTempoSyncer().tempoChanged (90.0 + i % 7);
        }

        // stop() joins the thread before it returns the count, so the count is final.
        EXPECT_GT (audio.stop(), 0);
    }
}
