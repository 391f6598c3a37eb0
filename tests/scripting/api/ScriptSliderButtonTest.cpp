/*
 * Runs short scripts that make a knob "K" and a button "B", then checks the properties, values and
 * ranges the two components end up with. A test hands script text to the fixture, which runs it as
 * onInit. The outcome is read back either as JSON text through Globals.r or straight from the C++
 * component. Running onInit again or rebuilding the content may replace the components, so the
 * tests look them up by name after such a step instead of keeping a pointer. Misuse that a script
 * survives shows up in the fixture's reports, while a thrown script error shows up in the compile
 * result.
 */
#include "tests/scripting/api/ApiFixture.h"

namespace taiv::test
{
namespace
{

using Content = ScriptingApi::Content;

struct SliderFixture : public ApiFixture
{
    Content& content() { return *processor->getScriptingContent(); }
    // The cast gives null for a component of another type. The tests dereference the result
    // without a check, so a script that adds the knob has to run first.
    Content::ScriptSlider* slider (const char* name = "K")
    {
        return dynamic_cast<Content::ScriptSlider*> (content().getComponentWithName (name));
    }

    /** The JSON text of an expression after onInit made the knob "K" (and button "B") and ran the setup. */
    juce::String evaluate (const juce::String& setup, const juce::String& expression)
    {
        // The setup runs after both components exist and before the expression is read. It is
        // pasted in as it stands, so it must consist of complete statements, while the expression
        // must fit on the right of an assignment.
        runInit ("const k = Content.addKnob(\"K\", 0, 0);\nconst b = Content.addButton(\"B\", 0, 0);\n" + setup
                 + "\nGlobals.r = " + expression + ";");
        const auto r = global ("r");
        // The second argument keeps arrays on one line, which lets the expected texts be plain
        // strings such as "[128, 28]".
        return r.isUndefined() ? juce::String ("undefined") : juce::JSON::toString (r, true);
    }

    juce::var property (const char* id) { return slider()->getScriptObjectProperty (juce::Identifier (id)); }
};

TEST_F (SliderFixture, SliderIdsAndDefaultsFollowTheBaseIds)
{
    runInit ("Content.addKnob(\"K\", 0, 0);");
    const auto& ids = slider()->getPropertyIds();

    const char* own[] = { "mode", "style", "stepSize", "middlePosition", "suffix", "filmstripImage", "numStrips",
                          "isVertical", "scaleFactor", "mouseSensitivity", "dragDirection", "showValuePopup",
                          "showTextBox", "scrollWheel", "enableMidiLearn" };

    // The ids shared with other components fill places 0 to 26, and the slider's own 15 follow: 27
    // + 15 = 42. ASSERT ends the test on any other count, before the loop compares shifted places.
    ASSERT_EQ (ids.size(), 42);

    for (int i = 0; i < 15; ++i)
        EXPECT_EQ (ids[27 + i].toString(), juce::String (own[i])) << i;

    struct Case
    {
        const char* expression;
        const char* json;
    };

    // The texts pin the type as well as the number: a double prints with a decimal point and an
    // integer without, so min reads 0.0 while the width reads 128.
    const Case cases[] = {
        { "[k.get(\"mode\"), k.get(\"style\"), k.get(\"stepSize\"), k.get(\"middlePosition\")]",
          "[\"Linear\", \"Knob\", 0.01, -1.0]" },
        { "[k.get(\"suffix\"), k.get(\"filmstripImage\"), k.get(\"numStrips\")]", "[\"\", \"Use default skin\", 0]" },
        { "[k.get(\"min\"), k.get(\"max\"), k.get(\"defaultValue\"), k.getWidth(), k.getHeight()]",
          "[0.0, 1.0, 0.0, 128, 48]" },
        { "[k.get(\"dragDirection\"), k.get(\"showValuePopup\"), k.get(\"enableMidiLearn\")]",
          "[\"Diagonal\", \"No\", true]" },
        { "k.getAllProperties().indexOf(\"isPluginParameter\") != -1", "true" },
        // "mode" goes first, so a range given beside it stays.
    };

    for (const auto& c : cases)
        EXPECT_EQ (evaluate ("", c.expression), juce::String (c.json)) << c.expression;

    // The JSON names "max" first, yet min becomes 20.0. Had max been set before the mode, the
    // range would no longer be untouched and Frequency would have left min at 0.0, as the
    // k.set("max", 10) case of the next test shows. The 10000 prints without a point because it
    // stays the integer the script gave.
    EXPECT_EQ (evaluate ("Content.setPropertiesFromJSON(\"K\", {\"max\": 10000, \"mode\": \"Frequency\"});",
                         "[k.get(\"min\"), k.get(\"max\")]"),
               "[20.0, 10000]");
}

TEST_F (SliderFixture, ModesOfAnUntouchedSliderBringTheirRanges)
{
    struct Case
    {
        const char* mode;
        double min, max, step, middle;
        const char* suffix;
    };

    // Linear has the same min, max and step as a fresh knob, so its middle position of 0.5 instead
    // of -1.0 is what shows that the mode was applied. The middle need not be halfway: Frequency
    // has 1500, where halfway between 20 and 20000 would be 10010.
    const Case cases[] = {
        { "Frequency", 20.0, 20000.0, 1.0, 1500.0, " Hz" },
        { "Decibel", -100.0, 0.0, 0.1, -18.0, " dB" },
        { "Time", 0.0, 20000.0, 1.0, 1000.0, " ms" },
        { "TempoSync", 0.0, 18.0, 1.0, 9.0, "" },
        { "Linear", 0.0, 1.0, 0.01, 0.5, "" },
        { "Discrete", 0.0, 1.0, 1.0, 0.5, "" },
        { "Pan", -100.0, 100.0, 1.0, 0.0, "L" },
        { "NormalizedPercentage", 0.0, 1.0, 0.01, 0.5, "%" },
    };

    for (const auto& c : cases)
    {
        // Every mode gets its own onInit run, because a range left by the mode before could hide
        // what this one brings.
        runInit (juce::String ("const k = Content.addKnob(\"K\", 0, 0);\nk.setMode(\"") + c.mode + "\");");
        EXPECT_EQ (property ("mode").toString(), juce::String (c.mode));
        EXPECT_DOUBLE_EQ ((double) property ("min"), c.min) << c.mode;
        EXPECT_DOUBLE_EQ ((double) property ("max"), c.max) << c.mode;
        EXPECT_DOUBLE_EQ ((double) property ("stepSize"), c.step) << c.mode;
        EXPECT_NEAR ((double) property ("middlePosition"), c.middle, 1e-9) << c.mode;
        EXPECT_EQ (property ("suffix").toString(), juce::String (c.suffix)) << c.mode;
        EXPECT_EQ (slider()->getModeIndex(), Content::ScriptSlider::getModeNames().indexOf (c.mode));
    }

    // "frequency" is no mode: only the mode number falls back to Linear.
    runInit ("const k = Content.addKnob(\"K\", 0, 0);\nk.setMode(\"Decibel\");\nk.setMode(\"frequency\");");
    // The unknown name is not stored: the text and the range are still those of Decibel. After
    // such a call the mode number can't be worked out from the "mode" property.
    EXPECT_EQ (property ("mode").toString(), "Decibel");
    EXPECT_EQ ((double) property ("min"), -100.0);
    EXPECT_EQ (slider()->getModeIndex(), Content::ScriptSlider::Linear);

    // A script's own range stays when the mode changes.
    for (auto* setup : { "k.set(\"max\", 10);", "k.setRange(0, 10, 1);" })
    {
        // Either setup is enough to make the range the script's own. Frequency then changes the
        // mode text but brings none of its 20 to 20000, " Hz" or 1500, so the middle position
        // stays at -1, which means none.
        runInit (juce::String ("const k = Content.addKnob(\"K\", 0, 0);\n") + setup + "\nk.setMode(\"Frequency\");");
        EXPECT_EQ (property ("mode").toString(), "Frequency") << setup;
        EXPECT_EQ ((double) property ("min"), 0.0) << setup;
        EXPECT_EQ ((double) property ("max"), 10.0) << setup;
        EXPECT_EQ (property ("suffix").toString(), "") << setup;
        EXPECT_EQ ((double) property ("middlePosition"), -1.0) << setup;
    }

    // The mode may also come through set(); it rebuilds with the tree.
    runInit ("const k = Content.addKnob(\"K\", 0, 0);\nk.set(\"mode\", \"Time\");");
    EXPECT_EQ ((double) property ("max"), 20000.0);
    content().rebuildComponentsFromPropertyTree();
    // slider() looks the knob up again here, as the rebuild may have replaced the object used
    // above.
    EXPECT_EQ (slider()->getModeIndex(), Content::ScriptSlider::Time);
    EXPECT_EQ ((double) property ("max"), 20000.0);
}

TEST_F (SliderFixture, DefaultValueAndMiddlePositionStayInsideTheRange)
{
    struct Case
    {
        const char* setup;
        const char* expression;
        const char* json;
    };

    // A default value outside the range goes to an end of it: with 0 to 1, 2 gives 1.0 and -3
    // gives 0.0. When min is above max, the comparison with min comes first: for min 10 and max 0,
    // 5 is below min and gives 10.0, while 20 is not, but is above max and gives 0.0. A middle
    // position outside the range goes to the centre instead, so 2 gives 0.5. The exception is -1,
    // which is kept as "no middle position".
    const Case cases[] = {
        { "k.set(\"defaultValue\", 2);", "k.get(\"defaultValue\")", "1.0" },
        { "k.set(\"defaultValue\", 5);", "k.get(\"defaultValue\")", "1.0" },
        { "k.set(\"defaultValue\", -3);", "k.get(\"defaultValue\")", "0.0" },
        { "k.set(\"defaultValue\", 0.25);", "k.get(\"defaultValue\")", "0.25" },
        { "k.set(\"min\", 10); k.set(\"max\", 0); k.set(\"defaultValue\", 5);", "k.get(\"defaultValue\")", "10.0" },
        { "k.set(\"min\", 10); k.set(\"max\", 0); k.set(\"defaultValue\", 20);", "k.get(\"defaultValue\")", "0.0" },
        { "k.setMidPoint(2);", "k.get(\"middlePosition\")", "0.5" },
        { "k.setMidPoint(5);", "k.get(\"middlePosition\")", "0.5" },
        { "k.setMidPoint(0.25);", "k.get(\"middlePosition\")", "0.25" },
        { "k.setMidPoint(0.25); k.setMidPoint(-1);", "k.get(\"middlePosition\")", "-1.0" },
        { "k.set(\"min\", 1); k.set(\"max\", 0); k.setMidPoint(0.5);", "k.get(\"middlePosition\")", "1.0" },
        { "k.setStyle(\"Round\");", "k.get(\"style\")", "\"Round\"" },
        { "k.set(\"filmstripImage\", \"\");", "k.get(\"filmstripImage\")", "\"Use default skin\"" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (evaluate (c.setup, c.expression), juce::String (c.json)) << c.setup;

    runInit ("const k = Content.addKnob(\"K\", 0, 0);\nk.setStyle(\"Horizontal\");\nk.setStyle(\"Round\");");
    EXPECT_EQ (slider()->getStyleNumber(), 2);

    runInit ("const k = Content.addKnob(\"K\", 0, 0);\nk.set(\"defaultValue\", 0.75);");
    // 0.1 differs from both the default 0.75 and the lower end 0, so the value after the reset can
    // have come only from "defaultValue".
    slider()->setValue (0.1);
    slider()->resetValueToDefault();
    EXPECT_EQ ((double) slider()->getValue(), 0.75);
}

TEST_F (SliderFixture, NormalisedValuesNeedAMiddlePositionInsideTheRange)
{
    struct Case
    {
        const char* setup;
        // "value" is what getValue() gives after setValueNormalized(), and "backToNormalised" is
        // what getValueNormalized() then returns. Where the conversion is refused, "value" equals
        // "initial" and the way back gives 0.
        double initial, normalised, value, backToNormalised;
    };

    // Normalised 0.5 lands on the middle position, not halfway: -18 for Decibel, where halfway
    // would be -50. The last two cases are refused although a middle position was set: one has min
    // above max, the other has a step size of 0 even though 5 lies inside 0 to 10.
    const Case cases[] = {
        // A fresh slider has no middle position: nothing happens, 0 comes back.
        { "", 0.3, 0.5, 0.3, 0.0 },
        { "k.setMode(\"Linear\");", 0.0, 0.5, 0.5, 0.5 },
        { "k.setMode(\"Frequency\");", 0.0, 0.5, 1500.0, 0.5 },
        { "k.setMode(\"Frequency\");", 0.0, 0.0, 20.0, 0.0 },
        { "k.setMode(\"Frequency\");", 0.0, 1.0, 20000.0, 1.0 },
        { "k.setMode(\"Decibel\");", 0.0, 0.5, -18.0, 0.5 },
        { "k.set(\"min\", 1); k.set(\"max\", 0); k.setMidPoint(0.5);", 0.3, 0.5, 0.3, 0.0 },
        { "k.setRange(0, 10, 0); k.setMidPoint(5);", 2.0, 0.5, 2.0, 0.0 },
    };

    for (const auto& c : cases)
    {
        runInit (juce::String ("const k = Content.addKnob(\"K\", 0, 0);\n") + c.setup);
        slider()->setValue (c.initial);
        slider()->setValueNormalized (c.normalised);
        EXPECT_NEAR ((double) slider()->getValue(), c.value, 1e-6) << c.setup;
        EXPECT_NEAR (slider()->getValueNormalized(), c.backToNormalised, 1e-6) << c.setup;
    }
}

TEST_F (SliderFixture, TheRangeStyleKeepsTwoValuesAndOtherStylesRefuseThem)
{
    EXPECT_EQ (evaluate ("k.setStyle(\"Range\"); k.setMinValue(0.2); k.setMaxValue(0.6);",
                         "[k.contains(0.4), k.contains(0.7), k.getMinValue(), k.getMaxValue()]"),
               "[true, false, 0.2, 0.6]");
    EXPECT_TRUE (reports.getReports().isEmpty());
    EXPECT_EQ (slider()->getStyleNumber(), 9);

    auto exported = slider()->exportAsValueTree();
    EXPECT_EQ ((double) exported["rangeMin"], 0.2);
    EXPECT_EQ ((double) exported["rangeMax"], 0.6);

    // Without the two properties the restore goes to 0.0 and 1.0, not to the 0.2 and 0.6 the
    // slider held until now.
    exported.removeProperty ("rangeMin", nullptr);
    exported.removeProperty ("rangeMax", nullptr);
    slider()->restoreFromValueTree (exported);
    EXPECT_EQ (slider()->getRangeMinimum(), 0.0);
    EXPECT_EQ (slider()->getRangeMaximum(), 1.0);

    reports.clear();
    // No style is set here, so every call is refused. The refusals don't stop the script, as the
    // array still arrives: the getters give 0.0 and 1.0, and contains(0.5) is false although 0.5
    // lies between them. The reports follow the order of the calls, setters first.
    EXPECT_EQ (evaluate ("k.setMinValue(0.2); k.setMaxValue(0.6);", "[k.getMinValue(), k.getMaxValue(), k.contains(0.5)]"),
               "[0.0, 1.0, false]");
    EXPECT_EQ (reports.getReports(), juce::StringArray ({ "setMinValue() can only be called on sliders in 'Range' mode.",
                                                          "setMaxValue() can only be called on sliders in 'Range' mode.",
                                                          "getMinValue() can only be called on sliders in 'Range' mode.",
                                                          "getMaxValue() can only be called on sliders in 'Range' mode.",
                                                          "contains() can only be called on sliders in 'Range' mode." }));
    EXPECT_FALSE (slider()->exportAsValueTree().hasProperty ("rangeMin"));
}

TEST_F (SliderFixture, ButtonIdsDefaultsAndPopupData)
{
    runInit ("const b = Content.addButton(\"B\", 0, 0);");
    auto* b = dynamic_cast<Content::ScriptButton*> (content().getComponentWithName ("B"));
    ASSERT_NE (b, nullptr);

    const auto& ids = b->getPropertyIds();
    const char* own[] = { "filmstripImage", "numStrips", "isVertical", "scaleFactor", "radioGroup", "isMomentary",
                          "enableMidiLearn" };
    // 27 shared ids and 7 of the button's own make 34.
    ASSERT_EQ (ids.size(), 34);

    for (int i = 0; i < 7; ++i)
        EXPECT_EQ (ids[27 + i].toString(), juce::String (own[i])) << i;

    struct Case
    {
        const char* setup;
        const char* expression;
        const char* json;
    };

    // The defaults differ in type: "numStrips" is the text "2", and "isMomentary" is the number 0
    // rather than false. "min" and "max" are absent from the listed properties, hence the -1.
    // Popup data leaves the button's value at 0.0.
    const Case cases[] = {
        { "", "[b.get(\"numStrips\"), b.get(\"radioGroup\"), b.get(\"isMomentary\"), b.get(\"filmstripImage\")]",
          "[\"2\", 0, 0, \"\"]" },
        { "", "[b.getWidth(), b.getHeight()]", "[128, 28]" },
        { "", "[b.getAllProperties().indexOf(\"isPluginParameter\") != -1, b.getAllProperties().indexOf(\"min\"), "
              "b.getAllProperties().indexOf(\"max\")]",
          "[true, -1, -1]" },
        { "b.setPopupData({\"a\": 1}, [1, 2, 3, 4]);", "b.getValue()", "0.0" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (evaluate (c.setup, c.expression), juce::String (c.json)) << c.expression;

    // The runs above may have replaced the button, so the pointer from the start of the test is
    // fetched again.
    b = dynamic_cast<Content::ScriptButton*> (content().getComponentWithName ("B"));
    b->setPopupData (1, juce::Array<juce::var> { 1, 2, 3, 4 });
    EXPECT_EQ (b->getPopupPosition(), juce::Rectangle<float> (1.0f, 2.0f, 3.0f, 4.0f));

    // A bad position ends the script call; the data is kept.
    setCallback (JMP::onInit, "const b = Content.addButton(\"B\", 0, 0);\nb.setPopupData(5, [1, 2, 3]);\nGlobals.after = 1;");
    // compile() is called directly because its result is needed: this script has to fail, with the
    // position text in the message.
    const auto r = compile();
    EXPECT_TRUE (r.r.failed());
    EXPECT_TRUE (r.r.getErrorMessage().contains ("position must be an array with this structure: [x, y, w, h]"))
        << r.r.getErrorMessage();
    b = dynamic_cast<Content::ScriptButton*> (content().getComponentWithName ("B"));
    // The data is stored before the position is checked, so 5 is there although the call threw.
    EXPECT_EQ ((int) b->getPopupData(), 5);

    // The default goes straight into the property tree as a double. The reset cuts it to an
    // integer, so 1.7 gives 1, not 2.
    b->getPropertyTree().setProperty ("defaultValue", 1.7, nullptr);
    b->resetValueToDefault();
    EXPECT_TRUE (b->getValue().isInt());
    EXPECT_EQ ((int) b->getValue(), 1);
}

} // namespace
} // namespace taiv::test
