/*
 * Takes core.recorder through Idle, Recording and Finished and checks the audio that arrives in
 * its audio file slot. Processing only copies samples and moves the write position; making the
 * buffer for a new length and handing a full recording to the slot are left to the pooled timer.
 * The usual order is therefore prepare, RecordingLength, tick, State to 1, run, tick. The recorded
 * signal counts its samples, so a value in the slot tells which input sample it came from.
 */
#include "data/MultiChannelAudioBuffer.h"
#include "dsp_network/core/RecorderNode.h"
#include "tests/dsp_network/support/NodeHarness.h"
#include "tests/support/CountingAllocator.h"

#include <gtest/gtest.h>

#include <limits>

using namespace scriptnode;
using namespace scriptnode::test;

namespace
{
/** core.recorder in a harness network; the pooled timer is ticked by hand. */
struct RecorderHarness : public NodeHarness
{
    RecorderHarness() : NodeHarness ("core.recorder") {}

    taiv::MultiChannelAudioBuffer& file() { return *embeddedData<taiv::MultiChannelAudioBuffer>(); }

    /** Prepared for stereo at 44.1 kHz, a buffer of `lengthMs` made and a
        recording started. */
    void startRecording (double lengthMs)
    {
        prepare (44100.0, 512, 2);
        setParameter ("RecordingLength", lengthMs);
        // The tick comes before State because it makes the buffer; until then a recording would
        // run in the old one.
        tick();
        setParameter ("State", 1.0);
    }

    core::recorder& rec() { return *object<core::recorder>(); }
    void tick() { mc.getGlobalUIUpdater()->timerCallback(); }

    /** A counting signal: channel c, sample i of the whole run. */
    juce::AudioBuffer<float> ramp (int numChannels, int numSamples, int offset)
    {
        juce::AudioBuffer<float> b (numChannels, numSamples);

        // Channel 1 is the negative of channel 0, so swapped or doubled channels would show. Float
        // holds the counts used here exactly.
        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < numSamples; ++i)
                b.setSample (c, i, (float) (offset + i) * (c == 0 ? 1.0f : -1.0f));

        return b;
    }

    /** Runs `numSamples` of the ramp in blocks; the blocks must come out unchanged. */
    void run (int numChannels, int numSamples, int blockSize = 512, int offset = 0)
    {
        // The last block is cut to what is left, and offset lets a second call go on counting
        // where the first one stopped.
        for (int start = 0; start < numSamples; start += blockSize)
        {
            auto b = ramp (numChannels, juce::jmin (blockSize, numSamples - start), offset + start);
            const auto copy = b;
            process (b);

            for (int c = 0; c < numChannels; ++c)
                ASSERT_EQ (b.getMagnitude (c, 0, b.getNumSamples()), copy.getMagnitude (c, 0, b.getNumSamples()));
        }
    }
};
} // namespace

//==============================================================================
TEST (RecorderNodeTest, Parameters)
{
    RecorderHarness h;
    EXPECT_EQ (h.node()->getNodeDescription(), "Record the signal input into a audio file slot");

    auto specs = h.node()->getParameterDescriptions();
    ASSERT_EQ (specs.size(), 2);
    EXPECT_EQ (specs[0].getId(), "State");
    // 0 is idle and 1 records: the names follow the numbers.
    EXPECT_EQ (specs[0].valueNames, juce::StringArray ({ "Off", "On" }));
    EXPECT_EQ (specs[1].getId(), "RecordingLength");
    EXPECT_EQ (specs[1].end, 2000.0f);
    EXPECT_FLOAT_EQ (specs[1].interval, 0.1f);
    EXPECT_NE (h.rec().getUpdater(), nullptr);
}

TEST (RecorderNodeTest, ARecordingIsHandedOverWhenFull)
{
    for (int channels : { 2, 1 })
    {
        SCOPED_TRACE (channels);
        RecorderHarness h;
        h.prepare (44100.0, 512, channels);
        h.setParameter ("RecordingLength", 1000.0);
        // The length in samples follows the parameter at once; the buffer of that size exists only
        // after the tick.
        EXPECT_EQ (h.rec().getLengthInSamples(), 44100);
        h.tick();
        ASSERT_EQ (h.rec().getRecordingBuffer().getNumSamples(), 44100);
        ASSERT_EQ (h.rec().getRecordingBuffer().getNumChannels(), channels);

        h.setParameter ("State", 1.0);
        // One sample short of full, so the tick below has nothing to hand over.
        h.run (channels, 44099);
        EXPECT_EQ (h.rec().getRecordingState(), core::recorder::Recording);
        h.tick();
        EXPECT_NE (h.file().getAsString(), "{INTERNAL}");

        // The first sample of this run fills index 44099; the other 999 find the buffer full and
        // are dropped.
        h.run (channels, 1000, 512, 44099);
        EXPECT_EQ (h.rec().getRecordingState(), core::recorder::Finished);
        h.tick();

        EXPECT_EQ (h.rec().getRecordingState(), core::recorder::Idle);
        EXPECT_EQ (h.file().getAsString(), "{INTERNAL}");
        EXPECT_EQ (h.file().getSampleRate(), 44100.0);
        const auto& b = h.file().getBuffer();
        ASSERT_EQ (b.getNumChannels(), channels);
        ASSERT_EQ (b.getNumSamples(), 44100);

        // The start, both sides of the first block border at 512, and the last two samples, where
        // the two runs meet.
        for (int i : { 0, 1, 511, 512, 44098, 44099 })
        {
            EXPECT_EQ (b.getSample (0, i), (float) i);

            if (channels == 2)
            {
                EXPECT_EQ (b.getSample (1, i), -(float) i);
            }
        }
    }
}

TEST (RecorderNodeTest, OutsideLengthsAllocateABoundedBuffer)
{
    struct Case { double ms; int samples; };

    // Truncated as before; at most a minute at 192 kHz, whatever the time.
    constexpr int longest = 60 * 192000;
    // Lengths have to be limited before they become an int: NaN and values past either end of the
    // int range cannot be converted directly without undefined behaviour. NaN counts as 0.
    const Case cases[] = { { std::numeric_limits<double>::quiet_NaN(), 0 }, { -1.0e300, 0 }, { 1.0e300, longest },
                           { 2147483648.0, longest }, { -2147483649.0, 0 }, { 1000.0, 44100 } };

    for (auto& c : cases)
    {
        RecorderHarness h;
        h.prepare (44100.0, 512, 1);
        h.rec().setRecordingLength (c.ms);
        EXPECT_EQ (h.rec().getLengthInSamples(), c.samples) << c.ms;

        // The small ones are allocated here; the bound is what the others would take.
        if (c.samples < 100000)
        {
            h.tick();
            EXPECT_EQ (h.rec().getRecordingBuffer().getNumSamples(), c.samples) << c.ms;
        }
    }
}

TEST (RecorderNodeTest, StoppingHandsNothingOverAndRestartsAtZero)
{
    RecorderHarness h;
    h.startRecording (100.0);
    h.run (2, 1000);
    EXPECT_EQ (h.rec().getWritePosition(), 1000);
    // 1000 of 4410 samples are in. Stopping sets the position back at once, without waiting for a
    // tick.
    h.setParameter ("State", 0.0);
    EXPECT_EQ (h.rec().getWritePosition(), 0);
    h.tick();
    EXPECT_NE (h.file().getAsString(), "{INTERNAL}");

    // Idle: nothing moves, in blocks or frames.
    h.run (2, 1000);
    auto b = h.ramp (2, 100, 0);
    h.processFrames (b);
    EXPECT_EQ (h.rec().getWritePosition(), 0);

    // The next recording starts at 0; frames record too.
    h.setParameter ("State", 1.0);
    auto frames = h.ramp (2, 4410, 0);
    h.processFrames (frames);
    EXPECT_EQ (h.rec().getRecordingState(), core::recorder::Finished);
    h.tick();
    EXPECT_EQ (h.file().getAsString(), "{INTERNAL}");
    // 4410 frames fill the 100 ms exactly; -4409 at the end shows that they were written from
    // index 0.
    EXPECT_EQ (h.file().getBuffer().getSample (1, 4409), -4409.0f);
}

TEST (RecorderNodeTest, OtherChannelCountsAreNotRecorded)
{
    RecorderHarness h;
    h.prepare (44100.0, 512, 2);
    h.setParameter ("RecordingLength", 10.0);
    h.tick();
    h.setParameter ("State", 1.0);

    auto three = constantBuffer (3, 512, 1.0f);
    float* ch[3] = { three.getWritePointer (0), three.getWritePointer (1), three.getWritePointer (2) };
    // Handed to the object directly, with one channel more than it was prepared for. 10 ms are 441
    // samples, so a recorded block of 512 would have finished; instead the position stays 0 and
    // the state is unchanged.
    ProcessBlockData d { ch, nullptr, 512, 0, 3 };
    h.object<core::recorder>()->process (d);
    EXPECT_EQ (h.rec().getWritePosition(), 0);
    EXPECT_EQ (h.rec().getRecordingState(), core::recorder::Recording);
}

TEST (RecorderNodeTest, ALengthChangeRestartsInTheNewBuffer)
{
    RecorderHarness h;
    h.prepare (48000.0, 256, 2);
    h.setParameter ("RecordingLength", 100.0);
    h.tick();
    h.setParameter ("State", 1.0);
    h.run (2, 1000, 256);
    EXPECT_EQ (h.rec().getWritePosition(), 1000);

    h.setParameter ("RecordingLength", 50.0);
    // Until the tick the old buffer goes on.
    h.run (2, 256, 256, 1000);
    EXPECT_EQ (h.rec().getWritePosition(), 1256);
    // The tick replaces the 4800 samples by 2400 and starts over at 0, while the recording itself
    // stays on.
    h.tick();
    EXPECT_EQ (h.rec().getWritePosition(), 0);
    EXPECT_EQ (h.rec().getRecordingBuffer().getNumSamples(), 2400);

    // Counting from 5000 tells the new samples from the 1256 of the old buffer.
    h.run (2, 2400, 256, 5000);
    h.tick();
    EXPECT_EQ (h.file().getBuffer().getNumSamples(), 2400);
    EXPECT_EQ (h.file().getBuffer().getSample (0, 0), 5000.0f);
    EXPECT_EQ (h.file().getSampleRate(), 48000.0);
}

// A length change that comes after a recording filled its buffer, before the
// timer handed it over: the recording goes over, then the buffer is replaced.
TEST (RecorderNodeTest, ALengthChangeAfterTheBufferFilledHandsOverTheRecording)
{
    RecorderHarness h;
    h.startRecording (10.0);
    h.run (2, 512);
    ASSERT_EQ (h.rec().getRecordingState(), core::recorder::Finished);

    h.setParameter ("RecordingLength", 20.0);
    // A single tick does both steps, and their order matters: making the 882 samples first would
    // throw away the finished 441.
    h.tick();

    EXPECT_EQ (h.file().getAsString(), "{INTERNAL}");
    const auto& b = h.file().getBuffer();
    ASSERT_EQ (b.getNumSamples(), 441);

    for (int i : { 1, 100, 440 })
    {
        EXPECT_EQ (b.getSample (0, i), (float) i);
        EXPECT_EQ (b.getSample (1, i), -(float) i);
    }

    EXPECT_EQ (h.rec().getRecordingState(), core::recorder::Idle);
    EXPECT_EQ (h.rec().getRecordingBuffer().getNumSamples(), 882);
    EXPECT_EQ (h.rec().getWritePosition(), 0);
}

TEST (RecorderNodeTest, AZeroLengthHandsOverAnEmptyBuffer)
{
    RecorderHarness h;
    h.prepare (44100.0, 64, 2);
    h.tick();
    h.setParameter ("State", 1.0);
    // No length was set, so the buffer has no room and the first block finds it full already.
    h.run (2, 64, 64);
    EXPECT_EQ (h.rec().getRecordingState(), core::recorder::Finished);
    h.tick();
    EXPECT_EQ (h.file().getAsString(), "{INTERNAL}");
    EXPECT_EQ (h.file().getBuffer().getNumSamples(), 0);
}

TEST (RecorderNodeTest, RecordingNeverAllocates)
{
    RecorderHarness h;
    h.prepare (44100.0, 512, 2);
    h.setParameter ("RecordingLength", 200.0);
    h.tick();
    h.setParameter ("State", 1.0);
    auto b = h.ramp (2, 512, 0);

    // Counting starts after the setup, since the tick allocates. The 20 blocks are 10240 samples
    // against a buffer of 8820, so the block that fills it and those after it are covered.
    taiv::test::ScopedAllocationCounter counter;

    for (int i = 0; i < 20; ++i)
        h.process (b);

    h.processFrames (b);
    h.node()->reset();
    EXPECT_EQ (counter.getNumHeapCalls(), 0u);
    // The reset leaves a finished recording for the timer to hand over.
    EXPECT_EQ (h.rec().getRecordingState(), core::recorder::Finished);
}
