/*
 * Checks the three analyser displays without a module behind them, from default sizes and colours
 * to painting with and without a buffer. The tests build buffers by class index, then either let
 * the property object choose the component or attach the buffer to a display directly. Painting
 * goes into images whose pixels are compared.
 */
#include "widgets/data_editors/AnalyserDisplays.h"

#include "dsp_network/analyse/AnalyserBuffers.h"
#include "tests/widgets/look_and_feel/PaintHelpers.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace scriptnode::analyse;
using namespace scriptnode::analyse::ui;
using Buffer = taiv::SimpleRingBuffer;

namespace
{
// Registers the property objects first and sets the class index before the object is created from
// it. The caller shares ownership through the returned pointer.
Buffer::Ptr bufferOfClass (int classIndex)
{
    Helpers::registerPropertyObjects();
    Buffer::Ptr b (new Buffer());
    b->setRequestedClassIndex (classIndex);
    b->createPropertyObjectForType();
    return b;
}

template <typename C> void sizeToDefined (C& c) { c.setBounds (c.getDefinedBounds()); }
} // namespace

TEST (AnalyserDisplays, SizesColoursAndCreation)
{
    simple_fft_display fft;
    simple_osc_display osc;
    simple_gon_display gon;

    EXPECT_EQ (fft.getDefinedBounds(), juce::Rectangle<int> (0, 0, 512, 256));
    EXPECT_EQ (osc.getDefinedBounds(), juce::Rectangle<int> (0, 0, 512, 200));
    EXPECT_EQ (gon.getDefinedBounds(), juce::Rectangle<int> (0, 0, 256, 256));

    // Ids 12 to 14 have default colours, while an unknown id such as 99 gives fully transparent
    // black.
    for (taiv::RingBufferComponentBase* d : { (taiv::RingBufferComponentBase*) &fft, (taiv::RingBufferComponentBase*) &osc, (taiv::RingBufferComponentBase*) &gon })
    {
        EXPECT_EQ (d->getDisplayColour (12).getARGB(), 0xff333333u);
        EXPECT_EQ (d->getDisplayColour (13).getARGB(), 0xb2ffffffu);
        EXPECT_EQ (d->getDisplayColour (14).getARGB(), 0xffffffffu);
        EXPECT_EQ (d->getDisplayColour (99).getARGB(), 0u);
    }

    EXPECT_EQ (fft.getDisplaySampleRate(), 44100.0);

    for (int index : { 3001, 3002, 3003 })
    {
        auto b = bufferOfClass (index);
        std::unique_ptr<juce::Component> c (taiv::RingBufferComponentBase::createComponentFor (b->getPropertyObject().get()));
        auto* display = dynamic_cast<taiv::RingBufferComponentBase*> (c.get());
        ASSERT_NE (display, nullptr);
        EXPECT_EQ (display->getDisplayColour (13).getARGB(), 0xb2ffffffu) << index;
    }

    // The temporary buffer lives until the end of this statement, long enough for the component to
    // be created from its property object.
    std::unique_ptr<juce::Component> plotter (taiv::RingBufferComponentBase::createComponentFor (bufferOfClass (1000)->getPropertyObject().get()));
    EXPECT_NE (dynamic_cast<taiv::ModPlotter*> (plotter.get()), nullptr);
}

TEST (AnalyserDisplays, PaintWithoutAndWithABuffer)
{
    simple_fft_display fft;
    simple_osc_display osc;
    simple_gon_display gon;
    sizeToDefined (fft);
    sizeToDefined (osc);
    sizeToDefined (gon);

    // Without a buffer: background (the outline under it), background, nothing.
    auto fftImage = taiv::test::paintComponent (fft);
    EXPECT_TRUE (taiv::test::areaIs (fftImage, { 20, 20, 20, 20 }, juce::Colour (0xff333333)));
    EXPECT_TRUE (taiv::test::areaIs (taiv::test::paintComponent (gon), { 0, 0, 20, 20 }, juce::Colour (0xff333333)));
    EXPECT_FALSE (taiv::test::anyPainted (taiv::test::paintComponent (osc), osc.getLocalBounds()));

    // A rate of its buffer, unchanged.
    auto spectrum = bufferOfClass (3001);
    spectrum->setSamplerate (48000.0);
    fft.setComplexDataUIBase (spectrum.get());
    EXPECT_EQ (fft.getDisplaySampleRate(), 48000.0);

    // A full-scale stereo buffer: the waveform fills around the guides.
    auto wave = bufferOfClass (3002);
    wave->resizeBuffer (2, 1024);
    // 1024 samples at 0.05 radians a step give about eight full sine cycles in both channels,
    // written straight into the buffer with no event sent before the paint.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 1024; ++i)
            wave->getReadBuffer().setSample (c, i, std::sin ((float) i * 0.05f));

    osc.setComplexDataUIBase (wave.get());
    auto oscImage = taiv::test::paintComponent (osc);
    EXPECT_TRUE (taiv::test::anyPainted (oscImage, { 0, 0, 512, 100 }));
    // The top left corner is clear of the waveform and keeps the background colour.
    EXPECT_TRUE (taiv::test::areaIs (oscImage, { 0, 0, 2, 2 }, juce::Colour (0xff333333)));
}
