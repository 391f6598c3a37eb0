/*
 * Runs inline functions and the expressions that read their parameters and locals, and builds
 * their help text. A call node points the function's currentCall at itself, evaluates its
 * arguments into its own slots and executes the body; a call with ready values does the same
 * through the function's own call record. Inside the body, parameter reads go through currentCall,
 * while locals live in the function object. The reset at the end of a call is not reached when
 * something throws, so currentCall and the locals then stay as they were until a later reset.
 */
#include "scripting/engine/InlineFunction.h"
#include "scripting/engine/CallDepthGuard.h"
#include "core/ids/Typefaces.h"

namespace taiv
{

using IF = RO::InlineFunction;

juce::String IF::createDescriptionText (const juce::String& comment, const juce::Array<juce::Identifier>& parameterNames)
{
    juce::StringArray names;

    for (auto& p : parameterNames)
        names.add (p.toString());

    // The comment "Gain" with parameters a and b gives "Description: Gain", a line break, then
    // "Parameters: a, b". The styled version below spells out the same text piece by piece, so the
    // two have to change together.
    return "Description: " + comment + "\nParameters: " + names.joinIntoString (", ");
}

juce::AttributedString IF::createDescription (const juce::String& comment, const juce::Array<juce::Identifier>& parameterNames)
{
    juce::AttributedString s;
    s.setLineSpacing (0.0f);
    s.setJustification (juce::Justification::centredLeft);
    s.setWordWrap (juce::AttributedString::byWord);

    const juce::Colour black (0xff000000);
    const auto bold = Typefaces::getBoldFont (14.0f);

    s.append ("Description: ", bold, black);
    s.append (comment, Typefaces::getRegularFont (13.0f), black.withBrightness (0.2f));
    s.append ("\nParameters: ", bold, black);

    for (int i = 0; i < parameterNames.size(); ++i)
    {
        s.append (parameterNames[i].toString(), juce::Font ("Menlo", 14.0f, juce::Font::plain), juce::Colour (0xff00008b));

        // No separator after the last name: with two names only i = 0 adds one.
        if (i != parameterNames.size() - 1)
            s.append (", ", bold, black);
    }

    return s;
}

//==============================================================================
IF::Object::Object (const juce::Identifier& n, const juce::Array<juce::Identifier>& parameters)
    : name (n), parameterNames (parameters)
{
    juce::StringArray names;

    for (auto& p : parameterNames)
        names.add (p.toString());

    signatureText = name.toString() + "(" + names.joinIntoString (", ") + ")";
    // Uncounted, because a counted reference from the function's own record would keep the
    // function alive for good. The record sizes its slots from parameterNames, which must be
    // filled by now.
    ownCall = std::make_unique<FunctionCall> (SourceLocation(), this, false);
}

IF::Object::~Object()
{
    // The body's nodes hold plain pointers to this object, so they go first, while its members
    // still exist. Clearing the master reference makes weak references, such as those of the
    // debugger's value readers, return null.
    body.reset();
    ownCall.reset();
    masterReference.clear();
}

void IF::Object::resetCallState()
{
    for (auto& v : ownCall->argumentValues)
        v = juce::var::undefined();

    // Locals are voided in place, not removed, so their names and positions stay valid for lookups
    // by index.
    for (int i = 0; i < locals.size(); ++i)
        *locals.getVarPointerAt (i) = juce::var();

    currentCall = nullptr;
}

juce::var IF::Object::callWithValues (const ExecutionScope& s, const juce::var* values, int numValues)
{
    const ScriptCallDepthGuard depth (ownCall->location);

    // Checked before any call state changes, so a timeout here leaves nothing to reset.
    if (s.root->deadline.hasPassed())
        ownCall->location.throwError (ExecutionDeadline::timeoutMessage);

    currentCall = ownCall.get();

    // Slots from n on keep the undefined that construction or the last reset left. With 3
    // parameters, 2 values give n = 2 and slot 2 stays undefined; 5 values give n = 3 and the last
    // two are ignored.
    const int n = juce::jmin (numValues, ownCall->argumentCount);

    for (int i = 0; i < n; ++i)
        ownCall->argumentValues.getReference (i) = values[i];

    ExecutionResult r = ExecutionResult::Completed;

    if (body != nullptr)
        r = body->execute (s, &lastReturnValue);

    resetCallState();
    // lastReturnValue survives the reset and is not cleared between calls, so r decides whether it
    // belongs to this call.
    return r == ExecutionResult::ReturnHit ? lastReturnValue : juce::var::undefined();
}

juce::var IF::Object::createDebugScope() const
{
    // Without a running call the function's own record stands in, so every parameter name still
    // appears in "args".
    auto* call = currentCall != nullptr ? currentCall : ownCall.get();

    if (call == nullptr)
        return {};

    juce::DynamicObject::Ptr args (new juce::DynamicObject());

    for (int i = 0; i < parameterNames.size(); ++i)
        args->setProperty (parameterNames[i], juce::isPositiveAndBelow (i, call->argumentValues.size()) ? call->argumentValues[i] : juce::var());

    juce::DynamicObject::Ptr l (new juce::DynamicObject());

    for (auto& nv : locals)
        l->setProperty (nv.name, nv.value);

    juce::DynamicObject::Ptr scope (new juce::DynamicObject());
    scope->setProperty ("args", juce::var (args.get()));
    scope->setProperty ("locals", juce::var (l.get()));
    return juce::var (scope.get());
}

//==============================================================================
IF::FunctionCall::FunctionCall (const SourceLocation& l, Object* f, bool counted)
    : Expression (l),
      functionReference (counted ? f : nullptr),
      function (f),
      argumentCount (f->parameterNames.size())
{
    // Sized once here, so that evaluate() can write through getReference() without growing the
    // array.
    argumentValues.insertMultiple (0, juce::var::undefined(), argumentCount);
}

juce::var IF::FunctionCall::evaluate (const ExecutionScope& s) const
{
    const ScriptCallDepthGuard depth (location);

    if (s.root->deadline.hasPassed())
        location.throwError (ExecutionDeadline::timeoutMessage);

    auto* f = function;
    f->currentCall = const_cast<FunctionCall*> (this);

    ExecutionResult r = ExecutionResult::Completed;

    try
    {
        // Needs at least argumentCount expressions, as each one is dereferenced unchecked. They
        // are evaluated in the caller's scope, which the body then shares.
        for (int i = 0; i < argumentCount; ++i)
            argumentValues.getReference (i) = argumentExpressions[i]->evaluate (s);

        if (f->body != nullptr)
            r = f->body->execute (s, &returnSlot);
    }
    catch (Breakpoint& bp)
    {
        // The innermost inline call fills in the scope, before its state is lost. Inline calls
        // further out find it set and pass the breakpoint on unchanged.
        if (bp.localScope == nullptr)
        {
            // The scope is made here and owned by this value alone until handed on.
            const auto scope = f->createDebugScope();

            if (auto* o = scope.getDynamicObject())
                bp.localScope = o;
        }

        throw;
    }

    if (f->currentCall == this)
        f->resetCallState();

    f->lastReturnValue = returnSlot;

    // resetCallState() clears only the slots of the function's own record. This node clears its
    // own, so that it does not hold on to argument objects until its next call.
    for (auto& v : argumentValues)
        v = juce::var();

    return r == ExecutionResult::ReturnHit ? returnSlot : juce::var::undefined();
}

RO::Statement* IF::FunctionCall::childAt (int i) const
{
    return juce::isPositiveAndBelow (i, argumentExpressions.size()) ? argumentExpressions[i] : nullptr;
}

bool IF::FunctionCall::swapChild (StatementPtr& holder, Statement* oldChild)
{
    auto index = argumentExpressions.indexOf (dynamic_cast<Expression*> (oldChild));
    auto* replacement = dynamic_cast<Expression*> (holder.get());

    if (oldChild == nullptr || index == -1 || replacement == nullptr)
        return false;

    // Ownership is exchanged: the array takes the replacement and the holder ends up with the old
    // expression. For [a, b, c] and index 1, removing b leaves [a, c] and inserting r gives [a, r,
    // c], so argument positions do not shift. A refused swap above leaves both sides untouched.
    holder.release();
    holder.reset (argumentExpressions.removeAndReturn (index));
    argumentExpressions.insert (index, replacement);
    return true;
}

//==============================================================================
juce::var IF::ParameterReference::evaluate (const ExecutionScope&) const
{
    auto* call = function->currentCall;

    if (call == nullptr)
        location.throwError ("Accessing parameter reference outside the function call");

    return juce::isPositiveAndBelow (index, call->argumentValues.size()) ? call->argumentValues[index] : juce::var();
}

void IF::ParameterReference::evaluateOperand (const ExecutionScope&, Operand& result) const
{
    auto* call = function->currentCall;

    if (call == nullptr)
        location.throwError ("Accessing parameter reference outside the function call");

    // Passes the slot by reference, where evaluate() returns a copy. An index without a slot
    // leaves the result as the caller supplied it.
    if (juce::isPositiveAndBelow (index, call->argumentValues.size()))
        result.setFrom (call->argumentValues.getReference (index));
}

bool IF::ParameterReference::readNumber (const ExecutionScope&, valuekinds::Number& n) const
{
    // Outside a call the evaluation raises the error.
    auto* call = function->currentCall;

    if (call == nullptr)
        return false;

    if (juce::isPositiveAndBelow (index, call->argumentValues.size()))
        return valuekinds::decodeNumber (call->argumentValues.getReference (index), n);

    // An index without a slot still counts as read and yields a default Number; false would send
    // the caller to the full evaluation.
    n = {};
    return true;
}

juce::var RO::LocalReference::evaluate (const ExecutionScope&) const
{
    // A name not yet in the function's locals reads as void and raises no error.
    if (auto* v = slot.find (function->locals, name))
        return *v;

    return {};
}

void RO::LocalReference::evaluateOperand (const ExecutionScope&, Operand& result) const
{
    if (auto* v = slot.find (function->locals, name))
        result.setFrom (*v);
}

bool RO::LocalReference::readNumber (const ExecutionScope&, valuekinds::Number& n) const
{
    if (auto* v = slot.find (function->locals, name))
        return valuekinds::decodeNumber (*v, n);

    n = {};
    return true;
}

void RO::LocalReference::assignValue (const ExecutionScope&, const juce::var& v) const
{
    slot.set (function->locals, name, v);
}

} // namespace taiv
