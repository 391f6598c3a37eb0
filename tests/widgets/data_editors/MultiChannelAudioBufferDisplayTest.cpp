#include "widgets/data_editors/MultiChannelAudioBufferDisplay.h"

#include "tests/support/MessageLoop.h"
#include "tests/widgets/data_editors/MouseEvents.h"
#include "tests/widgets/look_and_feel/PaintHelpers.h"

#include <gtest/gtest.h>

#include <thread>

namespace taiv
{
namespace
{

const juce::Colour audioDisplayTestBg { 0xFF202020 }, audioDisplayTestFill { 0xFFFF0000 };

/** Two channels at full scale, the second half silent. */
juce::AudioBuffer<float> makeHalfLoudBuffer()
{
    juce::AudioBuffer<float> b (2, 800);
    b.clear();

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 400; ++i)
            b.setSample (c, i, (i % 2) == 0 ? 1.0f : -1.0f);

    return b;
}

struct AudioBufferDisplayTest : public ::testing::Test
{
    AudioBufferDisplayTest()
    {
        display.setSize (100, 100);
        display.setColour (MultiChannelAudioBufferDisplay::bgColour, audioDisplayTestBg);
        display.getThumbnail().setColour (TaivAudioThumbnail::fillColour, audioDisplayTestFill);
        display.setRangeEnabled (false);
        display.setShowFileName (false);
    }

    ~AudioBufferDisplayTest() override { test::pumpMessages(); }

    MultiChannelAudioBuffer::Ptr buffer { new MultiChannelAudioBuffer() };
    MultiChannelAudioBufferDisplay display { buffer.get() };
};

TEST_F (AudioBufferDisplayTest, AudioLoadedOnAnotherThreadShowsAfterTheMessageLoopRuns)
{
    EXPECT_TRUE (test::areaIs (test::paintComponent (display), { 0, 0, 100, 100 }, audioDisplayTestBg));

    std::thread loader ([this] { buffer->loadBuffer (makeHalfLoudBuffer(), 44100.0); });
    loader.join();
    buffer->getUpdater().deliverPendingEvent();
    test::pumpMessages();

    const auto image = test::paintComponent (display);
    EXPECT_TRUE (test::areaIs (image, { 5, 5, 40, 40 }, audioDisplayTestFill)) << "first channel, loud half";
    EXPECT_TRUE (test::areaIs (image, { 5, 55, 40, 40 }, audioDisplayTestFill)) << "second channel";
    EXPECT_TRUE (test::areaIs (image, { 55, 5, 40, 15 }, audioDisplayTestBg)) << "silent half";
    EXPECT_TRUE (test::areaIs (image, { 55, 25, 40, 1 }, audioDisplayTestFill)) << "silence is a line in the middle";
}

TEST_F (AudioBufferDisplayTest, AGoneBufferLeavesAnEmptyDisplayThatIgnoresTheMouse)
{
    buffer->loadBuffer (makeHalfLoudBuffer(), 44100.0);
    display.setAudioBuffer (nullptr);
    buffer = nullptr;
    display.setComplexDataUIBase (nullptr);

    display.setRangeEnabled (true);
    display.mouseDown (test::mouseEventAt (display, { 10.0f, 10.0f }));
    display.mouseDrag (test::mouseEventAt (display, { 60.0f, 10.0f }, test::leftButton, { 10.0f, 10.0f }));
    EXPECT_EQ (display.getRangeArea(), juce::Rectangle<int>());
    EXPECT_TRUE (test::areaIs (test::paintComponent (display), { 0, 0, 100, 100 }, audioDisplayTestBg));
}

} // namespace
} // namespace taiv
