#include "scripting/engine/CallDepthGuard.h"

namespace taiv
{

namespace
{
    thread_local int callDepth = 0;
    thread_local const char* stackBase = nullptr;
}

ScriptCallDepthGuard::ScriptCallDepthGuard (const TaivJavascriptEngine::RootObject::SourceLocation& location)
{
    auto* here = static_cast<const char*> (__builtin_frame_address (0));

    if (callDepth == 0)
        stackBase = here;

    // Stacks grow downwards on every platform we build for.
    const size_t used = stackBase > here ? (size_t) (stackBase - here) : 0;

    if (callDepth >= MaxDepth || used > MaxStackBytes)
        location.throwError ("Stack overflow: calls nested too deeply");

    ++callDepth;
}

ScriptCallDepthGuard::~ScriptCallDepthGuard()
{
    --callDepth;
}

int ScriptCallDepthGuard::getCurrentDepth() noexcept
{
    return callDepth;
}

} // namespace taiv
