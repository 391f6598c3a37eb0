#pragma once

#include <juce_core/juce_core.h>

namespace taiv
{

/** What an interpreter needs of the module that owns it: where to put the
    optimisation report and where to find embedded scripts. The script
    processor implements it; the engine keeps a plain pointer and never
    deletes it. */
class JavascriptEngineOwner
{
public:
    virtual ~JavascriptEngineOwner() = default;

    /** The text of the embedded external script of this name, empty when
        there is none. */
    virtual juce::String getEmbeddedScriptContent (const juce::String& name) const = 0;

    /** Replaces the report of the last optimisation run in one exchange, so a
        reader on another thread sees either the old or the new text. */
    void setOptimisationReport (const juce::String& newReport)
    {
        juce::String copy (newReport);
        const juce::SpinLock::ScopedLockType sl (reportLock);
        std::swap (optimisationReport, copy);
    }

    juce::String getOptimisationReport() const
    {
        const juce::SpinLock::ScopedLockType sl (reportLock);
        return optimisationReport;
    }

private:
    mutable juce::SpinLock reportLock;
    juce::String optimisationReport;
};

} // namespace taiv
