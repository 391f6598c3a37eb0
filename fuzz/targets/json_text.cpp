// JSON texts from outside (presets' data, data files, tile layouts, sample
// map texts, server answers), read by the engine's JSON reader. Whatever it
// reads, JUCE's parser reads to the same value, and whatever it refuses as a
// syntax error JUCE refuses with the same message; what it refuses for
// another reason is one of its own refusals, which JUCE cannot take without
// harm or without a work that grows with the square of the text.
#include "fuzz/FuzzTarget.h"

#include "core/util/JsonParser.h"
#include "core/util/Utf8.h"

#include <cstdlib>

// Named after the target: the replay program compiles all targets together.
namespace fuzz_json_text
{
int run (const uint8_t* data, size_t size)
{
    taiv::fuzz::initialiseJuce();

    juce::String text;

    if (! taiv::utf8::toString (data, size, text))
        return 0;

    for (const bool anyValue : { false, true })
    {
        taiv::json::ParseOptions options;
        options.anyValue = anyValue;
        juce::var ours;
        const auto r = taiv::json::parse (text, ours, options);

        if (r.failed() && ! ours.isVoid())
            std::abort();

        const auto message = r.getErrorMessage();
        const auto isSyntaxError = message.contains (": error: ");

        if (r.failed() && ! isSyntaxError
            && ! message.startsWith ("The JSON text holds ") && ! message.startsWith ("The JSON text is ")
            && message != "The JSON text is no value")
            std::abort();

        // JUCE writes each half of an escaped surrogate pair as a character.
        if (anyValue || text.containsIgnoreCase ("\\ud"))
            continue;

        if (r.wasOk() || isSyntaxError)
        {
            juce::var theirs;
            const auto juceResult = juce::JSON::parse (text, theirs);

            if (juceResult.getErrorMessage() != r.getErrorMessage())
                std::abort();

            if (r.wasOk() && juce::JSON::toString (theirs, true, 15) != juce::JSON::toString (ours, true, 15))
                std::abort();
        }
    }

    return 0;
}

void writeSeeds (const taiv::fuzz::SeedSink& sink)
{
    auto seed = [&sink] (const char* name, const juce::String& text)
    {
        sink (name, juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()));
    };

    seed ("object", R"({"Type": "Note", "Content": [1, 2.5e3, -7, "text", true, null], "Data": {"a": {"b": []}}})");
    seed ("repeated_names", R"({"b": 1, "a": 2, "b": 3, "c": {"a": 1, "a": 2}})");
    seed ("escapes", R"(["\t\n\"\\\/\u00e9\ud83c\udfb5", 'single'])");
    seed ("errors", "[1, 2\n  x]");
    seed ("empty_name", R"({"a": {"" 1}})");

    juce::String many ("{");

    for (int i = 0; i < 40; ++i)
        many << (i > 0 ? ", " : "") << "\"name" << (i * 7) % 40 << "\": " << i;

    seed ("many_names", many + ", \"name3\": -1}");
}

TAIV_FUZZ_TARGET ("json_text", run, writeSeeds)
} // namespace fuzz_json_text
