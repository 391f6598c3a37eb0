#include "controller/UserPresetHandler.h"
#include "core/notify/LockfreeAsyncUpdater.h"
#include "core/threads/HostAudioCallback.h"
#include "core/threads/KillStateHandler.h"
#include "core/threads/LockHelpers.h"
#include "core/threads/PooledUIUpdater.h"
#include "modules/ModulatorSynthChain.h"
#include "modules/ModuleTreeWalker.h"
#include "plugin/FrontendProcessor.h"
#include "plugin/UserPresetFiles.h"
#include "scripting/interface_ui/ScriptedControlAudioParameter.h"
#include "scripting/processors/JavascriptMidiProcessor.h"
#include "tests/plugin/FacePlugin.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/JuceAssertionTrap.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace taiv::test
{
namespace
{

using Param = ScriptedControlAudioParameter;
using JMP = JavascriptMidiProcessor;
using KSH = MainController::KillStateHandler;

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

    /** Waits for the script thread to run what the message thread posted to
        it; a value that never comes is named by the watchdog. */
    bool waitForGlobal (const char* name, const juce::var& expected)
    {
        const auto what = std::string ("the script's global ") + name + " at " + expected.toString().toStdString();
        const Watchdog watchdog (what.c_str(), 60);

        for (;;)
        {
            pumpMessages();

            if (global (name) == expected)
                return true;

            std::this_thread::yield();
        }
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
    {
        const Watchdog watchdog ("the restored threshold in the script's callback", 60);

        while (fresh.getGlobalVariableObject()->getProperty ("threshold") != juce::var (5.0))
        {
            pumpMessages();
            std::this_thread::yield();
        }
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

// A preset's load tells the host of each parameter it changed, also where
// the interface is among the modules the preset stores: that step rebuilds
// the interface with the preset's values before the interface's own step,
// which then finds nothing changed to tell.
TEST_F (HostParameterFixture, APresetsLoadTellsTheHostOfEachValueItChanged)
{
    for (const bool stored : { false, true })
    {
        SCOPED_TRACE (stored ? "every module stored with presets" : "no module stored");
        plugin = std::make_unique<FrontendProcessor> (makeModuleTree(), nullptr, nullptr, nullptr, nullptr, nullptr);
        pumpMessages();

        if (stored)
        {
            ModuleTreeWalker<Processor> walker (plugin->getRootContainer());

            while (auto* m = walker.getNextProcessor())
                plugin->getUserPresetHandler().addStoredModuleData (m->getId(), m);
        }

        component ("Threshold").setValue (2.5);
        const auto preset = UserPresetFiles::createPresetTree (*plugin, plugin->getRootContainer());
        component ("Threshold").setValue (-5.0);

        HostListener listener;
        auto* p = parameter ("Threshold");
        p->addListener (&listener);
        plugin->getUserPresetHandler().loadUserPreset (preset, false);

        for (int i = 0; i < 3; ++i)
        {
            plugin->getLockFreeDispatcher().timerCallback();
            pumpMessages();
        }

        p->deliverPendingReport();
        p->removeListener (&listener);

        EXPECT_NEAR ((double) component ("Threshold").getValue(), 2.5, 1e-5);
        ASSERT_FALSE (listener.values.isEmpty()) << "the host heard nothing";
        EXPECT_NEAR (listener.values.getLast().second, p->getValue(), 1e-6f) << "what the host heard last";
        EXPECT_EQ (listener.begins, listener.ends);
    }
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

    // Meanwhile the interface moves the ratio and the threshold on the
    // message thread, the ratio to values the automation never sets: one the
    // host holds already is no news for it. A report made while the host's
    // value is on its way to the control waits for it and tells what the
    // control holds then, the host's own: so 300 rounds after the audio's.
    const auto ratioIndex = script().getScriptingContent()->getComponentIndex ("Ratio");

    for (int i = 0, afterTheAudio = 0; afterTheAudio < 300; ++i)
    {
        if (audioDone.load())
            ++afterTheAudio;

        script().setAttribute (ratioIndex, (float) (i % 41) * 10.0f + 5.0f, juce::dontSendNotification);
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

// What the host hears of a face's knob parameter, and when, beside the
// script lock's other holders: reports made off the message thread wait for
// its tick, the host's own changes (restores, automation) supersede them and
// never come back to it as gestures, and a host's change between blocks or
// inside its audio callback meets a MIDI callback that holds the lock long.

/** A host-parameter knob "Knob" (0..1) whose control callback keeps its last
    value in Globals.knob. A note-on spins for Globals.spin rounds under the
    script lock, then, while Globals.noteKnob is at least 0, sets the knob to
    it and (unless Globals.quiet is 1) runs its callback, which reports to
    the host. */
FacePlugin::Callbacks reportFace()
{
    return { { JMP::onInit, "Content.makeFrontInterface(600, 400);\n"
                            "if (Globals.spin == undefined) { Globals.spin = 0; Globals.noteKnob = -1; Globals.notes = 0; }\n"
                            "const var Knob = Content.addKnob(\"Knob\", 0, 0);\n"
                            "Knob.set(\"isPluginParameter\", true);\n"
                            "inline function onKnob(c, v) { Globals.knob = v; }\n"
                            "Knob.setControlCallback(onKnob);\n" },
             { JMP::onControl, "function onControl(number, value)\n{\n}\n" },
             { JMP::onNoteOn, "function onNoteOn()\n{\n"
                              "    Globals.turns = 0;\n"
                              "    while (Globals.turns < Globals.spin) Globals.turns = Globals.turns + 1;\n"
                              "    if (Globals.noteKnob >= 0) { Knob.setValue(Globals.noteKnob); if (Globals.quiet != 1) Knob.changed(); }\n"
                              "    Globals.notes = Globals.notes + 1;\n}\n" } };
}

void setGlobal (FacePlugin& p, const char* name, const juce::var& value)
{
    const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);
    p.plugin->getGlobalVariableObject()->setProperty (name, value);
}

juce::var lockedGlobal (FacePlugin& p, const char* name)
{
    const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);
    return p.plugin->getGlobalVariableObject()->getProperty (name);
}

/** A note-on the face's MIDI callback handles on an audio thread of its
    own, inside the host's callback, under the script lock as a block takes it. */
void noteInACallback (FacePlugin& p)
{
    p.onAudioThread ([&p]
    {
        const ScopedHostAudioCallback inCallback;
        TaivEvent e (TaivEvent::Type::NoteOn, 1, 60, 100);
        p.script().processEvent (e);
    });
}

Param& knobParameter (FacePlugin& p)
{
    return *dynamic_cast<Param*> (p.plugin->getParameters().getFirst());
}

/** Until the road, the script thread and the message thread's ticks (a
    control callback asked on an audio thread, the waiting reports) have run
    what was asked. */
void settleReports (FacePlugin& p)
{
    for (int i = 0; i < 3; ++i)
    {
        pumpMessages();
        p.plugin->getJavascriptThreadPool().runOnRoadAndWait ({});
        p.waitForTheScriptThread();
        p.content().getUpdateDispatcher().timerCallback();
        knobParameter (p).deliverPendingReport();
        p.plugin->getGlobalUIUpdater()->timerCallback();
    }

    pumpMessages();
}

/** The host's own idea of the parameter: what it set or restored last, or
    what it was told since. A host that keeps what it hears, as a recording
    host's automation lane does. */
struct HostsView : public juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float v) override
    {
        const std::lock_guard<std::mutex> l (mutex);
        value = v;
        ++told;
        history << " " << juce::String (v, 3);
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++gestures; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override {}

    /** The host made this change itself. */
    void hostSet (float v)
    {
        const std::lock_guard<std::mutex> l (mutex);
        value = v;
    }

    float get() const
    {
        const std::lock_guard<std::mutex> l (mutex);
        return value;
    }

    /** What it was told since the last call, for a failure's message. */
    juce::String takeHistory()
    {
        const std::lock_guard<std::mutex> l (mutex);
        return std::exchange (history, {});
    }

    mutable std::mutex mutex;
    float value = -1.0f;
    juce::String history;
    std::atomic<int> told { 0 }, gestures { 0 };
};

// A host that makes every call on one thread changes a parameter between
// two blocks, while another thread holds the script lock a moment (a paint,
// a restore's step): the thread is no audio thread then, so the knob's
// control callback waits its turn and has run once the change returns,
// message loop or not.
TEST (HostParameter, AParameterChangeBetweenBlocksOnTheRenderingThreadRunsItsCallback)
{
    FacePlugin p (FacePlugin::knobPackFace (true));
    ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
    ASSERT_FALSE (p.plugin->getParameters().isEmpty());
    auto* parameter = p.plugin->getParameters().getFirst();
    p.plugin->getGlobalVariableObject()->setProperty ("knob", -1);

    std::atomic<bool> held { false }, release { false };
    double knobAfterTheChange = -2.0;

    std::thread holder ([&]
    {
        const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);
        held.store (true);

        while (! release.load())
            std::this_thread::yield();

        // A moment more: the change waits for it, or postpones.
        std::this_thread::sleep_for (std::chrono::milliseconds (30));
    });

    std::thread host ([&]
    {
        p.render (8);

        while (! held.load())
            std::this_thread::yield();

        release.store (true);
        parameter->setValue (0.5f);
        knobAfterTheChange = (double) p.global ("knob");
    });

    host.join();
    holder.join();

    EXPECT_DOUBLE_EQ (knobAfterTheChange, 0.5) << "the control callback had not run when the change returned";
}

// A host's automation inside its audio callback (a VST3 process call applies
// it before the block), on a thread that rendered before and on one whose
// first call this is, while another thread holds the script lock: the change
// returns without waiting for the lock and without a heap call, its value
// postponed, and the knob's control callback gets it once the lock is free.
TEST (HostParameter, AParameterChangeInsideTheHostsAudioCallbackNeverWaitsForTheScriptLock)
{
    FacePlugin p (FacePlugin::knobPackFace (true));
    ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
    ASSERT_FALSE (p.plugin->getParameters().isEmpty());
    auto* parameter = p.plugin->getParameters().getFirst();

    // The first call first: a thread that ends leaves its id to the next.
    const std::vector<std::pair<const char*, int>> cases { { "in a thread's first call", 0 }, { "on a thread that rendered", 8 } };
    float value = 0.25f;

    for (const auto& [what, blocksBefore] : cases)
    {
        p.plugin->getGlobalVariableObject()->setProperty ("knob", -1);
        value += 0.25f;

        std::atomic<bool> held { false }, changed { false };
        bool returnedWhileHeld = false;
        double knobAfterTheChange = -2.0;
        size_t heapCalls = 1;
        const auto waiting = std::string (what) + ": the change's return while the script lock is held elsewhere";

        std::thread holder ([&]
        {
            const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);
            held.store (true);

            // Held until the change returned: a change that waits for the
            // lock is named by the watchdog.
            const Watchdog watchdog (waiting.c_str(), 60);

            while (! changed.load())
                std::this_thread::yield();

            returnedWhileHeld = changed.load();
        });

        std::thread host ([&, blocksBefore = blocksBefore]
        {
            p.render (blocksBefore);

            while (! held.load())
                std::this_thread::yield();

            {
                const ScopedHostAudioCallback inCallback;
                const taiv::test::ScopedAllocationCounter counter;
                parameter->setValue (value);
                heapCalls = counter.getNumHeapCalls();
                knobAfterTheChange = (double) p.global ("knob");
                p.render (1);
            }

            changed.store (true);
            p.plugin->getKillStateHandler().unregisterAudioThread();
        });

        host.join();
        holder.join();

        EXPECT_TRUE (returnedWhileHeld) << what << ": the change waited for the script lock";
        EXPECT_EQ (heapCalls, 0u) << what;
        EXPECT_DOUBLE_EQ (knobAfterTheChange, -1.0) << what << ": the callback ran under another thread's hold";

        // The postponed value goes on at the pooled tick of JUCE's timer,
        // which runs in real time, to the script thread.
        {
            const auto delivery = std::string (what) + ": the postponed value's way to the callback";
            const Watchdog watchdog (delivery.c_str(), 60);

            for (;;)
            {
                pumpMessages();
                p.waitForTheScriptThread();

                if ((double) p.global ("knob") == (double) value)
                    break;

                std::this_thread::yield();
            }
        }

        EXPECT_EQ ((double) p.global ("knob"), (double) value) << what << ": the postponed value never reached the callback";
    }
}

// Control callbacks on the message thread tell the host of the knob's change
// (the knob is a host parameter) inside a change gesture, while another
// thread keeps the road's thread busy with work that sets the knob too: long
// holds of the script lock (some callbacks then run on the road), user
// preset loads, a host's restores, the knob's callbacks the road runs itself.
// The gestures of two threads must not overlap: a host (and JUCE's own
// unguarded flag) counts one gesture per parameter at a time; so every report
// reaches the host on one thread.
TEST (HostParameter, HostReportsOfControlCallbacksNeverOverlapAcrossThreads)
{
    enum class Beside { longHolds, presetLoads, hostRestores, hostParameterChanges, roadCallbacks };

    struct Case
    {
        const char* what;
        Beside beside;
    };

    const std::vector<Case> cases {
        { "beside long holds of the script lock", Beside::longHolds },
        { "beside user preset loads on the road", Beside::presetLoads },
        { "beside a host's restores on the road", Beside::hostRestores },
        { "beside a host's parameter changes", Beside::hostParameterChanges },
        { "beside the knob's callbacks on the road", Beside::roadCallbacks } };

    for (const auto& c : cases)
    {
        const auto* what = c.what;
        const auto beside = c.beside;
        FacePlugin p (FacePlugin::drawnKnobFace());
        ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
        ASSERT_FALSE (p.plugin->getParameters().isEmpty());
        p.playOnceInCallbacks();
        auto* knob = p.content().getComponentWithName ("Knob");
        auto* mc = p.plugin.get();
        const auto base = p.state();
        const auto presetLow = p.presetWithKnob (0.2), presetHigh = p.presetWithKnob (0.8);

        struct Gestures : public juce::AudioProcessorListener
        {
            void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
            void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

            void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override
            {
                if (++open > 1)
                    ++overlaps;

                const std::lock_guard<std::mutex> l (mutex);
                threads.insert (std::this_thread::get_id());
            }

            void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { --open; }

            std::atomic<int> open { 0 }, overlaps { 0 };
            std::mutex mutex;
            std::set<std::thread::id> threads;
        } gestures;

        p.plugin->addListener (&gestures);
        taiv::test::JuceAssertionTrap assertions;

        {
            const Watchdog watchdog (what, 60);

            Loop other ([&, n = 0]() mutable
            {
                ++n;

                switch (beside)
                {
                    case Beside::longHolds:
                    {
                        {
                            const LockHelpers::ScopedLockByType sl (mc, LockHelpers::Type::ScriptLock);
                            std::this_thread::sleep_for (std::chrono::milliseconds (25));
                        }

                        std::this_thread::sleep_for (std::chrono::milliseconds (1));
                        break;
                    }
                    case Beside::presetLoads:
                        p.plugin->getUserPresetHandler().loadUserPreset (n % 2 == 0 ? presetLow : presetHigh, false);
                        p.plugin->getJavascriptThreadPool().runOnRoadAndWait ({});
                        break;
                    case Beside::hostRestores:
                        p.restore (FacePlugin::withKnobAt (base, n % 2 == 0 ? 0.2 : 0.8));
                        break;
                    case Beside::hostParameterChanges:
                        p.plugin->getParameters().getFirst()->setValue (n % 2 == 0 ? 0.2f : 0.8f);
                        break;
                    case Beside::roadCallbacks:
                        // What a restore's or a preset's step does to the knob, under the script lock.
                        p.plugin->getJavascriptThreadPool().runOnRoadAndWait ([&, n]
                        {
                            const LockHelpers::ScopedLockByType sl (mc, LockHelpers::Type::ScriptLock);
                            p.script().controlCallback (knob, n % 2 == 0 ? 0.2 : 0.8);
                        });
                        break;
                }
            });

            // The message thread's callbacks go on until the other thread ran
            // a number of rounds beside them.
            for (int i = 0; i < 200 || other.rounds.load() < 20; ++i)
            {
                knob->setValue (i % 100 / 100.0);
                p.script().controlCallback (knob, i % 100 / 100.0);
                taiv::test::pumpMessages();
            }
        }

        p.settle();
        p.plugin->removeListener (&gestures);
        auto fired = assertions.takeFired();

        EXPECT_EQ (gestures.overlaps.load(), 0) << what << ": change gestures of the knob overlapped, begun on "
                                                << gestures.threads.size() << " threads";
        EXPECT_LE (gestures.threads.size(), 1u) << what << ": the host was told on more than one thread";
        EXPECT_TRUE (fired.isEmpty()) << what << ": JUCE's checks fired: " << fired.joinIntoString (", ");
    }
}

// A host changes the knob's parameter on its own thread, between blocks
// with the script lock free or held a moment elsewhere (then the knob's
// control callback runs later, on the road), or as automation inside its
// audio callback (the value is postponed and reaches the callback later):
// the host made that change itself, so it is never told of it again as a
// change gesture of the plug-in.
TEST (HostParameter, AHostsOwnParameterChangeNeverComesBackToItAsAGesture)
{
    struct Case
    {
        const char* what;
        bool lockHeldElsewhere, insideTheCallback;
    };

    const std::vector<Case> cases {
        { "between blocks, the script lock free", false, false },
        { "between blocks, the script lock held a moment elsewhere", true, false },
        { "inside the host's audio callback", false, true } };

    for (const auto& c : cases)
    {
        const auto* what = c.what;
        const auto lockHeldElsewhere = c.lockHeldElsewhere, insideTheCallback = c.insideTheCallback;
        FacePlugin p (FacePlugin::drawnKnobFace());
        ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
        ASSERT_FALSE (p.plugin->getParameters().isEmpty());
        p.playOnceInCallbacks();
        auto* parameter = p.plugin->getParameters().getFirst();
        auto* mc = p.plugin.get();

        struct Gestures : public juce::AudioProcessorListener
        {
            void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
            void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
            void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++begun; }
            void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override {}
            std::atomic<int> begun { 0 };
        } gestures;

        p.plugin->addListener (&gestures);

        {
            const Watchdog watchdog (what, 60);

            for (int i = 0; i < 10; ++i)
            {
                std::atomic<bool> held { false };
                std::thread holder;

                if (lockHeldElsewhere)
                {
                    holder = std::thread ([&]
                    {
                        const LockHelpers::ScopedLockByType sl (mc, LockHelpers::Type::ScriptLock);
                        held.store (true);
                        std::this_thread::sleep_for (std::chrono::milliseconds (40));
                    });

                    while (! held.load())
                        std::this_thread::yield();
                }

                const auto value = i % 2 == 0 ? 0.25f : 0.75f;

                std::thread ([&, value]
                {
                    p.renderInCallbacks (1);

                    if (insideTheCallback)
                    {
                        const ScopedHostAudioCallback inCallback;
                        parameter->setValue (value);
                    }
                    else
                    {
                        parameter->setValue (value);
                    }

                    p.plugin->getKillStateHandler().unregisterAudioThread();
                }).join();

                if (holder.joinable())
                    holder.join();

                // A postponed value goes on at the pooled tick, to the road;
                // one that never arrives is named by the case's watchdog.
                for (;;)
                {
                    pumpMessages();
                    mc->getGlobalUIUpdater()->timerCallback();
                    p.waitForTheScriptThread();

                    if (std::abs ((double) p.global ("knob") - value) < 0.01)
                        break;

                    std::this_thread::yield();
                }

                p.settle();
            }
        }

        p.plugin->removeListener (&gestures);
        EXPECT_NEAR ((double) p.global ("knob"), 0.75, 0.01) << what << ": the knob's callback had the host's last value";
        EXPECT_EQ (gestures.begun.load(), 0) << what << ": the host was told of its own changes as gestures of the plug-in";
    }
}

// On a host's audio thread, inside its callback: the host's automation of the
// knob and a report of a change the plug-in made itself (the script's, on
// that thread) touch no heap, block after block; a note whose script sets the
// knob and reports it costs no more than the same note leaving the knob.
TEST (HostParameter, HostAutomationAndAReportInsideTheAudioCallbackTakeNothingFromTheHeap)
{
    struct Case
    {
        const char* what;
        bool automation, report, scriptChange;
        double noteKnob;
        bool quiet = false;
    };

    // A note that leaves the knob tells what the script's own steps cost.
    const std::vector<Case> cases {
        { "the host's automation", true, false, false, -1.0 },
        { "a report of the plug-in's own change", false, true, false, -1.0 },
        { "both, the report after the automation", true, true, false, -1.0 },
        { "the host's automation and a note that leaves the knob", true, false, true, -1.0 },
        { "a note whose callback sets the knob", false, false, true, 0.6 },
        { "a note whose callback sets the knob without running its callback", false, false, true, 0.6, true },
        { "a note whose callback sets the knob to changing values", false, false, true, -2.0 },
        { "the host's automation and a note whose callback sets the knob", true, false, true, 0.6 } };

    for (const auto& c : cases)
    {
        FacePlugin p (reportFace());
        ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
        ASSERT_FALSE (p.plugin->getParameters().isEmpty());
        p.playOnceInCallbacks();
        auto& parameter = knobParameter (p);
        setGlobal (p, "noteKnob", c.noteKnob);
        setGlobal (p, "quiet", c.quiet ? 1 : 0);
        const Watchdog watchdog (c.what, 60);
        HostsView host;
        p.plugin->addListener (&host);
        std::vector<size_t> heapCalls, noteAlone;

        std::thread ([&]
        {
            auto& globals = *p.plugin->getGlobalVariableObject();

            auto note = [&p]
            {
                TaivEvent e (TaivEvent::Type::NoteOn, 1, 60, 100);
                p.script().processEvent (e);
            };

            for (int i = 0; i < 20; ++i)
            {
                juce::AudioBuffer<float> buffer (2, FacePlugin::blockSize);
                juce::MidiBuffer midi;
                buffer.clear();
                const ScopedHostAudioCallback inCallback;

                // What the note's own script costs, the knob left alone (the
                // script's variables are set outside the counts).
                size_t alone = 0;

                if (c.scriptChange)
                {
                    globals.setProperty ("noteKnob", -1.0);
                    const taiv::test::ScopedAllocationCounter counter;
                    note();
                    alone = counter.getNumHeapCalls();
                }

                globals.setProperty ("noteKnob", c.noteKnob == -2.0 ? (i % 2 == 0 ? 0.4 : 0.6) : c.noteKnob);
                const taiv::test::ScopedAllocationCounter counter;

                if (c.automation)
                    parameter.setValue (i % 2 == 0 ? 0.2f : 0.8f);

                if (c.report)
                    ScriptedControlAudioParameter::reportComponentChange (*p.plugin, "Knob", i % 2 == 0 ? 0.3f : 0.7f);

                p.plugin->processBlock (buffer, midi);

                if (c.scriptChange)
                    note();

                // The first blocks may warm what the callback keeps.
                if (i >= 4)
                {
                    heapCalls.push_back (counter.getNumHeapCalls());
                    noteAlone.push_back (alone);
                }
            }
        }).join();

        settleReports (p);
        p.plugin->removeListener (&host);

        // A report made after the host's automation, of a value the knob does
        // not hold, is news of nothing: the knob holds the host's own value.
        if ((c.report && ! c.automation) || (c.scriptChange && c.noteKnob != -1.0 && ! c.quiet))
            EXPECT_GT (host.told.load(), 0) << c.what << ": the host never heard of the plug-in's change";

        for (size_t i = 0; i < heapCalls.size(); ++i)
            EXPECT_EQ (heapCalls[i], noteAlone[i]) << c.what << ": block " << i + 4 << " called the heap "
                                                   << heapCalls[i] << " times, a note alone " << noteAlone[i];
    }
}

// A report made off the message thread still waits for its tick when the
// plug-in goes: the tick never comes for a parameter that is gone, and the
// message loop goes on.
TEST (HostParameter, AReportStillWaitingWhenThePlugInGoesIsNeverDelivered)
{
    enum class From { audioThread, hostThread, underTheScriptLock };

    struct Case
    {
        const char* what;
        From from;
    };

    const std::vector<Case> cases {
        { "a report from an audio callback", From::audioThread },
        { "a report from a host's thread", From::hostThread },
        { "a report on the message thread under the script lock", From::underTheScriptLock } };

    for (const auto& c : cases)
    {
        HostsView host;

        {
            FacePlugin p (reportFace());
            ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
            p.playOnceInCallbacks();
            settleReports (p);
            p.plugin->addListener (&host);
            auto* mc = p.plugin.get();

            switch (c.from)
            {
                case From::audioThread:
                    std::thread ([&]
                    {
                        p.renderInCallbacks (1);
                        const ScopedHostAudioCallback inCallback;
                        ScriptedControlAudioParameter::reportComponentChange (*p.plugin, "Knob", 0.9f);
                        p.plugin->getKillStateHandler().unregisterAudioThread();
                    }).join();
                    break;
                case From::hostThread:
                    std::thread ([&] { ScriptedControlAudioParameter::reportComponentChange (*p.plugin, "Knob", 0.9f); }).join();
                    break;
                case From::underTheScriptLock:
                {
                    const LockHelpers::ScopedLockByType sl (mc, LockHelpers::Type::ScriptLock);
                    ScriptedControlAudioParameter::reportComponentChange (*p.plugin, "Knob", 0.9f);
                    break;
                }
            }

            EXPECT_TRUE (knobParameter (p).isReportPending()) << c.what << ": the report waits";
            EXPECT_EQ (host.told.load(), 0) << c.what << ": the host was told at once, off its thread";
        }

        // The plug-in's teardown may still tell the host (it is there until
        // its destructor returns, and a slow machine reaches the poll first);
        // nothing may reach the host after it.
        const auto toldBeforeItWent = host.told.load();

        // Past the updater's poll: a tick of a parameter that is gone would run
        // here. A timer of the same interval, started now, ticks three times:
        // any such tick was due meanwhile.
        struct Ticks : public juce::Timer
        {
            void timerCallback() override { ++count; }
            int count = 0;
        } ticks;

        ticks.startTimer (LockfreeAsyncUpdater::intervalMs);

        {
            const Watchdog watchdog ("three ticks of a timer beside the updater's poll", 60);

            while (ticks.count < 3)
                if (pumpMessages() == 0)
                    juce::Thread::yield();
        }

        ticks.stopTimer();

        EXPECT_EQ (host.told.load(), toldBeforeItWent) << c.what << ": the host heard from a plug-in that was gone";
    }
}

// A host changes the knob's parameter on its own thread between two blocks
// while a MIDI callback holds the script lock for long (and in one case also
// reports a change of the knob, or a restore is on the road meanwhile): the
// host's call ends, its value reaches the knob's callback, and the host is
// not told of it as a gesture.
TEST (HostParameter, AHostsParameterChangeDuringALongMidiCallbackEnds)
{
    struct Case
    {
        const char* what;
        double noteKnob;
        bool restoreMeanwhile, onTheMessageThread;
    };

    const std::vector<Case> cases {
        { "a host thread's change", -1.0, false, false },
        { "a host thread's change while the note reports a change", 0.1, false, false },
        { "a host thread's change while a restore is on the road", -1.0, true, false },
        { "the message thread's change", -1.0, false, true } };

    for (const auto& c : cases)
    {
        FacePlugin p (reportFace());
        ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
        p.playOnceInCallbacks();
        settleReports (p);
        const auto base = p.state();
        HostsView host;
        p.plugin->addListener (&host);
        auto& parameter = knobParameter (p);
        auto* mc = p.plugin.get();
        setGlobal (p, "spin", 300000);
        setGlobal (p, "noteKnob", c.noteKnob);
        taiv::test::JuceAssertionTrap assertions;
        std::atomic<bool> hostReturned { false }, audioEnded { false };

        {
            const Watchdog watchdog (c.what, 90);

            std::thread audio ([&]
            {
                noteInACallback (p);
                audioEnded.store (true);
            });

            // Until the note's callback holds the lock.
            while (mc->getKillStateHandler().getLockOwner ((int) LockHelpers::Type::ScriptLock) != KSH::AudioThread
                   && ! audioEnded.load())
                std::this_thread::yield();

            const bool heldWhenAsked = ! audioEnded.load();
            std::thread restorer;

            if (c.restoreMeanwhile)
                restorer = std::thread ([&] { p.restore (FacePlugin::withKnobAt (base, 0.9)); });

            if (c.onTheMessageThread)
                parameter.setValue (0.6f);
            else
                std::thread ([&] { parameter.setValue (0.6f); }).join();

            hostReturned.store (true);
            host.hostSet (0.6f);

            audio.join();

            if (restorer.joinable())
                restorer.join();

            EXPECT_TRUE (heldWhenAsked) << c.what << ": the note's callback ended before the host's change; spin longer (notes "
                                        << lockedGlobal (p, "notes").toString() << ", spin " << lockedGlobal (p, "spin").toString() << ")";
        }

        settleReports (p);
        p.plugin->removeListener (&host);
        auto fired = assertions.takeFired();

        EXPECT_TRUE (hostReturned.load()) << c.what;
        EXPECT_TRUE (fired.isEmpty()) << c.what << ": JUCE's checks fired: " << fired.joinIntoString (", ");

        if (! c.restoreMeanwhile && c.noteKnob < 0)
        {
            EXPECT_NEAR ((double) lockedGlobal (p, "knob"), 0.6, 1.0e-4) << c.what << ": the host's value did not reach the knob's callback";
            EXPECT_NEAR (p.knobOnTheFace(), 0.6, 1.0e-4) << c.what;
            EXPECT_EQ (host.gestures.load(), 0) << c.what << ": the host was told of its own change";
        }

        // The host's change came after the note's: the note's waiting report is superseded.
        if (! c.restoreMeanwhile)
            EXPECT_NEAR (host.get(), p.knobOnTheFace(), 1.0e-4) << c.what << ": the host holds " << host.get()
                                                                 << ", the knob " << p.knobOnTheFace();
    }
}

} // namespace
} // namespace taiv::test
