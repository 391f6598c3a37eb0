#include "scripting/engine/InlineFunctionCalls.h"

namespace taiv::inlinecalls
{

// Inline function values are not built yet: nothing is one.
bool isInlineFunction (const juce::var&) { return false; }

int getNumParameters (const juce::var&) { return 0; }

juce::var callDynamic (const TaivJavascriptEngine::RootObject::ExecutionScope&, const juce::var&, const juce::var*, int)
{
    return {};
}

juce::Identifier getName (const juce::var&) { return {}; }

juce::DynamicObject::Ptr getDebugScope (const juce::var&) { return {}; }

void resetAfterFailure (const juce::var&) {}

} // namespace taiv::inlinecalls
