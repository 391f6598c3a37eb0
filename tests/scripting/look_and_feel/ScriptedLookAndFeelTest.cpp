/*
 * Checks the script object that holds drawing functions, fonts and images, and the two
 * look-and-feels that use it: SLAF::Laf, which asks the controller for the global object, and
 * SLAF::LocalLaf, which is tied to one object. Most tests compile a script, paint a toggle button
 * and judge by its pixels whether the script or the engine drew it. The rest covers lifetime and
 * threads: functions go when the script is recompiled, a local look outlives its object, and
 * painting competes with a script thread for the script lock. Where the script cannot run, the
 * engine's default drawing is expected, never a blank component.
 */
#include "tests/scripting/look_and_feel/LafFixture.h"
#include "tests/support/ClaimedImages.h"

#include "core/ids/Typefaces.h"
#include "script_objects/DebugInformation.h"

#include <atomic>
#include <thread>

namespace taiv::test
{
namespace
{
using ScriptLafObject = LafFixture;

const juce::Colour lafRed (0xffff0000), lafBlue (0xff0000ff);

/** A toggle button drawn through a local look-and-feel. */
struct LafToggle
{
    // Binds a LocalLaf to the object and sets it on the button. The object is passed by reference
    // and is not kept alive by this code.
    explicit LafToggle (SLAF& object) : laf (object)
    {
        button.setSize (40, 20);
        button.setLookAndFeel (&laf);
    }

    // The look is taken off while both members still exist.
    ~LafToggle() { button.setLookAndFeel (nullptr); }

    // Declared before the button, so that it is destroyed after it.
    SLAF::LocalLaf laf;
    juce::ToggleButton button { "Toggle" };
};
} // namespace

TEST_F (ScriptLafObject, MethodsTakeTwoArgumentsAndReturnUndefined)
{
    auto* o = localLaf ("Globals.r1 = laf.registerFunction(\"x\", function(g, obj) {});\n"
                        "Globals.r2 = laf.setGlobalFont(\"Default\", 20);\n"
                        "Globals.r3 = laf.loadImage(\"missing.png\", \"m\");\n");
    ASSERT_NE (o, nullptr);

    EXPECT_EQ (o->getObjectName().toString(), "ScriptLookAndFeel");
    // Lists the methods that take two arguments; the loop below finds none for the other counts,
    // so these three are all within 0 to 5.
    EXPECT_EQ (functionNames (*o, 2), "registerFunction setGlobalFont loadImage");

    for (int n : { 0, 1, 3, 4, 5 })
        EXPECT_EQ (functionNames (*o, n), "") << n;

    for (auto name : { "r1", "r2", "r3" })
        EXPECT_TRUE (global (name).isUndefined()) << name;

    // The engine's argument count check applies.
    setCallback (JMP::onInit, "var l = Content.createLocalLookAndFeel(); l.registerFunction(\"x\");");
    EXPECT_FALSE (compile().r.wasOk());
}

TEST_F (ScriptLafObject, ScriptFontStartsAsOxygenBold14)
{
    auto* o = localLaf ("");
    ASSERT_NE (o, nullptr);
    const auto font = o->getScriptFont();
    const auto bold = Typefaces::getBoldFont (14.0f);

    EXPECT_EQ (font.getTypefacePtr(), bold.getTypefacePtr());
    EXPECT_FLOAT_EQ (font.getHeight(), 14.0f);

    o->setGlobalFont ("Default", 30.0f);
    // The name "Default" is resolved by the controller, so the expected typeface is looked up
    // there as well.
    EXPECT_EQ (o->getScriptFont().getTypefaceName(), mc.findFontByName ("Default", 30.0f).getTypefaceName());
}

TEST_F (ScriptLafObject, RegistrationKeepsScriptFunctionsOnly)
{
    // Of these calls only those passing a function leave an entry. The number and the plain object
    // are dropped, while "notAName" stays, as names are not checked against the known ones.
    auto* o = localLaf ("inline function f(g, obj) { g.fillAll(0xffff0000); };\n"
                        "laf.registerFunction(\"drawToggleButton\", function(g, obj) { Globals.first = true; });\n"
                        "laf.registerFunction(\"drawToggleButton\", function(g, obj) { Globals.second = true; });\n"
                        "laf.registerFunction(\"drawComboBox\", f);\n"
                        "laf.registerFunction(\"drawAlertWindow\", 5);\n"
                        "laf.registerFunction(\"drawDialogButton\", {});\n"
                        "laf.registerFunction(\"notAName\", function(g, obj) {});\n");
    ASSERT_NE (o, nullptr);

    // A native function value is not a script function either.
    o->registerFunction ("drawScrollbar", juce::var (juce::var::NativeFunction ([] (const juce::var::NativeFunctionArgs&) { return juce::var(); })));
    // The object itself as a value: an object, but not a function, so it is dropped too.
    o->registerFunction ("drawAlertWindow", juce::var (o));

    auto table = o->getFunctionTable();
    ASSERT_NE (table.getDynamicObject(), nullptr);

    juce::StringArray keys;

    for (const auto& nv : table.getDynamicObject()->getProperties())
        keys.add (nv.name.toString());

    // Registering a name twice keeps its first place and leaves one entry, which makes three in
    // all.
    EXPECT_EQ (keys.joinIntoString (" "), "drawToggleButton drawComboBox notAName");
    EXPECT_EQ (o->getNumChildElements(), 3);

    // The debugger's entries read the table when asked.
    auto entry = o->getChildElement (1);
    auto* info = dynamic_cast<DebugInformation*> (entry.get());
    ASSERT_NE (info, nullptr);
    EXPECT_EQ (info->getTextForName(), "%PARENT%.drawComboBox");
    EXPECT_TRUE (SLAF::isScriptFunction (info->getValue()));

    // An index past the end still gives an entry, with an empty name and a void value, so a caller
    // need not check for null.
    auto outside = o->getChildElement (7);
    EXPECT_EQ (outside->getTextForName(), "%PARENT%.");
    EXPECT_TRUE (dynamic_cast<DebugInformation*> (outside.get())->getValue().isVoid());

    // The second registration replaced the first.
    LafToggle t (*o);
    paint (t.button);
    EXPECT_TRUE (global ("first").isVoid());
    EXPECT_TRUE ((bool) global ("second"));
}

TEST_F (ScriptLafObject, GlobalObjectIsOneAndBecomesTheMainLookAndFeel)
{
    // The function is registered through the first variable only. The second call returns the same
    // object, so one child is found through the other variable as well.
    runInit ("Globals.a = Engine.createGlobalScriptLookAndFeel();\n"
             "Globals.a.registerFunction(\"drawToggleButton\", function(g, obj) {});\n"
             "Globals.b = Engine.createGlobalScriptLookAndFeel();\n"
             "Globals.same = Globals.a == Globals.b;\n");

    auto* a = object ("a");
    ASSERT_NE (a, nullptr);
    EXPECT_TRUE ((bool) global ("same"));
    EXPECT_EQ (mc.getScriptLookAndFeelObject(), a);
    EXPECT_EQ (object ("b")->getNumChildElements(), 1);

    auto* main = dynamic_cast<SLAF::Laf*> (mc.getMainLookAndFeel());
    ASSERT_NE (main, nullptr);
    EXPECT_EQ (main->getLookAndFeelObject(), a);

    // Dropped: the main look-and-feel is no longer scripted.
    mc.setScriptLookAndFeelObject (nullptr);
    auto* restored = mc.getMainLookAndFeel();
    EXPECT_EQ (dynamic_cast<SLAF::Laf*> (restored), nullptr);
    // typeid demands exactly this class; a cast would accept a class derived from it too.
    EXPECT_EQ (typeid (*restored), typeid (GlobalTaivLookAndFeel));
}

TEST_F (ScriptLafObject, FunctionsGoWithTheirInterpreter)
{
    runInit ("Globals.a = Engine.createGlobalScriptLookAndFeel();\n"
             "Globals.a.registerFunction(\"drawToggleButton\", function(g, obj) { g.fillAll(0xffff0000); });\n");
    auto* first = object ("a");
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first->getNumChildElements(), 1);

    // The recompiled script gets the held object back, without the old functions.
    runInit ("Globals.a = Engine.createGlobalScriptLookAndFeel();");
    EXPECT_EQ (object ("a"), first);
    EXPECT_EQ (first->getNumChildElements(), 0);

    // Finds the object through the controller. As its functions are gone, the button must not be
    // red.
    SLAF::Laf laf (&mc);
    juce::ToggleButton b ("T");
    b.setSize (10, 10);
    b.setLookAndFeel (&laf);
    EXPECT_FALSE (areaIs (paint (b), { 0, 0, 10, 10 }, lafRed));
    b.setLookAndFeel (nullptr);
}

TEST_F (ScriptLafObject, LafAsksTheControllerOnEveryCall)
{
    // Created while no global object exists. It finds the later one without being told, so it
    // keeps no pointer from its construction.
    SLAF::Laf laf (&mc);
    EXPECT_EQ (laf.getLookAndFeelObject(), nullptr);
    EXPECT_FALSE (laf.hasScriptFunction ("drawToggleButton"));

    runInit ("Globals.a = Engine.createGlobalScriptLookAndFeel();\n"
             "Globals.a.registerFunction(\"drawToggleButton\", function(g, obj) { g.fillAll(0xffff0000); });\n");

    EXPECT_EQ (laf.getLookAndFeelObject(), object ("a"));

    juce::ToggleButton b ("T");
    b.setSize (10, 10);
    b.setLookAndFeel (&laf);
    EXPECT_TRUE (areaIs (paint (b), { 0, 0, 10, 10 }, lafRed));
    b.setLookAndFeel (nullptr);
}

TEST_F (ScriptLafObject, WhatTheFunctionDrawsIsAllThereIs)
{
    struct Case
    {
        const char* body;
        // The expected colours of the left and right half of the 40 x 20 button.
        juce::Colour left, right;
    };

    // An empty function leaves the button transparent: once a function is registered, the default
    // is not drawn beneath it. The last script fails after two fills, and both have to remain.
    const Case cases[] = {
        { "", juce::Colours::transparentBlack, juce::Colours::transparentBlack },
        { "g.fillAll(0xffff0000);", lafRed, lafRed },
        // A function that fails keeps the two drawings it made.
        { "g.setColour(0xffff0000); g.fillRect([0, 0, 20, 20]); g.setColour(0xff0000ff); g.fillRect([20, 0, 20, 20]); undefinedThing.call();",
          lafRed, lafBlue },
    };

    // Without a function the engine draws its toggle button: not blank.
    {
        auto* plain = localLaf ("");
        ASSERT_NE (plain, nullptr);
        LafToggle t (*plain);
        EXPECT_FALSE (isFullyTransparent (paint (t.button)));
    }

    for (const auto& c : cases)
    {
        auto* o = localLaf (juce::String ("laf.registerFunction(\"drawToggleButton\", function(g, obj) {") + c.body + "});");
        ASSERT_NE (o, nullptr);
        LafToggle t (*o);
        const auto img = paint (t.button);
        EXPECT_TRUE (areaIs (img, { 0, 0, 20, 20 }, c.left)) << c.body;
        EXPECT_TRUE (areaIs (img, { 20, 0, 20, 20 }, c.right)) << c.body;
    }
}

TEST_F (ScriptLafObject, ColoursNamesAndTileTypes)
{
    auto* o = localLaf ("laf.registerFunction(\"drawToggleButton\", function(g, obj) { Globals.obj = obj; });");
    ASSERT_NE (o, nullptr);
    LafToggle t (*o);
    // The raw id arrives as bgColour; 0xff102030 is the 4279246896 in the expected JSON.
    t.button.setColour ((int) 0xff123535, juce::Colour (0xff102030));
    t.button.setToggleState (true, juce::dontSendNotification);

    paint (t.button);
    EXPECT_EQ (keysOf ("obj").joinIntoString (" "),
               "area enabled text over down value bgColour itemColour1 itemColour2 textColour");
    EXPECT_EQ (globalJson ("obj"), juce::JSON::toString (juce::JSON::parse (
        R"({"area": [0.0, 0.0, 40.0, 20.0], "enabled": true, "text": "Toggle", "over": false, "down": false,
            "value": true, "bgColour": 4279246896, "itemColour1": 0, "itemColour2": 0, "textColour": 0})"), true));

    // An inherited colour is not looked up: only the button's own count.
    juce::Component parent ("ParentName");
    // The id whose colour arrives as textColour, set on the parent only.
    parent.setColour ((int) 0xff123536, juce::Colours::white);
    parent.addAndMakeVisible (t.button);
    paint (t.button);
    // The fallback of -1 tells a missing property from one that is 0.
    EXPECT_EQ ((int) global ("obj").getProperty ("textColour", -1), 0);
    EXPECT_EQ (global ("obj").getProperty ("parentName", {}).toString(), "ParentName");
    // An ordinary parent gives a name but no type; the type needs a tile above the button, as in
    // the cases below.
    EXPECT_FALSE (global ("obj").hasProperty ("parentType"));
    parent.removeChildComponent (&t.button);

    struct TileCase
    {
        const char* type;
        bool present;
    };

    for (const auto& c : { TileCase { "PresetBrowser", true }, TileCase { "", false } })
    {
        TestTile tile (c.type);
        juce::Component middle;
        // A component between tile and button, so that the type is found only by looking further
        // up than the direct parent.
        tile.addAndMakeVisible (middle);
        middle.addAndMakeVisible (t.button);
        paint (t.button);
        EXPECT_EQ (global ("obj").hasProperty ("parentType"), c.present) << c.type;

        if (c.present)
        {
            EXPECT_EQ (global ("obj").getProperty ("parentType", {}).toString(), c.type);
        }

        // The button outlives this tile and is used again in the next case, so it is taken out
        // first.
        middle.removeChildComponent (&t.button);
    }
}

TEST_F (ScriptLafObject, LocalLafOfAGoneObjectDrawsTheDefaults)
{
    auto* o = localLaf ("laf.registerFunction(\"drawToggleButton\", function(g, obj) { g.fillAll(0xffff0000); });");
    ASSERT_NE (o, nullptr);
    LafToggle t (*o);
    EXPECT_TRUE (areaIs (paint (t.button), { 0, 0, 40, 20 }, lafRed));

    // A fresh interface without the object: the last reference goes.
    runInit ("Globals.laf = 0;");
    // The look does not keep its object alive but notices that it is gone and returns null.
    EXPECT_EQ (t.laf.getLookAndFeelObject(), nullptr);

    // The button still has the same look, which now falls back to the engine's drawing.
    const auto img = paint (t.button);
    EXPECT_FALSE (isFullyTransparent (img));
    EXPECT_FALSE (areaIs (img, { 0, 0, 40, 20 }, lafRed));
}

TEST_F (ScriptLafObject, LoadImageKeepsOneEntryPerExactName)
{
    auto* o = localLaf ("");
    ASSERT_NE (o, nullptr);
    auto* mcForPool = &mc;
    juce::ignoreUnused (mcForPool);

    o->loadImage (a, "img");
    ASSERT_EQ (o->getNumLoadedImages(), 1);
    const auto first = o->getLoadedImage ("img");
    // The two images differ in width, 8 and 4, so the width tells which of them is stored.
    EXPECT_EQ (first.getWidth(), 8);

    o->loadImage (a, "img");
    EXPECT_EQ (o->getNumLoadedImages(), 1);
    // Loading the same image under the same name again leaves the stored one sharing its pixel
    // data with the first.
    EXPECT_TRUE (o->getLoadedImage ("img").getPixelData() == first.getPixelData());

    o->loadImage (b, "img");
    EXPECT_EQ (o->getNumLoadedImages(), 1);
    // Another image under a known name replaces the entry and the count stays 1.
    EXPECT_EQ (o->getLoadedImage ("img").getWidth(), 4);

    // Names are case-sensitive, so "IMG" is a second entry.
    o->loadImage (a, "IMG");
    EXPECT_EQ (o->getNumLoadedImages(), 2);

    // A file the pools do not have stores nothing.
    o->loadImage (folder.get().getChildFile ("none.png").getFullPathName(), "none");
    EXPECT_EQ (o->getNumLoadedImages(), 2);
    EXPECT_FALSE (o->getLoadedImage ("none").isValid());
}

// An image the pool refuses tells the script why, under a new name and under
// one it replaces, where nothing was said and a later drawImage found no
// image; a file that is not there is passed over in silence, as before.
TEST_F (ScriptLafObject, LoadImageSaysWhyThePoolRefusedAnImage)
{
    auto* o = localLaf ("");
    ASSERT_NE (o, nullptr);
    const auto wide = folder.get().getChildFile ("wide.jpg");
    const auto bytes = ClaimedImages::jpeg (65500, 8196);
    ASSERT_TRUE (wide.replaceWithData (bytes.getData(), bytes.getSize()));
    const auto widePath = wide.getFullPathName();
    // The path appears twice, once plain from the caller and once quoted from the refusal itself.
    const auto refused = "Image " + widePath + " not loaded: " + widePath.quoted() + " "
                         + ClaimedImages::pastThePixelBound (65500, 8196);

    // Only reports of the loads below may count in the comparison.
    reports.clear();
    o->loadImage (widePath, "w");
    o->loadImage (a, "a");
    // The name already holds a good image here, so this is the refusal of a replacement.
    o->loadImage (widePath, "a");
    o->loadImage (folder.get().getChildFile ("none.png").getFullPathName(), "none");

    // The same line twice, once for each refused load; the missing file adds nothing.
    EXPECT_EQ (reports.getReports().joinIntoString ("\n"), refused + "\n" + refused);
    EXPECT_FALSE (o->getLoadedImage ("w").isValid());
    // A refused replacement also removes the image that was stored under the name.
    EXPECT_FALSE (o->getLoadedImage ("a").isValid());
}

TEST_F (ScriptLafObject, LoadedImagesAreDrawnByName)
{
    auto* o = localLaf ("laf.registerFunction(\"drawToggleButton\", function(g, obj) { g.drawImage(\"pic\", [0, 0, 4, 4], 0, 0); });");
    ASSERT_NE (o, nullptr);
    // Loaded after the function was registered: the name is looked up when the script draws.
    o->loadImage (b, "pic");

    LafToggle t (*o);
    EXPECT_TRUE (areaIs (paint (t.button), { 0, 0, 4, 4 }, juce::Colour (0xFF2040C0)));
}

TEST_F (ScriptLafObject, BusyScriptThreadGivesTheDefaultForThatPaint)
{
    auto* o = localLaf ("laf.registerFunction(\"drawToggleButton\", function(g, obj) { g.fillAll(0xffff0000); });");
    ASSERT_NE (o, nullptr);
    LafToggle t (*o);

    // held reports that the other thread owns the script lock, release tells it to let go.
    std::atomic<bool> held { false }, release { false };
    std::thread scriptThread ([&]
    {
        const juce::ScopedLock sl (mc.getScriptLock());
        held = true;

        while (! release.load())
            std::this_thread::yield();
    });

    // Without this wait the paint could come before the thread has the lock, and would then run
    // the script.
    while (! held.load())
        std::this_thread::yield();

    // The lock is freed only after this paint returns, so a paint that waited for it without limit
    // would hang the test.
    const auto busy = paint (t.button);
    release = true;
    scriptThread.join();

    EXPECT_FALSE (isFullyTransparent (busy));
    EXPECT_FALSE (areaIs (busy, { 0, 0, 40, 20 }, lafRed));
    // The fallback lasts for that one paint: with the lock free, the same look uses the script
    // again.
    EXPECT_TRUE (areaIs (paint (t.button), { 0, 0, 40, 20 }, lafRed));
}

TEST_F (ScriptLafObject, WithoutAnInterpreterNothingIsCalled)
{
    runInit ("Globals.red = function(g, obj) { g.fillAll(0xffff0000); };");

    // An object of a processor that runs no script: its function cannot be called.
    auto* hardcoded = addBuiltInProcessor ("Hardcoded");
    // The var holds a reference that keeps the object alive to the end of the test.
    const juce::var object (new SLAF (hardcoded, false));
    auto* o = dynamic_cast<SLAF*> (object.getObject());
    o->registerFunction ("drawToggleButton", global ("red"));
    // Registration needs no interpreter: the function is listed although it cannot be called.
    ASSERT_EQ (o->getNumChildElements(), 1);

    LafToggle t (*o);
    const auto img = paint (t.button);
    EXPECT_FALSE (isFullyTransparent (img));
    EXPECT_FALSE (areaIs (img, { 0, 0, 40, 20 }, lafRed));
    // Functions that return a value follow the same rule and give void.
    EXPECT_TRUE (o->runValueFunction ("drawToggleButton", {}).isVoid());
}

TEST_F (ScriptLafObject, PaintsWhileTheScriptThreadRunsAndRegisters)
{
    auto* o = localLaf ("Globals.red = function(g, obj) { g.fillAll(0xffff0000); };\n"
                        "Globals.blue = function(g, obj) { g.fillAll(0xff0000ff); };\n"
                        "Globals.count = 0;\n"
                        "Globals.tick = function() { Globals.count = Globals.count + 1; };\n"
                        "laf.registerFunction(\"drawToggleButton\", Globals.red);");
    ASSERT_NE (o, nullptr);
    LafToggle t (*o);

    // Fetched before the thread starts, so that it needs no lookup in Globals while running.
    const auto red = global ("red"), blue = global ("blue"), tick = global ("tick");
    std::atomic<bool> stop { false };

    // What a script timer does: runs script code under the script lock, and
    // registers functions on the object.
    std::thread scriptThread ([&]
    {
        for (int i = 0; ! stop.load(); ++i)
        {
            {
                // One lock covers both the script call and the registration, and is released with
                // the block before the thread yields.
                const juce::ScopedLock sl (mc.getScriptLock());
                const juce::var thisObject;
                const juce::var::NativeFunctionArgs args (thisObject, nullptr, 0);
                processor->getScriptEngine()->invokeFunctionObject (tick, args);
                // Even rounds register blue, odd ones red, so the function changes while the other
                // thread paints.
                o->registerFunction ("drawToggleButton", (i % 2) == 0 ? blue : red);
            }

            // The lock is not fair: leave the painter a chance to get in.
            for (int n = 0; n < 50; ++n)
                std::this_thread::yield();
        }
    });

    int filled = 0;

    for (int i = 0; i < 200; ++i)
    {
        const auto img = paint (t.button);
        // The centre pixel of the 40 x 20 button names the colour that the whole area then has to
        // match.
        const auto c = img.getPixelAt (20, 10);

        // A paint shows one whole function's drawing, or the default when the
        // script thread kept its lock too long.
        if (c == lafRed || c == lafBlue)
        {
            // A mix of both colours would mean that the function was exchanged in the middle of a
            // paint.
            EXPECT_TRUE (areaIs (img, { 0, 0, 40, 20 }, c));
            ++filled;
        }
    }

    stop = true;
    scriptThread.join();
    // Read after the join, so nothing writes to it any more.
    EXPECT_GT ((int) global ("count"), 0);
    // At least one paint has to show the script's colour, or the test would pass on default
    // drawings alone.
    EXPECT_GT (filled, 0);
}

} // namespace taiv::test

namespace taiv::test
{

TEST_F (ScriptLafObject, LocalObjectReachesAComponentAndItsChildren)
{
    // The look is set on P alone, after C has become its child; O has no such parent and serves as
    // the counterexample.
    runInit ("const var laf = Content.createLocalLookAndFeel();\n"
             "Globals.laf = laf;\n"
             "const var p = Content.addPanel(\"P\", 0, 0);\n"
             "const var c = Content.addPanel(\"C\", 0, 0);\n"
             "const var other = Content.addPanel(\"O\", 0, 0);\n"
             "c.set(\"parentComponent\", \"P\");\n"
             "p.setLocalLookAndFeel(laf);\n");

    auto* o = object ("laf");
    ASSERT_NE (o, nullptr);

    for (auto* name : { "P", "C" })
    {
        auto* sc = content().getComponentWithName (name);
        ASSERT_NE (sc, nullptr);
        EXPECT_EQ (sc->getLocalLookAndFeel().getObject(), o) << name;

        // Made from the component's own object or, for C, from the one found through its parent.
        auto laf = sc->createLocalLookAndFeel();
        auto* local = dynamic_cast<SLAF::LocalLaf*> (laf.get());
        ASSERT_NE (local, nullptr) << name;
        EXPECT_EQ (local->getLookAndFeelObject(), o);
    }

    // Both calls return the same instance, so components under one scripted object do not each
    // create a look-and-feel.
    EXPECT_EQ (content().getComponentWithName ("P")->createLocalLookAndFeel(),
               content().getComponentWithName ("C")->createLocalLookAndFeel())
        << "the views share one per scripted object";

    EXPECT_TRUE (content().getComponentWithName ("O")->getLocalLookAndFeel().isVoid());
    // Without an object there is nothing to create, and callers get null.
    EXPECT_EQ (content().getComponentWithName ("O")->createLocalLookAndFeel(), nullptr);

    // Anything else clears the component's own entry only.
    processor->getScriptEngine()->evaluateWatchExpression ("p.setLocalLookAndFeel(5)");
    EXPECT_TRUE (content().getComponentWithName ("P")->getLocalLookAndFeel().isVoid());
    // C keeps the object although it was never set on C directly, so clearing the parent later
    // does not reach its children.
    EXPECT_EQ (content().getComponentWithName ("C")->getLocalLookAndFeel().getObject(), o);
}

} // namespace taiv::test
