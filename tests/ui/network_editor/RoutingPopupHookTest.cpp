/*
 * Checks that registering the interface hooks gives the routing manager a factory for the global
 * routing viewer.
 */
#include "controller/MainController.h"
#include "scripting/objects/ScriptGlobalCable.h"
#include "tests/support/MessageLoop.h"
#include "ui/InterfaceHooks.h"
#include "ui/network_editor/GlobalRoutingViewer.h"

#include <gtest/gtest.h>

namespace taiv::test
{

TEST (RoutingPopupHook, TheInterfaceHandsTheRoutingManagerItsViewer)
{
    using ScriptingObjects::GlobalRoutingManagerReference;

    // The factory is static, so one left by an earlier registration would let this test pass by
    // itself.
    GlobalRoutingManagerReference::setViewerFactory (nullptr);
    registerInterfaceHooks();

    auto f = GlobalRoutingManagerReference::getViewerFactory();
    ASSERT_NE (f, nullptr);

    MainController mc;
    {
        auto viewer = f (&mc);
        ASSERT_NE (dynamic_cast<scriptnode::routing::GlobalRoutingViewer*> (viewer.get()), nullptr);
        EXPECT_EQ (viewer->getName(), "Global Routing Viewer");
    }
    pumpMessages();
}

} // namespace taiv::test
