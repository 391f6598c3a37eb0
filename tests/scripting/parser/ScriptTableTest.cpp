/*
 * Runs tables of small scripts against expected values and errors, then looks at the parser's
 * statement objects and the register locks directly. In the value table a script's `test` supplies
 * the result through `h.run`. In the error table a script may fail while it compiles or when
 * callback 1 runs, and the checks follow whichever happens. Tests of the tree put an `RO::Parser`
 * over a text and read statements without running them. The lock tests follow a register's
 * `juce::ReadWriteLock` from its creation to its release after a run.
 */
#include "tests/scripting/ScriptHarness.h"
#include "scripting/engine/FunctionObject.h"

#include <thread>

namespace taiv::test
{

struct ValueCase
{
    const char* name;
    const char* script;
    juce::var expected;
};

// Each script defines `test`, whose return value is checked.
static const ValueCase valueCases[] = {
    { "var list", "var a = 1, b = 2; function test() { return a + b; }", 3 },
    { "const var", "const var K = 7; function test() { return K * 2; }", 14 },
    { "const without var", "const K = 3; function test() { return K; }", 3 },
    { "const list makes a var", "const var a = 1, b = 2; function test() { return a + b; }", 3 },
    { "register", "reg r = 5; function test() { r += 1; return r; }", 6 },
    { "register list makes a var", "reg r = 1, v = 2; function test() { return r + v; }", 3 },
    { "global", "global g = 4; function test() { return g; }", 4 },
    { "callback local", "function test() { local x = 3; x += 2; return x; }", 5 },
    { "64-bit literal", "function test() { return 0x7fffffffffffffff; }", juce::var ((juce::int64) 0x7fffffffffffffffLL) },
    { "true is one", "function test() { return true + true; }", 2 },
    { "negative is subtraction", "function test() { return -3 - -2; }", -1 },
    { "not is equality with zero", "function test() { return !0 + !5; }", 1 },
    { "logical level groups left", "function test() { return 1 || 0 && 0; }", juce::var (false) },
    { "bitwise with comparison", "function test() { return 6 & 2 == 2; }", 0 },
    { "shift takes the rest", "function test() { return 1 << 1 == 1; }", 2 },
    { "sum before shift", "function test() { return 1 + 1 << 2; }", 8 },
    { "conditional groups right", "function test() { return 0 ? 1 : 0 ? 2 : 3; }", 3 },
    { "chained assignment", "var a; var b; function test() { a = b = 4; return a + b; }", 8 },
    { "compound operators", "function test() { local x = 10; x -= 2; x *= 3; x /= 4; x %= 4; return x; }", 2 },
    { "compound bit operators", "function test() { local x = 12; x &= 10; x |= 1; x ^= 3; x <<= 2; x >>= 1; return x; }", 20 },
    { "prefix and postfix", "var i = 0; function test() { ++i; i++; return i++ + ++i; }", 6 },
    { "trailing commas", "function test() { local a = [1, 2,]; local o = { x: 1, \"y\": 2, }; return a.length + o.y; }", 4 },
    { "object literal member", "function test() { local o = { a: { b: 5 } }; return o.a.b; }", 5 },
    { "if else", "function test() { if (0) return 1; else return 2; }", 2 },
    { "while with break", "function test() { local i = 0; while (1) { if (++i == 5) break; } return i; }", 5 },
    { "do loop", "function test() { local i = 0; do { i++; } while (i < 3); return i; }", 3 },
    { "for with continue", "function test() { local s = 0; for (i = 0; i < 5; i++) { if (i == 2) continue; s += i; } return s; }", 8 },
    { "for-in over array", "function test() { local s = 0; for (x in [1, 2, 3]) s += x; return s; }", 6 },
    { "for-in over object keys", "function test() { local s = \"\"; for (k in { a: 1, b: 2 }) s += k; return s; }", "ab" },
    { "switch falls to default", "var log = \"\"; function test() { switch (1) { case 1: log += \"a\"; case 2: log += \"b\"; default: log += \"c\"; } return log; }", "ac" },
    { "switch merged labels", "function test() { switch (1) { case 1: case 2: return 12; default: return 0; } }", 12 },
    { "switch break", "function test() { local r = 0; switch (2) { case 2: r = 2; break; default: r = 9; } return r; }", 2 },
    { "switch default returns", "function test() { switch (5) { case 1: return 1; default: return 7; } }", 7 },
    { "switch on strings", "function test() { switch (\"b\") { case \"a\": return 1; case \"b\": return 2; } return 0; }", 2 },
    { "switch in loop breaks switch only", "function test() { local n = 0; for (i = 0; i < 3; i++) { switch (i) { case 1: break; default: n++; } } return n; }", 2 },
    { "return without value", "function test() { return; }", juce::var::undefined() },
    { "console call dropped", "function test() { Console.print(1); return 1; }", 1 },
    { "named function at statement level", "function twice(a) { return a * 2; }\nfunction test() { return twice(3); }", 6 },
    { "function literal in parentheses", "function test() { return (function(a, b,) { return a - b; })(5, 2); }", 3 },
    { "function value call with trailing comma", "var f = function(a) { return a; };\nfunction test() { return f(4,); }", 4 },
    { "inline function value called", "inline function g(a) { return a + 1; }\nconst var h = g;\nfunction test() { return h(1); }", 2 },
    { "console dropped", "function test() { Console.value + 1; Console[2]; return 1; }", 1 },
    { "isDefined", "var u; function test() { return isDefined(u) + isDefined(1); }", 1 },
    { "register lock", "reg r = 1; function test() { readLock(r); r = r + 1; return r; }", 2 },
    { "write lock after statements", "reg r = 1; function test() { r = 3; local x = r; writeLock(r); return x; }", 3 },
    { "signed overflow wraps", "function test() { return 0x7fffffffffffffff + 1 == -0x7fffffffffffffff - 1; }", juce::var (true) },
    { "multiplication wraps", "function test() { return 0x4000000000000000 * 4; }", juce::var ((juce::int64) 0) },
    { "shift by negative count is masked", "function test() { return 1 << -31; }", 2 },
    { "shift by large count is masked", "function test() { return 1 << 33; }", 2 },
    { "min modulo minus one", "function test() { return (-0x7fffffffffffffff - 1) % -1; }", juce::var ((juce::int64) 0) },
};

TEST (ScriptTable, ScriptsGiveTheirValues)
{
    // One harness serves all rows, and names such as a, r and x come back in many of them, so each
    // run has to start without the names of the row before.
    ParserHarness h;

    // Several rows differ from plain JavaScript. `1 || 0 && 0` groups as (1 || 0) && 0, which is
    // false, and `1 << 1 == 1` as 1 << (1 == 1), which is 2. A case without break goes straight to
    // default and skips the cases between, hence ac and not abc.
    for (auto& c : valueCases)
    {
        auto r = h.run (c.script);
        EXPECT_FALSE (r.failed) << c.name << ": " << r.error;
        // In the masked shift rows the count keeps its low five bits: 33 and -31 both become 1,
        // and 1 << 1 is 2. In the postfix row i is 2 before the return, so `i++ + ++i` takes 2,
        // then 4, and gives 6.
        EXPECT_TRUE (sameScriptValue (r.value, c.expected)) << c.name;
    }
}

struct ErrorCase
{
    const char* name;
    const char* before; // compiled first, as the init snippet
    const char* script; // then compiled as a snippet without the pre-parse
    const char* message;
    int line, column;
};

static const ErrorCase errorCases[] = {
    { "no statement", "", "#", "Found '#' when expecting a statement", 1, 1 },
    { "var over const", "", "const var x = 1;\nvar x = 2;", "Identifier x is already defined as const variable", 2, 7 },
    { "var over register", "", "reg r;\nvar r;", "Identifier r is already defined as register variable", 2, 6 },
    { "var over global", "", "global g;\nvar g;", "Identifier g is already defined as global variable", 2, 6 },
    { "const over root variable", "var v = 1;", "\nconst var v = 2;", "Identifier v is already defined as variable", 2, 13 },
    { "const over register", "reg r;", "\nconst r = 1;", "Identifier r is already defined as register variable", 2, 9 },
    { "register found by the pre-parse over const", "", "reg r;\nconst r = 1;", "Identifier r is already defined as const variable", 1, 6 },
    { "register over const", "", "const var k = 1;\nreg k;", "Identifier k is already defined as const variable", 2, 6 },
    { "register over global", "global g;", "\nreg g;", "Identifier g is already defined as global variable", 2, 6 },
    { "register over root variable", "var w;", "\nreg w;", "Identifier w is already defined as variable", 2, 6 },
    { "local at top level", "", "local x = 1;", "Cannot define local variables outside of inline functions or callbacks.", 1, 7 },
    { "statement function without name", "", "function (a) {}", "Functions defined at statement-level must have a name", 1, 16 },
    { "callback with wrong parameters", "", "function test(a) {}", "Found identifier when expecting ')'", 1, 15 },
    { "new", "", "var a = new Object();", "new is not supported anymore", 1, 9 },
    { "missing operand", "", "var a = ;", "Found ';' when expecting an expression", 1, 9 },
    { "for-in with var", "", "var l = []; function test() { for (var x in l) {} }", "Found ')' when expecting ';'", 1, 46 },
    { "for without initialiser", "", "function test() { for (; 1; ) {} }", "Found ';' when expecting an expression", 1, 24 },
    { "reserved namespace", "", "namespace Engine { }", "Illegal namespace ID", 1, 18 },
    { "lock on plain variable", "", "var v; function test() { readLock(v); return 1; }", "Can't lock this object", 1, 34 },
    { "unsupported double operator", "", "function test() { return 1.5 & 1; }", "'&' is not allowed on the Double type", 1, 33 },
};

TEST (ScriptTable, ErrorsGiveTheirMessagesAndPositions)
{
    ParserHarness h;

    for (auto& c : errorCases)
    {
        h.reset();

        if (juce::String (c.before).isNotEmpty())
        {
            ASSERT_FALSE (h.compile (c.before).failed) << c.name;
        }

        // A script that follows another skips the pre-parse, so the main parse is what meets the
        // clash with the names kept from the first compile.
        auto r = h.compile (c.script, juce::String (c.before).isEmpty());

        // Some errors, such as locking a plain variable, pass the compile and appear when test
        // runs. The position is then part of the message text and is searched for there, not in
        // r.line and r.column.
        if (! r.failed)
        {
            auto result = juce::Result::ok();
            h.engine->runCallbackByIndex (1, &result);
            ASSERT_TRUE (result.failed()) << c.name;
            EXPECT_TRUE (result.getErrorMessage().contains (c.message)) << c.name << ": " << result.getErrorMessage();
            EXPECT_TRUE (result.getErrorMessage().contains ("Line " + juce::String (c.line) + ", column " + juce::String (c.column)))
                << c.name << ": " << result.getErrorMessage();
            continue;
        }

        EXPECT_EQ (r.error, juce::String (c.message)) << c.name;
        EXPECT_EQ (r.line, c.line) << c.name;
        EXPECT_EQ (r.column, c.column) << c.name;
    }
}

TEST (ScriptTable, FunctionLiteralsKeepTheirTextAndPlace)
{
    ParserHarness h;
    RO::Parser p ("var f = /** Doc */ function (a, b) { return a; };", {}, h.data());
    auto s = p.readStatement();
    auto* v = dynamic_cast<RO::VarStatement*> (s.get());
    ASSERT_NE (v, nullptr);

    auto* literal = dynamic_cast<RO::LiteralValue*> (v->initialiser.get());
    ASSERT_NE (literal, nullptr);
    auto* f = dynamic_cast<RO::FunctionObject*> (literal->value.getObject());
    ASSERT_NE (f, nullptr);
    EXPECT_EQ (f->signatureText, "(a, b)");
    EXPECT_EQ (f->sourceText, "(a, b) { return a; }");
    EXPECT_EQ (f->locationName, "onInit");
    // The offset counts from 0 and is the opening parenthesis: 8 characters of `var f = `, 11 of
    // the comment with its space and 9 of `function ` make 28. sourceText begins there too, so it
    // lacks the keyword.
    EXPECT_EQ (f->locationOffset, 28);
    EXPECT_EQ (f->commentText, "Doc");

    RO::Parser named ("var g = function named() {};", {}, h.data());

    try
    {
        named.readStatement();
        FAIL() << "no error";
    }
    catch (const RO::Error& e)
    {
        EXPECT_EQ (e.message, "Inline functions definitions cannot have a name");
    }
}

TEST (ScriptTable, BreakContinueAndConstLeaveTheirSemicolonAsEmptyStatement)
{
    ParserHarness h;
    RO::Parser p ("break; ++i; const var x = 1;", {}, h.data());
    // readBlock takes the bare text to its end, without braces. The six entries are three
    // statements, each followed by an empty one from its semicolon, so a block's size is not the
    // number of statements written.
    auto block = p.readBlock();

    ASSERT_EQ (block->statements.size(), 6);
    const auto* emptyAfterBreak = block->statements[1];
    const auto* emptyAfterConst = block->statements[5];
    EXPECT_NE (dynamic_cast<RO::BreakStatement*> (block->statements[0]), nullptr);
    // typeid asks for the exact type: a dynamic_cast to RO::Statement would succeed for any
    // statement and prove nothing.
    EXPECT_EQ (typeid (*emptyAfterBreak), typeid (RO::Statement));
    EXPECT_NE (dynamic_cast<RO::ConstVarStatement*> (block->statements[4]), nullptr);
    EXPECT_EQ (typeid (*emptyAfterConst), typeid (RO::Statement));
}

TEST (ScriptTable, SwitchMergesLabelsAndDropsEmptyDefault)
{
    ParserHarness h;
    RO::Parser p ("switch (x) { case 1: case 2: y = 1; break; default: y = 2; case 3: }", {}, h.data());
    auto s = p.readStatement();
    auto* sw = dynamic_cast<RO::SwitchStatement*> (s.get());

    ASSERT_NE (sw, nullptr);
    // case 1 has no body and joins case 2, whose own label comes first in the list: 2, then 1.
    // case 3 has no body and nothing after it, so it leaves no entry and the size is 1.
    ASSERT_EQ (sw->cases.size(), 1);
    ASSERT_EQ (sw->cases[0]->labels.size(), 2);
    EXPECT_EQ ((int) dynamic_cast<RO::LiteralValue*> (sw->cases[0]->labels[0])->value, 2);
    EXPECT_EQ ((int) dynamic_cast<RO::LiteralValue*> (sw->cases[0]->labels[1])->value, 1);
    EXPECT_NE (sw->defaultCase, nullptr);
}

TEST (ScriptTable, SwitchLabelsKeepTheirFirstValue)
{
    ParserHarness h;
    // k is 1 in the first run and 5 after it. Evaluated again, case k would no longer match 1 and
    // the second run would give 2, so the label must keep the value it had first.
    auto r = h.compile ("var k = 1; function test() { local r = 0; switch (1) { case k: r = 1; break; default: r = 2; } k = 5; return r; }");
    ASSERT_FALSE (r.failed) << r.error;

    EXPECT_TRUE (sameScriptValue (h.engine->runCallbackByIndex (1, nullptr), 1));
    EXPECT_TRUE (sameScriptValue (h.engine->runCallbackByIndex (1, nullptr), 1)); // still matches the first value of k
}

TEST (ScriptTable, LockStatementsGoToTheBlocksLockList)
{
    ParserHarness h;
    // No pre-parse runs here to declare r, so the register is added by hand before the text is
    // read.
    h.data().registers.addRegister ("r", 0);
    RO::Parser p ("{ a = 1; b = 2; readLock(r); }", {}, h.data());
    auto s = p.readStatement();
    auto* block = dynamic_cast<RO::BlockStatement*> (s.get());

    ASSERT_NE (block, nullptr);
    // The lock statement is written last but kept apart from the two assignments, so its place
    // among them is not recorded.
    EXPECT_EQ (block->statements.size(), 2);
    EXPECT_EQ (block->lockStatements.size(), 1);
}

TEST (ScriptTable, OnlyARegisterALockStatementNamesHasALock)
{
    ParserHarness h;
    // a, b and c take slots 0, 1 and 2 in order of declaration, and a is named by no lock
    // statement. Reading it during the run must not create a lock either, as the second look at
    // slot 0 checks.
    auto r = h.compile ("reg a = 1; reg b = 2; reg c = 3; function test() { writeLock(b); readLock(c); return a + b + c; }");
    ASSERT_FALSE (r.failed) << r.error;

    // Made while the script compiled, so running the block only finds them.
    EXPECT_EQ (h.data().registers.getExistingLock (0), nullptr);
    auto* lockB = h.data().registers.getExistingLock (1);
    auto* lockC = h.data().registers.getExistingLock (2);
    ASSERT_NE (lockB, nullptr);
    ASSERT_NE (lockC, nullptr);
    EXPECT_NE (lockB, lockC);

    for (int i = 3; i < RO::VarRegister::NumRegisters; ++i)
        EXPECT_EQ (h.data().registers.getExistingLock (i), nullptr) << i;

    EXPECT_TRUE (sameScriptValue (h.engine->runCallbackByIndex (1, nullptr), 6));
    EXPECT_EQ (h.data().registers.getExistingLock (1), lockB);
    EXPECT_EQ (h.data().registers.getExistingLock (0), nullptr);
    EXPECT_EQ (&h.data().registers.getLock (1), lockB);
}

TEST (ScriptTable, ThreadsAskingForOneRegisterLockGetTheSameOne)
{
    RO::VarRegister registers;
    juce::ReadWriteLock* seen[4] = {};
    std::vector<std::thread> threads;

    // s refers to one element of seen, so the captured reference outlives the loop step and no two
    // threads write the same place. The threads may ask at the same moment, before slot 5 has a
    // lock, and must still agree on one.
    for (auto& s : seen)
        threads.emplace_back ([&registers, &s] { s = &registers.getLock (5); });

    // Joining must come before seen is read and before the thread objects go, since destroying a
    // joinable std::thread ends the program.
    for (auto& t : threads)
        t.join();

    for (auto* s : seen)
        EXPECT_EQ (s, registers.getExistingLock (5));
}

// Tells whether the lock is free, without blocking. The try is made on a new thread because
// juce::ReadWriteLock lets the thread that holds the write lock enter again, which would hide a
// lock the test thread still has. entered is read after the join, and a successful try is undone
// at once.
static bool freeForOtherThreads (juce::ReadWriteLock& lock)
{
    bool entered = false;
    std::thread other ([&] { entered = lock.tryEnterWrite(); if (entered) lock.exitWrite(); });
    other.join();
    return entered;
}

TEST (ScriptTable, BlockLeavesItsLocksAfterRunsAndFailures)
{
    ParserHarness h;
    // writeLock(r) succeeds, then readLock(v) fails because v is no register. The error leaves the
    // block halfway through its locks, and the one already taken must be released.
    auto r = h.compile ("reg r = 1; var v; function test() { writeLock(r); readLock(v); return 1; }");
    ASSERT_FALSE (r.failed) << r.error;

    auto result = juce::Result::ok();
    h.engine->runCallbackByIndex (1, &result);
    EXPECT_TRUE (result.failed());
    EXPECT_TRUE (result.getErrorMessage().contains ("Can't lock this object"));
    EXPECT_TRUE (freeForOtherThreads (h.data().registers.getLock (0)));

    // There is no reset in between, so r still exists in slot 0 from the first compile. This run
    // leaves the block by a return instead of an error and must release the lock too.
    r = h.compile ("function test() { writeLock(r); return 2; }");
    ASSERT_FALSE (r.failed) << r.error;
    EXPECT_TRUE (sameScriptValue (h.engine->runCallbackByIndex (1, nullptr), 2));
    EXPECT_TRUE (freeForOtherThreads (h.data().registers.getLock (0)));
}

} // namespace taiv::test
