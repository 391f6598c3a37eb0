/*
 * Checks the nodes that carry modulation values from a sound generator into a network, first
 * through their shared base and then as whole nodes without a source. The base steps a read
 * position through a source block at the ratio of the two sample rates, reads the value there and
 * hands it out through handleModulation when it has changed. A reset asks for position -1 instead,
 * which stands for the constant value. RecordedSource notes the positions asked for, so the tests
 * can compare the stepping itself and not just the resulting values.
 */
#include "dsp_network/core/ModulationBridgeNodes.h"
#include "tests/dsp_network/support/NodeHarness.h"
#include "tests/support/CountingAllocator.h"

#include <gtest/gtest.h>

using namespace scriptnode;
using namespace scriptnode::test;

namespace
{
/** The bridges' shared base over a source block the test writes: records
    every position it is asked for. */
struct RecordedSource : public core::taiv_mod_base
{
    // The room is reserved up front so that recording a position does not allocate while the last
    // test counts heap calls.
    RecordedSource() { reads.reserve (1024); }

    void setIndex (double) noexcept override {}

    double getModulationValue (int position) noexcept override
    {
        reads.push_back (position);
        // A negative position is the reset read and must not index the block. Other positions have
        // to stay below 64, the size of the block, so the tests use source blocks of at most 64
        // samples.
        return position < 0 ? resetValue : block[(size_t) position];
    }

    bool hasSource() const noexcept override { return true; }
    void createParameters (juce::Array<ParameterSpec>&) {}

    void timing (double sourceRate, int blockSize, double nodeRate) { setSourceTiming (sourceRate, blockSize, nodeRate); }

    std::vector<float> block = std::vector<float> (64, 0.0f);
    std::vector<int> reads;
    double resetValue = 0.75;
};

/** Sends n frames through the object and returns the values it hands out. */
std::vector<double> runFrames (RecordedSource& s, int n)
{
    std::vector<double> sent;
    float frame[2] = {};

    // Polling after each frame catches a value before the next frame can replace it. A result of 0
    // means nothing new, so the returned vector holds changes and can be shorter than n.
    for (int i = 0; i < n; ++i)
    {
        s.processFrame (frame, 2);
        double v = 0.0;

        if (s.handleModulation (v) != 0)
            sent.push_back (v);
    }

    return sent;
}
} // namespace

//==============================================================================
TEST (ModulationBridgeTest, ReadPositionsFollowTheSourceBlock)
{
    struct Case
    {
        const char* name;
        double sourceRate, nodeRate;
        int blockSize, numFrames;
        std::vector<int> expected;
    };

    // The position moves first and is read afterwards, so a step of 1 begins at 1. With a step of
    // 0.5 the positions 0.5, 1, 1.5, 2, 2.5, 3, 3.5 and 4 become 0, 1, 2, 2, 2, 3, 3 and 0: 3.5
    // would round to 4 and is held at 3, while 4 itself wraps.
    const Case cases[] = {
        { "same rate: one position per sample, wrapping", 44100.0, 44100.0, 4, 6, { 1, 2, 3, 0, 1, 2 } },
        // Half steps: about two samples per source position (ties to even, the end kept inside).
        { "twice the source rate", 22050.0, 44100.0, 4, 8, { 0, 1, 2, 2, 2, 3, 3, 0 } },
        // 0.7 steps wrap at 4 and never reach the block's end.
        { "a step that is no whole number", 30870.0, 44100.0, 4, 7, { 1, 1, 2, 3, 3, 0, 1 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RecordedSource s;
        s.prepare ({ c.nodeRate, 64, 2, nullptr });
        s.timing (c.sourceRate, c.blockSize, c.nodeRate);
        runFrames (s, c.numFrames);
        EXPECT_EQ (s.reads, c.expected);
    }

    // Rounding up to the block size stays inside it.
    RecordedSource edge;
    edge.prepare ({ 44100.0, 64, 2, nullptr });
    // The step is 3.9 in a block of 4, so the first position already rounds to 4, one past the
    // end, and has to be read as 3.
    edge.timing (44100.0 * 3.9, 4, 44100.0);
    runFrames (edge, 50);

    for (int p : edge.reads)
    {
        ASSERT_GE (p, 0);
        ASSERT_LT (p, 4);
    }
}

TEST (ModulationBridgeTest, NothingIsReadWithoutASourceBlock)
{
    RecordedSource s;
    s.prepare ({ 44100.0, 64, 2, nullptr });
    // No source timing is set here, so there is no block to step through. The frames and the block
    // below must leave the list of reads as the reset left it.
    s.reset();

    // Only the reset read, and its value goes out once.
    EXPECT_EQ (runFrames (s, 10), std::vector<double> ({ 0.75 }));
    EXPECT_EQ (s.reads, std::vector<int> ({ -1 }));

    juce::AudioBuffer<float> b (2, 32);
    ProcessBlockData d { const_cast<float**> (b.getArrayOfWritePointers()), nullptr, 32, 0, 2 };
    s.process (d);
    EXPECT_EQ (s.reads.size(), 1u);
}

TEST (ModulationBridgeTest, ValuesGoOutWhenTheyChangeAndAfterEachReset)
{
    RecordedSource s;
    s.prepare ({ 44100.0, 16, 2, nullptr });
    s.timing (44100.0, 16, 44100.0);
    // The block is as long as the processed one, 16 samples at equal rates, so each full block
    // brings the read position back to 0.
    std::fill (s.block.begin(), s.block.end(), 0.5f);

    // Two blocks with the same value send it once.
    juce::AudioBuffer<float> b (2, 16);
    ProcessBlockData d { const_cast<float**> (b.getArrayOfWritePointers()), nullptr, 16, 0, 2 };
    std::vector<double> sent;

    auto poll = [&]
    {
        double v;

        if (s.handleModulation (v) != 0)
            sent.push_back (v);
    };

    s.process (d);
    poll();
    s.process (d);
    poll();
    EXPECT_EQ (sent, std::vector<double> ({ 0.5 }));

    // The reset puts 0.75 in between, so the next 0.5 is a change again and goes out, while the
    // one after it is a repeat and does not.
    s.reset();
    poll();
    s.process (d);
    poll();
    s.process (d);
    poll();
    EXPECT_EQ (sent, std::vector<double> ({ 0.5, 0.75, 0.5 }));

    // The value of a block is the one at the position its end reaches.
    s.block[7] = 0.25f;
    ProcessBlockData half { const_cast<float**> (b.getArrayOfWritePointers()), nullptr, 7, 0, 2 };
    s.process (half);
    poll();
    EXPECT_EQ (sent.back(), 0.25);
}

TEST (ModulationBridgeTest, ANoteOnMovesTheVoiceToItsOffset)
{
    RecordedSource s;
    s.prepare ({ 88200.0, 64, 2, nullptr });
    s.timing (44100.0, 64, 88200.0);

    taiv::TaivEvent on (taiv::TaivEvent::Type::NoteOn, 1, 60, 100);
    // The timestamp counts samples at the node's rate. At 88.2 kHz over a 44.1 kHz source, 20
    // samples are 10 source positions. The note-off with its own offset must leave the voice where
    // it is.
    on.setTimestamp (20);
    s.handleEvent (on);
    EXPECT_EQ (s.getReadPosition (0), 10.0);

    taiv::TaivEvent off (taiv::TaivEvent::Type::NoteOff, 1, 60, 100);
    off.setTimestamp (40);
    s.handleEvent (off);
    EXPECT_EQ (s.getReadPosition (0), 10.0);
}

TEST (ModulationBridgeTest, TheBridgesWithoutTheirSourceReportAndSendZero)
{
    struct Case
    {
        const char* path;
        const char* message;
        bool normalised;
    };

    const Case cases[] = {
        { "core.pitch_mod", "the pitch_mod node must only be used in a sound generator with a pitch chain", false },
        { "core.extra_mod", "the extra_mod node must only be used in a scriptnode synthesiser", true },
        { "core.global_mod", "You need a global modulator container in your signal path", true },
    };

    for (const auto& c : cases)
    {
        for (bool poly : { false, true })
        {
            SCOPED_TRACE (juce::String (c.path) + (poly ? " poly" : ""));
            NodeHarness h (c.path, poly);
            ASSERT_NE (h.node(), nullptr);
            EXPECT_TRUE (h.node()->isPolyphonic());
            EXPECT_FALSE (h.node()->isProcessingTaivEvent());
            ASSERT_NE (h.slot(), nullptr);

            h.prepare (44100.0, 64, 2);
            EXPECT_EQ (h.network().getErrorList().getCustomMessage(), c.message);
            EXPECT_EQ (h.network().getErrorList().getError (h.node()).kind, 17);

            // The counted pointer keeps the target alive while the raw pointer is read. The reset
            // comes after the connection because it is what sends a first value to the new target.
            auto target = new CapturingTarget();
            parameter::dynamic_base::Ptr keep (target);
            ASSERT_TRUE (h.connectModulationOutput (keep));
            h.node()->reset();

            auto b = constantBuffer (2, 64, 0.5f);
            h.process (b);
            h.processFrames (b);
            EXPECT_EQ (b.getSample (0, 10), 0.5f);
            EXPECT_EQ (target->last(), 0.0);

            // Reported again at every prepare.
            h.network().getErrorList().clearError (nullptr, 17);
            h.prepare (48000.0, 32, 2);
            EXPECT_EQ (h.network().getErrorList().getCustomMessage(), c.message);
        }
    }
}

TEST (ModulationBridgeTest, IndexParameters)
{
    NodeHarness extra ("core.extra_mod");
    auto specs = extra.node()->getParameterDescriptions();
    ASSERT_EQ (specs.size(), 1);
    EXPECT_EQ (specs[0].getId(), "Index");
    EXPECT_EQ (specs[0].valueNames, juce::StringArray ({ "Extra 1", "Extra 2" }));

    auto* obj = extra.object<core::extra_mod>();
    ASSERT_NE (obj, nullptr);
    EXPECT_EQ (obj->getChainIndex(), 2);

    struct Case
    {
        double value;
        int expected;
    };

    // The index is rounded, limited to 0 ... 1 and added to 2, the first extra chain. 0.6 gives
    // chain 3, 5 is held at chain 3 and -3 at chain 2; 0.5 is a tie that rounds to the even 0 and
    // gives chain 2.
    for (auto c : { Case { 1.0, 3 }, Case { 0.4, 2 }, Case { 0.6, 3 }, Case { 5.0, 3 }, Case { 0.5, 2 }, Case { -3.0, 2 } })
    {
        obj->setIndex (c.value);
        EXPECT_EQ (obj->getChainIndex(), c.expected) << c.value;
    }

    NodeHarness global ("core.global_mod");
    specs = global.node()->getParameterDescriptions();
    ASSERT_EQ (specs.size(), 1);
    EXPECT_EQ (specs[0].end, 16.0f);

    // No container: an index picks nothing.
    global.setParameter ("Index", 3.0);
    EXPECT_EQ (global.object<core::global_mod>()->getModulator(), nullptr);
}

TEST (ModulationBridgeTest, NoProcessPathAllocates)
{
    for (auto path : { "core.pitch_mod", "core.extra_mod", "core.global_mod" })
    {
        NodeHarness h (path, true);
        h.prepare (44100.0, 64, 2);
        auto b = constantBuffer (2, 64, 0.0f);
        taiv::TaivEvent on (taiv::TaivEvent::Type::NoteOn, 1, 60, 100);

        // The voice scope opens after the counter, so selecting the voice is measured along with
        // the event, both process paths and the reset.
        taiv::test::ScopedAllocationCounter counter;
        NodeHarness::ScopedVoice v (h, 2);
        h.node()->handleEvent (on);
        h.process (b);
        h.processFrames (b);
        h.node()->reset();
        EXPECT_EQ (counter.getNumHeapCalls(), 0u) << path;
    }

    RecordedSource s;
    s.prepare ({ 44100.0, 64, 2, nullptr });
    s.timing (44100.0, 64, 44100.0);
    taiv::test::ScopedAllocationCounter counter;
    // runFrames fills a vector of its own, so a value handed out would show up as a heap call. The
    // block holds zeros throughout and gives it nothing to store.
    runFrames (s, 100);
    EXPECT_EQ (counter.getNumHeapCalls(), 0u);
}

TEST (ModulationBridgeTest, ThePitchPlotterShowsOctaves)
{
    NodeHarness h ("core.pitch_mod");
    auto* rb = h.embeddedData<taiv::SimpleRingBuffer>();
    ASSERT_NE (rb, nullptr);
    auto* plotter = dynamic_cast<taiv::ModPlotterPropertyObject*> (rb->getPropertyObject().get());
    ASSERT_NE (plotter, nullptr) << "the node's own buffer is a modulation plotter";

    // Factors in, (log2 x + 1) / 2 out; runs of equal values share one result.
    struct Case { float factor, shown; };
    // The mapping does not clip: 4 gives (2 + 1) / 2 = 1.5 and 0.25 gives (-2 + 1) / 2 = -0.5. The
    // second 1.0 covers the run of equal values.
    const Case cases[] = { { 0.5f, 0.0f }, { 1.0f, 0.5f }, { 1.0f, 0.5f }, { 2.0f, 1.0f }, { 4.0f, 1.5f }, { 0.25f, -0.5f } };
    juce::AudioBuffer<float> b (1, (int) std::size (cases));

    for (int i = 0; i < b.getNumSamples(); ++i)
        b.setSample (0, i, cases[i].factor);

    plotter->transformReadBuffer (b);

    for (int i = 0; i < b.getNumSamples(); ++i)
        EXPECT_FLOAT_EQ (b.getSample (0, i), cases[i].shown) << "factor " << cases[i].factor;

    // The extra chains are already normalised and show as they are.
    NodeHarness extra ("core.extra_mod");
    auto* extraBuffer = extra.embeddedData<taiv::SimpleRingBuffer>();
    ASSERT_NE (extraBuffer, nullptr);
    juce::AudioBuffer<float> e (1, 1);
    e.setSample (0, 0, 2.0f);
    extraBuffer->getPropertyObject()->transformReadBuffer (e);
    EXPECT_FLOAT_EQ (e.getSample (0, 0), 2.0f);
}
