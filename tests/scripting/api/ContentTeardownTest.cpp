#include "modules/Chain.h"
#include "modules/EffectProcessorChain.h"
#include "modules/MidiProcessorChain.h"
#include "modules/ModulatorChain.h"
#include "scripting/api/ScriptErrorReport.h"
#include "scripting/api/ScriptPanel.h"
#include "scripting/processors/JavascriptMasterEffect.h"
#include "scripting/processors/JavascriptMidiProcessor.h"
#include "scripting/processors/JavascriptModulators.h"
#include "scripting/processors/JavascriptPolyphonicEffect.h"
#include "scripting/processors/JavascriptSynthesiser.h"
#include "tests/modules/synth/TestGenerator.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

namespace taiv::test
{
namespace
{

/** Every kind of script module, each deleted while its interface holds panels
    that are registered with the controller: the panels let go of the
    controller while the module is being taken apart, so nothing they reach
    may be a part of the module that is already gone. */
struct ContentTeardownFixture : public ::testing::Test
{
    ContentTeardownFixture() { mc.root = synth.get(); }

    ~ContentTeardownFixture() override
    {
        synth = nullptr;
        mc.root = nullptr;
        pumpMessages();
    }

    /** Compiles an interface of two panels (one nested, one listening to
        preloads, one with a timer) and checks that it was made. */
    static void buildPanels (JavascriptProcessor& p, ProcessorWithScriptingContent& content)
    {
        p.getSnippet (0)->replaceContentWithoutUndo (
            "const var outer = Content.addPanel(\"Outer\", 0, 0);\n"
            "const var inner = Content.addPanel(\"Inner\", 10, 10);\n"
            "inner.set(\"parentComponent\", \"Outer\");\n"
            "outer.setLoadingCallback(function(isPreloading) {});\n"
            "inner.setTimerCallback(function() {});\n"
            "inner.startTimer(100);\n"
            "outer.setPaintRoutine(function(g) { g.fillAll(0xFF000000); });\n");

        JavascriptProcessor::SnippetResult r { juce::Result::fail ("not completed"), -1 };
        p.compileScript ([&r] (const JavascriptProcessor::SnippetResult& result) { r = result; });
        pumpMessages();

        ASSERT_TRUE (r.r.wasOk()) << r.r.getErrorMessage();
        ASSERT_NE (content.getScriptingContent(), nullptr);
        ASSERT_EQ (content.getScriptingContent()->getNumComponents(), 2);

        auto* outer = dynamic_cast<ScriptingApi::Content::ScriptPanel*> (content.getScriptingContent()->getComponent (0));
        ASSERT_NE (outer, nullptr);
        EXPECT_TRUE (outer->isRegisteredAsPreloadListener());
    }

    /** Adds the module to the chain, builds its panels and removes it again. */
    template <typename Module>
    void buildAndRemove (Chain::Handler& handler, Module* module)
    {
        handler.add (module, nullptr);
        buildPanels (*module, *module);
        handler.remove (module);
    }

    RootController mc;
    std::unique_ptr<TestGenerator> synth = std::make_unique<TestGenerator> (&mc);
    ScriptingApi::ScopedSoftReportRecorder reports;
};

TEST_F (ContentTeardownFixture, DeletingAScriptModuleWithPanelsLeavesTheControllerWhole)
{
    struct Kind
    {
        const char* name;
        std::function<void (ContentTeardownFixture&)> run;
    };

    // Each module is removed from its chain, which deletes it.
    const Kind kinds[] = {
        { "script effect", [] (ContentTeardownFixture& f)
          { f.buildAndRemove (*f.synth->getEffectChain().getHandler(), new JavascriptMasterEffect (&f.mc, "Script FX")); } },
        { "polyphonic script effect", [] (ContentTeardownFixture& f)
          { f.buildAndRemove (*f.synth->getEffectChain().getHandler(), new JavascriptPolyphonicEffect (&f.mc, "Poly FX", 8)); } },
        { "script synthesiser", [] (ContentTeardownFixture& f)
          {
              auto s = std::make_unique<JavascriptSynthesiser> (&f.mc, "Script Synth", 8);
              buildPanels (*s, *s);
              s = nullptr;
          } },
        { "voice start modulator", [] (ContentTeardownFixture& f)
          { f.buildAndRemove (*f.synth->getGainChain()->getHandler(), new JavascriptVoiceStartModulator (&f.mc, "Voice Start", 8, Modulation::GainMode)); } },
        { "time variant modulator", [] (ContentTeardownFixture& f)
          { f.buildAndRemove (*f.synth->getGainChain()->getHandler(), new JavascriptTimeVariantModulator (&f.mc, "Time Variant", Modulation::GainMode)); } },
        { "envelope modulator", [] (ContentTeardownFixture& f)
          { f.buildAndRemove (*f.synth->getGainChain()->getHandler(), new JavascriptEnvelopeModulator (&f.mc, "Envelope", 8, Modulation::GainMode)); } },
        { "script MIDI processor", [] (ContentTeardownFixture& f)
          { f.buildAndRemove (*f.synth->getMidiProcessorChain()->getHandler(), new JavascriptMidiProcessor (&f.mc, "Script MIDI")); } },
    };

    for (auto& kind : kinds)
    {
        SCOPED_TRACE (kind.name);
        kind.run (*this);
        pumpMessages();
        EXPECT_TRUE (reports.getReports().isEmpty()) << reports.getReports().joinIntoString ("\n");
    }
}

} // namespace
} // namespace taiv::test
