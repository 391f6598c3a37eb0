#pragma once

#include "core/events/EventIdHandler.h"
#include "modules/ControllerServices.h"
#include "modules/MidiProcessorChain.h"
#include "modules/MidiProcessorFactoryType.h"
#include "scripting/api/ScriptErrorReport.h"
#include "scripting/processors/Arpeggiator.h"
#include "scripting/processors/HardcodedScriptProcessors.h"
#include "tests/modules/synth/TestGenerator.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace taiv::test
{

/** A prepared test generator whose MIDI chain takes built-in processors. The
    test thread plays the audio thread: it hands events to processEvent and
    reads what the Synth object queued, as the next block would take it. */
struct HardcodedFixture : public ::testing::Test
{
    using Type = TaivEvent::Type;

    HardcodedFixture()
    {
        HardcodedScriptProcessor::registerModuleCreators();
        mc.root = synth.get();
        synth->prepareToPlay (44100.0, 512);
    }

    ~HardcodedFixture() override
    {
        synth = nullptr;
        mc.root = nullptr;
    }

    template <typename ProcessorType>
    ProcessorType* add (const juce::String& id = "BuiltIn")
    {
        auto* p = new ProcessorType (&mc, id, synth.get());
        chain().getHandler()->add (p, nullptr);
        return p;
    }

    MidiProcessorChain& chain() { return *synth->getMidiProcessorChain(); }

    std::vector<TaivEvent> takeQueued()
    {
        chain().takeEventsFromOtherThreads();
        std::vector<TaivEvent> events (chain().getFutureEventBuffer().begin(), chain().getFutureEventBuffer().end());
        chain().getFutureEventBuffer().clear();
        return events;
    }

    static TaivEvent make (Type t, int channel, int number, int value, int timestamp = 0)
    {
        TaivEvent e (t, channel, number, value);
        e.setTimestamp (timestamp);
        return e;
    }

    static TaivEvent noteOn (int number, int velocity = 100, int channel = 1) { return make (Type::NoteOn, channel, number, velocity); }
    static TaivEvent noteOff (int number, int channel = 1) { return make (Type::NoteOff, channel, number, 64); }

    /** The event as the processor leaves it. */
    static TaivEvent run (MidiProcessor& p, TaivEvent e)
    {
        p.processEvent (e);
        return e;
    }

    /** Sets a component's value and runs its control callback, as the host does. */
    static void setControl (HardcodedScriptProcessor& p, const char* name, const juce::var& value)
    {
        const auto index = p.getScriptingContent()->getComponentIndex (name);
        ASSERT_GE (index, 0) << name;
        p.setControlValue (index, (float) (double) value);
    }

    /** Hands a control a value as a script or a preset may: any number, not
        first made a float as the host's does. */
    static void sendControl (HardcodedScriptProcessor& p, const char* name, const juce::var& value)
    {
        auto* c = p.getScriptingContent()->getComponentWithName (name);
        ASSERT_NE (c, nullptr) << name;
        c->setValue (value);
        p.controlCallback (c, value);
    }

    /** Numbers no control should take as they are, with their names for messages. */
    struct HostileNumber
    {
        const char* name;
        double value;
    };

    static constexpr double inf = std::numeric_limits<double>::infinity();

    static constexpr HostileNumber hostileNumbers[] = {
        { "NaN", std::numeric_limits<double>::quiet_NaN() }, { "+inf", inf }, { "-inf", -inf },
        { "1e300", 1e300 }, { "-1e300", -1e300 }, { "2147483648", 2147483648.0 }, { "-2147483649", -2147483649.0 },
    };

    static juce::var controlValue (HardcodedScriptProcessor& p, const char* name)
    {
        auto* c = p.getScriptingContent()->getComponentWithName (name);
        return c != nullptr ? c->getValue() : juce::var();
    }

    EventIdHandler& ids() { return ControllerServices::getEventIdHandler (mc); }

    RootController mc;
    std::unique_ptr<TestGenerator> synth = std::make_unique<TestGenerator> (&mc);
    ScriptingApi::ScopedSoftReportRecorder reports;
};

} // namespace taiv::test
