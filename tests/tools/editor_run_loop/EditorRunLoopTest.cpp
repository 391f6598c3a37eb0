#include "tests/support/AudioRoadFixtures.h"
#include "tests/support/Watchdog.h"
#include "tests/tools/EnteredBundle.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/base/smartpointer.h>
#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <public.sdk/source/vst/hosting/hostclasses.h>

#include <poll.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

// The built bundle's editors as a Linux host opens them: each view gets a
// frame that hands out the host's one run loop, and the plug-in's events
// (its messages, its timers, its window system's connection) reach it only
// through the descriptors it registers there. The views are attached to a
// window no display knows: the plug-in makes no window without one (JUCE's
// window system asserts about each call on the missing window, and goes on).

namespace
{
using namespace Steinberg;

// The plug-in writes below the product data folder of HOME.
const taiv::test::TemporaryHome temporaryHome;

/** The host's run loop, run by hand on the test's thread, which is the
    host's UI thread: the descriptors the plug-in registered are polled and
    their handlers called when one has something to read, its timers when
    due. The host owns it; the plug-in's references do not count. */
class HostRunLoop : public Linux::IRunLoop
{
public:
    tresult PLUGIN_API registerEventHandler (Linux::IEventHandler* handler, Linux::FileDescriptor fd) override
    {
        noteCaller();

        if (handler == nullptr)
            return kInvalidArgument;

        handlers.push_back ({ handler, fd });
        return kResultTrue;
    }

    tresult PLUGIN_API unregisterEventHandler (Linux::IEventHandler* handler) override
    {
        noteCaller();
        handlers.erase (std::remove_if (handlers.begin(), handlers.end(), [handler] (const auto& h) { return h.handler == handler; }),
                        handlers.end());
        return kResultTrue;
    }

    tresult PLUGIN_API registerTimer (Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds) override
    {
        noteCaller();

        if (handler == nullptr || milliseconds == 0)
            return kInvalidArgument;

        timers.push_back ({ handler, (double) milliseconds, juce::Time::getMillisecondCounterHiRes() + (double) milliseconds });
        return kResultTrue;
    }

    tresult PLUGIN_API unregisterTimer (Linux::ITimerHandler* handler) override
    {
        noteCaller();
        timers.erase (std::remove_if (timers.begin(), timers.end(), [handler] (const auto& t) { return t.handler == handler; }),
                      timers.end());
        return kResultTrue;
    }

    uint32 PLUGIN_API addRef() override { return 1000; }
    uint32 PLUGIN_API release() override { return 1000; }

    tresult PLUGIN_API queryInterface (const TUID iid, void** object) override
    {
        if (FUnknownPrivate::iidEqual (iid, Linux::IRunLoop::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
        {
            *object = this;
            return kResultOk;
        }

        *object = nullptr;
        return kNoInterface;
    }

    /** What the plug-in registered: descriptors with a handler, and timers. */
    size_t getNumRegistered() const { return handlers.size() + timers.size(); }

    /** Runs the loop until the plug-in was called back that often; returns how
        often it was. Calls that never come are named by the watchdog: the
        plug-in's timers fall due at their intervals of real time, as in a host. */
    int runUntilCalledBack (int enoughCalls, const char* what)
    {
        const taiv::test::Watchdog watchdog (what, 90);
        int calls = 0;

        while (calls < enoughCalls)
        {
            const auto now = juce::Time::getMillisecondCounterHiRes();

            for (auto& t : timers)
                if (now >= t.due)
                {
                    t.due = now + t.interval;
                    t.handler->onTimer();
                    ++calls;
                }

            // A handler may change what is registered: a copy is polled.
            const auto polled = handlers;
            std::vector<pollfd> fds;

            for (const auto& h : polled)
                fds.push_back ({ h.fd, POLLIN, 0 });

            if (::poll (fds.data(), (nfds_t) fds.size(), 5) <= 0)
                continue;

            for (size_t i = 0; i < fds.size(); ++i)
                if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && isRegistered (polled[i]))
                {
                    polled[i].handler->onFDIsSet (polled[i].fd);
                    ++calls;
                }
        }

        return calls;
    }

    /** Whether the plug-in called it only on the host's UI thread, as it must. */
    bool calledOnlyOnHostThread() const { return ! calledElsewhere; }

private:
    struct Handler
    {
        Linux::IEventHandler* handler;
        Linux::FileDescriptor fd;
    };

    struct Timer
    {
        Linux::ITimerHandler* handler;
        double interval, due;
    };

    bool isRegistered (const Handler& h) const
    {
        return std::any_of (handlers.begin(), handlers.end(), [&h] (const auto& o) { return o.handler == h.handler && o.fd == h.fd; });
    }

    void noteCaller()
    {
        if (std::this_thread::get_id() != hostThread)
            calledElsewhere = true;
    }

    const std::thread::id hostThread = std::this_thread::get_id();
    std::vector<Handler> handlers;
    std::vector<Timer> timers;
    bool calledElsewhere = false;
};

/** The frame of one editor's view: it hands out the host's run loop and
    takes every size the view asks for. */
class Frame : public IPlugFrame
{
public:
    explicit Frame (HostRunLoop& l) : loop (l) {}

    tresult PLUGIN_API resizeView (IPlugView*, ViewRect*) override { return kResultTrue; }

    uint32 PLUGIN_API addRef() override { return 1000; }
    uint32 PLUGIN_API release() override { return 1000; }

    tresult PLUGIN_API queryInterface (const TUID iid, void** object) override
    {
        if (FUnknownPrivate::iidEqual (iid, Linux::IRunLoop::iid))
            return loop.queryInterface (iid, object);

        if (FUnknownPrivate::iidEqual (iid, IPlugFrame::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
        {
            *object = this;
            return kResultOk;
        }

        *object = nullptr;
        return kNoInterface;
    }

private:
    HostRunLoop& loop;
};

using Bundle = taiv::test::EnteredBundle;

/** One instance: its component and its edit controller, connected. */
class PlugIn
{
public:
    PlugIn (IPluginFactory& factory, FUnknown* hostContext)
    {
        for (int32 i = 0; i < factory.countClasses(); ++i)
        {
            PClassInfo info;

            if (factory.getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
            {
                Vst::IComponent* c = nullptr;

                if (factory.createInstance (info.cid, Vst::IComponent::iid, (void**) &c) == kResultOk && c != nullptr)
                    component = owned (c);

                break;
            }
        }

        if (component == nullptr || component->initialize (hostContext) != kResultOk)
            return;

        TUID controllerId;
        Vst::IEditController* e = nullptr;

        if (component->getControllerClassId (controllerId) != kResultOk
            || factory.createInstance (controllerId, Vst::IEditController::iid, (void**) &e) != kResultOk || e == nullptr)
            return;

        controller = owned (e);

        if (controller->initialize (hostContext) != kResultOk)
            return;

        componentPoint = FUnknownPtr<Vst::IConnectionPoint> (component);
        controllerPoint = FUnknownPtr<Vst::IConnectionPoint> (controller);

        if (componentPoint != nullptr && controllerPoint != nullptr)
        {
            componentPoint->connect (controllerPoint);
            controllerPoint->connect (componentPoint);
            connected = true;
        }
    }

    ~PlugIn()
    {
        if (connected)
        {
            componentPoint->disconnect (controllerPoint);
            controllerPoint->disconnect (componentPoint);
        }

        componentPoint = nullptr;
        controllerPoint = nullptr;

        if (controller != nullptr)
            controller->terminate();

        if (component != nullptr)
            component->terminate();
    }

    bool isReady() const { return connected; }

    IPtr<Vst::IComponent> component;
    IPtr<Vst::IEditController> controller;

private:
    IPtr<Vst::IConnectionPoint> componentPoint, controllerPoint;
    bool connected = false;
};

/** An instance's editor, opened into the host's window as a Linux host opens it. */
class Editor
{
public:
    Editor (PlugIn& p, HostRunLoop& loop) : plugIn (p), frame (loop) {}
    ~Editor() { close(); }

    bool open()
    {
        if (auto* v = plugIn.controller->createView (Vst::ViewType::kEditor))
            view = owned (v);

        if (view == nullptr || view->setFrame (&frame) != kResultOk)
            return false;

        // The host's window; no display knows it.
        return view->attached (reinterpret_cast<void*> ((uintptr_t) 0x400001), kPlatformTypeX11EmbedWindowID) == kResultTrue;
    }

    void close()
    {
        if (view == nullptr)
            return;

        view->removed();
        view->setFrame (nullptr);
        view = nullptr;
    }

    bool isOpen() const { return view != nullptr; }

private:
    PlugIn& plugIn;
    Frame frame;
    IPtr<IPlugView> view;
};

/** The host, the bundle and two instances, each with its editor open on the
    one run loop. */
struct TwoEditors : public ::testing::Test
{
    void SetUp() override
    {
        // Set before the plug-in's JUCE looks for a display, which it does
        // the first time it makes a window.
        ::setenv ("DISPLAY", TAIV_TEST_NO_DISPLAY, 1);

        ASSERT_NE (bundle.factory, nullptr) << "step: load the bundle " << TAIV_TEST_BUNDLE;
        first = std::make_unique<PlugIn> (*bundle.factory, &hostContext);
        second = std::make_unique<PlugIn> (*bundle.factory, &hostContext);
        ASSERT_TRUE (first->isReady() && second->isReady()) << "step: create two instances";

        editors.push_back (std::make_unique<Editor> (*first, loop));
        editors.push_back (std::make_unique<Editor> (*second, loop));

        for (auto& e : editors)
            ASSERT_TRUE (e->open()) << "step: open the editors";

        ASSERT_GT (loop.getNumRegistered(), 0u) << "step: open the editors: the plug-in registered nothing in the host's run loop";
        ASSERT_GT (loop.runUntilCalledBack (3, "the plug-in's first calls back from the host's loop"), 0) << "step: run the host's loop";
    }

    void TearDown() override
    {
        editors.clear();
        EXPECT_EQ (loop.getNumRegistered(), 0u) << "the plug-in left something in the host's run loop";
        EXPECT_TRUE (loop.calledOnlyOnHostThread()) << "the plug-in called the run loop from another thread than the host's UI thread";

        second = nullptr;
        first = nullptr;
    }

    Bundle bundle { juce::File (TAIV_TEST_BUNDLE) };
    // Counts no references: the host owns it.
    Vst::HostApplication hostContext;
    HostRunLoop loop;
    std::unique_ptr<PlugIn> first, second;
    std::vector<std::unique_ptr<Editor>> editors;
};

// Whichever editor closes, by the window manager or by the host's toggle, the
// plug-in's events go on reaching the host's loop while the other is open:
// once they stop, the editor left open neither paints nor takes the mouse.
TEST_F (TwoEditors, TheOneLeftOpenStillGetsItsEventsWhicheverCloses)
{
    for (const int closed : { 0, 1 })
    {
        SCOPED_TRACE (closed == 0 ? "the first closes" : "the second closes");

        editors[(size_t) closed]->close();
        EXPECT_GT (loop.getNumRegistered(), 0u) << "the plug-in's events left the host's loop with the closed editor";
        EXPECT_GE (loop.runUntilCalledBack (3, "the plug-in's calls back while an editor is open"), 3);

        ASSERT_TRUE (editors[(size_t) closed]->open()) << "step: open the closed editor again";
        EXPECT_GE (loop.runUntilCalledBack (3, "the plug-in's calls back with both editors open again"), 3);
    }
}

// One editor closed and opened again, many times, beside the other.
TEST_F (TwoEditors, OneClosedAndOpenedAgainFiveTimesLeavesBothGettingTheirEvents)
{
    for (int i = 0; i < 5; ++i)
    {
        SCOPED_TRACE ("round " + std::to_string (i + 1));
        editors[1]->close();
        EXPECT_GE (loop.runUntilCalledBack (3, "the plug-in's calls back while the first editor is open"), 3);
        ASSERT_TRUE (editors[1]->open()) << "step: open the second editor again";
    }

    editors[0]->close();
    EXPECT_GE (loop.runUntilCalledBack (3, "the plug-in's calls back while the second editor is open"), 3);
}

} // namespace
