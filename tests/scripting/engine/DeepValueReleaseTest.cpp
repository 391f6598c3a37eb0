#include "tests/scripting/ScriptHarness.h"

#include <cstdlib>

namespace taiv::test
{
namespace
{

// A value nested 100,000 levels deep is let go wherever a script lets it go,
// and the engine goes on: each level was freed inside the freeing of the
// level that held it, and the stack ran out. Each case runs in a child, so
// that a crash shows as the case's failure.
TEST (DeepValueRelease, AValueNestedAHundredThousandLevelsIsLetGoWhereverTheScriptDropsIt)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");

    struct Nest { const char* name; juce::String level; };
    const Nest nests[] = {
        { "arrays", "v = [v];" },
        { "objects", "v = {inner: v};" },
        { "objects in arrays", "v = [{inner: v, n: i}];" },
    };

    enum class Drop { SetAnew, LocalGoes, Compile, EngineEnd };
    struct Road { const char* name; Drop drop; };
    const Road roads[] = {
        { "a variable set anew", Drop::SetAnew },
        { "a function's local at its return", Drop::LocalGoes },
        { "a compile", Drop::Compile },
        { "the engine's end", Drop::EngineEnd },
    };

    for (const auto& nest : nests)
    {
        const auto build = "var v = 1;\nfor (i = 0; i < 100000; i++) " + nest.level;
        const auto localBuild = "local v = 1;\nfor (i = 0; i < 100000; i++) " + nest.level;

        for (const auto& road : roads)
        {
            EXPECT_EXIT (
                {
                    // No time bound: the building loop's time is the machine's.
                    ScriptHarness h;
                    h.engine->maximumExecutionTime = 1.0e9;
                    bool ok = true;

                    switch (road.drop)
                    {
                        case Drop::SetAnew:
                            ok = (int) h.run ("v = 0; return 1;", build).value == 1;
                            break;
                        case Drop::LocalGoes:
                            ok = (int) h.run (localBuild + "\nreturn 1;", "var i = 0;").value == 1;
                            break;
                        case Drop::Compile:
                            ok = h.compile ("return 0;", build).wasOk() && h.compile ("return 2;").wasOk();
                            break;
                        case Drop::EngineEnd:
                            ok = h.compile ("return 0;", build).wasOk();
                            h.engine.reset();
                            break;
                    }

                    // The engine that let it go still runs a script.
                    if (h.engine == nullptr)
                        h.reset();

                    ok = ok && (int) h.run ("return 3;").value == 3;
                    std::_Exit (ok ? 0 : 1);
                },
                ::testing::ExitedWithCode (0), "")
                << nest.name << ", let go at " << road.name;
        }
    }
}

} // namespace
} // namespace taiv::test
