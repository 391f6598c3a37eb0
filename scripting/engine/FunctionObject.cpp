/*
 * Evaluates script calls, runs the script functions they reach and provides the array methods that
 * take a callback. A call goes from evaluate() to evaluateUnchecked(), which tries a bound API
 * method, then the members of a receiver, then a plain callee. A function body runs on a scope
 * object whose first property is "this", followed by the parameters in order; the code addresses
 * these slots by position. Each function keeps one such object as a spare, guarded by spareInUse:
 * claim the flag before touching the spare and clear it after the last write. The in-place routes
 * return false before they evaluate an argument, so their callers can fall back without evaluating
 * it twice.
 */
#include "scripting/engine/FunctionObject.h"
#include "scripting/engine/InlineFunction.h"
#include "scripting/engine/InlineFunctionCalls.h"
#include "scripting/engine/CallDepthGuard.h"
#include "scripting/engine/Parser.h"
#include "script_objects/DebugInformation.h"

#include <algorithm>
#include <typeinfo>

namespace taiv
{

using FC = RO::FunctionCall;

//==============================================================================
RO::Statement* FC::childAt (int i) const
{
    // Child 0 is the callee, so argument k is child k + 1: childAt (2) gives arguments[1].
    if (i == 0)
        return callee.get();

    // An index past the last argument, or a negative one, gives null.
    return juce::isPositiveAndBelow (i - 1, (int) arguments.size()) ? arguments[(size_t) (i - 1)].get() : nullptr;
}

bool FC::swapChild (StatementPtr& holder, Statement* oldChild)
{
    if (swapIf (callee, holder, oldChild))
    {
        // The kind pointers point at the node held by callee, so after a swap they have to be
        // found again; otherwise calls would go on using the node that was replaced.
        findCalleeKind();
        return true;
    }

    for (auto& a : arguments)
        if (swapIf (a, holder, oldChild))
            return true;

    return false;
}

// Guards the call with the depth check and the time limit, then leaves the work to
// evaluateUnchecked(). The guard lives until the result is there, so calls nested in the arguments
// or the body count as deeper ones.
juce::var FC::evaluate (const ExecutionScope& s) const
{
    const ScriptCallDepthGuard depth (location);

    if (s.root->deadline.hasPassed())
        location.throwError (ExecutionDeadline::timeoutMessage);

    // The code below throws plain strings, which carry no position. They become errors at this
    // call's location here; exceptions of other types pass through unchanged.
    try
    {
        return evaluateUnchecked (s);
    }
    catch (const juce::String& message)
    {
        location.throwError (message);
    }
}

static juce::String mismatchText (int given, int registered)
{
    return "argument amount mismatch: " + juce::String (given) + ", Expected: " + juce::String (registered);
}

// Stores the results of the casts, so that a later call tests a pointer instead of casting the
// callee again.
void FC::findCalleeKind() const
{
    dotCallee = dynamic_cast<DotOperator*> (callee.get());
    constantCallee = dynamic_cast<ConstReference*> (callee.get());
    nameCallee = dynamic_cast<UnqualifiedName*> (callee.get());
}

// Stores the answer as 1 or 0 so the argument trees need not be walked for each call. With no
// arguments the answer is true, as all_of over an empty range is.
bool FC::examineArguments() const
{
    const bool onlyRead = std::all_of (arguments.begin(), arguments.end(), [] (auto& a) { return selfcontained::readsOnly (a.get()); });
    argumentTraits.set (onlyRead ? 1 : 0);
    return onlyRead;
}

// Binds a call of the form constant.method to its API object, method index and argument count, so
// later calls skip the lookup by name. Calls of another form just get their callee kind and take
// the general path.
void FC::resolveOnFirstCall (const ExecutionScope& s) const
{
    // Set before anything can throw, so the lookup is tried once even when it fails.
    resolved = true;
    findCalleeKind();
    auto* dot = dotCallee;

    if (dot == nullptr || dynamic_cast<ConstReference*> (dot->parent.get()) == nullptr)
        return;

    auto p = dot->parent->evaluate (s);
    auto* api = dynamic_cast<ConstScriptingObject*> (p.getObject());

    // The constant holds something other than an API object. callsApiMethod stays as it was, and
    // evaluateUnchecked() treats the callee as an ordinary member.
    if (api == nullptr)
        return;

    apiObject = api;

    int index = -1, count = -1;
    api->findFunction (dot->child, index, count);
    apiMethodIndex = index;
    apiArgumentCount = count;
    callsApiMethod = true;

    if (index == -1)
        throw juce::String ("function not found");

    if ((int) arguments.size() != count)
        throw mismatchText ((int) arguments.size(), count);
}

// Evaluates the arguments from left to right into a fixed buffer on the stack and calls the method
// by index. Arguments beyond MaxArguments are still evaluated for their effects, but their values
// are dropped.
juce::var FC::callApiMethod (const ExecutionScope& s, ApiClass& api, int index, int count) const
{
    juce::var args[ApiClass::MaxArguments];

    for (size_t i = 0; i < arguments.size(); ++i)
    {
        auto v = arguments[i]->evaluate (s);

        if (i < (size_t) ApiClass::MaxArguments)
            args[i] = std::move (v);
    }

    // A bound call whose method was not found threw on its first evaluation; later ones arrive
    // here with index -1, evaluate their arguments and give an empty value.
    if (index == -1)
        return {};

    return api.callFunction (index, args, count);
}

// Evaluates the arguments in the caller's scope before the inline function is entered, and passes
// on how many values the buffer received.
juce::var FC::callInline (const ExecutionScope& s, const juce::var& function) const
{
    juce::var args[ApiClass::MaxArguments];
    int numArgs = 0;

    for (auto& a : arguments)
    {
        auto v = a->evaluate (s);

        // Values beyond the fixed buffer are evaluated and dropped.
        if (numArgs < ApiClass::MaxArguments)
            args[numArgs++] = std::move (v);
    }

    return inlinecalls::callDynamic (s, function, args, numArgs);
}

// Looks for a member in this order: the object's own properties, its prototype chain, a method the
// object answers itself, then the root's String or Array class, and last its Object class. The
// value is returned as a copy, which holds a reference to the function while it runs. A name found
// nowhere is an error.
juce::var FC::findMethod (const ExecutionScope& s, const juce::var& target, const juce::Identifier& name, bool& answersItself) const
{
    static const juce::Identifier prototypeId ("prototype");
    answersItself = false;

    if (auto* o = target.getDynamicObject())
    {
        if (auto* v = o->getProperties().getVarPointer (name))
            return *v;

        // The walk ends at a chain that comes back to an object already seen.
        // A second walk from the start at half the pace meets the first inside
        // such a loop once the first went all the way round it: no list of
        // what was passed, which an audio thread could not grow.
        juce::DynamicObject* behind = o;
        // For o -> A -> B -> A, the passes see A with behind at o, then B, after which behind
        // moves to A, then A again, which equals behind and ends the walk. A and B have both been
        // searched by then.
        bool behindSteps = false;
        auto proto = o->getProperty (prototypeId);

        while (auto* p = proto.getDynamicObject())
        {
            if (p == behind)
                break;

            if (auto* v = p->getProperties().getVarPointer (name))
                return *v;

            if (behindSteps)
                behind = behind->getProperty (prototypeId).getDynamicObject();

            behindSteps = ! behindSteps;
            proto = p->getProperty (prototypeId);
        }

        // The properties were searched above, so this serves objects that answer hasMethod() by
        // other means than a stored property.
        if (o->hasMethod (name))
        {
            // The empty value returned here is no failure: invokeFunctionValue() finds that it is
            // no function and invokes the method on the object by name.
            answersItself = true;
            return {};
        }
    }

    static const juce::Identifier stringClass ("String"), arrayClass ("Array"), objectClass ("Object");

    // Searches one class object stored in the root under the given name. A root without that class
    // is treated like a class without the member.
    auto lookIn = [&] (const juce::Identifier& className, juce::var& found)
    {
        if (auto* c = s.root->getProperty (className).getDynamicObject())
        {
            if (auto* v = c->getProperties().getVarPointer (name))
            {
                found = *v;
                return true;
            }
        }

        return false;
    };

    juce::var found;

    // A member missing from String or Array does not end the search; it goes on to Object below.
    if (target.isString() && lookIn (stringClass, found))
        return found;

    if (target.isArray() && lookIn (arrayClass, found))
        return found;

    // Not tied to a type: numbers and undefined values reach the members of Object too.
    if (lookIn (objectClass, found))
        return found;

    throw "Unknown function '" + name.toString() + "'";
}

namespace
{
    /** Argument values on the stack, constructed only as far as they are used. */
    template <int Capacity>
    struct ArgumentBuffer
    {
        ArgumentBuffer() = default;
        // Destroys just the values that were constructed. If the third argument throws, size is 2
        // and two values are destroyed; the rest of the storage is raw bytes.
        ~ArgumentBuffer()
        {
            for (int i = 0; i < size; ++i)
                data()[i].~var();
        }

        juce::var* data() noexcept { return reinterpret_cast<juce::var*> (storage); }
        // size grows after the construction, so the destructor cannot meet a slot that holds no
        // value yet. The caller has to check the capacity first.
        void add (juce::var&& v) { new (data() + size) juce::var (std::move (v)); ++size; }

        // Raw bytes with the alignment of a var, because the values are built in place.
        alignas (juce::var) unsigned char storage[Capacity * sizeof (juce::var)];
        int size = 0;

        JUCE_DECLARE_NON_COPYABLE (ArgumentBuffer)
    };

    /** The values of the arguments, as many as the buffer holds. */
    template <int Capacity>
    void evaluateArguments (const RO::ExecutionScope& s, const std::vector<RO::ExpPtr>& arguments, ArgumentBuffer<Capacity>& values)
    {
        for (auto& a : arguments)
        {
            // Unlike in callApiMethod(), arguments beyond the capacity are not evaluated at all.
            if (values.size == Capacity)
                break;

            values.add (a->evaluate (s));
        }
    }
}

// Runs a script function with arguments still to be evaluated. thisValue may be moved from, so
// callers must not read it afterwards.
juce::var FC::invokeScriptFunction (const ExecutionScope& s, const FunctionObject& fo, juce::var& thisValue) const
{
    // The usual case: the arguments go straight into the function's spare scope object.
    juce::var result;

    // False means there was no spare to claim: this is the function's first call, or the spare is
    // busy, as in a recursive call. Neither thisValue nor the arguments have been touched then.
    if (fo.invokeInPlace (s, thisValue, arguments, MaxValueCallArguments, result))
        return result;

    ArgumentBuffer<MaxValueCallArguments> values;
    evaluateArguments (s, arguments, values);

    // The function takes over the evaluated values; nothing else sees them.
    return fo.invokeTaking (s, thisValue, values.data(), values.size);
}

// Finds the function where the callee is stored, without copying the var and so without changing a
// reference count. The pointer is borrowed: the caller has to make sure that the storage keeps the
// function alive. Null sends the call to the general evaluation.
forcedinline const RO::FunctionObject* FC::storedFunction (const ExecutionScope& s) const
{
    if (auto* name = nameCallee)
    {
        auto* stored = name->findInScopes (s);
        return stored != nullptr ? FunctionObject::fromVar (*stored) : nullptr;
    }

    if (auto* constant = constantCallee; constant != nullptr && juce::isPositiveAndBelow (constant->index, (int) constant->ns->constObjects.size()))
        return FunctionObject::fromVar (constant->ns->constObjects.getValueAt (constant->index));

    return nullptr;
}

// Takes the short route when neither the body nor the arguments can disturb the place the function
// is stored in. When it returns false, no argument was evaluated and thisValue is intact, so the
// caller can try another route.
forcedinline bool FC::callSelfContained (const ExecutionScope& s, const FunctionObject& function, juce::var* thisValue, juce::var& result) const
{
    const auto traits = function.getBodyTraits();

    return traits.selfContained && argumentsOnlyRead()
           && function.invokeSelfContained (s, thisValue, traits, arguments, MaxValueCallArguments, result);
}

// Calls a value that was found or evaluated: a script function first, then a native function, then
// a method that the receiver answers by name. thisValue is taken by value and so keeps the
// receiver alive during the call.
juce::var FC::invokeFunctionValue (const ExecutionScope& s, const juce::var& function, juce::var thisValue) const
{
    if (auto* fo = FunctionObject::fromVar (function))
        return invokeScriptFunction (s, *fo, thisValue);

    ArgumentBuffer<MaxValueCallArguments> values;
    evaluateArguments (s, arguments, values);

    const juce::var::NativeFunctionArgs args (thisValue, values.data(), values.size);

    if (function.isMethod())
        if (auto f = function.getNativeFunction())
            return f (args);

    // This is where an empty value from findMethod() ends up when the object answers the method
    // itself.
    if (auto* dot = dotCallee)
        if (auto* o = thisValue.getDynamicObject())
            if (o->hasMethod (dot->child))
                return o->invokeMethod (dot->child, args);

    throw juce::String ("This expression is not a function!");
}

// Chooses the route of the call. The order matters: a route further up hides the ones below it for
// the same callee.
juce::var FC::evaluateUnchecked (const ExecutionScope& s) const
{
    if (! resolved)
        resolveOnFirstCall (s);

    if (callsApiMethod)
        return callApiMethod (s, *apiObject, apiMethodIndex, apiArgumentCount);

    if (auto* dot = dotCallee)
    {
        // Evaluated once and then used by the routes below; evaluating the parent again would
        // repeat its side effects.
        auto thisValue = dot->parent->evaluate (s);

        // The parent may yield a different object next time, so the method is looked up on each
        // call here, unlike in a call bound by resolveOnFirstCall().
        if (auto* api = dynamic_cast<ConstScriptingObject*> (thisValue.getObject()))
        {
            int index = -1, count = -1;
            api->findFunction (dot->child, index, count);
            apiMethodIndex = index;
            apiArgumentCount = count;

            if (index == -1)
                throw juce::String ("function not found");

            if ((int) arguments.size() != count)
                throw mismatchText ((int) arguments.size(), count);

            return callApiMethod (s, *api, index, count);
        }

        if (auto* o = thisValue.getDynamicObject())
        {
            // A script function that is not self-contained falls through to findMethod(), which
            // finds the same property again but returns a copy that holds a reference.
            if (auto* v = o->getProperties().getVarPointer (dot->child))
            {
                // The receiver, held by thisValue, keeps its own function.
                if (auto* fo = FunctionObject::fromVar (*v))
                {
                    juce::var result;

                    if (callSelfContained (s, *fo, &thisValue, result))
                        return result;
                }
                else if (inlinecalls::isInlineFunction (*v))
                {
                    // Evaluating the arguments may overwrite or remove the property v points at,
                    // so the call works on a copy.
                    const juce::var function (*v);
                    return callInline (s, function);
                }
            }
        }

        ArrayCallbackMethods::Kind kind;

        // Tested before findMethod(), so on arrays these names are served here even if the
        // script's Array class has members of the same name. An object's own properties do not
        // come into it, as an array is no dynamic object.
        if (thisValue.isArray() && ArrayCallbackMethods::getKind (dot->child, kind))
        {
            juce::Array<juce::var> values;

            for (auto& a : arguments)
                values.add (a->evaluate (s));

            return ArrayCallbackMethods::run (kind, juce::var::NativeFunctionArgs (thisValue, values.begin(), values.size()), s);
        }

        bool answersItself = false;
        auto function = findMethod (s, thisValue, dot->child, answersItself);
        return invokeFunctionValue (s, function, std::move (thisValue));
    }

    // Where the callee is stored keeps the function alive for as long as
    // nothing writes there: a constant for as long as the script exists, a
    // variable while a self-contained function runs.
    if (auto* fo = storedFunction (s))
    {
        juce::var result;

        if (callSelfContained (s, *fo, nullptr, result))
            return result;

        // A variable may be written while the function runs, so then the
        // call holds a reference of its own.
        juce::var thisValue (s.scopeObject);

        if (constantCallee != nullptr)
            return invokeScriptFunction (s, *fo, thisValue);

        const juce::var held (const_cast<FunctionObject*> (fo));
        return invokeScriptFunction (s, *fo, thisValue);
    }

    // Reached when the callee is no directly stored script function, for example the result of
    // another call. The local var keeps the function alive until the call returns.
    auto function = callee->evaluate (s);

    if (FunctionObject::fromVar (function) == nullptr && inlinecalls::isInlineFunction (function))
        return callInline (s, function);

    // A call without a receiver gets the caller's scope object as "this".
    return invokeFunctionValue (s, function, juce::var (s.scopeObject));
}

//==============================================================================
RO::FunctionObject::FunctionObject() = default;

RO::FunctionObject::~FunctionObject()
{
    // The spare is held by a raw pointer with the reference counted by hand in takeCallScope(), so
    // it has to be given back by hand too.
    if (spareCallScope != nullptr)
        spareCallScope->decReferenceCount();

    // Clears the weak references, so a value function handed out by getChildElement() sees null
    // instead of a deleted object.
    masterReference.clear();
}

// Gives null for values that hold no object and also for objects of a class derived from
// FunctionObject, since the type has to match exactly.
RO::FunctionObject* RO::FunctionObject::fromVar (const juce::var& v) noexcept
{
    // An exact type test: much cheaper than a cast through the object's bases.
    if (auto* o = valuekinds::objectOf (v))
        if (typeid (*o) == typeid (FunctionObject))
            return static_cast<FunctionObject*> (o);

    return nullptr;
}

static const juce::Identifier& thisIdentifier()
{
    static const juce::Identifier thisId ("this");
    return thisId;
}

// Provides the scope object for one call, filled with "this" and the parameters. With takeValues
// the source values may be moved out, so the caller must own them. Each result has to go to
// releaseCallScope() once, which run() takes care of.
RO::FunctionObject::CallScope RO::FunctionObject::takeCallScope (const juce::var& thisValue, const juce::var* args, int numArgs, bool takeValues) const
{
    const auto& thisId = thisIdentifier();
    const int numParameters = parameterNames.size();

    auto store = [takeValues] (juce::var& target, const juce::var& source)
    {
        if (takeValues)
            target = std::move (const_cast<juce::var&> (source));
        else
            target = source;
    };

    // The acquire pairs with the release that clears the flag, so the new owner sees the slots as
    // the previous call left them. If the flag was already set, another call has the spare and
    // this one builds its own object.
    const bool claimed = ! spareInUse.exchange (true, std::memory_order_acquire);

    if (claimed && spareCallScope != nullptr)
    {
        // Handed back with "this" and the parameters in this order.
        auto* o = spareCallScope;
        // Writes the slots directly, without a lookup by name: "this" is slot 0 and parameter i is
        // slot i + 1. For parameters (a, b) and one argument, a receives it in slot 1 and slot 2
        // becomes undefined.
        auto* values = const_cast<juce::NamedValueSet::NamedValue*> (o->getProperties().begin());
        store (values[0].value, thisValue);

        for (int i = 0; i < numParameters; ++i)
        {
            if (i < numArgs)
                store (values[i + 1].value, args[i]);
            else
                values[i + 1].value = juce::var::undefined();
        }

        return { o, true };
    }

    auto* o = new juce::DynamicObject();
    // This reference belongs to the call. releaseCallScope() either leaves it with the spare or
    // drops it.
    o->incReferenceCount();
    // "this" has to be set first and the parameters in order, since that creates the layout the
    // spare is later addressed by.
    o->setProperty (thisId, thisValue);

    for (int i = 0; i < numParameters; ++i)
        o->setProperty (parameterNames.getReference (i), i < numArgs ? args[i] : juce::var::undefined());

    // If the flag was claimed but no spare existed, this object becomes the spare when the call
    // ends. An unclaimed one is dropped.
    return { o, claimed };
}

// Ends a call that ran on this scope object: the object becomes the spare for the next call, or
// loses the call's reference.
void RO::FunctionObject::releaseCallScope (CallScope callScope) const
{
    auto* o = callScope.object;
    const auto& thisId = thisIdentifier();
    auto& properties = o->getProperties();
    const int numParameters = parameterNames.size();

    auto numProperties = [&properties] { return (int) (properties.end() - properties.begin()); };

    // Only an object that nothing else refers to can serve the next call;
    // its variables go, and so do the values it held, as if it were dropped.
    auto isReusable = [&]
    {
        // A count above 1 means something still refers to the scope, such as a closure, and it
        // must keep its variables. Too few properties mean the slots do not match the parameters:
        // two parameters of the same name share one property, so such an object is not kept.
        if (o->getReferenceCount() != 1 || numProperties() < numParameters + 1)
            return false;

        auto* values = properties.begin();

        if (values[0].name != thisId)
            return false;

        // The body may have removed and added properties, so matching the number is not enough;
        // the names have to be in their slots as well.
        for (int i = 0; i < numParameters; ++i)
            if (values[i + 1].name != parameterNames.getReference (i))
                return false;

        return true;
    };

    if (callScope.isSpare && isReusable())
    {
        // Has to come before keepAsSpare(), which clears the flag: from then on another thread may
        // claim the spare.
        spareCallScope = o;
        keepAsSpare (*o);
        return;
    }

    if (callScope.isSpare)
    {
        // The object is about to lose the function's reference, so the pointer must go before the
        // flag is cleared. The next call then builds a new spare.
        if (spareCallScope == o)
            spareCallScope = nullptr;

        spareInUse.store (false, std::memory_order_release);
    }

    // Something else may keep this scope alive; without "this" it does not also keep the receiver
    // alive.
    o->removeProperty (thisId);
    o->decReferenceCount();
}

// Strips a claimed scope object down to "this" and the parameters, empties them and makes it
// available again.
void RO::FunctionObject::keepAsSpare (juce::DynamicObject& o) const
{
    auto& properties = o.getProperties();
    const int numKept = parameterNames.size() + 1;

    // Removes from the back, so the kept slots do not move. With two parameters and five
    // properties, numKept is 3 and the properties at index 4 and 3 go.
    for (int n = (int) (properties.end() - properties.begin()); n > numKept; --n)
        properties.remove (properties.getName (n - 1));

    // Numbers hold nothing; the next call overwrites them.
    for (auto& nv : properties)
        if (! valuekinds::holdsNumber (nv.value))
            const_cast<juce::var&> (nv.value) = juce::var();

    // Comes after the last write to the object; cleared earlier, a call on another thread could
    // fill slots that are still being emptied here.
    spareInUse.store (false, std::memory_order_release);
}

// Executes the body on a scope object from takeCallScope(). The Release object hands it back even
// when the body throws. A function without a body gives an empty value.
juce::var RO::FunctionObject::run (const ExecutionScope& callerScope, CallScope callScope) const
{
    struct Release
    {
        ~Release() { function.releaseCallScope (callScope); }

        const FunctionObject& function;
        CallScope callScope;
    } release { *this, callScope };

    juce::var result;

    if (body != nullptr)
    {
        const ExecutionScope scope (&callerScope, callerScope.root, callScope.object);
        body->execute (scope, &result);
    }

    return result;
}

// Claims the spare if it exists and is free. On null the flag is not held by this call.
forcedinline juce::DynamicObject* RO::FunctionObject::claimSpare() const
{
    if (spareInUse.exchange (true, std::memory_order_acquire))
        return nullptr;

    auto* o = spareCallScope;

    // Hands the flag back, so that takeCallScope() can claim it in the fallback and create the
    // first spare.
    if (o == nullptr)
        spareInUse.store (false, std::memory_order_release);

    return o;
}

// Evaluates the arguments in the caller's scope straight into the parameter slots of a claimed
// spare. In f (f (1)) the inner call finds the spare claimed by the outer one and runs on an
// object of its own, so it cannot overwrite these slots.
void RO::FunctionObject::passArguments (const ExecutionScope& callerScope, juce::DynamicObject& o, const std::vector<ExpPtr>& arguments,
                                        int maxArguments) const
{
    auto* values = const_cast<juce::NamedValueSet::NamedValue*> (o.getProperties().begin());
    const int numParameters = parameterNames.size();
    const int numArguments = juce::jmin ((int) arguments.size(), maxArguments);

    for (int i = 0; i < numArguments; ++i)
    {
        if (i < numParameters)
        {
            Operand v;
            arguments[(size_t) i]->evaluateOperand (callerScope, v);
            std::move (v).writeTo (values[i + 1].value);
        }
        else
        {
            // An argument without a parameter is evaluated for its effects alone. Those from
            // maxArguments on are not evaluated, just as in evaluateArguments().
            arguments[(size_t) i]->evaluate (callerScope);
        }
    }

    for (int i = numArguments; i < numParameters; ++i)
        values[i + 1].value = juce::var::undefined();
}

// Runs the function on its spare scope object, without a buffer for the arguments. Returns false
// with nothing evaluated or moved if the spare cannot be claimed.
bool RO::FunctionObject::invokeInPlace (const ExecutionScope& callerScope, juce::var& thisValue, const std::vector<ExpPtr>& arguments,
                                        int maxArguments, juce::var& result) const
{
    auto* o = claimSpare();

    if (o == nullptr)
        return false;

    // From here on the spare is released whatever happens, also when an
    // argument fails.
    struct Release
    {
        // Goes through the full check of releaseCallScope(), because this body may have captured
        // the scope or changed its properties.
        ~Release() { function.releaseCallScope ({ object, true }); }

        const FunctionObject& function;
        juce::DynamicObject* object;
    } release { *this, o };

    const_cast<juce::var&> (o->getProperties().begin()->value) = std::move (thisValue);
    passArguments (callerScope, *o, arguments, maxArguments);

    if (body != nullptr)
    {
        const ExecutionScope scope (&callerScope, callerScope.root, o);
        body->execute (scope, &result);
    }

    return true;
}

// Packs the traits into bits: 1 for selfContained, 2 for namesThis, 4 for plainBlock. A
// self-contained plain block that does not name "this" is stored as 5.
selfcontained::BodyTraits RO::FunctionObject::examineBody() const
{
    const auto t = selfcontained::examineBody (body.get(), parameterNames);
    bodyTraits.set ((t.selfContained ? 1 : 0) | (t.namesThis ? 2 : 0) | (t.plainBlock ? 4 : 0));
    return t;
}

// The shortest route, for bodies that examineBody() found to be self-contained. The traits must
// belong to this function, as they decide which checks and casts are left out. A null thisValue
// stands for the caller's scope object.
bool RO::FunctionObject::invokeSelfContained (const ExecutionScope& callerScope, juce::var* thisValue, selfcontained::BodyTraits traits,
                                              const std::vector<ExpPtr>& arguments, int maxArguments, juce::var& result) const
{
    auto* o = claimSpare();

    if (o == nullptr)
        return false;

    // Nothing the body runs can reach the scope object, so it stays the
    // spare with its layout unchanged.
    struct Release
    {
        ~Release()
        {
            // The this-value may hold the last reference to the function: it goes last.
            if (storedThis)
            {
                // Moving the value out empties the slot, and the local var is destroyed after the
                // release below. Dropping it earlier could delete the function whose members the
                // release still uses.
                const juce::var keptUntilReleased (std::move (thisSlot));
                function.releaseSelfContained (object);
            }
            else
            {
                function.releaseSelfContained (object);
            }
        }

        const FunctionObject& function;
        juce::DynamicObject& object;
        juce::var& thisSlot;
        bool storedThis;
    } release { *this, *o, const_cast<juce::var&> (o->getProperties().begin()->value), traits.namesThis };

    // A body that does not name "this" leaves slot 0 alone, which saves the reference counting.
    // The slot is filled after the Release object exists, so it is emptied even if an argument
    // throws.
    if (traits.namesThis)
        release.thisSlot = thisValue != nullptr ? std::move (*thisValue) : juce::var (callerScope.scopeObject);

    passArguments (callerScope, *o, arguments, maxArguments);

    if (body != nullptr)
    {
        const ExecutionScope scope (&callerScope, callerScope.root, o);

        // The cast relies on the plainBlock trait; it lets the statements run directly instead of
        // through the virtual execute().
        if (traits.plainBlock)
            static_cast<const BlockStatement*> (body.get())->executeStatements (scope, &result);
        else
            body->execute (scope, &result);
    }

    return true;
}

// Counterpart of releaseCallScope() for self-contained bodies: no test of references or names, as
// the layout cannot have changed.
void RO::FunctionObject::releaseSelfContained (juce::DynamicObject& o) const
{
    auto& properties = o.getProperties();
    auto* values = const_cast<juce::NamedValueSet::NamedValue*> (properties.begin());
    const int numKept = parameterNames.size() + 1;

    // The body added variables of its own, so the longer clean-up has to remove them.
    if ((int) (properties.end() - values) != numKept)
    {
        keepAsSpare (o);
        return;
    }

    // Starts at 1 because slot 0 was either emptied by the caller or not filled in this call.
    // Numbers may stay, since they keep nothing alive.
    for (int i = 1; i < numKept; ++i)
        if (! valuekinds::holdsNumber (values[i].value))
            values[i].value = juce::var();

    spareInUse.store (false, std::memory_order_release);
}

// The values belong to the caller, so they are copied into the scope object.
juce::var RO::FunctionObject::invoke (const ExecutionScope& callerScope, const juce::var::NativeFunctionArgs& args) const
{
    return run (callerScope, takeCallScope (args.thisObject, args.arguments, args.numArguments, false));
}

// Lets the scope object take over the values; thisValue and args may be empty afterwards.
juce::var RO::FunctionObject::invokeTaking (const ExecutionScope& callerScope, juce::var& thisValue, juce::var* args, int numArgs) const
{
    return run (callerScope, takeCallScope (thisValue, args, numArgs, true));
}

// Builds the copy by parsing the source text again, so the copy gets a syntax tree of its own
// instead of sharing this one.
juce::DynamicObject::Ptr RO::FunctionObject::clone()
{
    FunctionObject::Ptr copy (new FunctionObject());
    copy->sourceText = sourceText;
    copy->rootData = rootData;

    auto* data = dynamic_cast<TaivSpecialData*> (rootData.get());

    // Without the root's data there is nothing to parse with, so the copy carries the text but no
    // parameters and no body.
    if (data == nullptr)
        return copy.get();

    try
    {
        Parser p (sourceText, {}, *data);
        p.readParametersAndBody (*copy);
    }
    catch (const Error&)
    {
        // The text parsed once; a copy that fails now (a named function,
        // whose text starts with the name) keeps an empty body.
        copy->parameterNames.clear();
        copy->body = nullptr;
    }

    return copy.get();
}

void RO::FunctionObject::writeAsJSON (juce::OutputStream& out, int, bool, int)
{
    out << "function " << sourceText;
}

// The first property is left out of the count: a debug scope with three properties has two
// children. No scope gives 0.
int RO::FunctionObject::getNumChildElements() const
{
    return debugScope != nullptr ? juce::jmax (0, debugScope->getProperties().size() - 1) : 0;
}

juce::ReferenceCountedObjectPtr<DebugInformationBase> RO::FunctionObject::getChildElement (int index)
{
    // The + 1 skips the same first property as the count does, so child 0 is the property at index
    // 1.
    if (debugScope == nullptr || ! juce::isPositiveAndBelow (index + 1, debugScope->getProperties().size()))
        return nullptr;

    const auto name = debugScope->getProperties().getName (index + 1);
    // The information object may outlive the function, so the lambda must not hold a plain
    // pointer. It reads the value when asked and gives an empty one once the function or its debug
    // scope is gone.
    juce::WeakReference<FunctionObject> weakThis (this);

    auto valueFunction = [weakThis, name]()
    {
        if (auto* f = weakThis.get())
            if (f->debugScope != nullptr)
                return f->debugScope->getProperty (name);

        return juce::var();
    };

    return new LambdaValueInformation (valueFunction, juce::Identifier ("%PARENT%." + name.toString()), {}, 7,
                                       getLocation());
}

juce::String RO::FunctionObject::getDescriptionText() const
{
    return InlineFunction::createDescriptionText (commentText, parameterNames);
}

bool RO::FunctionObject::checkCyclicReferences (ReferenceCheckState& state, const juce::Identifier& id)
{
    referenceCheckArmed = false;

    auto* scope = capturedScope.getDynamicObject();

    if (scope == nullptr)
        return true;

    if (! addReference (juce::var (this), id, capturedScope, "scope", state))
        return false;

    // Removed from the captured scope itself, not from a copy, before its values are followed; the
    // receiver is therefore not visited through this scope.
    scope->removeProperty ("this");

    if (! checkValue (state, capturedScope, id))
        return false;

    return ! state.shouldExit();
}

//==============================================================================
bool RO::ArrayCallbackMethods::getKind (const juce::Identifier& name, Kind& kind)
{
    static const juce::Identifier find ("find"), some ("some"), map ("map"), filter ("filter");

    if (name == find)   { kind = Kind::Find;   return true; }
    if (name == some)   { kind = Kind::Some;   return true; }
    if (name == map)    { kind = Kind::Map;    return true; }
    if (name == filter) { kind = Kind::Filter; return true; }
    return false;
}

// Runs the callback over the elements and combines the results by kind. A missing or uncallable
// callback is an error even for an empty array, since it is checked before the loop.
juce::var RO::ArrayCallbackMethods::run (Kind kind, const juce::var::NativeFunctionArgs& args, const ExecutionScope& callerScope)
{
    auto* source = args.thisObject.getArray();

    if (source == nullptr)
        return {};

    // This copy keeps the callback alive even if the script overwrites the place it came from
    // during the loop.
    const juce::var callback = args.numArguments > 0 ? args.arguments[0] : juce::var();
    int numParameters = 0;

    if (auto* fo = FunctionObject::fromVar (callback))
        numParameters = fo->parameterNames.size();
    else if (inlinecalls::isInlineFunction (callback))
        numParameters = inlinecalls::getNumParameters (callback);
    else if (! callback.isMethod())
        throw juce::String ("not a function");

    const juce::var thisForCallback = args.numArguments > 1 ? args.arguments[1] : juce::var();
    // One scope object serves the whole loop. The parameters are set again for each element, while
    // other properties stored on it remain for the next one.
    juce::DynamicObject::Ptr scopeObject (new juce::DynamicObject());

    // Visit what the array held at the start; a callback that changes the
    // array cannot make this read storage it replaced.
    const juce::Array<juce::var> elements (*source);
    // At most the element, its index and the array are passed, and no more than the callback
    // declares: function (x) receives just the element.
    const int numPassed = juce::jmin (numParameters, 3);

    juce::Array<juce::var> results;

    if (kind == Kind::Map)
        results.ensureStorageAllocated (elements.size());

    int visited = 0;

    for (auto& element : elements)
    {
        // Skipped elements do not advance the index. For [5, undefined, 7] the callback sees 5
        // with index 0 and 7 with index 1, and map gives two results.
        if (element.isVoid() || element.isUndefined())
            continue;

        juce::var callArgs[3] = { element, visited++, args.thisObject };
        const juce::var::NativeFunctionArgs cbArgs (thisForCallback, callArgs, numPassed);
        auto r = callArrayCallback (callback, cbArgs, callerScope, scopeObject.get());

        switch (kind)
        {
            // Find and Some end the loop at the first true result, so the callback is not called
            // for the elements after it.
            case Kind::Find:   if ((bool) r) return element; break;
            case Kind::Some:   if ((bool) r) return true; break;
            case Kind::Map:    results.add (r); break;
            case Kind::Filter: if ((bool) r) results.add (element); break;
        }
    }

    // No element matched; an empty value tells this apart from a found element.
    if (kind == Kind::Find)
        return {};

    if (kind == Kind::Some)
        return false;

    return juce::var (results);
}

// Calls the callback once, by its type. For a script function the arguments become properties of
// the shared scope object, so this route does not use the function's spare.
juce::var RO::ArrayCallbackMethods::callArrayCallback (const juce::var& function, const juce::var::NativeFunctionArgs& args,
                                                       const ExecutionScope& callerScope, juce::DynamicObject* scopeObject)
{
    if (function.isMethod())
    {
        // A native callback receives the this-value but no arguments.
        if (auto f = function.getNativeFunction())
            return f (juce::var::NativeFunctionArgs (args.thisObject, nullptr, 0));

        return {};
    }

    if (auto* fo = FunctionObject::fromVar (function))
    {
        // A parameter beyond the passed values is set to undefined explicitly: with four
        // parameters and three values, the fourth is undefined.
        for (int i = 0; i < fo->parameterNames.size(); ++i)
            scopeObject->setProperty (fo->parameterNames.getReference (i),
                                      i < args.numArguments ? args.arguments[i] : juce::var::undefined());

        juce::var result;

        if (fo->body != nullptr)
        {
            const ExecutionScope outer (&callerScope, callerScope.root, scopeObject);
            const ExecutionScope inner (&outer, callerScope.root, scopeObject);
            fo->body->execute (inner, &result);
        }

        return result;
    }

    if (inlinecalls::isInlineFunction (function))
    {
        const ExecutionScope scope (&callerScope, callerScope.root, scopeObject);
        return inlinecalls::callDynamic (scope, function, args.arguments, args.numArguments);
    }

    return {};
}

} // namespace taiv
