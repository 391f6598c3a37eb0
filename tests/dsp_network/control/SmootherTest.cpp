/*
 * Checks value smoothing on two levels: smoothers::dynamic on its own, then the control nodes that
 * use it. In the smoother tests, prepare fixes the control rate as sample rate divided by block
 * size, useMode picks time and mode, setTarget gives the goal and advance returns one output per
 * control step. The node tests reach the same states through ControlSourceHarness, where blocks or
 * frames make the steps and a target records what is sent. Expected counts come from smoothing
 * time multiplied by control rate, so another block size or time changes the numbers in a test.
 */
#include "dsp_network/control/Smoothers.h"
#include "dsp_network/control/TimeNodes.h"
#include "tests/dsp_network/control/ControlSourceHarness.h"
#include "tests/dsp_network/model/NetworkTestDoubles.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace scriptnode;
using namespace scriptnode::test;

namespace
{
// The control rate is sampleRate / blockSize, so a block size of 1 gives one step per sample. The
// default null handler leaves the smoother without a current voice.
PrepareSpecs smootherSpecs (double sampleRate, int blockSize, snex::Types::PolyHandler* h = nullptr)
{
    return { sampleRate, blockSize, 1, h };
}

template <int NV> void useMode (smoothers::dynamic<NV>& s, const juce::String& mode, double timeMs)
{
    // The time goes in first, so it is already set when the chosen mode takes over.
    s.setSmoothingTime (timeMs);
    s.modeChanged ("Value", mode);
}
} // namespace

TEST (SmootherTest, ModeTextsPickASmootherExactly)
{
    struct Case { const char* text; int mode; };
    // Matching is exact in case and spacing, and a text that matches nothing selects index 1, the
    // ramp. The empty text follows Low Pass on the same object, so getting 1 there shows that an
    // unknown text switches the mode and does not keep the old one.
    const Case cases[] = { { "NoSmoothing", 0 }, { "Linear Ramp", 1 }, { "Low Pass", 2 },
                           { "", 1 }, { "low pass", 1 }, { "Linear ramp", 1 }, { "Nosmoothing", 1 }, { "LowPass", 1 } };

    smoothers::dynamic<1> s;

    for (auto& c : cases)
    {
        s.modeChanged ("Value", c.text);
        EXPECT_EQ (s.getModeIndex(), c.mode) << c.text;
    }
}

TEST (SmootherTest, LinearRampStepsFromTheOldValueToTheTarget)
{
    smoothers::dynamic<1> s;
    s.prepare (smootherSpecs (44100.0, 1));
    useMode (s, "Linear Ramp", 10.0);
    // 10 ms at 44100 steps per second are 441 steps.
    EXPECT_EQ (s.ramp.states[0].rampLength.load(), 441);

    s.setTarget (1.0);
    // The ramp returns its value before moving it: call n gives (n - 1) / 441, so the first call
    // still gives 0 and the 441st gives 440 / 441.
    EXPECT_EQ (s.advance(), 0.0f);
    EXPECT_NEAR (s.advance(), 1.0f / 441.0f, 1e-6);

    // Two calls are done, so i numbers the calls from the third to the 441st.
    for (int i = 3; i < 442; ++i)
        EXPECT_LT (s.advance(), 1.0f) << i;

    EXPECT_EQ (s.advance(), 1.0f);  // the 442nd
    EXPECT_EQ (s.advance(), 1.0f);

    // At a control rate of 44100 / 512 the same time is one step.
    smoothers::dynamic<1> blocks;
    blocks.prepare (smootherSpecs (44100.0, 512));
    // 44100 / 512 is about 86.13 steps per second, which makes 10 ms about 0.86 of a step.
    useMode (blocks, "Linear Ramp", 10.0);
    EXPECT_EQ (blocks.ramp.states[0].rampLength.load(), 1);
}

TEST (SmootherTest, UnpreparedSmoothersJump)
{
    for (auto mode : { "Linear Ramp", "Low Pass", "NoSmoothing" })
    {
        // Without prepare there is no control rate to turn 100 ms into steps, so each mode has to
        // give the target on the first advance.
        smoothers::dynamic<1> s;
        useMode (s, mode, 100.0);
        s.setTarget (0.6);
        EXPECT_FLOAT_EQ (s.advance(), 0.6f) << mode;
    }
}

TEST (SmootherTest, LowPassFollowsTheOnePoleLawAndEndsOnTheTarget)
{
    smoothers::dynamic<1> s;
    s.prepare (smootherSpecs (1000.0, 1));
    useMode (s, "Low Pass", 100.0);

    const float x = s.lowPass.states[0].filter.x.load();
    // The coefficient equals exp(-2 * pi * 10 / 1000): 100 ms acts as a cutoff of 10 Hz at a
    // control rate of 1000 Hz.
    EXPECT_NEAR (x, 0.93910137f, 1e-7);

    s.setTarget (1.0);
    int n = 1;
    float v = 0.0f;

    // The distance to the target after n steps is x to the power of n, which first falls below
    // 0.001 at n = 110. The limit of 1000 keeps the loop finite should the output not get that
    // close.
    for (; n < 1000; ++n)
    {
        v = s.advance();

        if (std::abs (v - 1.0f) <= 0.001f)
            break;

        EXPECT_NEAR (v, 1.0f - std::pow (x, (float) n), 1e-4) << n;
    }

    // The break skips ++n, so n is still the number of the step that produced v.
    EXPECT_NEAR (v, 1.0f - std::pow (x, (float) n), 1e-4);
    EXPECT_NE (v, 1.0f);  // the step that comes within 0.001 returns its own output
    EXPECT_EQ (s.advance(), 1.0f);
    EXPECT_EQ (s.advance(), 1.0f);

    // The same target again does not restart; a new one continues from the filter memory.
    s.setTarget (1.0);
    EXPECT_EQ (s.advance(), 1.0f);
    // The filter keeps its own last output, about 0.999, although advance already reports exactly
    // 1. One step towards 0 therefore gives x * memory, about 0.938.
    const float memory = s.lowPass.states[0].filter.lastOutput.load();
    EXPECT_NE (memory, 1.0f);
    s.setTarget (0.0);
    EXPECT_NEAR (s.advance(), x * memory, 1e-6);
}

TEST (SmootherTest, AModeSwitchStartsAtTheLastTarget)
{
    smoothers::dynamic<1> s;
    s.prepare (smootherSpecs (44100.0, 1));
    useMode (s, "Linear Ramp", 100.0);
    s.setTarget (1.0);
    s.advance();
    s.advance();
    // The ramp takes 4410 steps here, so the second output is only 1 / 4410, about 0.0002.
    EXPECT_LT (s.currentValue(), 0.01f);

    s.modeChanged ("Value", "Low Pass");
    EXPECT_EQ (s.advance(), 1.0f);

    s.setTarget (0.5);
    // No step was taken since the target became 0.5, so the 0.5 that follows comes from the target
    // and not from the last output, which was 1.
    s.modeChanged ("Value", "Linear Ramp");
    EXPECT_EQ (s.advance(), 0.5f);

    s.modeChanged ("Value", "NoSmoothing");
    EXPECT_EQ (s.advance(), 0.5f);
}

TEST (SmootherTest, DisabledSmootherHoldsItsLastOutput)
{
    smoothers::dynamic<1> s;
    s.prepare (smootherSpecs (44100.0, 1));
    useMode (s, "Linear Ramp", 1.0);
    s.setTarget (0.25);

    // The loop ends only if the ramp lands on exactly 0.25, a value float holds without rounding.
    // 1 ms makes about 44 steps.
    while (s.advance() != 0.25f) {}

    s.setEnabled (false);
    s.setTarget (0.75);
    EXPECT_EQ (s.advance(), 0.25f);
    EXPECT_EQ (s.currentValue(), 0.25f);
}

TEST (SmootherTest, PolyphonicFormsAddressTheirVoices)
{
    smoothers::dynamic<256> s;
    useMode (s, "Linear Ramp", 10.0);

    // No handler: a target reaches every voice, advancing steps voice 0.
    s.setTarget (0.4);
    EXPECT_EQ (s.ramp.states[0].target.load(), 0.4);
    EXPECT_EQ (s.ramp.states[255].target.load(), 0.4);

    snex::Types::PolyHandler h (true);
    s.prepare (smootherSpecs (44100.0, 1, &h));
    // Two distant voices are checked because prepare has to convert the time for each state, not
    // just for a current voice.
    EXPECT_EQ (s.ramp.states[0].rampLength.load(), 441);
    EXPECT_EQ (s.ramp.states[200].rampLength.load(), 441);

    h.setVoiceIndex (3);
    s.setTarget (1.0);
    EXPECT_EQ (s.ramp.states[3].target.load(), 1.0);
    EXPECT_EQ (s.ramp.states[4].target.load(), 0.4);
    s.advance();
    // The state is one step ahead of the value advance returns: it already holds 0.4 + 0.6 / 441,
    // about 0.4014, while voice 4 has not moved.
    EXPECT_NEAR (s.ramp.states[3].value.load(), 0.4 + 0.6 / 441.0, 1e-9);
    EXPECT_EQ (s.ramp.states[4].value.load(), 0.4);

    // Outside any voice every state is written again.
    h.setVoiceIndex (-1);
    s.setTarget (0.1);
    EXPECT_EQ (s.ramp.states[3].target.load(), 0.1);

    // The no-smoothing form keeps one value for all voices.
    s.modeChanged ("Value", "NoSmoothing");
    h.setVoiceIndex (7);
    s.setTarget (0.9);
    h.setVoiceIndex (8);
    EXPECT_EQ (s.advance(), 0.9f);
}

//==============================================================================
TEST (SmoothedParameterTest, DescriptionParametersAndFlags)
{
    for (auto id : { "smoothed_parameter", "smoothed_parameter_unscaled" })
    {
        for (bool poly : { false, true })
        {
            ControlSourceHarness h (id, poly);
            ASSERT_NE (h.node(), nullptr) << id;
            EXPECT_EQ (h.node()->isPolyphonic(), poly);
            EXPECT_EQ (h.node()->getNodeDescription(), "Smoothes an incoming modulation signal");
            EXPECT_EQ (h.node()->getNodeProperty ("Mode").toString(), "Linear Ramp");

            auto list = h.node()->getParameterDescriptions();
            ASSERT_EQ (list.size(), 3);
            EXPECT_EQ (list[0].getId(), "Value");
            EXPECT_EQ (list[1].getId(), "SmoothingTime");
            EXPECT_FLOAT_EQ (list[1].start, 0.1f);
            EXPECT_FLOAT_EQ (list[1].end, 1000.0f);
            EXPECT_FLOAT_EQ (list[1].defaultValue, 100.0f);
            EXPECT_FLOAT_EQ (list[1].interval, 0.1f);
            EXPECT_EQ (list[2].getId(), "Enabled");
            EXPECT_FLOAT_EQ (list[2].defaultValue, 1.0f);
        }
    }

    // The two names share their parameters and differ in scaling: one sends normalised values, the
    // other sends Value as it is and carries the flag that says so.
    ControlSourceHarness scaled ("smoothed_parameter"), unscaled ("smoothed_parameter_unscaled");
    EXPECT_TRUE (dynamic_cast<ModulationSourceNode*> (scaled.node())->usesNormalisedModulation());
    EXPECT_FALSE (dynamic_cast<ModulationSourceNode*> (unscaled.node())->usesNormalisedModulation());
    EXPECT_FALSE (NodeFlagRegistry::hasFlag ("smoothed_parameter", "UseUnnormalisedModulation"));
    EXPECT_TRUE (NodeFlagRegistry::hasFlag ("smoothed_parameter_unscaled", "UseUnnormalisedModulation"));
    EXPECT_EQ (NodeFlagRegistry::getUnscaledParameters ("smoothed_parameter_unscaled"), juce::StringArray ({ "Value" }));
    EXPECT_EQ (NodeFlagRegistry::getModeNamespace ("smoothed_parameter"), "smoothers");
    EXPECT_TRUE (NodeFlagRegistry::hasFlag ("smoothed_parameter", "IsPolyphonic"));
}

TEST (SmoothedParameterTest, BlocksRampOverNineStepsAndFallSilent)
{
    ControlSourceHarness h ("smoothed_parameter");
    h.start (44100.0, 512);

    // The reset of a prepare made the target pending; the shell's reset sends it at once.
    EXPECT_TRUE (h.sentOver (2).empty());
    h.target->values.clear();
    h.node()->reset();
    EXPECT_EQ (h.target->values, std::vector<double> ({ 0.0 }));
    h.target->values.clear();

    h.set ("Value", 1.0);
    // The default of 100 ms at 44100 / 512 steps per second is 8.6 steps, and the ramp takes 9.
    // Block 0 gives the start value, block k gives k / 9 and block 9 the target, so block 10 has
    // nothing new to send.
    auto ramp = h.blocks (11);
    EXPECT_TRUE (ramp[0].empty());  // the ramp starts at the value already sent

    for (int k = 1; k < 9; ++k)
    {
        ASSERT_EQ (ramp[(size_t) k].size(), 1u) << k;
        EXPECT_NEAR (ramp[(size_t) k][0], k / 9.0, 1e-6) << k;
    }

    EXPECT_EQ (ramp[9], std::vector<double> ({ 1.0 }));
    EXPECT_TRUE (ramp[10].empty());

    // An unchanged value sends nothing.
    h.set ("Value", 1.0);
    // Twelve blocks outlast a full ramp, so a ramp started again by the same value would show up
    // here.
    EXPECT_TRUE (h.sentOver (12).empty());
}

TEST (SmoothedParameterTest, EnabledAndModeChanges)
{
    ControlSourceHarness h ("smoothed_parameter");
    h.start (44100.0, 512);
    h.blocks (1);

    h.set ("Enabled", 0.0);
    h.set ("Value", 0.5);
    EXPECT_TRUE (h.sentOver (12).empty());

    // Enabled again: the value goes out at once, without a ramp.
    h.set ("Enabled", 1.0);
    EXPECT_EQ (h.sentOver (12), std::vector<double> ({ 0.5 }));

    // Enabled while already on, during a ramp: it jumps to the target.
    h.set ("Value", 1.0);
    // Two blocks leave the ramp from 0.5 to 1 unfinished, so a single 1.0 afterwards proves the
    // jump.
    h.blocks (2);
    h.set ("Enabled", 1.0);
    EXPECT_EQ (h.sentOver (12), std::vector<double> ({ 1.0 }));

    h.setMode ("NoSmoothing");
    h.set ("Value", 0.3);
    // Values pass through float, so 0.3 arrives as the double value of 0.3f. Targets such as 0.5
    // and 1.0 are exact in both types and need no cast.
    EXPECT_EQ (h.sentOver (5), std::vector<double> ({ (double) 0.3f }));

    // A mode switch during a ramp jumps to the last target.
    h.setMode ("Linear Ramp");
    h.set ("Value", 0.9);
    h.blocks (2);
    h.setMode ("Low Pass");
    EXPECT_EQ (h.sentOver (5), std::vector<double> ({ (double) 0.9f }));
}

TEST (SmoothedParameterTest, MinimumTimeFollowsAtOnceInBothModes)
{
    for (auto mode : { "Linear Ramp", "Low Pass" })
    {
        ControlSourceHarness h ("smoothed_parameter");
        h.setMode (mode);
        h.set ("SmoothingTime", 0.1);
        h.start (44100.0, 512);
        h.blocks (1);
        h.set ("Value", 0.8);
        auto sent = h.sentOver (3);
        ASSERT_FALSE (sent.empty()) << mode;
        // 0.1 ms is far below one step at this rate. The first value sent may miss 0.8 by up to
        // 0.001, but the last one has to be exact.
        EXPECT_NEAR (sent.front(), 0.8, 1e-3) << mode;
        EXPECT_EQ (sent.back(), (double) 0.8f) << mode;
    }
}

TEST (SmoothedParameterTest, FramesStepOncePerSample)
{
    ControlSourceHarness h ("smoothed_parameter_unscaled");
    h.set ("SmoothingTime", 10.0);
    h.startFrames (44100.0);

    // The first frame after a prepare sends the target once.
    auto first = h.frames (2);
    EXPECT_EQ (first[0], std::vector<double> ({ 0.0 }));
    EXPECT_TRUE (first[1].empty());

    h.set ("Value", 250.0);
    // The target is reached in frame 442, so 500 frames leave a tail in which nothing more may be
    // sent.
    auto frames = constantBuffer (1, 500, 0.0f);
    h.processFrames (frames);

    // 0 was sent already; the ramp sends 441 values and ends unscaled on 250.
    ASSERT_EQ (h.target->values.size(), 441u);
    EXPECT_NEAR (h.target->values.front(), 250.0 / 441.0, 1e-3);
    EXPECT_EQ (h.target->values.back(), 250.0);
}

TEST (SmoothedParameterTest, PolyphonicFormSmoothsPerVoice)
{
    using Node = control::smoothed_parameter_pimpl<256, true>;
    ControlSourceHarness h ("smoothed_parameter", true);
    h.set ("SmoothingTime", 0.1);
    h.start (44100.0, 512);
    auto* n = h.object<Node>();
    ASSERT_NE (n, nullptr);

    h.set ("Value", 0.7);  // outside voice rendering: every voice
    EXPECT_EQ (n->value.ramp.states[0].target.load(), 0.7);
    EXPECT_EQ (n->value.ramp.states[255].target.load(), 0.7);

    {
        NodeHarness::ScopedVoice v (h, 3);
        h.set ("Value", 0.2);
    }

    EXPECT_EQ (n->value.ramp.states[3].target.load(), 0.2);
    EXPECT_EQ (n->value.ramp.states[4].target.load(), 0.7);

    {
        NodeHarness::ScopedVoice v (h, 3);
        EXPECT_EQ (h.sentOver (1), std::vector<double> ({ (double) 0.2f }));
    }

    {
        // Rendering voice 3 must not use up what voice 4 still has to send. At 0.1 ms one block is
        // enough for each voice to arrive.
        NodeHarness::ScopedVoice v (h, 4);
        EXPECT_EQ (h.sentOver (1), std::vector<double> ({ (double) 0.7f }));
    }
}

TEST (SmoothedParameterTest, InsideAFrameContainerItStepsPerSample)
{
    auto frame = makeNode ("frame", "container.frame1_block");
    addChild (frame, makeNode ("smoother", "control.smoothed_parameter"));

    taiv::MainController mc;
    HarnessHolder holder (&mc);
    restoreSingleNetwork (holder, makeNetwork ("frames", { frame }));
    auto* net = holder.getActiveNetwork();
    net->setNumChannels (1);
    net->prepareToPlay (44100.0, 512.0);

    auto* node = net->findNodeById ("smoother");
    ASSERT_NE (node, nullptr);
    auto* n = getObject<control::smoothed_parameter_pimpl<1, true>> (node);
    // The network is prepared for blocks of 512, but inside the frame container the smoother has
    // to see single samples, so its rate is 44100 and not 86.13.
    EXPECT_EQ (n->value.getControlRate(), 44100.0);

    node->getParameterFromName ("SmoothingTime")->getDynamicParameter()->call (10.0);
    node->getParameterFromName ("Value")->getDynamicParameter()->call (1.0);

    auto b = constantBuffer (1, 300, 0.0f);
    ProcessBlockData d { const_cast<float**> (b.getArrayOfWritePointers()), nullptr, 300, 0, 1 };
    // The first buffer uses 300 of the 441 steps and leaves 141; the second covers those and then
    // stays on 1.
    net->process (d);
    // The container may run a node that meets no other inside it as a block; it
    // still takes one step per sample.
    EXPECT_EQ (n->value.ramp.states[0].stepsToDo.load(), 141);
    net->process (d);
    EXPECT_EQ (n->value.getLastOutput(), 1.0f);
}
