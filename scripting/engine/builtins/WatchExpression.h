#pragma once

#include <juce_core/juce_core.h>

namespace taiv::builtins
{

/** True when an expression only reads values: no call, assignment, increment
    or function literal. The debugger evaluates hover texts on the message
    thread while scripts may run elsewhere, so it must never run script code
    or change a value there. */
bool isPassiveWatchExpression (const juce::String& expression);

} // namespace taiv::builtins
