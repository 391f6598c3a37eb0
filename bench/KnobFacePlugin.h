/*
 * Puts an interface script into a short-lived controller, exports it as a value tree, adds that
 * tree to a root chain and builds the plug-in from the chain. The plug-in thus gets its interface
 * from the tree alone. Components are then looked up by name in the finished plug-in.
 */
#pragma once

#include "modules/ModulatorSynthChain.h"
#include "plugin/FrontendProcessor.h"
#include "scripting/api/ScriptingApiContent.h"
#include "scripting/processors/JavascriptMidiProcessor.h"
#include "tests/plugin/RootChainTree.h"

#include <memory>

namespace taiv::bench
{

/** A plug-in whose front interface "Interface" has the given number of knobs
    ("K0", "K1", ...), each at a value of its own, and then whatever more its
    onInit is given. */
struct KnobFacePlugin
{
    explicit KnobFacePlugin (int numKnobs, const juce::String& moreOnInit = {})
    {
        using JMP = JavascriptMidiProcessor;
        // K2 gets 2 / 1000 = 0.002. The extra code follows the loop, so it can refer to knobs
        // already added.
        const auto onInit = "Content.makeFrontInterface(600, 400);\n"
                            "for (i = 0; i < "
                            + juce::String (numKnobs)
                            + "; i++) Content.addKnob(\"K\" + i, 0, 0).setValue(i / 1000);\n" + moreOnInit;

        juce::ValueTree interface;

        {
            // Declared before the script, which points to it, so it is destroyed after it; only
            // the exported tree leaves this block.
            MainController scratch;
            JMP script (&scratch, "Interface");
            script.getSnippet (JMP::onInit)->replaceContentWithoutUndo (onInit);
            script.getSnippet (JMP::onInit)->checkIfScriptActive();
            interface = script.exportAsValueTree();
        }

        const test::RootChainTree root;
        root.midiProcessors().appendChild (interface, nullptr);
        plugin = std::make_unique<FrontendProcessor> (root.tree, nullptr, nullptr, nullptr, nullptr, nullptr);
        plugin->prepareToPlay (44100.0, 512);
    }

    ScriptingApi::Content::ScriptComponent& component (const char* id) const
    {
        // Neither lookup is checked for null, so the id must name a component that onInit has
        // made.
        auto* script = JavascriptMidiProcessor::findFrontInterfaceProcessor (plugin->getRootContainer());
        return *script->getScriptingContent()->getComponentWithName (id);
    }

    std::unique_ptr<FrontendProcessor> plugin;
};

} // namespace taiv::bench
