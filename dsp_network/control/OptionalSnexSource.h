#pragma once

#include <juce_core/juce_core.h>

namespace scriptnode
{

class NodeBase;

/** Base of the logic objects whose rule a "Mode" text picks (the timer's and
    the MIDI node's). "Custom" stands for a rule a user would supply; none can
    be, so the operations beyond the rules answer with empty results. */
class OptionalSnexSource
{
public:
    /** What a tester of a supplied rule would be; none exists. */
    struct SnexTestBase
    {
        virtual ~SnexTestBase() = default;
    };

    struct DummyCallbackHandler {};

    template <typename Handler> struct Tester : public SnexTestBase {};

    virtual ~OptionalSnexSource() { masterReference.clear(); }

    /** A new tester; the caller owns it. */
    virtual SnexTestBase* createTester() { return new Tester<DummyCallbackHandler>(); }
    virtual void initialise (NodeBase*) {}
    virtual juce::String getSourceText() const { return {}; }
    virtual juce::Identifier getId() const = 0;
    virtual bool isTimerLogic() const { return false; }

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (OptionalSnexSource)
};

} // namespace scriptnode
