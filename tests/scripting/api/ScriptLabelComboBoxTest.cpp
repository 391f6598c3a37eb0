/*
 * Compiles short scripts that create a label and a combo box, then compares what the script reads
 * back, and what the C++ components hold, with fixed expectations. Many tests hand tables of
 * setup, expression and JSON text to the shared fixture, which compiles a new script for each row
 * and returns the result through a global. Others compile once and call the component directly,
 * for what can only happen after onInit: presets, resets, rebuilds and calls from outside a
 * callback. The last tests wrap components in host parameters, with a plug-in that does nothing as
 * their owner.
 */
#include "core/ids/EmbeddedFonts.h"
#include "scripting/interface_ui/ScriptedControlAudioParameter.h"
#include "tests/scripting/api/ApiFixture.h"

namespace taiv::test
{
namespace
{

using Content = ScriptingApi::Content;

/** Calls a component's script method from outside a callback, as a wrapper would. */
juce::var callMethod (Content::ScriptComponent& c, const char* name, juce::Array<juce::var> args = {})
{
    // findFunction fills both numbers by reference, and the slot then selects the function to
    // call. The number of arguments found is not compared with args, so a caller has to pass as
    // many as the script method takes. The check is an EXPECT because gtest's ASSERT macros can't
    // be used in a function that returns a value.
    int slot = -1, numArgs = -1;
    EXPECT_TRUE (c.findFunction (name, slot, numArgs)) << name;
    return c.callFunction (slot, args.getRawDataPointer(), args.size());
}

/** Label "L" and combo box "C" made in onInit after the setup; expressions give JSON. */
struct LabelComboFixture : public ApiFixture
{
    Content& content() { return *processor->getScriptingContent(); }

    // Looked up by name on each call instead of being cached, because each compile or rebuild
    // makes new components and an old pointer would no longer be the current one. The cast gives
    // null when the name belongs to another type of component.
    Content::ScriptLabel* label (const char* name = "L")
    {
        return dynamic_cast<Content::ScriptLabel*> (content().getComponentWithName (name));
    }

    Content::ScriptComboBox* comboBox (const char* name = "C")
    {
        return dynamic_cast<Content::ScriptComboBox*> (content().getComponentWithName (name));
    }

    // Places the setup between the creation of l and c and the assignment of the result, all in
    // one onInit. The setup "l.setValue(5);" with the expression "l.getValue()" ends in "Globals.r
    // = l.getValue();" and gives "\"L\"", quotes included, as the result is JSON.
    juce::String evaluate (const juce::String& setup, const juce::String& expression)
    {
        runInit ("const l = Content.addLabel(\"L\", 3, 4);\nconst c = Content.addComboBox(\"C\", 5, 6);\n" + setup
                 + "\nGlobals.r = " + expression + ";");
        const auto r = global ("r");
        // JSON has no undefined, so it gets a text of its own here; the second argument keeps
        // arrays and objects on one line, which the expected texts rely on.
        return r.isUndefined() ? juce::String ("undefined") : juce::JSON::toString (r, true);
    }

    // The JSON is compared as text, so number types count: a double prints as 13.0 and an integer
    // as 13, and a property that changes its type fails its row even if the number is equal.
    struct Case
    {
        const char* setup;
        const char* expression;
        const char* json;
    };

    // The array is taken by reference so that its length N is deduced. A row that fails does not
    // stop the ones after it, and the message names its setup and expression.
    template <size_t N>
    void expectCases (const Case (&cases)[N])
    {
        for (const auto& c : cases)
            EXPECT_EQ (evaluate (c.setup, c.expression), juce::String (c.json)) << c.setup << " => " << c.expression;
    }

    // Lists the ids from a given position on, in their order, so a test can pin the ids a
    // component adds without repeating the ones before them. A start past the end gives an empty
    // text.
    static juce::String idsFrom (const Content::ScriptComponent& c, int first)
    {
        juce::StringArray names;

        for (int i = first; i < c.getPropertyIds().size(); ++i)
            names.add (c.getPropertyIds()[i].toString());

        return names.joinIntoString (" ");
    }
};

//==============================================================================
TEST_F (LabelComboFixture, LabelIdsDefaultsAndHiddenProperties)
{
    runInit ("Content.addLabel(\"L\", 3, 4);");
    ASSERT_NE (label(), nullptr);
    EXPECT_EQ (idsFrom (*label(), 27), "fontName fontSize fontStyle alignment editable multiline");
    EXPECT_EQ (label()->getObjectName().toString(), "ScriptLabel");
    EXPECT_FALSE (label()->isAutomatable());

    // 4294967295 is 0xFFFFFFFF, opaque white as a positive number. The 28 in the last row follows
    // from the ids: 27 before the label's own, plus its 6, makes 33, and the five in the row above
    // it are left out.
    const Case cases[] = {
        { "", "[l.get(\"fontName\"), l.get(\"fontSize\"), l.get(\"fontStyle\"), l.get(\"alignment\")]",
          "[\"Arial\", 13.0, \"plain\", \"centred\"]" },
        { "", "[l.get(\"editable\"), l.get(\"multiline\"), l.get(\"saveInPreset\")]", "[true, false, false]" },
        { "", "[l.get(\"x\"), l.get(\"y\"), l.getWidth(), l.getHeight()]", "[3, 4, 128, 28]" },
        { "", "[l.get(\"text\"), l.getValue()]", "[\"L\", \"L\"]" },
        { "", "[l.get(\"bgColour\"), l.get(\"itemColour\"), l.get(\"textColour\")]", "[0, 0, 4294967295]" },
        { "", "l.getAllProperties().filter(function(p) { return [\"min\", \"max\", \"defaultValue\", "
              "\"automationID\", \"isPluginParameter\"].indexOf(p) != -1; })",
          "[]" },
        { "", "l.getAllProperties().length", "28" },
    };

    expectCases (cases);
}

TEST_F (LabelComboFixture, ALabelsValueIsItsText)
{
    // setValue accepts text only: 5, true and {} leave "L" in place, while the string "5" replaces
    // both the value and the "text" property.
    const Case cases[] = {
        { "l.setValue(5);", "[l.getValue(), l.get(\"text\")]", "[\"L\", \"L\"]" },
        { "l.setValue(true);", "l.getValue()", "\"L\"" },
        { "l.setValue({});", "l.getValue()", "\"L\"" },
        { "l.setValue(\"5\");", "[l.getValue(), l.get(\"text\")]", "[\"5\", \"5\"]" },
        { "l.set(\"text\", \"Gain\");", "[l.getValue(), l.get(\"text\")]", "[\"Gain\", \"Gain\"]" },
        // The base stores what it was given after the label took it as text.
        { "l.set(\"text\", 12);", "l.getValue()", "12" },
        { "l.set(\"defaultValue\", 3); l.setValue(\"x\");", "l.getValue()", "\"x\"" },
    };

    expectCases (cases);

    runInit ("const l = Content.addLabel(\"L\", 0, 0);\nl.set(\"defaultValue\", 3);\nl.setValue(\"Gain\");");
    label()->resetValueToDefault();
    EXPECT_EQ (label()->getValue().toString(), "") << "whatever defaultValue holds";
    // An empty var also turns into an empty text, so the type is checked on its own: a reset label
    // has to hold a string.
    EXPECT_TRUE (label()->getValue().isString());
}

TEST_F (LabelComboFixture, EditableOnlyChangesDuringOnInit)
{
    struct ClickCase
    {
        const char* setup;
        bool clickable;
    };

    // A click needs the label to be both editable and enabled, so either one switched off is
    // enough to refuse it. During onInit the last setEditable call wins.
    const ClickCase cases[] = {
        { "", true },
        { "l.setEditable(false);", false },
        { "l.set(\"enabled\", false);", false },
        { "l.setEditable(false); l.setEditable(true);", true },
    };

    for (const auto& c : cases)
    {
        runInit (juce::String ("const l = Content.addLabel(\"L\", 0, 0);\n") + c.setup);
        EXPECT_EQ (label()->isClickable(), c.clickable) << c.setup;
    }

    // Has to stand before the call below, which adds a report: it shows that setEditable during
    // onInit was accepted without one.
    EXPECT_TRUE (reports.getReports().isEmpty());

    runInit ("const l = Content.addLabel(\"L\", 0, 0);");
    // runInit has returned, so onInit is over. The call must leave the property and the click
    // state as they were and only report the reason.
    callMethod (*label(), "setEditable", { false });
    EXPECT_TRUE ((bool) label()->getScriptObjectProperty (juce::Identifier ("editable")));
    EXPECT_TRUE (label()->isClickable());
    EXPECT_EQ (reports.getReports(), juce::StringArray ("the editable state of a label can't be changed after onInit()"));
}

TEST_F (LabelComboFixture, LabelChoices)
{
    runInit ("Content.addLabel(\"L\", 0, 0);");

    const auto fonts = label()->getOptionsForProperty ("fontName");
    ASSERT_GE (fonts.size(), 3);
    EXPECT_EQ (juce::StringArray (fonts.begin(), 3), juce::StringArray ({ "Default", "Oxygen", "Source Code Pro" }));
    // The installed typefaces differ from machine to machine, so the expected number is worked out
    // from JUCE's own list instead of being written down.
    EXPECT_EQ (fonts.size(), 3 + juce::Font::findAllTypefaceNames().size());

    // The project's fonts come next, each name once: "Default" is taken already.
    juce::ValueTree custom ("CustomFonts");

    // All three entries carry the same font data, as only their ids matter to the list. "Default"
    // and the second "Brand" are dropped, which leaves one new name.
    for (auto* id : { "Brand", "Default", "Brand" })
    {
        juce::ValueTree font ("Font");
        font.setProperty ("Data", juce::var (juce::MemoryBlock (EmbeddedFonts::oxygenRegular,
                                                                 EmbeddedFonts::oxygenRegularSize)), nullptr);
        font.setProperty ("FontId", id, nullptr);
        custom.appendChild (font, nullptr);
    }

    mc.loadEmbeddedFonts (custom);
    const auto withCustom = label()->getOptionsForProperty ("fontName");
    EXPECT_EQ (juce::StringArray (withCustom.begin(), 4),
               juce::StringArray ({ "Default", "Oxygen", "Source Code Pro", "Brand" }));
    // The first list is a copy made before the fonts were loaded, so it still has the old number
    // of names to compare with.
    EXPECT_EQ (withCustom.size(), fonts.size() + 1);

    const auto styles = label()->getOptionsForProperty ("fontStyle");
    ASSERT_FALSE (styles.isEmpty());
    EXPECT_EQ (styles[styles.size() - 1], "Password");

    EXPECT_EQ (label()->getOptionsForProperty ("alignment").joinIntoString (" "),
               "left right top bottom centred centredTop centredBottom topLeft topRight bottomLeft bottomRight");
    EXPECT_EQ (label()->getOptionsForProperty ("macroControl")[0], "No MacroControl") << "the base answers the rest";
}

TEST_F (LabelComboFixture, ALabelsTextTravelsInPresetsOnlyWhenAsked)
{
    // Two labels differ only in saveInPreset: L keeps the default false, S is switched to true.
    // Each later check on S has its counterpart in L staying out of the tree.
    runInit ("Content.addLabel(\"L\", 0, 0);\nContent.addLabel(\"S\", 0, 0).set(\"saveInPreset\", true);");
    EXPECT_EQ (label ("S")->getValue().toString(), "") << "a saved label without a stored value starts empty";
    label()->setValue ("Hello");
    // The text looks like a number on purpose: a step that guessed the type from the text would
    // turn it into an integer, which the isString checks would show.
    label ("S")->setValue ("5");

    auto exported = content().exportAsValueTree();
    ASSERT_EQ (exported.getNumChildren(), 1) << "L keeps saveInPreset false";
    const auto control = exported.getChild (0);
    EXPECT_EQ (control["type"].toString(), "ScriptLabel");
    EXPECT_EQ (control["id"].toString(), "S");
    EXPECT_TRUE (control["value"].isString());
    EXPECT_EQ (control["value"].toString(), "5");

    // Through XML and back: the text "5" stays a text.
    auto restoredTree = juce::ValueTree::fromXml (*exported.createXml());
    // Changed before the restore, as otherwise the value would be "5" even if restoring did
    // nothing.
    label ("S")->setValue ("changed");
    content().restoreFromValueTree (restoredTree);
    EXPECT_TRUE (label ("S")->getValue().isString());
    EXPECT_EQ (label ("S")->getValue().toString(), "5");
    EXPECT_EQ (label()->getValue().toString(), "Hello") << "not saved, not touched";

    // A control without "value" empties the label, both ways of restoring.
    auto withoutValue = restoredTree.createCopy();
    // createCopy copies the children too, so restoredTree keeps its value while this tree loses
    // it.
    withoutValue.getChild (0).removeProperty ("value", nullptr);

    content().restoreFromValueTree (withoutValue);
    EXPECT_EQ (label ("S")->getValue().toString(), "");

    // Filled again, so that the second way of restoring has something to empty.
    label ("S")->setValue ("again");
    content().restoreControlValues (withoutValue);
    EXPECT_EQ (label ("S")->getValue().toString(), "");

    // No control at all: back to the empty text too.
    label ("S")->setValue ("again");
    content().restoreFromValueTree (juce::ValueTree ("Content"));
    EXPECT_EQ (label ("S")->getValue().toString(), "");
}

//==============================================================================
TEST_F (LabelComboFixture, ComboBoxIdsDefaultsAndHiddenProperties)
{
    runInit ("Content.addComboBox(\"C\", 5, 6);");
    ASSERT_NE (comboBox(), nullptr);
    EXPECT_EQ (idsFrom (*comboBox(), 27), "items fontName fontSize fontStyle enableMidiLearn");
    EXPECT_EQ (comboBox()->getObjectName().toString(), "ScriptComboBox");
    EXPECT_TRUE (comboBox()->isAutomatable());
    EXPECT_TRUE (comboBox()->getItemList().isEmpty());

    // Items count from 1, so a box without items has a min of 1 and a max of 0. Both stay readable
    // through get(), although getAllProperties() leaves them out.
    const Case cases[] = {
        { "", "[c.get(\"items\"), c.get(\"fontName\"), c.get(\"fontSize\"), c.get(\"fontStyle\"), c.get(\"enableMidiLearn\")]",
          "[\"\", \"Default\", 13.0, \"plain\", false]" },
        { "", "[c.get(\"x\"), c.get(\"y\"), c.getWidth(), c.getHeight()]", "[5, 6, 128, 32]" },
        { "", "[c.get(\"defaultValue\"), c.get(\"min\"), c.get(\"max\")]", "[1, 1.0, 0]" },
        { "", "[c.getAllProperties().indexOf(\"min\"), c.getAllProperties().indexOf(\"max\")]", "[-1, -1]" },
        { "", "c.getAllProperties().indexOf(\"isPluginParameter\") != -1", "true" },
    };

    expectCases (cases);
}

TEST_F (LabelComboFixture, ComboBoxItemsAndTheirCount)
{
    const auto longText = juce::String::repeatedString ("x", 200);

    // "max" follows the number of lines that are not blank: "A\n\nB\n " has two. addItem writes a
    // line break before each item, hence the leading one in "\nA\nB". getItemText cuts the value
    // to a whole number and counts from 1, so 2.7 gives "B", while 3 and -1 match no item and give
    // an empty text.
    const Case cases[] = {
        { "c.addItem(\"A\"); c.addItem(\"B\");", "[c.get(\"items\"), c.get(\"min\"), c.get(\"max\")]",
          "[\"\\nA\\nB\", 1.0, 2]" },
        { "c.set(\"items\", \"A\\n\\nB\\n \");", "c.get(\"max\")", "2" },
        { "c.set(\"items\", \"Low\\n\\nHigh\\n\");", "c.get(\"max\")", "2" },
        { "c.set(\"items\", \"1\\n2\\n3\");", "c.get(\"max\")", "3" },
        { "c.set(\"items\", \"A\\r\\nB\");", "c.get(\"max\")", "2" },
        { "c.set(\"items\", \"A\\nB\"); c.set(\"items\", \"\");", "c.get(\"max\")", "0" },
        { "c.set(\"items\", \"\\t\\n \\n\\f\");", "c.get(\"max\")", "0" },
        // addItem counts on from "max", not from the list.
        { "c.set(\"items\", \"A\\nB\"); c.set(\"max\", 5); c.addItem(\"C\");", "c.get(\"max\")", "6" },
        { "c.set(\"items\", \"A\\nB\");", "c.getItemText()", "\"\"" },
        { "c.set(\"items\", \"A\\nB\"); c.setValue(1);", "c.getItemText()", "\"A\"" },
        { "c.set(\"items\", \"A\\nB\"); c.setValue(2.7);", "c.getItemText()", "\"B\"" },
        { "c.set(\"items\", \"A\\nB\"); c.setValue(3);", "c.getItemText()", "\"\"" },
        { "c.set(\"items\", \"A\\nB\"); c.setValue(-1);", "c.getItemText()", "\"\"" },
        { "c.addItem(\"First\"); c.setValue(1);", "c.getItemText()", "\"First\"" },
    };

    expectCases (cases);

    runInit ("const c = Content.addComboBox(\"C\", 0, 0);\nc.set(\"items\", \"A\\n\\nB\\n \");");
    EXPECT_EQ (comboBox()->getItemList(), juce::StringArray ({ "A", "B" }));

    runInit ("const c = Content.addComboBox(\"C\", 0, 0);\nc.set(\"items\", \"A\\r\\nB\");");
    EXPECT_EQ (comboBox()->getItemList(), juce::StringArray ({ "A\r", "B" })) << "a carriage return stays with its line";

    // addItem keeps the first 128 characters of the 200 given.
    runInit ("const c = Content.addComboBox(\"C\", 0, 0);\nc.addItem(\"" + longText + "\");");
    EXPECT_EQ (comboBox()->getItemList(), juce::StringArray (longText.substring (0, 128)));

    // What a live list holds: the same items by the same rules, each shown
    // cut to the characters of its one line (of two bytes each here).
    const juce::String e (juce::CharPointer_UTF8 ("\xc3\xa9"));
    // Twice as many characters as a shown line holds. Each takes two bytes in UTF-8, so a cut
    // counted in bytes would end too early and fail the comparison below.
    const auto longItem = juce::String::repeatedString (e, 2 * maxShownLineCharacters);
    // Splits into an empty line, a space, the accented item, a tab, the long item, "K" and an
    // empty line. The four blank ones go and three items remain.
    comboBox()->setScriptObjectPropertyWithChangeMessage ("items", "\n \nAb" + e + "cd\r\n\t\n" + longItem + "\nK\n");
    juce::StringArray all;
    all.addArray ({ "Ab" + e + "cd\r", longItem, "K" });
    EXPECT_EQ (comboBox()->getItemList(), all);
    // The lines keep each item in full, as toArray shows; only getShownLine cuts. An index past
    // the last item, 3 here, gives an empty text.
    const auto lines = comboBox()->getItemLines();
    EXPECT_EQ (lines.toArray(), all);
    EXPECT_EQ (lines.getShownLine (0), "Ab" + e + "cd\r");
    EXPECT_EQ (lines.getShownLine (1), juce::String::repeatedString (e, maxShownLineCharacters));
    EXPECT_EQ (lines.getLine (3), juce::String());
}

TEST_F (LabelComboFixture, ComboBoxDefaultValueResetsAsAnInteger)
{
    runInit ("const c = Content.addComboBox(\"C\", 0, 0);\nc.set(\"defaultValue\", 2.9);");
    comboBox()->setValue (1);
    comboBox()->resetValueToDefault();
    // Casting 2.9 to int would give 2 as well, so only the type check shows that the reset itself
    // stored a whole number.
    EXPECT_TRUE (comboBox()->getValue().isInt());
    EXPECT_EQ ((int) comboBox()->getValue(), 2);
}

TEST_F (LabelComboFixture, ComboBoxItemsComeFirstAndSurviveARebuild)
{
    // The JSON names "max" before "items", but setting the items counts "max" anew, to 3 here.
    // Applied in the written order, the 7 would be overwritten.
    runInit ("const c = Content.addComboBox(\"C\", 0, 0);\n"
             "Content.setPropertiesFromJSON(\"C\", {\"max\": 7, \"items\": \"A\\nB\\nC\"});");
    EXPECT_EQ ((int) comboBox()->getScriptObjectProperty (ScriptingApi::maxId), 7) << "items went first, max after it";

    runInit ("const c = Content.addComboBox(\"C\", 0, 0);\nc.set(\"items\", \"A\\nB\\nC\");");
    // The rebuild makes a new combo box from the stored properties, so it is looked up again
    // below, and its max has to match the three items once more.
    content().rebuildComponentsFromPropertyTree();
    ASSERT_NE (comboBox(), nullptr);
    EXPECT_EQ ((int) comboBox()->getScriptObjectProperty (ScriptingApi::maxId), 3);
    EXPECT_EQ (comboBox()->getItemList().size(), 3);
}

TEST_F (LabelComboFixture, ComboBoxChoices)
{
    runInit ("Content.addComboBox(\"C\", 0, 0);\nContent.addLabel(\"L\", 0, 0);");

    const auto fonts = comboBox()->getOptionsForProperty ("fontName");
    EXPECT_EQ (fonts, label()->getOptionsForProperty ("fontName"));

    const auto styles = comboBox()->getOptionsForProperty ("fontStyle");
    EXPECT_FALSE (styles.contains ("Password"));
    EXPECT_EQ (styles, Content::ScriptLabel::getFontStyleChoices());

    // Each entry pairs a property index with a value. The last one has to be "items" without a
    // value.
    const auto links = comboBox()->getLinkProperties();
    ASSERT_FALSE (links.isEmpty());
    EXPECT_EQ (links.getLast().first, comboBox()->getPropertyIndex ("items"));
    EXPECT_TRUE (links.getLast().second.isUndefined());
}

/** The plug-in side of a host parameter: nothing but the processor interface. */
struct SilentPlugin : public juce::AudioProcessor
{
    const juce::String getName() const override { return "Silent"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};

TEST_F (LabelComboFixture, AHostParameterStepsThroughTheItemListOnly)
{
    // Hides the fixture's Case inside this test, so expectCases can't take these rows and the loop
    // below runs them itself.
    struct Case
    {
        const char* setup;
        int steps;
        const char* firstText;
    };

    // addItem's leading blank line and blank lines inside are no steps.
    const Case cases[] = {
        { "c.addItem(\"A\"); c.addItem(\"B\");", 2, "A" },
        { "c.set(\"items\", \"Low\\n\\nHigh\\n\");", 2, "Low" },
        { "c.set(\"items\", \"1\\n2\\n3\");", 3, "1" },
    };

    SilentPlugin plugin;

    for (const auto& c : cases)
    {
        runInit (juce::String ("const c = Content.addComboBox(\"C\", 0, 0);\n") + c.setup);
        // Made anew for each row and gone at its end, because the next runInit replaces the combo
        // box it refers to.
        ScriptedControlAudioParameter parameter (*comboBox(), plugin, processor, 0);
        EXPECT_EQ (parameter.getNumSteps(), c.steps) << c.setup;
        EXPECT_EQ (parameter.getNumSteps(), (int) comboBox()->getScriptObjectProperty (ScriptingApi::maxId)) << c.setup;
        // 0 is the low end of a host's normalised range and has to give the first real item, not
        // the blank line that addItem leaves in front. 100 is the longest text allowed.
        EXPECT_EQ (parameter.getText (0.0f, 100), juce::String (c.firstText)) << c.setup;
    }
}

TEST_F (LabelComboFixture, HostParametersTakeHostileNumbersAndTextsWithoutPassingThemOn)
{
    SilentPlugin plugin;
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();

    // Ranges a script set to numbers no parameter can hold.
    runInit ("const c = Content.addComboBox(\"C\", 0, 0);\nc.set(\"items\", \"A\\nB\");\n"
             "const s = Content.addKnob(\"S\", 0, 0);\ns.set(\"min\", -1e300);\ns.set(\"max\", 1e300);\n"
             "s.set(\"stepSize\", 1e-300);\ns.set(\"isPluginParameter\", true);\n"
             "const p = Content.addPanel(\"P\", 0, 0);\np.set(\"max\", 1e300);");

    ScriptedControlAudioParameter combo (*comboBox(), plugin, processor, 0);

    for (auto v : { nan, inf, -inf, 2.0f, -1.0f })
    {
        const auto text = combo.getText (v, 100);
        // Which item a number outside 0 to 1 ends at is left open; it only has to be one of the
        // list.
        EXPECT_TRUE (text == "A" || text == "B") << v;
    }

    auto* slider = content().getComponentWithName ("S");
    auto* panel = content().getComponentWithName ("P");
    ASSERT_NE (slider, nullptr);
    ASSERT_NE (panel, nullptr);
    ScriptedControlAudioParameter knob (*slider, plugin, processor, 1);
    ScriptedControlAudioParameter pad (*panel, plugin, processor, 2);

    // A range of 2e300 divided by a step of 1e-300 is more than a double can hold, so the number
    // of steps can't come from a plain division and cast.
    EXPECT_GE (knob.getNumSteps(), 0);
    EXPECT_GE (pad.getNumSteps(), 0);

    for (auto v : { nan, inf, -inf, 0.5f })
    {
        EXPECT_TRUE (knob.getText (v, 100).isNotEmpty()) << v;
        EXPECT_TRUE (pad.getText (v, 100).isNotEmpty()) << v;
    }

    // Texts typed into a host, read without JUCE's overflowing readers.
    for (auto* text : { "1e999999999999", "-99999999999999999999999", "nan", "", "12" })
    {
        // "1e999999999999" goes beyond the largest double and "nan" is no number, yet a host must
        // get a finite value for each.
        EXPECT_TRUE (std::isfinite (knob.getValueForText (text))) << text;
        EXPECT_TRUE (std::isfinite (pad.getValueForText (text))) << text;
    }
}

TEST_F (LabelComboFixture, ALabelTakesAMillionCharacters)
{
    // The text reaches the script through a global, so it does not have to be a literal a million
    // characters long in the source.
    mc.getGlobalVariableObject()->setProperty ("million", juce::String::repeatedString ("a", 1000000));
    runInit ("const l = Content.addLabel(\"L\", 0, 0);\nl.setValue(Globals.million);\nl.set(\"text\", Globals.million);\n"
             "Globals.n = l.getValue().length;");
    EXPECT_EQ (global ("n"), juce::var (1000000));

    // A recompile keeps it, as it keeps every label's text.
    ASSERT_TRUE (compile().r.wasOk());
    ASSERT_NE (label(), nullptr);
    EXPECT_EQ (label()->getValue().toString().length(), 1000000);
}

} // namespace
} // namespace taiv::test
