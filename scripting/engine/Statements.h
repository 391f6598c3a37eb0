#pragma once

#include "scripting/engine/RootObject.h"

namespace taiv
{

/** A node of the script tree. Nodes own their children and keep no state
    between runs (except the few that say so), so one tree may run on several
    threads at once, each with its own scope. */
struct TaivJavascriptEngine::RootObject::Statement
{
    explicit Statement (const SourceLocation& l) noexcept : location (l) {}
    virtual ~Statement() = default;

    virtual ExecutionResult execute (const ExecutionScope&, juce::var* returnedValue) const;
    virtual bool isCompileTimeConstant() const { return false; }
    virtual Statement* childAt (int) const { return nullptr; }

    /** Puts the statement held by `holder` in place of `oldChild`; `holder`
        receives the old child. False (and nothing changes) when `oldChild`
        is not a replaceable child. */
    virtual bool swapChild (StatementPtr& holder, Statement* oldChild);

    /** Swaps `holder` with `slot` when `slot` holds `oldChild` and `holder`
        holds an expression. */
    static bool swapIf (ExpPtr& slot, StatementPtr& holder, Statement* oldChild);

    SourceLocation location;

    JUCE_DECLARE_NON_COPYABLE (Statement)
};

/** A statement with a value. The base evaluates to undefined and cannot be
    assigned to. */
struct TaivJavascriptEngine::RootObject::Expression : public Statement
{
    using Statement::Statement;

    ExecutionResult execute (const ExecutionScope& s, juce::var*) const override;
    virtual juce::var evaluate (const ExecutionScope&) const;
    virtual void assignValue (const ExecutionScope&, const juce::var& newValue) const;
};

} // namespace taiv
