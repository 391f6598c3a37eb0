#pragma once

#include "scripting/engine/References.h"

namespace taiv
{

/** A call of a native method bound at parse time to its table slot. */
struct RO::ApiCall : public Expression
{
    ApiCall (const SourceLocation& l, ApiClass* c, int slot, int numArgs, const juce::Identifier& name) noexcept
        : Expression (l), numArguments (numArgs), functionIndex (slot), functionName (name), apiClass (c) {}

    juce::var evaluate (const ExecutionScope& s) const override;
    bool isCompileTimeConstant() const override;
    Statement* childAt (int i) const override { return i < numArguments ? results[i].get() : nullptr; }
    bool swapChild (StatementPtr& holder, Statement* oldChild) override;

    int numArguments;
    ExpPtr results[ApiClass::MaxArguments];
    int functionIndex;
    juce::Identifier functionName;
    ApiClass::Ptr apiClass;
};

/** A constant of a native object, copied when the script was parsed. */
struct RO::ApiConstant : public Expression
{
    ApiConstant (const SourceLocation& l, const juce::var& v) noexcept : Expression (l), value (v) {}

    juce::var evaluate (const ExecutionScope&) const override { return value; }
    bool isCompileTimeConstant() const override { return true; }

    juce::var value;
};

} // namespace taiv
