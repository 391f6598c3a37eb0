#include "core/util/JsonParser.h"
#include "controller/UserPresetHandler.h"
#include "tests/scripting/api/ApiFixture.h"
#include "core/util/NumberText.h"
#include "core/util/Utf8.h"
#include "tests/support/LinearWork.h"
#include "tests/support/PrivateTempFolder.h"

#include <functional>
#include <limits>
#include <thread>
#include <utility>

namespace taiv::test
{
namespace
{

using Content = ScriptingApi::Content;

/** Knob "A", knob "B" kept out of presets, button "C" with default 1, panel "P"
    holding an array; onControl records "id:value" in Globals.calls. */
struct ContentValuesFixture : public ApiFixture
{
    ContentValuesFixture()
    {
        setCallback (JMP::onControl, "function onControl(number, value)\n{\n\tGlobals.calls.push(number.get(\"id\") + \":\" + value);\n}\n");
        runInit ("Content.makeFrontInterface(600, 100);\n"
                 "const a = Content.addKnob(\"A\", 0, 0);\n"
                 "const b = Content.addKnob(\"B\", 0, 0);\nb.set(\"saveInPreset\", false);\n"
                 "const c = Content.addButton(\"C\", 0, 0);\nc.set(\"defaultValue\", 1);\n"
                 "const p = Content.addPanel(\"P\", 0, 0);\np.set(\"saveInPreset\", true);\n"
                 "Globals.calls = [];");
        mc.getGlobalVariableObject()->setProperty ("calls", juce::Array<juce::var>());
    }

    Content& content() { return *processor->getScriptingContent(); }
    Content::ScriptComponent& component (const char* name) { return *content().getComponentWithName (name); }
    juce::String calls() { return globalJson ("calls"); }

    void setValues (double a, double b, int c, const juce::var& p)
    {
        component ("A").setValue (a);
        component ("B").setValue (b);
        component ("C").setValue (c);
        component ("P").setValue (p);
    }

    static juce::ValueTree control (const char* type, const char* id, const juce::var& value)
    {
        juce::ValueTree v ("Control");
        v.setProperty ("type", type, nullptr);
        v.setProperty ("id", id, nullptr);
        v.setProperty ("value", value, nullptr);
        return v;
    }

    /** Runs on a worker thread, as a state restore or compile would: callbacks run there at once. */
    void restoreControlValuesOnWorker (const juce::ValueTree& v)
    {
        std::thread ([&] { content().restoreControlValues (v); }).join();
    }

    /** Gives the module its interface values as a module state, whose compile brings them back. */
    void restoreAsModuleState (const juce::ValueTree& v)
    {
        auto state = processor->exportAsValueTree();
        state.removeChild (state.getChildWithName ("Content"), nullptr);
        state.appendChild (v.createCopy(), nullptr);
        processor->restoreFromValueTree (state);
        pumpMessages();
    }

    struct StoredValuesRoad
    {
        const char* name;
        void (ContentValuesFixture::*restore) (const juce::ValueTree&);
    };

    void restoreDirectly (const juce::ValueTree& v) { content().restoreFromValueTree (v); }

    /** The roads by which stored values come back, the first one a restore that runs no callback. */
    static constexpr StoredValuesRoad storedValuesRoads[] = {
        { "a restore", &ContentValuesFixture::restoreDirectly },
        { "a restore of control values", &ContentValuesFixture::restoreControlValuesOnWorker },
        { "a module state, whose compile brings its values back", &ContentValuesFixture::restoreAsModuleState },
    };
};

TEST_F (ContentValuesFixture, ExportHoldsTheSavedComponentsInOrder)
{
    setValues (0.25, 0.5, 1, juce::Array<juce::var> { 1, 2 });
    const auto v = content().exportAsValueTree();

    EXPECT_EQ (v.getType().toString(), "Content");
    ASSERT_EQ (v.getNumChildren(), 3);

    const char* expected[][3] = { { "ScriptSlider", "A", "0.25" }, { "ScriptButton", "C", "1" },
                                  { "ScriptPanel", "P", "JSON[1, 2]" } };

    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (v.getChild (i).getType().toString(), "Control");
        EXPECT_EQ (v.getChild (i)["type"].toString(), juce::String (expected[i][0]));
        EXPECT_EQ (v.getChild (i)["id"].toString(), juce::String (expected[i][1]));
        EXPECT_EQ (v.getChild (i)["value"].toString(), juce::String (expected[i][2]));
    }

    // Nothing saved: an empty tree, and restoring changes nothing.
    for (auto* name : { "A", "C", "P" })
        component (name).getPropertyTree().setProperty ("saveInPreset", false, nullptr);

    EXPECT_EQ (content().exportAsValueTree().getNumChildren(), 0);
    content().restoreFromValueTree (v);
    EXPECT_EQ ((double) component ("A").getValue(), 0.25);
}

TEST_F (ContentValuesFixture, RestoreSetsValuesWithoutCallbacksAndResetsTheMissing)
{
    setValues (0.25, 0.5, 0, 0.0);

    juce::ValueTree v ("Content");
    v.appendChild (control ("ScriptSlider", "A", 0.75), nullptr);
    v.appendChild (control ("ScriptSlider", "B", 0.9), nullptr);
    v.appendChild (control ("ScriptPanel", "P", "JSON[3, 4]"), nullptr);
    v.appendChild (control ("ScriptSlider", "Gone", 1.0), nullptr);

    content().restoreFromValueTree (v);

    EXPECT_EQ ((double) component ("A").getValue(), 0.75);
    EXPECT_EQ ((double) component ("B").getValue(), 0.5); // not saved in presets: kept
    EXPECT_EQ ((int) component ("C").getValue(), 1);      // missing: its default
    EXPECT_EQ (juce::JSON::toString (component ("P").getValue(), true), "[3, 4]");
    EXPECT_EQ (calls(), "[]");

    // An entry without a type is skipped.
    juce::ValueTree untyped ("Content");
    untyped.appendChild (control ("", "A", 0.1), nullptr);
    content().restoreFromValueTree (untyped);
    EXPECT_EQ ((double) component ("A").getValue(), 0.75);
}

TEST_F (ContentValuesFixture, RestoreControlValuesRunsEveryCallbackThroughTheAttribute)
{
    setValues (0.0, 0.5, 0, 0.0);

    juce::ValueTree v ("Content");
    v.appendChild (control ("ScriptSlider", "A", "0.5"), nullptr);
    v.appendChild (control ("ScriptPanel", "P", "JSON[1, "), nullptr);

    restoreControlValuesOnWorker (v);

    EXPECT_EQ ((double) component ("A").getValue(), 0.5);
    EXPECT_EQ ((int) component ("C").getValue(), 1);
    // Undecodable JSON is undefined, which as an attribute becomes 0.
    EXPECT_EQ ((double) component ("P").getValue(), 0.0);
    EXPECT_EQ (calls(), "[\"A:0.5\", \"C:1.0\", \"P:0.0\"]");

    // An array goes to the callback as it is.
    juce::ValueTree withArray ("Content");
    withArray.appendChild (control ("ScriptPanel", "P", "JSON[7]"), nullptr);
    mc.getGlobalVariableObject()->setProperty ("calls", juce::Array<juce::var>());
    restoreControlValuesOnWorker (withArray);
    EXPECT_EQ (juce::JSON::toString (component ("P").getValue(), true), "[7]");
    EXPECT_TRUE (calls().contains ("\"P:"));
}

// A load reads a control's stored JSON text once however often it asks for
// it: a knob's text that is refused only at its end (an object of 10,001
// names after 1 MB of numbers) takes a restore of control values less work
// (the bytes it asks of the heap) than two parses of it, where each of the
// four reads parsed it again; a panel's callback gets the object the panel
// was given.
TEST_F (ContentValuesFixture, AStoredValueIsParsedOnceALoad)
{
    juce::MemoryOutputStream text;
    text << "JSON[";

    for (int i = 0; i < 150000; ++i)
        text << i << ", ";

    text << "{";

    for (int i = 0; i < 10001; ++i)
        text << (i > 0 ? ", " : "") << "\"n" << i << "\": 1";

    text << "}]";
    const auto stored = text.toString();

    juce::ValueTree v ("Content");
    v.appendChild (control ("ScriptSlider", "A", stored), nullptr);

    json::ParseOptions anyValue;
    anyValue.anyValue = true;
    juce::var parsed;
    ASSERT_TRUE (json::parse (stored.substring (4), parsed, anyValue).failed());
    const auto parseBytes = bytesAllocatedBy ([&] { json::parse (stored.substring (4), parsed, anyValue); });
    size_t restoreBytes = 0;
    std::thread ([&] { restoreBytes = bytesAllocatedBy ([&] { content().restoreControlValues (v); }); }).join();

    EXPECT_EQ ((double) component ("A").getValue(), 0.0) << "refused: the default";
    EXPECT_LT (restoreBytes, 2 * parseBytes) << parseBytes << " bytes for one parse";

    setCallback (JMP::onControl, "function onControl(number, value)\n{\n\tGlobals.given = value;\n}\n");
    runInit ("Content.makeFrontInterface(600, 100);\n"
             "const p = Content.addPanel(\"P\", 0, 0);\np.set(\"saveInPreset\", true);");
    juce::ValueTree panel ("Content");
    panel.appendChild (control ("ScriptPanel", "P", "JSON{\"a\": [1, 2]}"), nullptr);
    restoreControlValuesOnWorker (panel);

    ASSERT_NE (component ("P").getValue().getDynamicObject(), nullptr);
    EXPECT_EQ (global ("given").getDynamicObject(), component ("P").getValue().getDynamicObject());
}

TEST_F (ContentValuesFixture, ControlPresetFilesKeepOtherModulesAndRefuseForeignFiles)
{
    PrivateTempFolder folder;
    mc.getUserPresetHandler().setPresetFolder (folder.get());
    setValues (0.25, 0.5, 1, 0.0);

    // A relative name lies below the user-preset folder, sub-folders included.
    ASSERT_TRUE (content().storeAllControlsAsPreset ("Bank/First.xml").wasOk());
    const auto file = folder.get().getChildFile ("Bank/First.xml");
    ASSERT_TRUE (file.existsAsFile());

    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"));
    EXPECT_FALSE (text.contains ("\r"));

    auto document = juce::ValueTree::fromXml (text);
    ASSERT_TRUE (document.hasType ("Preset"));
    ASSERT_EQ (document.getNumChildren(), 1);
    EXPECT_EQ (document.getChild (0)["Processor"].toString(), "Interface");
    EXPECT_EQ (document.getChild (0).getNumChildren(), 3);

    // Another module's entry stays; this module's is replaced.
    juce::ValueTree other ("Content");
    other.setProperty ("Processor", "Other", nullptr);
    other.appendChild (control ("ScriptSlider", "X", 0.1), nullptr);
    document.addChild (other, 0, nullptr);
    document.getChild (1).removeAllChildren (nullptr);
    ASSERT_TRUE (document.createXml()->writeTo (file));

    component ("A").setValue (0.75);
    ASSERT_TRUE (content().storeAllControlsAsPreset ("Bank/First.xml").wasOk());
    document = juce::ValueTree::fromXml (file.loadFileAsString());
    ASSERT_EQ (document.getNumChildren(), 2);
    EXPECT_EQ (document.getChild (0)["Processor"].toString(), "Other");
    EXPECT_EQ (document.getChild (0).getNumChildren(), 1);
    EXPECT_EQ (document.getChild (1).getChildWithProperty ("id", "A")["value"].toString(), "0.75");

    // A file that is not XML is left alone, with the report.
    const auto foreign = folder.get().getChildFile ("notes.xml");
    ASSERT_TRUE (foreign.replaceWithText ("just text"));
    const auto r = content().storeAllControlsAsPreset (foreign.getFullPathName());
    EXPECT_EQ (r.getErrorMessage(), foreign.getFullPathName() + " is not a valid .xml file");
    EXPECT_EQ (foreign.loadFileAsString(), "just text");

    // So is one that is not well-formed UTF-8, unread by JUCE's parser.
    const auto broken = folder.get().getChildFile ("broken.xml");
    const char bytes[] = { '<', 'P', '>', '\xbc', '\x77', '\xec' };
    ASSERT_TRUE (broken.replaceWithData (bytes, sizeof (bytes)));
    EXPECT_EQ (content().storeAllControlsAsPreset (broken.getFullPathName()).getErrorMessage(),
               broken.getFullPathName() + " is not a valid .xml file");
    EXPECT_EQ (broken.getSize(), (juce::int64) sizeof (bytes));

    // The script method reports it without stopping the script.
    reports.clear();
    const auto call = "Content.storeAllControlsAsPreset(\"" + foreign.getFullPathName() + "\");\nGlobals.after = 1;";
    runInit (call);
    EXPECT_EQ (reports.getReports(), juce::StringArray (foreign.getFullPathName() + " is not a valid .xml file"));
    EXPECT_EQ ((int) global ("after"), 1);
}

// A control preset file is not written past what its reader takes (64 MB):
// the store fails with the reason and the file keeps what it held. It was
// written, and took no store again ("is not a valid .xml file").
TEST_F (ContentValuesFixture, AControlPresetFileIsNotWrittenPastWhatItsReaderTakes)
{
    PrivateTempFolder folder;
    mc.getUserPresetHandler().setPresetFolder (folder.get());
    setValues (0.25, 0.5, 1, 0.0);
    const auto file = folder.get().getChildFile ("Big.xml");
    const auto bound = utf8::maxXmlFileBytes;

    // Another module's entry, the file just within the bound.
    const auto write = [&] (juce::int64 size)
    {
        juce::XmlElement document ("Preset");
        auto* other = document.createNewChildElement ("Content");
        other->setAttribute ("Processor", "Other");
        other->setAttribute ("pad", "");
        juce::XmlElement::TextFormat format;
        format.newLineChars = "\n";
        const auto framing = (juce::int64) document.toString (format).getNumBytesAsUTF8();
        other->setAttribute ("pad", juce::String::repeatedString ("x", (int) (size - framing)));
        return document.writeTo (file, format);
    };

    ASSERT_TRUE (write (bound - 16));
    ASSERT_EQ (file.getSize(), bound - 16);
    juce::MemoryBlock before;
    ASSERT_TRUE (file.loadFileAsData (before));

    const auto r = content().storeAllControlsAsPreset (file.getFullPathName());
    EXPECT_EQ (r.getErrorMessage(), "Can't write " + file.getFullPathName() + ", the engine would not read it back: The XML text would take more than "
                                        + juce::String (bound) + " bytes");
    juce::MemoryBlock after;
    ASSERT_TRUE (file.loadFileAsData (after));
    EXPECT_TRUE (after == before) << "the file was replaced";

    // Beside a small entry of the other module it is stored.
    ASSERT_TRUE (write (1000));
    EXPECT_TRUE (content().storeAllControlsAsPreset (file.getFullPathName()).wasOk());
    EXPECT_GT (file.getSize(), 1000);
}

TEST_F (ContentValuesFixture, RestoringFromThePresetTreeFindsTheLastMatchOrResetsEverything)
{
    juce::ValueTree presets ("Presets");

    for (auto value : { 0.25, 0.75 })
    {
        juce::ValueTree preset ("Preset");
        preset.setProperty ("FileName", "Warm", nullptr);
        juce::ValueTree entry ("Content");
        entry.setProperty ("Processor", "Interface", nullptr);
        entry.appendChild (control ("ScriptSlider", "A", value), nullptr);
        entry.appendChild (control ("ScriptButton", "C", 0), nullptr);
        preset.appendChild (entry, nullptr);
        presets.appendChild (preset, nullptr);
    }

    setValues (0.0, 0.5, 1, 0.0);
    EXPECT_TRUE (content().restoreAllControlsFromPreset ("Warm", presets));
    EXPECT_EQ ((double) component ("A").getValue(), 0.75);
    EXPECT_EQ ((int) component ("C").getValue(), 0);

    // An unknown name returns every saved control to its default.
    setValues (0.3, 0.5, 0, 5.0);
    EXPECT_FALSE (content().restoreAllControlsFromPreset ("Cold", presets));
    EXPECT_EQ ((double) component ("A").getValue(), 0.0);
    EXPECT_EQ ((int) component ("C").getValue(), 1);
    EXPECT_EQ ((double) component ("P").getValue(), 0.0);
    EXPECT_EQ ((double) component ("B").getValue(), 0.5);

    reports.clear();
    runInit ("Content.restoreAllControlsFromPreset(\"Cold\");");
    EXPECT_EQ (reports.getReports(), juce::StringArray ("Preset ID not found"));
}

TEST_F (ContentValuesFixture, AfterTheReleaseChangedDoesNothingAndAPendingCallbackNeverRuns)
{
    // From the message thread the callback waits for the dispatcher's tick.
    component ("A").setValue (0.5);
    component ("A").changed();
    EXPECT_TRUE (component ("A").getControlSender().isPending());

    content().releaseComponentScriptObjects();
    content().getUpdateDispatcher().timerCallback();
    pumpMessages();
    EXPECT_EQ (calls(), "[]");

    component ("A").changed();
    EXPECT_FALSE (component ("A").getControlSender().isPending());
    content().getUpdateDispatcher().timerCallback();
    EXPECT_EQ (calls(), "[]");
}


// A stored tree may hold a number where an id, a type, a file name or a
// processor belongs; one that is no finite number has no defined text in
// JUCE's own conversion, which its comparisons with a text make (the
// undefined-behaviour sanitizer stops there). Each path reads such a tree and
// still finds the entries with proper ids.
TEST_F (ContentValuesFixture, StoredNumbersWhereTextsBelongAreComparedAsTheProjectsText)
{
    const auto nan = std::numeric_limits<double>::quiet_NaN();

    auto values = [nan] (double a)
    {
        juce::ValueTree v ("Content");
        v.appendChild (control ("ScriptSlider", "B", 0.1), nullptr);
        v.getChild (0).setProperty ("id", nan, nullptr);
        v.appendChild (control ("ScriptSlider", "A", a), nullptr);
        auto typeless = control ("ScriptSlider", "C", 0);
        typeless.setProperty ("type", nan, nullptr);
        v.appendChild (typeless, nullptr);
        return v;
    };

    struct Case
    {
        const char* name;
        std::function<void (ContentValuesFixture&)> restore;
        double expectedA;
    };

    const Case cases[] = {
        { "a restore", [&] (ContentValuesFixture& f) { f.content().restoreFromValueTree (values (0.25)); }, 0.25 },
        { "a restore of control values", [&] (ContentValuesFixture& f) { f.content().restoreControlValues (values (0.5)); }, 0.5 },
        { "a preset tree", [&] (ContentValuesFixture& f)
          {
              juce::ValueTree presets ("Presets");

              for (const auto& [fileName, processor] : { std::pair<juce::var, juce::var> { nan, "Interface" }, { "Warm", nan }, { "Warm", "Interface" } })
              {
                  juce::ValueTree preset ("Preset");
                  preset.setProperty ("FileName", fileName, nullptr);
                  auto entry = values (processor.isString() ? 0.75 : 0.1);
                  entry.setProperty ("Processor", processor, nullptr);
                  preset.appendChild (entry, nullptr);
                  presets.appendChild (preset, nullptr);
              }

              EXPECT_TRUE (f.content().restoreAllControlsFromPreset ("Warm", presets));
          },
          0.75 },
        { "a module state, whose compile brings its values back", [&] (ContentValuesFixture& f)
          {
              auto state = f.processor->exportAsValueTree();
              state.removeChild (state.getChildWithName ("Content"), nullptr);
              state.appendChild (values (0.125), nullptr);
              f.processor->restoreFromValueTree (state);
              pumpMessages();
          },
          0.125 },
        { "a rebuild from a stored interface", [&] (ContentValuesFixture& f)
          {
              // A component of no known type, and a panel whose id is a NaN holding "A".
              juce::ValueTree properties ("ContentProperties");
              juce::ValueTree untyped ("Component");
              untyped.setProperty ("type", nan, nullptr);
              untyped.setProperty ("id", "Untyped", nullptr);
              properties.appendChild (untyped, nullptr);
              juce::ValueTree parent ("Component");
              parent.setProperty ("type", "ScriptPanel", nullptr);
              parent.setProperty ("id", nan, nullptr);
              juce::ValueTree child ("Component");
              child.setProperty ("type", "ScriptSlider", nullptr);
              child.setProperty ("id", "A", nullptr);
              parent.appendChild (child, nullptr);
              properties.appendChild (parent, nullptr);
              f.content().setPropertyTree (properties, true);

              // A rebuild of what is there keeps the values.
              f.component ("A").setValue (0.625);
              f.content().rebuildComponentsFromPropertyTree();
          },
          0.625 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        setValues (0.0, 0.0, 0, 0.0);
        c.restore (*this);
        ASSERT_NE (content().getComponentWithName ("A"), nullptr);
        EXPECT_EQ ((double) component ("A").getValue(), c.expectedA);
    }
}

// A session or a preset may hold any number; a knob shows, and its callback
// passes on, only what its range holds. A value is limited where it is read
// back, so the callback and whatever it drives never see the stored one.
TEST_F (ContentValuesFixture, AStoredNumberBeyondASlidersRangeComesBackAtTheNearestEnd)
{
    runInit ("Content.makeFrontInterface(600, 100);\n"
             "const r = Content.addKnob(\"R\", 0, 0);\nr.setRange(-1, 2, 0.01);\n"
             "const s = Content.addKnob(\"S\", 0, 0);\ns.setStyle(\"Range\");\ns.setRange(10, 20, 1);\n");

    auto values = [] (const juce::var& r, const juce::var& rangeMin, const juce::var& rangeMax)
    {
        juce::ValueTree v ("Content");
        v.appendChild (control ("ScriptSlider", "R", r), nullptr);
        auto s = control ("ScriptSlider", "S", 15.0);
        s.setProperty ("rangeMin", rangeMin, nullptr);
        s.setProperty ("rangeMax", rangeMax, nullptr);
        v.appendChild (s, nullptr);
        return v;
    };

    struct Case
    {
        juce::var r, rangeMin, rangeMax;
        double expectedR, expectedMin, expectedMax;
    };

    const Case cases[] = { { 1.0e10, -1.0e10, 1.0e10, 2.0, 10.0, 20.0 },
                           { 1.0e308, -1.0e308, "1e308", 2.0, 10.0, 20.0 },
                           { -1.0e10, 1.0e30, -3.0e38, -1.0, 20.0, 10.0 },
                           { "1e30", "abc", std::numeric_limits<double>::quiet_NaN(), 2.0, 10.0, 10.0 },
                           { 0.5, 12.0, 18.0, 0.5, 12.0, 18.0 } };

    for (const auto& road : storedValuesRoads)
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (road.name) + ", R stored as " + c.r.toString());
            mc.getGlobalVariableObject()->setProperty ("calls", juce::Array<juce::var>());
            (this->*road.restore) (values (c.r, c.rangeMin, c.rangeMax));

            auto* r = content().getComponentWithName ("R");
            auto* s = dynamic_cast<Content::ScriptSlider*> (content().getComponentWithName ("S"));
            ASSERT_TRUE (r != nullptr && s != nullptr);
            EXPECT_EQ ((double) r->getValue(), c.expectedR);
            EXPECT_EQ (s->getRangeMinimum(), c.expectedMin);
            EXPECT_EQ (s->getRangeMaximum(), c.expectedMax);

            // A callback that ran got the value the knob holds.
            if (calls() != "[]")
                EXPECT_TRUE (calls().contains ("\"R:" + juce::var (c.expectedR).toString() + "\"")) << calls();
        }
    }
}

// Every stored form of a number comes back as the number its plain form
// gives, limited to the knob's range: a number beyond the float range at the
// nearer end (1e308 came back as the range's minimum), a "JSON..." text of a
// number as that number (it skipped the range: "JSON5" came back as 0.0, below
// a range of 10 ... 420, where "5" gives 10). A number that is none (NaN, an
// infinity, in any form, a text that holds no number or no value) brings
// back the knob's default, limited
// to the range as well: a knob of 20 ... 20,000 without a default stayed at
// 0.0 while its face showed 20. The value the knob holds is the value it
// saves and the attribute its module reads.
TEST_F (ContentValuesFixture, EveryStoredFormOfANumberComesBackLimitedToTheRange)
{
    runInit ("Content.makeFrontInterface(600, 100);\n"
             "const release = Content.addKnob(\"Release\", 0, 0);\nrelease.setRange(10, 420, 0.1);\n"
             "release.set(\"defaultValue\", 200);\n"
             "const input = Content.addKnob(\"Input\", 0, 0);\ninput.setRange(-20, 20, 0.1);\n"
             "const freq = Content.addKnob(\"Freq\", 0, 0);\nfreq.setRange(20, 20000, 1);\n");

    const char* names[] = { "Release", "Input", "Freq" };
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();
    const juce::var noValue = juce::var::undefined();

    struct Case
    {
        juce::var stored;
        double expected[3];
    };

    const double five[] = { 10.0, 5.0, 20.0 }, top[] = { 420.0, 20.0, 20000.0 }, bottom[] = { 10.0, -20.0, 20.0 },
                 defaults[] = { 200.0, 0.0, 20.0 };
    const auto row = [] (const juce::var& v, const double (&e)[3]) { return Case { v, { e[0], e[1], e[2] } }; };

    const Case cases[] = {
        row (5.0, five), row (5, five), row ((juce::int64) 5, five), row ("5", five), row (" 5.0", five),
        row ("JSON5", five), row ("JSON 5.0 ", five), row ("JSON5e0", five),
        row (1.0e308, top), row ("1e308", top), row ("JSON1e308", top), row (4.0e38, top),
        row (-1.0e308, bottom), row ("JSON-1e308", bottom),
        row (nan, defaults), row (inf, defaults), row (-inf, defaults), row ("nan", defaults), row ("-inf", defaults),
        row ("1e999", defaults), row ("JSON1e999", defaults), row ("JSONnull", defaults), row (noValue, defaults),
        row ("abc", defaults), row ("Release", defaults), row ("0x10", defaults), row ("5 dB", defaults),
    };

    auto values = [&] (const juce::var& stored)
    {
        juce::ValueTree v ("Content");

        for (const auto* name : names)
        {
            auto c = control ("ScriptSlider", name, stored);

            if (stored.isUndefined())
                c.removeProperty ("value", nullptr);

            v.appendChild (c, nullptr);
        }

        return v;
    };

    for (const auto& [road, restore] : storedValuesRoads)
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (road) + ", stored as " + (c.stored.isUndefined() ? juce::String ("nothing") : numberText::toText (c.stored)));

            // From a value that differs from every expected one.
            for (int i = 0; i < 3; ++i)
                content().getComponent (i)->setValue (7.0);

            (this->*restore) (values (c.stored));
            const auto saved = content().exportAsValueTree();

            for (int i = 0; i < 3; ++i)
            {
                auto* knob = content().getComponentWithName (names[i]);
                ASSERT_NE (knob, nullptr);
                EXPECT_EQ ((double) knob->getValue(), c.expected[i]) << names[i];
                EXPECT_EQ ((double) saved.getChildWithProperty ("id", names[i]).getProperty ("value"), c.expected[i]) << names[i];

                if (road != storedValuesRoads[0].name)
                    EXPECT_EQ (processor->getAttribute (i), (float) c.expected[i]) << names[i];
            }
        }
    }
}

// A combo box and a button have a range too: a stored value that is no
// number (an object, an array, a JSON text of a text, broken JSON, a text that
// holds none) brings back their default, as it does a knob's; a number is
// theirs. They kept the object or array as their value, and took 0 for the rest.
TEST_F (ContentValuesFixture, AComboBoxAndAButtonTakeTheirDefaultForAStoredValueThatIsNoNumber)
{
    runInit ("Content.makeFrontInterface(600, 100);\n"
             "const mode = Content.addComboBox(\"Mode\", 0, 0);\nmode.set(\"items\", \"One\\nTwo\\nThree\");\n"
             "mode.set(\"defaultValue\", 2);\n"
             "const power = Content.addButton(\"Power\", 0, 0);\npower.set(\"defaultValue\", 1);\n");

    const std::pair<const char*, const char*> controls[] = { { "ScriptComboBox", "Mode" }, { "ScriptButton", "Power" } };
    const double defaults[] = { 2.0, 1.0 };

    struct Case
    {
        juce::var stored;
        bool isDefault;
    };

    const Case cases[] = {
        { R"(JSON{"a": 1})", true }, { "JSON[3]", true }, { R"(JSON"text")", true }, { "JSON{not json", true },
        { "abc", true }, { "0x10", true }, { "JSON0", false }, { 0.0, false }, { "0", false },
    };

    for (const auto& [road, restore] : storedValuesRoads)
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (road) + ", stored as " + numberText::toText (c.stored));
            juce::ValueTree v ("Content");

            for (const auto& [type, name] : controls)
            {
                content().getComponentWithName (name)->setValue (3);
                v.appendChild (control (type, name, c.stored), nullptr);
            }

            (this->*restore) (v);

            for (int i = 0; i < 2; ++i)
            {
                const auto value = content().getComponentWithName (controls[i].second)->getValue();
                EXPECT_TRUE (value.isDouble() || value.isInt()) << controls[i].second << ": " << numberText::toText (value);
                EXPECT_EQ ((double) value, c.isDefault ? defaults[i] : 0.0) << controls[i].second;
                EXPECT_EQ ((double) processor->getAttribute (i), c.isDefault ? defaults[i] : 0.0) << controls[i].second;
            }
        }
    }
}

} // namespace
} // namespace taiv::test
