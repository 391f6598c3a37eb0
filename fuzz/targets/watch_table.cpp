// Script text compiled, then shown in the watch table: the name, type and
// value texts of every entry and of its children, as the table draws them.
#include "fuzz/ScriptInput.h"

#include "scripting/engine/JavascriptEngineOwner.h"

#include <cstring>

// Named after the target: the replay program compiles all targets together.
namespace fuzz_watch_table
{
struct Owner : public taiv::JavascriptEngineOwner
{
    juce::String getEmbeddedScriptContent (const juce::String&) const override { return {}; }
};

void readTexts (taiv::DebugInformationBase& entry, int depth)
{
    juce::ignoreUnused (entry.getTextForName(), entry.getTextForType(), entry.getTextForValue());

    // The table opens one level at a time; two show what a child reads.
    if (depth >= 2)
        return;

    const auto numChildren = juce::jmin (16, entry.getNumChildElements());

    for (int i = 0; i < numChildren; ++i)
        if (auto child = entry.getChildElement (i))
            readTexts (*child, depth + 1);
}

int run (const uint8_t* data, size_t size)
{
    juce::String text;

    if (! taiv::fuzz::readScriptText (data, size, text))
        return 0;

    static Owner owner;
    taiv::TaivJavascriptEngine engine (&owner);
    taiv::fuzz::limitForFuzzing (engine);

    juce::ignoreUnused (engine.executeSnippet (text, true, "onInit"));
    engine.rebuildDebugInformation();

    for (int i = 0; i < engine.getNumWatchEntries(); ++i)
        if (auto entry = engine.getWatchEntry (i))
            readTexts (*entry, 0);

    return 0;
}

void writeSeeds (const taiv::fuzz::SeedSink& sink)
{
    const char* scripts[] = {
        "var a = [1, [2, [3]], \"four\", 5.5, 6];\nvar o = {x: [1, 2], y: {z: 3}};",
        "reg r = 4;\nconst var c = [[], [[]]];\nvar b = Buffer.create(4);",
    };

    int index = 0;

    for (auto* s : scripts)
        sink ("watch_" + juce::String (index++) + ".js", juce::MemoryBlock (s, std::strlen (s)));
}

TAIV_FUZZ_TARGET ("watch_table", run, writeSeeds)
} // namespace fuzz_watch_table
