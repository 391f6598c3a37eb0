/*
 * Owns the root object of a script and runs code in it for the host. Snippets and callbacks run
 * under the root's deadline, and the strings, errors and breakpoints they throw become
 * juce::Result values here, with breakpoint listeners told along the way. Watch functions evaluate
 * expressions for display and, for tooltips and object lookup, only passive ones. The destructor
 * takes everything apart in a fixed order, so that values held in reference cycles are released
 * too.
 */
#include "scripting/engine/Parser.h"
#include "core/util/NumberText.h"
#include "scripting/engine/CycleCollector.h"
#include "scripting/engine/InlineFunction.h"
#include "scripting/engine/builtins/BuiltinClasses.h"
#include "scripting/engine/builtins/WatchExpression.h"

namespace taiv
{

// A negative numParameters accepts every function; otherwise only those with exactly that many
// parameters are listed. A null root gives an empty list.
juce::StringArray TaivJavascriptEngine::getInlineFunctionNames (RootObject* r, int numParameters)
{
    juce::StringArray names;

    if (r == nullptr)
        return names;

    auto addFrom = [&] (const RootObject::JavascriptNamespace& ns, const juce::String& prefix)
    {
        for (auto* o : ns.inlineFunctions)
            if (auto* f = dynamic_cast<RootObject::InlineFunction::Object*> (o))
                if (numParameters < 0 || f->parameterNames.size() == numParameters)
                    names.add (prefix + f->name.toString());
    };

    // The root's special data is itself a namespace, so its functions come first and without a
    // prefix; those of the others read as "id.name".
    addFrom (r->specialData, {});

    for (auto* ns : r->specialData.namespaces)
        addFrom (*ns, ns->id.toString() + ".");

    return names;
}

// The list is built on the first call and only read afterwards; the language makes that first
// initialisation thread-safe.
const juce::Array<juce::Identifier>& TaivJavascriptEngine::getHiddenWatchNames()
{
    static const juce::Array<juce::Identifier> names = []
    {
        juce::Array<juce::Identifier> list;

        for (auto* n : { "exec", "eval", "trace", "charToInt", "parseInt", "parseFloat", "typeof", "Object", "Math",
                         "JSON", "Integer", "Content", "SynthParameters", "Engine", "Synth", "Sampler", "Globals", "include" })
            list.addIfNotAlreadyThere (juce::Identifier (n));

        return list;
    }();

    return names;
}

TaivJavascriptEngine::TaivJavascriptEngine (JavascriptEngineOwner* owner)
    : root (new RootObject())
{
    // Called for its effect: the list exists once an engine has been constructed, so later calls
    // only read it.
    getHiddenWatchNames();
    builtins::registerGlobalFunctions (*root);
    // The owner is stored before the builtin classes are registered, so it is already in place
    // while they are set up.
    root->specialData.processor = owner;
    builtins::registerBuiltinClasses (*this);
}

// Proceeds in stages: cut off outside users, record what the script holds, empty the containers,
// drop the root, then break the cycles. Recording must come before emptying, as the values could
// no longer be found afterwards.
TaivJavascriptEngine::~TaivJavascriptEngine()
{
    // Before anything it holds goes: a callback holder on another thread
    // finds it gone from here on.
    life->store (nullptr);
    // Sent synchronously, so the listeners have been called before anything below is taken apart.
    shutdownBroadcaster.sendMessage (juce::sendNotificationSync, true);

    root->clearWatchEntries();

    auto& data = root->specialData;
    // The special data stands first in the list as a namespace of its own, so the loops below
    // treat the root's registers and constants like any other. The pointers are valid only until
    // the root is released.
    juce::Array<RootObject::JavascriptNamespace*> allNamespaces { &data };

    for (auto* n : data.namespaces)
        allNamespaces.add (n);

    // Everything the script made is recorded before the engine lets go of it,
    // so that what it left in cycles can go too; the Globals object is shared
    // with other engines and keeps what it holds.
    ScriptCycleCollector collector;

    if (data.globals != nullptr)
        collector.addShared (juce::var (data.globals.get()));

    collector.addRoot (juce::var (root.get()));

    for (auto* n : allNamespaces)
    {
        for (int i = 0; i < RootObject::VarRegister::NumRegisters; ++i)
            collector.addRoot (*n->registers.getSlot (i));

        for (auto& nv : n->constObjects)
            collector.addRoot (nv.value);
    }

    for (auto* f : data.allInlineFunctions)
        collector.addRoot (juce::var (f));

    for (auto* cb : data.callbacks)
    {
        for (auto& v : cb->parameterValues)
            collector.addRoot (v);

        for (auto& nv : cb->locals)
            collector.addRoot (nv.value);
    }

    // Removes the objects one at a time from the back, in the reverse of the order in which they
    // were added.
    for (int i = data.apiObjects.size(); --i >= 0;)
        data.apiObjects.remove (i);

    data.apiNames.clear();

    for (auto* n : allNamespaces)
    {
        // Overwriting each register with an empty var gives up its reference; the slots themselves
        // stay.
        for (int i = 0; i < RootObject::VarRegister::NumRegisters; ++i)
            *n->registers.getSlot (i) = juce::var();

        n->constObjects.clear();
        n->inlineFunctions.clear();
    }

    // Calls in the bodies of inline functions keep each other alive.
    for (auto* o : data.allInlineFunctions)
        if (auto* f = dynamic_cast<RootObject::InlineFunction::Object*> (o))
            f->body.reset();

    data.allInlineFunctions.clear();
    data.callbacks.clear();
    data.globals = nullptr;

    // The references to data and the namespaces must not be used from here on. Cycles are broken
    // only after this, when the engine has dropped its own references to the script's values.
    root = nullptr;
    collector.breakCycles();
    breakpointListeners.clear();
    masterReference.clear();
}

// Objects and names are added in pairs and so keep the same index; anything that changes one list
// must change the other.
void TaivJavascriptEngine::addApiObject (ApiClass* apiObject)
{
    root->specialData.apiObjects.add (apiObject);
    root->specialData.apiNames.add (apiObject->getObjectName());
}

// Kept twice: as a property that scripts find by name, and as a pointer by which the destructor
// recognises it as shared.
void TaivJavascriptEngine::attachGlobals (juce::DynamicObject* globalObject)
{
    root->setProperty ("Globals", juce::var (globalObject));
    root->specialData.globals = globalObject;
}

void TaivJavascriptEngine::addCallback (const juce::Identifier& name, int numParameters, double blockDurationMs)
{
    root->addCallback (name, numParameters, blockDurationMs);
}

// Acts on the same deadline that the runs of snippets and callbacks use.
void TaivJavascriptEngine::extendTimeout (int milliseconds)
{
    root->deadline.extend ((double) milliseconds);
}

// An entry whose get() gives null is skipped, so the list may hold listeners that no longer exist.
void TaivJavascriptEngine::sendBreakpointMessage (int breakpointIndex)
{
    for (auto& l : breakpointListeners)
        if (auto* listener = l.get())
            listener->notifyBreakpointHit (breakpointIndex);
}

// Does not let script errors out as exceptions: each kind thrown by the run becomes a failed
// result.
juce::Result TaivJavascriptEngine::executeSnippet (const juce::String& code, bool isInit, const juce::Identifier& callbackName)
{
    // Used only in the breakpoint text; the other failures pass their message on as it is.
    const auto reportName = callbackName.isNull() ? juce::Identifier ("onInit") : callbackName;

    try
    {
        // Lives inside the try block, so the timed run has already ended when a handler below
        // starts.
        const ExecutionDeadline::ScopedRun run (root->deadline, maximumExecutionTime, root->specialData.processor);
        root->executeProgram (code, isInit);
        return juce::Result::ok();
    }
    catch (const juce::String& message)
    {
        return juce::Result::fail (message);
    }
    catch (const RootObject::Error& e)
    {
        return juce::Result::fail (e.message);
    }
    catch (Breakpoint& bp)
    {
        // Published before the listeners are notified, so the scope is there when they react.
        if (bp.localScope != nullptr)
            root->publishBreakpointScope (bp);

        sendBreakpointMessage (bp.index);
        return juce::Result::fail (root->composeErrorText (RootObject::Error::fromBreakpoint (bp), reportName));
    }
}

// Runs a callback with the parameter values already stored in it and clears them afterwards on
// every path. Failure returns an empty var, while a body that returns nothing gives undefined.
juce::var TaivJavascriptEngine::runCallbackByIndex (int callbackIndex, juce::Result* result)
{
    auto& callbacks = root->specialData.callbacks;
    // The counted pointer keeps the callback alive for the whole run.
    RootObject::Callback::Ptr cb = callbacks[callbackIndex];

    // Here and for an undefined callback, result is left as the caller set it, so it should hold a
    // sensible value beforehand.
    if (cb == nullptr)
        return {};

    if (! cb->defined || cb->body == nullptr)
    {
        // The caller may have filled in the parameters already; without this they would keep their
        // values until the next run.
        cb->resetValues();
        return {};
    }

    juce::var returnValue = juce::var::undefined();

    try
    {
        const ExecutionDeadline::ScopedRun run (root->deadline, maximumExecutionTime, root->specialData.processor);
        RootObject::ExecutionScope scope (nullptr, root.get(), root.get());
        cb->body->execute (scope, &returnValue);

        if (result != nullptr)
            *result = juce::Result::ok();

        cb->resetValues();
        return returnValue;
    }
    catch (const juce::String& message)
    {
        // The handlers do not reset the values themselves, since the breakpoint handler still has
        // to read them; the reset after the try block serves all three.
        if (result != nullptr)
            *result = juce::Result::fail (message);
    }
    catch (const RootObject::Error& e)
    {
        if (result != nullptr)
            *result = juce::Result::fail (root->composeErrorText (e, cb->name));
    }
    catch (Breakpoint& bp)
    {
        // Without a local scope from the breakpoint, one is built from the callback's own values,
        // grouped under "args" and "locals". The values are copied now because the reset below
        // clears them.
        if (bp.localScope == nullptr)
        {
            juce::DynamicObject::Ptr args (new juce::DynamicObject());

            for (int i = 0; i < cb->numParameters; ++i)
                args->setProperty (cb->parameterNames[i], cb->parameterValues[i]);

            juce::DynamicObject::Ptr locals (new juce::DynamicObject());

            for (auto& nv : cb->locals)
                locals->setProperty (nv.name, nv.value);

            bp.localScope = new juce::DynamicObject();
            bp.localScope->setProperty ("args", juce::var (args.get()));
            bp.localScope->setProperty ("locals", juce::var (locals.get()));
        }

        root->publishBreakpointScope (bp);
        sendBreakpointMessage (bp.index);

        if (result != nullptr)
            *result = juce::Result::fail (root->composeErrorText (RootObject::Error::fromBreakpoint (bp), cb->name));
    }

    cb->resetValues();
    return {};
}

// Evaluates whatever it is given, with no check for passiveness; callers that must not run script
// code have to check first.
juce::var TaivJavascriptEngine::evaluateWatchExpression (const juce::String& expression)
{
    return root->evaluateExpression (expression);
}

// Returns an empty string when there is nothing to show, including when evaluation throws.
juce::String TaivJavascriptEngine::getWatchTooltip (const juce::String& expression)
{
    // Hover texts come from the message thread: never run script code there.
    if (! builtins::isPassiveWatchExpression (expression))
        return {};

    try
    {
        auto text = numberText::toText (evaluateWatchExpression (expression));

        // A literal needs no tooltip: "5" evaluates to the same text and gives nothing, while x
        // holding 5 gives "x: 5".
        if (text != expression)
            return expression + ": " + text;
    }
    catch (const juce::String&) {}
    catch (const RootObject::Error&) {}

    return {};
}

void TaivJavascriptEngine::clearWatchEntries()
{
    root->clearWatchEntries();
}

// The lock covers only this call, so the count may be out of date by the time getWatchEntry takes
// it again.
int TaivJavascriptEngine::getNumWatchEntries() const
{
    const juce::ScopedLock sl (root->specialData.watchLock);
    return root->specialData.watchEntries.size();
}

// The counted pointer is made under the lock, so the entry outlives a clearing of the list that
// follows.
DebugInformationBase::Ptr TaivJavascriptEngine::getWatchEntry (int index) const
{
    const juce::ScopedLock sl (root->specialData.watchLock);
    return root->specialData.watchEntries[index];
}

// Goes from cheap to costly: a known object is found by name with no evaluation, and only a
// passive expression is evaluated at all. Null means there is no debug object.
DebugableObjectBase* TaivJavascriptEngine::getWatchObject (const juce::String& expression)
{
    if (expression.isEmpty())
        return nullptr;

    if (auto* known = findDebugObject (expression))
        return known;

    if (! builtins::isPassiveWatchExpression (expression))
        return nullptr;

    try
    {
        auto v = evaluateWatchExpression (expression);

        // Arrays and strings have no debug object of their own, so each is answered with the one
        // registered for its type.
        if (v.isArray())
            return findDebugObject ("Array");

        if (v.isString())
            return findDebugObject ("String");

        if (auto* debugable = dynamic_cast<DebugableObjectBase*> (v.getObject()))
            return debugable;
    }
    catch (const juce::String&) {}
    catch (const RootObject::Error&) {}

    // Plain objects get their debug wrapper with the watch entries.
    return nullptr;
}

// Types 5 and 7 share a badge, and type 1 takes the default along with any unlisted number.
void TaivJavascriptEngine::getWatchTypeBadge (int type, juce::Colour& colour, char& letter) const
{
    juce::Colour base;

    switch (type)
    {
        case 0: letter = 'R'; base = juce::Colours::red; break;
        case 2: letter = 'C'; base = juce::Colours::yellow; break;
        case 3: letter = 'I'; base = juce::Colours::blue; break;
        case 4: letter = 'G'; base = juce::Colours::green; break;
        case 5: letter = 'F'; base = juce::Colours::purple; break;
        case 6: letter = 'A'; base = juce::Colours::orange; break;
        case 7: letter = 'F'; base = juce::Colours::purple; break;
        case 8: letter = 'N'; base = juce::Colours::pink; break;
        default: letter = 'V'; base = juce::Colours::cyan; break;
    }

    // Every badge gets the same brightness and an alpha of 0x99, which is 153 of 255 or 60
    // percent, so only hue and saturation tell the types apart.
    colour = base.withAlpha ((juce::uint8) 0x99).withBrightness (0.8f);
}

} // namespace taiv
