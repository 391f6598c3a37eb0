/*
 * Checks the nodes that combine several inputs into one output: what each input change sends, how
 * odd input is bounded, and how polyphonic state is kept. The single-voice behaviour is written as
 * step tables run by runSteps, which gives each table a fresh node and compares the sends after
 * every step. Because the inputs persist, a step's result depends on all steps before it. The
 * polyphonic tests look into the per-voice states directly, as a change made outside a voice is
 * stored as pending and goes out when that voice is processed.
 */
#include "dsp_network/control/MultiParameter.h"
#include "tests/dsp_network/support/NodeHarness.h"
#include "tests/support/CountingAllocator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace scriptnode;
using namespace scriptnode::test;

namespace
{
/** One combiner node in a harness with its output captured. */
struct CombinerHarness : public NodeHarness
{
    // Passing false for prepared leaves the node as created, to test input that arrives before any
    // prepare.
    explicit CombinerHarness (const juce::String& id, bool poly = false, bool prepared = true)
        : NodeHarness ("control." + id, poly), target (new CapturingTarget())
    {
        if (prepared)
            prepare (44100.0, 64, 1);

        connectModulationOutput (target.get());
        // Drops whatever connecting sent, so the tests see the sends of their own changes.
        target->values.clear();
    }

    /** Sends to the input's callback as a block would (no all-voice scope). */
    void set (const juce::String& name, double v)
    {
        auto* p = parameter (name);
        // A wrong name ends this call with a failure instead of dereferencing null.
        ASSERT_NE (p, nullptr) << name;
        callInsideABlock (network(), *p->getDynamicParameter(), v);
    }

    juce::ReferenceCountedObjectPtr<CapturingTarget> target;
};

// One input change and its expected sends; an empty list requires silence.
struct Step
{
    const char* parameter;
    double value;
    std::vector<double> sent;  // what this step sends, in order
};

void runSteps (const char* nodeId, std::initializer_list<Step> steps)
{
    // One node serves the whole table, starting from the parameter defaults.
    CombinerHarness h (nodeId);
    int i = 0;

    for (auto& s : steps)
    {
        SCOPED_TRACE (juce::String (nodeId) + " step " + juce::String (i++) + ": " + s.parameter + " = " + juce::String (s.value));
        h.target->values.clear();
        h.set (s.parameter, s.value);
        // A wrong count ends this table before the loop can index past the end; the tables after
        // it in the same test still run.
        ASSERT_EQ (h.target->values.size(), s.sent.size());

        for (size_t k = 0; k < s.sent.size(); ++k)
            EXPECT_NEAR (h.target->values[k], s.sent[k], 1e-4);
    }
}
} // namespace

TEST (MultiParameterTest, ModulationAmountCombiners)
{
    // The result is Value * Multiply + Add, limited to 0 to 1: 0.25 * -1 gives -0.25 and is sent
    // as 0, then adding 1 gives 0.75.
    runSteps ("pma", { { "Value", 0.25, { 0.25 } }, { "Multiply", -1.0, { 0.0 } }, { "Add", 1.0, { 0.75 } } });
    // The limit applies to the output, not to the stored inputs: 0.8 + 0.5 is sent as 1, yet Value
    // 0.2 then gives 0.7.
    runSteps ("pma", { { "Value", 0.8, { 0.8 } }, { "Add", 0.5, { 1.0 } }, { "Value", 0.2, { 0.7 } }, { "Add", -0.5, { 0.0 } } });
    runSteps ("pma", { { "Multiply", 1.0, { 0.0 } }, { "Multiply", 1.0, { 0.0 } } });  // unchanged results are sent again
    // The same inputs as above without the limit, so 1.3 and -0.3 go out as they are.
    runSteps ("pma_unscaled", { { "Value", 0.8, { 0.8 } }, { "Add", 0.5, { 1.3 } }, { "Value", 0.2, { 0.7 } }, { "Add", -0.5, { -0.3 } } });
    runSteps ("pma_unscaled", { { "Value", 250.0, { 250.0 } }, { "Multiply", 0.5, { 125.0 } }, { "Add", 0.25, { 125.25 } } });

    // The result is 1 - Intensity + Intensity * Value, so intensity 0 gives 1 for every value, and
    // 0.5 with 0.3 gives 0.5 + 0.15 = 0.65. Intensity itself is limited to 0 to 1: 1.5 acts as 1
    // and -0.2 as 0.
    runSteps ("intensity", { { "Intensity", 0.0, { 1.0 } }, { "Value", 0.3, { 1.0 } }, { "Value", 0.9, { 1.0 } },
                             { "Intensity", 1.0, { 0.9 } }, { "Value", 0.3, { 0.3 } }, { "Intensity", 0.5, { 0.65 } },
                             { "Intensity", 1.5, { 0.3 } }, { "Intensity", -0.2, { 1.0 } } });

    // The inputs start at their parameter defaults ("Value" 0).
    runSteps ("bipolar", { { "Scale", 1.0, { 0.0 } }, { "Value", 1.0, { 1.0 } }, { "Value", 0.0, { 0.0 } },
                           { "Scale", 0.5, { 0.25 } }, { "Value", 0.9, { 0.7 } }, { "Scale", -1.0, { 0.1 } },
                           { "Value", 1.0, { 0.0 } }, { "Value", 0.5, { 0.5 } } });
    // Gamma bends the distance from the centre and keeps its sign. Value 0.75 lies 0.5 of the way
    // from centre to top, squared 0.25, which gives 0.5 + 0.125 = 0.625; 0.25 mirrors it to 0.375.
    // The output has no limit: 1.5 is a distance of 2, squared 4, and gives 2.5.
    runSteps ("bipolar", { { "Scale", 1.0, { 0.0 } }, { "Gamma", 2.0, { 0.0 } }, { "Value", 0.75, { 0.625 } },
                           { "Value", 0.25, { 0.375 } }, { "Value", 1.5, { 2.5 } }, { "Gamma", 0.5, { 1.207107 } },
                           { "Value", 0.75, { 0.853553 } }, { "Value", 0.5, { 0.5 } } });
}

TEST (MultiParameterTest, BangLogicAndMinMax)
{
    // Value is stored silently, and Bang sends it when above 0.5: exactly 0.5 does nothing, while
    // 0.51 does. Repeating Bang at 1 sends again, so no return to 0 is needed.
    runSteps ("bang", { { "Value", 0.7, {} }, { "Bang", 1.0, { 0.7 } }, { "Bang", 1.0, { 0.7 } }, { "Bang", 0.5, {} },
                        { "Value", 0.2, {} }, { "Bang", 0.51, { 0.2 } } });

    // An input counts as true above 0.5, so 0.9 is and 0.5 is not. Nothing is sent until both
    // inputs have been set, and afterwards an input sends only if the result changes. The operator
    // is cut to a whole number, 1.99 to OR and 2.9 to XOR, and sends even when the result stays
    // the same.
    runSteps ("logic_op", { { "Left", 1.0, {} }, { "Right", 0.0, { 0.0 } }, { "Right", 0.0, {} }, { "Right", 1.0, { 1.0 } },
                            { "Left", 0.9, {} }, { "Left", 0.5, { 0.0 } }, { "Operator", 1.99, { 1.0 } },
                            { "Operator", 2.9, { 1.0 } }, { "Right", 0.0, { 0.0 } }, { "Operator", -1.0, { 0.0 } } });
    // An operator change does not wait for both inputs; one that is not set yet counts as false,
    // so XOR with Left at 1 gives 1 in the next table.
    runSteps ("logic_op", { { "Operator", 1.99, { 0.0 } } });
    runSteps ("logic_op", { { "Left", 1.0, {} }, { "Operator", 2.0, { 1.0 } } });

    // The value is mapped onto Minimum to Maximum: 0.25 in 0.2 to 1 gives 0.2 + 0.25 * 0.8 = 0.4.
    // Polarity 1 flips the input first, so 0.25 acts as 0.75 and gives 0.2 + 0.75 * 0.4 = 0.5.
    runSteps ("minmax", { { "Value", 0.25, { 0.25 } }, { "Minimum", 0.2, { 0.4 } }, { "Maximum", 0.6, { 0.3 } },
                          { "Value", 0.5, { 0.4 } }, { "Polarity", 1.0, { 0.4 } }, { "Value", 0.25, { 0.5 } } });
    // Steps snap after scaling: 0.6 * 2 = 1.2 lands on 1.0.
    runSteps ("minmax", { { "Maximum", 2.0, { 0.0 } }, { "Step", 0.5, { 0.0 } }, { "Value", 0.6, { 1.0 } } });
    runSteps ("minmax", { { "Step", 0.5, { 0.0 } }, { "Value", 0.8, { 1.0 } } });
    // Skew works as the exponent 1 / Skew, so 0.25 with skew 2 becomes its square root, 0.5.
    runSteps ("minmax", { { "Skew", 2.0, { 0.0 } }, { "Value", 0.25, { 0.5 } } });
    // With Minimum above Maximum the range collapses and the output stays at Minimum.
    runSteps ("minmax", { { "Minimum", 0.8, { 0.8 } }, { "Maximum", 0.2, { 0.8 } }, { "Value", 0.9, { 0.8 } } });

    CombinerHarness h ("minmax");
    auto* node = h.object<control::multi_parameter<1, control::multilogic::minmax>>();
    h.set ("Skew", 0.0);
    // The stored skew is held within 0.1 and 10, which keeps 1 / Skew finite.
    EXPECT_EQ (node->getLogicState().skew, 0.1);
    h.set ("Skew", 50.0);
    EXPECT_EQ (node->getLogicState().skew, 10.0);
}

TEST (MultiParameterTest, BoundedInputsThatAreNoNumberTakeTheirDefault)
{
    const double inf = std::numeric_limits<double>::infinity();

    for (double bad : { std::nan (""), inf, -inf })
    {
        SCOPED_TRACE (bad);
        // The default intensity is 1, which passes Value through as 0.3. Negative infinity shows
        // the difference from limiting, which would give intensity 0 and send 1.
        runSteps ("intensity", { { "Value", 0.3, { 0.3 } }, { "Intensity", 0.5, { 0.65 } }, { "Intensity", bad, { 0.3 } } });

        CombinerHarness minmax ("minmax");
        // Moved away from its default first, so that returning to 1.0 can be seen. An infinity
        // must not end up at a limit such as 10 either.
        minmax.set ("Skew", 2.0);
        minmax.set ("Skew", bad);
        using MinMax = control::multi_parameter<1, control::multilogic::minmax>;
        EXPECT_EQ (minmax.object<MinMax>()->getLogicState().skew, 1.0);

        CombinerHarness bipolar ("bipolar");
        bipolar.set ("Gamma", 2.0);
        bipolar.set ("Gamma", bad);
        using Bipolar = control::multi_parameter<1, control::multilogic::bipolar>;
        EXPECT_EQ (bipolar.object<Bipolar>()->getLogicState().gamma, 1.0);
    }

    // Huge finite values clamp as before.
    runSteps ("intensity", { { "Value", 0.3, { 0.3 } }, { "Intensity", 1.0e30, { 0.3 } }, { "Intensity", -1.0e30, { 1.0 } } });
}

TEST (MultiParameterTest, DescriptionsParametersAndFlags)
{
    // The normalised column describes the output and the unscaled list the inputs: minmax can
    // leave 0 to 1 at its output, but takes no unscaled input.
    struct Case { const char* id; const char* description; int numParameters; bool normalised; juce::StringArray unscaled; };
    const Case cases[] = {
        { "bang", "send the value when the bang input changes", 2, false, { "Value" } },
        { "logic_op", "Combines the (binary) input signals using a logic operator", 3, true, {} },
        { "minmax", "Scales the input value to a modifyable range", 6, false, {} },
        { "pma", "Scales and offsets a modulation signal", 3, true, {} },
        { "pma_unscaled", "multiplies and adds an offset to an unscaled modulation signal", 3, false, { "Value", "Add" } },
        { "intensity", "applies the TAIV modulation intensity to the value", 2, true, {} },
        { "bipolar", "Creates a bipolar mod signal from a 0...1 range", 3, true, {} },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.id);

        // Two networks of each kind: the registry keeps every name once.
        for (bool poly : { true, false, true })
        {
            NodeHarness h (juce::String ("control.") + c.id, poly);
            ASSERT_NE (h.node(), nullptr);
            EXPECT_EQ (h.node()->isPolyphonic(), poly);
            EXPECT_EQ (h.node()->getNodeDescription(), c.description);
            EXPECT_EQ (h.node()->getNumParameters(), c.numParameters);
            EXPECT_EQ (dynamic_cast<ModulationSourceNode*> (h.node())->usesNormalisedModulation(), c.normalised);
        }

        EXPECT_TRUE (NodeFlagRegistry::hasFlag (c.id, "IsPolyphonic"));
        EXPECT_TRUE (NodeFlagRegistry::hasFlag (c.id, "IsControlNode"));
        // The flag says the opposite of usesNormalisedModulation(), so the two must disagree for
        // every node.
        EXPECT_EQ (NodeFlagRegistry::hasFlag (c.id, "UseUnnormalisedModulation"), ! c.normalised);
        EXPECT_EQ (NodeFlagRegistry::getUnscaledParameters (c.id), c.unscaled);
    }

    NodeHarness gamma ("control.bipolar");
    EXPECT_NEAR (gamma.node()->getParameterDescriptions()[2].skew, 0.6309, 1e-4);
    NodeHarness op ("control.logic_op");
    EXPECT_EQ (op.node()->getParameterDescriptions()[2].valueNames, juce::StringArray ({ "AND", "OR", "XOR" }));
}

TEST (MultiParameterTest, PolyphonicFormSendsPerVoice)
{
    using Intensity = control::multi_parameter<256, control::multilogic::intensity>;

    {
        // Never prepared: every state stores, nothing is sent.
        CombinerHarness h ("intensity", true, false);
        // No voice is active here, so the change goes to all 256 states; the first, the last and
        // one between are checked below.
        h.set ("Intensity", 0.5);
        h.set ("Value", 0.3);
        EXPECT_TRUE (h.target->values.empty());
        auto* n = h.object<Intensity>();
        EXPECT_EQ (n->states[0].intensityValue, 0.5);
        EXPECT_EQ (n->states[255].value, 0.3);
        EXPECT_TRUE (n->states[17].pending);

        auto b = constantBuffer (1, 8, 0.0f);
        h.process (b);
        // Processing does not send the pending values either, as the node has not been prepared.
        EXPECT_TRUE (h.target->values.empty());
    }

    CombinerHarness h ("intensity", true);
    auto* n = h.object<Intensity>();

    // For all voices: pending everywhere, sent by each voice when it is processed.
    h.set ("Intensity", 0.5);
    EXPECT_TRUE (h.target->values.empty());
    EXPECT_TRUE (n->states[3].pending);
    EXPECT_TRUE (n->states[200].pending);

    {
        // With voice 3 active, processing sends that voice's state alone: intensity 0.5 with value
        // 0 gives 0.5. Voice 4 stays pending.
        NodeHarness::ScopedVoice v (h, 3);
        auto b = constantBuffer (1, 8, 0.25f);
        h.process (b);
        EXPECT_EQ (b.getSample (0, 5), 0.25f) << "audio passes untouched";
        ASSERT_EQ (h.target->values.size(), 1u);
        EXPECT_DOUBLE_EQ (h.target->values[0], 0.5);
        EXPECT_FALSE (n->states[3].pending);
        EXPECT_TRUE (n->states[4].pending);

        // A second block finds nothing pending.
        h.process (b);
        EXPECT_EQ (h.target->values.size(), 1u);

        // While voice 3 renders, a change reaches voice 3 only and goes out at once.
        h.set ("Value", 0.3);
        ASSERT_EQ (h.target->values.size(), 2u);
        // Voice 3 now has value 0.3 at intensity 0.5, so 0.5 + 0.15 = 0.65.
        EXPECT_DOUBLE_EQ (h.target->values[1], 0.65);
        // Voice 4 keeps value 0, which is why it sends 0.5 further down and not 0.65.
        EXPECT_EQ (n->states[4].value, 0.0);
    }

    // Frames send too.
    {
        NodeHarness::ScopedVoice v (h, 4);
        auto b = constantBuffer (1, 2, 0.0f);
        h.processFrames (b);
        // Two frames add one value: the first clears the pending mark, so the second has nothing
        // to send.
        ASSERT_EQ (h.target->values.size(), 3u);
        EXPECT_DOUBLE_EQ (h.target->values[2], 0.5);
    }

    // The editor sees voice 0, whatever changed last.
    EXPECT_EQ (n->getLogicState().value, 0.0);
    EXPECT_EQ (n->getLogicState().intensityValue, 0.5);
}

TEST (MultiParameterTest, PreparingClearsTheLogicInputs)
{
    CombinerHarness h ("logic_op");
    h.set ("Left", 1.0);
    h.set ("Right", 1.0);
    // One send for two changes, because Left alone was still waiting for Right.
    EXPECT_EQ (h.target->values.size(), 1u);

    h.prepare (48000.0, 64, 1);
    h.connectModulationOutput (h.target.get());
    h.target->values.clear();

    // Both inputs are unset again: the first one alone sends nothing.
    h.set ("Left", 0.0);
    // Had the old inputs survived, Left going to 0 would have turned the result from 1 to 0 and
    // sent it.
    EXPECT_TRUE (h.target->values.empty());
    h.set ("Right", 1.0);
    EXPECT_EQ (h.target->values.size(), 1u);
}

TEST (MultiParameterTest, SendsNeverAllocate)
{
    for (bool poly : { false, true })
    {
        CombinerHarness h ("pma", poly);
        // Looked up before the counter starts, so that finding a parameter by name is not part of
        // the measurement.
        auto value = h.parameter ("Value")->getDynamicParameter();
        auto b = constantBuffer (1, 64, 0.0f);

        taiv::test::ScopedAllocationCounter counter;

        for (int i = 0; i < 100; ++i)
        {
            NodeHarness::ScopedVoice v (h, i % 8);
            // Called inside a voice, so the value goes out in the call itself and process() finds
            // nothing pending: 100 calls make exactly 100 sends.
            value->call (i / 100.0);
            h.process (b);
        }

        // The capture target stores its values within the counted scope, so its storage must not
        // grow here either.
        EXPECT_EQ (counter.getNumHeapCalls(), 0u) << poly;
        EXPECT_EQ (h.target->values.size(), 100u);
    }
}
