/*
 * Checks that knobs and buttons hold a pooled filmstrip image while their property names one, and
 * give it back when it no longer does. The proof is the pool's use count: 1 when no component
 * holds the image and 2 when one does. Rebuilding the components from the property tree replaces
 * the objects, so the tests fetch the component again afterwards.
 */
#include "tests/scripting/api/ImagePoolFixture.h"

namespace taiv::test
{
namespace
{


TEST_F (ImagePoolFixture, SliderFilmstripsHoldTheirImage)
{
    // No script variable keeps the component: a rebuilt one replaces it for good.
    runInit ("Content.addKnob(\"K\", 0, 0).set(\"filmstripImage\", " + quoted (a) + ");");
    auto* slider = component<Content::ScriptSlider> ("K");
    ASSERT_TRUE (slider->getFilmstripImage());
    EXPECT_TRUE (slider->getFilmstripImage().isStrongHandle());
    // Equal pixel addresses prove that the slider shares the pooled image and has no copy of its
    // own.
    EXPECT_EQ (slider->getFilmstripImage().getData()->getPixelData(), pooled (a).getPixelData());
    EXPECT_EQ (slider->getScriptObjectProperty (ScriptingApi::filmstripImageId).toString(), a);
    EXPECT_EQ (useCount (a), 2);

    // The old slider is gone after this, so the pointer is looked up again. A count still at 2
    // shows that the old one let go and the new one took hold.
    content().rebuildComponentsFromPropertyTree();
    slider = component<Content::ScriptSlider> ("K");
    ASSERT_TRUE (slider->getFilmstripImage()) << "a rebuilt slider loads its filmstrip again";
    EXPECT_EQ (useCount (a), 2);

    for (auto* released : { "", "Use default skin" })
    {
        // Loaded anew in each round, so each release text starts from a held image. The load is
        // triggered by asking for the image, which is why the handle is read before the count.
        slider->setScriptObjectPropertyWithChangeMessage (ScriptingApi::filmstripImageId, a);
        ASSERT_TRUE (slider->getFilmstripImage()) << "loaded when first asked for";
        EXPECT_EQ (useCount (a), 2);
        slider->setScriptObjectPropertyWithChangeMessage (ScriptingApi::filmstripImageId, released);
        EXPECT_FALSE (slider->getFilmstripImage()) << released;
        // A slider reads back the skin's name for both release texts, even when an empty text was
        // written.
        EXPECT_EQ (slider->getScriptObjectProperty (ScriptingApi::filmstripImageId).toString(), "Use default skin");
        EXPECT_EQ (useCount (a), 1);
    }

    // The pool's images follow the two fixed choices.
    EXPECT_EQ (slider->getOptionsForProperty (ScriptingApi::filmstripImageId),
               juce::StringArray ("Load new File", "Use default skin", a, b));
}

TEST_F (ImagePoolFixture, ButtonFilmstripsHoldTheirImage)
{
    runInit ("Content.addButton(\"B\", 0, 0);");
    auto* button = component<Content::ScriptButton> ("B");
    EXPECT_FALSE (button->getFilmstripImage());
    EXPECT_EQ (button->getScriptObjectProperty (ScriptingApi::filmstripImageId).toString(), "");

    // Pairs the text that releases the image with the text the property gives afterwards.
    struct Case
    {
        const char* released;
        const char* reads;
    };

    // Unlike the slider, a button keeps an empty text as it is, so the two ways of releasing read
    // back differently.
    for (const auto& c : { Case { "", "" }, Case { "Use default skin", "Use default skin" } })
    {
        button->setScriptObjectPropertyWithChangeMessage (ScriptingApi::filmstripImageId, b);
        ASSERT_TRUE (button->getFilmstripImage());
        EXPECT_EQ (button->getFilmstripImage().getData()->getPixelData(), pooled (b).getPixelData());
        EXPECT_EQ (useCount (b), 2);

        button->setScriptObjectPropertyWithChangeMessage (ScriptingApi::filmstripImageId, c.released);
        EXPECT_FALSE (button->getFilmstripImage()) << c.released;
        EXPECT_EQ (button->getScriptObjectProperty (ScriptingApi::filmstripImageId).toString(), c.reads);
        EXPECT_EQ (useCount (b), 1);
    }

    EXPECT_EQ (button->getOptionsForProperty (ScriptingApi::filmstripImageId),
               juce::StringArray ("Load new File", "Use default skin", a, b));

    // A filmstrip the tree brings is loaded when the button is made again.
    button->setScriptObjectPropertyWithChangeMessage (ScriptingApi::filmstripImageId, b);
    // The new button has only the tree to learn its filmstrip from, so the name set just before
    // must have been stored there.
    content().rebuildComponentsFromPropertyTree();
    button = component<Content::ScriptButton> ("B");
    ASSERT_TRUE (button->getFilmstripImage());
    EXPECT_EQ (useCount (b), 2);
}

} // namespace
} // namespace taiv::test
