#pragma once

#include "scripting/engine/InlineFunction.h"

namespace taiv
{

/** Base of the declarations that store into a place the parser chose. */
struct RO::DeclarationStatementBase : public Statement
{
    using Statement::Statement;

    Statement* childAt (int i) const override { return i == 0 ? initialValue.get() : nullptr; }

    juce::Identifier name;
    ExpPtr initialValue;
};

/** const var x = ...: sets the constant in its namespace at every run. */
struct RO::ConstVarStatement : public DeclarationStatementBase
{
    using DeclarationStatementBase::DeclarationStatementBase;

    ExecutionResult execute (const ExecutionScope& s, juce::var*) const override;
    bool swapChild (StatementPtr& holder, Statement* oldChild) override { return swapIf (initialValue, holder, oldChild); }

    JavascriptNamespace* ns = nullptr;
};

/** reg x = ...: stores into the register slot named x. */
struct RO::RegisterVarStatement : public DeclarationStatementBase
{
    using DeclarationStatementBase::DeclarationStatementBase;

    ExecutionResult execute (const ExecutionScope& s, juce::var*) const override;

    VarRegister* registers = nullptr;
};

/** global x = ...: stores into the engine-wide globals object. */
struct RO::GlobalVarStatement : public DeclarationStatementBase
{
    using DeclarationStatementBase::DeclarationStatementBase;

    ExecutionResult execute (const ExecutionScope& s, juce::var*) const override;
};

/** local x = ... inside an inline function. */
struct RO::LocalVarStatement : public DeclarationStatementBase
{
    LocalVarStatement (const SourceLocation& l, InlineFunction::Object* f) noexcept : DeclarationStatementBase (l), function (f) {}

    ExecutionResult execute (const ExecutionScope& s, juce::var*) const override;
    bool swapChild (StatementPtr& holder, Statement* oldChild) override { return swapIf (initialValue, holder, oldChild); }

    juce::DynamicObject::Ptr function;
};

/** local x = ... inside a callback. */
struct RO::CallbackLocalStatement : public DeclarationStatementBase
{
    CallbackLocalStatement (const SourceLocation& l, Callback* c) noexcept : DeclarationStatementBase (l), callback (c) {}

    ExecutionResult execute (const ExecutionScope& s, juce::var*) const override;

    Callback* callback;
};

} // namespace taiv
