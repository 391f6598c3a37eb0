#pragma once

#include "core/threads/JavascriptThreadPool.h"
#include "script_objects/ScriptingObject.h"

#include <atomic>
#include <memory>

namespace taiv
{

class TaivJavascriptEngine;

/** One script function that a native object calls later: held weakly with the
    engine it belongs to, so a recompile or the processor's end silently
    turns it dangling instead of keeping a dead script alive. `call` posts a
    copy to the script thread pool (dropped on audio threads); `callSynchronously`
    runs on the calling thread. Holders take no lock. Any thread may ask
    isCallable and call: they read the engine's life (an atomic the engine
    clears as its destruction begins) and name the processor through a weak
    reference taken where the holder was made, so a web thread or a
    transfer's thread never reads what the script's thread destroys. The
    function a holder keeps alive lives as long as it; one it does not keep
    is looked at safely only on the script's thread. */
class WeakCallbackHolder : public ScriptingObject
{
public:
    static constexpr const char* danglingEngineMessage = "Engine is dangling";

    /** A callback that is neither a script function nor an inline function
        leaves the holder empty and never callable. */
    WeakCallbackHolder (ProcessorWithScriptingContent* processor, const juce::var& callback, int expectedNumArguments);

    /** Copies everything but the last result, which starts as success. */
    WeakCallbackHolder (const WeakCallbackHolder& other);

    /** Takes over the other's callback; the bound arguments are exchanged and
        this holder keeps its own processor. */
    WeakCallbackHolder& operator= (WeakCallbackHolder&& other) noexcept;

    ~WeakCallbackHolder() override;

    /** Posts the call as a task of the script thread pool: bound arguments
        first, then these. Does nothing when the function or engine is gone. */
    void call (const juce::var* arguments, int numArguments);

    /** Posts f to the script thread pool for the holder's processor, as call
        does, from any thread; nothing when the holder was made without one. */
    void post (JavascriptThreadPool::Task::Type type, const JavascriptThreadPool::Task::Function& f) const;

    /** Runs the function now with these arguments only; a dead engine clears
        the holder and fails with "Engine is dangling". */
    juce::Result callSynchronously (const juce::var* arguments, int numArguments, juce::var* returnValue = nullptr);

    /** Forgets the engine, the function, the this-object, the bound arguments
        and the kept function. */
    void clear();

    void bindThisObject (DebugableObjectBase* thisObject);
    /** Keeps a counted reference to the function while it lives. */
    void keepFunctionAlive();
    void markHighPriority() noexcept { highPriority = true; }

    /** Values put before the arguments of every asynchronous call. */
    void addBoundArgument (const juce::var& value) { boundArguments.add (value); }

    /** The function and its engine both still exist. */
    bool isCallable() const noexcept;

    bool isHighPriority() const noexcept { return highPriority; }
    int getExpectedNumArguments() const noexcept { return expectedNumArguments; }
    const juce::Result& getLastResult() const noexcept { return lastResult; }
    const juce::Array<juce::var>& getBoundArguments() const noexcept { return boundArguments; }
    bool keepsFunctionAlive() const noexcept { return functionKeeper.isObject(); }

    /** The function while it lives, for debug entries. */
    DebugableObjectBase* getFunction() const noexcept { return function.get(); }

private:
    /** The body of a posted call, on the thread the pool chose. */
    juce::Result runCopy();

    juce::var createThisValue() const;
    juce::var createFunctionValue() const;

    bool highPriority = false;
    int expectedNumArguments = 0;
    juce::Result lastResult = juce::Result::ok();
    juce::Array<juce::var> boundArguments;
    juce::var functionKeeper;
    juce::WeakReference<DebugableObjectBase> function;
    juce::WeakReference<DebugableObjectBase> thisObject;
    juce::DynamicObject* functionPointer = nullptr;
    std::shared_ptr<const std::atomic<TaivJavascriptEngine*>> engine;
    TaivJavascriptEngine* getEngine() const noexcept { return engine != nullptr ? engine->load() : nullptr; }

    // Taken where the holder is made (the script's thread): a call from
    // another thread reads neither the processor nor its controller.
    JavascriptThreadPool* pool = nullptr;
    juce::WeakReference<ScriptTaskTarget> taskTarget;
};

} // namespace taiv
