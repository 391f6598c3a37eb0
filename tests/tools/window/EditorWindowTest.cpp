#include "tools/face_images/FaceImages.h"
#include "tools/headless_host/HeadlessHost.h"
#include "tests/support/MessageLoop.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

// The editor in a real window, hosted as a DAW hosts it: the plug-in's view is
// embedded into the host's window and painted through the host's run loop.
// Needs an X display; CTest runs this binary under xvfb-run (label "xvfb").

namespace
{
using namespace taiv;
namespace Palette = face::Palette;
namespace Layout = face::Layout;

bool hasDisplay()
{
    return juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty();
}

/** What a host application does before it opens a window (JUCE does it only
    for its own applications): Xlib made safe for threads, since the plug-in
    draws from a thread of its own until its view is embedded, and X errors
    left non-fatal, since without a window manager some of its atoms that
    windows ask about do not exist. */
bool prepareXlibAsAHostDoes()
{
    auto* xlib = dlopen ("libX11.so.6", RTLD_NOW | RTLD_GLOBAL);

    if (xlib == nullptr)
        return false;

    using ErrorHandler = int (*) (void*, void*);
    auto initThreads = reinterpret_cast<int (*)()> (dlsym (xlib, "XInitThreads"));
    auto setErrorHandler = reinterpret_cast<ErrorHandler (*) (ErrorHandler)> (dlsym (xlib, "XSetErrorHandler"));

    if (initThreads == nullptr || setErrorHandler == nullptr || initThreads() == 0)
        return false;

    setErrorHandler ([] (void*, void*) { return 0; });
    return true;
}

int channelDistance (juce::Colour a, juce::Colour b)
{
    return juce::jmax (std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                       std::abs (a.getBlue() - b.getBlue()));
}

juce::Colour meanColour (const juce::Image& image, juce::Rectangle<int> area)
{
    double r = 0.0, g = 0.0, b = 0.0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            r += c.getRed();
            g += c.getGreen();
            b += c.getBlue();
        }

    const auto n = (double) juce::jmax (1, area.getWidth() * area.getHeight());
    return juce::Colour ((juce::uint8) juce::roundToInt (r / n), (juce::uint8) juce::roundToInt (g / n),
                         (juce::uint8) juce::roundToInt (b / n));
}

struct SolidArea
{
    const char* what;
    juce::Rectangle<int> area;
    juce::uint32 colour;
};

std::vector<SolidArea> solidAreas()
{
    std::vector<SolidArea> areas {
        { "header band", { 250, 4, 40, 6 }, Palette::header },
        { "window background", { 20, 262, 560, 28 }, Palette::background },
        { "preset panel", { 420, 16, 80, 20 }, Palette::panel },
    };

    for (int i = 0; i < 4; ++i)
        areas.push_back ({ "knob cap",
                           juce::Rectangle<int> (12, 12).withCentre ({ Layout::knobX[i] + Layout::knobSize / 2,
                                                                       Layout::knobY + Layout::knobSize / 2 }),
                           Palette::cap });

    return areas;
}

bool showsTheFace (const juce::Image& image)
{
    if (image.getWidth() < Layout::width || image.getHeight() < Layout::height)
        return false;

    for (const auto& a : solidAreas())
        if (channelDistance (meanColour (image, a.area), juce::Colour (a.colour)) > 3)
            return false;

    return true;
}

TEST (ProductWindow, TheEditorInARealWindowShowsTheOffScreenFace)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs an X display; CTest runs it under xvfb-run";

    ASSERT_TRUE (prepareXlibAsAHostDoes());

    juce::String error;
    auto host = host::HeadlessHost::load (juce::File (TAIV_TEST_BUNDLE), 44100.0, 512, error);
    ASSERT_NE (host, nullptr) << error;

    // The off-screen face first, while the plug-in's own message thread runs:
    // once its view is embedded, the host's loop drives it instead.
    juce::MemoryBlock png;
    const auto r = host->renderEditorSnapshot (1.0f, png);
    ASSERT_TRUE (r.wasOk()) << r.getErrorMessage();
    const auto offScreen = juce::ImageFileFormat::loadFrom (png.getData(), png.getSize());
    ASSERT_TRUE (showsTheFace (offScreen));

    std::unique_ptr<juce::AudioProcessorEditor> editor (host->getInstance().createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    editor->addToDesktop (0);
    editor->setVisible (true);
    ASSERT_NE (editor->getPeer(), nullptr);

    // The X server and the plug-in's paint work at their own pace: pump the
    // host's loop until the window shows the face, for at most ten seconds.
    juce::Image window;
    const auto deadline = juce::Time::getMillisecondCounter() + 10000;

    while (juce::Time::getMillisecondCounter() < deadline)
    {
        test::pumpMessages();
        window = juce::createSnapshotOfNativeWindow (editor->getPeer()->getNativeHandle());

        if (showsTheFace (window))
            break;

        juce::WaitableEvent().wait (10);
    }

    EXPECT_EQ (editor->getWidth(), Layout::width);
    EXPECT_EQ (editor->getHeight(), Layout::height);
    ASSERT_TRUE (window.isValid());
    ASSERT_GE (window.getWidth(), Layout::width);
    ASSERT_GE (window.getHeight(), Layout::height);

    for (const auto& a : solidAreas())
        EXPECT_LE (channelDistance (meanColour (window, a.area), juce::Colour (a.colour)), 3) << a.what;

    // Everything but the running meter matches the off-screen drawing.
    const auto meter = juce::Rectangle<int> (Layout::meterFaceX, Layout::meterFaceY, Layout::meterFaceW, Layout::meterFaceH);
    int differing = 0, compared = 0;

    for (int y = 0; y < Layout::height; ++y)
        for (int x = 0; x < Layout::width; ++x)
            if (! meter.contains (x, y))
            {
                ++compared;

                if (channelDistance (window.getPixelAt (x, y), offScreen.getPixelAt (x, y)) > 8)
                    ++differing;
            }

    EXPECT_LT (differing, compared / 100) << "pixels that differ";

    editor.reset();
    test::pumpMessages();
}

} // namespace
