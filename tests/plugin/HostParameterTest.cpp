#include "core/threads/KillStateHandler.h"
#include "core/threads/LockHelpers.h"
#include "modules/ModulatorSynthChain.h"
#include "plugin/FrontendProcessor.h"
#include "scripting/interface_ui/ScriptedControlAudioParameter.h"
#include "scripting/processors/JavascriptMidiProcessor.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <limits>
#include <thread>

namespace taiv::test
{
namespace
{

using Param = ScriptedControlAudioParameter;

/** The interface: four host parameters (two meta), a hidden knob, a knob without a step. */
const juce::String interfaceScript = R"(Content.makeFrontInterface(600, 200);
const threshold = Content.addKnob("Threshold", 0, 0);
threshold.setRange(-10, 10, 0.1);
threshold.set("middlePosition", 0);
threshold.set("suffix", " dB");
threshold.set("isPluginParameter", true);
threshold.set("pluginParameterName", "Thresh");
const ratio = Content.addKnob("Ratio", 0, 0);
ratio.setRange(0, 420, 0.1);
ratio.setMidPoint(150);
ratio.set("isPluginParameter", true);
ratio.set("isMetaParameter", true);
const hidden = Content.addKnob("Hidden", 0, 0);
const power = Content.addButton("Power", 0, 0);
power.set("isPluginParameter", true);
const solo = Content.addButton("Solo", 0, 0);
solo.set("isPluginParameter", true);
solo.set("radioGroup", 1);
const other = Content.addButton("Other", 0, 0);
other.set("radioGroup", 1);
const free = Content.addKnob("Free", 0, 0);
free.setRange(0, 1, 0);
free.set("isPluginParameter", true);
const gain = Content.addKnob("Gain", 0, 0);
gain.set("isPluginParameter", true);
gain.set("processorId", "Test Chain");
gain.set("parameterId", "Gain");
const mix = Content.addKnob("Mix", 0, 0);
mix.setMode("NormalizedPercentage");
mix.set("isPluginParameter", true);
Globals.calls = 0;
inline function onThreshold(component, value) { Globals.calls++; Globals.threshold = value; }
threshold.setControlCallback(onThreshold);
function onNoteOn()
{
}
function onNoteOff()
{
}
function onController()
{
}
function onTimer()
{
}
function onControl(number, value)
{
	Globals.lastControl = number.get("id") + value;
}
)";

juce::ValueTree makeModuleTree (bool withSecondScript = false)
{
    const auto xml = juce::parseXML (R"(<Processor Type="SynthChain" ID="Test Chain" Bypassed="0" Gain="1.0" Balance="0.0" VoiceLimit="64.0" KillFadeTime="20.0">
  <ChildProcessors>
    <Processor Type="MidiProcessorChain" ID="Midi Processor" Bypassed="0">
      <ChildProcessors>
        <Processor Type="ScriptProcessor" ID="Interface" Bypassed="0"/>
      </ChildProcessors>
    </Processor>
    <Processor Type="ModulatorChain" ID="GainModulation" Bypassed="0" Intensity="1.0"><ChildProcessors/></Processor>
    <Processor Type="ModulatorChain" ID="PitchModulation" Bypassed="1" Intensity="0.0"><ChildProcessors/></Processor>
    <Processor Type="EffectChain" ID="FX" Bypassed="0"><ChildProcessors/></Processor>
  </ChildProcessors>
</Processor>)");

    auto tree = juce::ValueTree::fromXml (*xml);
    auto midiChain = tree.getChild (0).getChild (0).getChild (0);
    midiChain.getChild (0).setProperty ("Script", interfaceScript, nullptr);

    if (withSecondScript)
    {
        // A script that is not the front interface exposes nothing.
        juce::ValueTree second ("Processor");
        second.setProperty ("Type", "ScriptProcessor", nullptr);
        second.setProperty ("ID", "Helper", nullptr);
        second.setProperty ("Bypassed", 0, nullptr);
        second.setProperty ("Script", juce::String (interfaceScript).replace ("Content.makeFrontInterface(600, 200);", ""),
                            nullptr);
        midiChain.appendChild (second, nullptr);
    }

    return tree;
}

struct HostParameterFixture : public ::testing::Test
{
    HostParameterFixture()
    {
        pumpMessages();
    }

    Param* parameter (int index) { return dynamic_cast<Param*> (plugin->getParameters()[index]); }
    Param* parameter (const char* name)
    {
        for (auto* p : plugin->getParameters())
            if (auto* sp = dynamic_cast<Param*> (p); sp != nullptr && sp->getComponentId() == juce::Identifier (name))
                return sp;

        return nullptr;
    }

    JavascriptMidiProcessor& script() { return *JavascriptMidiProcessor::findFrontInterfaceProcessor (plugin->getRootContainer()); }
    ScriptingApi::Content::ScriptComponent& component (const char* name)
    {
        return *script().getScriptingContent()->getComponentWithName (name);
    }
    juce::var global (const char* name) { return plugin->getGlobalVariableObject()->getProperty (name); }

    /** Waits for the script thread to run what the message thread posted to it. */
    bool waitForGlobal (const char* name, const juce::var& expected)
    {
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + 5000.0;

        while (juce::Time::getMillisecondCounterHiRes() < deadline)
        {
            pumpMessages();

            if (global (name) == expected)
                return true;

            std::this_thread::yield();
        }

        return false;
    }

    /** Counts what the parameters tell the host. */
    struct HostListener : public juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int index, float value) override
        {
            const juce::ScopedLock sl (lock);
            values.add ({ index, value });

            if (! juce::MessageManager::existsAndIsCurrentThread())
                ++offTheMessageThread;
        }

        void parameterGestureChanged (int, bool starting) override
        {
            const juce::ScopedLock sl (lock);
            (starting ? begins : ends)++;
        }

        juce::CriticalSection lock;
        juce::Array<std::pair<int, float>> values;
        int begins = 0, ends = 0, offTheMessageThread = 0;
    };

    std::unique_ptr<FrontendProcessor> plugin = std::make_unique<FrontendProcessor> (makeModuleTree(), nullptr, nullptr,
                                                                                       nullptr, nullptr, nullptr);
};

TEST_F (HostParameterFixture, QualifyingComponentsBecomeParametersInCreationOrder)
{
    ASSERT_EQ (plugin->getParameters().size(), 7);

    struct Case
    {
        const char* id;
        const char* name;
        const char* label;
        bool meta;
        int steps;
        Param::Type type;
    };

    const Case cases[] = {
        { "Threshold", "Thresh", " dB", false, 200, Param::Type::Slider },
        { "Ratio", "Ratio", "", true, 4200, Param::Type::Slider },
        { "Power", "Power", "", false, 2, Param::Type::Button },
        // A radio button changes its siblings: meta without being marked.
        { "Solo", "Solo", "", true, 2, Param::Type::Button },
        // No step: continuous, not a division by zero.
        { "Free", "Free", "", false, 2147483647, Param::Type::Slider },
    };

    for (int i = 0; i < 5; ++i)
    {
        const auto& c = cases[i];
        auto* p = parameter (i);
        ASSERT_NE (p, nullptr) << i;
        EXPECT_EQ (p->getParameterID(), juce::String (c.id));
        EXPECT_EQ (p->paramID, juce::String (c.id));
        EXPECT_EQ (p->getName (100), juce::String (c.name));
        EXPECT_EQ (p->getLabel(), juce::String (c.label)) << c.id;
        EXPECT_EQ (p->isMetaParameter(), c.meta) << c.id;
        EXPECT_TRUE (p->isAutomatable());
        EXPECT_EQ (p->getNumSteps(), c.steps) << c.id;
        EXPECT_EQ (p->getType(), c.type) << c.id;
        EXPECT_EQ (p->getParameterIndex(), i);
    }

    // Only the front interface is asked, even when another script makes the same components.
    FrontendProcessor two (makeModuleTree (true), nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ (two.getParameters().size(), 7);
}

TEST_F (HostParameterFixture, HostValuesAreMappedSnappedAndClamped)
{
    struct Case
    {
        const char* id;
        float normalised;
        float expected;
    };

    const Case cases[] = {
        { "Threshold", 0.5f, 0.0f },     // middle position at the centre: linear
        { "Threshold", 0.0f, -10.0f },
        { "Threshold", 1.0f, 10.0f },
        { "Threshold", 0.513f, 0.3f },   // 0.26 snapped to the step of 0.1
        { "Threshold", 1.5f, 10.0f },
        { "Ratio", 0.5f, 150.0f },       // the middle position skews the range
        { "Free", 0.26f, 0.26f },
        { "Power", 0.6f, 1.0f },
        { "Power", 0.4f, 0.0f },
    };

    for (const auto& c : cases)
    {
        auto* p = parameter (c.id);
        p->setValue (c.normalised);
        EXPECT_NEAR ((float) (double) component (c.id).getValue(), c.expected, 1e-3f) << c.id << " " << c.normalised;
    }

    EXPECT_NEAR (parameter ("Ratio")->getValue(), 0.5f, 1e-5f);
    EXPECT_NEAR (parameter ("Ratio")->getRange().skew, std::log (0.5) / std::log (150.0 / 420.0), 1e-6);
    EXPECT_EQ (parameter ("Threshold")->getRange().skew, 1.0f);

    // The step snaps: 0.26 of 0..1 in steps of 0.1 is 0.3.
    auto* threshold = parameter ("Threshold");
    threshold->setValue ((0.26f + 10.0f) / 20.0f);
    EXPECT_NEAR ((double) component ("Threshold").getValue(), 0.3, 1e-5);

    // The host's value again after the knob moved elsewhere moves it back:
    // the knob's own value is what a repeat is compared with.
    component ("Threshold").setValue (7.0);
    threshold->setValue ((0.26f + 10.0f) / 20.0f);
    EXPECT_NEAR ((double) component ("Threshold").getValue(), 0.3, 1e-5);

    // A radio button from the host switches its group's other buttons off.
    component ("Other").setValue (1);
    parameter ("Solo")->setValue (1.0f);
    EXPECT_EQ ((int) component ("Other").getValue(), 0);
}

TEST_F (HostParameterFixture, BrokenHostValuesGiveTheDefault)
{
    component ("Threshold").getPropertyTree().setProperty ("defaultValue", 2.0, nullptr);
    auto* p = parameter ("Threshold");

    for (auto v : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                    -std::numeric_limits<float>::infinity() })
    {
        component ("Threshold").setValue (5.0);
        p->setValue (0.9f); // a different value first, so the default is not the last one
        p->setValue (v);
        EXPECT_NEAR ((double) component ("Threshold").getValue(), 2.0, 1e-5) << v;
        EXPECT_TRUE (std::isfinite (p->getValue()));
    }

    EXPECT_NEAR (p->getDefaultValue(), 0.6f, 1e-6f);
    EXPECT_EQ (parameter ("Power")->getDefaultValue(), 0.0f);
}

TEST_F (HostParameterFixture, TextsAndTextValues)
{
    struct Case
    {
        const char* id;
        float normalised;
        const char* text;
    };

    const Case cases[] = {
        { "Threshold", 0.0f, "-10.0" }, { "Threshold", 0.5f, "0.0" },  { "Threshold", 1.0f, "10.0" },
        { "Threshold", 0.6f, "2.0" },   { "Ratio", 0.5f, "150.0" },    { "Ratio", 1.0f, "420.0" },
        { "Power", 0.0f, "Off" },       { "Power", 0.5f, "Off" },      { "Power", 0.51f, "On" },
        { "Power", 1.0f, "On" },
        // A 0..1 percentage knob reads as percent, as the interface shows it.
        { "Mix", 0.0f, "0.0" },         { "Mix", 0.25f, "25.0" },      { "Mix", 1.0f, "100.0" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (parameter (c.id)->getText (c.normalised, 100), juce::String (c.text)) << c.id << " " << c.normalised;

    EXPECT_NEAR (parameter ("Threshold")->getValueForText ("5"), 0.75f, 1e-6f);
    EXPECT_NEAR (parameter ("Ratio")->getValueForText ("150"), 0.5f, 1e-5f);
    EXPECT_EQ (parameter ("Threshold")->getValueForText ("99"), 1.0f);
    EXPECT_NEAR (parameter ("Mix")->getValueForText ("40"), 0.4f, 1e-6f);
    EXPECT_EQ (parameter ("Mix")->getValueForText ("150"), 1.0f);
    EXPECT_EQ (parameter ("Mix")->getLabel(), "%");
    EXPECT_EQ (parameter ("Power")->getValueForText ("On"), 1.0f);
    EXPECT_EQ (parameter ("Power")->getValueForText ("on"), 0.0f);
    EXPECT_EQ (parameter ("Power")->getValueForText ("Off"), 0.0f);
}

TEST_F (HostParameterFixture, ChangesMadeElsewhereReachTheHostInsideAGesture)
{
    HostListener listener;
    auto* p = parameter ("Threshold");
    p->addListener (&listener);

    // A change in the interface on the message thread is told at once.
    script().setAttribute (0, 5.0f, juce::dontSendNotification);
    ASSERT_EQ (listener.values.size(), 1);
    EXPECT_EQ (listener.values[0].first, 0);
    EXPECT_NEAR (listener.values[0].second, 0.75f, 1e-6f);
    EXPECT_EQ (listener.begins, 1);
    EXPECT_EQ (listener.ends, 1);
    EXPECT_TRUE (waitForGlobal ("threshold", 5.0));

    // The host's own change is not told back.
    listener.values.clear();
    p->setValueNotifyingHost (0.25f);
    EXPECT_EQ (listener.values.size(), 1);
    EXPECT_EQ (listener.begins, 1);
    EXPECT_NEAR ((double) component ("Threshold").getValue(), -5.0, 1e-5);

    // A component that is no host parameter tells nobody.
    listener.values.clear();
    script().setAttribute (script().getScriptingContent()->getComponentIndex ("Hidden"), 0.5f, juce::dontSendNotification);
    EXPECT_TRUE (listener.values.isEmpty());

    // From an audio thread the report waits for the message thread; the latest value wins.
    std::thread audio ([&]
    {
        auto& ksh = plugin->getKillStateHandler();
        ksh.registerAudioThread();
        script().setAttribute (0, 1.0f, juce::dontSendNotification);
        script().setAttribute (0, 2.0f, juce::dontSendNotification);
        ksh.unregisterAudioThread();
    });
    audio.join();

    EXPECT_TRUE (listener.values.isEmpty());
    EXPECT_TRUE (p->isReportPending());
    p->deliverPendingReport();
    ASSERT_EQ (listener.values.size(), 1);
    EXPECT_NEAR (listener.values[0].second, 0.6f, 1e-6f);
    EXPECT_EQ (listener.begins, 2);
    EXPECT_EQ (listener.ends, 2);

    p->removeListener (&listener);
}

// A change made on another thread (a host's, the road's) or on the message
// thread under the script lock reaches the host only on the message thread,
// at its next tick, with nothing held: one thread calls the host, so two
// reports never overlap. A report the message thread makes itself delivers
// the waiting one first, so the host hears both in the order made.
TEST_F (HostParameterFixture, ReportsReachTheHostOnTheMessageThreadInTheOrderMade)
{
    struct Case
    {
        const char* what;
        bool onAnotherThread;
    };

    const std::vector<Case> cases { { "made on another thread", true }, { "made under the script lock", false } };

    HostListener listener;
    auto* p = parameter ("Threshold");
    p->addListener (&listener);

    for (const auto& c : cases)
    {
        listener.values.clear();

        if (c.onAnotherThread)
        {
            std::thread ([&] { script().setAttribute (0, 1.0f, juce::dontSendNotification); }).join();
        }
        else
        {
            const LockHelpers::ScopedLockByType sl (plugin.get(), LockHelpers::Type::ScriptLock);
            script().setAttribute (0, 1.0f, juce::dontSendNotification);
        }

        EXPECT_TRUE (listener.values.isEmpty()) << c.what << ": the host was told there";
        EXPECT_TRUE (p->isReportPending()) << c.what;

        script().setAttribute (0, 5.0f, juce::dontSendNotification);

        ASSERT_EQ (listener.values.size(), 2) << c.what;
        EXPECT_NEAR (listener.values[0].second, 0.55f, 1e-6f) << c.what << ": the waiting report first";
        EXPECT_NEAR (listener.values[1].second, 0.75f, 1e-6f) << c.what;
        EXPECT_FALSE (p->isReportPending()) << c.what;
        EXPECT_EQ (listener.begins, listener.ends) << c.what;
        EXPECT_EQ (listener.offTheMessageThread, 0) << c.what;
    }

    p->removeListener (&listener);
}

TEST_F (HostParameterFixture, ValuesAndCallbacksSurviveTheStateBlock)
{
    parameter ("Threshold")->setValueNotifyingHost (0.75f);
    parameter ("Ratio")->setValueNotifyingHost (0.5f);
    parameter ("Power")->setValueNotifyingHost (1.0f);
    EXPECT_TRUE (waitForGlobal ("threshold", 5.0));

    juce::MemoryBlock state;
    plugin->getStateInformation (state);

    FrontendProcessor fresh (makeModuleTree(), nullptr, nullptr, nullptr, nullptr, nullptr);
    pumpMessages();
    ASSERT_EQ (fresh.getParameters().size(), 7);
    EXPECT_EQ (fresh.getParameters()[0]->getValue(), 0.5f);

    HostListener listener;
    fresh.getParameters()[0]->addListener (&listener);
    fresh.setStateInformation (state.getData(), (int) state.getSize());

    EXPECT_NEAR (fresh.getParameters()[0]->getValue(), 0.75f, 1e-5f);
    EXPECT_NEAR (fresh.getParameters()[1]->getValue(), 0.5f, 1e-5f);
    EXPECT_EQ (fresh.getParameters()[2]->getValue(), 1.0f);

    // The host reads the restored values itself: no gestures while it restores.
    EXPECT_EQ (listener.begins, 0);
    fresh.getParameters()[0]->removeListener (&listener);

    // The script's callbacks saw the restored values.
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 5000.0;

    while (fresh.getGlobalVariableObject()->getProperty ("threshold") != juce::var (5.0)
           && juce::Time::getMillisecondCounterHiRes() < deadline)
    {
        pumpMessages();
        std::this_thread::yield();
    }

    EXPECT_EQ (fresh.getGlobalVariableObject()->getProperty ("threshold"), juce::var (5.0));
}

// The host's next value reaches the knob whatever moved it since the host's
// last one: a restore, the script, a preset. The host repeating what the
// knob holds changes nothing.
TEST_F (HostParameterFixture, AHostValueEqualToItsLastReachesTheKnobAfterAnotherChange)
{
    auto* threshold = parameter ("Threshold");
    auto& knob = component ("Threshold");

    threshold->setValue (0.25f);
    EXPECT_NEAR ((double) knob.getValue(), -5.0, 1e-4);
    juce::MemoryBlock atMinusFive;
    plugin->getStateInformation (atMinusFive);

    struct Step
    {
        const char* what;
        std::function<void()> moveTheKnob;
    };

    const Step steps[] = {
        { "a host's restore", [&] { plugin->setStateInformation (atMinusFive.getData(), (int) atMinusFive.getSize()); } },
        { "the script", [&] { script().setAttribute (0, -2.0f, juce::sendNotificationSync); } },
    };

    for (const auto& step : steps)
    {
        threshold->setValue (0.75f);
        ASSERT_NEAR ((double) knob.getValue(), 5.0, 1e-4) << step.what;

        step.moveTheKnob();
        pumpMessages();
        ASSERT_GT (std::abs ((double) knob.getValue() - 5.0), 1.0) << step.what << " did not move the knob";

        threshold->setValue (0.75f);
        EXPECT_NEAR ((double) knob.getValue(), 5.0, 1e-4) << "after " << step.what;
        EXPECT_NEAR (threshold->getValue(), 0.75f, 1e-5f) << "after " << step.what;
    }

    // Repeated, the host's value runs no callback again.
    EXPECT_TRUE (waitForGlobal ("threshold", 5.0));
    const auto calls = (int) global ("calls");
    threshold->setValue (0.75f);
    pumpMessages();
    EXPECT_EQ ((int) global ("calls"), calls);
}

// The host's first value reaches the script whatever it is, even one that
// leaves the control where it stands: its callback runs once, before the
// host's call returns. After it, a value equal to what the control holds
// changes nothing.
TEST_F (HostParameterFixture, TheHostsFirstValueReachesTheScriptWhereTheControlStands)
{
    struct Case
    {
        const char* id;
        float normalised;
        std::function<bool()> callbackRan;
    };

    const auto thresholdCalls = (int) global ("calls");
    plugin->getGlobalVariableObject()->setProperty ("lastControl", {});

    const Case cases[] = {
        // -10 .. 10 with its middle at 0, standing at 0: the host's 0.5 is 0.
        { "Threshold", 0.5f, [&] { return (int) global ("calls") == thresholdCalls + 1 && global ("threshold") == juce::var (0.0); } },
        // An unpressed button given "Off".
        { "Power", 0.0f, [&] { return global ("lastControl").toString() == "Power0.0"; } },
    };

    for (const auto& c : cases)
    {
        ASSERT_EQ (parameter (c.id)->getRange().convertFrom0to1 (c.normalised), (float) (double) component (c.id).getValue()) << c.id;

        parameter (c.id)->setValue (c.normalised);
        EXPECT_TRUE (c.callbackRan()) << c.id << ": no callback for the host's first value";
    }

    parameter ("Threshold")->setValue (0.5f);
    pumpMessages();
    EXPECT_EQ ((int) global ("calls"), thresholdCalls + 1) << "a repeat ran the callback again";
}

TEST_F (HostParameterFixture, ARestoredSliderMovesItsMacroToItsPlaceInTheRange)
{
    auto& hidden = component ("Hidden");
    hidden.getPropertyTree().setProperty ("min", 0.0, nullptr);
    hidden.getPropertyTree().setProperty ("max", 10.0, nullptr);
    hidden.setScriptObjectPropertyWithChangeMessage ("macroControl", "Macro 2");
    ASSERT_EQ (hidden.getMacroIndex(), 1);

    juce::ValueTree v ("Content");
    juce::ValueTree entry ("Control");
    entry.setProperty ("type", "ScriptSlider", nullptr);
    entry.setProperty ("id", "Hidden", nullptr);
    entry.setProperty ("value", 5.0, nullptr);
    v.appendChild (entry, nullptr);

    script().getScriptingContent()->restoreControlValues (v);
    EXPECT_FLOAT_EQ (plugin->getRootContainer()->getMacroControlData (1)->value, 63.5f);
}

TEST_F (HostParameterFixture, AHostChangeOnTheAudioThreadAllocatesNothing)
{
    auto* threshold = parameter ("Threshold");
    auto* gain = parameter ("Gain");
    size_t heapCalls = 1;

    std::thread audio ([&]
    {
        auto& ksh = plugin->getKillStateHandler();
        ksh.registerAudioThread();

        // The first change of each sets up what later ones reuse.
        threshold->setValue (0.25f);
        gain->setValue (0.25f);

        {
            ScopedAllocationCounter counter;
            threshold->setValue (0.75f);
            gain->setValue (0.5f);
            heapCalls = counter.getNumHeapCalls();
        }

        ksh.unregisterAudioThread();
    });
    audio.join();

    EXPECT_EQ (heapCalls, 0u);
    EXPECT_NEAR ((double) component ("Threshold").getValue(), 5.0, 1e-5);
    EXPECT_TRUE (waitForGlobal ("threshold", 5.0));
    EXPECT_NEAR (plugin->getRootContainer()->getAttribute (0), 0.5f, 1e-6f);
}

TEST_F (HostParameterFixture, HostAutomationOnAnAudioThreadMeetsInterfaceChangesOnTheMessageThread)
{
    auto* threshold = parameter ("Threshold");
    auto* ratio = parameter ("Ratio");
    HostListener listener;
    ratio->addListener (&listener);
    std::atomic<bool> audioDone { false };

    std::thread audio ([&]
    {
        auto& ksh = plugin->getKillStateHandler();
        ksh.registerAudioThread();

        for (int i = 0; i < 300; ++i)
        {
            threshold->setValue ((float) (i % 10) / 10.0f);
            ratio->setValue ((float) (i % 7) / 7.0f);
        }

        ksh.unregisterAudioThread();
        audioDone.store (true);
    });

    // Meanwhile the interface moves the ratio and the threshold on the message thread.
    const auto ratioIndex = script().getScriptingContent()->getComponentIndex ("Ratio");

    for (int i = 0; ! audioDone.load() || i < 300; ++i)
    {
        script().setAttribute (ratioIndex, (float) (i % 42) * 10.0f, juce::dontSendNotification);
        script().setAttribute (0, (float) (i % 20) - 10.0f, juce::dontSendNotification);
        threshold->deliverPendingReport();
        ratio->deliverPendingReport();
    }

    audio.join();
    pumpMessages();
    ratio->removeListener (&listener);

    // Every report from the message thread came inside a gesture of its own.
    EXPECT_EQ (listener.begins, listener.ends);
    EXPECT_GE (listener.begins, 300);
}

} // namespace
} // namespace taiv::test
