#pragma once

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

} // namespace taiv::fuzz
