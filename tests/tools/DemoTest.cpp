#include "tools/headless_host/Demo.h"
#include "tools/headless_host/LevelPlot.h"

#include <gtest/gtest.h>

using namespace taiv::host;

namespace
{
    juce::AudioBuffer<float> constant (float value, int numSamples)
    {
        juce::AudioBuffer<float> b (2, numSamples);

        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (b.getWritePointer (ch), value, numSamples);

        return b;
    }
}

TEST (Demo, GainReductionCountsFromTheQuietSignalsGain)
{
    const auto in = constant (0.5f, 4800);
    const auto out = constant (0.25f, 4800);

    // The plug-in adds 6 dB to quiet signals but gives this one -6 dB: 12 dB of reduction.
    const auto trace = LevelTrace::measure ("x", in, out, 48000.0, 6.0206);
    ASSERT_EQ (trace.inputDb.size(), 10);
    EXPECT_NEAR (trace.inputDb[0], -6.02f, 0.01f);
    EXPECT_NEAR (trace.outputDb[0], -12.04f, 0.01f);
    EXPECT_NEAR (trace.getLargestReduction(), 12.04f, 0.01f);

    // Silence is no reduction, and louder than the quiet gain is none either.
    EXPECT_EQ (LevelTrace::measure ("s", constant (0.0f, 4800), out, 48000.0, 0.0).getLargestReduction(), 0.0f);
    EXPECT_EQ (LevelTrace::measure ("u", out, in, 48000.0, 0.0).getLargestReduction(), 0.0f);
}

TEST (Demo, ThePlotIsAPngWithAPanelPerTrace)
{
    juce::TemporaryFile file (".png");
    juce::Array<LevelTrace> traces;
    traces.add (LevelTrace::measure ("a", constant (0.5f, 48000), constant (0.25f, 48000), 48000.0, 0.0));
    traces.add (LevelTrace::measure ("b", constant (0.1f, 48000), constant (0.1f, 48000), 48000.0, 0.0));

    ASSERT_TRUE (writeLevelPlot (traces, file.getFile()).wasOk());
    const auto image = juce::ImageFileFormat::loadFrom (file.getFile());
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 1200);
    EXPECT_EQ (image.getHeight(), 2 * 260);
}

TEST (Demo, APresetRowSetsTheInterfaceValuesOfTheState)
{
    juce::TemporaryFile table (".tsv");
    table.getFile().replaceWithText ("# bank\nName\tInput\tLink:ScriptButton\nLoud\t6\t1\nSoft\t-2\t0\n");

    juce::NamedValueSet values;
    ASSERT_TRUE (Demo::readPreset (table.getFile(), "Soft", values).wasOk());
    EXPECT_EQ ((double) values["Input"], -2.0);
    EXPECT_EQ ((double) values["Link"], 0.0);
    EXPECT_TRUE (Demo::readPreset (table.getFile(), "Missing", values).failed());

    juce::ValueTree state ("ControlData");
    juce::ValueTree content ("Content");
    content.setProperty ("Processor", "Interface", nullptr);
    juce::ValueTree input ("Control");
    input.setProperty ("type", "ScriptSlider", nullptr);
    input.setProperty ("id", "Input", nullptr);
    input.setProperty ("value", 5.69, nullptr);
    content.appendChild (input, nullptr);
    state.getOrCreateChildWithName ("InterfaceData", nullptr).appendChild (content, nullptr);

    juce::MemoryBlock block, result;
    {
        juce::MemoryOutputStream out (block, false);
        state.writeToStream (out);
    }

    ASSERT_TRUE (Demo::applyToState (block, values, result).wasOk());
    const auto changed = juce::ValueTree::readFromData (result.getData(), result.getSize())
                             .getChildWithName ("InterfaceData").getChildWithProperty ("Processor", "Interface");
    EXPECT_EQ ((double) changed.getChildWithProperty ("id", "Input")["value"], -2.0);
    EXPECT_EQ ((double) changed.getChildWithProperty ("id", "Link")["value"], 0.0);

    EXPECT_TRUE (Demo::applyToState (juce::MemoryBlock (3, true), values, result).failed());
}
