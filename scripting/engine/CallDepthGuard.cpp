#include "scripting/engine/CallDepthGuard.h"

namespace taiv
{

namespace
{
    // One thread-local block, so a guard finds both fields with one lookup.
    struct DepthState
    {
        int callDepth = 0;
        const char* stackBase = nullptr;
    };

    thread_local DepthState depthState;
}

ScriptCallDepthGuard::ScriptCallDepthGuard (const TaivJavascriptEngine::RootObject::SourceLocation& location)
    : state (&depthState)
{
    auto& d = *static_cast<DepthState*> (state);
    auto* here = static_cast<const char*> (__builtin_frame_address (0));

    if (d.callDepth == 0)
        d.stackBase = here;

    // Stacks grow downwards on every platform we build for.
    const size_t used = d.stackBase > here ? (size_t) (d.stackBase - here) : 0;

    if (d.callDepth >= MaxDepth || used > MaxStackBytes)
        location.throwError ("Stack overflow: calls nested too deeply");

    ++d.callDepth;
}

ScriptCallDepthGuard::~ScriptCallDepthGuard()
{
    --static_cast<DepthState*> (state)->callDepth;
}

int ScriptCallDepthGuard::getCurrentDepth() noexcept
{
    return depthState.callDepth;
}

} // namespace taiv
