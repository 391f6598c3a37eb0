/*
 * Checks the preset handler that scripts create against the controller's own, which holds the
 * slots, flags and listeners the scripts change. A script leaves its handler in Globals.h and sets
 * callbacks; the C++ code then sends presets and automation values through either object and reads
 * back the stored values, the connected effect's attribute and what the callbacks wrote to
 * Globals. Slots are accepted only once the custom data model is in use. Synchronous callbacks
 * have run when the call returns, while asynchronous ones wait for an interface tick. Two cases
 * let a second thread work beside the main one.
 */
#include "tests/scripting/objects/ObjectsFixture.h"

#include "controller/UserPresetHandler.h"
#include "scripting/objects/ScriptUserPresetHandler.h"

#include <limits>
#include <thread>
#include <tuple>

namespace taiv::test
{
namespace
{

struct UserPresetHandlerObject : public ObjectsFixture
{
    ~UserPresetHandlerObject() override
    {
        // These settings live in the controller's handler and not in the script object, so they
        // are put back by hand. mc belongs to a base class and is still alive while this
        // destructor runs.
        presets().setCustomAutomationData ({});
        presets().setUseCustomDataModel (false, false);
        presets().setUseUndoForPresetLoading (false);
    }

    MainControllerBase::UserPresetHandler& presets() { return mc.getUserPresetHandler(); }
    ScriptUserPresetHandler* handler (const char* name = "h") { return globalObject<ScriptUserPresetHandler> (name); }

    static juce::ValueTree presetWithKnob (double value)
    {
        // The nesting is Preset, Content, Control, which is what the callbacks address as
        // p.Content[0].value and what knobOf reads back.
        juce::ValueTree preset ("Preset");
        juce::ValueTree content ("Content");
        juce::ValueTree c ("Control");
        c.setProperty ("type", "ScriptSlider", nullptr);
        c.setProperty ("id", "Knob", nullptr);
        c.setProperty ("value", value, nullptr);
        content.addChild (c, -1, nullptr);
        preset.addChild (content, -1, nullptr);
        return preset;
    }

    static double knobOf (const juce::ValueTree& preset)
    {
        // If the child is missing, JUCE returns an invalid tree whose property is void and
        // converts to 0, so a lost knob reads as 0 and does not crash.
        return preset.getChildWithName ("Content").getChild (0).getProperty ("value");
    }

    /** Two slots over the custom data model: "Gain" (0..1 in steps of 0.25,
        connected to the seven-attribute effect's "A") and "Low" (from 0.5). */
    void declareSlots (const juce::String& extra = {})
    {
        // The order matters: setCustomAutomation has no effect before the custom model is in use.
        // The extra script comes last, so it finds both slots and an empty Globals.calls, with h
        // still in scope.
        runInit ("const var h = Engine.createUserPresetHandler(); Globals.h = h;"
                 "h.setUseCustomUserPresetModel(function(d){}, function(n){ return {}; }, false);"
                 "h.setCustomAutomation([{ \"ID\": \"Gain\", \"min\": 0, \"max\": 1, \"stepSize\": 0.25,"
                 "  \"connections\": [{ \"processorId\": \"Seven\", \"parameterId\": \"A\" }] },"
                 " { \"ID\": \"Low\", \"min\": 0.5, \"max\": 2 }]);"
                 "Globals.calls = \"\";" + extra);
    }
};

TEST_F (UserPresetHandlerObject, VersionsBelowTheProjectsAreOld)
{
    struct Case { const char* version; bool old; };
    // Everything below 1.0.0 is old. A leading v or V and blanks between the parts do not matter,
    // but all three parts do: 1.0 counts as old, just like an empty string or plain text.
    const Case cases[] = {
        { "0.9.9", true }, { "v0.9.9", true }, { "1.0", true }, { "", true }, { "abc", true },
        { "1.0.0", false }, { "V1.0.0", false }, { "1.0.1", false }, { "2.0.0", false }, { " 1. 0.0", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (ScriptUserPresetHandler::isOldVersion (c.version), c.old) << c.version;

    runInit ("const var h = Engine.createUserPresetHandler(); Globals.h = h; Globals.r = h.isOldVersion(\"0.1.0\");");
    EXPECT_TRUE ((bool) global ("r"));
    EXPECT_EQ (handler()->getObjectName().toString(), "UserPresetHandler");
}

TEST_F (UserPresetHandlerObject, WithoutPreprocessingThePreCallbackGetsUndefined)
{
    runInit ("const var h = Engine.createUserPresetHandler(); Globals.h = h;"
             "h.setPreCallback(function(p){ Globals.seen = typeof p; Globals.self = this; });");

    const auto preset = presetWithKnob (0.5);
    const auto result = presets().filterThroughListeners (preset);
    // The callback still runs when preprocessing is off; it just is not handed the preset. An
    // undefined argument has the typeof "void" here.
    EXPECT_EQ (global ("seen").toString(), "void");
    EXPECT_EQ (global ("self").getObject(), handler());
    // ValueTree's == compares the shared object and not the contents, so this holds only if the
    // very same tree comes back and not a copy.
    EXPECT_TRUE (result == preset);
}

TEST_F (UserPresetHandlerObject, APreprocessedPresetIsEditedAndASecondHandlerSeesTheEdit)
{
    runInit ("const var h = Engine.createUserPresetHandler(); Globals.h = h;"
             "h.setEnableUserPresetPreprocessing(true, false);"
             "h.setPreCallback(function(p){ p.Content[0].value = 0.75; });"
             "const var h2 = Engine.createUserPresetHandler(); Globals.h2 = h2;"
             "h2.setEnableUserPresetPreprocessing(true, false);"
             "h2.setPreCallback(function(p){ Globals.seen = p.Content[0].value; p.Content[0].value += 0.1; });");

    // The handlers work one after the other, each on the result of the one before: h turns 0.5
    // into 0.75, then h2 sees 0.75 and makes it 0.85.
    const auto result = presets().filterThroughListeners (presetWithKnob (0.5));
    EXPECT_DOUBLE_EQ ((double) global ("seen"), 0.75);
    EXPECT_DOUBLE_EQ (knobOf (result), 0.85);
}

TEST_F (UserPresetHandlerObject, AThrowingPreCallbackStillLoadsThePreset)
{
    // The edit to 0.25 comes before the expression that throws. The error ends the callback, but
    // the edits made up to that point are kept and the preset still comes through.
    runInit ("const var h = Engine.createUserPresetHandler(); Globals.h = h;"
             "h.setEnableUserPresetPreprocessing(true, false);"
             "h.setPreCallback(function(p){ p.Content[0].value = 0.25; p.nothing.call(); });");

    const auto result = presets().filterThroughListeners (presetWithKnob (0.5));
    EXPECT_DOUBLE_EQ (knobOf (result), 0.25);
}

TEST_F (UserPresetHandlerObject, ThePostCallbackGetsAFileOnlyForAnExistingFile)
{
    runInit ("const var h = Engine.createUserPresetHandler(); Globals.h = h;"
             "Globals.files = \"\";"
             "h.setPostCallback(function(f){ Globals.files += (typeof f) + \" \"; });");

    juce::TemporaryFile temp (".preset");
    temp.getFile().replaceWithText ("<Preset/>");

    // One call for each outcome: an existing file arrives as an object, while a directory and a
    // missing path both arrive as undefined.
    handler()->onUserPresetApplied (temp.getFile());
    handler()->onUserPresetApplied (temp.getFile().getParentDirectory());
    handler()->onUserPresetApplied (temp.getFile().getSiblingFile ("missing.preset"));
    pumpMessages();
    EXPECT_EQ (global ("files").toString(), "object void void ");
}

// The presets' listeners are told on the message thread, where the post
// callback runs the script at once, under the script lock; meanwhile another
// thread makes and drops handlers under that lock, as an onInit does, and
// each joins and leaves the listeners.
TEST_F (UserPresetHandlerObject, ThePostCallbackRunsWhileHandlersComeAndGoUnderTheScriptLock)
{
    runInit ("const var h = Engine.createUserPresetHandler(); Globals.h = h; Globals.loads = 0;"
             "h.setPostCallback(function(f){ Globals.loads += 1; });");

    constexpr int rounds = 20;

    std::thread scripting ([this]
    {
        for (int i = 0; i < rounds; ++i)
        {
            // The lock is declared before the pointer. Locals are destroyed in reverse order, so
            // the handler's last reference is dropped while the lock is still held, and it both
            // joins and leaves the listeners under it.
            const juce::ScopedLock sl (mc.getScriptLock());
            const juce::ReferenceCountedObjectPtr<ScriptUserPresetHandler> other (new ScriptUserPresetHandler (processor));
        }
    });

    for (int i = 0; i < rounds; ++i)
    {
        // Each load is followed by a pump, so its post callback is delivered before the next round
        // and the count can reach exactly 20.
        presets().loadUserPreset (presetWithKnob (0.5), false);
        pumpMessages();
    }

    // The thread uses mc and processor through the fixture, so it has to end before the fixture
    // does.
    scripting.join();
    EXPECT_EQ ((int) global ("loads"), rounds);
}

TEST_F (UserPresetHandlerObject, TheCustomModelNeedsTwoFunctions)
{
    // 5 is no function, so the whole call is dropped, its last argument included: the flag for
    // keeping data on recompile stays false although true was passed.
    runInit ("const var h = Engine.createUserPresetHandler(); Globals.h = h;"
             "h.setUseCustomUserPresetModel(5, function(n){ return {}; }, true);");
    EXPECT_FALSE (presets().isUsingCustomDataModel());
    EXPECT_FALSE (presets().shouldKeepCustomDataOnRecompile());

    runInit ("const var h = Engine.createUserPresetHandler(); Globals.h = h;"
             "h.setUseCustomUserPresetModel(function(d){ Globals.loaded = d; }, function(n){ Globals.name = n; return { \"x\": 1 }; }, true);");
    EXPECT_TRUE (presets().isUsingCustomDataModel());
    EXPECT_TRUE (presets().shouldKeepCustomDataOnRecompile());

    // Collecting passes the name to the second function and returns that function's object;
    // restoring passes the data to the first. Both run before the call returns, so Globals can be
    // read right away.
    EXPECT_EQ (juce::JSON::toString (handler()->collectCustomPresetData ("Unused"), true), "{\"x\": 1}");
    EXPECT_EQ (global ("name").toString(), "Unused");

    const auto data = juce::JSON::parse ("{\"y\": 2}");
    handler()->restoreCustomPresetData (data);
    EXPECT_EQ (juce::JSON::toString (global ("loaded"), true), "{\"y\": 2}");
    // The script gets an object of its own, so what it changes there does not reach the caller's
    // data.
    EXPECT_NE (global ("loaded").getObject(), data.getObject()) << "a copy";

    runInit ("const var h = Engine.createUserPresetHandler(); Globals.h = h; h.setUseUndoForPresetLoading(true);");
    EXPECT_TRUE (presets().isUsingUndoForPresetLoading());
}

TEST_F (UserPresetHandlerObject, SlotsNeedTheCustomModel)
{
    // This script never switches the custom model on, so its slot list is dropped and the count
    // stays 0.
    runInit ("const var h = Engine.createUserPresetHandler(); Globals.h = h; h.setCustomAutomation([{ \"ID\": \"Gain\" }]);");
    EXPECT_EQ (presets().getNumCustomAutomationData(), 0);

    declareSlots();
    ASSERT_EQ (presets().getNumCustomAutomationData(), 2);
    EXPECT_EQ (presets().getCustomAutomationData (0)->getNumConnections(), 1);
}

TEST_F (UserPresetHandlerObject, ValuesAreClampedSnappedAndSentToConnections)
{
    declareSlots ("h.attachAutomationCallback(\"Gain\", function(i, v){ Globals.calls += i + \":\" + v + \" \"; }, true);");

    struct Case { juce::var value; const char* slot; float stored; };
    // Values are clamped to the slot's range and snapped to its step: 0.3 lies between 0.25 and
    // 0.5 and goes to the nearer 0.25, and 1.7 ends at 1.0. Text converts to 0, which Low raises
    // to its start of 0.5.
    const Case cases[] = {
        { 0.3, "Gain", 0.25f }, { 1.7, "Gain", 1.0f }, { -1, "Gain", 0.0f }, { "text", "Low", 0.5f }, { 1.5, "Low", 1.5f },
    };

    for (const auto& c : cases)
    {
        // The var below takes a counted reference to this object and frees it with the last one,
        // so nothing is deleted by hand.
        auto* obj = new juce::DynamicObject();
        obj->setProperty (c.slot, c.value);
        handler()->updateAutomationValues (juce::var (obj), true, false);
        EXPECT_FLOAT_EQ (presets().getCustomAutomationData (juce::Identifier (c.slot))->getLastValue(), c.stored) << c.value.toString();
    }

    // The last value sent to Gain was clamped to 0.0. Low came later but has no connection, so it
    // leaves the effect alone.
    EXPECT_FLOAT_EQ (seven->values[0], 0.0f);
    // The synchronous function ran before each call returned, for "Gain" only.
    EXPECT_EQ (global ("calls").toString(), "0:0.25 0:1.0 0:0.0 ");
}

// Not a number, an infinity or undefined stores 0 clamped to the range: the
// range start of a slot from 0.5, and 0 for a slot from 0, sent on as usual.
TEST_F (UserPresetHandlerObject, AValueThatIsNoFiniteNumberCountsAsZeroInTheRange)
{
    declareSlots ("h.attachAutomationCallback(\"Gain\", function(i, v){ Globals.calls += v + \" \"; }, true);");

    // JUCE tells an undefined var from a void one, so both are listed. Text counts as 0 like the
    // others.
    const juce::var values[] = { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                 -std::numeric_limits<double>::infinity(), juce::var::undefined(), juce::var(), "text" };

    for (const auto& v : values)
    {
        // Each start value differs from the expected one, so a bad value that was merely ignored
        // would show: Low has to move from 1.5 to 0.5 and Gain from 0.75 to 0.0.
        for (auto [slot, start, expected] : { std::tuple ("Low", 1.5f, 0.5f), std::tuple ("Gain", 0.75f, 0.0f) })
        {
            auto* before = new juce::DynamicObject();
            before->setProperty (slot, start);
            handler()->updateAutomationValues (juce::var (before), true, false);

            auto* obj = new juce::DynamicObject();
            obj->setProperty (slot, v);
            handler()->updateAutomationValues (juce::var (obj), true, false);
            EXPECT_FLOAT_EQ (presets().getCustomAutomationData (juce::Identifier (slot))->getLastValue(), expected)
                << slot << " " << v.toString();
        }
    }

    EXPECT_FLOAT_EQ (seven->values[0], 0.0f);
    // Each of the six values gives one pair: the valid 0.75 sent first, then the 0.0 that replaces
    // the bad value. Low adds nothing, as the function is attached to Gain alone.
    EXPECT_EQ (global ("calls").toString(), juce::String::repeatedString ("0.75 0.0 ", 6));
}

// Every setter answers undefined, which a script tests with ===.
TEST_F (UserPresetHandlerObject, SettersReturnUndefined)
{
    // u() turns undefined into 1, so the answers fit into one array. Many arguments are unusable
    // on purpose, since a setter that gives up early has to answer undefined as well. The closing
    // 0 comes from isOldVersion, whose false is not undefined.
    runInit ("const var h = Engine.createUserPresetHandler(); Globals.h = h;"
             "function u(v) { return v === undefined ? 1 : 0; }"
             "Globals.r = [u(h.setPostCallback(0)), u(h.setPreCallback(0)), u(h.setEnableUserPresetPreprocessing(false, false)),"
             "  u(h.setCustomAutomation(0)), u(h.setUseCustomUserPresetModel(0, 0, false)), u(h.attachAutomationCallback(\"x\", 0, false)),"
             "  u(h.clearAttachedCallbacks()), u(h.updateAutomationValues(0, false, false)), u(h.setUseUndoForPresetLoading(false)),"
             "  u(h.isOldVersion(\"1.0.0\"))];");

    EXPECT_EQ (globalJson ("r"), "[1, 1, 1, 1, 1, 1, 1, 1, 1, 0]");
}

TEST_F (UserPresetHandlerObject, AttachingAgainReplacesAndAsyncFunctionsRunLater)
{
    // Four calls leave one function: the second replaces the first on Gain, Nope names no slot,
    // and 5 is no function.
    declareSlots ("h.attachAutomationCallback(\"Gain\", function(i, v){ Globals.calls += \"first \"; }, true);"
                  "h.attachAutomationCallback(\"Gain\", function(i, v){ Globals.calls += v + \" \"; }, false);"
                  "h.attachAutomationCallback(\"Nope\", function(i, v){}, false);"
                  "h.attachAutomationCallback(\"Low\", 5, false);");
    EXPECT_EQ (handler()->getNumAttachedCallbacks(), 1);

    handler()->updateAutomationValues (juce::JSON::parse ("{\"Gain\": 0.5}"), true, false);
    EXPECT_EQ (global ("calls").toString().length(), 0);
    mc.getGlobalUIUpdater()->timerCallback(); // the value arrives at the interface tick
    EXPECT_EQ (global ("calls").toString(), "0.5 ");

    handler()->clearAttachedCallbacks();
    EXPECT_EQ (handler()->getNumAttachedCallbacks(), 0);
    // With the functions cleared, neither the update nor the tick after it adds to the text.
    handler()->updateAutomationValues (juce::JSON::parse ("{\"Gain\": 0.75}"), true, false);
    mc.getGlobalUIUpdater()->timerCallback();
    EXPECT_EQ (global ("calls").toString(), "0.5 ");
}

TEST_F (UserPresetHandlerObject, UndoRestoresAndResendsTheNamedSlots)
{
    declareSlots ("h.attachAutomationCallback(\"Gain\", function(i, v){ Globals.calls += v + \" \"; }, true);");
    auto* um = mc.getControlUndoManager();
    ASSERT_NE (um, nullptr);

    // This update is made without undo. It only sets the value that the undo below has to return
    // to.
    handler()->updateAutomationValues (juce::JSON::parse ("{\"Gain\": 0.25}"), true, false);
    // A transaction of its own makes the single undo() take back just the update that follows.
    um->beginNewTransaction();
    // Nope has no slot; it is passed over and does not keep Gain from being set or undone.
    handler()->updateAutomationValues (juce::JSON::parse ("{\"Gain\": 0.75, \"Nope\": 1}"), true, true);
    EXPECT_FLOAT_EQ (presets().getCustomAutomationData (0)->getLastValue(), 0.75f);

    ASSERT_TRUE (um->undo());
    EXPECT_FLOAT_EQ (presets().getCustomAutomationData (0)->getLastValue(), 0.25f);
    EXPECT_FLOAT_EQ (seven->values[0], 0.25f);
    ASSERT_TRUE (um->redo());
    EXPECT_FLOAT_EQ (presets().getCustomAutomationData (0)->getLastValue(), 0.75f);
    // Undo and redo send the value out again like a normal update, hence four entries: the two
    // updates, the undo back to 0.25 and the redo to 0.75.
    EXPECT_EQ (global ("calls").toString(), "0.25 0.75 0.25 0.75 ");
}

TEST_F (UserPresetHandlerObject, AnIntegerRefreshesSlotsFromTheirConnections)
{
    declareSlots ("h.attachAutomationCallback(\"Gain\", function(i, v){ Globals.calls += v + \" \"; }, true);");
    // The attribute is changed directly at the effect, so the slot does not know of it until the
    // refresh.
    seven->values[0] = 0.5f;

    // An integer carries no values. Instead, a slot with a connection reads its value from there,
    // which gives 0.5 for Gain and runs its function. Low has none and keeps its initial 0.0, even
    // though its range starts at 0.5.
    handler()->updateAutomationValues (3, false, false);
    EXPECT_FLOAT_EQ (presets().getCustomAutomationData (0)->getLastValue(), 0.5f);
    EXPECT_FLOAT_EQ (presets().getCustomAutomationData (1)->getLastValue(), 0.0f) << "no connection";
    EXPECT_EQ (global ("calls").toString(), "0.5 ");
}

TEST_F (UserPresetHandlerObject, ANewSlotListNoLongerReachesEarlierFunctions)
{
    // A function hangs on the slot it was attached to, not on the ID. The second list brings a new
    // slot that is also called Gain, so the handler still counts the function, but values sent to
    // the new slot do not reach it.
    declareSlots ("h.attachAutomationCallback(\"Gain\", function(i, v){ Globals.calls += v + \" \"; }, true);"
                  "h.setCustomAutomation([{ \"ID\": \"Gain\" }]);");
    ASSERT_EQ (presets().getNumCustomAutomationData(), 1);
    EXPECT_EQ (handler()->getNumAttachedCallbacks(), 1);

    handler()->updateAutomationValues (juce::JSON::parse ("{\"Gain\": 1}"), true, false);
    EXPECT_EQ (global ("calls").toString().length(), 0);
}

} // namespace
} // namespace taiv::test

namespace taiv::test
{
namespace
{
TEST_F (UserPresetHandlerObject, ReadersKeepTheirSlotsWhileTheListIsSwapped)
{
    // The model has to be switched on first, or the list would be refused and the reader would
    // find no slot.
    presets().setUseCustomDataModel (true, false);
    const juce::Array<juce::var> list { juce::JSON::parse ("{\"ID\": \"A\", \"min\": 0, \"max\": 1}") };
    presets().setCustomAutomationData (list);

    std::atomic<bool> done { false };
    std::atomic<int> reads { 0 };

    std::thread reader ([&]
    {
        // The body runs at least once even if all the swaps are over before the thread gets
        // started, so the check on the number of reads does not depend on timing.
        do
        {
            // What the lookup returns is held until the end of the if, while the other thread may
            // already have put a new list in place. A lookup that finds nothing skips the read.
            if (auto slot = presets().getCustomAutomationDataPtr (juce::Identifier ("A")))
                juce::ignoreUnused (slot->getLastValue());

            for (auto* s : presets().getCustomAutomationSnapshot())
                juce::ignoreUnused (s->getId());

            ++reads;
        }
        while (! done.load());
    });

    // The list has the same contents on each call, so a reader can look for A whichever list it
    // meets.
    for (int i = 0; i < 200; ++i)
        presets().setCustomAutomationData (list);

    // The reader holds done and reads by reference, so it is told to stop and joined before they
    // go out of scope.
    done.store (true);
    reader.join();
    EXPECT_GT (reads.load(), 0);
    EXPECT_EQ (presets().getCustomAutomationSnapshot().size(), 1);
}
} // namespace
} // namespace taiv::test
