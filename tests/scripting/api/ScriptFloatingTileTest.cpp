/*
 * Checks a floating tile whose content data is one object fed from two sides: single properties
 * write entries into it, and setContentData puts the script's own object in its place. The
 * interface reads it through copyContentData, whose result is separate from the original. A small
 * listener counts the announcements a wrapper would react to. The last test writes from a second
 * thread while this one copies, then checks what is left.
 */
#include "tests/scripting/api/ViewportFixture.h"

#include <thread>

namespace taiv::test
{
namespace
{

using Tile = ScriptingApi::Content::ScriptFloatingTile;

/** Counts the property-change messages of one property, as a wrapper hears
    them: silent overwrites are ignored. */
struct PropertyCounter : public juce::ValueTree::Listener
{
    PropertyCounter (const ScriptingApi::Content::ScriptComponent& c, juce::Identifier id) : component (c), property (id) {}

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& id) override
    {
        // Both conditions must hold: the change concerns the watched property, and the component
        // is not in the middle of a silent write.
        count += id == property && ! component.isWritingSilently() ? 1 : 0;
    }

    // Held by reference, so the component has to outlive the counter.
    const ScriptingApi::Content::ScriptComponent& component;
    juce::Identifier property;
    int count = 0;
};

struct FloatingTileFixture : public ViewportFixture
{
    /** The content data after the setup, as JSON ("void" when none). */
    juce::String contentAfter (const juce::String& setup)
    {
        // Each call makes a new tile, so the data starts out void and holds what this setup wrote.
        runInit ("const t = Content.addFloatingTile(\"T\", 1, 2);\n" + setup);
        const auto data = tile()->copyContentData();
        return data.isVoid() ? juce::String ("void") : juce::JSON::toString (data, true);
    }
};

//==============================================================================
TEST_F (FloatingTileFixture, IdsDefaultsChoicesAndName)
{
    runInit ("const t = Content.addFloatingTile(\"T\", 1, 2);\n"
             "Globals.r = [t.get(\"x\"), t.get(\"y\"), t.getWidth(), t.getHeight(), t.get(\"itemColour3\"), "
             "t.get(\"updateAfterInit\"), t.get(\"ContentType\"), t.get(\"Font\"), t.get(\"FontSize\"), t.get(\"Data\")];");

    ASSERT_NE (tile(), nullptr);
    EXPECT_EQ (tile()->getObjectName().toString(), "ScriptFloatingTile");
    EXPECT_EQ (globalJson ("r"), "[1, 2, 200, 100, 0, true, \"Empty\", \"Default\", 14.0, \"{\\n}\"]");

    juce::StringArray ids;

    // Starts after the 27 base properties, so the tile's own ids remain.
    for (int i = 27; i < tile()->getPropertyIds().size(); ++i)
        ids.add (tile()->getPropertyIds()[i].toString());

    EXPECT_EQ (ids.joinIntoString (" "), "itemColour3 updateAfterInit ContentType Font FontSize Data");

    for (auto* id : { "saveInPreset", "macroControl", "isPluginParameter", "min", "max", "defaultValue", "pluginParameterName",
                      "text", "tooltip", "useUndoManager", "processorId", "parameterId", "isMetaParameter", "linkedTo",
                      "automationID" })
        EXPECT_TRUE (tile()->isPropertyDeactivated (id)) << id;

    EXPECT_EQ (tile()->getOptionsForProperty ("ContentType"),
               juce::StringArray ({ "Empty", "PresetBrowser", "AboutPagePanel", "Keyboard", "PerformanceLabel",
                                    "MidiOverlayPanel", "ActivityLed", "CustomSettings", "MidiSources", "MidiChannelList",
                                    "TooltipPanel", "MidiLearnPanel", "FrontendMacroPanel", "AudioAnalyser", "Waveform",
                                    "FilterDisplay", "DraggableFilterPanel", "MPEPanel", "AHDSRGraph", "MarkdownPanel" }));
    EXPECT_EQ (tile()->getOptionsForProperty ("Font")[2], "Source Code Pro");
    // The text from the method's name to the end of the list equals the name alone, so it is the
    // last method with one argument.
    EXPECT_EQ (functionNames (*tile(), 1).fromFirstOccurrenceOf ("setContentData", true, false), "setContentData");
}

TEST_F (FloatingTileFixture, PropertiesWriteIntoTheContentData)
{
    // The property itemColour is stored as itemColour1 inside ColourData; 0xFF00FF00 is 4278255360
    // there. Writing Data merges at the top level, so a and b survive a later c, but a nested
    // object is replaced whole: the earlier itemColour1 is lost when Data brings its own
    // ColourData. Broken text, an array, and properties such as width leave the data void. In the
    // last row Data decides the type, although ContentType is listed after it.
    const std::pair<const char*, const char*> cases[] = {
        { "", "void" },
        { "t.set(\"itemColour\", 0xFF00FF00);", "{\"ColourData\": {\"itemColour1\": 4278255360}}" },
        { "t.set(\"itemColour3\", 5); t.set(\"bgColour\", 6);", "{\"ColourData\": {\"itemColour3\": 5, \"bgColour\": 6}}" },
        { "t.set(\"ContentType\", \"Keyboard\");", "{\"Type\": \"Keyboard\"}" },
        { "t.set(\"Font\", \"Oxygen\"); t.set(\"FontSize\", 20);", "{\"Font\": \"Oxygen\", \"FontSize\": 20}" },
        { "t.set(\"Data\", \"{\\\"a\\\": 1, \\\"b\\\": 2}\"); t.set(\"Data\", \"{\\\"c\\\": 3}\");", "{\"a\": 1, \"b\": 2, \"c\": 3}" },
        { "t.set(\"itemColour\", 1); t.set(\"Data\", \"{\\\"Type\\\": \\\"Keyboard\\\", \\\"ColourData\\\": {\\\"bgColour\\\": 7}}\");",
          "{\"ColourData\": {\"bgColour\": 7}, \"Type\": \"Keyboard\"}" },
        { "t.set(\"Data\", \"{nope\");", "void" },
        { "t.set(\"Data\", \"[1, 2]\");", "void" },
        { "t.set(\"width\", 300); t.set(\"updateAfterInit\", false);", "void" },
        { "Content.setPropertiesFromJSON(\"T\", {\"Data\": \"{\\\"Type\\\": \\\"X\\\"}\", \"ContentType\": \"Keyboard\"});",
          "{\"Type\": \"X\"}" },
    };

    for (const auto& [setup, json] : cases)
        EXPECT_EQ (contentAfter (setup), juce::String (json)) << setup;

    // Run once more, because the loop ended with another tile. The refused text must remain
    // readable as the property even though it did not reach the content data.
    contentAfter ("t.set(\"Data\", \"{nope\");");
    EXPECT_EQ (tile()->getScriptObjectProperty ("Data").toString(), "{nope") << "the property is still stored";
}

// A Data text that is refused changes nothing, and the script hears why.
TEST_F (FloatingTileFixture, DataThatIsRefusedSaysWhy)
{
    reports.clear();
    // The exponent is one above int's largest value, 2147483647, and the whole text is refused for
    // it.
    EXPECT_EQ (contentAfter ("t.set(\"Data\", \"{\\\"a\\\": 1e2147483648}\");"), "void");
    EXPECT_TRUE (reports.getReports().contains ("\"T\": its Data is not read: The JSON text holds a number too large to read"))
        << reports.getReports().joinIntoString ("\n");
}

TEST_F (FloatingTileFixture, SetContentDataHoldsTheScriptsObjectAndAlwaysAnnouncesTheType)
{
    runInit ("const t = Content.addFloatingTile(\"T\", 0, 0);\n"
             "t.set(\"ContentType\", \"Keyboard\");\n"
             "Globals.data = {\"Type\": \"Keyboard\", \"x\": 1};");

    // Attached after the init script, so the script's own write of ContentType is not counted.
    PropertyCounter counter (*tile(), "ContentType");
    tile()->getPropertyTree().addListener (&counter);

    // The object names the type the tile already has. A wrapper would miss the new data if an
    // equal type were not announced.
    callMethod (*tile(), "setContentData", { global ("data") });
    EXPECT_EQ (counter.count, 1) << "the same type still counts as a change";
    EXPECT_EQ (tile()->getScriptObjectProperty ("ContentType").toString(), "Keyboard");

    // Changed through the script's variable and not through the tile, so the new value shows up
    // only if both refer to one object.
    global ("data").getDynamicObject()->setProperty ("x", 2);
    EXPECT_EQ (juce::JSON::toString (tile()->copyContentData(), true), "{\"Type\": \"Keyboard\", \"x\": 2}")
        << "the tile holds the script's own object";

    auto copy = tile()->copyContentData();
    copy.getDynamicObject()->setProperty ("x", 3);
    EXPECT_EQ ((int) global ("data")["x"], 2) << "the wrapper's copy is its own";

    // A number is stored as the data just as it is, but the count stays at 1, since there is no
    // type to announce.
    callMethod (*tile(), "setContentData", { 5 });
    EXPECT_EQ (counter.count, 1) << "a value that is no object announces nothing";
    EXPECT_TRUE (sameValue (tile()->copyContentData(), 5));

    // The 5 cannot take an entry, so a new object is started. It holds the font alone; the earlier
    // Keyboard type does not come back.
    tile()->setScriptObjectPropertyWithChangeMessage ("Font", "Oxygen");
    EXPECT_EQ (juce::JSON::toString (tile()->copyContentData(), true), "{\"Font\": \"Oxygen\"}")
        << "the next write makes a new object";

    // The tree outlives this function and the counter does not, so leaving it attached would make
    // the tree call a dead listener.
    tile()->getPropertyTree().removeListener (&counter);
}

TEST_F (FloatingTileFixture, ValueIsOnlyReplaced)
{
    runInit ("const t = Content.addFloatingTile(\"T\", 0, 0);\nt.setValue(\"text\");\nGlobals.v = t.getValue();");
    EXPECT_EQ (global ("v").toString(), "text");

    // Replacing a text with an array shows that the tile does not hold its value to one kind.
    tile()->setValue (juce::Array<juce::var> { 1, 2 });
    EXPECT_EQ (juce::JSON::toString (tile()->getValue(), true), "[1, 2]");
}

TEST_F (FloatingTileFixture, DataWrittenOnTheScriptThreadWhileTheInterfaceCopiesIt)
{
    runInit ("const t = Content.addFloatingTile(\"T\", 0, 0);");
    auto* t = tile();

    // Tells the reading loop when to stop; being atomic, it can be polled while the other thread
    // writes it.
    std::atomic<bool> done { false };
    std::thread scripting ([&]
    {
        for (int i = 0; i < 300; ++i)
        {
            // The keys run through k0 to k4, since i % 5 repeats, and each write merges into the
            // data already there.
            t->setScriptObjectPropertyWithChangeMessage ("Data", "{\"k" + juce::String (i % 5) + "\": \"v" + juce::String (i) + "\"}",
                                                         juce::dontSendNotification);
            t->setValue ("value " + juce::String (i));

            // In rounds 0, 50 and so on up to 250 the whole object is swapped, so the reader also
            // meets a replacement and not just added entries.
            if (i % 50 == 0)
            {
                auto* o = new juce::DynamicObject();
                o->setProperty ("Type", "Keyboard");
                t->setContentData (juce::var (o));
            }
        }

        done = true;
    });

    // The results are thrown away; what counts is that copying and reading overlap with the
    // writes.
    while (! done)
    {
        juce::ignoreUnused (t->copyContentData().isObject());
        juce::ignoreUnused (t->getValue().toString());
    }

    scripting.join();
    // The last round is 299, and 299 % 5 = 4. The last swap was in round 250, so the k4 written
    // afterwards must still be there.
    EXPECT_EQ (t->getValue().toString(), "value 299");
    EXPECT_TRUE (t->copyContentData().hasProperty ("k4"));
}

} // namespace
} // namespace taiv::test
