#include "tests/scripting/hostile/SweepFixture.h"

namespace taiv::test::hostile
{
namespace
{

using HostileArguments = SweepFixture;

/** Methods of the global objects that by design must not run in a test. */
std::vector<Skip> globalSkips()
{
    return {
        { "Engine", "openWebsite", "", "opens the system's web browser" },
        { "Content", "clear/0", "", "removes Content's methods for good (no interface can be built afterwards)" },
        { "Content", "clear/1", "", "removes Content's methods for good (no interface can be built afterwards)" },
        { "Content", "clear/3", "", "removes Content's methods for good (no interface can be built afterwards)" },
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
