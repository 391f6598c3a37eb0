/*
 * Runs the analyser nodes in a harness and checks that they pass audio through unchanged while
 * copying it into a ring buffer for display. Blocks are captured, frames are not, and an inactive
 * ring takes nothing. The oscilloscope also listens to notes: handleEvent() marks an update as
 * pending, and handleAsyncUpdate() later resizes the ring to suit the pitch. That split keeps heap
 * work out of the audio calls, which a test counts. SpecNode shows the specs of its last prepare
 * instead.
 */
#include "dsp_network/analyse/AnalyseNodes.h"
#include "tests/dsp_network/support/NodeHarness.h"
#include "tests/support/CountingAllocator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace scriptnode;
using namespace scriptnode::test;

namespace
{
// The seed is constant, so a failing comparison repeats with the same samples.
juce::AudioBuffer<float> noise (int numChannels, int numSamples)
{
    juce::AudioBuffer<float> b (numChannels, numSamples);
    juce::Random r (11);

    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            b.setSample (c, i, r.nextFloat() * 2.0f - 1.0f);

    return b;
}

// Compares bit patterns, so 0 and -0 count as different and NaNs with the same bits as equal. The
// size comes from a alone; b needs at least as many channels and samples.
bool sameBits (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    for (int c = 0; c < a.getNumChannels(); ++c)
        if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;

    return true;
}

// Transpose and coarse detune count semitones, fine detune counts cents: in NoteSyncLengths, note
// 68 with a fine detune of 100 behaves as note 69.
taiv::TaivEvent noteOn (int number, int transpose = 0, int coarse = 0, int fine = 0)
{
    taiv::TaivEvent e (taiv::TaivEvent::Type::NoteOn, 1, (uint8_t) number, 100);
    e.setTransposeAmount (transpose);
    e.setCoarseDetune (coarse);
    e.setFineDetune (fine);
    return e;
}

template <typename T> taiv::SimpleRingBuffer* ringOf (NodeHarness& h)
{
    auto* a = h.object<T>();
    return a != nullptr ? a->getRingBuffer() : nullptr;
}
} // namespace

TEST (AnalyseFactory, ListsAndDescriptions)
{
    NodeHarness h ("analyse.fft");
    EXPECT_EQ (h.factoryItemIds ("analyse", false), "fft,oscilloscope,goniometer,specs");
    // With true the list shrinks to specs, the node that also carries the UncompileableNode flag
    // checked below.
    EXPECT_EQ (h.factoryItemIds ("analyse", true), "specs");

    struct Case { const char* path; const char* description; int classIndex; bool events; };
    const Case cases[] = {
        { "analyse.fft", "A FFT analyser", 3001, false },
        { "analyse.oscilloscope", "an oscilloscope with optional MIDI input sync", 3002, true },
        { "analyse.goniometer", "A goniometer (stereo correlation display).", 3003, false },
    };

    // Polyphony must not change the description, the event flag or the class index.
    for (bool poly : { false, true })
        for (auto& c : cases)
        {
            NodeHarness n (c.path, poly);
            ASSERT_NE (n.node(), nullptr) << c.path;
            EXPECT_EQ (n.node()->getNodeDescription(), c.description);
            EXPECT_TRUE (n.node()->getParameterDescriptions().isEmpty());
            EXPECT_EQ (n.node()->isProcessingTaivEvent(), c.events) << c.path;

            auto* rb = dynamic_cast<taiv::SimpleRingBuffer*> (n.slot()->getInternalData());
            ASSERT_NE (rb, nullptr) << c.path;
            EXPECT_EQ (rb->getRequestedClassIndex(), c.classIndex);
        }

    NodeHarness specs ("analyse.specs", true);
    EXPECT_NE (dynamic_cast<analyse::SpecNode*> (specs.node()), nullptr);
    EXPECT_TRUE (NodeFlagRegistry::hasFlag ("specs", "UncompileableNode"));
}

TEST (Analysers, PassAudioAndCaptureBlocks)
{
    struct Case { const char* path; int ringChannels; };
    const Case cases[] = { { "analyse.fft", 1 }, { "analyse.oscilloscope", 2 }, { "analyse.goniometer", 2 } };

    for (auto& c : cases)
    {
        NodeHarness h (c.path);
        h.prepare (44100.0, 512, 2);
        auto* rb = dynamic_cast<taiv::SimpleRingBuffer*> (h.slot()->getInternalData());
        ASSERT_NE (rb, nullptr);
        EXPECT_EQ (rb->getNumChannels(), c.ringChannels) << c.path;

        auto b = noise (2, 512);
        // process() works in place, so this copy keeps what went in.
        const auto input = b;
        const int before = rb->getNumAvailable();
        h.process (b);
        EXPECT_TRUE (sameBits (b, input)) << c.path;
        EXPECT_EQ (rb->getNumAvailable() - before, 512) << c.path;

        // The last block sits at the end of the ring, channel by channel.
        const int w = rb->getWriteIndex();
        const int len = rb->getBufferLength();
        // The newest sample lies one place before the write index. Adding len first keeps the
        // index from going negative: with w at 0 and a length of 8192 it reads 8191. The FFT ring
        // has one channel, which holds input channel 0.
        for (int ch = 0; ch < c.ringChannels; ++ch)
            EXPECT_EQ (rb->getWriteBuffer().getSample (ch, (w - 1 + len) % len), input.getSample (ch, 511)) << c.path;

        // Frames pass and are not captured.
        const int afterBlock = rb->getNumAvailable();
        h.processFrames (b);
        EXPECT_TRUE (sameBits (b, input)) << c.path;
        EXPECT_EQ (rb->getNumAvailable(), afterBlock) << c.path;

        // An inactive buffer takes nothing.
        rb->setActive (false);
        h.process (b);
        EXPECT_EQ (rb->getNumAvailable(), afterBlock) << c.path;
    }
}

TEST (Oscilloscope, NoteSyncLengths)
{
    struct Case { int note, transpose, coarse, fine, length; };
    // One period at 44100 Hz, doubled while it is too short, then rounded. 440 Hz has 100.23
    // samples, doubled 200.45, so 200. Note 60 has 168.56 and stays at one period, so 169. Note
    // 108 has 10.54, which four doublings bring to 168.56 as well; rounding before doubling would
    // give 11 * 16 = 176. The last three rows all sound as note 69.
    const Case cases[] = {
        { 69, 0, 0, 0, 200 },
        { 81, 0, 0, 0, 200 },
        { 45, 0, 0, 0, 401 },
        { 60, 0, 0, 0, 169 },
        { 108, 0, 0, 0, 169 },
        { 57, 12, 0, 0, 200 },
        { 68, 0, 1, 0, 200 },
        { 68, 0, 0, 100, 200 },
    };

    NodeHarness h ("analyse.oscilloscope");
    h.prepare (44100.0, 512, 2);
    auto* osc = h.object<analyse::oscilloscope>();
    auto* rb = osc->getRingBuffer();

    for (auto& c : cases)
    {
        auto e = noteOn (c.note, c.transpose, c.coarse, c.fine);
        h.node()->handleEvent (e);
        EXPECT_TRUE (osc->isUpdatePending());
        // Called directly, so that the resize happens now and not when a message loop gets to it.
        osc->handleAsyncUpdate();
        // A synced length keeps its exact value, such as 401, and is not rounded to a power of
        // two.
        EXPECT_EQ (rb->getBufferLength(), c.length) << c.note;
        EXPECT_EQ (rb->getNumChannels(), 2);
    }

    // Other events leave it alone.
    rb->resizeBuffer (2, 4096);
    osc->handleAsyncUpdate(); // the last pending length again
    const int length = rb->getBufferLength();
    taiv::TaivEvent off (taiv::TaivEvent::Type::NoteOff, 1, 60, 0);
    taiv::TaivEvent cc (taiv::TaivEvent::Type::Controller, 1, 1, 64);
    rb->resizeBuffer (2, 4096);
    h.node()->handleEvent (off);
    h.node()->handleEvent (cc);
    EXPECT_EQ (rb->getBufferLength(), 4096);
    // Shows that the repeated update did resize: it applied the length of the last case, 200.
    EXPECT_NE (length, 4096);

    // Not prepared: the rate is unknown and the length stays 0 until raised.
    EXPECT_EQ (analyse::Helpers::getNoteSyncLength (noteOn (69), -1.0), 0);
    EXPECT_EQ (analyse::Helpers::getNoteSyncLength (noteOn (69), 0.0), 0);
}

TEST (Analysers, CaptureAndNoteSyncNeverAllocate)
{
    for (auto path : { "analyse.fft", "analyse.oscilloscope", "analyse.goniometer" })
    {
        NodeHarness h (path);
        h.prepare (44100.0, 512, 2);
        // The test data is made before the counter starts, so its allocations do not count.
        auto b = noise (2, 512);
        auto e = noteOn (60);

        taiv::test::ScopedAllocationCounter counter;
        for (int i = 0; i < 8; ++i)
            h.process (b);
        // The note may do no more than schedule the resize; allocating a longer ring here would be
        // counted.
        h.node()->handleEvent (e);
        h.node()->reset();
        EXPECT_EQ (counter.getNumHeapCalls(), 0u) << path;
    }
}

TEST (Analysers, WritesRaceDisplayReadsAndResizes)
{
    NodeHarness h ("analyse.oscilloscope");
    h.prepare (44100.0, 256, 2);
    auto* rb = h.object<analyse::oscilloscope>()->getRingBuffer();
    std::atomic<bool> stop { false };

    // The thread uses the harness and the stop flag by reference, so it must be joined before they
    // go out of scope.
    std::thread audio ([&]
    {
        auto b = noise (2, 256);

        while (! stop.load())
        {
            ProcessBlockData d { const_cast<float**> (b.getArrayOfWritePointers()), nullptr, 256, 0, 2 };
            h.object<analyse::oscilloscope>()->process (d);
        }
    });

    juce::AudioBuffer<float> target;
    for (int i = 0; i < 200; ++i)
    {
        rb->resizeBuffer (2, i % 2 == 0 ? 1024 : 2048);
        // This thread alone resizes the ring, so the size read here still holds when read() copies
        // into the target.
        target.setSize (rb->getNumChannels(), rb->getBufferLength());
        rb->read (target);
    }

    stop = true;
    audio.join();
    // The contents are not compared: the test passes if both threads finish, and a thread
    // sanitizer can report races while it runs.
    SUCCEED();
}

TEST (SpecNode, KeepsTheSpecsOfItsLastPrepare)
{
    NodeHarness h ("analyse.specs");
    auto* s = dynamic_cast<analyse::SpecNode*> (h.node());
    ASSERT_NE (s, nullptr);
    EXPECT_EQ (s->getValueTexts().joinIntoString (""), "0\n0 | 0\nfalse |false\n");
    EXPECT_EQ (s->getBoundsInGraph ({ 10, 20 }), juce::Rectangle<int> (10, 20, 256, 130));
    EXPECT_TRUE (s->getParameterDescriptions().isEmpty());

    h.prepare (44100.0, 512, 2);
    EXPECT_EQ (s->getValueTexts().joinIntoString (""), "2\n44100 | 512\nfalse |false\n");
    EXPECT_TRUE (h.network().getErrorList().getErrorText (s).isEmpty());

    h.prepare (44099.6, 512, 2);
    // The rate is shown as a whole number, and 44099.6 rounds to 44100.
    EXPECT_EQ (s->getValueTexts()[1], "44100 | ");

    auto b = noise (2, 512);
    const auto input = b;
    h.process (b);
    h.processFrames (b);
    EXPECT_TRUE (sameBits (b, input));

    NodeHarness poly ("analyse.specs", true);
    poly.prepare (44100.0, 512, 2);
    auto* p = dynamic_cast<analyse::SpecNode*> (poly.node());
    // The texts come in separate pieces; the one at index 3 tells whether the node is polyphonic.
    EXPECT_EQ (p->getValueTexts()[3], "true | ");
    EXPECT_TRUE (p->isMidiReaching());
}
