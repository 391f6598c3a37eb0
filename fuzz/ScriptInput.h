#pragma once

#include "fuzz/FuzzTarget.h"

#include "core/util/Utf8.h"
#include "scripting/engine/TaivJavascriptEngine.h"

namespace taiv::fuzz
{

/** The input as a project's script text: at most 64 kB of valid UTF-8. */
inline bool readScriptText (const uint8_t* data, size_t size, juce::String& text)
{
    initialiseJuce();
    return size <= 65536 && utf8::toString (data, size, text);
}

/** Endless loops end at the execution limit; recursion at the call depth. The
    limit is short: mutated loops are common, and each one that runs into it
    costs the whole limit for every callback that runs. */
inline void limitForFuzzing (TaivJavascriptEngine& engine)
{
    engine.maximumExecutionTime = 0.02;
    engine.addCallback ("onInit", 0, 11.6);
}

} // namespace taiv::fuzz
