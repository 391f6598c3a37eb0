#pragma once

#include "core/threads/KillStateHandler.h"
#include "modules/MidiProcessorChain.h"
#include "scripting/processors/JavascriptMidiProcessor.h"
#include "tests/modules/synth/TestGenerator.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

namespace taiv::test
{

/** A sound generator with one script MIDI processor in its MIDI chain, in a
    controller whose audio has not started: compiles run at once. */
struct ScriptProcessorFixture : public ::testing::Test
{
    using Result = JavascriptProcessor::SnippetResult;
    using JMP = JavascriptMidiProcessor;

    ScriptProcessorFixture()
    {
        JMP::registerModuleCreator();
        mc.root = synth.get();
        processor = new JMP (&mc, "Interface");
        synth->getMidiProcessorChain()->getHandler()->add (processor, nullptr);
    }

    ~ScriptProcessorFixture() override
    {
        synth = nullptr;
        mc.root = nullptr;
    }

    void setCallback (int index, const juce::String& text)
    {
        processor->getSnippet (index)->replaceContentWithoutUndo (text);
    }

    /** Compiles and returns what reached the result function. */
    Result compile()
    {
        Result r { juce::Result::fail ("not completed"), -1 };
        processor->compileScript ([&r] (const Result& result) { r = result; });
        pumpMessages();
        return r;
    }

    Result compileWith (const juce::String& onInitText, const juce::String& onControlText = {})
    {
        setCallback (JMP::onInit, onInitText);

        if (onControlText.isNotEmpty())
            setCallback (JMP::onControl, "function onControl(number, value)\n{\n" + onControlText + "\n}\n");

        return compile();
    }

    RootController mc;
    std::unique_ptr<TestGenerator> synth = std::make_unique<TestGenerator> (&mc);
    JMP* processor = nullptr;
};

} // namespace taiv::test
