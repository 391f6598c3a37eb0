/*
 * Calls script methods with hostile argument sets and records what gets out: exceptions other than
 * script errors, failed JUCE assertions, crashes and hangs. The sweep functions list methods and
 * build argument sets, callOnce applies the skip list and makes fresh values, and guarded runs the
 * call. Around each call the Watchdog keeps a stack of call texts under its lock and copies the
 * innermost into a static buffer. Its thread aborts the process when a call takes too long, and
 * the signal handler prints that buffer, so a hang and a crash both name their call.
 */
#include "tests/scripting/hostile/HostileSweep.h"

#include "scripting/engine/RootObject.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <cmath>
#include <limits>
#include <unistd.h>

namespace taiv::test::hostile
{

// 2147483648 and -2147483649 lie one past either end of a 32-bit int, and 1e300 is a finite double
// that a float cannot hold. The names matter as much as the values: skip entries are compared with
// them, the constructor finds "0" by name, and freshValue replaces "{}" and "[]", whose values
// here are mere placeholders.
std::vector<Value> makeValues (const juce::var& scriptFunction)
{
    const auto inf = std::numeric_limits<double>::infinity();

    return {
        { "NaN", std::numeric_limits<double>::quiet_NaN() },
        { "inf", inf },
        { "-inf", -inf },
        { "1e300", 1e300 },
        { "-1e300", -1e300 },
        { "2147483648", 2147483648.0 },
        { "-2147483649", -2147483649.0 },
        { "0", 0 },
        { "-1", -1 },
        { "\"\"", juce::String() },
        { "<1000000 chars>", juce::String::repeatedString ("a", 1000000) },
        { "{}", juce::var() },
        { "[]", juce::var() },
        { "undefined", juce::var::undefined() },
        { "function", scriptFunction },
    };
}

// Builds containers anew for each use, because a method may change or keep the object it gets. A
// shared one would make a result depend on the calls before it.
juce::var Sweep::freshValue (const Value& v)
{
    if (v.name == "{}")
        return new juce::DynamicObject();

    if (v.name == "[]")
        return juce::Array<juce::var>();

    return v.value;
}

//==============================================================================
// The call in progress, for a crash: a signal handler may only copy bytes out.
static char crashText[1024];
static struct sigaction previousActions[NSIG];

const char* getCallInProgress()
{
    return crashText;
}

static void nameCallAndCrash (int signal)
{
    static const char prefix[] = "\nHostile sweep: crashed in or after ";
    // Uses write because stdio is not allowed in a signal handler. The size less one leaves out
    // the terminating zero.
    [[maybe_unused]] auto r1 = ::write (2, prefix, sizeof (prefix) - 1);
    [[maybe_unused]] auto r2 = ::write (2, crashText, std::strlen (crashText));
    [[maybe_unused]] auto r3 = ::write (2, "\n", 1);

    // The sanitizer's or the default handler takes over: a fault repeats
    // when the handler returns, an abort is raised again.
    ::sigaction (signal, &previousActions[signal], nullptr);

    if (signal == SIGABRT)
        ::raise (signal);
}

static void installCrashHandlers()
{
    // The static initialiser installs the handlers once per process. A second pass would store
    // nameCallAndCrash as its own previous action, and the handler could then never pass a signal
    // on. sigaltstack applies to the calling thread, so the extra stack serves the thread that
    // creates the first Watchdog.
    static const bool installed = []
    {
        // A stack overflow leaves no stack for the handler.
        static std::vector<char> altStack (1 << 16);
        stack_t ss {};
        ss.ss_sp = altStack.data();
        ss.ss_size = altStack.size();
        ::sigaltstack (&ss, nullptr);

        for (int s : { SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT })
        {
            struct sigaction a {};
            a.sa_handler = nameCallAndCrash;
            sigemptyset (&a.sa_mask);
            a.sa_flags = SA_ONSTACK;
            ::sigaction (s, &a, &previousActions[s]);
        }

        return true;
    }();

    juce::ignoreUnused (installed);
}

Watchdog::Watchdog (double limit) : limitSeconds (limit), thread ([this] { run(); })
{
    installCrashHandlers();
}

Watchdog::~Watchdog()
{
    {
        // The inner scope releases the lock before the join. Held any longer, it would keep run()
        // from waking up to see quit, and the join would not return.
        const std::lock_guard<std::mutex> sl (lock);
        quit = true;
    }

    wake.notify_all();
    thread.join();
}

double Watchdog::defaultLimitSeconds()
{
    // atof gives 0 for text that is no number, so such a setting falls through to the default, as
    // zero and negative limits do.
    if (auto* text = std::getenv ("TAIV_SWEEP_WATCHDOG_SECONDS"))
        if (const auto seconds = std::atof (text); seconds > 0.0)
            return seconds;

    return 120.0;
}

void Watchdog::begin (const juce::String& call)
{
    const std::lock_guard<std::mutex> sl (lock);
    // Calls form a stack because one can start inside another. Each keeps its own start time, so
    // after an inner call ends the outer one is still measured from its own beginning.
    calls.push_back ({ call.toStdString(), juce::Time::getMillisecondCounter() });
    showInnermost();
}

void Watchdog::end()
{
    const std::lock_guard<std::mutex> sl (lock);

    if (! calls.empty())
        calls.pop_back();

    showInnermost();
}

void Watchdog::showInnermost()
{
    const auto text = calls.empty() ? std::string() : calls.back().text;
    // strncpy fills the rest of the buffer with zeros, so nothing of a longer earlier text
    // remains. The last byte is never written and stays zero, which ends the text for the
    // handler's strlen even when it is cut at 1023 characters.
    std::strncpy (crashText, text.c_str(), sizeof (crashText) - 1);
}

void Watchdog::run()
{
    std::unique_lock<std::mutex> sl (lock);

    while (! quit)
    {
        // Releases the lock while it waits, so that begin and end can go on. A hang is noticed
        // within about 250 ms of the limit.
        wake.wait_for (sl, std::chrono::milliseconds (250));

        // Unsigned subtraction stays right when the millisecond counter wraps: a start at
        // 4294967000 and a present time of 704 give 1000 ms.
        if (! calls.empty() && juce::Time::getMillisecondCounter() - calls.back().startedAt > (juce::uint32) (limitSeconds * 1000.0))
        {
            std::fprintf (stderr, "\nHostile sweep: %s has not returned after %.0f seconds\n", calls.back().text.c_str(), limitSeconds);
            std::fflush (stderr);
            // Raises SIGABRT with the lock still held. The handler takes no lock and just reads
            // the static buffer, so it cannot block here.
            std::abort();
        }
    }
}

std::vector<Skip> skipsFromEnvironment()
{
    std::vector<Skip> skips;

    if (auto* path = std::getenv ("TAIV_SWEEP_SKIP_FILE"))
    {
        juce::StringArray lines;
        lines.addLines (juce::File (path).loadFileAsString());

        for (auto& line : lines)
        {
            // A line reads object|method|arguments, with an optional fourth field. "Timer|stop|"
            // gives three fields, the last one empty, and so skips the whole method; "Timer|stop"
            // gives two and is ignored. For a line of three fields, fields[3] is an empty string.
            auto fields = juce::StringArray::fromTokens (line, "|", {});

            if (fields.size() >= 3)
                skips.push_back ({ fields[0], fields[1], fields[2], fields[3] });
        }
    }

    return skips;
}

//==============================================================================
Sweep::Sweep (const juce::var& scriptFunction, std::vector<Skip> s)
    : values (makeValues (scriptFunction)), skips (std::move (s))
{
    for (auto& extra : skipsFromEnvironment())
        skips.push_back (extra);

    // `zero` points into `values`, so that vector must not grow or be reordered after this.
    for (auto& v : values)
        if (v.name == "0")
            zero = &v;
}

juce::String Sweep::argumentText (const std::vector<const Value*>& arguments)
{
    juce::StringArray names;

    for (auto* a : arguments)
        names.add (a->name);

    return names.joinIntoString (", ");
}

bool Sweep::isSkipped (const juce::String& label, const juce::String& method, const juce::String& arguments) const
{
    for (auto& s : skips)
    {
        // "*" matches any object, and an entry with empty arguments matches every argument set.
        // Otherwise the text must equal what argumentText builds, such as "NaN, 0".
        if ((label == s.object || s.object == "*") && method == s.method
            && (s.arguments.isEmpty() || arguments == s.arguments))
            return true;
    }

    return false;
}

juce::String Sweep::describeSlowestMethods (int number) const
{
    std::vector<std::pair<double, juce::String>> sorted;

    for (auto& [method, ms] : methodTimes)
        sorted.emplace_back (ms, method);

    std::sort (sorted.begin(), sorted.end(), [] (auto& a, auto& b) { return a.first > b.first; });
    juce::StringArray lines;

    for (size_t i = 0; i < sorted.size() && (int) i < number; ++i)
        lines.add (juce::String ((int) std::lround (sorted[i].first)) + " ms " + sorted[i].second);

    return lines.joinIntoString ("\n");
}

void Sweep::guarded (const juce::String& method, const juce::String& callText, const std::function<void()>& f)
{
    // TAIV_SWEEP_TRACE=1 names each call before it runs, so that a sanitizer
    // report that lets the run go on can be traced to its call.
    static const bool trace = std::getenv ("TAIV_SWEEP_TRACE") != nullptr;

    if (trace)
        std::fprintf (stderr, "[call] %s\n", callText.toRawUTF8());

    watchdog.begin (callText);
    const auto start = juce::Time::getMillisecondCounterHiRes();

    // A thrown string or a script Error is the proper answer to a bad argument and is dropped.
    // Whatever else gets out is stored and fails the test, but the sweep goes on with the next
    // call.
    try
    {
        f();
    }
    catch (const juce::String&)
    {
    }
    catch (const TaivJavascriptEngine::RootObject::Error&)
    {
    }
    catch (const std::exception& e)
    {
        escapes.add (callText + ": " + e.what());
        ADD_FAILURE() << callText << " let " << e.what() << " escape";
    }
    catch (...)
    {
        escapes.add (callText + ": unknown exception");
        ADD_FAILURE() << callText << " let an exception of an unknown type escape";
    }

    watchdog.end();
    noteAssertions (callText);

    // Times add up under the method's key, without the arguments, so describeSlowestMethods ranks
    // whole methods and not single calls.
    methodTimes[method] += juce::Time::getMillisecondCounterHiRes() - start;
}

void Sweep::noteAssertions (const juce::String& callText)
{
    for (auto& fired : assertions.takeFired())
    {
        escapes.add (callText + ": a JUCE assertion failed at " + fired);
        ADD_FAILURE() << callText << " made a JUCE assertion fail at " << fired;
    }
}

void Sweep::runAfterMethod (const juce::String& label, const juce::String& method)
{
    if (! afterMethod)
        return;

    // Work that a method has queued runs outside its own call, so it gets a watchdog entry of its
    // own. A crash or assertion there is reported as coming after the method.
    const auto callText = "after " + label + "." + method + " (queued work)";
    watchdog.begin (callText);
    afterMethod (label, method);
    watchdog.end();
    noteAssertions (callText);
}

void Sweep::callOnce (const juce::String& label, const juce::String& method, const std::vector<const Value*>& arguments,
                      const Caller& call)
{
    const auto argsText = argumentText (arguments);

    if (isSkipped (label, method, argsText))
    {
        ++numSkipped;
        return;
    }

    juce::var args[ApiClass::MaxArguments];

    for (size_t i = 0; i < arguments.size() && i < (size_t) ApiClass::MaxArguments; ++i)
        args[i] = freshValue (*arguments[i]);

    ++numCalls;
    guarded (label + "." + method, label + "." + method + "(" + argsText + ")", [&] { call (args, (int) arguments.size()); });
}

void Sweep::sweepMethod (const juce::String& label, const juce::String& method, int numArgs, const Caller& call)
{
    ++numMethods;

    // With empty argument text, only an entry for the whole method matches; entries for one
    // argument set are left to callOnce. A method skipped here counts once and gets no afterMethod
    // call.
    if (isSkipped (label, method, {}))
    {
        ++numSkipped;
        return;
    }

    if (numArgs == 0)
    {
        callOnce (label, method, {}, call);
    }
    else
    {
        // First every position gets the same value, then one position at a time gets it while the
        // others hold 0. For two arguments that is 15 + 2 * 14 = 43 calls.
        for (auto& v : values)
            callOnce (label, method, std::vector<const Value*> ((size_t) numArgs, &v), call);

        if (numArgs > 1)
        {
            for (int position = 0; position < numArgs; ++position)
            {
                for (auto& v : values)
                {
                    // A set of zeros only has already been called in the first loop.
                    if (&v == zero)
                        continue;

                    std::vector<const Value*> arguments ((size_t) numArgs, zero);
                    arguments[(size_t) position] = &v;
                    callOnce (label, method, arguments, call);
                }
            }
        }
    }

    runAfterMethod (label, method);
}

void Sweep::sweepApiObject (const juce::String& label, ApiClass& object)
{
    for (int numArgs = 0; numArgs <= ApiClass::MaxArguments; ++numArgs)
    {
        for (int slot = 0; slot < ApiClass::NumSlots; ++slot)
        {
            const auto name = object.getFunctionName (numArgs, slot);

            // Functions are stored by argument count and slot, and a null name marks an unused
            // slot.
            if (name.isNull())
                continue;

            sweepMethod (label, name.toString(), numArgs, [&object, slot] (const juce::var* args, int n)
            {
                return object.callFunction (slot, args, n);
            });
        }
    }
}

void Sweep::sweepPositions (const juce::String& label, const juce::String& method, const juce::Array<juce::var>& validArguments,
                            const Caller& call)
{
    ++numMethods;

    // The valid arguments are named as a script writes them.
    std::vector<Value> valid;

    // The name "<valid object>" is not one that freshValue replaces, so valid objects are shared
    // by all calls of this method.
    for (auto& a : validArguments)
        valid.push_back ({ a.isObject() || a.isArray() ? juce::String ("<valid object>") : juce::JSON::toString (a, true), a });

    for (size_t position = 0; position < valid.size(); ++position)
    {
        for (auto& v : values)
        {
            std::vector<const Value*> arguments;

            // Keeps addresses into `valid`, which therefore has to be filled completely before
            // this loop.
            for (auto& a : valid)
                arguments.push_back (&a);

            arguments[position] = &v;
            // Replaces one valid argument at a time, so a method with three arguments gets 3 * 15
            // = 45 calls. An entry that skips the whole method takes effect here call by call.
            callOnce (label, method, arguments, call);
        }
    }

    runAfterMethod (label, method);
}

void Sweep::sweepFromValidCall (const juce::String& label, ApiClass& object, const juce::String& method,
                                const juce::Array<juce::var>& validArguments)
{
    int slot = -1, numArgs = -1;

    if (! object.findFunction (juce::Identifier (method), slot, numArgs) || numArgs != validArguments.size())
    {
        ADD_FAILURE() << label << " has no method " << method << " with " << validArguments.size() << " arguments";
        return;
    }

    sweepPositions (label, method, validArguments, [&object, slot] (const juce::var* args, int n)
    {
        return object.callFunction (slot, args, n);
    });
}

void Sweep::sweepFromValidCall (const juce::String& label, const std::function<juce::var()>& makeThis, juce::DynamicObject& methods,
                                const juce::String& method, const juce::Array<juce::var>& validArguments)
{
    const auto f = methods.getProperty (juce::Identifier (method));

    if (! f.isMethod())
    {
        ADD_FAILURE() << label << " has no method " << method;
        return;
    }

    sweepPositions (label, method, validArguments, [f, &makeThis] (const juce::var* args, int n)
    {
        const auto thisObject = makeThis();
        return f.getNativeFunction() (juce::var::NativeFunctionArgs (thisObject, args, n));
    });
}

void Sweep::runCall (const juce::String& callText, const std::function<void()>& f)
{
    // Runs one call given by its text, which also serves as the key for its time. The skip list is
    // not consulted.
    ++numCalls;
    guarded (callText, callText, f);
}

void Sweep::sweepDynamicObject (const juce::String& label, const std::function<juce::var()>& makeThis, juce::DynamicObject& methods)
{
    // A copy: a method may add or remove properties of the object it is called on.
    const auto properties = methods.getProperties();

    for (int i = 0; i < properties.size(); ++i)
    {
        const auto& f = properties.getValueAt (i);

        if (! f.isMethod())
            continue;

        const auto name = properties.getName (i).toString();

        // Native methods take any number of arguments: none, one and three
        // cover the common counts, with the three-argument sets in every position.
        for (int numArgs : { 0, 1, 3 })
        {
            // The argument count is part of the name, so times are kept per count and a skip entry
            // has to name it too, as in "split/1".
            sweepMethod (label, name + "/" + juce::String (numArgs), numArgs, [&f, &makeThis] (const juce::var* args, int n)
            {
                const auto thisObject = makeThis();
                return f.getNativeFunction() (juce::var::NativeFunctionArgs (thisObject, args, n));
            });
        }
    }
}

// Calls each method from script with one argument too few and one too many, all zeros: a method
// with two arguments is called as (0) and (0, 0, 0). Going through the evaluator brings in the
// script engine's own handling of argument counts, which the direct calls bypass.
void Sweep::sweepArgumentCounts (const juce::String& label, const juce::String& scriptPath, ApiClass& object,
                                 const Evaluator& evaluate)
{
    for (int numArgs = 0; numArgs <= ApiClass::MaxArguments; ++numArgs)
    {
        for (int slot = 0; slot < ApiClass::NumSlots; ++slot)
        {
            const auto name = object.getFunctionName (numArgs, slot);

            if (name.isNull())
                continue;

            for (int count : { numArgs - 1, numArgs + 1 })
            {
                int foundSlot = -1, foundCount = -1;
                object.findFunction (name, foundSlot, foundCount);

                // A name can be registered with more than one count. If findFunction resolves it
                // to the count about to be tried, the call would be a regular one and is left out,
                // as is a count of -1.
                if (count < 0 || count == foundCount)
                    continue;

                juce::StringArray zeros;

                for (int i = 0; i < count; ++i)
                    zeros.add ("0");

                const auto argsText = zeros.joinIntoString (", ");

                if (isSkipped (label, name.toString(), {}) || isSkipped (label, name.toString(), argsText))
                {
                    ++numSkipped;
                    continue;
                }

                ++numCalls;
                const auto expression = scriptPath + "." + name.toString() + "(" + argsText + ")";
                guarded (label + "." + name.toString(), label + "." + name.toString() + "(" + argsText + ") [script]", [&] { evaluate (expression); });
            }
        }
    }
}

} // namespace taiv::test::hostile
