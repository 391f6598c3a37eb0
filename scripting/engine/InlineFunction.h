#pragma once

#include "core/util/JsonParser.h"
#include "scripting/engine/References.h"
#include "core/util/NumberText.h"

#include <juce_graphics/juce_graphics.h>

namespace taiv
{

/** The fast function form `inline function f(a, b) { ... }`: fixed
    parameters, locals kept in the function object, no scope of its own. */
struct RO::InlineFunction
{
    class Object;
    struct FunctionCall;
    struct ParameterReference;

    /** The help text shared by inline functions and script functions. */
    static juce::String createDescriptionText (const juce::String& comment, const juce::Array<juce::Identifier>& parameterNames);

    /** The same help text with the debugger's fonts and colours. */
    static juce::AttributedString createDescription (const juce::String& comment, const juce::Array<juce::Identifier>& parameterNames);
};

/** One inline function. Not re-entrant and not guarded: its parameter slots
    and locals are shared by every call, so it must not run on two threads at
    once. A call allocates nothing. */
class RO::InlineFunction::Object final : public juce::DynamicObject,
                                         public DebugableObject,
                                         public json::HasNoJsonText
{
public:
    Object (const juce::Identifier& name, const juce::Array<juce::Identifier>& parameterNames);
    ~Object() override;

    /** Calls with ready values; values beyond the parameter count are dropped. */
    juce::var callWithValues (const ExecutionScope& s, const juce::var* values, int numValues);

    /** {"args": {...}, "locals": {...}} of the running call (or the last one). */
    juce::var createDebugScope() const;

    /** Makes parameters undefined, locals void and ends the current call. */
    void resetCallState();

    juce::Identifier getObjectName() const override { return "InlineFunction"; }
    juce::String getDebugValue() const override { return numberText::toText (lastReturnValue); }
    juce::String getDebugName() const override { return signatureText; }
    juce::String getDebugDataType() const override { return "function"; }
    Location getLocation() const override { return { locationName, locationOffset }; }
    int getNumChildElements() const override { return locals.size(); }

    /** The locals, read at display time; void once the function is gone. */
    juce::ReferenceCountedObjectPtr<DebugInformationBase> getChildElement (int index) override;

    juce::String getDescriptionText() const { return createDescriptionText (commentText, parameterNames); }

    juce::Identifier name;
    juce::Array<juce::Identifier> parameterNames;
    StatementPtr body;
    juce::String signatureText;
    juce::String commentText;
    juce::var lastReturnValue = juce::var::undefined();
    FunctionCall* currentCall = nullptr;
    std::unique_ptr<FunctionCall> ownCall;
    juce::NamedValueSet locals;
    juce::String locationName;
    int locationOffset = 0;

    using Ptr = juce::ReferenceCountedObjectPtr<Object>;

    JUCE_DECLARE_WEAK_REFERENCEABLE (Object)
};

/** A direct call `f(x, y)` of an inline function, bound at parse time. */
struct RO::InlineFunction::FunctionCall : public Expression
{
    /** `counted`: the call keeps the function alive (every call node except
        the function's own call record). */
    FunctionCall (const SourceLocation& l, Object* f, bool counted);

    juce::var evaluate (const ExecutionScope& s) const override;
    Statement* childAt (int i) const override;
    bool swapChild (StatementPtr& holder, Statement* oldChild) override;

    juce::DynamicObject::Ptr functionReference;
    Object* function;
    juce::OwnedArray<Expression> argumentExpressions;
    mutable juce::Array<juce::var> argumentValues;
    mutable juce::var returnSlot;
    int argumentCount;
};

/** Reads argument `index` of the running call of its inline function. */
struct RO::InlineFunction::ParameterReference : public Expression
{
    ParameterReference (const SourceLocation& l, Object* f, int i) noexcept : Expression (l), function (f), index (i) {}

    juce::var evaluate (const ExecutionScope&) const override;
    void evaluateOperand (const ExecutionScope&, Operand& result) const override;
    bool readNumber (const ExecutionScope&, valuekinds::Number& n) const override;

    Object* function;
    int index;
};

/** A `local` of an inline function: one value per function object. */
struct RO::LocalReference : public Expression
{
    LocalReference (const SourceLocation& l, InlineFunction::Object* f, const juce::Identifier& n) noexcept
        : Expression (l), function (f), name (n) {}

    juce::var evaluate (const ExecutionScope&) const override;
    void evaluateOperand (const ExecutionScope&, Operand& result) const override;
    bool readNumber (const ExecutionScope&, valuekinds::Number& n) const override;
    void assignValue (const ExecutionScope&, const juce::var& v) const override;
    bool readIsSilent() const override { return true; }

    InlineFunction::Object* function;
    juce::Identifier name;
    NamedSlotLookup slot;
};

} // namespace taiv
