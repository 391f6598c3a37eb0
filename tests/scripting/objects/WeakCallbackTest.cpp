/*
 * Checks how a holder of a script function behaves when C++ code calls it: whether the function is
 * still callable, which arguments and `this` it gets, and what kind of task runs it. The fixture's
 * script writes what it receives into Globals.args and Globals.self, and the tests read the effect
 * of a call back from there. An asynchronous call needs pumpMessages() before its effect is read,
 * while callSynchronously() has it ready on return. A value of args still at 0 shows that the
 * function has not run since the script was compiled.
 */
#include "tests/scripting/objects/ObjectsFixture.h"

#include "core/threads/JavascriptThreadPool.h"
#include "core/threads/KillStateHandler.h"
#include "scripting/objects/WeakCallbackHolder.h"

#include <atomic>
#include <thread>

namespace taiv::test
{
namespace
{
struct WeakCallback : public ApiFixture
{
    /** onInit defines Globals.f, which records its arguments and `this`. */
    void SetUp() override
    {
        // 0 is a value that f itself cannot leave in args, since it stores an array, so args()
        // tells "not called" from "called without arguments".
        runInit ("Globals.f = function(a, b, c) { Globals.args = [a, b, c]; Globals.self = this; return a; };\n"
                 "Globals.args = 0;");
    }

    /** The function, taken out of Globals so that `f` is its only holder. */
    juce::var takeFunction()
    {
        auto f = global ("f");
        // The function is read first: once the property is gone, Globals no longer leads to it.
        mc.getGlobalVariableObject()->removeProperty ("f");
        return f;
    }

    juce::String args() const { return juce::JSON::toString (global ("args"), true); }
};

/** A `this` object the script sees. */
struct ThisObject : public ConstScriptingObject
{
    ThisObject() : ConstScriptingObject (0) {}
    juce::Identifier getObjectName() const override { return "ThisObject"; }
};
} // namespace

TEST_F (WeakCallback, OnlyFunctionsAreCallable)
{
    // The last value is an object but no function, so a check for "is an object" alone would not
    // do.
    for (auto v : { juce::var(), juce::var (3), juce::var ("text"), juce::var (new ThisObject()) })
    {
        WeakCallbackHolder h (processor, v, 0);
        EXPECT_FALSE (h.isCallable());

        h.call (nullptr, 0);
        EXPECT_EQ (args(), "0");

        EXPECT_TRUE (h.callSynchronously (nullptr, 0).wasOk()) << "a live engine and no function: nothing to do";
    }
}

TEST_F (WeakCallback, InlineFunctionStaysAliveNamedOneDoesNot)
{
    auto only = takeFunction();
    // `only` is the single reference here, as with a function literal passed straight into a call.
    // The holder then keeps the function itself, which is why clearing `only` does not end it.
    WeakCallbackHolder inlineHolder (processor, only, 3);
    EXPECT_TRUE (inlineHolder.keepsFunctionAlive());
    only = juce::var();
    EXPECT_TRUE (inlineHolder.isCallable());

    runInit ("Globals.g = function(a) { Globals.args = [a]; };");
    auto shared = global ("g");
    // Globals.g still refers to the function at this point, so the holder leaves keeping it to the
    // script. Both `shared` and the property have to go before the function ends.
    WeakCallbackHolder namedHolder (processor, shared, 1);
    EXPECT_FALSE (namedHolder.keepsFunctionAlive());

    shared = juce::var();
    mc.getGlobalVariableObject()->removeProperty ("g");
    EXPECT_FALSE (namedHolder.isCallable());

    const juce::var a (1);
    namedHolder.call (&a, 1);
    EXPECT_NE (args(), "[1]");
}

TEST_F (WeakCallback, BoundArgumentsGoFirstOnlyForAsynchronousCalls)
{
    const auto f = global ("f");
    WeakCallbackHolder h (processor, f, 3);
    h.addBoundArgument (7);

    const juce::var a[] = { "first", "second" };
    h.call (a, 2);
    pumpMessages();
    // The bound 7 takes the first of f's three parameters and moves the two passed values to the
    // second and third.
    EXPECT_EQ (args(), "[7, \"first\", \"second\"]");

    juce::var returned;
    EXPECT_TRUE (h.callSynchronously (a, 2, &returned).wasOk());
    // Here the 7 is left out, so "first" lands in parameter a, which f returns, and c stays
    // undefined.
    EXPECT_EQ (args(), "[\"first\", \"second\", undefined]");
    EXPECT_EQ (returned.toString(), "first");
}

TEST_F (WeakCallback, ThisObjectIsBound)
{
    juce::ReferenceCountedObjectPtr<ThisObject> self (new ThisObject());
    WeakCallbackHolder h (processor, global ("f"), 0);
    h.bindThisObject (self.get());
    h.callSynchronously (nullptr, 0);
    EXPECT_EQ (global ("self").getObject(), self.get());
}

TEST_F (WeakCallback, RecompileLeavesTheHolderDangling)
{
    auto f = takeFunction();
    WeakCallbackHolder h (processor, f, 0);
    f = juce::var();
    ASSERT_TRUE (h.isCallable());

    // Compiling again ends the engine the holder was made for, and also sets args back to 0 for
    // the check after the call.
    runInit ("Globals.args = 0;");
    EXPECT_FALSE (h.isCallable());

    h.call (nullptr, 0);
    EXPECT_EQ (args(), "0");

    const auto r = h.callSynchronously (nullptr, 0);
    EXPECT_EQ (r.getErrorMessage(), "Engine is dangling");
    EXPECT_EQ (h.getFunction(), nullptr);
    EXPECT_FALSE (h.keepsFunctionAlive());
}

// A holder that keeps its function is asked and called on a thread of its
// own (a web thread with a call's answer, a transfer's thread) while the
// script's thread ends what the holder names: the engine (a recompile) or
// the whole processor. Neither end races with that thread's looks, and a
// call meets a living script or none.
TEST_F (WeakCallback, AnotherThreadAsksAndCallsWhileTheScriptsThreadEndsWhatTheHolderNames)
{
    const char* const ends[] = { "a recompile", "the processor's removal" };

    for (const auto* end : ends)
    {
        const bool removal = juce::String (end) == ends[1];
        // The removal takes a processor of its own, so the fixture's one outlives the test. A
        // recompile just replaces the engine and can use the fixture's.
        auto* owner = removal ? addScriptProcessor<JMP> ("Other") : processor;
        owner->getSnippet (JMP::onInit)->replaceContentWithoutUndo ("Globals.calls = 0;\nGlobals.h = function() { Globals.calls += 1; };");
        owner->compileScript();
        pumpMessages();

        const auto f = global ("h");
        auto holder = std::make_unique<WeakCallbackHolder> (owner, f, 0);
        // `f` and Globals both refer to the function when the holder is made, so it would not keep
        // the function unasked.
        holder->keepFunctionAlive();
        mc.getGlobalVariableObject()->removeProperty ("h");
        ASSERT_TRUE (holder->isCallable()) << end;

        std::atomic<bool> stop { false };
        std::atomic<int> asked { 0 };

        std::thread other ([&]
        {
            // At least 100 rounds are made even if stop is set earlier, so that looks and calls
            // can also fall after the end.
            while (! stop.load() || asked.load() < 100)
            {
                if (holder->isCallable())
                    holder->call (nullptr, 0);

                WeakCallbackHolder copy (*holder);
                copy.call (nullptr, 0);
                ++asked;
            }
        });

        // The end begins when the other thread is already well into its rounds, not while it is
        // still starting.
        while (asked.load() < 20)
            std::this_thread::yield();

        if (removal)
            synth->getMidiProcessorChain()->getHandler()->remove (owner);
        else
            for (int i = 0; i < 10; ++i)
                runInit ("Globals.calls = 0;");

        stop.store (true);
        other.join();
        EXPECT_FALSE (holder->isCallable()) << end;

        // The other thread uses the holder by reference, so the holder may go only after the join.
        holder = nullptr;
        waitForTheScriptThread();
    }
}

TEST_F (WeakCallback, PriorityChoosesTheTaskType)
{
    // The script asks a native probe which kind of task runs it.
    auto* pool = &mc.getJavascriptThreadPool();
    juce::Array<int> types;
    mc.getGlobalVariableObject()->setProperty ("probe", juce::var (juce::var::NativeFunction ([pool, &types] (const juce::var::NativeFunctionArgs&)
    {
        types.add (pool->getCurrentTaskType());
        return juce::var();
    })));

    runInit ("Globals.p = function() { Globals.probe(); };");

    WeakCallbackHolder low (processor, global ("p"), 0);
    WeakCallbackHolder high (processor, global ("p"), 0);
    high.markHighPriority();

    // Low priority is called first, and the expected list has that order, so the order of the two
    // runs is checked too.
    low.call (nullptr, 0);
    high.call (nullptr, 0);
    pumpMessages();

    EXPECT_EQ (types, juce::Array<int> ({ JavascriptThreadPool::Task::LowPriority, JavascriptThreadPool::Task::HighPriority }));
}

TEST_F (WeakCallback, CallsFromAnAudioThreadNeverRun)
{
    WeakCallbackHolder h (processor, global ("f"), 0);
    const juce::var a (1);

    std::thread audio ([&]
    {
        // The registration has to come before the call, as it is what makes this thread count as
        // an audio thread.
        mc.getKillStateHandler().registerAudioThread();
        h.call (&a, 1);
        mc.getKillStateHandler().unregisterAudioThread();
    });

    // Joined before pumping, so a call that had been queued by mistake would run and show in args.
    audio.join();
    pumpMessages();
    EXPECT_EQ (args(), "0");
}

TEST_F (WeakCallback, AssignmentTakesOverTheCallback)
{
    WeakCallbackHolder target (processor, {}, 0);
    WeakCallbackHolder source (processor, global ("f"), 2);
    source.addBoundArgument (1);
    source.markHighPriority();

    target = std::move (source);
    EXPECT_TRUE (target.isCallable());
    EXPECT_TRUE (target.isHighPriority());
    EXPECT_EQ (target.getExpectedNumArguments(), 2);
    EXPECT_EQ (target.getBoundArguments().size(), 1);

    // Copied from the assigned target, so this also shows that what was moved can be passed on.
    WeakCallbackHolder copy (target);
    EXPECT_TRUE (copy.isCallable());
    EXPECT_TRUE (copy.getLastResult().wasOk());
}

} // namespace taiv::test
