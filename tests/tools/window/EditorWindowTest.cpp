#include "tools/face_images/FaceImages.h"
#include "tools/headless_host/HeadlessHost.h"
#include "tests/support/FaceAreas.h"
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
using namespace taiv::test::face_areas;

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

bool showsTheFace (const juce::Image& image)
{
    if (image.getWidth() < Layout::width || image.getHeight() < Layout::height)
        return false;

    for (const auto& a : solidAreas (false))
        if (! near (meanColour (image, a.area), a.colour))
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

    for (const auto& a : solidAreas (false))
        EXPECT_TRUE (near (meanColour (window, a.area), a.colour)) << a.what;

    // Everything but the running meter matches the off-screen drawing.
    const auto meter = juce::Rectangle<int> (Layout::meterFaceX, Layout::meterFaceY, Layout::meterFaceW, Layout::meterFaceH);
    int differing = 0, compared = 0;

    for (int y = 0; y < Layout::height; ++y)
        for (int x = 0; x < Layout::width; ++x)
            if (! meter.contains (x, y))
            {
                ++compared;

                if (! near (window.getPixelAt (x, y), offScreen.getPixelAt (x, y).getARGB(), 8))
                    ++differing;
            }

    EXPECT_LT (differing, compared / 100) << "pixels that differ";

    editor.reset();
    test::pumpMessages();
}

} // namespace
