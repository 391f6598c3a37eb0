#pragma once

#include "scripting/engine/RootObject.h"

namespace taiv
{

/** Counts the script calls nested on the current thread and measures the
    native stack they use, so runaway recursion ends in a script error rather
    than in a crash of the host. Every call node of the interpreter holds one
    while it runs; the audio thread pays two thread-local reads and writes. */
class ScriptCallDepthGuard
{
public:
    static constexpr int MaxDepth = 1000;

    /** Well below the smallest thread stack a host gives its threads (512 kB). */
    static constexpr size_t MaxStackBytes = 192 * 1024;

    /** Raises "Stack overflow: calls nested too deeply" at `location` when the limit is passed. */
    explicit ScriptCallDepthGuard (const TaivJavascriptEngine::RootObject::SourceLocation& location);
    ~ScriptCallDepthGuard();

    static int getCurrentDepth() noexcept;

private:
    void* state;   // this thread's depth block, found once per guard

    JUCE_DECLARE_NON_COPYABLE (ScriptCallDepthGuard)
};

} // namespace taiv
