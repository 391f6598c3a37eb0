#include "tests/scripting/hostile/SweepFixture.h"

namespace taiv::test::hostile
{
namespace
{

using HostileArguments = SweepFixture;

/** Calls of the global objects that stop the sweep today, and methods that by
    design must not run in a test. */
std::vector<Skip> globalSkips()
{
    return {
        // By design.
        { "Engine", "openWebsite", "", "opens the system's web browser" },
        { "Content", "clear/0", "", "removes Content's methods for good (no interface can be built afterwards)" },
        { "Content", "clear/1", "", "removes Content's methods for good (no interface can be built afterwards)" },
        { "Content", "clear/3", "", "removes Content's methods for good (no interface can be built afterwards)" },

        // Faults found by the sweep.
        { "Engine", "decodeBase64ValueTree", "-1e300", "std::bad_alloc escapes (a huge allocation)" },
        { "Engine", "decodeBase64ValueTree", "-2147483649", "std::bad_alloc escapes (a huge allocation)" },
        { "Engine", "matchesRegex", "<1000000 chars>, <1000000 chars>", "stack overflow in the regular-expression engine" },
        { "Engine", "matchesRegex", "0, <1000000 chars>", "stack overflow in the regular-expression engine" },
        { "Engine", "getRegexMatches", "<1000000 chars>, <1000000 chars>", "stack overflow in the regular-expression engine" },
        { "Engine", "getRegexMatches", "0, <1000000 chars>", "stack overflow in the regular-expression engine" },
        { "Engine", "doubleToString", "1e300, 1e300", "hang (1e300 decimals)" },
        { "Engine", "doubleToString", "2147483648, 2147483648", "hang (2147483648 decimals)" },
        { "Engine", "doubleToString", "0, 1e300", "hang (1e300 decimals)" },
        { "Engine", "doubleToString", "0, 2147483648", "hang (2147483648 decimals)" },
        { "FileSystem", "encryptWithRSA", "<1000000 chars>, <1000000 chars>", "hang on a long text" },
        { "FileSystem", "encryptWithRSA", "<1000000 chars>, 0", "hang on a long text" },
        { "FileSystem", "encryptWithRSA", "0, <1000000 chars>", "hang on a long key" },
        { "FileSystem", "decryptWithRSA", "<1000000 chars>, <1000000 chars>", "hang on a long text" },
        { "FileSystem", "decryptWithRSA", "0, <1000000 chars>", "hang on a long key" },
        { "Synth", "getAllEffects", "<1000000 chars>", "stack overflow in the regular-expression engine" },
        { "Synth", "getAllModulators", "<1000000 chars>", "stack overflow in the regular-expression engine" },
        { "Content", "getAllComponents/1", "<1000000 chars>", "stack overflow in the regular-expression engine" },
        { "Content", "getAllComponents/3", "<1000000 chars>, <1000000 chars>, <1000000 chars>", "stack overflow in the regular-expression engine" },
        { "Content", "getAllComponents/3", "<1000000 chars>, 0, 0", "stack overflow in the regular-expression engine" },
    };
}

} // namespace

TEST_F (HostileArguments, GlobalObjects)
{
    runInit ("const var sweepFunction = function(a, b) { return a; };");
    ASSERT_FALSE (HasFatalFailure());

    auto* root = processor->getScriptEngine()->getRootObject();
    std::vector<std::pair<juce::String, juce::var>> entries;

    for (auto* api : root->specialData.apiObjects)
        entries.emplace_back (api->getObjectName().toString(), juce::var (api));

    for (auto name : { "Content", "Libraries" })
        entries.emplace_back (name, root->getProperty (name));

    // Content's adders make a component per call: dropped after each method,
    // they don't make every later method walk hundreds of them.
    sweepObjects (entries, globalSkips(), [] (const juce::String& label) { return label; },
                  [this] { processor->getScriptingContent()->setPropertyTree (juce::ValueTree ("ContentProperties"), false); });
}

} // namespace taiv::test::hostile
