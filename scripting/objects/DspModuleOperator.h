#pragma once

#include <juce_core/juce_core.h>

namespace taiv
{

/** The interpreter's `module >> data` and `module << data`: when a is a
    "DspModule", runs it over b (a buffer or an array of them; anything else
    changes nothing) and gives true. Throws the module's texts. */
bool runDspModuleOperator (const juce::var& a, const juce::var& b);

} // namespace taiv
