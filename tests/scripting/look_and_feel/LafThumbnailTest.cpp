/*
 * Checks how a scripted look-and-feel serves the audio thumbnail: five drawing functions, the bar
 * drawing and the render options. Each test registers script functions through localLaf, wraps the
 * resulting object in a SLAF::LocalLaf and calls its thumbnail methods directly, without painting
 * a component. What a script function received comes back through Globals, read with global and
 * keysOf. The tests finish by pumping the message loop while their locals are still alive.
 */
#include "tests/scripting/look_and_feel/LafFixture.h"

#include "tests/support/MessageLoop.h"
#include "core/threads/KillStateHandler.h"
#include "widgets/data_editors/TaivAudioThumbnail.h"

#include <thread>

namespace taiv::test
{
namespace
{
using LafThumbnails = LafFixture;
using Options = TaivAudioThumbnail::RenderOptions;

// Builds one registration whose function stores its property object under Globals[name] and fills
// with green, so that a test can check both the properties and whether the script drew. The name
// is pasted in as a string and as a member name, so it has to be a plain identifier.
juce::String keep (const char* name)
{
    return juce::String ("laf.registerFunction(\"") + name + "\", function(g, obj) { Globals." + name + " = obj; g.fillAll(0xff00ff00); });\n";
}

TEST_F (LafThumbnails, DrawingFunctionsGetTheThumbnailsProperties)
{
    auto* o = localLaf (keep ("drawThumbnailBackground") + keep ("drawThumbnailRange") + keep ("drawThumbnailRuler")
                        + keep ("drawThumbnailText") + keep ("drawThumbnailPath"));
    ASSERT_NE (o, nullptr);
    SLAF::LocalLaf laf (*o);

    TaivAudioThumbnail th;
    th.setSize (60, 30);
    th.setColour (TaivAudioThumbnail::outlineColourId, juce::Colour (0xffff0000)); // the script's "itemColour"
    th.setColour (TaivAudioThumbnail::fillColourId, juce::Colour (0xff0000ff));    // the script's "itemColour2"

    juce::Image img (juce::Image::ARGB, 60, 30, true);
    juce::Graphics g (img);

    laf.drawThumbnailBackground (g, th, false, { 0, 0, 60, 15 });
    EXPECT_EQ (keysOf ("drawThumbnailBackground").joinIntoString (" "), "area enabled bgColour itemColour textColour");
    const auto bg = global ("drawThumbnailBackground");
    EXPECT_FALSE ((bool) bg["enabled"]);
    EXPECT_EQ ((juce::int64) bg["textColour"], (juce::int64) 0xffff0000) << "red arrives as textColour";
    EXPECT_EQ ((juce::int64) bg["itemColour"], (juce::int64) 0xff0000ff) << "blue arrives as itemColour";
    // Checked before the later calls, because their functions fill the same image with the same
    // green.
    EXPECT_EQ (img.getPixelAt (5, 5), juce::Colour (0xff00ff00)) << "the script drew instead of the default";

    laf.drawThumbnailRange (g, th, 2, juce::Colour (0xff59a2b1), true, { 0.0f, 0.0f, 20.0f, 30.0f });
    EXPECT_EQ (keysOf ("drawThumbnailRange").joinIntoString (" "),
               "area rangeIndex rangeColour enabled bgColour itemColour textColour");
    EXPECT_EQ ((int) global ("drawThumbnailRange")["rangeIndex"], 2);

    laf.drawThumbnailRuler (g, th, 12);
    EXPECT_EQ (keysOf ("drawThumbnailRuler").joinIntoString (" "), "area xPosition bgColour itemColour textColour");
    // The call passes a position but no area; the script gets the whole 60 x 30 thumbnail.
    EXPECT_EQ (juce::JSON::toString (global ("drawThumbnailRuler")["area"], true), "[0.0, 0.0, 60.0, 30.0]");

    laf.drawThumbnailText (g, th, "Kick.wav", { 1.0f, 2.0f, 30.0f, 20.0f });
    // Text is the one object here without colours: the script gets an area and the string, nothing
    // else.
    EXPECT_EQ (keysOf ("drawThumbnailText").joinIntoString (" "), "area text");

    juce::Path p;
    p.addRectangle (2.0f, 3.0f, 10.0f, 5.0f);
    laf.drawThumbnailPath (g, th, true, p);
    EXPECT_EQ (keysOf ("drawThumbnailPath").joinIntoString (" "), "area enabled path bgColour itemColour textColour");
    pumpMessages();
}

TEST_F (LafThumbnails, BarsAlwaysDrawTheDefaultWay)
{
    auto* o = localLaf (keep ("drawThumbnailRectList"));
    SLAF::LocalLaf laf (*o);
    TaivAudioThumbnail th;
    th.setColour (TaivAudioThumbnail::fillColourId, juce::Colour (0xffff0000));

    juce::Image img (juce::Image::ARGB, 10, 10, true);
    juce::Graphics g (img);
    juce::RectangleList<int> bars;
    bars.add ({ 0, 0, 5, 5 });
    laf.drawThumbnailRectList (g, th, true, bars);
    // Red is the thumbnail's fill colour. Had the registered function run, the pixel would be
    // green and the Globals entry below would be set.
    EXPECT_EQ (img.getPixelAt (2, 2), juce::Colour (0xffff0000));
    EXPECT_TRUE (global ("drawThumbnailRectList").isVoid());
    pumpMessages();
}

TEST_F (LafThumbnails, RenderOptionsComeBackFromTheScript)
{
    struct Case
    {
        // Statements pasted into the body of function(obj), where obj holds the current options.
        const char* body;
        std::function<void (const Options&)> check;
        const char* what;
    };

    // 1e-40 lies below the smallest normal float, about 1.2e-38, and has to come back as exactly
    // 0.
    const Case cases[] = {
        { "obj.displayGain = 1e-40; return obj;", [] (const Options& o) { EXPECT_EQ (o.displayGain, 0.0f); }, "denormal gain" },
        { "return { displayMode: 1 };",
          [] (const Options& o)
          {
              // Only this value comes from the script; 3 and 0.5 are the current options set in
              // the loop below.
              EXPECT_EQ (o.displayMode, 1);
              EXPECT_EQ (o.forceSymmetry, 3);
              EXPECT_FLOAT_EQ (o.displayGain, 0.5f);
          },
          "missing keys keep their values" },
        { "return [1, 2];", [] (const Options& o) { EXPECT_EQ (o.displayMode, 0); }, "an array keeps all" },
        { "return 4;", [] (const Options& o) { EXPECT_FLOAT_EQ (o.displayGain, 0.5f); }, "a number keeps all" },
        { "return { displayGain: \"2.5\", drawHorizontalLines: 1 };",
          [] (const Options& o)
          {
              // The string "2.5" is read as a number and the number 1 as true.
              EXPECT_FLOAT_EQ (o.displayGain, 2.5f);
              EXPECT_TRUE (o.drawHorizontalLines);
          },
          "converted kinds" },
    };

    for (const auto& c : cases)
    {
        auto* o = localLaf (juce::String ("laf.registerFunction(\"getThumbnailRenderOptions\", function(obj) { ") + c.body + " });\n");
        ASSERT_NE (o, nullptr);
        SLAF::LocalLaf laf (*o);
        TaivAudioThumbnail th;
        Options current;
        // These two values are what the cases above expect back when the script's result lacks
        // them.
        current.displayGain = 0.5f;
        current.forceSymmetry = 3;
        c.check (laf.getThumbnailRenderOptions (th, current));
        SCOPED_TRACE (c.what);
    }

    pumpMessages();
}

TEST_F (LafThumbnails, AnAudioThreadNeverRunsTheOptionsFunction)
{
    auto* o = localLaf ("laf.registerFunction(\"getThumbnailRenderOptions\", function(obj) { Globals.asked = 1; obj.displayMode = 1; return obj; });\n");
    ASSERT_NE (o, nullptr);
    SLAF::LocalLaf laf (*o);
    TaivAudioThumbnail th;
    Options fromAudio;

    std::thread audio ([&]
    {
        // Registered from inside the thread, as the call names no thread, and taken back before
        // the thread ends.
        mc.getKillStateHandler().registerAudioThread();
        fromAudio = laf.getThumbnailRenderOptions (th, Options());
        mc.getKillStateHandler().unregisterAudioThread();
    });
    // The thread writes fromAudio by reference, so it may be read only after the join.
    audio.join();

    EXPECT_EQ (fromAudio.displayMode, 0);
    // Shows that the function did not run at all, rather than that its result was dropped.
    EXPECT_TRUE (global ("asked").isVoid());
    EXPECT_EQ (laf.getThumbnailRenderOptions (th, Options()).displayMode, 1) << "the message thread asks";
    pumpMessages();
}

TEST_F (LafThumbnails, WithoutAFunctionTheOptionsStay)
{
    auto* o = localLaf ("");
    SLAF::LocalLaf laf (*o);
    TaivAudioThumbnail th;
    Options current;
    // Differs from the 0 of fresh options, so that returning a default object would fail the
    // comparison.
    current.displayMode = 1;
    EXPECT_EQ (laf.getThumbnailRenderOptions (th, current), current);
    pumpMessages();
}

} // namespace
} // namespace taiv::test
