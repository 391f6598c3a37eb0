/*
 * Compiles one short script that calls Settings methods in a polyphonic effect, an envelope and a
 * synthesiser, and expects each compile to succeed.
 */
#include "modules/ModulatorChain.h"
#include "modules/ModulatorSynthChain.h"
#include "scripting/processors/JavascriptModulators.h"
#include "scripting/processors/JavascriptPolyphonicEffect.h"
#include "scripting/processors/JavascriptSynthesiser.h"
#include "tests/modules/support/GeneratorTestDoubles.h"
#include "tests/modules/synth/TestGenerator.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

namespace taiv::test
{

// The script modules that run on voices see the same Settings object as the
// interface script does, not a name without methods.
TEST (ScriptSettingsObject, EveryVoiceScriptModuleHasTheSettingsMethods)
{
    RootController mc;
    auto synth = std::make_unique<TestGenerator> (&mc);
    mc.root = synth.get();

    auto* polyFx = new JavascriptPolyphonicEffect (&mc, "Poly FX", synth->getVoiceAmount());
    synth->getEffectChain().getHandler()->add (polyFx, nullptr);
    auto* envelope = new JavascriptEnvelopeModulator (&mc, "Env", synth->getVoiceAmount(), Modulation::GainMode);
    synth->getGainChain()->getHandler()->add (envelope, nullptr);
    auto scriptSynth = std::make_unique<JavascriptSynthesiser> (&mc, "Script Synth", 8);

    struct Case
    {
        const char* name;
        JavascriptProcessor* module;
    };

    for (const auto& c : { Case { "poly fx", polyFx }, Case { "envelope", envelope }, Case { "synth", scriptSynth.get() } })
    {
        // Snippet 0 runs as part of the compile, so a missing method shows up in its result. The
        // assertion fails on purpose if the zoom level is not 1.0, which turns a wrong value into
        // a script error as well.
        c.module->getSnippet (0)->replaceContentWithoutUndo ("var zoom = Settings.getZoomLevel();\n"
                                                             "if (zoom != 1.0) Console.assertTrue(false);\n"
                                                             "Settings.getDiskMode();");
        // Starting from a failure means that a callback which never arrives cannot pass for a
        // success.
        JavascriptProcessor::SnippetResult r { juce::Result::fail ("not completed"), -1 };
        c.module->compileScript ([&r] (const JavascriptProcessor::SnippetResult& result) { r = result; });
        pumpMessages();
        EXPECT_TRUE (r.r.wasOk()) << c.name << ": " << r.r.getErrorMessage();
    }

    // The modules go while `mc` still exists: it is declared first, and they were built with a
    // pointer to it.
    scriptSynth = nullptr;
    synth = nullptr;
    mc.root = nullptr;
}

} // namespace taiv::test
