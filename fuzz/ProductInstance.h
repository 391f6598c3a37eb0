#pragma once

#include "controller/MainController.h"
#include "core/events/TaivEventBuffer.h"
#include "fuzz/FinishInput.h"
#include "modules/ModuleTreeQueries.h"
#include "modules/ModulatorSynthChain.h"
#include "plugin/EmbeddedProject.h"
#include "plugin/FrontendProcessor.h"
#include "scripting/api/ScriptingApiContent.h"
#include "scripting/processors/ProcessorWithScriptingContent.h"

#include <cmath>
#include <cstdlib>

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

/** Renders a signal hotter than full scale through the product's module
    tree, prepared on the first call, long enough for the gains to reach
    what an input set, and stops the program at the first sample that is not
    finite: whatever an input restored, the host must never get one. The tree
    renders without the host's block road, so the next input still finds no
    audio running and restores at once, as the inputs before it did. */
inline void checkFiniteOutput (FrontendProcessor& p)
{
    constexpr int blockSize = 512;
    static const bool prepared = [&p]
    {
        p.setRateAndBufferSizeDetails (44100.0, blockSize);
        p.prepareToPlay (44100.0, blockSize);
        return true;
    }();
    juce::ignoreUnused (prepared);

    auto* root = p.getRootContainer();

    if (root == nullptr)
        return;

    static const TaivEventBuffer noEvents;
    juce::AudioBuffer<float> block (2, blockSize);
    juce::Random noise (7);

    // Silence, noise 12 dB above full scale, then a sine as hot.
    for (int b = 0; b < 8; ++b)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                block.setSample (c, i, b < 2 ? 0.0f
                                       : b < 6 ? 4.0f * (noise.nextFloat() * 2.0f - 1.0f)
                                               : 4.0f * std::sin (0.05f * (float) (b * blockSize + i)));

        root->renderNextBlockWithModulators (block, noEvents);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                if (! std::isfinite (block.getSample (c, i)))
                    std::abort();
    }
}

/** Stops the program at a saved knob of the product's interface whose value
    is not finite, lies outside its range, or differs from the value it saves:
    whatever form an input stored a number in, the knob, its face and the
    saved value agree. */
inline void checkKnobsWithinRanges (FrontendProcessor& p)
{
    auto* face = dynamic_cast<ProcessorWithScriptingContent*> (
        ModuleTreeQueries::getFirstProcessorWithId (p.getRootContainer(), "Interface"));
    auto* content = face != nullptr ? face->getScriptingContent() : nullptr;

    if (content == nullptr)
        return;

    const auto saved = content->exportAsValueTree();

    for (int i = 0; i < content->getNumComponents(); ++i)
    {
        auto* knob = dynamic_cast<ScriptingApi::Content::ScriptSlider*> (content->getComponent (i));

        if (knob == nullptr || ! (bool) knob->getScriptObjectProperty ("saveInPreset"))
            continue;

        const auto value = (double) knob->getValue();
        const auto a = (double) knob->getScriptObjectProperty ("min"), b = (double) knob->getScriptObjectProperty ("max");
        const auto stored = saved.getChildWithProperty ("id", knob->getName().toString()).getProperty ("value");

        if (! std::isfinite (value) || value < juce::jmin (a, b) || value > juce::jmax (a, b) || (double) stored != value)
            std::abort();
    }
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
