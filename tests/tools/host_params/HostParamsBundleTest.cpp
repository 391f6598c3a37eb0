/*
 * Loads the built bundle into a headless host and checks what the host sees of its parameters:
 * names, labels, texts at given positions, and values carried through a saved state. Each test
 * loads its own instance, so no parameter value carries over from one test to the next. The state
 * helpers work as a pair: one unpacks the plug-in's tree from the host's XML, the other packs an
 * edited tree back in. The last test uses both to remove one entry before a second instance
 * restores the state.
 */
#include "tests/support/AudioRoadFixtures.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/Watchdog.h"
#include "tools/headless_host/HeadlessHost.h"

#include <gtest/gtest.h>

#include <thread>

using namespace taiv::host;

namespace
{
const juce::File bundle (TAIV_HOST_PARAMS_BUNDLE);

// The plug-in writes below the product data folder of HOME.
const taiv::test::TemporaryHome temporaryHome;

// A failed load is recorded here but still returns null, so each test asserts on the result before
// using it.
std::unique_ptr<HeadlessHost> loadPlugin()
{
    juce::String error;
    auto host = HeadlessHost::load (bundle, 44100.0, 256, error);
    EXPECT_NE (host, nullptr) << error;
    return host;
}

/** Host changes reach the plug-in with the next block. */
void renderOneBlock (HeadlessHost& host)
{
    juce::AudioBuffer<float> in (2, host.getBlockSize()), out;
    // A new AudioBuffer's samples are uninitialised; clearing them makes the block silence.
    in.clear();
    host.render (in, out);
}

juce::AudioProcessorParameter* parameter (HeadlessHost& host, int index)
{
    // The plug-in instance owns the parameter, so the pointer is good only while the host lives.
    return host.getInstance().getParameters()[index];
}

// The host keeps the plug-in's block base-64 encoded in its own XML.
juce::ValueTree readControlData (const juce::MemoryBlock& hostState)
{
    juce::MemoryBlock block;

    // If the XML or its IComponent element is missing, the block stays empty and the tree read
    // from it is invalid.
    if (const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
        if (const auto* component = xml->getChildByName ("IComponent"))
            block.fromBase64Encoding (component->getAllSubText());

    return juce::ValueTree::readFromData (block.getData(), block.getSize());
}

juce::MemoryBlock withControlData (const juce::MemoryBlock& hostState, const juce::ValueTree& v)
{
    juce::MemoryBlock block;
    {
        // The stream trims the block to the bytes written only when it is destroyed, so this scope
        // must close before the block is encoded.
        juce::MemoryOutputStream out (block, false);
        v.writeToStream (out);
    }

    auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());

    if (auto* component = xml->getChildByName ("IComponent"))
    {
        // Added text goes after what is there, and the reader joins all of it: the old encoding
        // has to go first.
        component->deleteAllChildElements();
        component->addTextElement (block.toBase64Encoding());
    }

    juce::MemoryBlock result;
    juce::AudioProcessor::copyXmlToBinary (*xml, result);
    return result;
}

// The result shares its node with the tree passed in, so removing a child from it changes that
// tree too. A missing level gives an invalid tree.
juce::ValueTree interfaceValues (const juce::ValueTree& controlData)
{
    return controlData.getChildWithName ("InterfaceData").getChildWithProperty ("Processor", "Interface");
}
} // namespace

TEST (HostParamsBundle, TheHostSeesNamesUnitsAndFlags)
{
    auto host = loadPlugin();
    ASSERT_NE (host, nullptr);
    auto& parameters = host->getInstance().getParameters();

    // Four from the interface, in creation order; the wrapper's own bypass follows.
    ASSERT_EQ (parameters.size(), 5);

    struct Case
    {
        const char* name;
        const char* label;
    };

    const Case cases[] = { { "Threshold", " dB" }, { "Compression Ratio", ":1" }, { "Mode", "" }, { "Link", "" } };

    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (parameters[i]->getName (100), juce::String (cases[i].name));
        EXPECT_EQ (parameters[i]->getLabel(), juce::String (cases[i].label)) << cases[i].name;
        EXPECT_TRUE (parameters[i]->isAutomatable()) << cases[i].name;
    }

    EXPECT_EQ (parameters[4]->getName (100), "Bypass");
}

TEST (HostParamsBundle, TextsAtTheEndsAndTheMiddle)
{
    auto host = loadPlugin();
    ASSERT_NE (host, nullptr);

    // Rows follow the host's parameter order; columns are the normalised positions 0, 0.5 and 1.
    // The middle need not be halfway: the threshold reads -18 there, not -50, while the mode reads
    // 2 of 0 to 4. The link is still off at exactly 0.5.
    const char* expected[][3] = {
        { "-100.0", "-18.0", "0.0" },
        { "1.0", "4.0", "20.0" },
        { "0.0", "2.0", "4.0" },
        { "Off", "Off", "On" },
    };

    for (int i = 0; i < 4; ++i)
    {
        auto* p = parameter (*host, i);
        EXPECT_EQ (p->getText (0.0f, 100), juce::String (expected[i][0])) << i;
        EXPECT_EQ (p->getText (0.5f, 100), juce::String (expected[i][1])) << i;
        EXPECT_EQ (p->getText (1.0f, 100), juce::String (expected[i][2])) << i;
    }
}

TEST (HostParamsBundle, ValuesSetByTextSurviveTheStateAndRunTheCallbacks)
{
    auto host = loadPlugin();
    ASSERT_NE (host, nullptr);

    ASSERT_TRUE (host->setParameter ("Threshold", "-12").wasOk());
    ASSERT_TRUE (host->setParameter ("Compression Ratio", "8").wasOk());
    ASSERT_TRUE (host->setParameter ("Link", "On").wasOk());
    // Without this block the values just set might not have reached the plug-in when they are read
    // back and saved.
    renderOneBlock (*host);

    EXPECT_EQ (parameter (*host, 0)->getCurrentValueAsText(), "-12.0");
    EXPECT_EQ (parameter (*host, 1)->getCurrentValueAsText(), "8.0");
    EXPECT_EQ (parameter (*host, 3)->getCurrentValueAsText(), "On");

    const auto state = host->saveState();
    auto controlData = readControlData (state);
    auto values = interfaceValues (controlData);
    ASSERT_TRUE (values.isValid());
    // The saved tree holds plain values, not normalised ones, and is keyed by id: the host's
    // "Compression Ratio" is "Ratio" here.
    EXPECT_NEAR ((double) values.getChildWithProperty ("id", "Threshold")["value"], -12.0, 1e-4);
    EXPECT_NEAR ((double) values.getChildWithProperty ("id", "Ratio")["value"], 8.0, 1e-4);

    // Without its own entry the trace knob can only come back through the threshold's callback.
    values.removeChild (values.getChildWithProperty ("id", "Trace"), nullptr);

    auto fresh = loadPlugin();
    ASSERT_NE (fresh, nullptr);
    fresh->restoreState (withControlData (state, controlData));

    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR (parameter (*fresh, i)->getValue(), parameter (*host, i)->getValue(), 1e-5f) << i;

    // The callback runs on the script thread: wait for its trace in the saved state.
    double trace = 0.0;

    {
        // The loop below ends only when the trace arrives, so the watchdog bounds the wait.
        const taiv::test::Watchdog watchdog ("the threshold callback's trace in the saved state", 60);

        for (;;)
        {
            taiv::test::pumpMessages();
            // While the entry is missing, its value reads as 0.
            trace = (double) interfaceValues (readControlData (fresh->saveState())).getChildWithProperty ("id", "Trace")["value"];

            // At 0 the sum is 12 and the wait goes on; at -12 it is 0 and the loop ends.
            if (std::abs (trace + 12.0) < 1e-4)
                break;

            std::this_thread::yield();
        }
    }

    EXPECT_NEAR (trace, -12.0, 1e-4);
}
