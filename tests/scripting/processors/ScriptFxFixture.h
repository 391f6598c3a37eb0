#pragma once

#include "core/threads/KillStateHandler.h"
#include "modules/EffectProcessorChain.h"
#include "scripting/processors/JavascriptMasterEffect.h"
#include "tests/dsp_network/model/NetworkTestDoubles.h"
#include "tests/modules/synth/TestGenerator.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/Watchdog.h"

#include <gtest/gtest.h>

#include <thread>

namespace taiv::test
{

/** One script effect in the effect chain of a sound generator, in a controller
    whose audio has not started (compiles run at once), with the test node
    types of the network model in the factories. */
struct ScriptFxFixture : public ::testing::Test
{
    using JME = JavascriptMasterEffect;
    using Result = JavascriptProcessor::SnippetResult;

    ScriptFxFixture()
    {
        JME::registerModuleCreator();
        mc.root = synth.get();
        fx = new JME (&mc, "Script FX");
        synth->getEffectChain().getHandler()->add (fx, nullptr);
    }

    ~ScriptFxFixture() override
    {
        synth = nullptr;
        mc.root = nullptr;
    }

    void setCallback (int index, const juce::String& text) { fx->getSnippet (index)->replaceContentWithoutUndo (text); }

    Result compile()
    {
        Result r { juce::Result::fail ("not completed"), -1 };
        fx->compileScript ([&r] (const Result& result) { r = result; });
        pumpMessages();
        return r;
    }

    Result compileWith (const juce::String& onInitText, const juce::String& processBlockBody = {},
                        const juce::String& prepareBody = {})
    {
        setCallback (JME::onInit, onInitText);

        if (processBlockBody.isNotEmpty())
            setCallback (JME::processBlockCallback, "function processBlock(channels)\n{\n" + processBlockBody + "\n}\n");

        if (prepareBody.isNotEmpty())
            setCallback (JME::prepareToPlayCallback, "function prepareToPlay(sampleRate, blockSize)\n{\n" + prepareBody + "\n}\n");

        return compile();
    }

    /** Waits until every task queued for the script thread has run; tasks
        that never run are named by the watchdog. */
    bool waitUntilTheRoadIsIdle()
    {
        const Watchdog watchdog ("the tasks queued for the script thread", 60);

        while (! mc.getJavascriptThreadPool().isIdle())
            std::this_thread::yield();

        return true;
    }

    juce::var global (const char* name) const { return mc.getGlobalVariableObject()->getProperty (name); }

    /** Sources 0..n-1, each connected to the destination in the list (-1 none). */
    void route (int numSources, int numDestinations, const juce::Array<int>& destinations)
    {
        fx->getMatrix().setNumDestinationChannels (numDestinations);
        juce::ValueTree v ("RoutingMatrix");
        v.setProperty ("NumSourceChannels", numSources, nullptr);

        for (int i = 0; i < numSources; ++i)
            v.setProperty ("Channel" + juce::String (i), destinations[i], nullptr);

        fx->getMatrix().restoreFromValueTree (v);
    }

    scriptnode::test::ScopedTestFactories factories;
    RootController mc;
    std::unique_ptr<TestGenerator> synth = std::make_unique<TestGenerator> (&mc);
    JME* fx = nullptr;
};

} // namespace taiv::test
