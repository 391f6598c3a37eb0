#pragma once

#include "scripting/api/ScriptErrorReport.h"
#include "scripting/api/ScriptingApi.h"
#include "scripting/processors/HardcodedScriptProcessors.h"
#include "tests/core/threads/TheScriptThreadsTurn.h"
#include "tests/scripting/processors/ScriptProcessorFixture.h"

#include <future>

namespace taiv::test
{

/** Script processors in one generator's MIDI chain; soft reports recorded. */
struct ApiFixture : public ScriptProcessorFixture
{
    /** Runs onInit on the interface processor on a fresh interface (a compile
        alone keeps the components of the last one); the script leaves its
        results in Globals. */
    void runInit (const juce::String& code)
    {
        processor->getScriptingContent()->setPropertyTree (juce::ValueTree ("ContentProperties"), false);

        const auto r = compileWith (code);
        ASSERT_TRUE (r.r.wasOk()) << r.r.getErrorMessage() << "\n" << code;
    }

    /** The method names of one argument count's table, in slot order, separated by blanks. */
    static juce::String functionNames (const ApiClass& o, int numArgs)
    {
        juce::StringArray names;

        for (int slot = 0; slot < ApiClass::NumSlots; ++slot)
            if (auto id = o.getFunctionName (numArgs, slot); ! id.isNull())
                names.add (id.toString());

        return names.joinIntoString (" ");
    }

    juce::var global (const char* name) const { return mc.getGlobalVariableObject()->getProperty (name); }

    /** A background task that ends posts its finish call to the script thread,
        which writes the globals; nothing makes them safe to read from another
        thread meanwhile, so a test reads them once the task has stopped and
        that thread has run what the task posted. */
    void waitForTheScriptThread()
    {
        untilTheScriptThreadsTurn (mc.getJavascriptThreadPool());
    }
    juce::String globalJson (const char* name) const { return juce::JSON::toString (global (name), true); }

    template <typename ProcessorType>
    ProcessorType* addScriptProcessor (const juce::String& id)
    {
        auto* p = new ProcessorType (&mc, id);
        synth->getMidiProcessorChain()->getHandler()->add (p, nullptr);
        return p;
    }

    /** A built-in processor: a content, no script, no networks. */
    MuteAllScriptProcessor* addBuiltInProcessor (const juce::String& id)
    {
        auto* p = new MuteAllScriptProcessor (&mc, id, synth.get());
        synth->getMidiProcessorChain()->getHandler()->add (p, nullptr);
        return p;
    }

    ScriptingApi::ScopedSoftReportRecorder reports;
};

} // namespace taiv::test
