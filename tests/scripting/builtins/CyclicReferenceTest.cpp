/*
 * Exercises the walk that follows references from a value and looks for a way back to an object
 * already on the path. A walk fails for a loop, for too much depth or for a requested thread exit,
 * and the state tells these apart through its cycle text and overflow flag. Each walk gets a fresh
 * state. Tests that build a loop clear it afterwards, since reference counting would never free
 * it.
 */
#include "tests/scripting/builtins/BuiltinsHarness.h"

namespace taiv::test
{
namespace
{

using CRC = TaivJavascriptEngine::CyclicReferenceCheckBase;

TEST (CyclicReferenceCheck, SelfReferenceIsNamedByItsPaths)
{
    auto a = juce::var (new juce::DynamicObject());
    a.getDynamicObject()->setProperty ("self", a);

    CRC::ReferenceCheckState state;
    EXPECT_FALSE (CRC::checkValue (state, a, "a"));
    // The path on the right leads back to the object named on the left: a.self and a.self.self are
    // both a.
    EXPECT_EQ (state.cycleText, "Reference: a -> a.self.self");
    EXPECT_TRUE (state.references.isEmpty());

    a.getDynamicObject()->clear(); // break the cycle so the object is freed
}

TEST (CyclicReferenceCheck, SharedArrayWithoutCycle)
{
    auto shared = makeArray ({ makeArray ({ 1 }) });
    auto o = juce::var (new juce::DynamicObject());
    o.getDynamicObject()->setProperty ("first", shared);
    o.getDynamicObject()->setProperty ("second", shared);

    CRC::ReferenceCheckState state;
    EXPECT_TRUE (CRC::checkValue (state, o, "o"));
    EXPECT_TRUE (state.cycleText.isEmpty());

    // Two properties lead from o to the shared array, but the link between the two is recorded
    // once.
    int toShared = 0;

    for (auto& l : state.references)
        if (CRC::isSameEnd (l.from, o) && CRC::isSameEnd (l.to, shared))
            ++toShared;

    EXPECT_EQ (toShared, 1);
}

TEST (CyclicReferenceCheck, ArrayCycleAndDepthLimit)
{
    auto list = makeArray ({ 1 });
    // The array becomes its own element 1, so the reported path uses index brackets.
    list.append (list);
    CRC::ReferenceCheckState state;
    EXPECT_FALSE (CRC::checkValue (state, list, "list"));
    EXPECT_EQ (state.cycleText, "Reference: list -> list[1][1]");
    list.getArray()->clear();

    auto deepest = makeArray ({ 1 });
    auto current = deepest;

    // Wrapping [1] 201 times gives 202 nested arrays without any loop. The walk gives up on depth,
    // leaving the cycle text empty.
    for (int i = 0; i < 201; ++i)
        current = makeArray ({ current });

    CRC::ReferenceCheckState deepState;
    EXPECT_FALSE (CRC::checkValue (deepState, current, "deep"));
    EXPECT_TRUE (deepState.overflow);
    EXPECT_TRUE (deepState.cycleText.isEmpty());
}

TEST (CyclicReferenceCheck, FunctionsWithoutCapturedScope)
{
    ScriptHarness h;
    auto f = makeFunction (h, "() {}");
    auto* fo = dynamic_cast<RO::FunctionObject*> (f.getObject());
    fo->prepareCyclicReferenceCheck();
    EXPECT_TRUE (fo->referenceCheckArmed);

    CRC::ReferenceCheckState state;
    // A function counts as holding references even without a captured scope, yet its walk finds no
    // loop.
    EXPECT_TRUE (CRC::holdsReferences (f));
    EXPECT_TRUE (CRC::checkValue (state, f, "f"));
}

TEST (CyclicReferenceCheck, ExitRequestEndsTheWalk)
{
    // The thread is never started; the walk needs just its exit flag.
    struct Idle : public juce::Thread
    {
        Idle() : juce::Thread ("idle") {}
        void run() override {}
    } thread;

    thread.signalThreadShouldExit();

    ScriptHarness h;
    auto f = makeFunction (h, "() {}");
    auto* fo = dynamic_cast<RO::FunctionObject*> (f.getObject());
    // The captured scope gives the function something to walk into.
    fo->capturedScope = juce::var (new juce::DynamicObject());

    CRC::ReferenceCheckState state;
    state.jobThread = &thread;
    // False with an empty cycle text means the walk was abandoned, not that a loop was found.
    EXPECT_FALSE (fo->checkCyclicReferences (state, "f"));
    EXPECT_TRUE (state.cycleText.isEmpty());
}

TEST (CyclicReferenceCheck, WholeEngine)
{
    ScriptHarness h;
    auto a = juce::var (new juce::DynamicObject());
    a.getDynamicObject()->setProperty ("self", a);
    h.root().setProperty ("a", a);
    h.data().constObjects.set ("clean", makeArray ({ makeArray ({ 1 }) }));

    CRC::ReferenceCheckState state;
    EXPECT_FALSE (CRC::checkEngine (*h.engine, state));
    EXPECT_EQ (state.cycleText, "Reference: a -> a.self.self");

    // Emptying a breaks the loop, so the same engine passes with a new state.
    a.getDynamicObject()->clear();

    CRC::ReferenceCheckState clean;
    EXPECT_TRUE (CRC::checkEngine (*h.engine, clean));
}

} // namespace
} // namespace taiv::test
