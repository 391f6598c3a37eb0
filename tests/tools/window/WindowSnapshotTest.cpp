// JUCE's X11 window system, as core/platform/QueuedWindowEvents.cpp includes
// it; the file compiles alone (tests/CMakeLists.txt): Xlib's macros would
// reach the files after it.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

// Before Xlib, whose Bool it defines as well.
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "core/platform/Platform.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/XPointer.h"

#include <dlfcn.h>

#include <atomic>

// Every giving back of an attached shared memory segment in this program, JUCE's
// among them, passes here on its way to the system's.
namespace
{
std::atomic<int> sharedMemoryDetaches { 0 };
}

extern "C" int shmdt (const void* address) noexcept
{
    using Detach = int (*) (const void*);
    static const auto system = reinterpret_cast<Detach> (dlsym (RTLD_NEXT, "shmdt"));
    ++sharedMemoryDetaches;
    return system (address);
}

namespace
{
using namespace taiv;

struct Solid : public juce::Component
{
    Solid() { setOpaque (true); }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff2060a0)); }
};

// A window's picture taken from the server holds memory of its own, never
// shared with the server: giving it back detaches no segment, so the shared
// segment of a window's drawing that took the place of one given back before
// stays attached. The picture came in memory where a shared image had been,
// and on its way out detached whatever segment lay where that one's had, the
// drawing of a window still open among them.
TEST (WindowSnapshot, ASnapshotOfAWindowDetachesNoSharedMemoryOnItsWayOut)
{
    ASSERT_TRUE (test::xpointer::prepareXlibAsAHostDoes()) << "step: make Xlib safe for threads";

    if (! platform::hasDesktop())
        GTEST_SKIP() << "needs an X display; CTest runs it under run-under-xvfb";

    Solid window;
    window.setBounds (100, 100, 120, 80);
    window.addToDesktop (0);
    window.setVisible (true);
    ASSERT_TRUE (test::pumpUntil ([&] { return test::xpointer::snapshot (window.getPeer()->getNativeHandle()).isValid(); },
                                  20000))
        << "step: show the window";

    auto* windows = juce::XWindowSystem::getInstance();

    for (int round = 0; round < 20; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));

        // The image a window draws into, shared with the server, goes just
        // before the picture is taken.
        const auto beforeShared = sharedMemoryDetaches.load();
        windows->createImage (false, 64, 64, true);
        ASSERT_EQ (sharedMemoryDetaches.load() - beforeShared, 1) << "step: a shared image detaches its segment as it goes";

        const auto before = sharedMemoryDetaches.load();

        {
            const auto picture = juce::createSnapshotOfNativeWindow (window.getPeer()->getNativeHandle());
            ASSERT_TRUE (picture.isValid()) << "step: take the window's picture";
        }

        EXPECT_EQ (sharedMemoryDetaches.load(), before) << "step: give the window's picture back";
    }
}

} // namespace
