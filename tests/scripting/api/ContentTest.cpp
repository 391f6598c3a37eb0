/*
 * Checks the object that holds a script's interface: its size rules, component lookups, adding
 * components, shared defaults, and rebuilding components from a property tree. Script text goes in
 * through runInit, and results come back through properties of Globals that global() reads. Tests
 * then ask the same object directly through content(), and calls made there, with onInit over,
 * show what is refused from then on. Soft errors gather in reports, and tables of cases share one
 * fixture, so sizes and reports are set back by hand before a case that compares them.
 */
#include "tests/scripting/api/ApiFixture.h"

#include "scripting/api/ComplexDataScriptComponent.h"
#include "scripting/api/ScriptPanel.h"

#include <thread>
#include <tuple>

namespace taiv::test
{
namespace
{

using Content = ScriptingApi::Content;

struct ContentFixture : public ApiFixture
{
    // Asks the processor again on each call instead of keeping a reference, so tests can use it
    // across compiles. The pointer is not checked, so the processor must have a content.
    Content& content() { return *processor->getScriptingContent(); }
};

TEST_F (ContentFixture, ANewContentIsSmallAndEmptyAndItsDispatcherWaitsForTheFrontInterface)
{
    EXPECT_EQ (content().width, 600);
    EXPECT_EQ (content().height, 50);
    EXPECT_EQ (content().getNumComponents(), 0);
    EXPECT_FALSE (content().getUpdateDispatcher().isTimerRunning());

    // The dispatcher's timer is off until a script makes this the front interface; this call sets
    // the size and starts the timer together.
    runInit ("Content.makeFrontInterface(700, 300);");
    EXPECT_EQ (content().width, 700);
    EXPECT_EQ (content().height, 300);
    EXPECT_TRUE (content().getUpdateDispatcher().isTimerRunning());
    // In milliseconds, so about 33 ticks a second.
    EXPECT_EQ (content().getUpdateDispatcher().getTimerInterval(), 30);
    EXPECT_TRUE (processor->isFront());

    // No limit and no onInit check for the front interface size.
    content().makeFrontInterface (2000, 1500);
    // 2000 is above the 1280 that setWidth accepts, and the call came from C++ after the compile
    // had ended.
    EXPECT_EQ (content().width, 2000);

    // Takes no size of its own: the result is 1024 by 768 whatever was set before.
    runInit ("Content.makeFullScreenInterface();");
    EXPECT_EQ (content().width, 1024);
    EXPECT_EQ (content().height, 768);
}

TEST_F (ContentFixture, TheSizeIsLimitedAndFixedAfterOnInit)
{
    // A case gives both dimensions after the script has run, so a setter that touched the wrong
    // one would fail too. An empty report text stands for no report.
    struct Case
    {
        const char* code;
        int width, height;
        const char* report;
    };

    // The limits are inclusive, and a size above them is refused, not clamped: 800 is taken, while
    // 801 leaves the height at 50 and adds a report. No lower limit exists, so -5 is stored as it
    // is.
    const Case cases[] = {
        { "Content.setHeight(800);", 600, 800, "" },
        { "Content.setHeight(801);", 600, 50, "Go easy on the height! (800px is enough)" },
        { "Content.setHeight(-5);", 600, -5, "" },
        { "Content.setWidth(1280);", 1280, 50, "" },
        { "Content.setWidth(1281);", 600, 50, "Go easy on the width! (1280px is enough)" },
    };

    for (const auto& c : cases)
    {
        // A refused call keeps the size it finds. Without this reset the 801 case would find the
        // 800 of the case before it instead of 50.
        content().width = 600;
        content().height = 50;
        reports.clear();
        runInit (c.code);
        EXPECT_EQ (content().width, c.width) << c.code;
        EXPECT_EQ (content().height, c.height) << c.code;
        EXPECT_EQ (reports.getReports().joinIntoString ("|"), juce::String (c.report)) << c.code;
    }

    // 100 is within both limits, so only the onInit check can refuse these calls. The size is
    // still 600 by 50 because the last case, 1281, was refused as well.
    reports.clear();
    content().setHeight (100);
    content().setWidth (100);
    EXPECT_EQ (content().height, 50);
    EXPECT_EQ (content().width, 600);
    EXPECT_EQ (reports.getReports(), juce::StringArray ({ "the height can't be changed after onInit()",
                                                          "the width can't be changed after onInit()" }));
}

TEST_F (ContentFixture, HostileSizesPositionsAndPatterns)
{
    // The first three evaluate to NaN, infinity and minus infinity. The next two are finite but
    // far outside int, and the last two lie just one beyond its highest and lowest value.
    const char* hostile[] = { "Math.sqrt(-1)", "1.0 / 0.0", "Math.log(0)", "1e300", "-1e300", "2147483648", "-2147483649" };
    const juce::String tooHigh ("Go easy on the height! (800px is enough)"), tooWide ("Go easy on the width! (1280px is enough)");

    // What is no finite number is refused as a size above the limit; there is
    // no lower one.
    for (auto* number : hostile)
    {
        const auto value = juce::String (number);
        // Judged by the text, not the value: Math.log(0) is minus infinity, but its text has no
        // leading minus, and it is refused like the other numbers that are not finite. The texts
        // with a minus are all finite.
        const auto refused = ! value.startsWith ("-");

        for (auto* method : { "setHeight", "setWidth" })
        {
            content().width = 600;
            content().height = 50;
            reports.clear();
            runInit (juce::String ("Content.") + method + "(" + number + ");");
            const auto isHeight = juce::String (method) == "setHeight";
            const auto& size = isHeight ? content().height : content().width;

            if (refused)
            {
                EXPECT_EQ (size, isHeight ? 50 : 600) << method << " " << number;
                EXPECT_EQ (reports.getReports().joinIntoString ("|"), isHeight ? tooHigh : tooWide) << method << " " << number;
            }
            else
            {
                // Too low a number is stored as the lowest int, with no report: -2147483649 and
                // -1e300 both end as -2147483648.
                EXPECT_EQ (size, std::numeric_limits<int>::min()) << method << " " << number;
                EXPECT_TRUE (reports.getReports().isEmpty()) << method << " " << number;
            }
        }

        // The front interface keeps its size for what is no number.
        runInit (juce::String ("Content.makeFrontInterface(700, 300);\nContent.makeFrontInterface(") + number + ", " + number + ");");
        // Here a large number is clamped where the setters refuse it: 1e300 gives the highest int
        // and -1e300 the lowest. The three expressions that are not finite leave the 700 that the
        // first call in the same script has set.
        const auto finite = value != "Math.sqrt(-1)" && ! value.contains ("/") && value != "Math.log(0)";
        EXPECT_EQ (content().width, finite ? (value.startsWith ("-") ? std::numeric_limits<int>::min() : std::numeric_limits<int>::max()) : 700) << number;

        // Positions are clamped; what is no number is 0.
        runInit (juce::String ("const k = Content.addKnob(\"K\", ") + number + ", " + number + ");\n"
                 "Globals.x = k.get(\"x\");\nGlobals.w = k.getWidth();");
        // Only the kind of value is checked in this loop: a position may be an int or a double, a
        // width must be an int. Exact results for geometry set later follow below.
        EXPECT_TRUE (global ("x").isInt() || global ("x").isDouble()) << number;
        EXPECT_TRUE (global ("w").isInt()) << number;
    }

    // Geometry set afterwards is kept within 2^24 pixels; fractions stay.
    runInit ("const k = Content.addKnob(\"K\", 0, 0);\nk.set(\"x\", Math.sqrt(-1));\nk.set(\"width\", 1e300);\n"
             "k.set(\"height\", -1e300);\nk.set(\"y\", 10.5);\n"
             "Globals.g = [k.get(\"x\"), k.get(\"width\"), k.get(\"height\"), k.get(\"y\")];");
    // In order: the NaN reads as 0, 1e300 and -1e300 stop at the two ends, and 10.5 shows that the
    // clamp does not round to whole pixels.
    EXPECT_EQ (juce::JSON::toString (global ("g"), true), "[0, 16777216, -16777216, 10.5]");

    // A million characters as the pattern would exhaust the library's compiler.
    mc.getGlobalVariableObject()->setProperty ("million", juce::String::repeatedString ("a", 1000000));
    // The long text travels through Globals, which keeps it out of the script source. It gives an
    // empty list without stopping the script, so the short pattern on the next line still runs and
    // finds the knob.
    runInit ("Content.addKnob(\"aaa\", 0, 0);\nGlobals.all = Content.getAllComponents(Globals.million).length;\n"
             "Globals.some = Content.getAllComponents(\"a+\").length;");
    EXPECT_EQ (global ("all"), juce::var (0));
    EXPECT_EQ (global ("some"), juce::var (1));
}

TEST_F (ContentFixture, LookupsFindExactNamesAndPatterns)
{
    struct Case
    {
        const char* expression;
        const char* json;
        const char* report;
    };

    // Put in front of each case's expression. The components are added in the order in which the
    // lists are expected, and names() turns a list of components into their ids so that it can be
    // compared as JSON.
    const juce::String init = "const k1 = Content.addKnob(\"Knob1\", 0, 0);\n"
                              "const k2 = Content.addKnob(\"Knob2\", 0, 0);\n"
                              "const b = Content.addButton(\"MyKnob\", 0, 0);\n"
                              "function names(list) { var found = []; for (c in list) found.push(c.get(\"id\")); return found; }\n";

    // Exact lookups respect case, so knob2 is not Knob2, and an unknown name is reported; a wrong
    // number of arguments gives undefined without a report. Patterns may match any part of a name:
    // 2$ finds Knob2, while ^Knob leaves out MyKnob. A malformed pattern such as [ gives an empty
    // list, also without a report.
    const Case cases[] = {
        { "Content.getComponent(\"Knob2\") == k2", "true", "" },
        { "Content.getComponent(\"knob2\")", "undefined", "Component with name knob2 wasn't found." },
        { "Content.getComponent()", "undefined", "" },
        { "Content.getComponent(\"a\", \"b\")", "undefined", "" },
        { "names(Content.getAllComponents(\".\"))", "[\"Knob1\", \"Knob2\", \"MyKnob\"]", "" },
        { "names(Content.getAllComponents(\"^Knob\"))", "[\"Knob1\", \"Knob2\"]", "" },
        { "names(Content.getAllComponents(\"2$\"))", "[\"Knob2\"]", "" },
        { "names(Content.getAllComponents(\"[\"))", "[]", "" },
        { "names(Content.getAllComponents(\"(unclosed\"))", "[]", "" },
    };

    for (const auto& c : cases)
    {
        reports.clear();
        runInit (init + "Globals.r = " + c.expression + ";");
        const auto r = global ("r");
        EXPECT_EQ (r.isUndefined() ? juce::String ("undefined") : juce::JSON::toString (r, true), juce::String (c.json))
            << c.expression;
        EXPECT_EQ (reports.getReports().joinIntoString ("|"), juce::String (c.report)) << c.expression;
    }
}

TEST_F (ContentFixture, ClearRemovesTheMethodsButNotTheComponents)
{
    // Uses compileWith because the script is meant to fail. The last call breaks it: clear() has
    // taken getComponent off the Content object by then, while the knob added before it stays and
    // is counted below.
    const auto r = compileWith ("Content.addKnob(\"Knob\", 0, 0);\nContent.clear();\nContent.getComponent(\"Knob\");");
    EXPECT_TRUE (r.r.failed());
    EXPECT_EQ (content().getNumComponents(), 1);
}

TEST_F (ContentFixture, AddingCreatesOnceMovesAndRefusesAfterOnInit)
{
    // Adding a name again with the same type returns the existing component, and with another type
    // returns nothing. Without a position, a component starts at 0, 0.
    runInit ("const a = Content.addKnob(\"A\", 5, 5);\n"
             "Globals.same = a == Content.addKnob(\"A\", 5, 5);\n"
             "Globals.button = Content.addButton(\"A\", 0, 0);\n"
             "const single = Content.addKnob(\"Single\");\n"
             "Globals.single = [single.get(\"x\"), single.get(\"y\")];\n");

    EXPECT_TRUE ((bool) global ("same"));
    EXPECT_TRUE (global ("button").isVoid());
    EXPECT_EQ (juce::JSON::toString (global ("single"), true), "[0, 0]");
    ASSERT_EQ (content().getNumComponents(), 2);

    auto* a = content().getComponent (0);
    EXPECT_EQ (a->getObjectName().toString(), "ScriptSlider");
    // A was added at 5, 5. The button call returned nothing because a slider holds that name, yet
    // its 0, 0 still reached the existing slider.
    EXPECT_EQ ((int) a->getScriptObjectProperty (juce::Identifier ("x")), 0) << "the refused button moved it";
    // One tree child for each component, so the refused button left no node behind either.
    EXPECT_EQ (content().getPropertyTree().getNumChildren(), 2);
    // A name taken by another type is refused without a report; a script can tell only from the
    // missing return value.
    EXPECT_TRUE (reports.getReports().isEmpty());

    // The name is new and the type is known, so the end of onInit is the only ground for refusing
    // it. This refusal does make a report.
    EXPECT_EQ (content().addComponent ("ScriptSlider", "Late", 0, 0), nullptr);
    EXPECT_EQ (reports.getReports(), juce::StringArray ("Tried to add a component after onInit()"));
    EXPECT_EQ (content().getNumComponents(), 2);
}

TEST_F (ContentFixture, NumericPropertiesFromTextBecomeSanitisedNumbers)
{
    juce::ValueTree root ("ContentProperties"), child ("Component"), grandChild ("Component");
    child.setProperty ("x", "12", nullptr);
    child.setProperty ("alpha", "0.1", nullptr);
    child.setProperty ("text", "12", nullptr);
    grandChild.setProperty ("min", "1e-40", nullptr);
    grandChild.setProperty ("max", std::numeric_limits<double>::infinity(), nullptr);
    grandChild.setProperty ("width", "NaNs", nullptr);
    child.appendChild (grandChild, nullptr);
    root.appendChild (child, nullptr);

    // Works in place and reaches nested nodes. A juce::ValueTree refers to shared data, so child
    // and grandChild show the changes made through root.
    Content::sanitiseNumericProperties (root);

    EXPECT_TRUE (child["x"].isDouble());
    EXPECT_EQ ((double) child["x"], 12.0);
    // The text passes through a float before it is stored as a double: (double) 0.1f is about
    // 0.1000000015, and a comparison with plain 0.1 would fail.
    EXPECT_EQ ((double) child["alpha"], (double) 0.1f);
    // Not a numeric property, so its 12 stays a string although it would parse.
    EXPECT_TRUE (child["text"].isString());
    // 1e-40 is below the smallest normal float, about 1.2e-38, and becomes 0, as do the infinity
    // and the text without a number below.
    EXPECT_EQ ((double) grandChild["min"], 0.0);
    EXPECT_EQ ((double) grandChild["max"], 0.0);
    EXPECT_EQ ((double) grandChild["width"], 0.0);
}

TEST_F (ContentFixture, ComponentsOfATypeShareTheirIdsAndDefaultsAndReadTheirOwn)
{
    struct Case
    {
        const char* method;
        const char* type;
    };

    // The type name is also the stem of the component names, as in ScriptSlider1 and
    // ScriptSlider2.
    const Case cases[] = {
        { "addKnob", "ScriptSlider" },       { "addButton", "ScriptButton" },
        { "addLabel", "ScriptLabel" },       { "addComboBox", "ScriptComboBox" },
        { "addImage", "ScriptImage" },       { "addPanel", "ScriptPanel" },
        { "addViewport", "ScriptedViewport" }, { "addFloatingTile", "ScriptFloatingTile" },
        { "addTable", "ScriptTable" },       { "addSliderPack", "ScriptSliderPack" },
        { "addAudioWaveform", "ScriptAudioWaveform" },
    };

    juce::String code;

    for (const auto& c : cases)
        code << "Content." << c.method << "(\"" << c.type << "1\", 10, 20);\n"
             << "Content." << c.method << "(\"" << c.type << "2\", 30, 40);\n"
             << "Content.getComponent(\"" << c.type << "2\").set(\"tooltip\", \"own\");\n";

    // One script makes all 22 components, so the two of a type exist side by side when they are
    // compared.
    runInit (code);

    for (const auto& c : cases)
    {
        auto* first = content().getComponentWithName (juce::String (c.type) + "1");
        auto* second = content().getComponentWithName (juce::String (c.type) + "2");
        ASSERT_NE (first, nullptr) << c.type;
        ASSERT_NE (second, nullptr) << c.type;

        EXPECT_TRUE (first->sharesProperties()) << c.type;
        EXPECT_TRUE (second->sharesProperties()) << c.type;
        // Compares addresses, not contents: both components must hand out the very same list.
        EXPECT_EQ (&first->getPropertyIds(), &second->getPropertyIds()) << c.type;

        // Each reads its own name, position and script-set values.
        EXPECT_EQ (second->getDefaultValue ("text").toString(), juce::String (c.type) + "2") << c.type;
        EXPECT_EQ ((int) second->getScriptObjectProperty (juce::Identifier ("x")), 30) << c.type;
        EXPECT_EQ ((int) second->getScriptObjectProperty (juce::Identifier ("y")), 40) << c.type;
        EXPECT_EQ ((int) first->getScriptObjectProperty (juce::Identifier ("x")), 10) << c.type;
        // Only the second component was given a tooltip. If set() wrote into the shared defaults,
        // the first one would read "own" too.
        EXPECT_EQ (second->getScriptObjectProperty (juce::Identifier ("tooltip")).toString(), "own") << c.type;
        EXPECT_EQ (first->getScriptObjectProperty (juce::Identifier ("tooltip")).toString(), "") << c.type;

    }
}

TEST_F (ContentFixture, AComponentReadsTheSameDefaultsBeforeAndAfterSharingThem)
{
    using SC = Content::ScriptComponent;
    using Make = SC* (*) (Content&, const juce::Identifier&, int, int);

    // Built with their constructors, because components added by a script already share their
    // properties and this test needs the state before that.
    const std::pair<const char*, Make> types[] = {
        { "slider", [] (Content& c, const juce::Identifier& n, int x, int y) -> SC* { return new Content::ScriptSlider (c, n, x, y); } },
        { "button", [] (Content& c, const juce::Identifier& n, int x, int y) -> SC* { return new Content::ScriptButton (c, n, x, y); } },
        { "label", [] (Content& c, const juce::Identifier& n, int x, int y) -> SC* { return new Content::ScriptLabel (c, n, x, y); } },
        { "combo box", [] (Content& c, const juce::Identifier& n, int x, int y) -> SC* { return new Content::ScriptComboBox (c, n, x, y); } },
        { "image", [] (Content& c, const juce::Identifier& n, int x, int y) -> SC* { return new Content::ScriptImage (c, n, x, y); } },
        { "panel", [] (Content& c, const juce::Identifier& n, int x, int y) -> SC* { return new Content::ScriptPanel (c, n, x, y); } },
        { "table", [] (Content& c, const juce::Identifier& n, int x, int y) -> SC* { return new Content::ScriptTable (c, n, x, y); } },
        { "slider pack", [] (Content& c, const juce::Identifier& n, int x, int y) -> SC* { return new Content::ScriptSliderPack (c, n, x, y); } },
        { "waveform", [] (Content& c, const juce::Identifier& n, int x, int y) -> SC* { return new Content::ScriptAudioWaveform (c, n, x, y); } },
    };

    // Reads every property by index, by id and as its default. Each property therefore fills three
    // neighbouring places in the result, which the message in the comparison below relies on.
    auto readAll = [] (SC& c)
    {
        juce::Array<juce::var> values;

        for (int i = 0; i < c.getPropertyIds().size(); ++i)
        {
            const auto id = c.getPropertyIds()[i];
            values.add (c.getScriptObjectProperty (i));
            values.add (c.getScriptObjectProperty (id));
            values.add (c.getDefaultValue (id));
        }

        return values;
    };

    for (const auto& [name, make] : types)
    {
        // Two names and positions for each type, so that a value belonging to one component shows
        // as a difference if it is read from the shared defaults instead.
        for (const auto& [componentName, x, y] : { std::tuple ("One", 10, 20), std::tuple ("Two", 300, 400) })
        {
            juce::ReferenceCountedObjectPtr<SC> c (make (content(), juce::String (name) + componentName, x, y));
            ASSERT_FALSE (c->sharesProperties()) << name;

            // A copy, not a reference: a reference could follow the component to the shared list,
            // and the later check would compare that list with itself.
            const auto ids = c->getPropertyIds();
            const auto before = readAll (*c);

            c->shareProperties();
            EXPECT_TRUE (c->sharesProperties()) << name;
            EXPECT_EQ (c->getPropertyIds(), ids) << name;

            const auto after = readAll (*c);
            ASSERT_EQ (after.size(), before.size()) << name;

            // Equality of juce::var converts between kinds, so an int 1 equals a double 1.0; the
            // type check catches a default that changed its kind. In the message, value 7 belongs
            // to property 7 / 3 = 2.
            for (int i = 0; i < before.size(); ++i)
                EXPECT_TRUE (before[i].hasSameTypeAs (after[i]) && before[i] == after[i])
                    << name << " " << componentName << " " << ids[i / 3].toString();
        }
    }
}

TEST_F (ContentFixture, TheScriptMethodsAreRegisteredInOrder)
{
    juce::StringArray names;

    // The property set keeps the order of registration. Entries that are not methods are passed
    // over.
    for (const auto& nv : content().getProperties())
        if (nv.value.isMethod())
            names.add (nv.name.toString());

    // Compared as one text, so a method that is added, missing or moved fails here, and the list
    // has to change along with the registration.
    EXPECT_EQ (names.joinIntoString (" "),
               "addButton addKnob addLabel addComboBox addTable addImage addViewport addPanel addAudioWaveform "
               "addSliderPack addFloatingTile setContentTooltip setToolbarProperties setHeight setWidth "
               "createScreenshot addVisualGuide makeFrontInterface makeFullScreenInterface setName getComponent "
               "getAllComponents setPropertiesFromJSON setValuePopupData storeAllControlsAsPreset "
               "restoreAllControlsFromPreset setUseHighResolutionForPanels setColour clear createPath createShader "
               "createMarkdownRenderer getScreenBounds getCurrentTooltip createLocalLookAndFeel isMouseDown "
               "getComponentUnderMouse");
}

TEST_F (ContentFixture, ARebuildCreatesTheKnownTypesFromTheTreeAndKeepsTheValues)
{
    auto component = [] (const char* type, const char* id)
    {
        juce::ValueTree c ("Component");
        c.setProperty ("type", type, nullptr);
        c.setProperty ("id", id, nullptr);
        c.setProperty ("x", 10, nullptr);
        c.setProperty ("y", 20, nullptr);
        return c;
    };

    juce::ValueTree root ("ContentProperties");
    auto slider = component ("ScriptSlider", "Knob");
    // An unknown type drops its whole branch: Inner is not made although ScriptLabel is a known
    // type. Of the five nodes in the tree, three become components.
    auto unknown = component ("ScriptNothing", "Unknown");
    unknown.appendChild (component ("ScriptLabel", "Inner"), nullptr);
    auto button = component ("ScriptButton", "Button");
    button.appendChild (component ("ScriptSlider", "Child"), nullptr);
    slider.setProperty ("text", "Gain", nullptr);
    root.appendChild (slider, nullptr);
    root.appendChild (unknown, nullptr);
    root.appendChild (button, nullptr);

    content().setPropertyTree (root, true);

    ASSERT_EQ (content().getNumComponents(), 3);
    EXPECT_EQ (content().getComponent (0)->getName().toString(), "Knob");
    EXPECT_EQ (content().getComponent (1)->getName().toString(), "Button");
    EXPECT_EQ (content().getComponent (2)->getName().toString(), "Child");
    EXPECT_EQ (content().getComponent (0)->getScriptObjectProperty (juce::Identifier ("text")).toString(), "Gain");
    // The node of Child was given no parentComponent; its place inside the button's node supplies
    // it.
    EXPECT_EQ (content().getComponent (2)->getScriptObjectProperty (juce::Identifier ("parentComponent")).toString(),
               "Button");
    EXPECT_EQ (content().getComponent (2)->getParentScriptComponent(), content().getComponent (1));

    // The tree was given no value for the knob, so 0.75 is set on the component and has to outlast
    // the rebuild. Components are looked up again afterwards, not kept as pointers across it.
    content().getComponent (0)->setValue (0.75);
    content().rebuildComponentsFromPropertyTree();
    ASSERT_EQ (content().getNumComponents(), 3);
    EXPECT_DOUBLE_EQ ((double) content().getComponent (0)->getValue(), 0.75);
}

TEST_F (ContentFixture, ARebuildOfANestedComponentThatNamesAnotherParentMakesEachComponentOnce)
{
    // Without a parent the property is left out, and the place in the tree alone says where the
    // component belongs.
    auto component = [] (const char* type, const char* id, const char* parent = nullptr)
    {
        juce::ValueTree c ("Component");
        c.setProperty ("type", type, nullptr);
        c.setProperty ("id", id, nullptr);

        if (parent != nullptr)
            c.setProperty ("parentComponent", parent, nullptr);

        return c;
    };

    // A stored tree whose nested children name the other panel: the walk
    // moves them out of the child array it is inside, ahead of it and behind.
    juce::ValueTree root ("ContentProperties");
    auto first = component ("ScriptPanel", "First");
    auto second = component ("ScriptPanel", "Second");

    // A, B and C lie inside Second but name First, and D below is the reverse, so children have to
    // move in both directions during one walk.
    for (auto* id : { "A", "B", "C" })
        second.appendChild (component ("ScriptButton", id, "First"), nullptr);

    first.appendChild (component ("ScriptSlider", "D", "Second"), nullptr);
    root.appendChild (first, nullptr);
    root.appendChild (second, nullptr);

    content().setPropertyTree (root, true);

    juce::StringArray names;

    for (int i = 0; i < content().getNumComponents(); ++i)
        names.add (content().getComponent (i)->getName().toString());

    // The order is that of the stored tree, each name once: D follows First although it ends up in
    // Second. A child skipped or met twice because of a move would show as a missing or doubled
    // name.
    EXPECT_EQ (names.joinIntoString (" "), "First D Second A B C");
    // Index 3 is A, now in First at 0. Index 1 is D, whose parent Second is at 2, so a component
    // may name a parent that comes after it.
    EXPECT_EQ (content().getComponent (3)->getParentScriptComponent(), content().getComponent (0));
    EXPECT_EQ (content().getComponent (1)->getParentScriptComponent(), content().getComponent (2));
}

TEST_F (ContentFixture, GetScreenBoundsNeverWaitsForTheMessageThread)
{
    juce::Array<juce::var> bounds;
    // The test's own thread sits in join() and handles no messages meanwhile. A call that waited
    // for the message thread would hang here instead of failing. The join also makes it sound to
    // read bounds afterwards.
    std::thread ([&] { bounds = content().getScreenBounds (true); }).join();
    EXPECT_EQ (juce::JSON::toString (juce::var (bounds), true), "[0, 0, 0, 0]");
}

} // namespace
} // namespace taiv::test
