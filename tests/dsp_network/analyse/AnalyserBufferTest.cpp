/*
 * Tests the property objects that tell a ring buffer how to behave for an FFT, an oscilloscope or
 * a goniometer. The class index picks the object, 3001, 3002 and 3003 in that order. The object
 * then corrects the sizes passed to resizeBuffer(), and those of the FFT and the oscilloscope are
 * also checked for the path they draw. The tests go from choosing the object to its size rules,
 * properties and output, and end with nodes that ask for the right kind by themselves.
 */
#include "dsp_network/analyse/AnalyseNodes.h"
#include "tests/dsp_network/support/NodeHarness.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace scriptnode;
using namespace scriptnode::analyse;
using namespace scriptnode::test;
using Buffer = taiv::SimpleRingBuffer;

namespace
{
/** A buffer with the property object of a class index, as a node would ask. */
Buffer::Ptr bufferOfClass (int classIndex)
{
    // The order matters: the types are registered first, then the buffer gets its index, and the
    // creation looks the type up by that index.
    Helpers::registerPropertyObjects();
    Buffer::Ptr b (new Buffer());
    b->setRequestedClassIndex (classIndex);
    b->createPropertyObjectForType();
    return b;
}
} // namespace

TEST (AnalyserBuffers, AStandInMadeBeforeTheClassWasKnownGivesWayToIt)
{
    Helpers::registerPropertyObjects();

    auto isReal = [] (Buffer& b, int classIndex)
    {
        // A SizeRulePropertyObject is made with a class index too, so the index alone proves
        // nothing; the cast rules that type out.
        auto* p = b.getPropertyObject().get();
        return p != nullptr && p->getClassIndex() == classIndex && dynamic_cast<taiv::SizeRulePropertyObject*> (p) == nullptr;
    };

    for (int classIndex : { 3001, 3002, 3003 })
    {
        SCOPED_TRACE (classIndex);

        // The module asks again for its class.
        Buffer::Ptr asked (new Buffer());
        asked->setRequestedClassIndex (classIndex);
        asked->setPropertyObject (new taiv::SizeRulePropertyObject (classIndex, nullptr));
        asked->createPropertyObjectForType();
        EXPECT_TRUE (isReal (*asked, classIndex));

        // A display connects to the buffer.
        Buffer::Ptr shown (new Buffer());
        // No class index is requested on this buffer, so the replacement has to take it from the
        // SizeRulePropertyObject.
        shown->setPropertyObject (new taiv::SizeRulePropertyObject (classIndex, nullptr));
        shown->replaceStandInPropertyObject();
        EXPECT_TRUE (isReal (*shown, classIndex));

        // A real object stays as it is.
        auto before = asked->getPropertyObject();
        asked->replaceStandInPropertyObject();
        asked->createPropertyObjectForType();
        // Compared by identity, because a fresh object would start again from default properties.
        EXPECT_EQ (asked->getPropertyObject(), before);
    }

    EXPECT_NE (dynamic_cast<Helpers::FFT*> (bufferOfClass (3001)->getPropertyObject().get()), nullptr);
}

TEST (AnalyserBuffers, SizeRules)
{
    struct Case { int classIndex, channels, length, expectedChannels, expectedLength; };
    // Lengths go up to the next power of two within the limits of the type: 5000 becomes 8192, but
    // 40000 stops at 32768 for 3001 and 3003, and 70000 at 65536 for 3002. The lower limits show
    // where 0 becomes 1024 (3001) and 100 becomes 512 (3003). The FFT has one channel and the
    // goniometer two; the oscilloscope takes one or two, so 0 becomes 1 and 3 becomes 2.
    const Case cases[] = {
        { 3001, 2, 1000, 1, 1024 },
        { 3001, 1, 5000, 1, 8192 },
        { 3001, 1, 40000, 1, 32768 },
        { 3001, 1, 0, 1, 1024 },
        { 3002, 3, 100, 2, 128 },
        { 3002, 0, 70000, 1, 65536 },
        { 3002, 2, 4096, 2, 4096 },
        { 3003, 1, 100, 2, 512 },
        { 3003, 5, 40000, 2, 32768 },
    };

    for (auto& c : cases)
    {
        auto b = bufferOfClass (c.classIndex);
        ASSERT_EQ (b->getPropertyObject()->getClassIndex(), c.classIndex);
        b->resizeBuffer (c.channels, c.length);
        EXPECT_EQ (b->getNumChannels(), c.expectedChannels) << c.classIndex << " " << c.length;
        EXPECT_EQ (b->getBufferLength(), c.expectedLength) << c.classIndex << " " << c.length;
    }

    // What each asks for at installation.
    EXPECT_EQ (bufferOfClass (3001)->getBufferLength(), 8192);
    EXPECT_EQ (bufferOfClass (3002)->getBufferLength(), 8192);
    EXPECT_EQ (bufferOfClass (3002)->getNumChannels(), 1);
    EXPECT_EQ (bufferOfClass (3003)->getNumChannels(), 2);

    // Validation answers, each type in its own sense.
    int v = 100;
    // The answer cannot be read the same way for each type: the oscilloscope says false to 100,
    // which resizeBuffer() raises to 128, while the FFT says true to 1000, which it raises to
    // 1024.
    EXPECT_FALSE (Helpers::Oscilloscope().validateInt (Buffer::BufferLength, v));
    v = 256;
    EXPECT_TRUE (Helpers::Oscilloscope().validateInt (Buffer::BufferLength, v));
    v = 1000;
    EXPECT_TRUE (Helpers::FFT().validateInt (Buffer::BufferLength, v));
    v = 1;
    EXPECT_TRUE (Helpers::GonioMeter().validateInt (Buffer::NumChannels, v));
}

TEST (AnalyserBuffers, FftProperties)
{
    Helpers::FFT fft;
    EXPECT_EQ (fft.getProperty ("BufferLength"), juce::var (8192));
    EXPECT_EQ (fft.getProperty ("WindowType").toString(), "Blackman Harris");

    fft.setProperty ("WindowType", "Hann");
    EXPECT_EQ (fft.getWindowType(), 3);
    fft.setProperty ("WindowType", "hann");
    EXPECT_EQ (fft.getWindowType(), 3);
    fft.setProperty ("WindowType", "Kaiser");
    EXPECT_EQ (fft.getWindowType(), 5);
    EXPECT_EQ (Helpers::FFT::getWindowName (7), "");

    struct Case { const char* id; double in; float stored; };
    // Values are clamped, YGamma to 0.1 to 32 and Decay to 0 to 0.99999. A Decay of 1 would close
    // none of the gap to a new frame, so the display would stand still.
    const Case cases[] = {
        { "YGamma", 0.0, 0.1f }, { "YGamma", 100.0, 32.0f }, { "YGamma", 2.0, 2.0f },
        { "Decay", 1.0, 0.99999f }, { "Decay", -1.0, 0.0f }, { "Decay", 0.5, 0.5f },
    };

    for (auto& c : cases)
    {
        fft.setProperty (c.id, c.in);
        EXPECT_FLOAT_EQ ((float) (double) fft.getProperty (c.id), c.stored) << c.id << " " << c.in;
    }

    fft.setProperty ("DecibelRange", juce::Array<juce::var> { -80.0, -10.0 });
    EXPECT_EQ (fft.getDecibelRange(), juce::Range<float> (-80.0f, -10.0f));
    // juce::Range lifts an end that lies below the start up to the start, so 0 to -50 becomes an
    // empty range at 0.
    fft.setProperty ("DecibelRange", juce::Array<juce::var> { 0.0, -50.0 });
    EXPECT_EQ (fft.getDecibelRange(), juce::Range<float> (0.0f, 0.0f));
    fft.setProperty ("DecibelRange", 3.0); // not an array: unchanged
    EXPECT_EQ (fft.getDecibelRange(), juce::Range<float> (0.0f, 0.0f));

    EXPECT_EQ (fft.getPropertyIds().size(), 8);
    EXPECT_EQ (fft.getPropertyIds()[1].toString(), "WindowType");
}

TEST (AnalyserBuffers, FftOfASinePeaksInItsBin)
{
    auto b = bufferOfClass (3001);
    b->resizeBuffer (1, 1024);
    auto* fft = dynamic_cast<Helpers::FFT*> (b->getPropertyObject().get());
    ASSERT_NE (fft, nullptr);
    // Without decay the first frame shows at full height instead of being blended with the empty
    // state before it.
    fft->setProperty ("Decay", 0.0);

    const int bin = 64;
    juce::AudioBuffer<float> signal (1, 1024);
    // Exactly 64 periods fit into the 1024 samples, so the tone falls on a single bin.
    for (int i = 0; i < 1024; ++i)
        signal.setSample (0, i, (float) std::sin (juce::MathConstants<double>::twoPi * bin * i / 1024.0));

    // Works in place: samples go in, and the magnitudes replace them in the same buffer.
    fft->transformReadBuffer (signal);
    const float* m = signal.getReadPointer (0);
    // Bin 0 is left out, so the 511 entries searched are bins 1 to 511, and the peak for bin 64 is
    // entry 63.
    const int peak = (int) (std::max_element (m, m + 511) - m);
    EXPECT_EQ (peak, bin - 1); // entry k holds bin k + 1
    EXPECT_GT (m[peak], 10.0f * m[peak + 10]);

    // Decay 0.7 closes 30 % of the gap per frame.
    fft->setProperty ("Decay", 0.7);
    const float first = m[peak];
    juce::AudioBuffer<float> silence (1, 1024);
    silence.clear();
    // The object remembers the frame before: with silence coming in, the entry becomes 0.7 * first
    // + 0.3 * 0.
    fft->transformReadBuffer (silence);
    EXPECT_NEAR (silence.getSample (0, peak), 0.7f * first, 1.0e-5f);

    // The spectrum path spans the area and rises at the sine.
    b->setSamplerate (44100.0);
    // createPath() is handed no samples, so the magnitudes go into the read buffer first.
    b->getReadBuffer().makeCopyOf (signal);
    auto p = fft->createPath ({}, {}, { 0.0f, 0.0f, 512.0f, 256.0f });
    EXPECT_FALSE (p.isEmpty());
    EXPECT_LE (p.getBounds().getBottom(), 256.0f);
}

TEST (AnalyserBuffers, OscilloscopePaths)
{
    auto b = bufferOfClass (3002);
    auto* osc = b->getPropertyObject().get();

    // Stereo: channel 0 in the upper half, channel 1 in the lower, inset by 2.
    b->resizeBuffer (2, 8192);
    auto& rb = b->getReadBuffer();
    for (int i = 0; i < 8192; ++i)
    {
        // A step of 0.01 puts a sample within 0.005 of each crest, where the sine is above
        // 0.99998, so the trace fills its height within the tolerances below.
        rb.setSample (0, i, std::sin ((float) i * 0.01f));
        rb.setSample (1, i, std::sin ((float) i * 0.02f));
    }

    auto p = osc->createPath ({}, {}, { 0.0f, 0.0f, 512.0f, 200.0f });
    // Of the 200 pixels the upper trace gets 2 to 98 and the lower 102 to 198, hence these outer
    // bounds.
    EXPECT_NEAR (p.getBounds().getY(), 2.0f, 0.01f);
    EXPECT_NEAR (p.getBounds().getBottom(), 198.0f, 0.01f);
    EXPECT_NEAR (p.getBounds().getX(), 2.0f, 0.01f);

    auto top = Helpers::Oscilloscope::createTrace (rb.getReadPointer (0), 8192, { 2.0f, 2.0f, 508.0f, 96.0f });
    const auto tb = top.getBounds();
    EXPECT_NEAR (tb.getX(), 2.0f, 1.0e-3f);
    EXPECT_NEAR (tb.getY(), 2.0f, 1.0e-3f);
    EXPECT_NEAR (tb.getRight(), 510.0f, 1.0e-3f);
    EXPECT_NEAR (tb.getBottom(), 98.0f, 1.0e-3f);

    // Empty data: empty path.
    EXPECT_TRUE (Helpers::Oscilloscope::createTrace (nullptr, 0, { 0, 0, 10, 10 }).isEmpty());
}

TEST (AnalyserBuffers, NodesGetTheirPropertyObjects)
{
    struct Case { const char* path; int classIndex; };
    for (auto c : { Case { "analyse.fft", 3001 }, Case { "analyse.oscilloscope", 3002 }, Case { "analyse.goniometer", 3003 } })
    {
        NodeHarness h (c.path);
        h.prepare (44100.0, 512, 2);
        auto* rb = h.object<Helpers::AnalyserDataProvider>()->getRingBuffer();
        ASSERT_NE (rb, nullptr);
        EXPECT_EQ (rb->getPropertyObject()->getClassIndex(), c.classIndex) << c.path;

        // An external buffer handed over later gets the same kind.
        Buffer::Ptr external (new Buffer());
        // The plain buffer has no class index yet. Attaching it has to set one, because the next
        // call finds the type by it.
        h.object<Helpers::AnalyserDataProvider>()->attachExternalData (external.get(), 0);
        external->createPropertyObjectForType();
        EXPECT_EQ (external->getPropertyObject()->getClassIndex(), c.classIndex) << c.path;
    }
}
