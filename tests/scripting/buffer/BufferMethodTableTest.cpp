#include "scripting/VariantBuffer.h"
#include "tests/scripting/ScriptHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using juce::var;
using juce::VariantBuffer;

// Every buffer of the process answers its methods from one table. Whatever a
// script of one instance does to its buffers, a buffer of another instance
// (and every other buffer of its own) answers as before.
namespace
{
/** One instance's script engine, with the factory its processor registers. */
struct BufferEngine : public taiv::test::ScriptHarness
{
    BufferEngine() { root().setProperty ("Buffer", var (new VariantBuffer::Factory())); }

    /** What a fresh buffer, and a view made of it, answer: "" when every method answers right. */
    juce::String wrongAnswers()
    {
        const auto o = run ("var y = Buffer.create(4); y[1] = -0.5; y[2] = 0.25;"
                            "var v = Buffer.referTo(y, 1, 2);"
                            "return [y.getMagnitude(), y.indexOfPeak(), y.getPeakRange()[0], v.getMagnitude(),"
                            "        typeof y.normalise, typeof y.toBase64, typeof v.getRMSLevel, isDefined(y.extra)];");

        if (o.failed)
            return o.error;

        const var expected[] = { 0.5, 1, -0.5, 0.5, "function", "function", "function", false };
        auto* got = o.value.getArray();

        if (got == nullptr || got->size() != (int) std::size (expected))
            return "not the answers: " + o.value.toString();

        juce::String wrong;

        for (int i = 0; i < got->size(); ++i)
            if (got->getReference (i).toString() != expected[i].toString())
                wrong << "[" << i << "] " << got->getReference (i).toString() << " ";

        return wrong;
    }
};

struct Attempt
{
    const char* path;
    const char* script;
    const char* error; // nullptr: the script runs, and what it changes is x's alone
    const char* topLevel = "";
};

// Every road a script has to a buffer's methods or to what it would take for their table.
const Attempt attempts[] = {
    { "a method set through the prototype", "x.prototype.getMagnitude = 42;", "Cannot assign to this expression!" },
    { "a method set by name through the prototype", "x.prototype[\"getMagnitude\"] = 42;", "Cannot assign to this expression!" },
    { "a method added through the prototype", "x.prototype.extra = function() { return 1; };", "Cannot assign to this expression!" },
    { "the prototype kept in a variable", "var p = x.prototype; p.getPeakRange = 42;", "Cannot assign to this expression!" },
    { "the prototype handed to a function that writes", "w(x.prototype);", "Cannot assign to this expression!",
      "function w(o) { o.indexOfPeak = 42; }" },
    { "each name of the prototype, for-in", "for (k in x.prototype) { x.prototype[k] = 42; }", "no iterable type" },
    { "a property of a method value", "var f = x.getMagnitude; f.extra = 1;", "Cannot assign to this expression!" },
    { "Object.clone of the prototype, written", "var c = x.prototype.clone(); c.normalise = 42;", "Cannot assign to this expression!" },
    { "the prototype as JSON", "return JSON.stringify(x.prototype);", nullptr },
    { "delete through the prototype", "delete x.prototype.getMagnitude;", "" },
    { "a method set on the buffer", "x.getMagnitude = 42; x.normalise = 1;", nullptr },
    { "a method set by name on the buffer", "x[\"getMagnitude\"] = 42;", nullptr },
    { "the buffer given a prototype of its own",
      "x.prototype = { getMagnitude: function() { return 42; } }; x.prototype.toBase64 = 1;", nullptr },
};

const char* const bufferOfTheAttempt = "var x = Buffer.create(4);";
} // namespace

TEST (BufferMethodTable, NoScriptChangesWhatAnotherBufferAnswers)
{
    BufferEngine writer, other;

    for (const auto& a : attempts)
    {
        const auto o = writer.run (a.script, juce::String (bufferOfTheAttempt) + a.topLevel);

        if (a.error == nullptr)
            EXPECT_FALSE (o.failed) << a.path << ": " << o.error;
        else
            EXPECT_TRUE (o.failed && o.error.contains (a.error)) << a.path << ": " << (o.failed ? o.error : juce::String ("ran"));

        EXPECT_EQ (other.wrongAnswers(), "") << a.path << ": a buffer of another instance";
        EXPECT_EQ (writer.wrongAnswers(), "") << a.path << ": another buffer of the same instance";
    }

    // What a script gave its own buffer stays with it.
    const auto own = writer.run ("x.getMagnitude = 42; var z = Buffer.create(2); z[0] = 0.5;"
                                 "return [x.getMagnitude, z.getMagnitude(), typeof x.getRMSLevel];", bufferOfTheAttempt);
    ASSERT_FALSE (own.failed) << own.error;
    EXPECT_EQ (juce::JSON::toString (own.value, true), "[42, 0.5, \"function\"]");
}

TEST (BufferMethodTable, TheTableIsNoPropertyOfABuffer)
{
    VariantBuffer b (2);
    EXPECT_TRUE (b.getProperty ("prototype").isVoid());
    EXPECT_FALSE (b.hasProperty ("prototype"));
    EXPECT_EQ (b.getProperties().size(), 0);

    // A prototype a buffer is given is its own.
    b.setProperty ("prototype", 5);
    EXPECT_EQ ((int) b.getProperty ("prototype"), 5);
    EXPECT_TRUE (VariantBuffer (1).getProperty ("prototype").isVoid());
}

// Two instances' script threads at once: one tries every road above, the other
// calls the methods. No answer changes, and (under the thread sanitizer) the
// table they share is only ever read.
TEST (BufferMethodTable, ScriptsOfTwoInstancesOnTheirOwnThreadsShareTheTableOnlyForReading)
{
    std::atomic<bool> writing { true };
    std::atomic<int> wrong { 0 }, checks { 0 };
    juce::String firstWrong;

    std::thread reader ([&]
    {
        BufferEngine e;

        while (writing.load() || checks.load() < 20)
        {
            const auto w = e.wrongAnswers();
            ++checks;

            if (w.isNotEmpty() && wrong++ == 0)
                firstWrong = w;
        }
    });

    {
        BufferEngine e;

        for (int round = 0; round < 20; ++round)
            for (const auto& a : attempts)
                e.run (a.script, juce::String (bufferOfTheAttempt) + a.topLevel);
    }

    writing.store (false);
    reader.join();

    EXPECT_EQ (wrong.load(), 0) << firstWrong;
    EXPECT_GE (checks.load(), 20);
}

// A subscript with a name, a method's included, is that buffer's own member,
// as the member access of the name is: it once wrote the value into the
// first sample (the name read as the number 0) and left the name as it was.
TEST (BufferMethodTable, ANameWrittenThroughASubscriptIsThatBuffersOwn)
{
    struct Case
    {
        const char* what;
        const char* script;
        const char* result; // JSON of what the script returns, or the error it raises
    };

    const Case cases[] = {
        { "a method's name", "x[\"normalise\"] = 5; return [x[\"normalise\"], x.normalise, x[0], typeof y.normalise];",
          "[5, 5, 0.0, \"function\"]" },
        { "a name in a variable", "var k = \"getMagnitude\"; return [(x[k] = 42), x.getMagnitude, x[0], y.getMagnitude()];",
          "[42, 42, 0.0, 0.0]" },
        { "another name", "x[\"gain\"] = 0.5; return [x.gain, x[\"gain\"], x[0]];", "[0.5, 0.5, 0.0]" },
        { "a method read by name", "return [typeof x[\"toBase64\"], x[0]];", "[\"function\", 0.0]" },
        { "a number as text is a sample", "x[\"1\"] = 0.25; x[\" 2\"] = 0.5; return [x[0], x[1], x[2], x[\"1\"]];",
          "[0.0, 0.25, 0.5, 0.25]" },
        { "a number is a sample", "x[3] = 0.75; return [x[3], x[\"3\"]];", "[0.75, 0.75]" },
        { "an empty name", "x[\"\"] = 1;", "Cannot assign to a property with an empty name" },
        { "an empty name, read", "return [isDefined(x[\"\"]), x[0]];", "[false, 0.0]" },
    };

    for (const auto& c : cases)
    {
        BufferEngine e;
        const auto o = e.run (c.script, "var x = Buffer.create(4); var y = Buffer.create(4);");
        const auto got = o.failed ? o.error : juce::JSON::toString (o.value, true);
        EXPECT_TRUE (got.contains (c.result)) << c.what << ": " << got;
    }
}
