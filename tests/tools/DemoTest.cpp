/*
 * Tests the demo's tools on small made-up inputs and then on the real plug-in. Level traces and
 * their plot are checked with constant signals, presets with a short table and hand-built state
 * trees, both bare and inside the host's XML wrapper. The render test joins these steps: it reads
 * a preset row, writes it into a saved state, restores that state, confirms that the values
 * arrived and compares the audio. That last part is built only when a test bundle is defined.
 */
#include "tools/headless_host/Demo.h"
#include "tools/headless_host/LevelPlot.h"
#include "tools/headless_host/NumberArgs.h"
#include "tools/headless_host/ProgramMaterial.h"

#include <gtest/gtest.h>

#include <iostream>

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
    // Half scale is -6.02 dB and quarter scale -12.04 dB, so the signal's own gain is -6.02 dB.
    // Measured from a quiet gain of +6.02 dB, that is 12.04 dB of reduction.
    const auto in = constant (0.5f, 4800);
    const auto out = constant (0.25f, 4800);

    // The plug-in adds 6 dB to quiet signals but gives this one -6 dB: 12 dB of reduction.
    const auto trace = LevelTrace::measure ("x", in, out, 48000.0, 6.0206);
    // The 4800 samples last 0.1 s at 48 kHz, so ten entries mean one level for every 480 samples,
    // or 10 ms.
    ASSERT_EQ (trace.inputDb.size(), 10);
    EXPECT_NEAR (trace.inputDb[0], -6.02f, 0.01f);
    EXPECT_NEAR (trace.outputDb[0], -12.04f, 0.01f);
    EXPECT_NEAR (trace.getLargestReduction(), 12.04f, 0.01f);

    // Silence is no reduction, and louder than the quiet gain is none either.
    EXPECT_EQ (LevelTrace::measure ("s", constant (0.0f, 4800), out, 48000.0, 0.0).getLargestReduction(), 0.0f);
    // With the buffers swapped the gain is +6.02 dB against a quiet gain of 0 dB; the negative
    // reduction has to come out as zero.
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
    // Each trace takes a panel 260 pixels high, so the two traces give 520.
    EXPECT_EQ (image.getHeight(), 2 * 260);
}

TEST (Demo, APresetRowSetsTheInterfaceValuesOfTheState)
{
    juce::TemporaryFile table (".tsv");
    // The first line is a comment and the second names the columns. A heading may carry a control
    // type after a colon, which is not part of the key: the value is read back as "Link".
    table.getFile().replaceWithText ("# bank\nName\tInput\tLink:ScriptButton\nLoud\t6\t1\nSoft\t-2\t0\n");

    juce::NamedValueSet values;
    ASSERT_TRUE (Demo::readPreset (table.getFile(), "Soft", values).wasOk());
    EXPECT_EQ ((double) values["Input"], -2.0);
    EXPECT_EQ ((double) values["Link"], 0.0);
    // The same set is applied to a state further down and must still give Soft's values there, so
    // this failed lookup must not spoil it.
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
        // The stream settles the block's final size only when it is flushed or destroyed, so it
        // has to go out of scope before the block is used.
        juce::MemoryOutputStream out (block, false);
        state.writeToStream (out);
    }

    ASSERT_TRUE (Demo::applyToState (block, values, result).wasOk());
    const auto changed = juce::ValueTree::readFromData (result.getData(), result.getSize())
                             .getChildWithName ("InterfaceData").getChildWithProperty ("Processor", "Interface");
    EXPECT_EQ ((double) changed.getChildWithProperty ("id", "Input")["value"], -2.0);
    EXPECT_EQ ((double) changed.getChildWithProperty ("id", "Link")["value"], 0.0);

    // Three zero bytes are neither a wrapper nor a state tree, and must be refused rather than
    // taken for an empty state.
    EXPECT_TRUE (Demo::applyToState (juce::MemoryBlock (3, true), values, result).failed());
}

namespace
{
    juce::ValueTree stateWithInput (double value)
    {
        juce::ValueTree state ("ControlData");
        juce::ValueTree content ("Content");
        content.setProperty ("Processor", "Interface", nullptr);
        juce::ValueTree input ("Control");
        input.setProperty ("type", "ScriptSlider", nullptr);
        input.setProperty ("id", "Input", nullptr);
        input.setProperty ("value", value, nullptr);
        content.appendChild (input, nullptr);
        state.getOrCreateChildWithName ("InterfaceData", nullptr).appendChild (content, nullptr);
        return state;
    }

    /** A state as a VST3 host holds it: JUCE's XML wrapper around the plug-in's
        block, which the wrapper follows with bytes of its own. */
    juce::MemoryBlock wrapped (const juce::ValueTree& state, const juce::MemoryBlock& trailing)
    {
        juce::MemoryBlock block;
        {
            // The trailing bytes follow the tree directly, with no length or separator, so a
            // reader finds where they begin only by reading the tree to its end.
            juce::MemoryOutputStream out (block, false);
            state.writeToStream (out);
            out.write (trailing.getData(), trailing.getSize());
        }

        juce::XmlElement xml ("VST3PluginState");
        xml.createNewChildElement ("IComponent")->addTextElement (block.toBase64Encoding());
        juce::MemoryBlock result;
        juce::AudioProcessor::copyXmlToBinary (xml, result);
        return result;
    }

    // Undoes the wrapping as far as the raw block, trailing bytes included. The result is empty
    // when the wrapper cannot be read or has no IComponent element.
    juce::MemoryBlock componentBlockOf (const juce::MemoryBlock& hostState)
    {
        juce::MemoryBlock block;

        if (const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
            if (const auto* component = xml->getChildByName ("IComponent"))
                block.fromBase64Encoding (component->getAllSubText());

        return block;
    }
}

TEST (Demo, APresetGoesIntoThePluginsBlockInsideTheHostsWrapper)
{
    // The explicit length of 15 leaves out the literal's terminating zero.
    const juce::MemoryBlock trailing ("JUCEPrivateData", 15);
    juce::NamedValueSet values;
    values.set ("Input", -2.0);

    juce::MemoryBlock result;
    ASSERT_TRUE (Demo::applyToState (wrapped (stateWithInput (5.69), trailing), values, result).wasOk());

    // Still a wrapper, whose block holds the new value and keeps the wrapper's own bytes.
    const auto block = componentBlockOf (result);
    ASSERT_GT (block.getSize(), trailing.getSize());
    // Reading the tree leaves the stream just behind it, so what remains from that position must
    // be exactly the trailing bytes. A new value may change the tree's length, which is why no
    // fixed offset is used.
    juce::MemoryInputStream in (block, false);
    const auto tree = juce::ValueTree::readFromStream (in);
    EXPECT_EQ ((double) tree.getChildWithName ("InterfaceData").getChildWithProperty ("Processor", "Interface")
                   .getChildWithProperty ("id", "Input")["value"], -2.0);
    EXPECT_EQ (block.getSize() - (size_t) in.getPosition(), trailing.getSize());
    EXPECT_EQ (juce::MemoryBlock (static_cast<const char*> (block.getData()) + in.getPosition(), trailing.getSize()), trailing);

    juce::NamedValueSet read;
    ASSERT_TRUE (Demo::readInterfaceValues (result, read).wasOk());
    EXPECT_EQ ((double) read["Input"], -2.0);

    // A wrapper that parses but holds no component block gives the preset nowhere to go.
    juce::XmlElement empty ("VST3PluginState");
    juce::MemoryBlock noComponent;
    juce::AudioProcessor::copyXmlToBinary (empty, noComponent);
    EXPECT_TRUE (Demo::applyToState (noComponent, values, result).failed());
}

TEST (Demo, APresetThatDidNotArriveOrChangesNothingIsAnError)
{
    juce::NamedValueSet defaults, preset, applied;
    defaults.set ("Input", 5.69);
    defaults.set ("Mix", 1.0);

    preset.set ("Input", 2.0);
    preset.set ("Mix", 1.0);

    // The plug-in is taken to report its defaults after the preset: Input is still 5.69 where 2.0
    // was asked for. Mix is 1.0 on both sides and gives no ground for complaint, so the message
    // has to name Input.
    applied = defaults;
    const auto notApplied = Demo::checkPresetApplied ("Glue", preset, defaults, applied);
    EXPECT_TRUE (notApplied.failed());
    EXPECT_TRUE (notApplied.getErrorMessage().contains ("Input")) << notApplied.getErrorMessage();

    applied.set ("Input", 2.0);
    EXPECT_TRUE (Demo::checkPresetApplied ("Glue", preset, defaults, applied).wasOk());

    // A preset value under a name that the plug-in does not report can never be confirmed, so it
    // counts as an error.
    juce::NamedValueSet missing;
    missing.set ("Threshold", 3.0);
    EXPECT_TRUE (Demo::checkPresetApplied ("Odd", missing, defaults, applied).failed());

    const auto noOp = Demo::checkPresetApplied ("Same", defaults, defaults, defaults);
    EXPECT_TRUE (noOp.failed());
    EXPECT_TRUE (noOp.getErrorMessage().contains ("changes nothing")) << noOp.getErrorMessage();
}

#ifdef TAIV_TEST_BUNDLE
TEST (DemoRenders, TheFactoryPresetsReachThePlugInAndChangeItsLevels)
{
    const juce::File bundle (TAIV_TEST_BUNDLE);
    // Three steps up from this source file lead through tests/tools and tests to the root of the
    // source tree.
    const auto table = juce::File (__FILE__).getParentDirectory().getParentDirectory().getParentDirectory()
                           .getChildFile ("project/UserPresets/Factory.tsv");
    ASSERT_TRUE (table.existsAsFile()) << table.getFullPathName();

    const double rate = 48000.0;
    juce::String error;
    auto host = HeadlessHost::load (bundle, rate, 512, error);
    ASSERT_NE (host, nullptr) << error;

    // Taken before any preset is restored. Each preset is written into this same state, so none
    // builds on the one before it.
    const auto defaults = host->saveState();
    juce::NamedValueSet defaultValues;
    ASSERT_TRUE (Demo::readInterfaceValues (defaults, defaultValues).wasOk());

    const auto material = ProgramMaterial::generate (rate, 2.0);

    // A quiet sine stays below the threshold: its gain is what the settings add.
    juce::AudioBuffer<float> quiet (2, (int) rate);
    // An amplitude of 0.003 is about -50 dB. One cycle takes 48 samples, so the half second
    // measured below holds 500 whole cycles and its RMS level does not depend on the phase.
    for (int i = 0; i < quiet.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            quiet.setSample (ch, i, 0.003f * (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * i / rate));

    struct Render { juce::String name; juce::AudioBuffer<float> output; double quietGain; juce::NamedValueSet values; };
    std::vector<Render> renders;

    for (const juce::String name : { "Defaults", "Drum Bus Glue", "Vocal Leveler" })
    {
        SCOPED_TRACE (name);
        Render r { name, {}, 0.0, defaultValues };
        auto state = defaults;

        if (name != "Defaults")
        {
            ASSERT_TRUE (Demo::readPreset (table, name, r.values).wasOk());
            ASSERT_TRUE (Demo::applyToState (defaults, r.values, state).wasOk());
        }

        host->restoreState (state);
        host->prepare (rate, 512);

        if (name != "Defaults")
        {
            // Read back from the plug-in and not from the state that was handed over, so a value
            // lost on the way in stops the test here.
            juce::NamedValueSet applied;
            ASSERT_TRUE (Demo::readInterfaceValues (host->saveState(), applied).wasOk());
            const auto check = Demo::checkPresetApplied (name, r.values, defaultValues, applied);
            ASSERT_TRUE (check.wasOk()) << check.getErrorMessage();
        }

        // Only the second half of each quiet render is measured, which leaves out what the plug-in
        // still carries over from the render before.
        const auto half = quiet.getNumSamples() / 2;

        auto quietGain = [&]
        {
            juce::AudioBuffer<float> quietOut;
            host->render (quiet, quietOut);
            return juce::Decibels::gainToDecibels (quietOut.getRMSLevel (0, half, half))
                   - juce::Decibels::gainToDecibels (quiet.getRMSLevel (0, half, half));
        };

        // The interface script applies a restored state on its own thread: a
        // render that starts at once may still run at the old values, and on
        // a loaded machine two of those agree. The gain counts once two
        // renders agree and have left the previous preset's gain.
        auto previous = quietGain();
        r.quietGain = quietGain();

        auto settled = [&]
        {
            // The first entry has no earlier gain to leave. For the others, two equal readings at
            // the old gain do not count, so neighbouring presets in the list must differ by more
            // than 0.05 dB in quiet gain.
            const auto leftPrevious = renders.empty() || std::abs (r.quietGain - renders.back().quietGain) > 0.05;
            return leftPrevious && std::abs (r.quietGain - previous) <= 0.05;
        };

        // The new gain is measured before the exchange stores it, and the old one becomes the
        // value to compare with. Readings of 0.0, 0.0, 4.0 and 4.0 dB after a preset at 0.0 dB
        // settle on the fourth. The limit keeps a plug-in that never settles from hanging the
        // test.
        for (int attempt = 0; attempt < 100 && ! settled(); ++attempt)
            previous = std::exchange (r.quietGain, quietGain());

        host->render (material, r.output);
        // From here on this entry is renders.back(), the gain that the next preset has to leave.
        renders.push_back (std::move (r));
    }

    // Every render differs from every other.
    for (size_t a = 0; a < renders.size(); ++a)
        for (size_t b = a + 1; b < renders.size(); ++b)
        {
            double largest = 0.0;

            for (int ch = 0; ch < renders[a].output.getNumChannels(); ++ch)
                for (int i = 0; i < renders[a].output.getNumSamples(); ++i)
                    largest = juce::jmax (largest, (double) std::abs (renders[a].output.getSample (ch, i) - renders[b].output.getSample (ch, i)));

            EXPECT_GT (largest, 1.0e-3) << renders[a].name << " and " << renders[b].name << " render alike";
        }

    // Below the threshold the level follows Input + Output.
    auto implied = [] (const juce::NamedValueSet& v) { return (double) v["Input"] + (double) v["Output"]; };

    for (const auto& r : renders)
        std::cout << r.name << ": quiet gain " << r.quietGain << " dB, Input + Output " << implied (r.values) << " dB\n";

    // Comparing differences from the Defaults render cancels any fixed gain of the plug-in. If a
    // preset's Input and Output add up to 3 dB more than the defaults do, its quiet gain must rise
    // by 2 to 4 dB.
    for (size_t i = 1; i < renders.size(); ++i)
        EXPECT_NEAR (renders[i].quietGain - renders[0].quietGain, implied (renders[i].values) - implied (renders[0].values), 1.0)
            << renders[i].name;
}
#endif

TEST (NumberArgs, TextsThatAreNoFiniteNumbersTakeTheFallbackAndTheRestIsClamped)
{
    // The fallback of -1 lies outside the range 0 to 600, so a result of -1 shows that it was used
    // and not clamped. 1e300 is finite and is cut to 600, while 1e99999999999 overflows a double
    // and takes the fallback. Plain letters read as 0 and do not take it.
    const struct { const char* text; double expected; } cases[] = {
        { "nan", -1.0 },
        { "inf", -1.0 },
        { "-inf", -1.0 },
        { "1e300", 600.0 },
        { "-1e300", 0.0 },
        { "1e99999999999", -1.0 },
        { "2147483648", 600.0 },
        { "", 0.0 },
        { "abc", 0.0 },
        { "2.5", 2.5 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (taiv::host::numberArg (c.text, -1.0, 0.0, 600.0), c.expected) << c.text;
}
