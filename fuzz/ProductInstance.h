#pragma once

#include "controller/MainController.h"
#include "core/events/TaivEventBuffer.h"
#include "fuzz/FinishInput.h"
#include "modules/ModulatorSynthChain.h"
#include "plugin/EmbeddedProject.h"
#include "plugin/FrontendProcessor.h"
#include "tests/modules/tree/ModuleTreeText.h"

#include <cmath>
#include <cstdlib>
#include <functional>
#include <utility>
#include <vector>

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

namespace detail
{
/** Each module's script and each network's nodes, from a module state. */
inline void describeCode (const juce::ValueTree& state, juce::String& text)
{
    if (state.hasType ("Processor"))
        text << state["ID"].toString() << " script " << juce::String (state["Script"].toString().hashCode64()) << "\n";
    else if (state.hasType ("Node"))
        text << "node " << state["ID"].toString() << " " << state["FactoryPath"].toString() << "\n";

    for (const auto& c : state)
        if (! c.hasType ("UIData") && ! c.hasType ("Content"))
            describeCode (c, text);
}
} // namespace detail

/** The product's code and shape: every module's type, id and address, every
    script's text and every network's nodes. A preset or a state carries
    values only: a target that loads one stops the program when it moved. */
inline juce::String describeCodeAndTree (FrontendProcessor& p)
{
    juce::String text;

    if (auto* root = p.getRootContainer())
    {
        text << taiv::test::describeModuleTree (*root);
        detail::describeCode (root->exportAsValueTree(), text);
    }

    return text;
}

inline void checkCodeAndTreeUnchanged (FrontendProcessor& p, const juce::String& before)
{
    if (describeCodeAndTree (p) != before)
        std::abort();
}

/** "Modules" children that carry code for the product's modules, as seeds:
    a script for the effect and for the face, a module for the effect chain,
    and a whole graph for the compressor's network. */
inline std::vector<std::pair<juce::String, juce::ValueTree>> makeCarriedCodeModules (FrontendProcessor& p)
{
    std::vector<std::pair<juce::String, juce::ValueTree>> result;
    auto* root = p.getRootContainer();

    if (root == nullptr)
        return result;

    const auto state = root->exportAsValueTree();
    auto find = [&state] (const char* id)
    {
        std::function<juce::ValueTree (const juce::ValueTree&)> search = [&] (const juce::ValueTree& t) -> juce::ValueTree
        {
            if (t.hasType ("Processor") && t["ID"].toString() == id)
                return t.createCopy();

            for (const auto& c : t)
                if (auto found = search (c); found.isValid())
                    return found;

            return {};
        };

        return search (state);
    };

    auto add = [&result] (const char* name, const juce::ValueTree& child)
    {
        juce::ValueTree modules ("Modules");

        if (child.isValid())
            modules.appendChild (child, nullptr);

        result.emplace_back (name, modules);
    };

    const juce::String effectCallbacks ("function prepareToPlay(sampleRate, blockSize)\n{\n}\n"
                                        "function processBlock(channels)\n{\n}\n"
                                        "function onControl(number, value)\n{\n}\n");

    auto effect = find ("CompFX");
    effect.setProperty ("Script", "Console.print(\"carried\");\n" + effectCallbacks, nullptr);
    add ("carried_script", effect);

    auto face = find ("Interface");
    face.setProperty ("Script", "Content.makeFrontInterface(100, 100);\nfunction onNoteOn()\n{\n}\nfunction onNoteOff()\n{\n}\n"
                                "function onController()\n{\n}\nfunction onTimer()\n{\n}\nfunction onControl(number, value)\n{\n}\n",
                      nullptr);
    add ("carried_face", face);

    auto chain = find ("FX");
    auto children = chain.getChildWithName ("ChildProcessors");
    children.removeAllChildren (nullptr);
    juce::ValueTree module ("Processor");
    module.setProperty ("Type", "ScriptFX", nullptr);
    module.setProperty ("ID", "Carried", nullptr);
    module.setProperty ("Script", effectCallbacks, nullptr);
    module.appendChild (juce::ValueTree ("ChildProcessors"), nullptr);
    children.appendChild (module, nullptr);
    add ("carried_chain", chain);

    auto withNetwork = find ("CompFX");
    withNetwork.removeChild (withNetwork.getChildWithName ("Networks"), nullptr);
    juce::ValueTree node ("Node");
    node.setProperty ("ID", "MAINCOMP", nullptr);
    node.setProperty ("FactoryPath", "container.chain", nullptr);
    node.appendChild (juce::ValueTree ("Nodes"), nullptr);
    juce::ValueTree network ("Network");
    network.setProperty ("ID", "MAINCOMP", nullptr);
    network.appendChild (node, nullptr);
    juce::ValueTree networks ("Networks");
    networks.appendChild (network, nullptr);
    withNetwork.appendChild (networks, nullptr);
    add ("carried_network", withNetwork);

    return result;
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
