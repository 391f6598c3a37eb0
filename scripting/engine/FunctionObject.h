#pragma once

#include "core/util/JsonParser.h"
#include "scripting/engine/References.h"
#include "scripting/engine/CyclicReferenceCheck.h"
#include "scripting/engine/SelfContainedCode.h"

#include <atomic>
#include <vector>

namespace taiv
{

/** A call `f(...)`: of a script function, an inline function, a method of a
    script API object, a native method held in a value, a method of the
    built-in classes, or one of the array methods that take a callback.
    Evaluated on the script's thread; only the first evaluation writes the
    resolution fields. */
struct RO::FunctionCall : public Expression
{
    static constexpr int MaxValueCallArguments = 16;

    FunctionCall (const SourceLocation& l, ExpPtr& f) noexcept : Expression (l), callee (std::move (f)) {}

    juce::var evaluate (const ExecutionScope& s) const override;
    Statement* childAt (int i) const override;
    bool swapChild (StatementPtr& holder, Statement* oldChild) override;

    ExpPtr callee;
    std::vector<ExpPtr> arguments;

    mutable bool resolved = false;
    mutable bool callsApiMethod = false;
    mutable ConstScriptingObject* apiObject = nullptr;
    mutable int apiArgumentCount = -1;
    mutable int apiMethodIndex = -1;

    /** The callee as a member access, found on the first evaluation. */
    mutable DotOperator* dotCallee = nullptr;

    /** The callee as a constant, found on the first evaluation: its value
        cannot change while the call runs, so the call borrows it. */
    mutable ConstReference* constantCallee = nullptr;

    /** The callee as a plain name, found on the first evaluation. */
    mutable UnqualifiedName* nameCallee = nullptr;

    /** True when evaluating the arguments only reads (see selfcontained). */
    bool argumentsOnlyRead() const
    {
        const auto bits = argumentTraits.get();
        return bits >= 0 ? bits != 0 : examineArguments();
    }

private:
    selfcontained::CachedTraits argumentTraits;
    bool examineArguments() const;

    void findCalleeKind() const;

    /** The script function that a constant or plain-name callee holds where
        it is stored, without a reference of the call's own; null for other
        callees and values. */
    const FunctionObject* storedFunction (const ExecutionScope& s) const;

    /** Calls a self-contained function on borrowed references when the
        arguments only read and its spare scope object is free; false
        (nothing evaluated) otherwise. `thisValue` is null for a call
        without a receiver, whose this-value is the caller's scope object. */
    bool callSelfContained (const ExecutionScope& s, const FunctionObject& function, juce::var* thisValue, juce::var& result) const;

    juce::var evaluateUnchecked (const ExecutionScope& s) const;
    void resolveOnFirstCall (const ExecutionScope& s) const;
    juce::var callApiMethod (const ExecutionScope& s, ApiClass& api, int index, int count) const;
    juce::var callInline (const ExecutionScope& s, const juce::var& function) const;
    juce::var invokeFunctionValue (const ExecutionScope& s, const juce::var& function, juce::var thisValue) const;
    juce::var invokeScriptFunction (const ExecutionScope& s, const FunctionObject& function, juce::var& thisValue) const;
    juce::var findMethod (const ExecutionScope& s, const juce::var& target, const juce::Identifier& name, bool& answersItself) const;
};

/** A script function made by a function literal or definition. Each call
    gets its own scope object holding the parameters and `this`, so one
    function may run recursively and on several threads at once. */
class RO::FunctionObject final : public juce::DynamicObject,
                                 public DebugableObject,
                                 public CyclicReferenceCheckBase,
                                 public json::HasNoJsonText
{
public:
    FunctionObject();
    ~FunctionObject() override;

    /** The function object a value holds, or null. */
    static FunctionObject* fromVar (const juce::var& v) noexcept;

    /** Runs the body with the arguments' this-object in a scope below `callerScope`. */
    juce::var invoke (const ExecutionScope& callerScope, const juce::var::NativeFunctionArgs& args) const;

    /** The same call with values that the caller gives up: they are moved
        into the call's scope object instead of copied. */
    juce::var invokeTaking (const ExecutionScope& callerScope, juce::var& thisValue, juce::var* args, int numArgs) const;

    /** The call of a call node when the function's spare scope object is
        free: the this-value is taken over and at most `maxArguments`
        argument expressions are evaluated in the caller's scope straight
        into the parameter slots. False (nothing evaluated) otherwise. */
    bool invokeInPlace (const ExecutionScope& callerScope, juce::var& thisValue, const std::vector<ExpPtr>& arguments,
                        int maxArguments, juce::var& result) const;

    /** What the body does, examined once (again after a tree changed). */
    selfcontained::BodyTraits getBodyTraits() const
    {
        const auto bits = bodyTraits.get();
        return bits >= 0 ? selfcontained::BodyTraits { (bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0 } : examineBody();
    }

    /** The call of a self-contained body (see selfcontained) in the spare
        scope object, when that is free: the caller keeps the function and
        the this-value alive, so the call counts no reference to either.
        The this-value is stored only when the body names `this`: taken
        from `thisValue`, or the caller's scope object when that is null.
        False (nothing evaluated) when the spare is taken. */
    bool invokeSelfContained (const ExecutionScope& callerScope, juce::var* thisValue, selfcontained::BodyTraits traits,
                              const std::vector<ExpPtr>& arguments, int maxArguments, juce::var& result) const;

    /** A new function with its own body, parsed again from the source text. */
    juce::DynamicObject::Ptr clone() override;
    void writeAsJSON (juce::OutputStream& out, int indentLevel, bool allOnOneLine, int maximumDecimalPlaces) override;

    // Debugger
    juce::Identifier getObjectName() const override { return "Function"; }
    juce::String getDebugValue() const override { return {}; }
    juce::String getDebugName() const override { return signatureText; }
    juce::String getDebugDataType() const override { return "function"; }
    Location getLocation() const override { return { locationName, locationOffset }; }
    int getNumChildElements() const override;
    juce::ReferenceCountedObjectPtr<DebugInformationBase> getChildElement (int index) override;

    /** Help text: the documentation comment and the parameter list, as inline functions give it. */
    juce::String getDescriptionText() const;

    // Reference check
    void prepareCyclicReferenceCheck() override { referenceCheckArmed = true; }
    bool checkCyclicReferences (ReferenceCheckState& state, const juce::Identifier& id) override;

    juce::Array<juce::Identifier> parameterNames;
    StatementPtr body;
    juce::String sourceText;
    juce::String signatureText;
    juce::String commentText;
    juce::String locationName;
    int locationOffset = 0;
    juce::var capturedScope;
    juce::DynamicObject::Ptr debugScope;
    bool referenceCheckArmed = false;

    /** The root data a copy is parsed against; set by whoever makes the function. */
    juce::WeakReference<JavascriptNamespace> rootData;

    using Ptr = juce::ReferenceCountedObjectPtr<FunctionObject>;

private:
    /** The scope object of a call, with one reference held by the call. */
    struct CallScope
    {
        juce::DynamicObject* object;
        bool isSpare;   // the call holds the function's spare slot
    };

    /** Makes or reuses the scope object of a call: "this" and the
        parameters, in that order. `takeValues` moves the values out of
        their holders. */
    CallScope takeCallScope (const juce::var& thisValue, const juce::var* args, int numArgs, bool takeValues) const;

    /** Ends a call's scope object: kept as the spare for the next call when
        nothing else refers to it, otherwise it loses "this" and is dropped. */
    void releaseCallScope (CallScope callScope) const;

    /** Runs the body in a scope of the call's object, then releases that. */
    juce::var run (const ExecutionScope& callerScope, CallScope callScope) const;

    /** The spare scope object, claimed for one call; null when another call
        holds it or there is none yet. */
    juce::DynamicObject* claimSpare() const;

    /** Keeps a claimed scope object that nothing else refers to as the
        spare: its own variables go, and so do the values it held, as if it
        were dropped; numbers stay for the next call to overwrite. */
    void keepAsSpare (juce::DynamicObject& o) const;

    /** Evaluates at most `maxArguments` argument expressions into the
        parameter slots of a claimed scope object. */
    void passArguments (const ExecutionScope& callerScope, juce::DynamicObject& o, const std::vector<ExpPtr>& arguments,
                        int maxArguments) const;

    /** Hands back the spare after a self-contained call whose this-value is
        gone from it: as keepAsSpare, over the parameters only when the
        body declared no variables. */
    void releaseSelfContained (juce::DynamicObject& o) const;

    selfcontained::CachedTraits bodyTraits;
    selfcontained::BodyTraits examineBody() const;

    /** One scope object kept between calls, so that a call that does not
        recurse allocates nothing; a recursive or concurrent call makes its
        own. Only the call that set `spareInUse` touches `spareCallScope`. */
    mutable std::atomic<bool> spareInUse { false };
    mutable juce::DynamicObject* spareCallScope = nullptr;

    JUCE_DECLARE_WEAK_REFERENCEABLE (FunctionObject)
};

/** The array methods that call back into a script function. */
struct RO::ArrayCallbackMethods
{
    enum class Kind { Find, Some, Map, Filter };

    /** The kind for a member name, false when it is none of the four. */
    static bool getKind (const juce::Identifier& name, Kind& kind);

    static juce::var run (Kind kind, const juce::var::NativeFunctionArgs& args, const ExecutionScope& callerScope);

    static juce::var callArrayCallback (const juce::var& function, const juce::var::NativeFunctionArgs& args,
                                        const ExecutionScope& callerScope, juce::DynamicObject* scopeObject);
};

} // namespace taiv
