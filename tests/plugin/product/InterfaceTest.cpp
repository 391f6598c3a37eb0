/*
 * Runs the product without an editor and checks that its controls, host parameters, stored states
 * and presets all end up in the effect's root parameters and in the sound. A value enters through
 * a host parameter, a control attribute, a restored state or a preset file, passes through the
 * interface's control callbacks on the script thread, and is read back from the effect. Because
 * that path is asynchronous, a test first waits until the root parameter shows the new value, and
 * then renders audio or saves a state. The last tests look at the engine's memory instead: what
 * two instances share, which buffers stay without a store, and how much room the notification
 * queues keep.
 */
#include "controller/SampleManager.h"
#include "controller/UserPresetHandler.h"
#include "core/events/TaivEvent.h"
#include "core/threads/PooledUIUpdater.h"
#include "dsp_network/data/DataSlots.h"
#include "modules/MidiControllerAutomationHandler.h"
#include "pools/PoolCollection.h"
#include "scripting/api/ScriptingApiContent.h"
#include "scripting/VariantBuffer.h"
#include "scripting/engine/RootObject.h"
#include "tests/plugin/product/ProductEngine.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/HostEar.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/TestSignals.h"
#include "tests/support/Watchdog.h"

#include <limits>
#include <string>
#include <thread>

using namespace taiv;
using taiv::test::ProductEngine;

namespace
{
// Buffer lengths below are counted from this rate: (int) sampleRate samples are one second of
// sound, and a duration of 0.1 is 4800 samples.
constexpr double sampleRate = 48000.0;

/** The product with its interface: host parameters, controls and effect. */
struct InterfaceEngine : public ProductEngine
{
    // Prepares for the same block size of 512 that the tests render with, then delivers the
    // messages queued up to then, so that a test starts with an engine that has taken in its first
    // round of messages.
    InterfaceEngine()
    {
        prepare (sampleRate, 512);
        taiv::test::pumpMessages();
    }

    // An unknown name is recorded as a failure here, but the null pointer is still returned,
    // because a function with a return value cannot use ASSERT. Callers dereference the result at
    // once, so the name has to be that of an existing control.
    ScriptingApi::Content::ScriptComponent* control (const char* name) const
    {
        auto* c = getInterface()->getScriptingContent()->getComponentWithName (name);
        EXPECT_NE (c, nullptr) << name;
        return c;
    }

    double valueOf (const char* name) const { return (double) control (name)->getValue(); }

    /** Control callbacks run on the script thread: delivers messages until the
        condition holds. One that never comes is named by the watchdog with the
        line that waited for it. */
    static bool eventually (const std::function<bool()>& condition, int line = __builtin_LINE())
    {
        // __builtin_LINE() as a default argument gives the line of the call, not of this function,
        // so the watchdog's text names the test's own waiting line.
        const auto what = "the condition waited for at InterfaceTest.cpp:" + std::to_string (line);
        const taiv::test::Watchdog watchdog (what.c_str(), 60);

        // There is no false return: the loop ends when the condition holds, and otherwise it is
        // left to the watchdog. A test can therefore rely on the condition after the call, but
        // cannot use the result to find out that something did not happen.
        for (;;)
        {
            // Messages are delivered before the condition is looked at, so even a condition that
            // already holds is judged after one round of delivery.
            taiv::test::pumpMessages();

            if (condition())
                return true;

            // Gives the script thread a chance to run the pending callbacks between two rounds of
            // messages.
            std::this_thread::yield();
        }
    }

    /** Whether the root parameter reaches the value once the callbacks have run. */
    bool reaches (const juce::String& rootId, float value, float tolerance = 1.0e-3f, int line = __builtin_LINE()) const
    {
        // The line is handed on so that the watchdog names the test that called reaches and not
        // this line. The tolerance is in the parameter's own unit and includes its limit: with
        // 0.01, a target of -4 dB accepts -4.01 to -3.99.
        return eventually ([&] { return std::abs (attribute (rootId) - value) <= tolerance; }, line);
    }

    // Looks a parameter up by the name the host sees, at most 64 characters of it. As with
    // control(), a miss is recorded as a failure and returns null, which the callers go on to use.
    juce::AudioProcessorParameter* hostParameter (const juce::String& name) const
    {
        for (auto* p : processor->getParameters())
            if (p->getName (64) == name)
                return p;

        ADD_FAILURE() << "no host parameter " << name;
        return nullptr;
    }

    /** The control's value typed into the host; a percentage is typed in percent. */
    void setHost (const juce::String& name, float value) const
    {
        auto* p = hostParameter (name);
        // The value goes through the parameter's own text conversion, so tests write plain units
        // and need not know how the range is normalised. Mix at 0.5 has the label "%", so "50" is
        // typed and turned into the host's 0 to 1 value; Input at -10 is typed as it stands. The
        // pump afterwards is one round of messages and no proof of arrival, so tests follow it
        // with reaches.
        p->setValueNotifyingHost (p->getValueForText (juce::String (p->getLabel() == "%" ? value * 100.0f : value)));
        taiv::test::pumpMessages();
    }

    // Reads the value from the effect and not from the control, so it shows what came out at the
    // far end of the control callback.
    float attribute (const juce::String& rootId) const { return getEffect()->getAttribute (getRootIndex (rootId)); }

    double renderLevel (float peakDb)
    {
        auto b = taiv::test::makeSine (sampleRate, 1.0, 1000.0, peakDb);
        render (b, 512);
        // Only the second half of the one-second sine is measured, which leaves the first half
        // second for the compressor and filters to settle.
        return taiv::test::rmsDb (b, 0, b.getNumSamples() / 2, b.getNumSamples());
    }

    juce::ValueTree state() const
    {
        juce::MemoryBlock block;
        processor->getStateInformation (block);
        return juce::ValueTree::readFromData (block.getData(), block.getSize());
    }

    void restore (const juce::ValueTree& tree)
    {
        juce::MemoryBlock block;
        juce::MemoryOutputStream out (block, false);
        tree.writeToStream (out);
        // The flush trims the block to the bytes really written. The stream allocates ahead, so
        // without it getSize() could count unused room at the end as part of the state.
        out.flush();
        processor->setStateInformation (block.getData(), (int) block.getSize());
        taiv::test::pumpMessages();
    }
};

// Picks the subtree with the interface's control values out of a whole state. A ValueTree is a
// handle to shared data, so setting a property on the result changes the state that was passed in;
// several tests edit a state this way before restoring it. When either level is not found, the
// result is an invalid tree.
juce::ValueTree interfaceValues (const juce::ValueTree& state)
{
    return state.getChildWithName ("InterfaceData").getChildWithProperty ("Processor", "Interface");
}
} // namespace

TEST (ProductInterface, FourControlsAreTheHostParameters)
{
    InterfaceEngine e;
    ASSERT_TRUE (e.getInterface()->compiledOk()) << e.getInterface()->getLastResult().getErrorMessage();

    juce::StringArray names;

    for (auto* p : e.processor->getParameters())
        names.add (p->getName (64));

    EXPECT_EQ (names, juce::StringArray ({ "Input", "Release", "Mix", "Output" }));

    struct Range
    {
        const char* name;
        const char* lowest;
        const char* highest;
    };

    for (const auto& r : { Range { "Input", "-10", "10" }, Range { "Release", "10", "420" }, Range { "Output", "-10", "10" } })
    {
        auto* p = e.hostParameter (r.name);
        EXPECT_TRUE (p->getText (0.0f, 16).startsWith (r.lowest)) << r.name << ": " << p->getText (0.0f, 16);
        EXPECT_TRUE (p->getText (1.0f, 16).startsWith (r.highest)) << r.name << ": " << p->getText (1.0f, 16);
    }

    EXPECT_TRUE (e.hostParameter ("Input")->getLabel().contains ("dB"));
    EXPECT_TRUE (e.hostParameter ("Release")->getLabel().contains ("ms"));
    // The meta flag tells a host that moving this parameter may move others. Input needs it
    // because it moves Output while Link is on.
    EXPECT_TRUE (e.hostParameter ("Input")->isMetaParameter());
    EXPECT_TRUE (e.hostParameter ("Output")->isMetaParameter());
    EXPECT_FALSE (e.hostParameter ("Mix")->isMetaParameter());
}

// Nothing is set before the checks, so the values are those a fresh engine starts with. Each is
// compared twice, in the control and in the effect: a control that shows the right number while
// its callback has not reached the network would fail on the second.
TEST (ProductInterface, TheDefaultsAreTheNetworksValues)
{
    InterfaceEngine e;

    struct Case
    {
        const char* control;
        const char* root;
        double value;
    };

    for (const auto& c : { Case { "Input", "INPUT", 5.69 }, Case { "Release", "RELEASE", 100.0 }, Case { "Mix", "MIX", 1.0 },
                           Case { "Output", "OUTPUT", 0.0 }, Case { "Drive", "DRIVE", 0.0 },
                           Case { "SidechainHPF", "SCHPF", 80.0 } })
    {
        EXPECT_NEAR (e.valueOf (c.control), c.value, 1.0e-4) << c.control;
        EXPECT_TRUE (e.reaches (c.root, (float) c.value)) << c.root << ": " << e.attribute (c.root);
    }
}

TEST (ProductInterface, EachControlDrivesItsRootParameter)
{
    InterfaceEngine e;

    struct Case
    {
        const char* host;
        const char* root;
        float value;
    };

    for (const auto& c : { Case { "Input", "INPUT", 6.0f }, Case { "Release", "RELEASE", 250.0f }, Case { "Mix", "MIX", 0.5f },
                           Case { "Output", "OUTPUT", -3.0f } })
    {
        // Each value differs from its control's default (Input 6 against 5.69, Mix 0.5 against 1),
        // so a setting that never arrived cannot pass as the right one.
        e.setHost (c.host, c.value);
        EXPECT_TRUE (e.reaches (c.root, c.value, 0.01f)) << c.host << ": " << e.attribute (c.root);
    }

    // The two stored controls without host parameters.
    e.getInterface()->setAttribute (e.getInterface()->getScriptingContent()->getComponentIndex ("Drive"), 40.0f, juce::sendNotificationSync);
    e.getInterface()->setAttribute (e.getInterface()->getScriptingContent()->getComponentIndex ("SidechainHPF"), 200.0f, juce::sendNotificationSync);
    taiv::test::pumpMessages();
    EXPECT_TRUE (e.reaches ("DRIVE", 40.0f, 0.01f));
    EXPECT_TRUE (e.reaches ("SCHPF", 200.0f, 0.01f));
}

TEST (ProductInterface, InputChangesTheOutputLevelAndLinkKeepsItLevel)
{
    InterfaceEngine e;
    e.setHost ("Input", -10.0f);
    // The wait has to come before the render: otherwise the sine could still run at the old Input
    // and the two levels would say nothing about the change.
    ASSERT_TRUE (e.reaches ("INPUT", -10.0f, 0.01f));
    const auto low = e.renderLevel (-30.0f);
    e.setHost ("Input", 6.0f);
    ASSERT_TRUE (e.reaches ("INPUT", 6.0f, 0.01f));
    const auto high = e.renderLevel (-30.0f);
    // Input rises by 16 dB from -10 to 6, yet just over 3 dB is asked of the output, since the
    // compressor may take part of the rise back.
    EXPECT_GT (high, low + 3.0);

    // With Link on, Input moves Output the other way.
    e.setHost ("Input", 0.0f);
    e.setHost ("Output", 0.0f);
    ASSERT_TRUE (e.reaches ("INPUT", 0.0f, 0.01f));
    ASSERT_TRUE (e.reaches ("OUTPUT", 0.0f, 0.01f));
    e.getInterface()->setAttribute (e.getInterface()->getScriptingContent()->getComponentIndex ("Link"), 1.0f, juce::sendNotificationSync);
    // Link has to be on before Input moves, because it acts on the change of Input. From 0 to 4 dB
    // is a step of +4, so Output goes from 0 to -4.
    ASSERT_TRUE (InterfaceEngine::eventually ([&e] { return e.valueOf ("Link") == 1.0; }));
    e.setHost ("Input", 4.0f);
    EXPECT_TRUE (e.reaches ("OUTPUT", -4.0f, 0.01f)) << e.attribute ("OUTPUT");
    EXPECT_NEAR (e.valueOf ("Output"), -4.0, 0.01);
}

TEST (ProductInterface, TheStateRestoresTheFourHostValuesAndTheTwoStoredControls)
{
    juce::ValueTree saved;

    {
        // The first engine lives in this block alone and is gone before the second is made, so the
        // saved tree is the only thing that can carry the values over.
        InterfaceEngine e;
        e.setHost ("Input", 2.5f);
        e.setHost ("Release", 300.0f);
        e.setHost ("Mix", 0.25f);
        e.setHost ("Output", -6.0f);
        auto* content = e.getInterface()->getScriptingContent();
        e.getInterface()->setAttribute (content->getComponentIndex ("Drive"), 55.0f, juce::sendNotificationSync);
        e.getInterface()->setAttribute (content->getComponentIndex ("SidechainHPF"), 250.0f, juce::sendNotificationSync);
        // A state saved before the callbacks have run could still hold old values, so the last
        // stored control and the last host parameter set are waited for first.
        ASSERT_TRUE (e.reaches ("SCHPF", 250.0f, 0.01f));
        ASSERT_TRUE (e.reaches ("OUTPUT", -6.0f, 0.01f));
        saved = e.state();
    }

    InterfaceEngine other;
    other.restore (saved);

    struct Case
    {
        const char* control;
        const char* root;
        float value;
    };

    for (const auto& c : { Case { "Input", "INPUT", 2.5f }, Case { "Release", "RELEASE", 300.0f }, Case { "Mix", "MIX", 0.25f },
                           Case { "Output", "OUTPUT", -6.0f }, Case { "Drive", "DRIVE", 55.0f },
                           Case { "SidechainHPF", "SCHPF", 250.0f } })
    {
        EXPECT_TRUE (other.reaches (c.root, c.value, 0.01f)) << c.root << ": " << other.attribute (c.root);
        EXPECT_NEAR (other.valueOf (c.control), c.value, 0.01) << c.control;
    }

    // Both sides are normalised values: the host parameter has to follow the restore as well, not
    // just the control and the effect.
    EXPECT_NEAR (other.hostParameter ("Release")->getValue(), other.hostParameter ("Release")->getValueForText ("300"), 1.0e-4f);
    // Saving again must give the same values subtree, so a session that is loaded and saved
    // unchanged does not drift.
    EXPECT_TRUE (interfaceValues (other.state()).isEquivalentTo (interfaceValues (saved)));
}

TEST (ProductInterface, AControlTheInterfaceDoesNotHaveIsSkippedInARestore)
{
    InterfaceEngine e;
    auto state = e.state();
    auto values = interfaceValues (state);
    ASSERT_TRUE (values.isValid());

    juce::ValueTree ghost ("Control");
    ghost.setProperty ("type", "ScriptSlider", nullptr);
    ghost.setProperty ("id", "Threshold", nullptr);
    ghost.setProperty ("value", 3.0, nullptr);
    // The unknown control goes in at index 0, ahead of the real ones. A restore that stopped at
    // it, or matched controls by position, would then fail to set Mix to 0.3.
    values.addChild (ghost, 0, nullptr);
    values.getChildWithProperty ("id", "Mix").setProperty ("value", 0.3, nullptr);

    e.restore (state);
    EXPECT_TRUE (e.reaches ("MIX", 0.3f, 1.0e-4f));
    EXPECT_NEAR (e.valueOf ("Mix"), 0.3, 1.0e-4);

    // The same for a preset file.
    const auto preset = e.getPresetFolder().getChildFile ("Factory/Room Smash.preset");
    auto tree = juce::ValueTree::fromXml (*juce::parseXML (preset));
    // A copy is needed because the ghost already has a parent in the state, and a ValueTree node
    // can belong to one parent at a time.
    tree.getChildWithName ("Content").addChild (ghost.createCopy(), 0, nullptr);
    const auto withGhost = preset.getSiblingFile ("With Ghost.preset");
    withGhost.replaceWithText (tree.toXmlString());

    e.processor->getUserPresetHandler().loadUserPreset (withGhost);
    EXPECT_TRUE (e.reaches ("DRIVE", 35.0f));
    EXPECT_TRUE (e.reaches ("INPUT", 9.0f));
}

TEST (ProductInterface, ANonFiniteHostValueGivesTheDefaultAndNeverReachesTheNetwork)
{
    InterfaceEngine e;
    e.setHost ("Input", -4.0f);

    for (auto v : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                    -std::numeric_limits<float>::infinity() })
    {
        // Moves Input off its default again in each round. The previous round left it at 5.69, and
        // from there a value that was merely ignored would look the same as one replaced by the
        // default.
        e.setHost ("Input", -4.0f);
        ASSERT_TRUE (e.reaches ("INPUT", -4.0f, 0.01f));
        // The raw value is sent directly, since setHost would pass it through text first.
        e.hostParameter ("Input")->setValueNotifyingHost (v);
        EXPECT_TRUE (e.reaches ("INPUT", 5.69f));
        EXPECT_NEAR (e.valueOf ("Input"), 5.69, 1.0e-4);
    }

    // From a stored state: the control's default, too.
    auto state = e.state();
    interfaceValues (state).getChildWithProperty ("id", "Release").setProperty ("value", std::numeric_limits<double>::quiet_NaN(), nullptr);
    // This one is stored as text, so the restore is tested with a non-finite number as well as
    // with a string that reads like one.
    interfaceValues (state).getChildWithProperty ("id", "Input").setProperty ("value", "inf", nullptr);
    // The live values move away after the state was taken. A restore that only dropped the bad
    // entries would leave 20 and -5 standing, whereas the defaults 100 and 5.69 are expected.
    e.setHost ("Release", 20.0f);
    e.setHost ("Input", -5.0f);
    ASSERT_TRUE (e.reaches ("RELEASE", 20.0f, 0.01f));
    ASSERT_TRUE (e.reaches ("INPUT", -5.0f, 0.01f));
    e.restore (state);
    EXPECT_TRUE (e.reaches ("RELEASE", 100.0f));
    EXPECT_TRUE (e.reaches ("INPUT", 5.69f));
    EXPECT_NEAR (e.valueOf ("Release"), 100.0, 1.0e-4);
    EXPECT_NEAR (e.valueOf ("Input"), 5.69, 1.0e-4);

    auto b = taiv::test::makeSine (sampleRate, 0.2, 1000.0, -6.0);
    e.render (b, 512);

    for (int i = 0; i < b.getNumSamples(); ++i)
        ASSERT_TRUE (std::isfinite (b.getSample (0, i)));
}

namespace
{
/** What is wrong with a second of hot noise (12 dB above full scale, as a
    bus may carry) through the plug-in: the first sample that is not finite,
    or that nothing came out. Empty when the output is sound. */
juce::String renderHotNoise (InterfaceEngine& e)
{
    auto b = taiv::test::noiseBuffer (2, (int) sampleRate, 7);
    // A factor of 4 is about 12 dB, since 20 * log10(4) = 12.04.
    b.applyGain (4.0f);
    e.render (b, 512);

    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (! std::isfinite (b.getSample (c, i)))
                return "channel " + juce::String (c) + " sample " + juce::String (i) + ": " + juce::String (b.getSample (c, i));

    // Zero output is reported too, because a plug-in that went mute would otherwise pass the
    // finite check above.
    return b.getMagnitude (0, b.getNumSamples()) > 0.0f ? juce::String() : juce::String ("silence");
}
} // namespace

// Sends each far-off value in by two ways, a host state and a preset file, with a fresh engine for
// each so that nothing carries over. Control and root parameter must both stand at the nearest end
// of the range: Input stored as 1.0e10 comes back as 10, SidechainHPF stored as -1.0e9 as 20. The
// noise render then shows that the output is still finite and not silent.
TEST (ProductInterface, AStoredValueFarOutsideItsRangeComesBackAtTheNearestEndAndTheOutputStaysFinite)
{
    struct Case
    {
        const char* control;
        const char* root;
        double stored;
        float expected;
    };

    // Beyond about 770 dB the gain factors overflow, beyond about 10^4 % the drive's.
    const Case cases[] = { { "Input", "INPUT", 1.0e10, 10.0f },        { "Output", "OUTPUT", 1.0e10, 10.0f },
                           { "Drive", "DRIVE", 1.0e5, 100.0f },        { "Input", "INPUT", -1.0e10, -10.0f },
                           { "Release", "RELEASE", 1.0e9, 420.0f },     { "SidechainHPF", "SCHPF", -1.0e9, 20.0f },
                           { "Mix", "MIX", 1.0e10, 1.0f },              { "Output", "OUTPUT", 3.0e38, 10.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.control) + " stored as " + juce::String (c.stored));

        {
            SCOPED_TRACE ("the host's state block");
            InterfaceEngine e;
            auto state = e.state();
            interfaceValues (state).getChildWithProperty ("id", c.control).setProperty ("value", c.stored, nullptr);
            e.restore (state);

            EXPECT_TRUE (e.reaches (c.root, c.expected, 0.01f)) << e.attribute (c.root);
            EXPECT_NEAR (e.valueOf (c.control), c.expected, 0.01);
            // The comparison is with the empty string so that a failure prints the text
            // renderHotNoise returned, with channel, sample and value.
            EXPECT_EQ (renderHotNoise (e), juce::String());
        }

        {
            SCOPED_TRACE ("a user preset");
            InterfaceEngine e;
            const auto factory = e.getPresetFolder().getChildFile ("Factory/Room Smash.preset");
            auto tree = juce::ValueTree::fromXml (*juce::parseXML (factory));
            auto control = tree.getChildWithName ("Content").getChildWithProperty ("id", c.control);
            ASSERT_TRUE (control.isValid());
            control.setProperty ("value", c.stored, nullptr);
            const auto preset = factory.getSiblingFile ("Far Out.preset");
            ASSERT_TRUE (preset.replaceWithText (tree.toXmlString()));

            ASSERT_TRUE (e.processor->getUserPresetHandler().loadUserPreset (preset));
            EXPECT_TRUE (e.reaches (c.root, c.expected, 0.01f)) << e.attribute (c.root);
            EXPECT_NEAR (e.valueOf (c.control), c.expected, 0.01);
            EXPECT_EQ (renderHotNoise (e), juce::String());
        }
    }
}

// Sets the effect's parameters without going through a control, so the limits found here are the
// network's own. Input at 3 is the counter-check: a value inside the range has to pass unchanged.
TEST (ProductInterface, TheEffectsRootParametersHoldTheirRanges)
{
    struct Case
    {
        const char* root;
        float value, expected;
    };

    const Case cases[] = { { "INPUT", 1.0e10f, 10.0f },  { "OUTPUT", 1.0e10f, 10.0f }, { "OUTPUT", -1.0e10f, -10.0f },
                           { "DRIVE", 1.0e5f, 100.0f },  { "DRIVE", -1.0e5f, 0.0f },   { "RELEASE", 1.0e9f, 420.0f },
                           { "SCHPF", 1.0f, 20.0f },     { "MIX", 7.0f, 1.0f },        { "INPUT", 3.0f, 3.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.root) + " set to " + juce::String (c.value));
        InterfaceEngine e;
        e.setRoot (c.root, c.value);
        // Reads straight after setRoot, without waiting through reaches, so the limit must be in
        // force by the time setRoot returns.
        EXPECT_NEAR (e.attribute (c.root), c.expected, 1.0e-3f);
        EXPECT_EQ (renderHotNoise (e), juce::String());
    }

    // A controller learned in a session with a range of its own drives a
    // control beyond the control's range: the network still holds its own.
    InterfaceEngine e;
    auto state = e.state();
    juce::ValueTree automation ("MidiAutomation");
    juce::ValueTree entry ("Controller");
    entry.setProperty ("Controller", 7, nullptr);
    entry.setProperty ("Processor", "Interface", nullptr);
    entry.setProperty ("MacroIndex", -1, nullptr);
    entry.setProperty ("Start", -10.0, nullptr);
    // The learned range ends far beyond Output's 10 dB. Controller value 127 is the top of the
    // 7-bit range and so stands for this end, which means that about 1.0e10 is sent towards Output
    // and 10 has to arrive.
    entry.setProperty ("End", 1.0e10, nullptr);
    entry.setProperty ("Attribute", "Output", nullptr);
    automation.appendChild (entry, nullptr);
    // The state's own automation child is removed first, because a lookup by name finds the first
    // match and would stop at the old one.
    state.removeChild (state.getChildWithName ("MidiAutomation"), nullptr);
    state.appendChild (automation, nullptr);
    e.restore (state);

    auto& handler = e.processor->getMidiControllerAutomationHandler();
    // Without this assignment the event below would move nothing, and the wait for Output would
    // hang until the watchdog.
    ASSERT_EQ (handler.getNumAssignments (7), 1);
    handler.applyControllerEvent (TaivEvent (TaivEvent::Type::Controller, 1, 7, 127));
    EXPECT_TRUE (e.reaches ("OUTPUT", 10.0f, 0.01f)) << e.attribute ("OUTPUT");
    EXPECT_EQ (renderHotNoise (e), juce::String());
}

TEST (ProductInterface, AFactoryPresetSetsTheEffect)
{
    InterfaceEngine e;
    ASSERT_TRUE (e.processor->getUserPresetHandler().loadUserPreset (e.getPresetFolder().getChildFile ("Factory/Warm Drive.preset")));

    struct Case
    {
        const char* root;
        float value;
    };

    // SCHPF at 80 is also the default of a fresh engine, so it is the other five values that show
    // the preset was loaded.
    for (const auto& c : { Case { "INPUT", 5.0f }, Case { "RELEASE", 160.0f }, Case { "DRIVE", 65.0f }, Case { "SCHPF", 80.0f },
                           Case { "MIX", 0.7f }, Case { "OUTPUT", -2.0f } })
        EXPECT_TRUE (e.reaches (c.root, c.value)) << c.root << ": " << e.attribute (c.root);
}

namespace
{
/** Renders a little audio, so that preset loads run on the loading thread. */
void startAudio (InterfaceEngine& e)
{
    auto b = taiv::test::makeSine (sampleRate, 0.1, 1000.0, -20.0);
    e.render (b, 512);
    taiv::test::pumpMessages();
}
} // namespace

TEST (ProductInterface, APresetLoadTellsTheHostEachChangedParameterOnceOnTheMessageThread)
{
    InterfaceEngine e;
    startAudio (e);
    e.setHost ("Mix", 0.55f); // as in "Snare Snap": a parameter the load leaves alone

    taiv::test::HostEar ear;
    // The listener is added after Mix was set, so that change is not among the recorded calls.
    e.processor->addListener (&ear);

    auto& presets = e.processor->getUserPresetHandler();
    ASSERT_TRUE (presets.loadUserPresetFromBrowser (e.getPresetFolder().getChildFile ("Factory/Snare Snap.preset")));
    ASSERT_TRUE (e.reaches ("RELEASE", 60.0f));

    // The load is complete once the post-load step has run on the message thread.
    std::vector<taiv::test::HostEar::Call> calls;
    e.eventually ([&]
                  {
                      for (auto& c : ear.taken())
                          calls.push_back (c);

                      // Nine calls are three parameters times begin, change and end. They are
                      // collected over several rounds, as taken() hands over what has come in
                      // since the last time. The test is for at least nine, so surplus calls in
                      // the same round are kept and show up in the total further down.
                      return calls.size() >= 9;
                  });

    struct Expected
    {
        const char* name;
        float value;
    };

    int reported = 0;

    for (const auto& x : { Expected { "Input", 4.0f }, Expected { "Release", 60.0f }, Expected { "Output", -1.0f } })
    {
        SCOPED_TRACE (x.name);
        auto* p = e.hostParameter (x.name);
        const auto mine = taiv::test::HostEar::of (calls, p->getParameterIndex());

        ASSERT_EQ (mine.size(), 3u);
        EXPECT_EQ (mine[0].what, "begin");
        EXPECT_EQ (mine[1].what, "change");
        EXPECT_EQ (mine[2].what, "end");
        EXPECT_NEAR (mine[1].value, p->getValueForText (juce::String (x.value)), 1.0e-4f);

        for (const auto& c : mine)
            EXPECT_TRUE (c.onMessageThread) << c.what;

        reported += (int) mine.size();
    }

    // The three parameters' calls must add up to all the calls recorded. One call for Mix, or for
    // another parameter, would make the total larger than 9.
    EXPECT_EQ (reported, (int) calls.size()) << "Mix did not change and is not told";

    // The host's own restore tells it nothing.
    const auto state = e.state();
    // Release is moved after the state was taken, so the restore really changes it from 300 back
    // to 60 and would have something to tell the host.
    e.setHost ("Release", 300.0f);
    ASSERT_TRUE (e.reaches ("RELEASE", 300.0f));
    // Throws away the calls that setHost itself caused, so that what is recorded from here on
    // comes from the restore.
    ear.taken();
    e.restore (state);
    ASSERT_TRUE (e.reaches ("RELEASE", 60.0f));
    // There is no condition to wait for when nothing should happen, so a few more rounds of
    // messages give a late notification the chance to appear.
    for (int i = 0; i < 3; ++i)
        taiv::test::pumpMessages();

    EXPECT_TRUE (ear.taken().empty());

    // The listener is a local object that is destroyed before the engine, so the processor must
    // let go of it first.
    e.processor->removeListener (&ear);
}

TEST (ProductInterface, ReleaseAtItsLowestStillCompressesNoise)
{
    // The mean gain reduction the meter value shows over the second half of a
    // second of loud noise.
    auto reductionOnNoise = [] (InterfaceEngine& e)
    {
        auto noise = taiv::test::noiseBuffer (2, (int) sampleRate, 7);
        const int meter = e.getRootIndex ("VUMETER");
        juce::MidiBuffer midi;
        double sum = 0.0;
        int blocks = 0;

        // Only whole blocks are rendered: 48000 samples give 93 blocks of 512, and the last 384
        // samples are left out. The mean starts with the block at sample 24064, the first one in
        // the second half, and so covers 46 blocks.
        for (int start = 0; start + 512 <= noise.getNumSamples(); start += 512)
        {
            // This buffer refers to the noise's own memory at the given offset and copies nothing,
            // so the block is processed in place.
            juce::AudioBuffer<float> block (noise.getArrayOfWritePointers(), 2, start, 512);
            e.processor->processBlock (block, midi);

            if (start >= noise.getNumSamples() / 2)
            {
                // One minus the meter value is taken as the gain factor, and its level with the
                // sign turned is the reduction in dB: a meter value of 0.5 gives 6.02 dB. The
                // limits keep the logarithm away from zero and hold the result between 0 and 120
                // dB.
                sum += -20.0 * std::log10 (juce::jlimit (1.0e-6, 1.0, 1.0 - (double) e.getEffect()->getAttribute (meter)));
                ++blocks;
            }
        }

        return sum / blocks;
    };

    InterfaceEngine atDefault;
    const auto usual = reductionOnNoise (atDefault);

    InterfaceEngine lowest;
    lowest.hostParameter ("Release")->setValueNotifyingHost (0.0f);
    // Waits just until Release has left its default of 100, so that a wrong lowest value fails in
    // the next check with its number instead of running into the watchdog.
    ASSERT_TRUE (lowest.eventually ([&] { return lowest.attribute ("RELEASE") < 100.0f; }));
    EXPECT_NEAR (lowest.attribute ("RELEASE"), 10.0f, 1.0e-3f);

    const auto fastest = reductionOnNoise (lowest);
    EXPECT_GT (fastest, 3.0) << "dB";
    // The second bound is relative to the default Release on the same noise: the fastest release
    // may compress less, but has to keep more than half of the usual reduction.
    EXPECT_GT (fastest, usual / 2.0) << "dB, against " << usual << " dB at the default Release";

    // A session saved with a lower value runs at the lowest that compresses.
    auto state = lowest.state();
    interfaceValues (state).getChildWithProperty ("id", "Release").setProperty ("value", 0.0, nullptr);
    // Moves Release away from 10 first, so that arriving at 10 after the restore is the work of
    // the stored 0 being raised to the lowest value.
    lowest.setHost ("Release", 200.0f);
    ASSERT_TRUE (lowest.reaches ("RELEASE", 200.0f));
    lowest.restore (state);
    EXPECT_TRUE (lowest.reaches ("RELEASE", 10.0f));
}

TEST (ProductInterface, TheStateNamesItsPresetSoThatAnotherMachineFindsIt)
{
    InterfaceEngine here;
    startAudio (here);
    ASSERT_TRUE (here.processor->getUserPresetHandler().loadUserPresetFromBrowser (
        here.getPresetFolder().getChildFile ("Factory/Rap Vocal.preset")));
    ASSERT_TRUE (here.reaches ("RELEASE", 70.0f));

    const auto state = here.state();
    EXPECT_EQ (state["UserPreset"].toString(), "Factory/Rap Vocal.preset");

    auto presetMenu = [] (InterfaceEngine& e) { return e.control ("PresetMenu"); };
    auto shownName = [&] (InterfaceEngine& e)
    {
        auto* panel = dynamic_cast<ScriptingApi::Content::ScriptPanel*> (presetMenu (e));
        // The question mark stands for a control that is not a panel, which keeps that case apart
        // from the empty name of a panel with no preset loaded.
        return panel != nullptr ? panel->getData()["name"].toString() : juce::String ("?");
    };

    // Another machine: a user-preset folder of its own, somewhere else.
    InterfaceEngine there;
    // The rest of the test depends on this: with one common folder, a full path in the state would
    // also be found, and the relative name would prove nothing.
    ASSERT_NE (there.getPresetFolder(), here.getPresetFolder());
    EXPECT_EQ (shownName (there), "");
    there.restore (state);

    EXPECT_EQ (there.processor->getCurrentUserPreset(), there.getPresetFolder().getChildFile ("Factory/Rap Vocal.preset"));
    EXPECT_TRUE (there.reaches ("RELEASE", 70.0f));
    EXPECT_TRUE (there.eventually ([&] { return shownName (there) == "Rap Vocal"; })) << shownName (there);
    EXPECT_EQ ((int) presetMenu (there)->getScriptObjectProperty ("selectedPopupIndex"), 6);
    EXPECT_EQ (there.state()["UserPreset"].toString(), "Factory/Rap Vocal.preset");

    struct Case
    {
        juce::String reference, current, name;
    };

    const auto folder = there.getPresetFolder();
    const Case cases[] = {
        // An older state: the full path, read as before when it lies in the folder.
        { folder.getChildFile ("Factory/Kick Punch.preset").getFullPathName(), "Factory/Kick Punch.preset", "Kick Punch" },
        // A preset this machine lacks: the values come from the state, the name stays.
        { "Factory/Gone Away.preset", "Factory/Gone Away.preset", "Gone Away" },
        // Names that would leave the folder count as none.
        { "../Outside.preset", "", "" },
        { here.getPresetFolder().getChildFile ("Factory/Rap Vocal.preset").getFullPathName(), "", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.reference);
        // Each case edits its own copy, because a ValueTree assignment shares the data and the
        // changed reference would stay in the state for the cases that follow.
        auto v = state.createCopy();
        v.setProperty ("UserPreset", c.reference, nullptr);
        // Clears the preset left by the case before, so that the current name and the shown name
        // have to come from this restore.
        there.processor->getUserPresetHandler().setCurrentlyLoadedFile ({});
        there.restore (v);

        EXPECT_EQ (there.state()["UserPreset"].toString(), c.current);
        // Release stays at 70 in every case, also under another preset's name: the reference
        // decides which name is shown, while the values are those stored in the state.
        EXPECT_TRUE (there.reaches ("RELEASE", 70.0f));
        EXPECT_TRUE (there.eventually ([&] { return shownName (there) == c.name; })) << shownName (there);
    }
}

TEST (ProductInstances, TwoInstancesShareTheDecodedImagesYetRenderAndRestoreTheirOwnSettings)
{
    InterfaceEngine a, b;
    auto* imagesA = a.processor->getSampleManager().getProjectHandler().getPoolCollection()->getImagePool();
    auto* imagesB = b.processor->getSampleManager().getProjectHandler().getPoolCollection()->getImagePool();
    const auto references = imagesA->getDataProvider()->getListOfAllEmbeddedReferences();
    ASSERT_FALSE (references.isEmpty());

    // One copy of each face image's pixels in the process, however many instances.
    for (const auto& r : references)
    {
        auto imageA = imagesA->loadFromReference (r, PoolHelpers::ReuseOrLoadStrong);
        auto imageB = imagesB->loadFromReference (r, PoolHelpers::ReuseOrLoadStrong);
        ASSERT_TRUE (imageA && imageB) << r.getReferenceString();
        ASSERT_TRUE (imageA.getData()->isValid()) << r.getReferenceString();
        // Compares the pixel data objects themselves and not their contents, so a second decoded
        // copy with equal pixels would fail.
        EXPECT_EQ (imageA.getData()->getPixelData(), imageB.getData()->getPixelData()) << r.getReferenceString();
    }

    a.setHost ("Release", 300.0f);
    a.setHost ("Output", -6.0f);
    b.setHost ("Release", 50.0f);
    b.setHost ("Output", 3.0f);
    ASSERT_TRUE (a.reaches ("OUTPUT", -6.0f, 0.01f) && b.reaches ("OUTPUT", 3.0f, 0.01f));

    // Both render, each at its own settings, and neither touches the heap.
    auto warmA = taiv::test::makeSine (sampleRate, 0.1, 1000.0, -12.0), warmB = warmA;
    // Both instances render once outside the count, so that whatever is made on a first render is
    // in place before allocations are counted.
    a.render (warmA, 512);
    b.render (warmB, 512);
    auto signalA = taiv::test::makeSine (sampleRate, 1.0, 1000.0, -12.0), signalB = signalA;
    {
        // The counter lives in this block alone, around the two renders. The signals are created
        // and copied before it, since those buffers need the heap.
        taiv::test::ScopedAllocationCounter counter;
        a.render (signalA, 512);
        b.render (signalB, 512);
        EXPECT_EQ (counter.getNumAllocations(), 0u);
    }
    const auto half = signalA.getNumSamples() / 2;
    // The outputs stand at 3 and -6 dB, so the levels should be 9 dB apart. The margin of 1.5 dB
    // leaves room for the different Release times, 50 and 300 ms, to change the compression a
    // little.
    EXPECT_NEAR (taiv::test::rmsDb (signalB, 0, half, 2 * half) - taiv::test::rmsDb (signalA, 0, half, 2 * half), 9.0, 1.5);

    // Each state holds its own instance's settings: swapped, each takes the other's.
    const auto stateA = a.state(), stateB = b.state();
    // Both states were taken before the first restore. Taken later, b's state would already hold
    // a's settings and the swap back could not be checked.
    b.restore (stateA);
    ASSERT_TRUE (b.reaches ("OUTPUT", -6.0f, 0.01f));
    EXPECT_TRUE (b.reaches ("RELEASE", 300.0f, 0.01f));
    EXPECT_NEAR (a.attribute ("OUTPUT"), -6.0f, 0.01f) << "restoring one instance leaves the other alone";
    a.restore (stateB);
    EXPECT_TRUE (a.reaches ("OUTPUT", 3.0f, 0.01f));
    EXPECT_TRUE (a.reaches ("RELEASE", 50.0f, 0.01f));
    EXPECT_NEAR (b.attribute ("RELEASE"), 300.0f, 0.01f);
}

TEST (ProductInstances, TwoInstancesShareTheirControlsPropertyTablesAndEachScriptHasItsBufferViews)
{
    InterfaceEngine a, b;
    auto* contentA = a.getInterface()->getScriptingContent();
    auto* contentB = b.getInterface()->getScriptingContent();
    ASSERT_GT (contentA->getNumComponents(), 0);
    // Controls are paired by index below, which needs equal counts in both instances.
    ASSERT_EQ (contentA->getNumComponents(), contentB->getNumComponents());

    // One table of ids and defaults per type in the process; each control keeps its own name.
    for (int i = 0; i < contentA->getNumComponents(); ++i)
    {
        auto* x = contentA->getComponent (i);
        auto* y = contentB->getComponent (i);
        SCOPED_TRACE (x->getName().toString());
        EXPECT_TRUE (x->sharesProperties() && y->sharesProperties());
        // The addresses are compared, so two equal tables held separately would fail.
        EXPECT_EQ (&x->getPropertyIds(), &y->getPropertyIds());
        // The default text is the control's own name, so the shared table must not make one
        // control answer with the name of another.
        EXPECT_EQ (y->getDefaultValue ("text").toString(), y->getName().toString());
    }

    // Each script's buffer factory made its views with it: a script may ask
    // for one in an audio callback, where none may be made.
    int factories = 0;

    for (auto* e : { &a, &b })
    {
        for (auto* script : { static_cast<JavascriptProcessor*> (e->getInterface()), static_cast<JavascriptProcessor*> (e->getEffect()) })
        {
            const auto buffer = script->getScriptEngine()->getRootObject()->getProperty ("Buffer");

            // A script whose "Buffer" is not such a factory is passed over here; the count at the
            // end makes sure that enough were found for the loop to have checked something.
            if (auto* factory = dynamic_cast<juce::VariantBuffer::Factory*> (buffer.getDynamicObject()))
            {
                EXPECT_EQ (factory->bufferStack.size(), factory->stackSize);
                ++factories;
            }
        }
    }

    EXPECT_GE (factories, 2) << "the effect's script has one in each instance";
}

// Nothing of the product looks at the compressor's gain-reduction buffer (the
// face reads the meter attribute; the plotter lives in the network editor):
// it keeps its shape and counts what the node writes, but takes no store.
TEST (ProductInstances, TheCompressorsDisplayBufferTakesNoStoreWhileNobodyLooks)
{
    InterfaceEngine e;
    auto* slot = scriptnode::data::getDataSlot (e.getNode ("comp"));
    ASSERT_NE (slot, nullptr);
    auto* rb = slot->getDisplayBuffer (0);
    ASSERT_NE (rb, nullptr);

    auto signal = taiv::test::makeSine (sampleRate, 0.5, 1000.0, -6.0);
    e.render (signal, 512);
    // Delivers the pending messages as well, so that interface work set off by the render has had
    // its turn before the buffer is found without a store.
    taiv::test::pumpMessages();

    EXPECT_NE (rb->getCurrentWriter(), nullptr);
    EXPECT_EQ (rb->getBufferLength(), 65536);
    EXPECT_EQ (rb->getNumChannels(), 1);
    // Half a second is 24000 samples, fewer than the buffer's 65536, so even at one write per
    // sample the index could not have wrapped round to 0.
    EXPECT_GT (rb->getWriteIndex(), 0) << "the node wrote";
    EXPECT_FALSE (rb->holdsStore());
}

namespace
{
// Counts a module together with everything below it: the module itself is the starting 1, and each
// child adds its own subtree. A chain with two childless modules gives 3. Empty child slots are
// skipped.
int countModules (const Processor& p)
{
    int n = 1;

    for (int i = 0; i < p.getNumChildProcessors(); ++i)
        if (auto* c = p.getChildProcessor (i))
            n += countModules (*c);

    return n;
}
} // namespace

// The notification queues reserve room for what the tree can have pending at
// once, which is what lets the audio thread notify without allocating: every
// module (a broadcaster) queues at most one notification for the interface
// tick, and every script component (a listener, with its control callback's
// sender) at most one deferred call per kind.
TEST (ProductInstances, TheNotificationQueuesReserveMoreThanTheTreeCanHavePending)
{
    InterfaceEngine e;
    const auto modules = countModules (*e.processor->getMainSynthChain());
    // Guards the next check, which would pass with ease if the walk had found hardly any modules.
    EXPECT_GT (modules, 2);
    EXPECT_LT (modules * 2, PooledUIUpdater::queueCapacity) << "with room to spare for other broadcasters";

    for (auto* script : { static_cast<ProcessorWithScriptingContent*> (e.getInterface()),
                          static_cast<ProcessorWithScriptingContent*> (e.getEffect()) })
    {
        auto* content = script->getScriptingContent();
        ASSERT_NE (content, nullptr);
        // Reckons two pending calls for each component, one for the component and one for its
        // callback's sender, plus 16 to spare: 20 components would need a capacity above 56.
        EXPECT_LT (2 * content->getNumComponents() + 16, UpdateDispatcher::queueCapacity);
    }

    // With no components the bound above would hold for an empty interface, so this makes sure
    // there was something to count.
    EXPECT_GT (e.getInterface()->getScriptingContent()->getNumComponents(), 0);
}
