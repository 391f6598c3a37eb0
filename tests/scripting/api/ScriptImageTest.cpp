/*
 * Checks how an image component picks what it shows: the pooled image itself, a blended copy when
 * a blend mode is set, or a transparent blank when there is nothing to load. Pool use counts show
 * who holds an image, 1 meaning no component and 2 meaning one. Changing the file name lets the
 * old image go at once, but the new one is loaded only when asked for, so several checks read the
 * handle before they count. Blend modes are compared by their index in the list of choices.
 */
#include "core/util/ImageEffects.h"
#include "tests/scripting/api/ImagePoolFixture.h"

namespace taiv::test
{
namespace
{


//==============================================================================
TEST_F (ImagePoolFixture, ImageIdsDefaultsAndHiddenProperties)
{
    runInit ("const i = Content.addImage(\"I\", 7, 9);\n"
             "Globals.r = [i.get(\"alpha\"), i.get(\"fileName\"), i.get(\"offset\"), i.get(\"scale\"), "
             "i.get(\"blendMode\"), i.get(\"allowCallbacks\"), i.get(\"popupMenuItems\"), i.get(\"popupOnRightClick\"), "
             "i.get(\"x\"), i.get(\"y\"), i.getWidth(), i.getHeight(), i.get(\"saveInPreset\")];\n"
             "Globals.props = i.getAllProperties();");

    ASSERT_NE (image(), nullptr);
    EXPECT_EQ (image()->getObjectName().toString(), "ScriptImage");
    EXPECT_EQ (globalJson ("r"), "[1.0, \"\", 0, 1.0, \"Normal\", false, \"\", true, 7, 9, 50, 50, false]");

    juce::StringArray ownIds;

    // The first 27 ids are the base ones, so the image's own begin here.
    for (int i = 27; i < image()->getPropertyIds().size(); ++i)
        ownIds.add (image()->getPropertyIds()[i].toString());

    EXPECT_EQ (ownIds.joinIntoString (" "),
               "alpha fileName offset scale blendMode allowCallbacks popupMenuItems popupOnRightClick");

    const auto* props = global ("props").getArray();
    ASSERT_NE (props, nullptr);

    for (auto* hidden : { "bgColour", "itemColour", "itemColour2", "max", "min", "defaultValue", "textColour",
                          "macroControl", "automationID", "linkedTo", "isPluginParameter" })
        EXPECT_FALSE (props->contains (hidden)) << hidden;

    // 27 base and 8 own properties make 35, and the 11 names above are hidden, which leaves 24.
    // The size catches a property hidden or shown without being in the list.
    EXPECT_EQ (props->size(), 35 - 11);
    EXPECT_FALSE (image()->isAutomatable());
    EXPECT_EQ (image()->getBlendModeIndex(), 0);
    EXPECT_TRUE (image()->getBlendedImage().isNull());
}

TEST_F (ImagePoolFixture, TheImageHandleFollowsFileName)
{
    // The starting point for all later counts: nothing uses the images yet.
    EXPECT_EQ (useCount (a), 1);
    EXPECT_EQ (useCount (b), 1);

    // No script variable keeps the component, so its end can be seen.
    runInit ("Content.addImage(\"I\", 0, 0).set(\"fileName\", " + quoted (a) + ");");
    ASSERT_TRUE (image()->getImageHandle());
    EXPECT_EQ (image()->getImageHandle().getData()->getPixelData(), pooled (a).getPixelData()) << "shared, not copied";
    EXPECT_EQ (useCount (a), 2);
    // The shown image has the file's own size of 8 by 6, not the component's 50 by 50.
    EXPECT_EQ (image()->getImage().getBounds(), juce::Rectangle<int> (0, 0, 8, 6));
    EXPECT_EQ (image()->getDebugValue(), a);

    // Another image: the first goes back to the pool; the new one is loaded
    // only when something asks for it (the editor, when it draws).
    image()->setScriptObjectPropertyWithChangeMessage ("fileName", b);
    // The old image is released by the write itself, while b still counts 1 because nothing has
    // asked for it. Reading the handle below is what loads it and raises the count to 2.
    EXPECT_EQ (useCount (a), 1);
    EXPECT_EQ (useCount (b), 1);
    ASSERT_TRUE (image()->getImageHandle());
    EXPECT_EQ (useCount (b), 2);

    // The script method does the same; its second argument changes nothing.
    callMethod (*image(), "setImageFile", { a, false });
    // Reading the handle comes first again, as it loads the image that the count on the next line
    // expects.
    EXPECT_TRUE (image()->getImageHandle());
    EXPECT_EQ (useCount (a), 2);
    EXPECT_EQ (useCount (b), 1);

    // Empty: released, the text stored, a blank image of the component's size shown.
    image()->setScriptObjectProperty (image()->getPropertyIndex ("width"), 30);
    image()->setScriptObjectProperty (image()->getPropertyIndex ("height"), 20);
    callMethod (*image(), "setImageFile", { juce::var (juce::String()), true });
    EXPECT_FALSE (image()->getImageHandle());
    EXPECT_EQ (useCount (a), 1);
    EXPECT_EQ (image()->getScriptObjectProperty ("fileName").toString(), "");
    EXPECT_EQ (image()->getImage().getBounds(), juce::Rectangle<int> (0, 0, 30, 20));
    EXPECT_TRUE (isFullyTransparent (image()->getImage()));

    // A reference nothing can load: the text stays, no image.
    const auto missing = folder.get().getChildFile ("missing.png").getFullPathName();
    // The refused name is kept as the property's text, so a script reads back what it wrote, while
    // the picture falls back to the blank.
    image()->setScriptObjectPropertyWithChangeMessage ("fileName", missing);
    EXPECT_FALSE (image()->getImageHandle());
    EXPECT_EQ (image()->getScriptObjectProperty ("fileName").toString(), missing);
    EXPECT_EQ (image()->getImage().getBounds(), juce::Rectangle<int> (0, 0, 30, 20));

    // Drawn scaled over the component: beyond the largest image a component
    // makes, the blank keeps the layout's proportions within that size.
    const struct { int w, h; juce::Rectangle<int> shown; } sizes[] = {
        { 20000, 10, { 0, 0, DrawActions::maxImageSize, 4 } },
        { 9000, 9000, { 0, 0, 4096, 4096 } },
        { 1000000, 1000000, { 0, 0, 4096, 4096 } },
    };

    for (const auto& size : sizes)
    {
        image()->setScriptObjectProperty (image()->getPropertyIndex ("width"), size.w);
        image()->setScriptObjectProperty (image()->getPropertyIndex ("height"), size.h);
        EXPECT_EQ (image()->getImage().getBounds(), size.shown) << size.w << " x " << size.h;
    }

    // The component's end gives its image back.
    image()->setScriptObjectPropertyWithChangeMessage ("fileName", a);
    EXPECT_TRUE (image()->getImageHandle());
    EXPECT_EQ (useCount (a), 2);
    // An empty tree leaves no component for the image, so image() must not be used after this.
    // Only the pool's count is read.
    content().setPropertyTree (juce::ValueTree ("ContentProperties"), false);
    EXPECT_EQ (useCount (a), 1);
}

TEST_F (ImagePoolFixture, FileNameComesFirstAndReloadsWithTheTree)
{
    runInit ("Content.addImage(\"I\", 0, 0);");
    {
        HeardProperties heard (image()->getPropertyTree());
        // The file name stands last in the object on purpose: hearing it first shows that it is
        // moved ahead of the others and not merely applied in the order given.
        content().getComponentWithName ("I")->setPropertiesFromObject (
            juce::JSON::parse ("{\"alpha\": 0.5, \"blendMode\": \"Multiply\", \"fileName\": " + quoted (a) + "}"));
        // Stops the test when nothing was heard, before the first entry is read.
        ASSERT_FALSE (heard.heard.isEmpty());
        EXPECT_EQ (heard.heard[0], "fileName");
    }

    // The mode and the file name were both set, so a blended copy must exist by now.
    EXPECT_FALSE (image()->getBlendedImage().isNull());

    // The new component learns its file and mode from the tree alone. Index 3 is Multiply.
    content().rebuildComponentsFromPropertyTree();
    ASSERT_NE (image(), nullptr);
    ASSERT_TRUE (image()->getImageHandle()) << "a rebuilt image loads its file again";
    EXPECT_EQ (image()->getBlendModeIndex(), 3);
    EXPECT_EQ (useCount (a), 2) << "the old component's hold went with it";
}

TEST_F (ImagePoolFixture, BlendModesMakeACopyOnlyWithAnImage)
{
    // The mode is set before there is an image, so the copy has to be made later, when the image
    // arrives.
    runInit ("const i = Content.addImage(\"I\", 0, 0);\ni.set(\"blendMode\", \"Multiply\");");
    EXPECT_EQ (image()->getBlendModeIndex(), 3);
    EXPECT_TRUE (image()->getBlendedImage().isNull()) << "nothing to blend yet";
    EXPECT_EQ (image()->getImage().getBounds(), juce::Rectangle<int> (0, 0, 50, 50));

    image()->setImageFile (a);
    const auto& blended = image()->getBlendedImage();
    ASSERT_FALSE (blended.isNull());
    EXPECT_EQ (blended.getBounds(), pooled (a).getBounds());
    EXPECT_EQ (blended.getFormat(), juce::Image::ARGB);

    // The pooled image multiplied at full opacity into a cleared copy.
    juce::Image expected (juce::Image::ARGB, 8, 6, true);
    ImageEffects::applyBlend (expected, pooled (a), 3, 1.0f);
    EXPECT_TRUE (samePixels (image()->getImage(), expected));
    // Guards the comparison above: two empty pictures would also be equal.
    EXPECT_FALSE (isFullyTransparent (expected)) << "the blend put something there";
    EXPECT_NE (image()->getImage().getPixelData(), pooled (a).getPixelData());

    // Back to Normal: the pooled image shows; the copy is kept.
    image()->setScriptObjectPropertyWithChangeMessage ("blendMode", "Normal");
    // Equal pixel addresses show that Normal uses the pooled image directly. The blended copy
    // still exists but is not what is drawn.
    EXPECT_EQ (image()->getBlendModeIndex(), 0);
    EXPECT_EQ (image()->getImage().getPixelData(), pooled (a).getPixelData());
    EXPECT_FALSE (image()->getBlendedImage().isNull());

    // A released or unloadable image leaves no copy of itself on show.
    image()->setScriptObjectPropertyWithChangeMessage ("blendMode", "Multiply");
    // An empty name and a file that cannot be loaded must both drop the copy, or the former
    // picture would go on showing.
    for (const auto& gone : { juce::String(), folder.get().getChildFile ("missing.png").getFullPathName() })
    {
        // Loaded again in each round, so there is a copy to lose before the next name is set.
        image()->setImageFile (a);
        ASSERT_FALSE (image()->getBlendedImage().isNull());
        image()->setImageFile (gone);
        EXPECT_TRUE (image()->getBlendedImage().isNull()) << gone;
        EXPECT_EQ (image()->getImage().getBounds(), juce::Rectangle<int> (0, 0, 50, 50)) << gone;
        EXPECT_TRUE (isFullyTransparent (image()->getImage())) << gone;
    }

    // Another mode on another image: a new copy of that image's size.
    image()->setScriptObjectPropertyWithChangeMessage ("blendMode", "Screen");
    image()->setImageFile (b);
    EXPECT_EQ (image()->getImage().getBounds(), pooled (b).getBounds());
    // Built from a 4 by 4 image, the size of b, with mode index 9, which is Screen. A copy kept
    // from the 8 by 6 image would fail by its bounds already.
    juce::Image screened (juce::Image::ARGB, 4, 4, true);
    ImageEffects::applyBlend (screened, pooled (b), 9, 1.0f);
    EXPECT_TRUE (samePixels (image()->getImage(), screened));
}

TEST_F (ImagePoolFixture, AnUnknownBlendModeShowsNothingAndNeverReachesTheBlend)
{
    runInit ("const i = Content.addImage(\"I\", 0, 0);\ni.set(\"fileName\", " + quoted (a) + ");\n"
             "i.set(\"blendMode\", \"Hologram\");");

    // The unknown text is stored as written, but its index is -1, and no blend can be chosen with
    // that.
    EXPECT_EQ (image()->getScriptObjectProperty ("blendMode").toString(), "Hologram");
    EXPECT_EQ (image()->getBlendModeIndex(), -1);

    const auto shown = image()->getImage();
    // The blank has the image's size and not the component's, so an image is present but nothing
    // of it shows.
    EXPECT_EQ (shown.getBounds(), pooled (a).getBounds());
    EXPECT_TRUE (isFullyTransparent (shown));

    // Letter case counts.
    image()->setScriptObjectPropertyWithChangeMessage ("blendMode", "multiply");
    EXPECT_EQ (image()->getBlendModeIndex(), -1);
    EXPECT_TRUE (isFullyTransparent (image()->getImage()));

    // Without an image the blank stand-in of the component's size shows.
    image()->setImageFile ("");
    // With the image gone, the bounds switch from the file's size to the component's 50 by 50.
    EXPECT_EQ (image()->getImage().getBounds(), juce::Rectangle<int> (0, 0, 50, 50));
}

TEST_F (ImagePoolFixture, SetAlphaStoresASingleAndTellsTheInterface)
{
    runInit ("const i = Content.addImage(\"I\", 0, 0);");
    HeardProperties heard (image()->getPropertyTree());

    callMethod (*image(), "setAlpha", { 0.3 });
    // The number passes through a float on its way into the property: 0.3 becomes about
    // 0.300000012, so comparing with the double 0.3 would fail.
    EXPECT_EQ ((double) image()->getScriptObjectProperty ("alpha"), (double) 0.3f);
    EXPECT_EQ (heard.heard, juce::StringArray ("alpha"));

    callMethod (*image(), "setAlpha", { 0.5 });
    // 0.5 has an exact float form and comes back unchanged.
    EXPECT_EQ ((double) image()->getScriptObjectProperty ("alpha"), 0.5);
    // One message for each of the two calls, so the interface hears every change of alpha.
    EXPECT_EQ (heard.heard.size(), 2);
}

TEST_F (ImagePoolFixture, ImageChoices)
{
    runInit ("Content.addImage(\"I\", 0, 0);");

    EXPECT_EQ (image()->getOptionsForProperty ("fileName"), juce::StringArray ("Load new File", a, b));

    const auto modes = image()->getOptionsForProperty ("blendMode");
    // The indexes run from 0 to 24. The position in this list is the number the blend gets, so
    // moving an entry would change how a stored mode is drawn.
    ASSERT_EQ (modes.size(), 25);
    EXPECT_EQ (modes[0], "Normal");
    EXPECT_EQ (modes[3], "Multiply");
    EXPECT_EQ (modes[24], "Phoenix");

    EXPECT_EQ (image()->getOptionsForProperty ("allowCallbacks"),
               juce::StringArray ({ "No Callbacks", "Context Menu", "Clicks Only", "Clicks & Hover",
                                    "Clicks, Hover & Dragging", "All Callbacks" }));
}

TEST_F (ImagePoolFixture, ImagesAndTheirValuesStayOutOfPresetsUnlessAsked)
{
    runInit ("const i = Content.addImage(\"I\", 0, 0);\nconst j = Content.addImage(\"J\", 0, 0);\n"
             "j.set(\"saveInPreset\", true);");

    const auto exported = content().exportAsValueTree();
    ASSERT_EQ (exported.getNumChildren(), 1);
    EXPECT_EQ (exported.getChild (0)["id"].toString(), "J");
    EXPECT_EQ (exported.getChild (0)["type"].toString(), "ScriptImage");
}

} // namespace
} // namespace taiv::test
