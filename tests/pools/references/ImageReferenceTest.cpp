/*
 * Exercises how an image reference finds its pool, what handle comes back, and what text the
 * caller gets when an image is refused. The tests write image files below the fixture's temporary
 * home and load them through loadImageReference, either on an ExpansionHandler or through the
 * static form that takes a controller. The returned handle's pool and image width then show where
 * the image came from. An expansion has to be on disk and picked up by createAvailableExpansions
 * before a reference can name it.
 */
#include "controller/MainController.h"
#include "controller/FrontendHandler.h"
#include "controller/SampleManager.h"
#include "pools/ExpansionHandler.h"
#include "pools/PoolCollection.h"
#include "tests/support/AudioRoadFixtures.h"
#include "tests/support/ClaimedImages.h"

#include <gtest/gtest.h>

using namespace taiv;
using Ref = PoolHelpers::Reference;
using FH = FileHandlerBase;

namespace
{
// The fill is one flat colour, so only the width and height tell two files apart. JUCE's
// FileOutputStream appends to a file that exists, so give each call a fresh path. The stream
// closes when the function returns, before a caller loads the file.
juce::File writePng (const juce::File& f, int w, int h)
{
    f.getParentDirectory().createDirectory();
    juce::Image image (juce::Image::ARGB, w, h, true);
    image.clear (image.getBounds(), juce::Colours::green);
    juce::FileOutputStream out (f);
    juce::PNGImageFormat().writeImageToStream (image, out);
    return f;
}

ImagePool* projectImages (MainController& mc)
{
    return mc.getSampleManager().getProjectHandler().getPoolCollection()->getImagePool();
}

struct ImageReferences : public ::testing::Test
{
    // Declared before the controller, so the temporary home is set up first and outlives it.
    test::TemporaryHome home;
    MainController mc;
};

TEST_F (ImageReferences, AnExpansionsImageComesFromItsPoolAnyOtherFromTheProjects)
{
    ExpansionHandler eh (&mc);
    eh.setExpansionType<Expansion>();

    const auto folder = eh.getExpansionRootFolder().getChildFile ("Keys");
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (folder.getChildFile ("expansion_info.xml").replaceWithText ("<ExpansionInfo Name=\"Keys\"/>"));
    ASSERT_TRUE (eh.createAvailableExpansions());
    // Written after the expansion was created, so the load below must find a file that was not
    // there at that moment.
    writePng (folder.getChildFile ("Images/knob.png"), 6, 4);
    // Same file name as the expansion's image but 3 pixels wide instead of 6, so a mix-up of the
    // two pools shows in the width.
    const auto outside = writePng (home.home.getChildFile ("outside/knob.png"), 3, 2);

    auto* expansionImages = eh.getExpansion (0)->getPoolCollection()->getImagePool();

    const auto fromExpansion = eh.loadImageReference (Ref (&mc, "{EXP::Keys}knob.png", FH::Images));
    ASSERT_TRUE (fromExpansion);
    EXPECT_EQ (fromExpansion.getPool(), expansionImages);
    // No load type is passed above, so this pins the default: the caller gets a strong handle.
    EXPECT_TRUE (fromExpansion.isStrongHandle());
    EXPECT_EQ (fromExpansion.getData()->getWidth(), 6);

    const auto fromProject = ExpansionHandler::loadImageReference (&mc, Ref (&mc, outside.getFullPathName(), FH::Images));
    ASSERT_TRUE (fromProject);
    EXPECT_EQ (fromProject.getPool(), projectImages (mc));
    EXPECT_EQ (fromProject.getData()->getWidth(), 3);

    // Nothing to find: empty handles, no failure.
    EXPECT_FALSE (eh.loadImageReference (Ref (&mc, "{EXP::Nobody}knob.png", FH::Images)));
    EXPECT_FALSE (eh.loadImageReference (Ref (&mc, home.home.getChildFile ("none.png").getFullPathName(), FH::Images)));
    // The reference itself is good and its file exists; the null controller alone makes the result
    // empty.
    EXPECT_FALSE (ExpansionHandler::loadImageReference (nullptr, Ref (&mc, outside.getFullPathName(), FH::Images)));
}

// An image that is there and refused is told to the caller with the pool's
// reason, from an expansion's pool and from the project's, with and without
// an expansion handler; one that is not there is no refusal.
TEST_F (ImageReferences, ARefusedImageTellsTheCallerWhy)
{
    // Writes a PNG of 30000 by 30000, which is 900,000,000 pixels, and returns the refusal
    // expected for it: the quoted full path, a space, then the pixel bound's reason.
    const auto claimPixels = [] (const juce::File& f)
    {
        f.getParentDirectory().createDirectory();
        const auto bytes = test::ClaimedImages::png (30000, 30000);
        // EXPECT rather than ASSERT, because gtest's ASSERT macros need a function returning void
        // and this lambda returns a string.
        EXPECT_TRUE (f.replaceWithData (bytes.getData(), bytes.getSize()));
        return f.getFullPathName().quoted() + " " + test::ClaimedImages::pastThePixelBound (30000, 30000);
    };

    const auto outsideReason = claimPixels (home.home.getChildFile ("outside/wide.png"));
    const auto outside = home.home.getChildFile ("outside/wide.png").getFullPathName();
    juce::String refusal ("none");

    // Must run before the ExpansionHandler below is built, since it covers the static form with no
    // handler around.
    EXPECT_FALSE (ExpansionHandler::loadImageReference (&mc, Ref (&mc, outside, FH::Images), PoolHelpers::ReuseOrLoadWeak, &refusal));
    EXPECT_EQ (refusal, outsideReason) << "without an expansion handler";

    ExpansionHandler eh (&mc);
    eh.setExpansionType<Expansion>();
    const auto folder = eh.getExpansionRootFolder().getChildFile ("Keys");
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (folder.getChildFile ("expansion_info.xml").replaceWithText ("<ExpansionInfo Name=\"Keys\"/>"));
    ASSERT_TRUE (eh.createAvailableExpansions());
    const auto expansionReason = claimPixels (folder.getChildFile ("Images/wide.png"));

    // The missing image expects an empty reason although the string starts as "none", so a load
    // must clear the caller's text even when nothing was refused.
    const struct { const char* what; juce::String reference, reason; } cases[] = {
        { "an expansion's image", "{EXP::Keys}wide.png", expansionReason },
        { "the project's image", outside, outsideReason },
        { "an image that is not there", home.home.getChildFile ("none.png").getFullPathName(), {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Reset before both calls; otherwise the second could pass on text left by the first.
        refusal = "none";
        EXPECT_FALSE (eh.loadImageReference (Ref (&mc, c.reference, FH::Images), PoolHelpers::ReuseOrLoadWeak, &refusal));
        EXPECT_EQ (refusal, c.reason);
        refusal = "none";
        EXPECT_FALSE (ExpansionHandler::loadImageReference (&mc, Ref (&mc, c.reference, FH::Images), PoolHelpers::ReuseOrLoadWeak, &refusal));
        EXPECT_EQ (refusal, c.reason);
    }
}

TEST_F (ImageReferences, WithoutAnExpansionHandlerTheProjectsPoolAnswers)
{
    ASSERT_EQ (ExpansionHandler::getForController (&mc), nullptr);
    const auto file = writePng (home.home.getChildFile ("alone.png"), 5, 5);

    const auto h = ExpansionHandler::loadImageReference (&mc, Ref (&mc, file.getFullPathName(), FH::Images));
    ASSERT_TRUE (h);
    EXPECT_EQ (h.getPool(), projectImages (mc));
}

TEST_F (ImageReferences, ReferenceStringsListThePoolsSlotsInOrder)
{
    auto& pool = *projectImages (mc);
    EXPECT_TRUE (PoolHelpers::getImageReferenceStrings (pool).isEmpty());

    juce::StringArray expected;

    // Loaded as b, then a, so a list sorted by name would fail: the order is that of loading.
    for (auto* name : { "b.png", "a.png" })
    {
        const auto f = writePng (home.home.getChildFile (name), 2, 2);
        // The returned handle is dropped at once, yet the strongly loaded entry must still be
        // listed until clearData empties the pool.
        pool.loadFromReference (Ref (&mc, f.getFullPathName(), FH::Images), PoolHelpers::ReuseOrLoadStrong);
        expected.add (f.getFullPathName());
    }

    EXPECT_EQ (PoolHelpers::getImageReferenceStrings (pool), expected);

    pool.clearData();
    EXPECT_TRUE (PoolHelpers::getImageReferenceStrings (pool).isEmpty());
}

} // namespace
