#pragma once

#include "controller/MainController.h"
#include "fuzz/FinishInput.h"
#include "plugin/EmbeddedProject.h"
#include "plugin/FrontendProcessor.h"

namespace taiv::fuzz
{

/** One running instance of the product (headless, no window) that targets
    feed; its presets live in the private folder. Made on first use. */
inline FrontendProcessor& getProduct()
{
    static auto* product = []
    {
        initialiseJuce();
        const auto presets = getPrivateFolder().getChildFile ("User Presets");
        auto* p = createFrontendProcessor (EmbeddedProject::getBuiltIn(), presets).release();
        getShutdownCalls().push_back ([p] { delete p; });
        return p;
    }();

    return *product;
}

/** A new bare controller (no project), released with the shutdown calls, for
    targets that need an engine but not the product; a target keeps its own in
    a static. */
inline MainController& makeKeptController()
{
    initialiseJuce();
    auto* mc = new MainController();
    getShutdownCalls().push_back ([mc] { delete mc; });
    return *mc;
}

} // namespace taiv::fuzz
