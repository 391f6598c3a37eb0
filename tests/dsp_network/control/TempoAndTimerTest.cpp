/*
 * Runs the tempo and timer control nodes in test harnesses and compares the values they send, and
 * the state they keep, with durations and sample counts worked out by hand. Most tests set
 * parameters, prepare the node at a known rate and block size, then process blocks or frames and
 * collect what reached the connected target. The order matters: a prepare or reset leaves a value
 * pending, and a voice's own state is reached only while that voice is marked as rendering. A few
 * tests use the node or its timer logic directly, without a network, to pin down registration with
 * the syncer and the random sequence.
 */
#include "dsp_network/control/TimeNodes.h"
#include "tests/dsp_network/control/ControlSourceHarness.h"
#include "tests/dsp_network/model/NetworkTestDoubles.h"

#include <gtest/gtest.h>

#include <limits>

using namespace scriptnode;
using namespace scriptnode::test;

namespace
{
/** A tempo-sync node, prepared and synchronised, its output captured. */
struct TempoHarness : public ControlSourceHarness
{
    explicit TempoHarness (bool poly = false) : ControlSourceHarness ("tempo_sync", poly) {}

    // Goes through the network's own syncer, so the node hears the tempo by its registration there
    // and not by a direct call.
    void tellTempo (double bpm) { network().getTempoSyncer().tempoChanged (bpm); }
};

// The expected result when exactly one value was sent; comparing whole vectors also catches a
// second, unwanted send.
std::vector<double> one (double v) { return { v }; }
} // namespace

TEST (TempoSyncTest, DescriptionParametersAndFlags)
{
    TempoHarness h;
    ASSERT_NE (h.node(), nullptr);
    EXPECT_EQ (h.node()->getNodeDescription(), "Sends the tempo duration as modulation signal");
    EXPECT_FALSE (dynamic_cast<ModulationSourceNode*> (h.node())->usesNormalisedModulation());

    auto list = h.node()->getParameterDescriptions();
    ASSERT_EQ (list.size(), 4);
    EXPECT_EQ (list[0].getId(), "Tempo");
    EXPECT_FLOAT_EQ (list[0].end, 18.0f);
    // Nineteen names for the indices 0 to 18, so the range's end is the last valid index.
    EXPECT_EQ (list[0].valueNames.size(), 19);
    EXPECT_EQ (list[0].valueNames[0], "1/1");
    EXPECT_EQ (list[0].valueNames[18], "1/64T");
    EXPECT_EQ (list[1].getId(), "Multiplier");
    EXPECT_FLOAT_EQ (list[1].end, 16.0f);
    EXPECT_EQ (list[2].getId(), "Enabled");
    EXPECT_FLOAT_EQ (list[2].defaultValue, 0.0f);
    EXPECT_EQ (list[3].getId(), "UnsyncedTime");
    EXPECT_FLOAT_EQ (list[3].defaultValue, 200.0f);
    EXPECT_FLOAT_EQ (list[3].interval, 0.1f);

    for (auto flag : { "IsPolyphonic", "IsProcessingTaivEvent", "UseUnnormalisedModulation" })
        EXPECT_TRUE (NodeFlagRegistry::hasFlag ("tempo_sync", flag)) << flag;

    TempoHarness poly (true);
    EXPECT_TRUE (poly.node()->isPolyphonic());
}

TEST (TempoSyncTest, DurationsInSinglePrecision)
{
    struct Case { double bpm; int tempo; double multiplier; float ms; };
    // A quarter lasts 60000 / bpm milliseconds and the other names scale from it. At 128 bpm that
    // is 468.75, and a sixteenth is a quarter of it, 117.1875. At 60 bpm a whole note lasts 4000,
    // doubled by the multiplier to 8000.
    const Case cases[] = {
        { 120.0, 5, 1.0, 500.0f },       // 1/4
        { 120.0, 9, 1.0, 166.66667f },   // 1/8T
        { 90.0, 5, 1.0, 666.6667f },
        { 128.0, 11, 1.0, 117.1875f },   // 1/16
        { 120.0, 8, 3.0, 750.0f },       // 1/8 × 3
        { 0.0, 5, 1.0, 500.0f },         // no tempo counts as 120
        { 60.0, 0, 2.0, 8000.0f },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.bpm);
        TempoHarness h;
        h.start();
        h.tellTempo (c.bpm);
        h.set ("Tempo", c.tempo);
        h.set ("Multiplier", c.multiplier);
        h.set ("Enabled", 1.0);

        // The tempo and three parameters changed since the start, yet two blocks must bring a
        // single value: only the final duration goes out, none of the steps on the way to it.
        auto sent = h.sentOver (2);
        // Must be an ASSERT, since the next line reads the first element and an empty vector has
        // none.
        ASSERT_EQ (sent.size(), 1u) << c.tempo;
        EXPECT_EQ ((float) sent[0], c.ms) << c.tempo;
    }
}

TEST (TempoSyncTest, SendsOnlyChangesAndFollowsTheSyncer)
{
    TempoHarness h;
    h.tellTempo (120.0);
    h.start();
    auto* n = h.object<control::tempo_sync<1>>();
    ASSERT_NE (n, nullptr);
    EXPECT_EQ (h.network().getTempoSyncer().getNumRegisteredItems(), 1);

    // Unsynced: "UnsyncedTime" whatever the tempo.
    EXPECT_EQ (n->getUIData().currentTempoMilliseconds, 200.0);
    // "Enabled" is still 0, so the duration stays at 200 and the new tempo causes no send.
    h.tellTempo (90.0);
    EXPECT_TRUE (h.sentOver (2).empty());

    h.set ("Tempo", 5.0);
    h.set ("Enabled", 1.0);
    // The duration is computed as a float and then widened. The comparison is exact, so the
    // expected value has to take the same path; the double 60000.0 / 90.0 would differ in its last
    // digits.
    EXPECT_EQ (h.sentOver (2), one ((double) 666.6667f));

    h.tellTempo (120.0);
    EXPECT_EQ (h.sentOver (2), one (500.0));

    // A value it already produces sends nothing.
    h.set ("Tempo", 5.0);
    h.tellTempo (120.0);
    EXPECT_TRUE (h.sentOver (2).empty());

    // Preparing again keeps one registration.
    h.prepare (48000.0, 256, 1);
    EXPECT_EQ (h.network().getTempoSyncer().getNumRegisteredItems(), 1);
}

TEST (TempoSyncTest, ParameterValuesAreClamped)
{
    struct Case { const char* parameter; double value; int tempoIndex; double multiplier; };
    // Tempo values lose their fraction instead of being rounded: 7.99 gives index 7, not 8. The
    // multiplier is held between 1 and 32 by the node itself, a wider limit than the parameter
    // range's end of 16, which is why 40 becomes 32. The column a case does not set holds the
    // default, 0 or 1.
    const Case cases[] = {
        { "Tempo", 18.9, 18, 1.0 }, { "Tempo", -3.0, 0, 1.0 }, { "Tempo", 7.99, 7, 1.0 },
        { "Multiplier", 40.0, 0, 32.0 }, { "Multiplier", 0.5, 0, 1.0 }, { "Multiplier", 3.0, 0, 3.0 },
    };

    for (auto& c : cases)
    {
        TempoHarness h;
        // No start is needed here: the setter updates the displayed data at once, before any
        // prepare or block.
        h.set (c.parameter, c.value);
        auto d = h.object<control::tempo_sync<1>>()->getUIData();
        EXPECT_EQ (d.tempoIndex, c.tempoIndex) << c.parameter << " " << c.value;
        EXPECT_EQ (d.multiplier, c.multiplier) << c.parameter << " " << c.value;
    }
}

TEST (TempoSyncTest, PolyphonicFormSendsPerVoiceWhileItRenders)
{
    TempoHarness h (true);
    h.tellTempo (120.0);
    h.start();
    auto* n = h.object<control::tempo_sync<256>>();

    // Set with no voice rendering, so the change goes to all voices; the first and last of the 256
    // stand for the rest below.
    h.set ("Enabled", 1.0);
    h.set ("Tempo", 5.0);
    EXPECT_EQ (n->states[0].currentTempoMilliseconds.load(), 500.0);
    EXPECT_EQ (n->states[255].currentTempoMilliseconds.load(), 500.0);

    // Nothing while no voice renders.
    EXPECT_TRUE (h.sentOver (2).empty());

    {
        // The scope matters: voice 3 counts as rendering only while this object lives, so the
        // multiplier lands in its state alone and doubles its 500 to 1000.
        NodeHarness::ScopedVoice v (h, 3);
        h.set ("Multiplier", 2.0);
        EXPECT_EQ (h.sentOver (2), one (1000.0));
    }

    EXPECT_EQ (n->states[4].multiplier.load(), 1.0);

    {
        NodeHarness::ScopedVoice v (h, 4);
        // The earlier 500 was still waiting for voice 4. Pending values are kept per voice, so
        // neither the silent blocks nor voice 3's send used it up.
        EXPECT_EQ (h.sentOver (2), one (500.0));
    }
}

TEST (TempoSyncTest, RegistersOnceAndLeavesTheSyncerWhenDestroyed)
{
    // Declared outside the inner scope so that it outlives the node, whose destructor has to reach
    // it to deregister.
    snex::Types::DllBoundaryTempoSyncer syncer;
    snex::Types::PolyHandler handler;
    handler.setTempoSyncer (&syncer);
    // Told before anything is registered: the syncer has to remember the tempo and hand it to a
    // node that joins later.
    syncer.tempoChanged (90.0);

    {
        control::tempo_sync<1> t;
        // Enabled and given a tempo index before the prepare, so that the tempo passed on at
        // registration already yields a synced duration, 60000 / 90.
        t.setEnabled (1.0);
        t.setTempo (5.0);
        t.prepare ({ 44100.0, 512, 2, &handler });
        EXPECT_EQ (syncer.getNumRegisteredItems(), 1);
        EXPECT_EQ (t.getUIData().bpm, 90.0);  // told at once
        EXPECT_FLOAT_EQ ((float) t.getUIData().currentTempoMilliseconds, 666.6667f);

        t.prepare ({ 44100.0, 512, 2, &handler });
        EXPECT_EQ (syncer.getNumRegisteredItems(), 1);

        syncer.tempoChanged (120.0);
        EXPECT_EQ (t.getUIData().currentTempoMilliseconds, 500.0);
    }

    EXPECT_EQ (syncer.getNumRegisteredItems(), 0);
    syncer.tempoChanged (100.0);  // reaches nothing that is gone
}

//==============================================================================
TEST (TimerTest, DescriptionParametersAndFlags)
{
    // The description, properties and parameters must be the same for the monophonic and the
    // polyphonic form.
    for (bool poly : { false, true })
    {
        ControlSourceHarness h ("timer", poly);
        ASSERT_NE (h.node(), nullptr);
        EXPECT_EQ (h.node()->isPolyphonic(), poly);
        EXPECT_EQ (h.node()->getNodeDescription(), "Create a periodic modulation signal if active");
        EXPECT_EQ (h.node()->getNodeProperty ("Mode").toString(), "Ping");
        EXPECT_TRUE (dynamic_cast<ModulationSourceNode*> (h.node())->usesNormalisedModulation());

        auto list = h.node()->getParameterDescriptions();
        ASSERT_EQ (list.size(), 2);
        EXPECT_EQ (list[0].getId(), "Active");
        EXPECT_FLOAT_EQ (list[0].defaultValue, 1.0f);
        EXPECT_EQ (list[1].getId(), "Interval");
        EXPECT_FLOAT_EQ (list[1].end, 2000.0f);
        EXPECT_FLOAT_EQ (list[1].defaultValue, 500.0f);
    }

    for (auto flag : { "IsPolyphonic", "HasModeTemplateArgument", "TemplateArgumentIsPolyphonic", "IsOptionalSnexNode" })
        EXPECT_TRUE (NodeFlagRegistry::hasFlag ("timer", flag)) << flag;

    EXPECT_EQ (NodeFlagRegistry::getModeNamespace ("timer"), "timer_logic");
}

TEST (TimerTest, FramesTickEveryIntervalAndBlocksAtMostOncePerBlock)
{
    ControlSourceHarness frames ("timer");
    // 10 ms at 44.1 kHz is 441 samples, the period behind the numbers in this test.
    frames.set ("Interval", 10.0);
    frames.startFrames (44100.0);

    std::vector<int> ticks;
    auto sent = frames.frames (1400);

    // Indices start at 0, so the 441st frame, where the first countdown ends, is index 440. The
    // tick after 1322 would fall on 1763, beyond the 1400 frames.
    for (int i = 0; i < (int) sent.size(); ++i)
        if (! sent[(size_t) i].empty())
            ticks.push_back (i);

    // The value the reset made pending goes after the first frame, then one per 441.
    EXPECT_EQ (ticks, std::vector<int> ({ 0, 440, 881, 1322 }));

    ControlSourceHarness blocks ("timer");
    blocks.set ("Interval", 10.0);
    blocks.start (44100.0, 512);
    auto* t = blocks.object<control::timer<1>>();
    // A block of 512 is longer than the interval, so each of these four contains a tick. The first
    // also carries the value left by the reset, and still only one value goes out.
    auto perBlock = blocks.blocks (4);

    for (auto& b : perBlock)
        EXPECT_EQ (b, one (1.0));

    EXPECT_EQ (t->states[0].samplesBetweenTicks.load(), 441);

    // A fresh timer, because the countdown is to be read after exactly one block. The overshoot of
    // 71 samples is carried into the next interval, which keeps the average period at 441.
    ControlSourceHarness once ("timer");
    once.set ("Interval", 10.0);
    once.start (44100.0, 512);
    once.blocks (1);
    EXPECT_EQ (once.object<control::timer<1>>()->states[0].samplesLeft.load(), 370);  // 441 - 512 + 441
}

TEST (TimerTest, Modes)
{
    struct Case { const char* mode; std::vector<double> sent; };
    // Four values each: one from the reset and three from the blocks. "Toggle" flips before it
    // sends, so it begins with 1. Mode names are case-sensitive: "ping" gives the zeros of
    // "Custom", not the ones of "Ping".
    const Case cases[] = {
        { "Ping", { 1.0, 1.0, 1.0, 1.0 } },
        { "Toggle", { 1.0, 0.0, 1.0, 0.0 } },
        { "Custom", { 0.0, 0.0, 0.0, 0.0 } },
        { "ping", { 0.0, 0.0, 0.0, 0.0 } },
    };

    for (auto& c : cases)
    {
        ControlSourceHarness h ("timer");
        h.setMode (c.mode);
        h.set ("Interval", 10.0);
        h.prepare (44100.0, 512, 1);
        // Connected after the prepare and before the explicit reset, so that the target is there
        // to receive the value the reset sends.
        h.connectOnly();
        h.node()->reset();  // the reset sends its value at once
        auto sent = h.target->values;
        h.target->values.clear();
        auto rest = h.sentOver (3);
        sent.insert (sent.end(), rest.begin(), rest.end());
        EXPECT_EQ (sent, c.sent) << c.mode;
    }

    ControlSourceHarness random ("timer");
    random.setMode ("Random");
    random.object<control::timer<1>>()->logic.randomState = 42; // a fixed sequence, whose first two draws differ
    random.set ("Interval", 10.0);
    random.start();
    auto values = random.sentOver (20);
    ASSERT_EQ (values.size(), 20u);

    for (auto v : values)
    {
        EXPECT_GE (v, 0.0);
        EXPECT_LT (v, 1.0);
    }

    EXPECT_NE (values[0], values[1]);
}

TEST (TimerTest, ActiveSwitchesSendOnceAndRestartTheCountdown)
{
    ControlSourceHarness h ("timer");
    h.set ("Interval", 2000.0);
    h.start();

    // Off: one more value, then silence.
    EXPECT_TRUE (h.change ("Active", 0.0).empty());
    // 400 blocks of 512 are 204800 samples, more than two intervals of 88200, so a timer that kept
    // running would show up here.
    EXPECT_EQ (h.sentOver (400), one (1.0));

    // On again: one value at once, the next tick a full interval later.
    h.set ("Active", 1.0);
    auto perBlock = h.blocks (200);
    EXPECT_EQ (perBlock[0], one (1.0));

    int next = -1;

    // Starts at 1 because block 0 holds the value sent by the switch; only the first later tick is
    // kept.
    for (int i = 1; i < 200; ++i)
        if (! perBlock[(size_t) i].empty())
            next = next == -1 ? i : next;

    // 172 blocks cover 88064 samples, just short of the interval, and the 173rd reaches 88576. A
    // countdown resumed from where it stopped would tick earlier.
    EXPECT_EQ (next, 172);  // 88200 samples: the 173rd block after the switch

    // "Active" 1 while on, in "Toggle": the state flips without sending.
    ControlSourceHarness t ("timer");
    t.setMode ("Toggle");
    t.set ("Interval", 2000.0);
    t.start();
    auto* timer = t.object<control::timer<1>>();
    const double before = timer->logic.toggleStates[0].load();
    t.set ("Active", 1.0);
    EXPECT_EQ (timer->logic.toggleStates[0].load(), 1.0 - before);
    // Three blocks are far shorter than the 2000 ms interval, so no regular tick can hide a value
    // sent by the flip.
    EXPECT_TRUE (t.sentOver (3).empty());
}

TEST (TimerTest, IntervalFollowsASampleRateChange)
{
    ControlSourceHarness h ("timer");
    h.set ("Interval", 10.0);
    h.prepare (44100.0, 512, 1);
    auto* t = h.object<control::timer<1>>();
    EXPECT_EQ (t->states[0].samplesBetweenTicks.load(), 441);

    // The parameters are applied before the timer hears the new rate; it converts again.
    h.prepare (48000.0, 512, 1);
    // The interval was not set again: 10 ms is kept in milliseconds and becomes 480 samples at 48
    // kHz. The countdown restarts from the new length too.
    EXPECT_EQ (t->states[0].samplesBetweenTicks.load(), 480);
    EXPECT_EQ (t->states[0].samplesLeft.load(), 480);

    // Ties go to the even neighbour: 0.25 ms at 44.1 kHz is 11.025, 0.01 ms 0.441.
    h.prepare (44100.0, 512, 1);
    h.set ("Interval", 0.25);
    EXPECT_EQ (t->states[0].samplesBetweenTicks.load(), 11);
    h.set ("Interval", 0.0);
    EXPECT_EQ (t->states[0].samplesBetweenTicks.load(), 0);
    h.connectOnly();
    // An interval of zero samples is allowed and gives one value per block, the same limit that
    // holds for intervals shorter than a block.
    EXPECT_EQ (h.blocks (3), std::vector<std::vector<double>> (3, one (1.0)));
}

TEST (TimerTest, EachVoiceCountsDownOnItsOwn)
{
    ControlSourceHarness h ("timer", true);
    h.set ("Interval", 20.0);  // 882 samples
    h.start (44100.0, 512);
    auto* t = h.object<control::timer<256>>();
    EXPECT_EQ (t->states[0].samplesBetweenTicks.load(), 882);
    EXPECT_EQ (t->states[255].samplesBetweenTicks.load(), 882);

    {
        NodeHarness::ScopedVoice v (h, 3);
        h.blocks (1);

        // A change made while voice 3 renders reaches voice 3 only.
        h.set ("Interval", 10.0);
    }

    // Voice 3 ran one block, 882 - 512 = 370. The later interval change set its period to 441 but
    // left the running countdown alone.
    EXPECT_EQ (t->states[3].samplesLeft.load(), 370);
    EXPECT_EQ (t->states[4].samplesLeft.load(), 882);
    EXPECT_EQ (t->states[3].samplesBetweenTicks.load(), 441);
    EXPECT_EQ (t->states[4].samplesBetweenTicks.load(), 882);

    {
        // Its first block sends what the prepare's reset left pending for it.
        NodeHarness::ScopedVoice v (h, 4);
        // Voice 4 still has its full 882. Block one sends the pending value and leaves 370, block
        // two passes the tick and leaves 740, and block three only counts down to 228.
        EXPECT_EQ (h.blocks (3), std::vector<std::vector<double>> ({ one (1.0), one (1.0), {} }));
    }

    EXPECT_EQ (t->states[4].samplesLeft.load(), 228);  // 882 - 1536 + 882
    // Unchanged from before voice 4's three blocks: a voice's countdown moves only while that
    // voice renders.
    EXPECT_EQ (t->states[3].samplesLeft.load(), 370);
}

TEST (TimerTest, InsideAFrameContainerItCountsPerSample)
{
    auto frame = makeNode ("frame", "container.frame1_block");
    addChild (frame, makeNode ("timer", "control.timer"));

    taiv::MainController mc;
    HarnessHolder holder (&mc);
    restoreSingleNetwork (holder, makeNetwork ("frames", { frame }));
    auto* net = holder.getActiveNetwork();
    auto* node = net->findNodeById ("timer");
    ASSERT_NE (node, nullptr);
    node->getParameterFromName ("Interval")->getDynamicParameter()->call (1.0);  // 44 samples
    node->setNodeProperty ("Mode", "Toggle");
    net->setNumChannels (1);
    net->prepareToPlay (44100.0, 512.0);

    auto* t = getObject<control::timer<1>> (node);
    // Read after the prepare, because a reset produces a value and so flips the toggle itself.
    const double toggleBefore = t->logic.toggleStates[0].load();
    auto b = constantBuffer (1, 100, 0.0f);
    // Holds only pointers into the buffer above, which must therefore stay alive through the
    // process call.
    ProcessBlockData d { const_cast<float**> (b.getArrayOfWritePointers()), nullptr, 100, 0, 1 };
    net->process (d);

    // 100 samples at 44 per tick: two ticks and 32 left, as frame by frame.
    EXPECT_EQ (t->states[0].samplesLeft.load(), 32);
    // Two flips bring the toggle back to where it was; a single tick for the whole block would
    // leave it inverted.
    EXPECT_EQ (t->logic.toggleStates[0].load(), toggleBefore);
}

TEST (TimerLogicTest, RandomStepsLikeJuceRandomFromAnyState)
{
    // States whose product with the multiplier leaves the signed 64-bit range.
    const juce::int64 states[] = { 42, -1, std::numeric_limits<juce::int64>::min(), std::numeric_limits<juce::int64>::max(),
                                   0x0123456789abcdefLL };

    for (const auto state : states)
    {
        control::snex_timer t;
        t.modeIndex = control::snex_timer::Random;
        t.randomState = state;
        // Seeded with the same state, so both generators must agree draw by draw; three draws also
        // check the state each step leaves behind.
        juce::Random reference (state);

        for (int i = 0; i < 3; ++i)
            EXPECT_EQ (t.getTimerValue(), (double) (juce::uint32) reference.nextInt() / (double) 0x100000000LL) << state;
    }
}

TEST (TimerLogicTest, EachTimerDrawsFromItsOwnGenerator)
{
    control::snex_timer a, b;
    a.modeIndex = control::snex_timer::Random;
    b.modeIndex = control::snex_timer::Random;
    a.randomState = 42;
    b.randomState = 42;

    const double first = a.getTimerValue();
    // Two more draws move this generator on, so a shared one would give the other timer its fourth
    // value instead of its first.
    a.getTimerValue();
    a.getTimerValue();

    EXPECT_EQ (b.getTimerValue(), first) << "draws of another timer do not move this one";

    for (int i = 0; i < 1000; ++i)
    {
        const auto v = a.getTimerValue();
        EXPECT_TRUE (v >= 0.0 && v < 1.0) << v;
    }
}
