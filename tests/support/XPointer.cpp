/*
 * Finds windows, drives the pointer and reads pixels on the X display, over one connection that
 * the whole process shares. The first call that needs it loads the libraries, looks up their
 * functions and opens the display; later calls reuse the outcome, good or bad. A null display is
 * the single sign of failure, and callers get an empty, null or zero result, or no action.
 * Requests that change something end with a sync, so the server has handled them when the call
 * returns. The Xlib preparation stays apart from the shared connection, because it has to come
 * before any display is opened.
 */
#include "tests/support/XPointer.h"

#include <dlfcn.h>

// Last: Xlib's macros (None, Bool, Status ...) would break JUCE's headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace taiv::test::xpointer
{
namespace
{
/** Xlib and its test extension, loaded at run time as the host loads Xlib. */
struct Functions
{
    Functions()
    {
        x11 = dlopen ("libX11.so.6", RTLD_NOW | RTLD_GLOBAL);
        xtst = dlopen ("libXtst.so.6", RTLD_NOW | RTLD_GLOBAL);

        if (x11 == nullptr || xtst == nullptr)
            return;

        load (x11, openDisplay, "XOpenDisplay");
        load (x11, closeDisplay, "XCloseDisplay");
        load (x11, defaultRoot, "XDefaultRootWindow");
        load (x11, queryTree, "XQueryTree");
        load (x11, getAttributes, "XGetWindowAttributes");
        load (x11, freeData, "XFree");
        load (x11, sync, "XSync");
        load (x11, getImage, "XGetImage");
        load (xtst, queryExtension, "XTestQueryExtension");
        load (xtst, fakeMotion, "XTestFakeMotionEvent");
        load (xtst, fakeButton, "XTestFakeButtonEvent");
        load (x11, createSimpleWindow, "XCreateSimpleWindow");
        load (x11, destroyWindow, "XDestroyWindow");
        load (x11, mapWindow, "XMapWindow");
        load (x11, translateCoordinates, "XTranslateCoordinates");
        load (x11, moveWindow, "XMoveWindow");

        // All or nothing: one missing symbol leaves the display null, so a non-null display also
        // vouches for every function pointer below.
        if (openDisplay == nullptr || closeDisplay == nullptr || defaultRoot == nullptr || queryTree == nullptr
            || getAttributes == nullptr || freeData == nullptr || sync == nullptr || getImage == nullptr || queryExtension == nullptr
            || fakeMotion == nullptr || fakeButton == nullptr || createSimpleWindow == nullptr || destroyWindow == nullptr
            || mapWindow == nullptr || translateCoordinates == nullptr || moveWindow == nullptr)
            return;

        display = openDisplay (nullptr);

        int event = 0, error = 0, major = 0, minor = 0;

        // A server without the test extension could show windows but take no faked input, so its
        // connection is closed and counted as no display at all.
        if (display != nullptr && queryExtension (display, &event, &error, &major, &minor) == 0)
        {
            closeDisplay (display);
            display = nullptr;
        }
    }

    ~Functions()
    {
        if (display != nullptr)
            closeDisplay (display);
    }

    template <typename F>
    static void load (void* library, F& f, const char* name)
    {
        // A name the library lacks gives null here; the constructor checks for that once all are
        // loaded.
        f = reinterpret_cast<F> (dlsym (library, name));
    }

    void* x11 = nullptr;
    void* xtst = nullptr;
    Display* display = nullptr;

    // decltype only reads the type from Xlib's header and never evaluates the name, so these
    // members create no link dependency on the library.
    decltype (&::XOpenDisplay) openDisplay = nullptr;
    decltype (&::XCloseDisplay) closeDisplay = nullptr;
    decltype (&::XDefaultRootWindow) defaultRoot = nullptr;
    decltype (&::XQueryTree) queryTree = nullptr;
    decltype (&::XGetWindowAttributes) getAttributes = nullptr;
    decltype (&::XFree) freeData = nullptr;
    decltype (&::XSync) sync = nullptr;
    decltype (&::XGetImage) getImage = nullptr;
    decltype (&::XTestQueryExtension) queryExtension = nullptr;
    decltype (&::XTestFakeMotionEvent) fakeMotion = nullptr;
    decltype (&::XTestFakeButtonEvent) fakeButton = nullptr;
    decltype (&::XCreateSimpleWindow) createSimpleWindow = nullptr;
    decltype (&::XDestroyWindow) destroyWindow = nullptr;
    decltype (&::XMapWindow) mapWindow = nullptr;
    decltype (&::XTranslateCoordinates) translateCoordinates = nullptr;
    decltype (&::XMoveWindow) moveWindow = nullptr;
};

Functions& x()
{
    // Built on first use and kept until the process exits; a failed attempt is not repeated.
    static Functions functions;
    return functions;
}
} // namespace

bool prepareXlibAsAHostDoes()
{
    // Opens the library itself instead of asking x(), whose constructor would open the display
    // before XInitThreads has run.
    auto* xlib = dlopen ("libX11.so.6", RTLD_NOW | RTLD_GLOBAL);

    if (xlib == nullptr)
        return false;

    auto initThreads = reinterpret_cast<decltype (&::XInitThreads)> (dlsym (xlib, "XInitThreads"));
    auto setErrorHandler = reinterpret_cast<decltype (&::XSetErrorHandler)> (dlsym (xlib, "XSetErrorHandler"));

    if (initThreads == nullptr || setErrorHandler == nullptr || initThreads() == 0)
        return false;

    // Replaces Xlib's default handler, which ends the process, for every connection in it. A
    // failed request then shows only in the return value of its call.
    setErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
    return true;
}

bool isAvailable()
{
    return x().display != nullptr;
}

juce::Array<juce::Rectangle<int>> getTopLevelWindows()
{
    juce::Array<juce::Rectangle<int>> result;
    auto& f = x();

    if (f.display == nullptr)
        return result;

    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int numChildren = 0;

    if (f.queryTree (f.display, f.defaultRoot (f.display), &root, &parent, &children, &numChildren) == 0)
        return result;

    for (unsigned int i = 0; i < numChildren; ++i)
    {
        XWindowAttributes a;

        // A window may vanish after the tree was queried; its attributes then fail and it is
        // skipped. Positions are relative to the parent, here the root, so they are screen
        // positions.
        if (f.getAttributes (f.display, children[i], &a) != 0 && a.map_state == IsViewable)
            result.add ({ a.x, a.y, a.width, a.height });
    }

    if (children != nullptr)
        f.freeData (children);

    return result;
}

std::optional<juce::Rectangle<int>> findNewWindow (const juce::Array<juce::Rectangle<int>>& before)
{
    // Windows are compared by area alone: if 0, 0, 800 x 600 was there before and now lies at 10,
    // 0, it counts as new.
    for (const auto& w : getTopLevelWindows())
        if (! before.contains (w))
            return w;

    return std::nullopt;
}

juce::Image snapshot (void* window)
{
    auto& f = x();
    XWindowAttributes a;

    if (f.display == nullptr || f.getAttributes (f.display, (::Window) window, &a) == 0)
        return {};

    auto* image = f.getImage (f.display, (::Window) window, 0, 0, (unsigned int) a.width, (unsigned int) a.height,
                              AllPlanes, ZPixmap);

    // The server refuses the image of a window that is unmapped or reaches past the screen's edge.
    if (image == nullptr)
        return {};

    juce::Image result (juce::Image::RGB, a.width, a.height, false);

    // XGetPixel and XDestroyImage are macros that call through the image's own function pointers,
    // so neither is loaded by name. The pixel is taken as red, green and blue bytes with alpha set
    // to opaque: 0x336699 becomes 0xff336699.
    for (int y = 0; y < a.height; ++y)
        for (int px = 0; px < a.width; ++px)
            result.setPixelAt (px, y, juce::Colour ((juce::uint32) (0xff000000 | XGetPixel (image, px, y))));

    XDestroyImage (image);
    return result;
}

void moveTo (juce::Point<int> p)
{
    auto& f = x();

    if (f.display == nullptr)
        return;

    // Screen -1 means the one the pointer is on; CurrentTime, as the delay, means at once.
    f.fakeMotion (f.display, -1, p.x, p.y, CurrentTime);
    f.sync (f.display, False);
}

void clickWhereThePointerIs()
{
    auto& f = x();

    if (f.display == nullptr)
        return;

    f.fakeButton (f.display, 1, True, CurrentTime);
    f.fakeButton (f.display, 1, False, CurrentTime);
    f.sync (f.display, False);
}

void click (juce::Point<int> p)
{
    moveTo (p);
    clickWhereThePointerIs();
}

void* createHostWindow (juce::Rectangle<int> area)
{
    auto& f = x();

    if (f.display == nullptr)
        return nullptr;

    const auto window = f.createSimpleWindow (f.display, f.defaultRoot (f.display), area.getX(), area.getY(),
                                              (unsigned int) area.getWidth(), (unsigned int) area.getHeight(), 0, 0, 0);
    f.mapWindow (f.display, window);
    f.sync (f.display, False);
    // The pointer only carries the window's id and must never be dereferenced; the other functions
    // cast it back.
    return (void*) window;
}

void destroyHostWindow (void* window)
{
    auto& f = x();

    if (f.display == nullptr || window == nullptr)
        return;

    // The server destroys child windows along with it, so a view still embedded here goes too.
    f.destroyWindow (f.display, (::Window) window);
    f.sync (f.display, False);
}

void moveHostWindow (void* window, juce::Point<int> topLeft)
{
    auto& f = x();

    if (f.display == nullptr || window == nullptr)
        return;

    f.moveWindow (f.display, (::Window) window, topLeft.x, topLeft.y);
    f.sync (f.display, False);
}

juce::Point<int> getScreenPosition (void* window)
{
    auto& f = x();
    int rootX = 0, rootY = 0;
    ::Window child = 0;

    // Translates the window's own origin into root coordinates, which holds however deeply it is
    // nested. Without a display or a window the result stays 0, 0.
    if (f.display != nullptr && window != nullptr)
        f.translateCoordinates (f.display, (::Window) window, f.defaultRoot (f.display), 0, 0, &rootX, &rootY, &child);

    return { rootX, rootY };
}

} // namespace taiv::test::xpointer
