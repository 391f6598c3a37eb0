/*
 * Gives scripts two objects: a console, whose checks report script errors and whose stop() pauses
 * the calling script thread, and a wrapper that passes intensity and bypass changes on to a
 * modulator. Scripts reach both through functions registered in the constructors; a function that
 * needs its object receives it as an ApiClass pointer and casts it back without a check. The
 * consoles share one method table, so its functions capture nothing and work on the object they
 * are handed. A pause runs through the sleep flags of the script thread pool, and the time it took
 * is then handed to the script's timeout.
 */
#include "scripting/api/ScriptingApi.h"
#include "core/util/NumberText.h"

#include "controller/MainController.h"
#include "core/threads/CodeHandler.h"
#include "core/threads/JavascriptThreadPool.h"
#include "core/threads/KillStateHandler.h"
#include "modules/Modulators.h"
#include "modules/Processor.h"
#include "scripting/api/ScriptErrorReport.h"
#include "scripting/engine/FunctionObject.h"
#include "scripting/processors/ProcessorWithScriptingContent.h"

#include <cstring>

namespace taiv::ScriptingApi
{

namespace
{
using ConsoleArg = const juce::var&;

Console& asConsoleObject (ApiClass* o) { return *static_cast<Console*> (o); }

// A bool counts as a number, so assertLegalNumber (true) passes with the value 1.
bool isConsoleNumber (ConsoleArg v) { return v.isInt() || v.isInt64() || v.isDouble() || v.isBool(); }

/** Zero, denormals, infinities and NaN all count as 0. */
float sanitisedForConsole (float f) noexcept
{
    uint32_t bits;
    std::memcpy (&bits, &f, sizeof (bits));
    // The eight exponent bits lie above the 23 bits of the fraction. 1.0f is 0x3f800000 and gives
    // 127, so it is returned unchanged; infinity is 0x7f800000 and gives 255, as NaN does, while
    // zero and denormals give 0.
    const auto exponent = (bits >> 23) & 0xffu;
    return (exponent == 0 || exponent == 0xffu) ? 0.0f : f;
}

/** A breakpoint's pause of the script thread pool: the paused flag is back as
    it was and the jobs queued meanwhile are gone when it ends. */
struct ConsoleScopedSleeper
{
    explicit ConsoleScopedSleeper (JavascriptThreadPool& p) : pool (p), wasSleeping (p.isSleeping.load()) {}

    ~ConsoleScopedSleeper()
    {
        pool.isSleeping.store (wasSleeping);
        pool.discardPendingJobs();
    }

    void sleepUntilResumed()
    {
        if (! pool.allowSleep.load())
            return;

        pool.isSleeping.store (true);
        // A request left over from an earlier pause would otherwise end this one before its first
        // sleep.
        pool.resumeRequested.store (false);

        // Only JUCE threads (scripting, sample loading) can be asked to end a
        // pause; any other thread would have no way out, so it does not wait.
        auto* thread = juce::Thread::getCurrentThread();

        while (pool.allowSleep.load() && ! pool.resumeRequested.load())
        {
            if (thread == nullptr || thread->threadShouldExit())
                break;

            // The flags are polled, so a resume or a request to exit is noticed up to 200 ms late.
            juce::Thread::sleep (200);
        }
    }

    JavascriptThreadPool& pool;
    const bool wasSleeping;
};
} // namespace

Console::Console (ProcessorWithScriptingContent* owner) : ConstScriptingObject (owner, 0)
{
    // Every console has the same methods: their table is made once, from the first.
    static const auto methods = [this]
    {
        addFunction ("print", [] (ApiClass*, ConsoleArg) -> juce::var { return juce::var::undefined(); });
        addFunction ("startBenchmark", [] (ApiClass*) -> juce::var { return juce::var::undefined(); });
        addFunction ("stopBenchmark", [] (ApiClass*) -> juce::var { return juce::var::undefined(); });
        addFunction ("stop", [] (ApiClass* o, ConsoleArg v) -> juce::var { asConsoleObject (o).stop ((bool) v); return juce::var::undefined(); });
        addFunction ("clear", [] (ApiClass* o) -> juce::var { asConsoleObject (o).clear(); return juce::var::undefined(); });
        addFunction ("blink", [] (ApiClass*) -> juce::var { return juce::var::undefined(); });
        addFunction ("assertTrue", [] (ApiClass*, ConsoleArg v) -> juce::var
        {
            if (! (bool) v)
                reportScriptError ("Assertion failure: condition is false");
            return juce::var::undefined();
        });
        addFunction ("assertEqual", [] (ApiClass*, ConsoleArg a, ConsoleArg b) -> juce::var
        {
            // juce::var compares numbers by value across their types: 1 and 1.0 are equal here.
            if (a != b)
                reportScriptError ("Assertion failure: values are unequal");
            return juce::var::undefined();
        });
        addFunction ("assertIsDefined", [] (ApiClass*, ConsoleArg v) -> juce::var
        {
            if (v.isVoid() || v.isUndefined())
                reportScriptError ("Assertion failure: value is undefined");
            return juce::var::undefined();
        });
        addFunction ("assertIsObjectOrArray", [] (ApiClass*, ConsoleArg v) -> juce::var { assertIsObjectOrArray (v); return juce::var::undefined(); });
        addFunction ("assertLegalNumber", [] (ApiClass*, ConsoleArg v) -> juce::var { assertLegalNumber (v); return juce::var::undefined(); });
        addFunction ("breakInDebugger", [] (ApiClass*) -> juce::var { return juce::var::undefined(); });
        addFunction ("assertNoString", [] (ApiClass*, ConsoleArg v) -> juce::var
        {
            if (v.isString())
                reportScriptError ("Assertion failure: " + numberText::toText (v));
            return juce::var::undefined();
        });

        // Taken after the functions above are added, since the copy has to hold them all; the
        // static then serves each later console as well.
        return copyMethods();
    }();

    useMethods (methods);
}

juce::String Console::getTypeName (const juce::var& v)
{
    if (v.isVoid())
        return "void";

    if (v.isString())
        return "string";

    if (isConsoleNumber (v))
        return "number";

    // A script function is itself held as an object, so this test must come before the one for
    // objects, or functions would be named "object".
    if (dynamic_cast<TaivJavascriptEngine::RootObject::FunctionObject*> (v.getObject()) != nullptr || v.isMethod())
        return "function";

    if (v.isObject() || v.isArray())
        return "object";

    return "undefined";
}

void Console::assertIsObjectOrArray (const juce::var& v)
{
    if (! v.isObject() && ! v.isArray())
        reportScriptError ("Assertion failure: value is not object or array. Type: " + getTypeName (v));
}

void Console::assertLegalNumber (const juce::var& v)
{
    if (! isConsoleNumber (v))
        reportScriptError ("Assertion failure: value is not a number. Type: " + getTypeName (v) + " Value: " + numberText::toText (v));

    // Beyond the float range a value is infinite as a float: not legal either.
    const auto d = isConsoleNumber (v) ? (double) v : 0.0;
    // NaN fails each comparison, so it is out of range here just as 1e39 is, which lies above the
    // float limit of about 3.4e38.
    const auto inFloatRange = std::abs (d) <= (double) std::numeric_limits<float>::max();

    // The range is tested first, so the cast to float is never made for a value beyond it. 0
    // equals its sanitised self and passes; 1e-40 becomes a denormal float, is sanitised to 0 and
    // is reported. A value that is no number was replaced by 0 above and is not reported twice.
    if (! inFloatRange || (float) d != sanitisedForConsole ((float) d))
        reportScriptError ("Assertion failure: value is not a legal number. Value: " + numberText::toText (v));
}

void Console::stop (bool condition)
{
    if (! condition)
        return;

    auto* mc = getScriptMainController();

    if (mc == nullptr)
        return;

    using KSH = MainControllerBase::KillStateHandler;
    const auto role = mc->getKillStateHandler().getCurrentThread();

    // Pausing an audio thread would stop the audio with it: it reports as the
    // message thread does.
    if (role != KSH::ScriptingThread && role != KSH::SampleLoadingThread)
    {
        reportScriptError ("Breakpoint in UI Thread at " + breakpointLocation.toString() + "(Line "
                           + juce::String (breakpointLine) + ")");
        return;
    }

    const auto start = juce::Time::getMillisecondCounter();

    {
        // The block ends the sleeper before the elapsed time is read: by then the paused flag is
        // back and the queued jobs are dropped.
        ConsoleScopedSleeper sleeper (mc->getJavascriptThreadPool());
        sleeper.sleepUntilResumed();
    }

    // The unsigned difference stays right when the counter wraps: a start of 0xfffffff0 and an end
    // of 0x10 give 32 ms.
    const auto paused = (int) (juce::Time::getMillisecondCounter() - start);

    // The wait at a breakpoint is not the script's own running time, so it is handed over as an
    // extension of the timeout.
    if (auto* target = dynamic_cast<ScriptTaskTarget*> (getScriptProcessor()))
        target->extendScriptTimeout (paused);
}

void Console::clear()
{
    if (auto* mc = getScriptMainController())
        mc->getCodeHandler().requestClear();
}

//==============================================================================
ModulatorApi::ModulatorApi (ProcessorWithScriptingContent* owner, Processor* m)
    : ConstScriptingObject (owner, 0), modulator (m)
{
    addFunction ("setIntensity", [] (ApiClass* o, ConsoleArg v) -> juce::var
    {
        static_cast<ModulatorApi*> (o)->setIntensity ((double) v);
        return {};
    });
    addFunction ("setBypassed", [] (ApiClass* o, ConsoleArg v) -> juce::var
    {
        static_cast<ModulatorApi*> (o)->setBypassed ((bool) v);
        return {};
    });
}

void ModulatorApi::setIntensity (double value)
{
    // A ramp towards NaN or infinity would poison every later sample.
    if (! std::isfinite (value) || std::abs (value) > (double) std::numeric_limits<float>::max())
    {
        reportScriptError ("Intensity must be a legal number");
        return;
    }

    // A modulator that is gone, or one that is no Modulation, gives null: the call is then ignored
    // without an error.
    if (auto* m = dynamic_cast<Modulation*> (modulator.get()))
        m->setIntensity ((float) value);
}

void ModulatorApi::setBypassed (bool shouldBeBypassed)
{
    if (auto* m = modulator.get())
        m->setBypassed (shouldBeBypassed, juce::dontSendNotification);
}

} // namespace taiv::ScriptingApi
