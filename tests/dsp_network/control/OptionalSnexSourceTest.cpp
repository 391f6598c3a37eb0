#include "dsp_network/control/MidiNodes.h"
#include "dsp_network/control/TimeNodes.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace scriptnode;

namespace
{
struct LogicAnswers
{
    const char* name;
    std::function<std::unique_ptr<OptionalSnexSource>()> make;
    const char* id;
    bool isTimer;
};
} // namespace

// The logic objects answer the operations nothing in the engine calls with
// fixed results: their type id, an empty source and whether they time.
TEST (OptionalSnexSource, LogicsAnswerIdSourceAndKind)
{
    const LogicAnswers cases[] = {
        { "timer", [] { return std::make_unique<control::snex_timer>(); }, "timer", true },
        { "midi", [] { return std::make_unique<midi_logic::dynamic>(); }, "midi", false },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto logic = c.make();

        EXPECT_EQ (logic->getId(), juce::Identifier (c.id));
        EXPECT_EQ (logic->getId(), logic->getId());
        EXPECT_EQ (logic->getSourceText(), juce::String());
        EXPECT_EQ (logic->isTimerLogic(), c.isTimer);

        // Every call hands out a fresh tester the caller owns.
        std::unique_ptr<OptionalSnexSource::SnexTestBase> first (logic->createTester());
        std::unique_ptr<OptionalSnexSource::SnexTestBase> second (logic->createTester());
        ASSERT_NE (first, nullptr);
        EXPECT_NE (first.get(), second.get());
        EXPECT_NE (dynamic_cast<OptionalSnexSource::Tester<OptionalSnexSource::DummyCallbackHandler>*> (first.get()), nullptr);
    }
}

TEST (OptionalSnexSource, BaseDefaultsAnswerEmpty)
{
    struct Bare : public OptionalSnexSource
    {
        juce::Identifier getId() const override { return "bare"; }
    };

    Bare b;
    b.initialise (nullptr);
    EXPECT_FALSE (b.isTimerLogic());
    EXPECT_TRUE (b.getSourceText().isEmpty());
    std::unique_ptr<OptionalSnexSource::SnexTestBase> t (b.createTester());
    EXPECT_NE (t, nullptr);
}
