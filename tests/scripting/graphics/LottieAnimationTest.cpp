#include "core/RLottieManager.h"
#include "scripting/graphics/DrawActions.h"
#include "scripting/graphics/RLottieAnimation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace taiv::test
{
namespace
{

struct LottieTestManager : public RLottieManager
{
    juce::File getLibraryFolder() const override { return {}; }
};

/** A red 40 × 40 square in the middle of 100 × 100, 60 frames at 30 fps. */
const juce::String movingSquare (
    R"({"v":"5.5.2","fr":30,"ip":0,"op":60,"w":100,"h":100,"nm":"s","ddd":0,"assets":[],"layers":[{"ddd":0,"ind":1,"ty":4,"nm":"r","sr":1,)"
    R"("ks":{"o":{"a":0,"k":100},"r":{"a":0,"k":0},"p":{"a":0,"k":[50,50,0]},"a":{"a":0,"k":[0,0,0]},"s":{"a":0,"k":[100,100,100]}},)"
    R"("ao":0,"shapes":[{"ty":"rc","d":1,"s":{"a":0,"k":[40,40]},"p":{"a":0,"k":[0,0]},"r":{"a":0,"k":0},"nm":"rc"},)"
    R"({"ty":"fl","c":{"a":0,"k":[1,0,0,1]},"o":{"a":0,"k":100},"r":1,"nm":"fl"}],"ip":0,"op":60,"st":0,"bm":0}]})");

struct LottieAnimationTest : public ::testing::Test
{
    LottieTestManager manager;
};

TEST_F (LottieAnimationTest, JsonAndCompactTextsLoadTheSameAnimation)
{
    RLottieAnimation fromJson (&manager, movingSquare);
    EXPECT_EQ (fromJson.getNumFrames(), 60);
    EXPECT_DOUBLE_EQ (fromJson.getFrameRate(), 30.0);

    const auto compact = RLottieAnimation::createCompactText (movingSquare);
    ASSERT_FALSE (compact.startsWith ("{"));
    EXPECT_EQ (RLottieAnimation::decodeText (compact), movingSquare);

    RLottieAnimation fromCompact (&manager, compact);
    EXPECT_EQ (fromCompact.getNumFrames(), 60);
    EXPECT_DOUBLE_EQ (fromCompact.getFrameRate(), 30.0);
}

TEST_F (LottieAnimationTest, TextsThatAreNoAnimation)
{
    const juce::String texts[] = { "{ not json", "#@!", "AAAA", "" };

    for (const auto& t : texts)
    {
        RLottieAnimation a (&manager, t);
        a.setSize (10, 10);
        EXPECT_EQ (a.getNumFrames(), 0) << t;
        EXPECT_EQ (a.getFrameRate(), 0.0) << t;
        EXPECT_FALSE (a.isValid()) << t;
    }

    RLottieAnimation withoutManager (nullptr, movingSquare);
    EXPECT_EQ (withoutManager.getNumFrames(), 0);
}

TEST_F (LottieAnimationTest, TextsOverSixteenMegabytesAreRefusedBeforeParsing)
{
    // A valid animation padded with white space past the limit.
    const auto padded = movingSquare + juce::String::repeatedString (" ", (int) RLottieAnimation::maximumTextSize);
    EXPECT_TRUE (RLottieAnimation::decodeText (padded).isEmpty());

    RLottieAnimation a (&manager, padded);
    EXPECT_EQ (a.getNumFrames(), 0);

    // The compact form of such a text expands past the limit: refused as well.
    const auto compact = RLottieAnimation::createCompactText (padded);
    ASSERT_LT ((size_t) compact.length(), RLottieAnimation::maximumTextSize);
    EXPECT_TRUE (RLottieAnimation::decodeText (compact).isEmpty());
}

TEST_F (LottieAnimationTest, FramesAreClampedAndTheImageFollowsScaleAndSize)
{
    RLottieAnimation a (&manager, movingSquare);

    const std::pair<int, int> frames[] = { { 1000, 60 }, { -5, 0 }, { 30, 30 }, { 60, 60 } };

    for (const auto& [asked, expected] : frames)
    {
        a.setFrame (asked);
        EXPECT_EQ (a.getCurrentFrame(), expected) << asked;
    }

    EXPECT_FALSE (a.getFrameImage().isValid()) << "nothing before a size";
    a.setSize (100, 50);
    a.setFrameScale (2.0f);
    EXPECT_EQ (a.getFrameImage().getBounds(), juce::Rectangle<int> (0, 0, 200, 100));

    const auto pixels = a.getFrameImage().getPixelData();
    a.setFrameScale (2.0f);
    EXPECT_EQ (a.getFrameImage().getPixelData(), pixels) << "the same scale keeps the image";
    EXPECT_TRUE (a.isValid());
}

TEST_F (LottieAnimationTest, OneFrameRenderedTwiceRasterisesOnce)
{
    RLottieAnimation a (&manager, movingSquare);
    a.setFrameScale (2.0f);
    a.setSize (100, 100);

    juce::Image target (juce::Image::ARGB, 100, 100, true);
    juce::Graphics g (target);

    a.setFrame (0);
    a.render (g);
    a.render (g);
    EXPECT_EQ (a.getNumRasterisations(), 1);

    // Rendered at twice the size and drawn back at half: the square covers 30 ... 70.
    EXPECT_GT (target.getPixelAt (50, 50).getRed(), 200);
    EXPECT_EQ (target.getPixelAt (10, 50).getAlpha(), 0);

    a.setFrame (59);
    a.render (g);
    EXPECT_EQ (a.getNumRasterisations(), 2);
}

// A panel whose layout is larger than any frame image gets a frame of the
// largest size, stretched over the whole panel rather than over a corner of it.
TEST_F (LottieAnimationTest, AFrameBeyondTheLargestImageIsDrawnStretchedOverTheWholeSize)
{
    RLottieAnimation a (&manager, movingSquare);
    a.setFrameScale (2.0f);
    a.setSize (20000, 10);
    EXPECT_EQ (a.getFrameImage().getBounds(), juce::Rectangle<int> (0, 0, RLottieAnimation::maxFrameSize, 20));

    juce::Image target (juce::Image::ARGB, 20000, 10, true);
    {
        juce::Graphics g (target);
        a.render (g);
    }

    // The square sits in the middle of the whole width, not of the frame's.
    EXPECT_GT (target.getPixelAt (10000, 5).getRed(), 200);
    EXPECT_EQ (target.getPixelAt (RLottieAnimation::maxFrameSize / 4, 5).getAlpha(), 0);

    // Nor more pixels than an image drawing a component has.
    a.setSize (5000, 5000);
    const auto frame = a.getFrameImage();
    EXPECT_LE ((juce::int64) frame.getWidth() * frame.getHeight(), DrawActions::maxImagePixels);
    EXPECT_EQ (frame.getWidth(), frame.getHeight());

    // Within the limits, a frame is drawn back at its scale as before.
    a.setSize (100, 50);
    EXPECT_EQ (a.getFrameImage().getBounds(), juce::Rectangle<int> (0, 0, 200, 100));
}

// The script's thread replaces, resizes and steps the animation while the
// message thread paints whatever the slot holds: the paint's Ptr keeps a
// replaced animation alive, the animation's lock keeps its frame image.
TEST_F (LottieAnimationTest, ReplacingAndResizingWhilePaintingIsSafe)
{
    RLottieAnimation::Slot slot;
    std::atomic<bool> done { false };
    std::atomic<int> replacements { 0 };

    auto makeAnimation = [this] (int size)
    {
        auto a = std::make_shared<RLottieAnimation> (&manager, movingSquare);
        a->setFrameScale (2.0f);
        a->setSize (size, size);
        return a;
    };

    slot.set (makeAnimation (20));

    // Each side keeps its Ptr across many calls: nothing but the animation's
    // own lock orders the resizes against the paints.
    std::thread scriptThread ([&]
    {
        for (int r = 0; r < 24; ++r)
        {
            auto a = r % 3 == 2 ? nullptr : makeAnimation (10 + r);
            slot.set (a);
            ++replacements;

            for (int i = 0; a != nullptr && i < 200; ++i)
            {
                a->setSize (8 + i % 24, 8 + (i * 7) % 24);
                a->setFrameScale (i % 3 == 0 ? 1.0f : 2.0f);
                a->setFrame (i % 61);
            }
        }

        done = true;
    });

    juce::Image target (juce::Image::ARGB, 40, 40, true);
    int paints = 0;

    while (! done || paints == 0)
    {
        if (auto a = slot.get())
        {
            for (int i = 0; i < 20; ++i)
            {
                juce::Graphics g (target);
                a->setFrame ((paints + i) % 60);
                a->render (g);
                EXPECT_LE (a->getFrameImage().getWidth(), 2 * 40);
            }
        }

        ++paints;
    }

    scriptThread.join();
    EXPECT_EQ (replacements.load(), 24);
    EXPECT_GT (paints, 0);

    // What a paint took outlives its replacement, and is freed once let go.
    slot.set (makeAnimation (10));
    auto painting = slot.get();
    std::weak_ptr<RLottieAnimation> watch = painting;
    slot.set (nullptr);
    ASSERT_FALSE (watch.expired());
    juce::Graphics g (target);
    painting->render (g);
    EXPECT_EQ (painting->getNumRasterisations(), 1);
    painting.reset();
    EXPECT_TRUE (watch.expired());
}

} // namespace
} // namespace taiv::test
