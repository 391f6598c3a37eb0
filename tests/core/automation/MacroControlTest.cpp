/*
 * Drives macro slots through loading, writing, connecting, setting and resetting, and checks what
 * reaches the modules and the listeners. Each test builds its own AutomationFixture and works on
 * its root. Stored trees come from connection and macroTree, go in through loadMacroTree, and are
 * judged by slot data, module attributes or the tree written back. Some listener events arrive
 * inside the call that causes them, others wait for pumpMessages, so tests compare the recorded
 * list before and after pumping.
 */
#include "AutomationFixtures.h"

using namespace taiv;
using namespace taiv::test;

namespace
{
// Turns each callback into text such as "0:Osc:1+" (slot, module id, parameter index, added), so
// one comparison covers both the content and the order of a whole sequence. A null module is
// written as "-".
struct RecordingMacroListener : public MacroControlBroadcaster::MacroConnectionListener
{
    void onMacroConnectionChanged (int macroIndex, Processor* p, int parameterIndex, bool wasAdded) override
    {
        events.add (juce::String (macroIndex) + ":" + (p != nullptr ? p->getId() : juce::String ("-")) + ":"
                    + juce::String (parameterIndex) + (wasAdded ? "+" : "-"));
    }

    juce::StringArray events;
};

// Builds a stored connection that maps the full macro travel to 0 .. 1. It leaves out "inverted"
// and "readonly", so loading has to cope without them.
juce::ValueTree connection (const juce::String& id, int parameter, const juce::String& name)
{
    juce::ValueTree c ("controlled_parameter");
    c.setProperty ("id", id, nullptr);
    c.setProperty ("parameter", parameter, nullptr);
    c.setProperty ("parameter_name", name, nullptr);
    c.setProperty ("min", 0.0, nullptr);
    c.setProperty ("max", 1.0, nullptr);
    c.setProperty ("low", 0.0, nullptr);
    c.setProperty ("high", 1.0, nullptr);
    return c;
}

/** A tree holding "macro_controls" with the given number of slots; slot 0
    gets the connections. */
juce::ValueTree macroTree (int numSlots, std::initializer_list<juce::ValueTree> connections)
{
    juce::ValueTree v ("Holder");
    juce::ValueTree macros ("macro_controls");

    for (int i = 0; i < numSlots; ++i)
    {
        juce::ValueTree m ("macro");
        // Every slot gets its own name, value and controller: slot 4 holds "Loaded 4", 40 and 24.
        // A check on one slot thus notices a default or a neighbour's data.
        m.setProperty ("name", "Loaded " + juce::String (i), nullptr);
        m.setProperty ("value", 10 * i, nullptr);
        m.setProperty ("midi_cc", 20 + i, nullptr);
        macros.appendChild (m, nullptr);
    }

    // With no slots, getChild (0) is an invalid tree that cannot take children, so a caller asking
    // for 0 slots passes no connections.
    for (const auto& c : connections)
        macros.getChild (0).appendChild (c, nullptr);

    v.appendChild (macros, nullptr);
    return v;
}
} // namespace

TEST (MacroControls, AFreshBroadcasterWritesEightEmptyMacros)
{
    AutomationFixture f;
    juce::ValueTree v ("Holder");
    f.root->writeMacroTree (v);

    const auto macros = v.getChildWithName ("macro_controls");
    ASSERT_EQ (macros.getNumChildren(), 8);

    for (int i = 0; i < 8; ++i)
    {
        const auto m = macros.getChild (i);
        EXPECT_EQ (m.getType().toString(), "macro");
        // Default names count from 1 while slots count from 0, so slot 0 is "Macro 1".
        EXPECT_EQ (m["name"].toString(), "Macro " + juce::String (i + 1));
        EXPECT_EQ (m["value"].toString().getDoubleValue(), 0.0);
        EXPECT_EQ (m["midi_cc"].toString().getIntValue(), -1);
        EXPECT_EQ (m.getNumChildren(), 0);
    }
}

TEST (MacroControls, AConnectionIsWrittenWithItsAttributesInOrder)
{
    AutomationFixture f;
    ASSERT_TRUE (f.root->addControlledParameter (3, "Osc", ModulatorSynth::Balance, "Balance", { -1.0, 1.0 }));

    juce::ValueTree v ("Holder");
    f.root->writeMacroTree (v);
    const auto c = v.getChildWithName ("macro_controls").getChild (3).getChild (0);

    // The order matters here: the loop below compares property names by position, so moving an
    // attribute fails the test even if its value is right.
    const char* names[] = { "id", "parameter", "parameter_name", "min", "max", "low", "high", "inverted", "readonly" };
    ASSERT_EQ (c.getNumProperties(), 9);

    for (int i = 0; i < 9; ++i)
        EXPECT_EQ (c.getPropertyName (i).toString(), names[i]);

    EXPECT_EQ (c["id"].toString(), "Osc");
    // The connection stores the index of Balance as its parameter; the readable name has its own
    // attribute.
    EXPECT_EQ (c["parameter"].toString(), "1");
    EXPECT_EQ (c["min"].toString().getDoubleValue(), -1.0);
    EXPECT_EQ (c["inverted"].toString(), "0");
    EXPECT_EQ (c["readonly"].toString(), "1");

    // And reads back to the same tree.
    AutomationFixture g;
    // A second fixture starts without connections, so whatever it writes can come only from the
    // loaded tree.
    g.root->loadMacroTree (v, true);
    juce::ValueTree again ("Holder");
    g.root->writeMacroTree (again);
    EXPECT_TRUE (again.isEquivalentTo (v));
}

// The macro value is divided by 127, clamped to 0 .. 1, flipped if inverted, then scaled into low
// .. high. For 63.5 in -1 .. 1 that is 0.5, then -1 + 0.5 * 2 = 0. For 200 in 0.25 .. 0.75 the
// proportion 1.57 becomes 1, which gives 0.75.
TEST (MacroControls, ValuesAreMappedThroughEachConnection)
{
    struct Case
    {
        bool inverted;
        double low, high;
        float macroValue, expected;
    };

    const Case cases[] = {
        { true, 0.0, 1.0, 127.0f, 0.0f },
        { true, 0.0, 1.0, 0.0f, 1.0f },
        { false, 0.0, 1.0, 127.0f, 1.0f },
        { false, -1.0, 1.0, 63.5f, 0.0f },
        { false, 0.25, 0.75, 200.0f, 0.75f }, // the proportion is clamped
    };

    for (const auto& c : cases)
    {
        AutomationFixture f;
        auto conn = connection ("Osc", ModulatorSynth::Balance, "Balance");
        conn.setProperty ("inverted", c.inverted ? 1 : 0, nullptr);
        // Only low and high change; min and max stay at 0 and 1. A low of -1 must still count in
        // full: raised to min, it would turn 63.5 into 0.5 instead of 0.
        conn.setProperty ("low", c.low, nullptr);
        conn.setProperty ("high", c.high, nullptr);
        f.root->loadMacroTree (macroTree (8, { conn }), false);

        // dontSendNotification does not hold back the connected parameter, which is read right
        // after this call without pumping messages.
        f.root->setMacroControl (0, c.macroValue, juce::dontSendNotification);
        EXPECT_NEAR (f.osc->getAttribute (ModulatorSynth::Balance), c.expected, 1.0e-6) << c.macroValue;
    }
}

TEST (MacroControls, LoadingReadsNamesControllersAndResolvesParameterNames)
{
    AutomationFixture f;
    RecordingMacroListener listener;
    f.root->addMacroConnectionListener (&listener);

    f.root->loadMacroTree (macroTree (8, { connection ("Osc", 5, "Balance"),     // the name wins over the index
                                           connection ("Osc", 0, "Missing"),      // no such name: the index stays
                                           connection ("Nowhere", 0, "Gain"),     // no module: dropped
                                           connection ("Osc", 17, "Nothing") }),  // names no parameter: dropped
                           false);

    auto* slot = f.root->getMacroControlData (0);
    ASSERT_EQ (slot->getNumParameters(), 2);
    // The stored index 5 is past the last parameter, so this result can only come from looking up
    // the name.
    EXPECT_EQ (slot->getParameter (0)->parameterIndex, ModulatorSynth::Balance);
    EXPECT_EQ (slot->getParameter (1)->parameterIndex, ModulatorSynth::Gain);
    EXPECT_EQ (f.root->getMacroControlData (4)->name, "Loaded 4");
    EXPECT_EQ (f.root->getMacroControlData (4)->midiController, 24);
    EXPECT_FLOAT_EQ (f.root->getMacroControlData (4)->value, 40.0f);
    // The main controller's learn state holds the controller numbers too, and a load has to bring
    // both places into step.
    EXPECT_EQ (f.mc.getMacroLearnState().macroControllerNumbers[4], 24);

    // The load's announcements reach the listeners on the message thread.
    EXPECT_TRUE (listener.events.isEmpty());
    pumpMessages();
    // The events carry the resolved index 1, not the stored 5, and the two dropped connections are
    // not announced.
    EXPECT_EQ (listener.events, juce::StringArray ({ "0:Osc:1+", "0:Osc:0+" }));

    // The listener is declared after the fixture and is destroyed before it, so it has to leave
    // the list first.
    f.root->removeMacroConnectionListener (&listener);
}

TEST (MacroControls, AnythingButEightMacrosChangesNothing)
{
    for (int n : { 0, 7, 9 })
    {
        AutomationFixture f;
        f.root->getMacroControlData (1)->name = "Kept";
        f.root->loadMacroTree (macroTree (n, {}), false);
        EXPECT_EQ (f.root->getMacroControlData (1)->name, "Kept") << n;
    }

    // Out-of-range controllers and values from a stored tree are tamed.
    AutomationFixture f;
    auto tree = macroTree (8, {});
    tree.getChild (0).getChild (2).setProperty ("midi_cc", 300, nullptr);
    tree.getChild (0).getChild (3).setProperty ("value", 1.0e9, nullptr);
    f.root->loadMacroTree (tree, true);
    // A controller out of range is not clamped but becomes -1, the value an unassigned slot has.
    // The macro value below is clamped to the top of its range, 127.
    EXPECT_EQ (f.root->getMacroControlData (2)->midiController, -1);
    EXPECT_FLOAT_EQ (f.root->getMacroControlData (3)->value, 127.0f);

    // Indices outside 0 .. 7 do nothing.
    f.root->setMacroControl (8, 10.0f, juce::sendNotification);
    f.root->setMacroControl (-1, 10.0f, juce::sendNotification);
    f.root->resetMacroSlot (8);
    // An index outside the slots yields a null pointer, so callers with an unchecked index must
    // test the result.
    EXPECT_EQ (f.root->getMacroControlData (8), nullptr);
    EXPECT_FALSE (f.root->addControlledParameter (8, "Osc", 0, "Gain", {}));
    // The parameters run from 0 to 3, so 4 is the first index refused. The calls around this one
    // have a bad slot and a bad module instead.
    EXPECT_FALSE (f.root->addControlledParameter (0, "Osc", 4, "Gain", {}));
    EXPECT_FALSE (f.root->addControlledParameter (0, "Nowhere", 0, "Gain", {}));
}

TEST (MacroControls, ConnectingAParameterHeldByAnotherMacroMovesIt)
{
    AutomationFixture f;
    RecordingMacroListener listener;
    f.root->addMacroConnectionListener (&listener);

    f.root->addControlledParameter (1, "Osc", ModulatorSynth::Gain, "Gain", { 0.0, 1.0 });
    f.root->addControlledParameter (6, "Osc", ModulatorSynth::Gain, "Gain", { 0.0, 0.5 });

    // Slot 1 is already empty before any message is pumped: the move takes effect at once and only
    // its removal event comes later.
    EXPECT_EQ (f.root->getMacroControlData (1)->getNumParameters(), 0);
    EXPECT_EQ (f.root->getMacroControlData (6)->getNumParameters(), 1);

    // Additions are told at once, the removal on the message thread.
    EXPECT_EQ (listener.events, juce::StringArray ({ "1:Osc:0+", "6:Osc:0+" }));
    pumpMessages();
    EXPECT_EQ (listener.events, juce::StringArray ({ "1:Osc:0+", "6:Osc:0+", "1:Osc:0-" }));

    // Setting the same value twice sends it twice.
    const auto before = f.osc->numSets.load();
    // Repeats are not filtered here, unlike in the MIDI controller handler, which sends an
    // unchanged value once.
    f.root->setMacroControl (6, 127.0f, juce::sendNotification);
    f.root->setMacroControl (6, 127.0f, juce::sendNotification);
    EXPECT_EQ (f.osc->numSets.load() - before, 2);
    // Full macro travel ends at the top of the range given with the connection, 0.5, not at 1.
    EXPECT_FLOAT_EQ (f.osc->getAttribute (ModulatorSynth::Gain), 0.5f);

    f.root->removeMacroConnectionListener (&listener);
}

TEST (MacroControls, ADestroyedModuleLosesItsConnectionsAndListenersHearAtOnce)
{
    AutomationFixture f;
    auto* doomed = f.addModule ("Doomed");
    RecordingMacroListener listener;

    f.root->addControlledParameter (0, "Doomed", ModulatorSynth::Gain, "Gain", {});
    f.root->addControlledParameter (4, "Doomed", ModulatorSynth::Balance, "Balance", {});
    f.root->addControlledParameter (4, "Osc", ModulatorSynth::Balance, "Balance", {});
    f.root->addControlledParameter (2, "Master Chain", ModulatorSynth::Gain, "Gain", {});
    // Joining after the connections are made keeps their "added" events out of the record, which
    // then holds removals only.
    f.root->addMacroConnectionListener (&listener);

    // The events are checked without pumpMessages: a module's deletion is told inside this call,
    // while a removal through a move is posted.
    f.root->getHandler()->remove (doomed);

    EXPECT_EQ (listener.events, juce::StringArray ({ "0:Doomed:0-", "4:Doomed:1-" }));
    EXPECT_EQ (f.root->getMacroControlData (0)->getNumParameters(), 0);
    EXPECT_EQ (f.root->getMacroControlData (4)->getNumParameters(), 1);

    // The root's own connection stays when the root asks for its own removal.
    f.mc.removeMacroConnectionsOf (f.root.get());
    EXPECT_EQ (f.root->getMacroControlData (2)->getNumParameters(), 1);

    f.root->removeMacroConnectionListener (&listener);
}

TEST (MacroControls, RemovalNotificationsCheckThatModuleAndBroadcasterStillExist)
{
    // Declared outside the block so that it outlives the fixture and could still record a late
    // call.
    RecordingMacroListener listener;

    {
        AutomationFixture f;
        auto* doomed = f.addModule ("Doomed");
        f.root->addControlledParameter (0, "Doomed", ModulatorSynth::Gain, "Gain", {});
        f.root->addControlledParameter (1, "Osc", ModulatorSynth::Gain, "Gain", {});
        f.root->addMacroConnectionListener (&listener);

        // Posted while the module lives, delivered after it was deleted.
        f.root->getMacroControlData (0)->removeParameter (0);
        // The connection was already removed above, so the deletion has nothing to announce
        // itself, and the posted event must be dropped because its module is gone.
        f.root->getHandler()->remove (doomed);
        pumpMessages();
        EXPECT_TRUE (listener.events.isEmpty());

        // Posted while the broadcaster lives, delivered after it was deleted.
        f.root->getMacroControlData (1)->removeParameter (0);
        f.root->sendMacroConnectionChangeMessageForAll (true);
        // The controller's pointer is cleared before the broadcaster is destroyed, so nothing can
        // reach the dying object through it.
        f.mc.root = nullptr;
        f.root.reset();
    }

    // Delivers what was posted before the broadcaster went; those messages must notice that it is
    // gone and call nobody.
    pumpMessages();
    EXPECT_TRUE (listener.events.isEmpty());
}

TEST (MacroControls, ResettingASlotDropsItsConnections)
{
    AutomationFixture f;
    f.root->addControlledParameter (3, "Osc", ModulatorSynth::Gain, "Gain", {});
    // The same pointer is used after the reset, which restores the slot in place instead of
    // replacing it.
    auto* slot = f.root->getMacroControlData (3);
    slot->name = "Drive";
    slot->midiController = 12;
    // Name, controller, value and connection all differ from their defaults by now, so each check
    // below sees a real change.
    f.root->setMacroControl (3, 99.0f, juce::dontSendNotification);

    f.root->resetMacroSlot (3);
    EXPECT_EQ (slot->name, "Macro 4");
    EXPECT_EQ (slot->getNumParameters(), 0);
    EXPECT_EQ (slot->midiController, -1);
    EXPECT_FLOAT_EQ (slot->value, 0.0f);
}
