/*
 * Checks automation slots built from a description object: how the range and flags are read, how a
 * value is cleaned before it is kept, and how it travels on to module parameters and listeners.
 * Applying a value with sending on writes the connected parameters and calls the argument
 * listeners at once, while the value listeners wait for the interface updater's timer callback,
 * which the tests run by hand. The last two tests hold the slots in the preset handler and reach
 * them through a MIDI controller and a macro instead of calling applyValue().
 */
#include "AutomationFixtures.h"
#include "tests/support/CountingAllocator.h"

#include <limits>
#include <thread>

using namespace taiv;
using namespace taiv::test;

using CustomAutomationData = MainController::UserPresetHandler::CustomAutomationData;

namespace
{
juce::var description (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    // The var shares ownership of the object by reference count, so nothing here deletes it.
    auto* o = new juce::DynamicObject();

    for (const auto& p : properties)
        o->setProperty (p.first, p.second);

    return juce::var (o);
}

juce::var connectionTo (const juce::String& module, const juce::String& parameter)
{
    return description ({ { "processorId", module }, { "parameterId", parameter } });
}

/** Counts the value deliveries a slot makes to its listeners. */
struct SlotListener
{
    // Weak references to this object read null from here on. The tests declare the listener after
    // the fixture or slot, so it is destroyed while the broadcasters still exist.
    ~SlotListener() { masterReference.clear(); }

    juce::Array<float> values;
    juce::Array<double> arguments;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SlotListener)
};

// Adding calls neither callback, which is why a test can expect empty lists until a value is sent.
// In the argument callback the value is the second entry, args[1].
void listenTo (CustomAutomationData& slot, SlotListener& l)
{
    slot.getValueBroadcaster().addListener (l, [] (SlotListener& s, int, float v) { s.values.add (v); }, false);
    slot.getArgumentBroadcaster().addListener (l, [] (SlotListener& s, juce::var* args) { s.arguments.add ((double) args[1]); }, false);
}
} // namespace

TEST (CustomAutomation, ValuesAreSanitisedClampedAndSnapped)
{
    struct Case
    {
        float in, expected;
    };

    // The range is 0 to 10 in steps of 2. 3.1 is 1.55 steps and rounds to 2 steps, 4.0; 4.9 is
    // 2.45 steps and also gives 4.0; 5.0 is exactly 2.5 steps and goes up to 6.0. Finite values
    // outside are clamped, but infinity becomes 0 like NaN, not the maximum of 10.
    const Case cases[] = {
        { 3.1f, 4.0f },
        { 11.0f, 10.0f },
        { -3.0f, 0.0f },
        { std::numeric_limits<float>::quiet_NaN(), 0.0f },
        { std::numeric_limits<float>::infinity(), 0.0f },
        { std::numeric_limits<float>::denorm_min(), 0.0f },
        { 4.9f, 4.0f },
        { 5.0f, 6.0f },
    };

    AutomationFixture f;
    CustomAutomationData slot (&f.mc, 0, description ({ { "ID", "Drive" }, { "min", 0 }, { "max", 10 }, { "stepSize", 2 } }));

    for (const auto& c : cases)
    {
        slot.applyValue (c.in, true);
        EXPECT_FLOAT_EQ (slot.getLastValue(), c.expected) << c.in;
    }
}

TEST (CustomAutomation, TheDescriptionSetsTheRangeAndFlags)
{
    AutomationFixture f;
    CustomAutomationData skewed (&f.mc, 2, description ({ { "ID", "Cutoff" }, { "min", 10 }, { "max", 20 }, { "middlePosition", 12 },
                                                          { "allowMidiAutomation", true } }));

    // The skew is the power that moves the middle to one half: 12 lies at (12 - 10) / (20 - 10) =
    // 0.2, and 0.2 ^ skew = 0.5 gives ln 0.5 / ln 0.2, about 0.431.
    EXPECT_NEAR (skewed.getRange().skew, std::log (0.5) / std::log (0.2), 1.0e-6);
    EXPECT_NEAR (skewed.getRange().skew, 0.431, 1.0e-3);
    EXPECT_FALSE (skewed.getRange().symmetricSkew);
    EXPECT_TRUE (skewed.isMidiAutomationAllowed());
    // The description does not mention host automation, and the flag is off unless asked for.
    EXPECT_FALSE (skewed.isHostAutomationAllowed());
    EXPECT_EQ (skewed.getIndex(), 2);
    EXPECT_EQ (skewed.getDisplayName(), "Cutoff");

    CustomAutomationData unnamed (&f.mc, 0, description ({}));
    EXPECT_EQ (unnamed.getDisplayName(), "No ID");
    EXPECT_FLOAT_EQ (unnamed.getRange().start, 0.0f);
    EXPECT_FLOAT_EQ (unnamed.getRange().end, 1.0f);

    // A middle outside the range cannot make a skew.
    CustomAutomationData outside (&f.mc, 0, description ({ { "ID", "X" }, { "min", 0 }, { "max", 1 }, { "middlePosition", 3 } }));
    // 3 lies at three times the range's length, and ln 0.5 / ln 3 would give a negative skew of
    // about -0.63, so the skew stays at 1.
    EXPECT_FLOAT_EQ (outside.getRange().skew, 1.0f);
}

TEST (CustomAutomation, RangeNumbersThatAreNoFloatsTakeTheirDefaultsOrAreClamped)
{
    AutomationFixture f;
    const auto top = std::numeric_limits<float>::max();
    // One number serves as min, max, step and middle. NaN and the infinities fall back to the
    // defaults 0, 1 and 0, while 1.0e300 is finite but too large for a float and becomes the
    // largest one. 2147483648 is 2^31: exact as a float, though one more than a 32-bit int holds,
    // and it must pass unchanged.
    const struct { double value; float start, end, interval; } cases[] = {
        { std::numeric_limits<double>::quiet_NaN(), 0.0f, 1.0f, 0.0f },
        { std::numeric_limits<double>::infinity(), 0.0f, 1.0f, 0.0f },
        { -std::numeric_limits<double>::infinity(), 0.0f, 1.0f, 0.0f },
        { 1.0e300, top, top, top },
        { -1.0e300, -top, -top, -top },
        { 2147483648.0, 2147483648.0f, 2147483648.0f, 2147483648.0f },
    };

    for (const auto& c : cases)
    {
        CustomAutomationData d (&f.mc, 0, description ({ { "ID", "X" }, { "min", c.value }, { "max", c.value },
                                                         { "stepSize", c.value }, { "middlePosition", c.value } }));
        EXPECT_EQ (d.getRange().start, c.start) << c.value;
        EXPECT_EQ (d.getRange().end, c.end) << c.value;
        EXPECT_EQ (d.getRange().interval, c.interval) << c.value;
        EXPECT_TRUE (std::isfinite (d.getRange().skew)) << c.value;

        // Whatever the range, an applied value stays a finite number.
        d.applyValue (0.5f, false);
        // Where start equals end the range has no length, so a division by it would give NaN or
        // infinity; this check catches that.
        EXPECT_TRUE (std::isfinite (d.getLastValue())) << c.value;
    }
}

TEST (CustomAutomation, ConnectionsAreSetInOrderAndMissingOnesSkipped)
{
    AutomationFixture f;
    f.noise->setInternalAttribute (ModulatorSynth::Gain, 0.25f);

    // Just "Osc" Balance and "Noise" Gain can be resolved. An unknown module, an unknown parameter
    // and an empty module name are dropped, and the indices close up: "Noise" is listed fourth but
    // becomes connection 1.
    juce::Array<juce::var> connections { connectionTo ("Osc", "Balance"), connectionTo ("Nowhere", "Gain"),
                                         connectionTo ("Osc", "Missing"), connectionTo ("Noise", "Gain"),
                                         connectionTo ("", "Gain") };

    CustomAutomationData slot (&f.mc, 0, description ({ { "ID", "Both" }, { "connections", connections } }));
    EXPECT_EQ (slot.getNumConnections(), 2);
    EXPECT_FLOAT_EQ (slot.getLastValue(), 0.25f); // from the last connection

    // The direct write to "Noise" above has been counted already, so the checks use differences.
    const auto oscBefore = f.osc->numSets.load();
    const auto noiseBefore = f.noise->numSets.load();
    slot.applyValue (0.75f, true);
    EXPECT_FLOAT_EQ (f.osc->getAttribute (ModulatorSynth::Balance), 0.75f);
    EXPECT_FLOAT_EQ (f.noise->getAttribute (ModulatorSynth::Gain), 0.75f);
    EXPECT_EQ (f.osc->numSets.load() - oscBefore, 1);
    EXPECT_EQ (f.noise->numSets.load() - noiseBefore, 1);

    // Refreshing reads a module back without writing any.
    f.noise->setInternalAttribute (ModulatorSynth::Gain, 0.5f);
    slot.refreshFromConnection (1);
    EXPECT_FLOAT_EQ (slot.getLastValue(), 0.5f);
    EXPECT_EQ (f.osc->numSets.load() - oscBefore, 1);
}

TEST (CustomAutomation, WithoutSendingOnlyTheValueChanges)
{
    AutomationFixture f;
    juce::Array<juce::var> connections { connectionTo ("Osc", "Gain") };
    CustomAutomationData slot (&f.mc, 0, description ({ { "ID", "Quiet" }, { "connections", connections } }));
    SlotListener listener;
    listenTo (slot, listener);

    const auto before = f.osc->numSets.load();
    slot.applyValue (0.3f, false);
    // Gives anything posted to the message thread the chance to arrive, so the empty lists below
    // do not merely mean it was late.
    pumpMessages();

    EXPECT_FLOAT_EQ (slot.getLastValue(), 0.3f);
    EXPECT_EQ (f.osc->numSets.load(), before);
    EXPECT_TRUE (listener.values.isEmpty());
    EXPECT_TRUE (listener.arguments.isEmpty());

    slot.applyValue (0.6f, true);
    // No messages are pumped in between: the argument listener was called inside applyValue(). The
    // value passed through a float, so it is compared with 0.6f widened to double, not with 0.6.
    EXPECT_EQ (listener.arguments, juce::Array<double> ({ (double) 0.6f }));
    f.mc.getGlobalUIUpdater()->timerCallback(); // the value listeners hear it at the interface tick
    EXPECT_EQ (listener.values, juce::Array<float> ({ 0.6f }));
}

// MIDI learn applies a slot's value on the audio thread: that takes no heap
// there, and the slot's value listeners hear it at the interface tick.
TEST (CustomAutomation, AControllerOnTheAudioThreadTakesNoHeapAndTheListenersHearItAtTheTick)
{
    AutomationFixture f;
    auto& presets = f.mc.getUserPresetHandler();
    presets.setUseCustomDataModel (true);
    juce::Array<juce::var> toOsc { connectionTo ("Osc", "Balance") };
    presets.setCustomAutomationData ({ description ({ { "ID", "Pan" }, { "min", -1 }, { "max", 1 }, { "connections", toOsc } }) });
    // The slots have to exist and the custom data model has to be on by now, because the restore
    // resolves the attribute: "0" then means slot 0, "Pan", not a parameter of "Osc".
    f.handler().restoreFromValueTree (automationTree ({ assignment (30, "Osc", "0", -1.0, 1.0) }));

    SlotListener listener;
    listener.values.ensureStorageAllocated (4);
    presets.getCustomAutomationData (0)->getValueBroadcaster().addListener (
        listener, [] (SlotListener& s, int, float v) { s.values.add (v); }, false);

    pumpMessages(); // nothing waits for the message thread
    // Starts at 1, so the check for zero passes only if the thread has written its own count.
    size_t heapCalls = 1;
    std::thread audio ([&]
    {
        // Counts inside the thread, around the one event, so starting the thread stays out of it.
        test::ScopedAllocationCounter counter;
        f.handler().applyControllerEvent (AutomationFixture::cc (30, 127));
        heapCalls = counter.getNumHeapCalls();
    });
    audio.join();

    EXPECT_EQ (heapCalls, 0u);
    // 127 is the top controller value and lands on the assignment's end, 1.0. The parameter is
    // written on the audio thread itself; just the value listeners are left for later.
    EXPECT_FLOAT_EQ (f.osc->getAttribute (ModulatorSynth::Balance), 1.0f);
    EXPECT_TRUE (listener.values.isEmpty());
    f.mc.getGlobalUIUpdater()->timerCallback();
    EXPECT_EQ (listener.values, juce::Array<float> ({ 1.0f }));
}

TEST (CustomAutomation, MidiLearnAndMacrosAddressSlotsInTheCustomDataModel)
{
    AutomationFixture f;
    auto& presets = f.mc.getUserPresetHandler();
    presets.setUseCustomDataModel (true);

    juce::Array<juce::var> toOsc { connectionTo ("Osc", "Balance") };
    // Slot indices follow the order of this list: "First" is 0 and "Second" is 1.
    presets.setCustomAutomationData ({ description ({ { "ID", "First" } }),
                                       description ({ { "ID", "Second" }, { "min", -1 }, { "max", 1 }, { "connections", toOsc } }) });
    ASSERT_EQ (presets.getNumCustomAutomationData(), 2);
    EXPECT_EQ (presets.getCustomAutomationIndex ("Second"), 1);
    EXPECT_EQ (presets.getCustomAutomationIndex ("Third"), -1);

    // Controller 30 addresses slot 1 by its index as text. The "9" fits nothing, and that
    // assignment is dropped during the restore, not kept for later.
    f.handler().restoreFromValueTree (automationTree ({ assignment (30, "Osc", "1", -1.0, 1.0), assignment (31, "Osc", "9") }));
    EXPECT_EQ (f.handler().getNumAssignments (31), 0); // no such slot, no such parameter

    f.handler().applyControllerEvent (AutomationFixture::cc (30, 127));
    EXPECT_FLOAT_EQ (presets.getCustomAutomationData (1)->getLastValue(), 1.0f);
    EXPECT_FLOAT_EQ (f.osc->getAttribute (ModulatorSynth::Balance), 1.0f);

    // The writer names the slot.
    EXPECT_EQ (f.handler().exportAsValueTree().getChild (0)["Attribute"].toString(), "Second");

    // A macro connection whose name is a slot id drives that slot.
    juce::ValueTree holder ("Holder");
    // The chain writes its own macro tree first, so the test just has to add one connection to
    // macro 0 and load it back.
    f.root->writeMacroTree (holder);
    juce::ValueTree c ("controlled_parameter");
    c.setProperty ("id", "Osc", nullptr);
    // The index says 0 while the name says "Second", which is slot 1. The name decides, as the
    // checks on slot 1 show.
    c.setProperty ("parameter", 0, nullptr);
    c.setProperty ("parameter_name", "Second", nullptr);
    c.setProperty ("low", -1.0, nullptr);
    c.setProperty ("high", 1.0, nullptr);
    holder.getChildWithName ("macro_controls").getChild (0).appendChild (c, nullptr);
    f.root->loadMacroTree (holder, false);

    ASSERT_EQ (f.root->getMacroControlData (0)->getNumParameters(), 1);
    EXPECT_TRUE (f.root->getMacroControlData (0)->getParameter (0)->customAutomation);

    // A macro at 0 gives the connection's low end, -1.0. The slot and the parameter stood at 1.0
    // after the controller event, so the new value can come from nothing but the macro.
    f.root->setMacroControl (0, 0.0f, juce::dontSendNotification);
    EXPECT_FLOAT_EQ (presets.getCustomAutomationData (1)->getLastValue(), -1.0f);
    EXPECT_FLOAT_EQ (f.osc->getAttribute (ModulatorSynth::Balance), -1.0f);
}
