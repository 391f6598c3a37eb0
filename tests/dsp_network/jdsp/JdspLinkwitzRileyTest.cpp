/*
 * Checks the jdsp.jlinkwitzriley node through a NodeHarness, from its parameters and sound to the
 * filter curve it publishes. Audio is compared with JUCE's own Linkwitz-Riley filter fed the same
 * noise. For the curve, a test changes a value, calls the global UI updater's timerCallback by
 * hand in place of a timer, and reads the coefficients from the bound FilterDataObject. The
 * remaining tests cover rebinding to another data object, heap use while processing, and setters
 * that run on one thread while another reads the display.
 */
#include "dsp_network/jdsp/JdspNodes.h"
#include "tests/dsp_network/support/NodeHarness.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace scriptnode;
using namespace scriptnode::test;
using EventType = taiv::ComplexDataUIUpdaterBase::EventType;

namespace
{
// The count is a plain int, so events have to arrive on the thread that reads it. Event types
// other than ContentEdit are ignored.
struct ContentEditCounter : public taiv::ComplexDataUIUpdaterBase::EventListener
{
    void onComplexDataEvent (EventType t, const juce::var&) override
    {
        if (t == EventType::ContentEdit)
            ++count;
    }

    int count = 0;
};

constexpr auto path = "jdsp.jlinkwitzriley";
} // namespace

TEST (JdspLinkwitzRileyTest, OneFormForEveryNetworkAndItsParameters)
{
    for (bool poly : { false, true })
    {
        NodeHarness h (path, poly);
        ASSERT_NE (h.node(), nullptr);
        EXPECT_FALSE (h.node()->isPolyphonic());
        EXPECT_NE (h.object<jdsp::jlinkwitzriley>(), nullptr);
        // A mono item only: a polyphonic network makes the same one-state node.
        EXPECT_TRUE (juce::StringArray::fromTokens (h.factoryItemIds ("jdsp", false), ",", "").contains ("jlinkwitzriley"));
        // Splitting the list at the commas makes contains compare whole ids, so a longer id that
        // includes this name does not match.
        EXPECT_FALSE (juce::StringArray::fromTokens (h.factoryItemIds ("jdsp", true), ",", "").contains ("jlinkwitzriley"));
    }

    NodeHarness h (path);
    const auto d = h.node()->getParameterDescriptions();
    ASSERT_EQ (d.size(), 2);

    EXPECT_EQ (d[0].getId(), "Frequency");
    EXPECT_FLOAT_EQ (d[0].start, 20.0f);
    EXPECT_FLOAT_EQ (d[0].end, 20000.0f);
    EXPECT_FLOAT_EQ (d[0].defaultValue, 2000.0f);
    // Read as a JUCE range skew, this puts 1 kHz at the middle of the control: log (0.5) / log
    // ((1000 - 20) / (20000 - 20)) is about 0.2299.
    EXPECT_NEAR (d[0].skew, 0.2299f, 1.0e-4f);

    EXPECT_EQ (d[1].getId(), "Type");
    EXPECT_EQ (d[1].valueNames, juce::StringArray ({ "LP", "HP", "AP" }));
    EXPECT_FLOAT_EQ (d[1].end, 2.0f);
    EXPECT_FLOAT_EQ (d[1].interval, 1.0f);
    EXPECT_FLOAT_EQ (d[1].defaultValue, 0.0f);
}

TEST (JdspLinkwitzRileyTest, TypeTakesTheIntegerPart)
{
    NodeHarness h (path);
    auto& obj = *h.object<jdsp::jlinkwitzriley>();

    struct Case
    {
        double value;
        int type;
    };

    // Values without a type of the filter keep the last one.
    for (const auto& c : { Case { 1.7, 1 }, Case { 2.0, 2 }, Case { 0.2, 0 }, Case { 3.0, 0 }, Case { -1.0, 0 },
                           Case { std::nan (""), 0 }, Case { 2.9, 2 } })
    {
        // The cases share one object and depend on their order: 0.2 sets type 0, then 3.0, -1.0
        // and NaN each have to leave that 0 in place, and 2.9 shows that a valid value still gets
        // through afterwards.
        obj.setType (c.value);
        EXPECT_EQ (obj.getType(), c.type) << c.value;
    }

    // The audio thread hands the type to the filter at its next block.
    h.prepare (44100.0, 64, 2);
    h.setParameter ("Type", 1.7);
    auto b = taiv::test::noiseBuffer (2, 64, 11);
    h.process (b);
    // 1.7 was cut to 1, which is highpass in JUCE's enum. The filter is asked only after process,
    // since the setter alone does not reach it.
    EXPECT_EQ (obj.getFilter().getType(), juce::dsp::LinkwitzRileyFilterType::highpass);
}

TEST (JdspLinkwitzRileyTest, AudioIsJucesFilter)
{
    for (int type : { 0, 1, 2 })
        for (bool frames : { false, true })
        {
            // Node and reference are both new for each combination, so both filters start from
            // cleared state and no earlier pass leaks into the comparison.
            NodeHarness h (path);
            // Both parameters are set before prepare here, so the test also needs them to survive
            // it.
            h.setParameter ("Frequency", 1200.0);
            h.setParameter ("Type", (double) type);
            h.prepare (48000.0, 256, 2);

            juce::dsp::LinkwitzRileyFilter<float> reference;
            reference.prepare ({ 48000.0, 256, 2 });
            reference.setCutoffFrequency (1200.0f);
            reference.setType ((juce::dsp::LinkwitzRileyFilterType) type);

            const auto in = taiv::test::noiseBuffer (2, 256, 11);
            auto b = in, expected = in;

            if (frames)
                h.processFrames (b);
            else
                h.process (b);

            // JUCE's filter keeps separate state for each channel, so only the order of samples
            // within a channel matters. The same reference therefore serves for both block and
            // frame processing.
            for (int i = 0; i < 256; ++i)
                for (int c = 0; c < 2; ++c)
                    expected.setSample (c, i, reference.processSample (c, expected.getSample (c, i)));

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 256; ++i)
                    ASSERT_NEAR (b.getSample (c, i), expected.getSample (c, i), 1.0e-6f) << type << " " << frames << " " << i;
        }
}

TEST (JdspLinkwitzRileyTest, PublishesItsCurveOnceTheRateIsKnown)
{
    NodeHarness h (path);
    auto* embedded = h.embeddedData<taiv::FilterDataObject>();
    ASSERT_NE (embedded, nullptr);
    auto& obj = *h.object<jdsp::jlinkwitzriley>();

    // Before prepare: one entry of five zeros.
    h.mc.getGlobalUIUpdater()->timerCallback();
    ASSERT_EQ (embedded->getNumEntries(), 1);
    EXPECT_EQ (embedded->getCoefficients (0), taiv::FilterCoefficients {});

    h.prepare (48000.0, 64, 2);
    h.setParameter ("Frequency", 1000.0);
    h.mc.getGlobalUIUpdater()->timerCallback();
    EXPECT_EQ (embedded->getSampleRate(), 48000.0);

    struct Case
    {
        double type;
        // In the order b0, b1, b2, a1, a2, divided by a0. With g = tan (pi * 1000 / 48000) =
        // 0.065543 and a0 = 1 + g + g * g = 1.069839, the low-pass b0 is g * g / a0 = 0.0040155,
        // the high-pass b0 is 1 / a0 = 0.9347197 and a2 is (1 - g + g * g) / a0 = 0.8774705. The
        // all-pass numerator is the denominator in reverse.
        taiv::FilterCoefficients expected;
    };

    // Sections with a damping of 1 at 1 kHz and 48 kHz.
    const Case cases[] = {
        { 0.0, { 0.0040155f, 0.0080310f, 0.0040155f, -1.8614084f, 0.8774705f } },
        { 1.0, { 0.9347197f, -1.8694394f, 0.9347197f, -1.8614084f, 0.8774705f } },
        { 2.0, { 0.8774705f, -1.8614084f, 1.0f, -1.8614084f, 0.8774705f } },
    };

    for (const auto& c : cases)
    {
        // No block is processed in this test, so the curve has to follow from the setter and the
        // tick alone.
        obj.setType (c.type);
        h.mc.getGlobalUIUpdater()->timerCallback();
        const auto shown = embedded->getCoefficients (0);

        for (size_t i = 0; i < 5; ++i)
            EXPECT_NEAR (shown[i], c.expected[i], 2.0e-7f) << "type " << c.type << " coefficient " << i;
    }
}

TEST (JdspLinkwitzRileyTest, TwoChangesBeforeATickGiveOneUpdate)
{
    NodeHarness h (path);
    h.prepare (44100.0, 64, 2);
    auto* embedded = h.embeddedData<taiv::FilterDataObject>();
    auto& obj = *h.object<jdsp::jlinkwitzriley>();
    // Delivers what prepare left pending before the counter is attached; otherwise that edit could
    // be counted with the ones below.
    h.mc.getGlobalUIUpdater()->timerCallback();

    ContentEditCounter counter;
    embedded->getUpdater().addEventListener (&counter);

    obj.setFrequency (500.0);
    obj.setFrequency (700.0);
    h.mc.getGlobalUIUpdater()->timerCallback();
    EXPECT_EQ (counter.count, 1);

    // A second tick without a change in between must deliver nothing, which shows that the first
    // one cleared the pending event.
    h.mc.getGlobalUIUpdater()->timerCallback();
    EXPECT_EQ (counter.count, 1);

    // counter goes out of scope before the harness does, so it has to leave the listener list
    // while both still exist.
    embedded->getUpdater().removeEventListener (&counter);
}

TEST (JdspLinkwitzRileyTest, RebindingLeavesNothingInTheEmbeddedObject)
{
    NodeHarness h (path);
    h.prepare (44100.0, 64, 2);
    auto* embedded = h.embeddedData<taiv::FilterDataObject>();
    auto& obj = *h.object<jdsp::jlinkwitzriley>();
    const auto listenersBefore = embedded->getUpdater().getNumListeners();

    // (Nothing pending: a delivered edit would make the slot hand its object over again.)
    h.mc.getGlobalUIUpdater()->timerCallback();

    taiv::FilterDataObject::Ptr other (new taiv::FilterDataObject());
    other->setGlobalUIUpdater (h.mc.getGlobalUIUpdater());
    obj.attachExternalData (other.get(), 0);

    // The old object loses its entry and exactly one listener, the node. The new one has its
    // entry, rate and coefficients straight after the attach, without a tick.
    EXPECT_EQ (embedded->getNumEntries(), 0);
    EXPECT_EQ (embedded->getUpdater().getNumListeners(), listenersBefore - 1);
    EXPECT_EQ (other->getNumEntries(), 1);
    EXPECT_EQ (other->getSampleRate(), 44100.0);
    EXPECT_NE (other->getCoefficients (0), taiv::FilterCoefficients {});

    // Changes now post to the new object only.
    h.mc.getGlobalUIUpdater()->timerCallback();
    obj.setFrequency (400.0);
    EXPECT_EQ (embedded->getUpdater().getPendingEvent(), EventType::Idle);
    EXPECT_EQ (other->getUpdater().getPendingEvent(), EventType::ContentEdit);

    // Going back also takes the node off the other object, which is released at the end of this
    // test before the harness is.
    obj.attachExternalData (embedded, 0);
    EXPECT_EQ (other->getNumEntries(), 0);
    EXPECT_EQ (embedded->getNumEntries(), 1);
}

TEST (JdspLinkwitzRileyTest, ProcessingNeverAllocatesAndStaysInItsChannels)
{
    NodeHarness h (path);
    h.prepare (44100.0, 128, 2);
    auto& obj = *h.object<jdsp::jlinkwitzriley>();
    auto b = taiv::test::noiseBuffer (2, 128, 11);

    // More channels than prepared: the extra ones pass.
    juce::AudioBuffer<float> wide (4, 128);
    wide.clear();
    juce::FloatVectorOperations::fill (wide.getWritePointer (3), 0.5f, 128);
    // Four channels go to a node prepared for two. Channel 3 holds a constant 0.5, so any write to
    // it would show.
    ProcessBlockData d { const_cast<float**> (wide.getArrayOfWritePointers()), nullptr, 128, 0, 4 };

    // Starts after the buffers exist, because juce::AudioBuffer takes its memory from the heap and
    // would be counted.
    taiv::test::ScopedAllocationCounter counter;

    for (int i = 0; i < 8; ++i)
    {
        // Frequency and type change in every pass, from 300 Hz up to 3100 Hz and through all three
        // types, so the filter's updates fall within the counted stretch as well.
        obj.setFrequency (300.0 + 400.0 * i);
        obj.setType (i % 3);
        h.process (b);
        h.processFrames (b);
        obj.process (d);
    }

    EXPECT_EQ (counter.getNumHeapCalls(), 0u);
    EXPECT_EQ (wide.getSample (3, 127), 0.5f);
}

TEST (JdspLinkwitzRileyTest, AudioThreadSettersMeetDisplayReads)
{
    NodeHarness h (path);
    h.prepare (44100.0, 64, 2);
    auto& obj = *h.object<jdsp::jlinkwitzriley>();
    std::atomic<bool> done { false };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> b (2, 64);
        b.clear();
        ProcessBlockData d { const_cast<float**> (b.getArrayOfWritePointers()), nullptr, 64, 0, 2 };

        for (int i = 0; i < 2000; ++i)
        {
            // Runs from 100 Hz to 100 + 99 * 150 = 14950 Hz, which stays below half the sample
            // rate of 44100 Hz.
            obj.setFrequency (100.0 + (i % 100) * 150.0);
            obj.setType (i % 3);
            obj.process (d);
            float frame[2] = { 0.1f, -0.1f };
            obj.processFrame (frame, 2);
        }

        // Stored last, so the reading loop goes on for as long as the setters and the processing
        // do.
        done = true;
    });

    int reads = 0;

    // The second condition forces at least one read even if the audio thread has finished before
    // the loop begins.
    while (! done.load() || reads == 0)
    {
        for (auto c : obj.getDisplayCoefficients())
            EXPECT_TRUE (std::isfinite (c));

        // Called directly on this thread, as a delivered edit would do, so that the node's own
        // reaction to an event also runs against the setters.
        obj.onComplexDataEvent (EventType::ContentEdit, 0);
        ++reads;
    }

    // The thread uses locals of this test by reference, so it has to end before they do.
    audio.join();
}

// The host stopped calling: a value from another thread waits for the next
// block, which alone hands it to the filter. The graph must show it at once,
// as the state-variable and biquad nodes' graphs do, not the old cut-off
// until a block comes.
TEST (JdspLinkwitzRileyTest, TheCurveFollowsAValueThatWaitsForTheNextBlock)
{
    NodeHarness h (path);
    h.prepare (44100.0, 512, 2);
    juce::AudioBuffer<float> b (2, 512);
    b.clear();
    h.process (b);

    auto* embedded = h.embeddedData<taiv::FilterDataObject>();
    ASSERT_NE (embedded, nullptr);

    // Expected curves come from a separate node at the same rate that gets its values directly, so
    // they do not depend on the pending-change path under test.
    auto curveOf = [] (double frequency, double type)
    {
        jdsp::jlinkwitzriley f;
        f.prepare ({ 44100.0, 512, 2 });
        f.setFrequency (frequency);
        f.setType (type);
        return f.getDisplayCoefficients();
    };

    auto shown = [&h, embedded]
    {
        h.mc.getGlobalUIUpdater()->timerCallback();
        return embedded->getCoefficients (0);
    };

    // Starting point: the default values, 2000 Hz and type 0, after one block has run.
    ASSERT_EQ (shown(), curveOf (2000.0, 0.0));

    struct Case
    {
        const char* parameter;
        double value, frequency, type;
    };

    // The cases build on each other: the second changes only the type and still expects the 5000
    // Hz of the first.
    const Case cases[] = { { "Frequency", 5000.0, 5000.0, 0.0 }, { "Type", 1.0, 5000.0, 1.0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.parameter);
        std::thread other ([&] { h.parameter (c.parameter)->setValueAsync (c.value); });
        // Joined at once, so the value has been handed in before the checks. The other thread
        // matters only as the origin of the call, not for overlap.
        other.join();

        // No block runs inside the loop, so the first value can still be listed when the second
        // arrives; hence at least one, not exactly one.
        ASSERT_GE (h.network().getPendingChanges().getNumListed(), 1) << "the value waits for the next block";
        EXPECT_EQ (shown(), curveOf (c.frequency, c.type));
    }

    // The block now takes the waiting values over, and the curve has to stay the one already
    // shown.
    h.process (b);
    EXPECT_EQ (shown(), curveOf (5000.0, 1.0));
}
