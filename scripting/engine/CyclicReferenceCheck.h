#pragma once

#include "scripting/engine/TaivJavascriptEngine.h"

namespace taiv
{

/** Mixed into everything that holds script values, so a background job can
    walk them for references that lead back to their start. Runs on the job's
    thread only; never raises and takes no lock. */
class TaivJavascriptEngine::CyclicReferenceCheckBase
{
public:
    static constexpr int MaxDepth = 200;

    /** One recorded reference, which stands for a path of references. */
    struct ReferenceLink
    {
        ReferenceLink() = default;
        ReferenceLink (const juce::var& f, const juce::Identifier& fId, const juce::var& t, const juce::Identifier& tId);

        bool isEmpty() const;
        bool closesCycle() const;
        bool operator== (const ReferenceLink& other) const;

        juce::var from, to;
        juce::Identifier fromId, toId;
        juce::String text;
    };

    /** The state of one check; made fresh per run and not reused. */
    struct ReferenceCheckState
    {
        /** The job's progress, 0 to 1 (may be null). */
        double* progress = nullptr;
        /** The job's thread, whose exit request ends the check (may be null). */
        juce::Thread* jobThread = nullptr;

        juce::Array<ReferenceLink> references;
        juce::String cycleText;
        int visitedCount = 0;
        int depth = 0;
        bool overflow = false;

        bool shouldExit() const { return jobThread != nullptr && jobThread->threadShouldExit(); }
    };

    virtual ~CyclicReferenceCheckBase() = default;

    virtual void prepareCyclicReferenceCheck() = 0;
    virtual bool checkCyclicReferences (ReferenceCheckState& state, const juce::Identifier& id) = 0;

    static bool checkValue (ReferenceCheckState& state, const juce::var& value, const juce::Identifier& id);
    static bool holdsReferences (const juce::var& value);
    static juce::Identifier childIdentifier (const juce::Identifier& parent, const juce::String& child, bool isProperty);
    static bool addReference (const juce::var& from, const juce::Identifier& fromId,
                              const juce::var& to, const juce::Identifier& toId, ReferenceCheckState& state);

    /** Arms every participant of an engine and walks the root's variables and
        every namespace's constants and registers; false when the walk ended
        early (see the state for why). */
    static bool checkEngine (TaivJavascriptEngine& engine, ReferenceCheckState& state);

    /** Whether two values are the same end of a reference. */
    static bool isSameEnd (const juce::var& a, const juce::var& b);
};

} // namespace taiv
