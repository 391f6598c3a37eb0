#pragma once

#include <dlfcn.h>

// Last: Xlib's macros (None, Bool, Status ...) would break other headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace taiv::test
{

/** Xlib, loaded at run time as the tests' other X clients load it, for the
    programs the tests play on the display. Only for files that compile
    alone: Xlib's macros would reach what follows. */
struct XlibFunctions
{
    XlibFunctions()
    {
        library = dlopen ("libX11.so.6", RTLD_NOW | RTLD_GLOBAL);

        if (library == nullptr)
            return;

        load (openDisplay, "XOpenDisplay");
        load (closeDisplay, "XCloseDisplay");
        load (connectionNumber, "XConnectionNumber");
        load (defaultRoot, "XDefaultRootWindow");
        load (createSimpleWindow, "XCreateSimpleWindow");
        load (destroyWindow, "XDestroyWindow");
        load (internAtom, "XInternAtom");
        load (setSelectionOwner, "XSetSelectionOwner");
        load (getSelectionOwner, "XGetSelectionOwner");
        load (pending, "XPending");
        load (nextEvent, "XNextEvent");
        load (changeProperty, "XChangeProperty");
        load (sendEvent, "XSendEvent");
        load (flush, "XFlush");
    }

    bool isLoaded() const
    {
        return openDisplay != nullptr && closeDisplay != nullptr && connectionNumber != nullptr && defaultRoot != nullptr
               && createSimpleWindow != nullptr && destroyWindow != nullptr && internAtom != nullptr
               && setSelectionOwner != nullptr && getSelectionOwner != nullptr && pending != nullptr && nextEvent != nullptr
               && changeProperty != nullptr && sendEvent != nullptr && flush != nullptr;
    }

    /** Loaded once for the process. */
    static const XlibFunctions& get()
    {
        static const XlibFunctions x;
        return x;
    }

    template <typename F>
    void load (F& f, const char* name)
    {
        f = reinterpret_cast<F> (dlsym (library, name));
    }

    void* library = nullptr;
    decltype (&::XOpenDisplay) openDisplay = nullptr;
    decltype (&::XCloseDisplay) closeDisplay = nullptr;
    decltype (&::XConnectionNumber) connectionNumber = nullptr;
    decltype (&::XDefaultRootWindow) defaultRoot = nullptr;
    decltype (&::XCreateSimpleWindow) createSimpleWindow = nullptr;
    decltype (&::XDestroyWindow) destroyWindow = nullptr;
    decltype (&::XInternAtom) internAtom = nullptr;
    decltype (&::XSetSelectionOwner) setSelectionOwner = nullptr;
    decltype (&::XGetSelectionOwner) getSelectionOwner = nullptr;
    decltype (&::XPending) pending = nullptr;
    decltype (&::XNextEvent) nextEvent = nullptr;
    decltype (&::XChangeProperty) changeProperty = nullptr;
    decltype (&::XSendEvent) sendEvent = nullptr;
    decltype (&::XFlush) flush = nullptr;
};

} // namespace taiv::test
