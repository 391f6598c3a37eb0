#pragma once

#include "core/notify/LambdaBroadcaster.h"
#include "scripting/engine/ExecutionDeadline.h"
#include "scripting/engine/JavascriptEngineOwner.h"
#include "script_objects/ApiClass.h"
#include "script_objects/DebugInformationBase.h"

#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <memory>

namespace taiv
{

/** The interpreter of one compile of a script processor: it holds the root
    object with the callbacks, namespaces and API objects and runs callbacks
    by index. One script call runs at a time; the owner serialises runs and
    never destroys the engine while one is in progress. */
class TaivJavascriptEngine : public ApiProviderBase
{
public:
    class RootObject;
    class CyclicReferenceCheckBase;

    /** Where a script stopped at a breakpoint; thrown by value. */
    struct Breakpoint
    {
        /** Told the index of a breakpoint that was hit. */
        class Listener
        {
        public:
            virtual void notifyBreakpointHit (int index) = 0;
            virtual ~Listener() { masterReference.clear(); }

            JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
        };

        juce::Identifier id;
        int lineNumber = -1;
        int columnNumber = -1;
        int charIndex = -1;
        int index = -1;
        juce::String externalLocation;
        bool flag = false;
        bool hit = false;
        juce::DynamicObject::Ptr localScope;
    };

    explicit TaivJavascriptEngine (JavascriptEngineOwner* owner);
    ~TaivJavascriptEngine() override;

    /** True while this thread runs a call of an engine made for that owner,
        found without touching the engine (a compile may be replacing it). */
    static bool isRunningACallHereFor (const JavascriptEngineOwner* owner) noexcept
    {
        return ExecutionDeadline::ScopedRun::isRunningHereFor (owner);
    }

    void addApiObject (ApiClass* apiObject);
    void attachGlobals (juce::DynamicObject* globalObject);

    /** Registers a callback; its position is the index runCallbackByIndex takes. */
    void addCallback (const juce::Identifier& name, int numParameters, double blockDurationMs);

    /** Parses and runs one snippet; never lets an error out. */
    juce::Result executeSnippet (const juce::String& code, bool isInit, const juce::Identifier& callbackName);

    /** Runs one registered callback with the parameter values stored in it
        beforehand; parameters and locals are void again afterwards. */
    juce::var runCallbackByIndex (int callbackIndex, juce::Result* result);

    void addBreakpointListener (Breakpoint::Listener* l) { breakpointListeners.addIfNotAlreadyThere (l); }
    void removeBreakpointListener (Breakpoint::Listener* l) { breakpointListeners.removeAllInstancesOf (l); }
    void sendBreakpointMessage (int breakpointIndex);

    /** Evaluates one expression in a top-level scope of the root; raises. */
    juce::var evaluateWatchExpression (const juce::String& expression);

    // The debugger's view of the compiled script.
    int getNumWatchEntries() const override;
    DebugInformationBase::Ptr getWatchEntry (int index) const override;
    void getWatchTypeBadge (int type, juce::Colour& colour, char& letter) const override;

    /** The expression, ": " and its value as text, or empty. */
    juce::String getWatchTooltip (const juce::String& expression) override;

    /** The debuggable object an expression names, or null. */
    DebugableObjectBase* getWatchObject (const juce::String& expression) override;

    /** Empties the watch list under its lock. */
    void clearWatchEntries();

    /** Names that the watch table never shows (filled by the first engine). */
    static const juce::Array<juce::Identifier>& getHiddenWatchNames();

    RootObject* getRootObject() const noexcept { return root.get(); }

    /** The inline functions of the root taking numParameters (-1: any): the
        root namespace's by name, then each namespace's as "Namespace.name",
        in declaration order. Empty for a null root; changes nothing. */
    static juce::StringArray getInlineFunctionNames (RootObject* root, int numParameters);

    // Calls from native code into script functions and inline functions.

    /** Calls a script function or inline function value; failures go to
        `result` (when given) and give a void value. */
    juce::var invokeFunctionObject (const juce::var& function, const juce::var::NativeFunctionArgs& args, juce::Result* result = nullptr);

    /** The call step under invokeFunctionObject; raises. */
    juce::var invokeWithThisObject (const juce::var& function, const juce::var::NativeFunctionArgs& args);

    /** Calls an inline function value with `numArgsGiven` checked against its
        parameter count (-1: not checked). */
    juce::var callInlineFunction (const juce::var& function, const juce::var* args, juce::Result* result = nullptr, int numArgsGiven = -1);

    /** Fills the watch list anew from the compiled script. */
    void rebuildDebugInformation();

    /** Seconds a call from native code may run before it ends with
        "Execution timed out"; set before each run. */
    double maximumExecutionTime = 15.0;

    /** Pushes back the limit of the call that runs now. */
    void extendTimeout (int milliseconds);

    /** False while the engine lives; the destructor sends true first, so
        objects that run work of their own stop before the engine's data goes. */
    LambdaBroadcaster<bool> shutdownBroadcaster;

    /** The engine as any thread may look at it: null from the start of its
        destruction on. Its JUCE weak reference is cleared without an order
        with another thread's read (a web thread's, while a recompile on the
        script's thread destroys the engine). */
    using Life = std::shared_ptr<const std::atomic<TaivJavascriptEngine*>>;
    Life getLife() const noexcept { return life; }

private:
    const std::shared_ptr<std::atomic<TaivJavascriptEngine*>> life = std::make_shared<std::atomic<TaivJavascriptEngine*>> (this);
    juce::ReferenceCountedObjectPtr<RootObject> root;
    juce::Array<juce::WeakReference<Breakpoint::Listener>> breakpointListeners;

    void handleBreakpoint (const Breakpoint& bp);

    JUCE_DECLARE_WEAK_REFERENCEABLE (TaivJavascriptEngine)
    JUCE_DECLARE_NON_COPYABLE (TaivJavascriptEngine)
};

} // namespace taiv
