/*
 * Builds a controller around a real root chain with two generators that count parameter writes,
 * for the tests of MIDI assignments, custom slots, listeners and MPE data. The fixture owns the
 * controller and the chain, modules are handed to the chain's handler, and tests reach them
 * through plain pointers. The tree builders at the end produce the form that the handler's
 * restoreFromValueTree() reads, so a test can set up assignments without a learn step.
 */
#pragma once

#include "modules/MPEData.h"
#include "modules/MacroControlBroadcaster.h"
#include "modules/MidiControllerAutomationHandler.h"
#include "controller/UserPresetHandler.h"
#include "core/events/TaivEvent.h"
#include "core/threads/KillStateHandler.h"
#include "tests/modules/synth_chain/SynthChainTestHelpers.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>

namespace taiv::test
{

/** A generator that counts how often a parameter is written. */
struct CountingGenerator : public TestGenerator
{
    using TestGenerator::TestGenerator;

    // Direct calls from a test count as well, so tests compare the count before and after a step.
    // It is atomic because a controller event may set the parameter on a test's audio thread.
    void setInternalAttribute (int index, float value) override
    {
        numSets.fetch_add (1);
        TestGenerator::setInternalAttribute (index, value);
    }

    std::atomic<int> numSets { 0 };
};

/** Stands in for the MPE gesture modulator until it exists: a module of the
    tree that implements what the MPE data needs of one, and records what it
    is told. */
struct FakeMpeModulator : public CountingGenerator,
                          public MidiControllerAutomationHandler::MPEData::Modulator
{
    using CountingGenerator::CountingGenerator;

    juce::Identifier getType() const override { return "MPEModulator"; }

    void onMpeModulatorConnection (Processor* m, bool isConnected) override
    {
        // The call names the module it is about; the check keeps the connections of other
        // modulators out of this record.
        if (m == this)
            connectionCalls.add (isConnected);
    }

    void resetToDefaultValues() override { ++numResets; }

    // Notes the thread and the kill state at the moment of the restore, as numbers the test can
    // read from its own thread; -1 means no restore has run. The tree is copied because ValueTree
    // objects share their data, and later edits would otherwise change the record. The base class
    // is not called, so no parameter is restored.
    void restoreFromValueTree (const juce::ValueTree& v) override
    {
        auto& killState = getMainController()->getKillStateHandler();
        restoredOnThread.store ((int) killState.getCurrentThread());
        stateWhenRestored.store ((int) killState.getState());
        restoredTrees.add (v.createCopy());
    }

    std::atomic<int> restoredOnThread { -1 }, stateWhenRestored { -1 };
    juce::Array<bool> connectionCalls;
    juce::Array<juce::ValueTree> restoredTrees;
    int numResets = 0;
};

/** A controller with a real root chain ("Master Chain", the macros' owner)
    holding two counting generators, "Osc" and "Noise". */
struct AutomationFixture
{
    AutomationFixture()
    {
        root = std::make_unique<ModulatorSynthChain> (&mc, "Master Chain", 16);
        mc.root = root.get();
        root->setActiveInTree (true);
        mc.getMacroLearnState().macroOwner = root.get();

        osc = new CountingGenerator (&mc, "Osc");
        noise = new CountingGenerator (&mc, "Noise");
        root->getHandler()->add (osc, nullptr);
        root->getHandler()->add (noise, nullptr);
    }

    // The controller lets go of the root before the chain is destroyed, so it is not left pointing
    // at a dead one. Pending messages are then delivered while `mc` still exists; leaving the work
    // to the members' own destruction would skip that step.
    ~AutomationFixture()
    {
        mc.root = nullptr;
        root.reset();
        pumpMessages();
    }

    MidiControllerAutomationHandler& handler() { return mc.getMidiControllerAutomationHandler(); }
    MidiControllerAutomationHandler::MPEData& mpe() { return handler().getMPEData(); }

    template <typename T = CountingGenerator>
    T* addModule (const juce::String& id)
    {
        auto* m = new T (&mc, id);
        root->getHandler()->add (m, nullptr);
        return m;
    }

    // The casts keep the low 8 bits, so callers stay within the MIDI range of 0 to 127.
    static TaivEvent cc (int number, int value)
    {
        return TaivEvent (TaivEvent::Type::Controller, 1, (uint8_t) number, (uint8_t) value);
    }

    RootController mc;
    std::unique_ptr<ModulatorSynthChain> root;
    CountingGenerator* osc = nullptr;
    CountingGenerator* noise = nullptr;
};

/** One "Controller" child as the handler writes it. */
inline juce::ValueTree assignment (int controller, const juce::String& module, const juce::String& attribute,
                                   double start = 0.0, double end = 1.0, int macroIndex = -1)
{
    juce::ValueTree c ("Controller");
    c.setProperty ("Controller", controller, nullptr);
    c.setProperty ("Processor", module, nullptr);
    c.setProperty ("MacroIndex", macroIndex, nullptr);
    c.setProperty ("Start", start, nullptr);
    c.setProperty ("End", end, nullptr);
    // The attribute is text: the custom slot tests pass a slot's index, such as "1", while an
    // export writes the slot's name.
    c.setProperty ("Attribute", attribute, nullptr);
    return c;
}

inline juce::ValueTree automationTree (std::initializer_list<juce::ValueTree> children)
{
    juce::ValueTree v ("MidiAutomation");

    for (const auto& c : children)
        v.appendChild (c, nullptr);

    return v;
}

} // namespace taiv::test
