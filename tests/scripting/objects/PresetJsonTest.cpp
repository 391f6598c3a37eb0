/*
 * Converts presets between their ValueTree form and the JSON a script can edit, and compares both
 * directions. presetToJson() builds the object, a test may change it, and presetFromJson() makes a
 * new tree from it, with the original preset supplying what the JSON doesn't carry or may not
 * change, such as the version. The last argument tells whether packed texts are unpacked, and the
 * tests pass the same value both ways. makePreset() gives most tests their input, and they address
 * its controls by position, so their order is part of the expectations.
 */
#include "scripting/objects/PresetJson.h"
#include "scripting/api/ScriptErrorReport.h"

#include <gtest/gtest.h>

namespace taiv::test
{
namespace
{

// Packs the raw bytes of the floats into JUCE's own Base64 text, which starts with the byte count
// and a dot: six floats are 24 bytes. It isn't standard Base64, so another encoder would give a
// different text.
juce::String encode (std::initializer_list<float> values)
{
    juce::Array<float> floats (values);
    return juce::MemoryBlock (floats.begin(), (size_t) floats.size() * sizeof (float)).toBase64Encoding();
}

juce::ValueTree control (const char* type, const char* id, const juce::var& value, const juce::var& data = {})
{
    juce::ValueTree c ("Control");
    c.setProperty ("type", type, nullptr);
    c.setProperty ("id", id, nullptr);
    c.setProperty ("value", value, nullptr);

    // A control without data gets no such property at all, so a missing one can be told from an
    // empty one.
    if (! data.isVoid())
        c.setProperty ("data", data, nullptr);

    return c;
}

// The tests rely on the positions: 0 Knob, 1 Curve, 2 Steps, 3 Wave, 4 Panel. Add a new control
// after these, and adjust the counts of 5 and 4 that the tests expect.
juce::ValueTree makePreset()
{
    juce::ValueTree preset ("Preset");
    preset.setProperty ("Version", "1.0.0", nullptr);

    juce::ValueTree content ("Content");
    content.setProperty ("Processor", "Interface", nullptr);
    content.addChild (control ("ScriptSlider", "Knob", 0.5), -1, nullptr);
    // Six floats make two table points of three numbers each; the slider pack below is a plain
    // list with one number per slider.
    content.addChild (control ("ScriptTable", "Curve", 0, encode ({ 0.0f, 0.0f, 0.5f, 1.0f, 1.0f, 0.25f })), -1, nullptr);
    content.addChild (control ("ScriptSliderPack", "Steps", 0, encode ({ 0.25f, 0.5f })), -1, nullptr);
    // This data is a file reference and not packed floats, so it has to pass through unpacking
    // unchanged.
    content.addChild (control ("ScriptAudioWaveform", "Wave", 0, "{PROJECT_FOLDER}loop.wav"), -1, nullptr);
    // The leading "JSON" marks a text that holds an object; unpacking removes it and parses the
    // rest.
    content.addChild (control ("ScriptPanel", "Panel", "JSON{\"a\": [1, 2]}"), -1, nullptr);
    preset.addChild (content, -1, nullptr);

    juce::ValueTree modules ("Modules");
    juce::ValueTree module ("Module");
    module.setProperty ("ID", "Seven", nullptr);
    module.setProperty ("A", 0.25, nullptr);
    modules.addChild (module, -1, nullptr);
    preset.addChild (modules, -1, nullptr);

    juce::ValueTree midi ("MidiAutomation");
    juce::ValueTree entry ("Controller");
    entry.setProperty ("Controller", 7, nullptr);
    midi.addChild (entry, -1, nullptr);
    preset.addChild (midi, -1, nullptr);

    // Both children are empty but serve different checks: MPEData has to appear in the JSON as an
    // object, CustomJSON has to stay out of it and still be in the tree that comes back.
    preset.addChild (juce::ValueTree ("MPEData"), -1, nullptr);
    preset.addChild (juce::ValueTree ("CustomJSON"), -1, nullptr);
    return preset;
}

TEST (PresetJson, APresetListsItsControlsAndChildrenInOrder)
{
    const auto json = PresetJson::presetToJson (makePreset(), true);

    juce::StringArray keys;

    // The properties of a DynamicObject keep the order in which they were added, so the joined
    // names test the order as well as the set.
    for (const auto& p : json.getDynamicObject()->getProperties())
        keys.add (p.name.toString());

    EXPECT_EQ (keys.joinIntoString (" "), "version Content Modules MidiAutomation MPEData");
    EXPECT_EQ (json["version"].toString(), "1.0.0");

    // Refers to the array held by json, so json has to outlive it.
    const auto& content = *json["Content"].getArray();
    ASSERT_EQ (content.size(), 5);
    EXPECT_EQ ((double) content[0]["value"], 0.5);
    // The flat list 0, 0, 0.5, 1, 1, 0.25 is cut into threes, one inner array per point.
    EXPECT_EQ (juce::JSON::toString (content[1]["data"], true), "[[0.0, 0.0, 0.5], [1.0, 1.0, 0.25]]");
    EXPECT_EQ (juce::JSON::toString (content[2]["data"], true), "[0.25, 0.5]");
    EXPECT_EQ (content[3]["data"].toString(), "{PROJECT_FOLDER}loop.wav");
    EXPECT_EQ (juce::JSON::toString (content[4]["value"], true), "{\"a\": [1, 2]}");

    // Children that share one type are written as a list: ChildId names the type and Children
    // holds the objects.
    EXPECT_EQ (json["Modules"]["ChildId"].toString(), "Module");
    EXPECT_EQ (json["Modules"]["Children"][0]["ID"].toString(), "Seven");
    EXPECT_EQ ((int) json["MidiAutomation"]["Children"][0]["Controller"], 7);
    EXPECT_TRUE (json["MPEData"].getDynamicObject() != nullptr);
}

TEST (PresetJson, PackedValuesPassThroughWithoutUnpacking)
{
    const auto json = PresetJson::presetToJson (makePreset(), false);
    const auto& content = *json["Content"].getArray();
    // Without unpacking the text is the very one that was stored, and the panel's value keeps its
    // "JSON" prefix.
    EXPECT_EQ (content[1]["data"].toString(), encode ({ 0.0f, 0.0f, 0.5f, 1.0f, 1.0f, 0.25f }));
    EXPECT_EQ (content[4]["value"].toString(), "JSON{\"a\": [1, 2]}");
}

TEST (PresetJson, AnUneditedRoundTripKeepsTheValues)
{
    for (const bool unpack : { false, true })
    {
        const auto preset = makePreset();
        const auto back = PresetJson::presetFromJson (preset, PresetJson::presetToJson (preset, unpack), unpack);

        const auto a = preset.getChildWithName ("Content"), b = back.getChildWithName ("Content");
        ASSERT_EQ (a.getNumChildren(), b.getNumChildren());

        for (int i = 0; i < a.getNumChildren(); ++i)
        {
            // A control without data gives an empty text on both sides, so the comparison also
            // holds for those.
            for (auto* name : { "type", "id", "data" })
                EXPECT_EQ (a.getChild (i).getProperty (name).toString(), b.getChild (i).getProperty (name).toString()) << name << i;

            // The panel at 4 is left out because unpacking rewrites its text with other white
            // space; it is compared by content below.
            if (i != 4)
            {
                EXPECT_EQ (a.getChild (i).getProperty ("value"), b.getChild (i).getProperty ("value")) << i;
            }
        }

        // An object value comes back as multi-line "JSON" text of the same content.
        const auto panel = b.getChild (4).getProperty ("value").toString();
        // The four letters have to be there before substring (4) cuts them off to leave JSON that
        // can be parsed.
        ASSERT_TRUE (panel.startsWith ("JSON"));
        EXPECT_EQ (juce::JSON::toString (juce::JSON::parse (panel.substring (4)), true), "{\"a\": [1, 2]}");

        // isEquivalentTo() compares types, properties and children all the way down. The operator
        // == would only tell whether both are the same shared tree.
        for (auto* name : { "Modules", "MidiAutomation", "MPEData" })
            EXPECT_TRUE (preset.getChildWithName (name).isEquivalentTo (back.getChildWithName (name))) << name;

        // The JSON has no key for this child, so it can only come from the preset passed as the
        // first argument.
        EXPECT_TRUE (back.getChildWithName ("CustomJSON").isValid());
        EXPECT_EQ (back.getProperty ("Version").toString(), "1.0.0");
    }
}

// A control's value the preset's reader would refuse (an object of 10,001
// properties) leaves the preset without a value, and the script hears why;
// a stored text that is refused reaches the script as nothing, with the
// reason. The text was written, and read back as nothing without a word.
TEST (PresetJson, AValueIsWrittenOnlyWhereItIsReadBack)
{
    // Has to exist before the conversions, as it collects what they report while it is in scope.
    ScriptingApi::ScopedSoftReportRecorder reports;
    auto* o = new juce::DynamicObject();
    // The var takes a reference to the object and keeps it alive, so o stays usable for filling it
    // below.
    const juce::var object (o);

    // Names n0 to n10000 are 10001 properties, one more than the limit in the message.
    for (int i = 0; i < 10001; ++i)
        o->setProperty ("n" + juce::String (i), i);

    const auto preset = makePreset();
    auto edited = PresetJson::presetToJson (preset, true);
    // Points to the object inside edited, so setting a property on it changes edited itself.
    auto* panel = edited["Content"][4].getDynamicObject();
    ASSERT_NE (panel, nullptr);
    ASSERT_EQ (panel->getProperty ("id").toString(), "Panel");
    panel->setProperty ("value", object);

    const auto back = PresetJson::presetFromJson (preset, edited, true);
    // The property is absent, not present with an empty value.
    EXPECT_FALSE (back.getChildWithName ("Content").getChild (4).hasProperty ("value"));
    EXPECT_EQ (reports.getReports(), juce::StringArray ("The value of \"Panel\" is saved as missing, the engine would not read it back: "
                                                        "The JSON text holds more than 10000 names in one object"));

    // Emptied so that the second half compares its own report alone.
    reports.clear();
    auto refused = makePreset();
    // getChild() returns a handle to the shared node, so this changes the tree in refused. The
    // exponent is what makes the number too large to read.
    refused.getChildWithName ("Content").getChild (4).setProperty ("value", "JSON{\"a\": 1e2147483648}", nullptr);
    EXPECT_TRUE (PresetJson::presetToJson (refused, true)["Content"][4]["value"].isVoid());
    EXPECT_EQ (reports.getReports(), juce::StringArray ("The stored value of \"Panel\" is not read: The JSON text holds a number too large to read"));
}

TEST (PresetJson, EditsReachTheLoadedTree)
{
    const auto preset = makePreset();
    auto json = PresetJson::presetToJson (preset, true);
    // This edit must have no effect: the version is taken from the preset.
    json.getDynamicObject()->setProperty ("version", "9.9.9");

    // Edits the array inside json. The reference is no longer valid once "Content" is replaced
    // further down.
    auto& content = *json["Content"].getArray();
    // The second point has two numbers only; its third is filled with 0, as the expected list 1,
    // 1, 0 shows.
    content.getReference (1).getDynamicObject()->setProperty ("data", juce::JSON::parse ("[[0, 0.5, 0.1], [1, 1]]"));
    // Takes out Steps, so four controls remain and Wave moves from position 3 to 2.
    content.remove (2);

    auto back = PresetJson::presetFromJson (preset, json, true);
    EXPECT_EQ (back.getProperty ("Version").toString(), "1.0.0");

    const auto c = back.getChildWithName ("Content");
    EXPECT_EQ (c.getNumChildren(), 4);
    EXPECT_EQ (c.getChild (1).getProperty ("data").toString(), encode ({ 0.0f, 0.5f, 0.1f, 1.0f, 1.0f, 0.0f }));
    EXPECT_EQ (c.getChild (2).getProperty ("id").toString(), "Wave");

    // "Content" that is no array loads no control values.
    json.getDynamicObject()->setProperty ("Content", "none");
    back = PresetJson::presetFromJson (preset, json, true);
    EXPECT_EQ (back.getChildWithName ("Content").getNumChildren(), 0);
    // The node and its own properties come from the preset; only its controls come from the JSON.
    EXPECT_EQ (back.getChildWithName ("Content").getProperty ("Processor").toString(), "Interface");

    // Missing keys give empty children; without an object the preset stays.
    back = PresetJson::presetFromJson (preset, juce::var (new juce::DynamicObject()), true);
    EXPECT_EQ (back.getChildWithName ("Modules").getNumChildren(), 0);
    // For ValueTree, == asks for the same shared tree, so the preset itself has to come back and
    // not a copy.
    EXPECT_TRUE (PresetJson::presetFromJson (preset, "text", true) == preset);
}

TEST (PresetJson, AHostStateTakesItsControlsFromTheInterfaceData)
{
    juce::ValueTree state ("ControlData");
    juce::ValueTree interfaceData ("InterfaceData");
    juce::ValueTree content ("Content");
    content.addChild (control ("ScriptButton", "B", 1), -1, nullptr);
    interfaceData.addChild (content, -1, nullptr);
    state.addChild (interfaceData, -1, nullptr);

    const auto json = PresetJson::presetToJson (state, true);
    // A state without a version reads as 0.0.0, while a "Preset" tree without one gives an empty
    // text.
    EXPECT_EQ (json["version"].toString(), "0.0.0");
    EXPECT_EQ (json["Content"][0]["id"].toString(), "B");
    EXPECT_EQ (PresetJson::presetToJson (juce::ValueTree ("Preset"), true)["version"].toString(), "");

    // A var shares its object, so this write reaches json although json is const.
    json["Content"][0].getDynamicObject()->setProperty ("value", 0);
    const auto back = PresetJson::presetFromJson (state, json, true);
    // The edited value goes back to the nested Content it was read from.
    EXPECT_EQ ((int) back.getChildWithName ("InterfaceData").getChildWithName ("Content").getChild (0).getProperty ("value"), 0);
}

TEST (PresetJson, GenericTreesKeepUniformChildrenAsAList)
{
    juce::ValueTree mixed ("Modules");
    juce::ValueTree a ("A"), a2 ("A"), b ("B");
    a.setProperty ("x", 1, nullptr);
    a2.setProperty ("x", 2, nullptr);
    b.setProperty ("y", 3, nullptr);
    mixed.addChild (a, -1, nullptr);
    mixed.addChild (b, -1, nullptr);
    mixed.addChild (a2, -1, nullptr);

    // Different types: each once, the last child of a type wins.
    const auto json = PresetJson::treeToJson (mixed);
    // Three children go in and two come out: x is 2 from the last A, and the first A with x 1 is
    // gone.
    EXPECT_EQ (juce::JSON::toString (json, true), "{\"A\": {\"x\": 2}, \"B\": {\"y\": 3}}");
    const auto back = PresetJson::treeFromJson (json, "Modules", false);
    EXPECT_EQ (back.getNumChildren(), 2);
    EXPECT_EQ ((int) back.getChildWithName ("A").getProperty ("x"), 2);

    // One empty child in a uniform list becomes a property holding an empty object.
    juce::ValueTree uniform ("List");
    // The node a already has a parent, and a ValueTree node can have only one, so a copy is added
    // here.
    uniform.addChild (a.createCopy(), -1, nullptr);
    uniform.addChild (juce::ValueTree ("A"), -1, nullptr);
    const auto u = PresetJson::treeToJson (uniform);
    EXPECT_EQ (juce::JSON::toString (u, true), "{\"A\": {}, \"ChildId\": \"A\", \"Children\": [{\"x\": 1}]}");

    const auto uBack = PresetJson::treeFromJson (u, "List", false);
    EXPECT_EQ (uBack.getNumChildren(), 1);
    // Going back, the empty child stays a property, so a list of two children returns with one
    // child and one property.
    EXPECT_TRUE (uBack.hasProperty ("A"));

    EXPECT_EQ (juce::JSON::toString (PresetJson::treeToJson ({}), true), "{}");
    EXPECT_EQ (PresetJson::treeFromJson (5, "X", false).getNumProperties(), 0);
    // An array under an ordinary key becomes a child whose type is that key.
    EXPECT_EQ (PresetJson::treeFromJson (juce::JSON::parse ("{\"L\": [1]}"), "X", false).getChild (0).getType().toString(), "L");
}

} // namespace
} // namespace taiv::test
