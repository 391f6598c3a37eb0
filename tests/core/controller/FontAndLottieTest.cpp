/*
 * Checks how a MainController turns font names into fonts, and how it hands out its Lottie
 * manager. Custom fonts enter as a value tree through loadEmbeddedFonts; findFontByName then looks
 * a name up by id or family and reads style words off its end. The global font is state kept in
 * the controller: setGlobalFont changes what "Default" means and what the look and feel font is.
 * The Lottie manager is shared by its callers and ends with its controller.
 */
#include "controller/MainController.h"
#include "core/RLottieManager.h"
#include "core/ids/EmbeddedFonts.h"
#include "core/ids/Typefaces.h"

#include <gtest/gtest.h>
#include <rlottie.h>

namespace taiv
{
namespace
{

// Builds one entry of a custom font list. Each entry with data holds the same embedded face, so
// the entries share one family name and differ just in their id. An empty id leaves the "FontId"
// property out altogether, and withData = false does the same for "Data", which gives the tests
// their incomplete entries.
juce::ValueTree fontChild (const juce::String& fontId, bool withData = true)
{
    juce::ValueTree c ("Font");

    if (withData)
        c.setProperty ("Data", juce::var (juce::MemoryBlock (EmbeddedFonts::oxygenRegular, EmbeddedFonts::oxygenRegularSize)), nullptr);

    if (fontId.isNotEmpty())
        c.setProperty ("FontId", fontId, nullptr);

    return c;
}

TEST (ControllerFonts, DefaultIsOxygenRegularAt13WhateverTheHeight)
{
    MainController mc;
    // Asks for 30 on purpose: with no global font set, "Default" drops the requested height and
    // comes back at 13.
    const auto f = mc.findFontByName ("Default", 30.0f);
    EXPECT_EQ (f.getTypefaceName(), Typefaces::getOxygenRegular()->getName());
    EXPECT_FLOAT_EQ (f.getHeight(), 13.0f);
}

TEST (ControllerFonts, StyleWordsAddFlagsAndAreRemovedFromTheName)
{
    MainController mc;

    struct Case
    {
        const char* name;
        const char* family;
        bool bold, italic;
    };

    // Style words are taken off however often they occur: "Arial Bold Bold" must end as "Arial"
    // with one bold flag, not as a family called "Arial Bold". The font reports the family name it
    // was given, so Arial need not be installed.
    for (const auto& c : { Case { "Arial Bold", "Arial", true, false }, Case { "Arial Italic", "Arial", false, true },
                           Case { "Arial Bold Italic", "Arial", true, true }, Case { "Arial Bold Bold", "Arial", true, false },
                           Case { "Arial", "Arial", false, false } })
    {
        const auto f = mc.findFontByName (c.name, 15.0f);
        EXPECT_EQ (f.getTypefaceName(), c.family) << c.name;
        EXPECT_EQ (f.isBold(), c.bold) << c.name;
        EXPECT_EQ (f.isItalic(), c.italic) << c.name;
        EXPECT_FLOAT_EQ (f.getHeight(), 15.0f);
    }
}

TEST (ControllerFonts, CustomFontsByIdAndByFamily)
{
    MainController mc;
    juce::ValueTree fonts ("CustomFonts");
    fonts.appendChild (fontChild ("Title Bold"), nullptr);
    // This entry has no id, so it must be listed and found under the family name of its face.
    fonts.appendChild (fontChild ({}), nullptr);
    mc.loadEmbeddedFonts (fonts);
    ASSERT_EQ (mc.getNumCustomFonts(), 2);

    const auto family = Typefaces::getOxygenRegular()->getName();
    EXPECT_EQ (mc.getCustomFontNames(), juce::StringArray ("Title Bold", family)) << "the id, else the family";

    // An id ending in " Bold" is found whole, without a bold flag.
    auto f = mc.findFontByName ("Title Bold", 20.0f);
    EXPECT_EQ (f.getTypefaceName(), family);
    EXPECT_FALSE (f.isBold());

    // Without a "FontId" the family name finds it, italic too.
    f = mc.findFontByName (family + " Italic", 11.0f);
    // The same family name is expected for both lookups because both entries hold the same face;
    // the italic flag and the height of 11 come from the request.
    EXPECT_EQ (f.getTypefaceName(), family);
    EXPECT_TRUE (f.isItalic());
    EXPECT_FLOAT_EQ (f.getHeight(), 11.0f);
}

TEST (ControllerFonts, AChildWithoutDataEndsTheFontList)
{
    MainController mc;
    juce::ValueTree fonts ("CustomFonts");
    fonts.appendChild (fontChild ("First"), nullptr);
    // Loading stops at this entry instead of skipping it, so "Third" is not loaded although it has
    // data: the count is 1, not 2.
    fonts.appendChild (fontChild ("Second", false), nullptr);
    fonts.appendChild (fontChild ("Third"), nullptr);
    mc.loadEmbeddedFonts (fonts);
    EXPECT_EQ (mc.getNumCustomFonts(), 1);
}

TEST (ControllerFonts, GlobalFontResetsOrTakesACustomFontAt14)
{
    MainController mc;
    juce::ValueTree fonts ("CustomFonts");
    fonts.appendChild (fontChild ("Brand"), nullptr);
    mc.loadEmbeddedFonts (fonts);

    mc.setGlobalFont ("Brand");
    // The two heights tell the cases apart: a custom global font comes at 14, the built-in default
    // at 13. The typeface name cannot, since "Brand" holds the same Oxygen face.
    EXPECT_FLOAT_EQ (mc.getDefaultFont().getHeight(), 14.0f);
    EXPECT_EQ (mc.getDefaultFont().getTypefaceName(), Typefaces::getOxygenRegular()->getName());
    EXPECT_TRUE (mc.getGlobalLookAndFeelFont() == mc.getDefaultFont());

    // "Default" leaves it as it is.
    mc.setGlobalFont ("Default");
    EXPECT_FLOAT_EQ (mc.getDefaultFont().getHeight(), 14.0f);

    // An empty name is the way back to the built-in font. "Default" is not, as it stands for
    // whichever font is global at the moment.
    mc.setGlobalFont ("");
    EXPECT_FLOAT_EQ (mc.getDefaultFont().getHeight(), 13.0f);
    EXPECT_EQ (mc.getDefaultFont().getTypefaceName(), Typefaces::getOxygenRegular()->getName());
    EXPECT_TRUE (mc.getGlobalLookAndFeelFont() == mc.getDefaultFont());
}

// A script sets the global font in onInit, before anything draws: the name is
// looked up when the font is first asked for, so the call makes no typeface.
TEST (ControllerFonts, TheGlobalFontIsLookedUpWhenItIsFirstAskedFor)
{
    MainController mc;
    mc.setGlobalFont ("Brand");
    // No font called "Brand" is loaded yet. This second call must leave the waiting name in place,
    // or the lookup below would give the built-in font at 13.
    mc.setGlobalFont ("Default");

    juce::ValueTree fonts ("CustomFonts");
    fonts.appendChild (fontChild ("Brand"), nullptr);
    mc.loadEmbeddedFonts (fonts);

    // The embedded face loaded after the call, not a system font named "Brand".
    const auto font = mc.findFontByName ("Default", 30.0f);
    EXPECT_EQ (font.getTypefaceName(), Typefaces::getOxygenRegular()->getName());
    // 14 shows that "Brand" was found; neither the requested 30 nor the built-in 13 may appear
    // here.
    EXPECT_FLOAT_EQ (font.getHeight(), 14.0f);
    EXPECT_TRUE (mc.getGlobalLookAndFeelFont() == font);
}

TEST (ControllerLottie, OneSharedManagerThatRendersAndGoesWithTheController)
{
    // Declared outside the block so that it outlives the controller. A weak reference does not
    // keep the manager alive, so it can show whether the manager was deleted.
    juce::WeakReference<RLottieManager> kept;

    {
        MainController mc;
        auto a = mc.obtainLottieManager();
        auto b = mc.obtainLottieManager();
        ASSERT_NE (a.get(), nullptr);
        EXPECT_EQ (a.get(), b.get());
        EXPECT_TRUE (a->getError().isEmpty());
        EXPECT_EQ (a->getLibraryFolder().getFullPathName(), "/usr/local/lib");

        // A one-frame animation of a 10 x 10 square.
        const juce::String json = R"({"v":"5.5.2","fr":30,"ip":0,"op":1,"w":10,"h":10,"layers":[]})";
        auto animation = a->createAnimation (json, {});
        ASSERT_NE (animation, nullptr);
        size_t w = 0, h = 0;
        animation->size (w, h);
        EXPECT_EQ (w, 10u);
        // Text that is no animation gives a null pointer, so callers have to test the result
        // before using it.
        EXPECT_EQ (a->createAnimation ("no animation", {}), nullptr);

        kept = a;
    }

    // The strong references in the block went before the controller did, so null here means that
    // the controller's own reference was the last one and was let go.
    EXPECT_EQ (kept.get(), nullptr);
}

} // namespace
} // namespace taiv
