#pragma once

#include <juce_core/juce_core.h>

namespace taiv
{

/** The hook through which code that must never run on the audio thread (module
    insertion, tree edits, sample creation, compiles) can report being called
    there. Our JUCE has no such interface, so the engine declares its own. */
struct AudioThreadGuard
{
    enum Operation
    {
        ProcessorInsertion = 7,
        ProcessorDestructor,
        ValueTreeOperation,
        SampleCreation,
        SampleDeletion,
        IteratorCreation,
        ScriptCompilation
    };

    class Handler
    {
    public:
        virtual ~Handler() = default;

        /** True while a call of a guarded operation on the audio thread is a fault. */
        virtual bool isIllegalCallCheckActive() const = 0;
        virtual void reportIllegalCall (int operationCode) = 0;
        virtual juce::String getOperationName (int operationCode) const = 0;
    };
};

} // namespace taiv
