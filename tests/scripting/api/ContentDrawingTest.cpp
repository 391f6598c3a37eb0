/*
 * Checks what scripts draw or export through Content: shaders, visual guides, screenshots and
 * markdown images. Recording listeners take the place of real views, so the calls made and their
 * order can be compared as text. The order of steps matters around a compile: runInit() starts
 * with no guides, and embedded shader sources have to be in place before it runs.
 */
#include "tests/scripting/api/ImagePoolFixture.h"

#include "scripting/graphics/MarkdownObject.h"
#include "scripting/graphics/ScriptShader.h"
#include "scripting/objects/ScriptFile.h"

namespace taiv::test
{
namespace
{

/** Records the screenshot calls it gets, in order. */
struct RecordingScreenshotListener : public ScreenshotListener
{
    // Keeps the file name but not its folder, which is a temporary one, so the text can be
    // compared as it stands.
    void makeScreenshot (const juce::File& f, juce::Rectangle<float> area) override
    {
        calls.add ("make " + f.getFileName() + " " + area.toString());
    }

    void prepareScreenshot() override { calls.add ("prepare"); }

    int blockWhileWaiting() override
    {
        calls.add ("block");
        return 0;
    }

    void visualGuidesChanged() override { calls.add ("guides"); }

    juce::StringArray calls;
};

struct ContentDrawingFixture : public ImagePoolFixture
{
    juce::var folderObject (const juce::File& f) { return juce::var (new ScriptingObjects::ScriptFile (processor, f)); }
    PrivateTempFolder shots { "taiv_shots" };
};

TEST_F (ContentDrawingFixture, CreateShaderMakesAListenerShaderThatLoadsEmbeddedFiles)
{
    juce::ValueTree scripts ("ExternalScriptFiles");
    juce::ValueTree file ("Script");
    file.setProperty ("FileName", "glow.glsl", nullptr);
    file.setProperty ("Content", "void main() { fragColor = vec4(1.0); }", nullptr);
    scripts.appendChild (file, nullptr);
    // Has to come before runInit(), because createShader('glow') looks the source up while the
    // script runs. The entry is called glow.glsl: the script leaves the extension out.
    mc.setExternalScriptData (scripts);

    runInit ("Globals.empty = Content.createShader('');\n"
             "Globals.glow = Content.createShader('glow');\n"
             "Globals.constant = Globals.glow.GL_ONE_MINUS_SRC_ALPHA;\n"
             "Globals.stats = Globals.glow.getOpenGLStatistics();");

    auto* empty = dynamic_cast<ScriptingObjects::ScriptShader*> (global ("empty").getObject());
    auto* glow = dynamic_cast<ScriptingObjects::ScriptShader*> (global ("glow").getObject());
    ASSERT_NE (empty, nullptr);
    ASSERT_NE (glow, nullptr);

    // Nothing has been compiled for a graphics context here, so there is no custom shader and the
    // statistics are void. The factor 771 is the number that the script reads as
    // GL_ONE_MINUS_SRC_ALPHA.
    EXPECT_EQ (empty->getCompileResult().getErrorMessage(), "uncompiled");
    EXPECT_EQ (empty->getSourceFactor(), 770);
    EXPECT_EQ (empty->getDestinationFactor(), 771);
    EXPECT_EQ (empty->getCustomShader(), nullptr);
    EXPECT_EQ (glow->getShaderCode(), "void main() { fragColor = vec4(1.0); }");
    EXPECT_EQ ((int) global ("constant"), 771);
    EXPECT_TRUE (global ("stats").isVoid());

    // Both shaders registered themselves when the script created them; the test has added none so
    // far.
    EXPECT_EQ (content().getNumScreenshotListeners(), 2);
    content().addScreenshotListener (glow);
    EXPECT_EQ (content().getNumScreenshotListeners(), 2) << "one shader added twice is one listener";
}

TEST_F (ContentDrawingFixture, VisualGuidesAreLinesRectanglesOrNothing)
{
    RecordingScreenshotListener listener;
    // Lines stretch over the whole content, so the size has to be set before the guides are added.
    content().width = 600;
    content().height = 400;
    content().addScreenshotListener (&listener);

    using G = ScriptingApi::Content::VisualGuide;
    const juce::var red ((juce::int64) 0xFFFF0000);

    struct Case
    {
        juce::var guide;
        juce::Rectangle<float> area;
        int kind;
    };

    // A pair with 0 first is a horizontal line: [0, 100] lies at y 100 and spans the width of 600.
    // With 0 second it is vertical. [0, 0] fits both and comes out horizontal. A pair without a 0,
    // or three numbers, still adds a guide, but with an empty area.
    const Case cases[] = {
        { juce::Array<juce::var> { 0, 100 }, { 0.0f, 100.0f, 600.0f, 1.0f }, G::HorizontalLine },
        { juce::Array<juce::var> { 200, 0 }, { 200.0f, 0.0f, 1.0f, 400.0f }, G::VerticalLine },
        { juce::Array<juce::var> { 0, 0 }, { 0.0f, 0.0f, 600.0f, 1.0f }, G::HorizontalLine },
        { juce::Array<juce::var> { 5, 5 }, {}, G::HorizontalLine },
        { juce::Array<juce::var> { 1, 2, 3, 4 }, { 1.0f, 2.0f, 3.0f, 4.0f }, G::Rectangle },
        { juce::Array<juce::var> { 1, 2, 3 }, {}, G::HorizontalLine },
    };

    for (const auto& c : cases)
        content().addVisualGuide (c.guide, red);

    const auto guides = content().getVisualGuides();
    ASSERT_EQ (guides.size(), (int) std::size (cases));

    for (int i = 0; i < guides.size(); ++i)
    {
        EXPECT_EQ (guides[i].area, cases[i].area) << "guide " << i;
        EXPECT_EQ (guides[i].kind, cases[i].kind) << "guide " << i;
        EXPECT_EQ (guides[i].colour, 0xFFFF0000u);
    }

    EXPECT_EQ (listener.calls.size(), (int) std::size (cases));

    runInit ("Content.addVisualGuide([0, 10], 0xFF00FF00); Content.addVisualGuide([10, 0], 0xFF00FF00);");
    EXPECT_EQ (content().getVisualGuides().size(), 2) << "a compile starts without guides";

    // A plain number adds nothing at all, unlike the malformed arrays above.
    runInit ("Content.addVisualGuide(0);");
    EXPECT_TRUE (content().getVisualGuides().isEmpty());
}

TEST_F (ContentDrawingFixture, ScreenshotsNeedListenersAndAFolderAndArePngFiles)
{
    const auto missing = shots.get().getChildFile ("made");

    // Never shown and no shaders: nothing at all, not even the folder.
    content().createScreenshot (juce::Array<juce::var> { 0, 0, 10, 10 }, folderObject (missing), "shot.jpg");
    EXPECT_FALSE (missing.exists());

    RecordingScreenshotListener first, second;
    content().addScreenshotListener (&first);
    content().addScreenshotListener (&second);

    // A string is not a file object, so the call ends before a listener is told.
    content().createScreenshot (juce::Array<juce::var> { 1, 2, 30, 40 }, "not a folder", "shot.jpg");
    EXPECT_TRUE (first.calls.isEmpty());

    content().createScreenshot (juce::Array<juce::var> { 1, 2, 30, 40 }, folderObject (missing), "shot.jpg");
    EXPECT_TRUE (missing.isDirectory());
    // Each listener must get prepare, then block, then make. The given .jpg is replaced by .png,
    // and the four numbers are x, y, width and height.
    EXPECT_EQ (first.calls.joinIntoString (","), "prepare,block,make shot.png 1 2 30 40");
    EXPECT_EQ (second.calls.joinIntoString (","), first.calls.joinIntoString (","));

    // A file in place of the folder: nothing.
    first.calls.clear();
    const auto plainFile = shots.get().getChildFile ("file.txt");
    plainFile.replaceWithText ("x");
    content().createScreenshot (juce::Array<juce::var> { 1, 2, 30, 40 }, folderObject (plainFile), "shot");
    EXPECT_TRUE (first.calls.isEmpty());

    // A component gives its global position and its size.
    runInit ("const var p = Content.addPanel('P', 10, 20); p.set('width', 100); p.set('height', 50);\n"
             "const var k = Content.addKnob('K', 5, 6); k.set('parentComponent', 'P');");
    // Added again since the script was compiled in between; adding a listener that is still there
    // changes nothing.
    content().addScreenshotListener (&first);
    first.calls.clear();
    content().createScreenshot (juce::var (content().getComponentWithName (juce::Identifier ("K"))), folderObject (missing), "knob");
    // K lies at 5, 6 inside P at 10, 20, which makes 15, 26. The script never sets its size, so
    // 128 by 48 is what a knob starts with.
    EXPECT_TRUE (first.calls.contains ("make knob.png 15 26 128 48")) << first.calls.joinIntoString (",");
}

TEST_F (ContentDrawingFixture, MarkdownImageEntriesComeFromTheImagePool)
{
    const auto wide = writeImage ("wide.png", 100, 40, juce::Colours::green);

    runInit ("Globals.md = Content.createMarkdownRenderer();");
    auto* md = dynamic_cast<ScriptingObjects::MarkdownObject*> (global ("md").getObject());
    ASSERT_NE (md, nullptr);

    auto* entry = new juce::DynamicObject();
    entry->setProperty ("URL", "/wide");
    entry->setProperty ("Reference", wide);
    md->setImageProvider (juce::Array<juce::var> { juce::var (entry) });

    auto* provider = md->getAction()->renderer.getImageProvider (0);
    ASSERT_NE (provider, nullptr);

    const auto full = provider->getImage (DocLink ({}, "/wide"), 300.0f);
    EXPECT_EQ (full.getWidth(), 100) << "narrower than the target: unscaled";

    const auto tiny = provider->getImage (DocLink ({}, "/wide:5px"), 300.0f);
    // 5px would give 5 by 2 for an image of 100 by 40; both sides come out at 10, the lower limit.
    EXPECT_EQ (tiny.getWidth(), 10);
    EXPECT_EQ (tiny.getHeight(), 10);

    const auto half = provider->getImage (DocLink ({}, "/wide:50%"), 100.0f);
    // Half of 100 is 50, and the height follows in proportion, from 40 to 20.
    EXPECT_EQ (half.getWidth(), 50);
    EXPECT_EQ (half.getHeight(), 20);
}

} // namespace
} // namespace taiv::test
