#pragma once

#include "scripting/engine/Operators.h"

#include <atomic>

namespace taiv
{

struct RO::BlockStatement : public Statement
{
    using Statement::Statement;

    ExecutionResult execute (const ExecutionScope& s, juce::var* returnedValue) const override
    {
        return lockStatements.isEmpty() ? executeStatements (s, returnedValue) : executeLocked (s, returnedValue);
    }

    Statement* childAt (int i) const override;
    bool swapChild (StatementPtr& holder, Statement* oldChild) override;

    /** Runs the statements in order until one does not complete; the whole
        run of a block that takes no locks. */
    ExecutionResult executeStatements (const ExecutionScope& s, juce::var* returnedValue) const
    {
        for (auto* statement : statements)
        {
            auto r = statement->execute (s, returnedValue);

            if (r != ExecutionResult::Completed)
                return r;
        }

        return ExecutionResult::Completed;
    }

    juce::OwnedArray<Statement> statements;
    juce::OwnedArray<Statement> lockStatements;

private:
    /** The run with the locks held, out of the way of blocks without locks. */
    ExecutionResult executeLocked (const ExecutionScope& s, juce::var* returnedValue) const;
};

struct RO::IfStatement : public Statement
{
    using Statement::Statement;

    ExecutionResult execute (const ExecutionScope& s, juce::var* returnedValue) const override
    {
        return (condition->isTrue (s) ? trueBranch : falseBranch)->execute (s, returnedValue);
    }

    Statement* childAt (int i) const override
    {
        return i == 0 ? (Statement*) condition.get() : i == 1 ? trueBranch.get() : i == 2 ? falseBranch.get() : nullptr;
    }

    bool swapChild (StatementPtr& holder, Statement* oldChild) override;

    ExpPtr condition;
    StatementPtr trueBranch, falseBranch;
};

/** for, while, do and for-in. A for-in loop keeps its position and collection
    in the node while it runs, so one loop node must not run on two threads
    at once. */
struct RO::LoopStatement : public Statement
{
    LoopStatement (const SourceLocation& l, bool isDo) noexcept : Statement (l), isDoLoop (isDo) {}

    ExecutionResult execute (const ExecutionScope& s, juce::var* returnedValue) const override;
    Statement* childAt (int i) const override;
    bool swapChild (StatementPtr& holder, Statement* oldChild) override;

    /** Looks for the counting form of the condition and the step; must run
        again whenever either of them is replaced. */
    void findCountingForm() noexcept;

    /** The loop variable of a for-in loop: reads and writes the element at
        the loop's position. */
    struct IteratorName : public Expression
    {
        IteratorName (const SourceLocation& l, const juce::Identifier& n) noexcept : Expression (l), name (n) {}

        juce::var evaluate (const ExecutionScope& s) const override;
        void assignValue (const ExecutionScope& s, const juce::var& newValue) const override;

        juce::Identifier name;
    };

    StatementPtr initialiser, step, body;
    ExpPtr condition, collection;
    bool isDoLoop;
    bool isForIn = false;
    mutable int iterationIndex = 0;
    mutable juce::var iteratedValue;

private:
    enum class Comparison : juce::uint8 { none, less, lessOrEqual, greater, greaterOrEqual, equal, notEqual };
    enum class Advance : juce::uint8 { none, add, subtract };

    /** A condition `x < n` (any comparison of a plain name) and a step
        `x++`, `++x`, `x += n` or `x -= n`, where n computes as a number
        with no effect (see Expression::readNumber), run here on the stored
        value of x: one lookup of x per pass serves the step and the next
        test, and neither part goes through its nodes. Whatever else they
        meet (a value that is not a number, a name defined nowhere) goes
        through the nodes as before, so the results are the same. */
    struct CountingForm
    {
        const BinaryOperatorBase* comparison = nullptr;
        Comparison compare = Comparison::none;
        const UnqualifiedName* conditionName = nullptr;

        const SelfAssignment* step = nullptr;
        const BinaryOperatorBase* stepOperation = nullptr;
        Advance advance = Advance::none;

        bool stepNamesConditionName = false;
    };

    CountingForm counting;

    ExecutionResult executeForIn (const ExecutionScope& s, juce::var* returnedValue) const;

    /** The truth of the condition; `counterSlot` is the stored value the
        step just wrote, or null. */
    bool testCondition (const ExecutionScope& s, const juce::var* counterSlot) const;

    /** Runs the step; gives the stored value it wrote when it ran in place, or null. */
    const juce::var* runStep (const ExecutionScope& s) const;

    // The counting form's operators, for two number-like operands.
    bool compare (const valuekinds::Number& a, const valuekinds::Number& b, valuekinds::Number& result) const noexcept;
    bool advance (const valuekinds::Number& a, const valuekinds::Number& b, valuekinds::Number& result) const noexcept;
};

struct RO::ReturnStatement : public Statement
{
    ReturnStatement (const SourceLocation& l, ExpPtr& v) noexcept : Statement (l), returnValue (std::move (v)) {}

    ExecutionResult execute (const ExecutionScope& s, juce::var* returnedValue) const override
    {
        // Numbers go straight into the result, without a var on the way.
        if (returnedValue != nullptr)
        {
            Operand value;
            returnValue->evaluateInto (s, value);
            std::move (value).writeTo (*returnedValue);
        }

        return ExecutionResult::ReturnHit;
    }

    Statement* childAt (int i) const override { return i == 0 ? returnValue.get() : nullptr; }
    bool swapChild (StatementPtr& holder, Statement* oldChild) override { return swapIf (returnValue, holder, oldChild); }

    ExpPtr returnValue;
};

struct RO::BreakStatement : public Statement
{
    using Statement::Statement;
    ExecutionResult execute (const ExecutionScope&, juce::var*) const override { return ExecutionResult::BreakHit; }
};

struct RO::ContinueStatement : public Statement
{
    using Statement::Statement;
    ExecutionResult execute (const ExecutionScope&, juce::var*) const override { return ExecutionResult::ContinueHit; }
};

/** var x = ...: stores into the scope object of the run. */
struct RO::VarStatement : public Statement
{
    using Statement::Statement;

    ExecutionResult execute (const ExecutionScope& s, juce::var*) const override
    {
        s.scopeObject->setProperty (name, initialiser->evaluate (s));
        return ExecutionResult::Completed;
    }

    Statement* childAt (int i) const override { return i == 0 ? initialiser.get() : nullptr; }
    bool swapChild (StatementPtr& holder, Statement* oldChild) override { return swapIf (initialiser, holder, oldChild); }

    juce::Identifier name;
    ExpPtr initialiser;
};


/** switch: labels are evaluated once, on the first run that reaches them,
    and keep those values for the life of the tree. */
struct RO::CaseStatement : public Statement
{
    CaseStatement (const SourceLocation& l, bool isCaseLabel) noexcept : Statement (l), isCase (isCaseLabel) {}

    ExecutionResult execute (const ExecutionScope& s, juce::var* returnedValue) const override
    {
        return body != nullptr ? body->execute (s, returnedValue) : ExecutionResult::Completed;
    }

    Statement* childAt (int i) const override;

    juce::OwnedArray<Expression> labels;
    mutable juce::Array<juce::var> labelValues;
    bool isCase;
    mutable bool labelsEvaluated = false;
    StatementPtr body;
};

struct RO::SwitchStatement : public Statement
{
    using Statement::Statement;

    ExecutionResult execute (const ExecutionScope& s, juce::var* returnedValue) const override;

    ExpPtr condition;
    juce::OwnedArray<CaseStatement> cases;
    std::unique_ptr<CaseStatement> defaultCase;

private:
    // Labels are evaluated by whichever thread first reaches their case.
    mutable juce::SpinLock labelLock;
};

/** readLock (x); / writeLock (x);: names the lock that the enclosing block
    holds for its whole run. */
struct RO::LockStatement : public Statement
{
    LockStatement (const SourceLocation& l, bool read) noexcept : Statement (l), isReadLock (read) {}

    ExecutionResult execute (const ExecutionScope& s, juce::var*) const override;
    Statement* childAt (int i) const override { return i == 0 ? lockTarget.get() : nullptr; }

    /** The lock of the target, or null when it has none. */
    juce::ReadWriteLock* resolveLock (const ExecutionScope& s) const;

    ExpPtr lockTarget;
    mutable std::atomic<juce::ReadWriteLock*> lock { nullptr };
    bool isReadLock;
};

} // namespace taiv
