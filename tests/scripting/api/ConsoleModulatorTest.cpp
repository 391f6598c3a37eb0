/*
 * Calls the script-facing console and modulator objects by function name and slot, and checks what
 * they report or change. A failed assertion lands in the fixture's report list, so the tests empty
 * that list and compare it whole. Breakpoints are tried from several threads, since the calling
 * thread decides whether they report or pause. Intensity changes take two steps: the API call sets
 * the value, then followIntensity() applies it as an audio block would.
 */
#include "tests/scripting/api/ApiFixture.h"
#include "core/util/NumberText.h"

#include "controller/MainController.h"
#include "core/threads/CodeHandler.h"
#include "core/threads/JavascriptThreadPool.h"
#include "tests/modules/synth/TestGenerator.h"
#include "tests/support/Watchdog.h"

#include <thread>

namespace taiv::test
{
namespace
{

struct ConsoleObject : public ApiFixture
{
    ConsoleObject() { console = new ScriptingApi::Console (processor); }

    // Looks the function up by name, checks that its declared argument count matches, then runs it
    // by slot. EXPECT is used because the ASSERT macros return without a value, which a function
    // with a result cannot do.
    juce::var call (const char* name, std::initializer_list<juce::var> args = {})
    {
        int slot = -1, numArgs = -1;
        EXPECT_TRUE (console->findFunction (name, slot, numArgs)) << name;
        EXPECT_EQ (numArgs, (int) args.size()) << name;
        return console->callFunction (slot, args.begin(), (int) args.size());
    }

    juce::ReferenceCountedObjectPtr<ScriptingApi::Console> console;
};

TEST_F (ConsoleObject, AssertionsReportAndGoOn)
{
    juce::Array<juce::var> emptyArray;
    auto* object = new juce::DynamicObject();
    // 1e-40 is a normal double, but below the smallest normal float (about 1.18e-38), and 1e300 is
    // above the largest float (about 3.4e38). The table expects both to be refused, while a plain
    // 0 passes.
    const juce::var denormal (1e-40);

    struct Case { const char* method; std::vector<juce::var> args; juce::StringArray reports; };
    // An empty report list means the call must stay silent. An undefined and a void var both count
    // as undefined, but 0 is defined. The string "3" is refused for its type, although it reads as
    // a number, and gets a message of its own.
    const Case cases[] = {
        { "assertTrue", { false }, { "Assertion failure: condition is false" } },
        { "assertTrue", { 1 }, {} },
        { "assertEqual", { 1, 2 }, { "Assertion failure: values are unequal" } },
        { "assertEqual", { "a", "a" }, {} },
        { "assertIsDefined", { juce::var::undefined() }, { "Assertion failure: value is undefined" } },
        { "assertIsDefined", { juce::var() }, { "Assertion failure: value is undefined" } },
        { "assertIsDefined", { 0 }, {} },
        { "assertIsObjectOrArray", { juce::var (emptyArray) }, {} },
        { "assertIsObjectOrArray", { juce::var (object) }, {} },
        { "assertIsObjectOrArray", { 5 }, { "Assertion failure: value is not object or array. Type: number" } },
        { "assertIsObjectOrArray", { "x" }, { "Assertion failure: value is not object or array. Type: string" } },
        { "assertLegalNumber", { 0 }, {} },
        { "assertLegalNumber", { 0.5 }, {} },
        { "assertLegalNumber", { denormal }, { "Assertion failure: value is not a legal number. Value: " + denormal.toString() } },
        { "assertLegalNumber", { std::numeric_limits<double>::infinity() }, { "Assertion failure: value is not a legal number. Value: inf" } },
        { "assertLegalNumber", { "3" }, { "Assertion failure: value is not a number. Type: string Value: 3" } },
        { "assertLegalNumber", { std::numeric_limits<double>::quiet_NaN() }, { "Assertion failure: value is not a legal number. Value: nan" } },
        { "assertLegalNumber", { 1e300 }, { "Assertion failure: value is not a legal number. Value: 1.0e300" } },
        { "assertLegalNumber", { -1e300 }, { "Assertion failure: value is not a legal number. Value: -1.0e300" } },
        { "assertLegalNumber", { (juce::int64) -2147483649LL }, {} },
        { "assertEqual", { std::numeric_limits<double>::quiet_NaN(), 1 }, { "Assertion failure: values are unequal" } },
        { "assertNoString", { "oops" }, { "Assertion failure: oops" } },
        { "assertNoString", { 4 }, {} },
        { "print", { "x" }, {} },
        { "stop", { false }, {} },
    };

    for (const auto& c : cases)
    {
        reports.clear();
        int slot = -1, numArgs = -1;
        ASSERT_TRUE (console->findFunction (c.method, slot, numArgs)) << c.method;
        // The call returns undefined whether or not the assertion held, so a script carries on
        // after a failure.
        EXPECT_TRUE (console->callFunction (slot, c.args.data(), (int) c.args.size()).isUndefined()) << c.method;
        EXPECT_EQ (reports.getReports(), c.reports) << c.method << " " << (c.args.empty() ? juce::String() : numberText::toText (c.args[0]));
    }
}

TEST_F (ConsoleObject, BreakpointsOnTheMessageOrAnAudioThreadOnlyReport)
{
    console->setBreakpointLocation ("onNoteOn", 12);
    call ("stop", { true });
    EXPECT_EQ (reports.getReports(), juce::StringArray ("Breakpoint in UI Thread at onNoteOn(Line 12)"));

    reports.clear();
    console->setBreakpointLocation ({}, 0);

    std::thread audio ([&]
    {
        mc.getKillStateHandler().registerAudioThread();
        call ("stop", { true });
        mc.getKillStateHandler().unregisterAudioThread();
    });

    // The list is read only after the join, when the other thread can no longer write to it.
    audio.join();
    EXPECT_EQ (reports.getReports(), juce::StringArray ("Breakpoint in UI Thread at (Line 0)"));
}

TEST_F (ConsoleObject, ABreakpointEndingAtOnceStillDropsThePendingJobs)
{
    auto& pool = mc.getJavascriptThreadPool();

    // The pool's own thread would run the task before the breakpoint could drop it.
    pool.stopThread (5000);
    pool.setConsumerThread (juce::Thread::getCurrentThreadId());

    struct OtherThread : public juce::Thread
    {
        OtherThread (ConsoleObject& t) : juce::Thread ("Loader"), test (t) {}

        void run() override
        {
            test.mc.getKillStateHandler().setSampleLoadingThread (getCurrentThreadId());

            // Asked to end: the pause ends before its first wait.
            signalThreadShouldExit();
            test.call ("stop", { true });
        }

        ConsoleObject& test;
    };

    pool.pushTask (JavascriptThreadPool::Task::LowPriority, processor, [] (JavascriptProcessor*) { return juce::Result::ok(); });
    EXPECT_GT (pool.getNumPendingJobs(), 0);

    OtherThread loader (*this);
    loader.startThread();
    {
        // waitForThreadToExit (-1) has no time limit of its own, so the watchdog covers the wait,
        // and the braces end its life right after it.
        const Watchdog watchdog ("the loading thread's end", 60);
        EXPECT_TRUE (loader.waitForThreadToExit (-1));
    }
    mc.getKillStateHandler().setSampleLoadingThread (nullptr);

    // On the loading thread a breakpoint pauses instead of reporting, so the list stays empty. The
    // job count is 0 although the pool's thread was stopped before it could run the task, and the
    // sleeping flag is down again once the pause is over.
    EXPECT_TRUE (reports.getReports().isEmpty());
    EXPECT_EQ (pool.getNumPendingJobs(), 0);
    EXPECT_FALSE (pool.isSleeping.load());
}

TEST_F (ConsoleObject, ClearAsksTheConsoleHandler)
{
    EXPECT_FALSE (mc.getCodeHandler().isClearRequested());
    call ("clear");
    EXPECT_TRUE (mc.getCodeHandler().isClearRequested());
}

//==============================================================================
/** Opens the ramp set-up that preparing a module does. */
struct RampedLevel : public LevelTimeVariant
{
    // Modulation is a virtual base, so the most derived class has to initialise it itself; an
    // initialiser in LevelTimeVariant is ignored here.
    RampedLevel (MainController* mc, const juce::String& id)
        : Modulation (GainMode), LevelTimeVariant (mc, id, 1.0f)
    {
    }

    using Modulation::prepareIntensityRamp;
    using Modulation::makeIntensityRampInstant;
};

struct ModulatorObject : public ApiFixture
{
    ModulatorObject()
    {
        modulator = new RampedLevel (&mc, "Mod");
        synth->getGainChain()->getHandler()->add (modulator, nullptr);
        api = new ScriptingApi::ModulatorApi (processor, modulator);
    }

    // Returns nothing, which lets ASSERT_TRUE leave before a call with slot -1. The single
    // argument is passed as an array of one.
    void call (const char* name, const juce::var& arg)
    {
        int slot = -1, numArgs = -1;
        ASSERT_TRUE (api->findFunction (name, slot, numArgs)) << name;
        api->callFunction (slot, &arg, 1);
    }

    RampedLevel* modulator = nullptr;
    juce::ReferenceCountedObjectPtr<ScriptingApi::ModulatorApi> api;
};

TEST_F (ModulatorObject, IntensityRampsOnlyTowardsANewLegalTarget)
{
    modulator->prepareIntensityRamp (44100.0);
    const auto rampLength = modulator->getIntensityRamp().rampLength;
    // With a length of 0 the step counts compared below would prove nothing.
    ASSERT_GT (rampLength, 0);

    // The audio thread heads the ramp for the new value with its next block.
    call ("setIntensity", 0.5);
    modulator->followIntensity();
    EXPECT_EQ (modulator->getIntensityRamp().remainingSteps, rampLength);
    EXPECT_FLOAT_EQ (modulator->getIntensityRamp().target, 0.5f);

    // Half-way through: the same target again starts no new ramp.
    auto& ramp = const_cast<Modulation::IntensityRamp&> (modulator->getIntensityRamp());
    // Puts the ramp half-way by hand, through a const_cast because the getter gives a const
    // reference. A restart would set the count back to rampLength, so an unchanged half shows that
    // the ramp was left alone.
    ramp.remainingSteps = rampLength / 2;
    call ("setIntensity", 0.5);
    modulator->followIntensity();
    EXPECT_EQ (modulator->getIntensityRamp().remainingSteps, rampLength / 2);

    // The last two are finite doubles, but too large for a float.
    for (auto bad : { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e300, -1e300 })
    {
        reports.clear();
        call ("setIntensity", bad);
        modulator->followIntensity();
        EXPECT_EQ (reports.getReports(), juce::StringArray ("Intensity must be a legal number"));
        EXPECT_FLOAT_EQ (modulator->getIntensityRamp().target, 0.5f);
    }
}

TEST_F (ModulatorObject, UnpreparedModulatorsChangeAtOnceAndBypassQuietly)
{
    // With an instant ramp, one followIntensity() takes the current value straight to 0.25 and
    // leaves no steps to go.
    modulator->makeIntensityRampInstant();
    call ("setIntensity", 0.25);
    modulator->followIntensity();
    EXPECT_FLOAT_EQ (modulator->getIntensityRamp().current, 0.25f);
    EXPECT_EQ (modulator->getIntensityRamp().remainingSteps, 0);

    call ("setBypassed", true);
    EXPECT_TRUE (modulator->isBypassed());
    call ("setBypassed", false);
    EXPECT_FALSE (modulator->isBypassed());
}

} // namespace
} // namespace taiv::test
