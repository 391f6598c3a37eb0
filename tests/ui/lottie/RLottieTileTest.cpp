/*
 * Drives the Lottie workbench and its player through their own controls and checks the layout, the
 * playing state, the document text and the painted pixels. Button clicks arrive as posted
 * messages, so each triggerClick is followed by pumpMessages before its result is checked.
 * Clipboard content comes from a reader function set through the platform namespace, which the
 * first test sets back to an empty one at its end.
 */
#include "controller/MainController.h"
#include "core/RLottieManager.h"
#include "core/platform/Platform.h"
#include "tests/support/MessageLoop.h"
#include "ui/floating_tiles/FloatingTile.h"
#include "ui/lottie/RLottieFloatingTile.h"

#include <gtest/gtest.h>

namespace taiv::test
{
namespace
{

/** A manager whose renderer failed to start. */
struct BrokenManager : public RLottieManager
{
    BrokenManager() { error = "This Manager is not initialised. Call init() before using it"; }
    juce::File getLibraryFolder() const override { return {}; }
};

// Frames 0 to 30 at 30 per second: one second of a 64 by 64 picture without layers.
const char* tinyAnimation = R"({"v":"5.5.2","fr":30,"ip":0,"op":30,"w":64,"h":64,"nm":"t","ddd":0,"assets":[],"layers":[]})";

TEST (RLottieTile, WorkbenchControlsAndLayout)
{
    // Each object takes a pointer to the one before it. Locals are destroyed in reverse order, so
    // this order keeps every pointer valid.
    MainController mc;
    FloatingTile tile (&mc, nullptr);
    RLottieFloatingTile t (&tile);
    auto& w = t.getWorkbench();

    EXPECT_EQ (t.getTypeId().toString(), "RLottieDevPanel");
    EXPECT_EQ (w.getBounds(), juce::Rectangle<int> (0, 0, 800, 600));
    t.setSize (500, 300);
    EXPECT_EQ (w.getBounds(), juce::Rectangle<int> (0, 0, 500, 300));

    // In JUCE the child index is also the z-order, with 0 at the back.
    const juce::Component* order[] = { &w.player, &w.editor, &w.loadButton, &w.applyButton, &w.playButton, &w.timeline, &w.compressButton };

    for (int i = 0; i < (int) std::size (order); ++i)
    {
        EXPECT_EQ (w.getChildComponent (i), order[i]);
        EXPECT_TRUE (order[i]->isVisible());
    }

    EXPECT_EQ (w.timeline.getMinimum(), 0.0);
    EXPECT_EQ (w.timeline.getMaximum(), 1.0);
    EXPECT_EQ (w.timeline.getInterval(), 0.001);
    EXPECT_EQ (w.timeline.getTextBoxPosition(), juce::Slider::NoTextBox);
    EXPECT_EQ (w.editor.getHeight(), 100);
    // At height 300 the button ends at 172 + 28 = 200, which leaves 100 pixels, the editor's
    // height, below it.
    EXPECT_EQ (w.loadButton.getBounds(), juce::Rectangle<int> (0, 172, 100, 28));

    // Play toggles; moving the timeline stops it.
    w.playButton.triggerClick();
    pumpMessages();
    EXPECT_EQ (w.playButton.getButtonText(), "Stop");
    EXPECT_FALSE (w.timeline.isEnabled());
    // The synchronous notification runs the slider's listeners inside this call, so no pumping is
    // needed.
    w.timeline.setValue (0.5, juce::sendNotificationSync);
    EXPECT_EQ (w.playButton.getButtonText(), "Play");
    EXPECT_TRUE (w.timeline.isEnabled());

    // Load from the clipboard, then compress the text.
    platform::setClipboardReader ([] { return juce::String (tinyAnimation); });
    w.loadButton.triggerClick();
    pumpMessages();
    platform::setClipboardReader ({});
    // The source has no space after the colon, so this match also shows that loading reformats the
    // text.
    EXPECT_TRUE (w.document.getAllContent().contains ("\"fr\": 30"));
    ASSERT_NE (w.player.getAnimation(), nullptr);

    w.compressButton.triggerClick();
    pumpMessages();
    EXPECT_FALSE (w.document.getAllContent().startsWith ("{"));
    EXPECT_EQ (juce::JSON::parse (RLottieAnimation::decodeText (w.document.getAllContent()))["fr"].toString(), "30");

    // A text that is no animation (here one whose base-64 length claim is a
    // lie) is reported and changes nothing.
    const auto before = w.document.getAllContent();
    juce::String why;
    w.onLoadError = [&why] (const juce::String& text) { why = text; };

    // The number before the dot is the claimed length: one is negative, the other is 2^31, one
    // more than a 32-bit int holds. The last text is valid JSON, but an array instead of an
    // object.
    for (auto* text : { "-1.A", "2147483648.AAAA", "not json", "[1, 2]" })
    {
        // Cleared each round, so a message from the previous text cannot satisfy the check.
        why = {};
        platform::setClipboardReader ([text] { return juce::String (text); });
        w.loadButton.triggerClick();
        pumpMessages();
        EXPECT_TRUE (why.startsWith ("The clipboard holds no Lottie animation")) << text;
        EXPECT_EQ (w.document.getAllContent(), before) << text;
    }

    // A JSON text that is refused says why, on loading and on compressing.
    why = {};
    platform::setClipboardReader ([] { return juce::String ("{\"fr\": 1e2147483648}"); });
    w.loadButton.triggerClick();
    pumpMessages();
    EXPECT_EQ (why, "The clipboard holds no Lottie animation (its JSON text, or that text in compact form): "
                    "The JSON text holds a number too large to read");

    why = {};
    // Written straight into the document, so that compressing meets the bad number without a load
    // before it.
    w.document.replaceAllContent ("{\"fr\": 1e2147483648}");
    w.compressButton.triggerClick();
    pumpMessages();
    EXPECT_EQ (why, "The text is not compressed: The JSON text holds a number too large to read");
    EXPECT_EQ (w.document.getAllContent(), "{\"fr\": 1e2147483648}");

    platform::setClipboardReader ({});
}

TEST (RLottieTile, ThePlayerPaintsItsBackgroundColourOpaqueBlackByDefault)
{
    RLottieComponent player (nullptr);
    player.setSize (20, 10);
    EXPECT_TRUE (player.isOpaque());
    EXPECT_EQ (player.backgroundColour, juce::Colour (0xff000000));

    for (auto colour : { juce::Colour (0xff3050a0), juce::Colour (0xffffffff) })
    {
        player.backgroundColour = colour;
        // The image starts transparent, so a matching colour in both opposite corners must come
        // from the player's painting.
        juce::Image image (juce::Image::ARGB, 20, 10, true);
        juce::Graphics g (image);
        player.paintEntireComponent (g, false);
        EXPECT_EQ (image.getPixelAt (0, 0), colour);
        EXPECT_EQ (image.getPixelAt (19, 9), colour);
    }
}

TEST (RLottieTile, AManagerWithAnErrorShowsOnlyItsText)
{
    BrokenManager manager;
    RLottieDevComponent w (&manager);

    for (auto* c : w.getChildren())
        EXPECT_FALSE (c->isVisible());

    juce::Image img (juce::Image::ARGB, 800, 600, true);
    {
        // The scope ends the Graphics before the pixel is read, so that no drawing is still
        // pending.
        juce::Graphics g (img);
        w.paintEntireComponent (g, false);
    }
    EXPECT_EQ (img.getPixelAt (5, 5), juce::Colour (0xff555555));
}

} // namespace
} // namespace taiv::test
