#pragma once

#include "scripting/engine/RootObject.h"

namespace taiv
{

/** The script object `Math`: numeric functions bound at parse time by name
    and argument count, and its constants. Pure functions may run on any
    thread; the random functions share one generator under a lock. */
class TaivJavascriptEngine::RootObject::MathClass : public ApiClass
{
public:
    MathClass();

    juce::Identifier getObjectName() const override { return "Math"; }

    /** Every use of the process-wide generator goes through this lock. */
    static juce::uint32 nextRandom();
};

} // namespace taiv
