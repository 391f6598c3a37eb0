// What a server sends back to a script's call: the answer's bytes become text
// as the web thread reads them, then a JSON object or array or the text. The
// same text as a sub-URL with its query and as POST data, which scripts often
// copy from earlier answers.
#include "fuzz/FuzzTarget.h"
#include "fuzz/WellFormedText.h"

#include "core/threads/GlobalServer.h"

// Named after the target: the replay program compiles all targets together.
namespace fuzz_server_answer
{
int run (const uint8_t* data, size_t size)
{
    taiv::fuzz::initialiseJuce();

    const auto text = taiv::GlobalServer::decodeAnswer (data, size);
    const auto answer = taiv::GlobalServer::parseAnswer (text);

    if (! (answer.isObject() || answer.isArray() || answer.isString()))
        __builtin_trap();

    taiv::fuzz::requireWellFormed (text);
    taiv::fuzz::requireWellFormed (answer);

    juce::ignoreUnused (taiv::GlobalServer::isEmailAddress (text));

    // The text as a sub-URL with a query, joined to a base address.
    taiv::GlobalServer server (nullptr);
    juce::ignoreUnused (server.makeRequestURL (text, juce::var (new juce::DynamicObject())).toString (true));
    juce::ignoreUnused (server.makeRequestURL ("x", text).getPostData());
    return 0;
}

void writeSeeds (const taiv::fuzz::SeedSink& sink)
{
    for (auto* s : { "{\"ok\": true, \"list\": [1, 2]}", "[1, \"two\", null]", "hello", "42", "", "{broken",
                     "login?user=me&token=&x", "name@domain.com" })
        sink (juce::String::toHexString (juce::String (s).hashCode()), juce::MemoryBlock (s, strlen (s)));

    // Not UTF-8 (a lead byte cut at the end) and UTF-16 with its mark.
    const uint8_t cut[] = { '{', '"', 'a', '"', ':', '"', 0xe2, 0x82 };
    sink ("cut_sequence", juce::MemoryBlock (cut, sizeof (cut)));
    const uint8_t wide[] = { 0xff, 0xfe, '[', 0, '1', 0, ']', 0 };
    sink ("utf16_array", juce::MemoryBlock (wide, sizeof (wide)));

    // UTF-16 with a surrogate pair and a lone half.
    const uint8_t halves[] = { 0xff, 0xfe, '"', 0, 0x3d, 0xd8, 0x00, 0xde, 0x00, 0xd8, '"', 0 };
    sink ("utf16_halves", juce::MemoryBlock (halves, sizeof (halves)));
}

TAIV_FUZZ_TARGET ("server_answer", run, writeSeeds)
} // namespace fuzz_server_answer
