#pragma once

#include "script_objects/ApiClass.h"
#include "tests/support/JuceAssertionTrap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace taiv::test::hostile
{

/** The text of the call the sweep runs now (or ran last), for reports. */
const char* getCallInProgress();

/** A value no script API method may crash, hang or misbehave on, with the
    text a call names it by in failures and in the skip list. */
struct Value
{
    juce::String name;
    juce::var value;
};

/** NaN, the infinities, magnitudes beyond every int, the int boundaries and
    their neighbours, 0, -1, an empty and a 1,000,000-character text, an
    empty object and array, undefined and a script function. Objects and
    arrays are made anew for each call (a method may fill what it is given). */
std::vector<Value> makeValues (const juce::var& scriptFunction);

/** A call the sweep leaves out, with the reason. An empty `arguments` skips
    every call of the method; otherwise it is the argument text of one call
    as the sweep prints it ("NaN, 0, 0"). A `*` as object skips the method on
    every object. */
struct Skip
{
    juce::String object, method, arguments, reason;
};

/** More skips from the file TAIV_SWEEP_SKIP_FILE names, one a line:
    object|method|arguments|reason (for discovery runs: a crash found is
    written there and the next run goes past it). */
std::vector<Skip> skipsFromEnvironment();

/** Notes the call in progress; a call that runs longer than the limit is
    printed and the process aborted, so that a hang names its call instead
    of running into the suite's timeout. Calls nest (a compile runs the calls
    its script makes): the innermost is the one in progress. */
class Watchdog
{
public:
    explicit Watchdog (double limitSeconds = defaultLimitSeconds());
    ~Watchdog();

    void begin (const juce::String& call);
    void end();

    /** TAIV_SWEEP_WATCHDOG_SECONDS, else 120: long enough that only a hang
        reaches it (a whole live interface of hostile components takes the
        thread sanitizer build on a busy machine over 20 s), short enough to
        name the call well before the suite's timeout. */
    static double defaultLimitSeconds();

private:
    void run();

    const double limitSeconds;
    void showInnermost();

    struct Call
    {
        std::string text;
        juce::uint32 startedAt;
    };

    std::mutex lock;
    std::condition_variable wake;
    std::vector<Call> calls;
    bool quit = false;
    std::thread thread;
};

/** A call with arguments that pass the method's first checks (a known type
    name, a parameter object), written as a script's argument list. The sweep
    replaces one argument at a time by each hostile value, so that what lies
    behind those checks is reached too. */
struct ValidCall
{
    juce::String object, method, arguments;
};

/** Calls every method of objects with every argument set of the hostile
    values: each value in all positions at once, and, for two arguments or
    more, each value in one position with 0 in the others. What the engine
    reports (a thrown text, an interpreter error) is an answer; any other
    exception escaping, and a JUCE assertion that fails, is a failure. */
class Sweep
{
public:
    Sweep (const juce::var& scriptFunction, std::vector<Skip> skips);

    /** Every slot of every argument count of the object's method tables. The
        label names the object in calls and in the skip list. */
    void sweepApiObject (const juce::String& label, ApiClass& object);

    /** Every method property of a dynamic object, called on what `makeThis`
        gives (anew for each call: methods may change it in place). */
    void sweepDynamicObject (const juce::String& label, const std::function<juce::var()>& makeThis, juce::DynamicObject& methods);

    /** The method called with the valid arguments, each position in turn
        replaced by every hostile value. A dynamic object's method is named
        as its property. */
    void sweepFromValidCall (const juce::String& label, ApiClass& object, const juce::String& method,
                             const juce::Array<juce::var>& validArguments);
    void sweepFromValidCall (const juce::String& label, const std::function<juce::var()>& makeThis, juce::DynamicObject& methods,
                             const juce::String& method, const juce::Array<juce::var>& validArguments);

    /** Any other call of the engine, guarded as the swept calls are: a hang,
        a crash, an escaping exception or a failed JUCE assertion names it. */
    void runCall (const juce::String& callText, const std::function<void()>& f);

    /** Through the interpreter, once per method: one argument too few and
        one too many, each of which must give a script error or a result. */
    using Evaluator = std::function<juce::var (const juce::String& expression)>;
    void sweepArgumentCounts (const juce::String& label, const juce::String& scriptPath, ApiClass& object, const Evaluator& evaluate);

    /** Runs after each method's calls (pump messages, replay drawings), so a
        fault a call leaves queued is found next to that call. */
    std::function<void (const juce::String& label, const juce::String& method)> afterMethod;

    int getNumMethods() const noexcept { return numMethods; }
    int getNumCalls() const noexcept { return numCalls; }
    int getNumSkipped() const noexcept { return numSkipped; }

    /** The methods whose calls took longest together, with their milliseconds. */
    juce::String describeSlowestMethods (int number) const;

    /** The calls that let something other than a script error escape or
        made a JUCE assertion fail. */
    const juce::StringArray& getEscapes() const noexcept { return escapes; }

    /** The value as a call is given it: objects and arrays made anew. */
    static juce::var freshValue (const Value& v);

    /** The argument text of one call ("NaN, 0"). */
    static juce::String argumentText (const std::vector<const Value*>& arguments);

    const std::vector<Value>& getValues() const noexcept { return values; }

private:
    using Caller = std::function<juce::var (const juce::var* args, int numArgs)>;

    void sweepMethod (const juce::String& label, const juce::String& method, int numArgs, const Caller& call);
    void sweepPositions (const juce::String& label, const juce::String& method, const juce::Array<juce::var>& validArguments,
                         const Caller& call);
    void callOnce (const juce::String& label, const juce::String& method, const std::vector<const Value*>& arguments, const Caller& call);
    bool isSkipped (const juce::String& label, const juce::String& method, const juce::String& arguments) const;
    void guarded (const juce::String& method, const juce::String& callText, const std::function<void()>& f);
    void noteAssertions (const juce::String& callText);
    void runAfterMethod (const juce::String& label, const juce::String& method);

    std::vector<Value> values;
    const Value* zero = nullptr;
    std::vector<Skip> skips;
    Watchdog watchdog;
    JuceAssertionTrap assertions;
    juce::StringArray escapes;
    std::map<juce::String, double> methodTimes;
    int numMethods = 0, numCalls = 0, numSkipped = 0;
};

} // namespace taiv::test::hostile
