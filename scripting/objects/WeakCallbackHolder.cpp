/*
 * Captures a script function at construction, with the engine and thread pool it needs, and runs
 * it later by one of two paths. `call` puts its arguments into a private copy and hands that to
 * `post`; the pool's task then enters `runCopy`, which checks engine and function again because
 * either may have gone in between. `callSynchronously` makes the same checks and invokes the
 * function in place. Both paths rely on one pairing: the weak `function` tells whether the object
 * lives, and the raw `functionPointer` is made into a value only after that check.
 */
#include "scripting/objects/WeakCallbackHolder.h"

#include "controller/MainController.h"
#include "core/threads/JavascriptThreadPool.h"
#include "modules/Processor.h"
#include "scripting/engine/FunctionObject.h"
#include "scripting/engine/InlineFunctionCalls.h"
#include "scripting/engine/RootObject.h"
#include "scripting/processors/JavascriptProcessor.h"
#include "scripting/processors/ProcessorWithScriptingContent.h"

namespace taiv
{

namespace
{
JavascriptProcessor* javascriptProcessorOf (ProcessorWithScriptingContent* p)
{
    // A null pointer or a processor of another kind gives null; the constructor then leaves
    // engine, pool and target empty, and the holder can neither call nor post.
    return dynamic_cast<JavascriptProcessor*> (p);
}
} // namespace

WeakCallbackHolder::WeakCallbackHolder (ProcessorWithScriptingContent* processor, const juce::var& callback, int numArgs)
    : ScriptingObject (processor), expectedNumArguments (numArgs)
{
    if (auto* jp = javascriptProcessorOf (processor))
    {
        if (auto* e = jp->getScriptEngine())
            engine = e->getLife();

        // Set even when there is no engine or the callback is no function: `post` needs nothing
        // else.
        pool = &processor->getOwnerProcessor().getMainController()->getJavascriptThreadPool();
        taskTarget = jp;
    }

    const bool isFunction = TaivJavascriptEngine::RootObject::FunctionObject::fromVar (callback) != nullptr
                            || inlinecalls::isInlineFunction (callback);

    if (! isFunction)
        return;

    auto* object = callback.getDynamicObject();
    function = dynamic_cast<DebugableObjectBase*> (object);
    functionPointer = object;

    // Only the value passed in holds it: a function written inline in the
    // registering call, which would die with that call.
    if (object->getReferenceCount() == 1)
        functionKeeper = callback;
}

// Copying functionKeeper adds a counted reference, so a posted copy keeps a kept function alive
// even if the original holder is cleared first.
WeakCallbackHolder::WeakCallbackHolder (const WeakCallbackHolder& other)
    : ScriptingObject (other),
      highPriority (other.highPriority),
      expectedNumArguments (other.expectedNumArguments),
      boundArguments (other.boundArguments),
      functionKeeper (other.functionKeeper),
      function (other.function),
      thisObject (other.thisObject),
      functionPointer (other.functionPointer),
      engine (other.engine),
      pool (other.pool),
      taskTarget (other.taskTarget)
{
}

// Apart from the bound arguments these are copies, so the other holder still refers to its
// function. Pool and target stay as they were: a holder made without a pool still posts nothing
// afterwards.
WeakCallbackHolder& WeakCallbackHolder::operator= (WeakCallbackHolder&& other) noexcept
{
    lastResult = other.lastResult;
    function = other.function;
    functionPointer = other.functionPointer;
    expectedNumArguments = other.expectedNumArguments;
    highPriority = other.highPriority;
    functionKeeper = other.functionKeeper;
    engine = other.engine;
    thisObject = other.thisObject;
    boundArguments.swapWith (other.boundArguments);
    return *this;
}

WeakCallbackHolder::~WeakCallbackHolder()
{
    clear();
}

void WeakCallbackHolder::clear()
{
    engine = nullptr;
    function = nullptr;
    functionPointer = nullptr;
    thisObject = nullptr;
    boundArguments.clear();
    // Let go last: this may destroy the function, and by now no raw pointer to it is left here.
    functionKeeper = juce::var();
}

void WeakCallbackHolder::bindThisObject (DebugableObjectBase* newThisObject)
{
    thisObject = newThisObject;
}

void WeakCallbackHolder::keepFunctionAlive()
{
    // A counted reference made from the pointer of a dead function would touch freed memory, so
    // the weak reference is asked first.
    if (function.get() != nullptr && functionPointer != nullptr)
        functionKeeper = juce::var (functionPointer);
}

bool WeakCallbackHolder::isCallable() const noexcept
{
    // The engine first: a function it made goes with it.
    return getEngine() != nullptr && function.get() != nullptr;
}

juce::var WeakCallbackHolder::createThisValue() const
{
    // The value counts as a reference through the call. A this-object already gone gives a void
    // value, and the function still runs.
    if (auto* rc = dynamic_cast<juce::ReferenceCountedObject*> (thisObject.get()))
        return juce::var (rc);

    return {};
}

juce::var WeakCallbackHolder::createFunctionValue() const
{
    return juce::var (functionPointer);
}

void WeakCallbackHolder::call (const juce::var* arguments, int numArguments)
{
    if (pool == nullptr || ! isCallable())
        return;

    auto copy = std::make_shared<WeakCallbackHolder> (*this);

    // With 5 bound and 7, 8 passed, the copy holds 5, 7, 8 while this holder still holds 5, so
    // arguments don't pile up over repeated calls.
    for (int i = 0; i < numArguments; ++i)
        copy->boundArguments.add (arguments[i]);

    const auto type = highPriority ? JavascriptThreadPool::Task::HighPriority : JavascriptThreadPool::Task::LowPriority;
    // The outcome lands in the copy's lastResult and is returned to the pool; this holder's own
    // doesn't change.
    post (type, [copy] (JavascriptProcessor*) { return copy->runCopy(); });
}

void WeakCallbackHolder::post (JavascriptThreadPool::Task::Type type, const JavascriptThreadPool::Task::Function& f) const
{
    // The task looks at the processor where it runs, under the script lock.
    if (pool != nullptr)
        pool->addJob (type, taskTarget, f);
}

juce::Result WeakCallbackHolder::runCopy()
{
    auto* e = getEngine();

    if (e == nullptr || e->getRootObject() == nullptr)
    {
        clear();
        return juce::Result::fail (danglingEngineMessage);
    }

    if (function.get() != nullptr)
    {
        // A named local because NativeFunctionArgs keeps a reference to it, not a copy; a
        // temporary would be gone before the invocation.
        const auto thisValue = createThisValue();
        const juce::var::NativeFunctionArgs args (thisValue, boundArguments.begin(), boundArguments.size());
        e->invokeFunctionObject (createFunctionValue(), args, &lastResult);
    }

    return lastResult;
}

juce::Result WeakCallbackHolder::callSynchronously (const juce::var* arguments, int numArguments, juce::var* returnValue)
{
    auto* e = getEngine();

    if (e == nullptr || e->getRootObject() == nullptr)
    {
        clear();
        return juce::Result::fail (danglingEngineMessage);
    }

    if (function.get() != nullptr)
    {
        const auto thisValue = createThisValue();
        const juce::var::NativeFunctionArgs args (thisValue, arguments, numArguments);
        auto result = e->invokeFunctionObject (createFunctionValue(), args, &lastResult);

        // Written whether or not the call succeeded, but left untouched when the engine or
        // function is gone.
        if (returnValue != nullptr)
            *returnValue = std::move (result);
    }

    return lastResult;
}

} // namespace taiv
