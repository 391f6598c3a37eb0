#include "core/RLottieManager.h"
#include "scripting/graphics/DrawActions.h"
#include "scripting/graphics/RLottieAnimation.h"
#include "tests/support/ClaimedImages.h"
#include "tests/support/CountingAllocator.h"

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

/** A one-frame animation of 16 x 16 that shows the first of its image
    assets, each of an embedded picture. */
juce::String showingImages (const juce::StringArray& pictures)
{
    juce::String assets;

    for (int i = 0; i < pictures.size(); ++i)
        assets << (i > 0 ? "," : "") << "{\"id\":\"i" << i << "\",\"w\":16,\"h\":16,\"u\":\"\",\"p\":" << pictures[i].quoted() << ",\"e\":1}";

    return R"({"v":"5.5.2","fr":30,"ip":0,"op":1,"w":16,"h":16,"assets":[)" + assets
           + R"(],"layers":[{"ddd":0,"ind":1,"ty":2,"nm":"i","refId":"i0","sr":1,"ks":{"o":{"a":0,"k":100},"r":{"a":0,"k":0},)"
             R"("p":{"a":0,"k":[0,0,0]},"a":{"a":0,"k":[0,0,0]},"s":{"a":0,"k":[100,100,100]}},"ao":0,"ip":0,"op":1,"st":0,"bm":0}]})";
}

juce::MemoryBlock pngOf (const juce::Image& image)
{
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    return out.getMemoryBlock();
}

juce::String dataAddress (const juce::MemoryBlock& png)
{
    return "data:image/png;base64," + juce::Base64::toBase64 (png.getData(), png.getSize());
}

juce::Image filled (int w, int h, juce::Colour c)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    image.clear (image.getBounds(), c);
    return image;
}

juce::Colour centreOfFrame (RLottieManager& manager, const juce::String& json)
{
    RLottieAnimation a (&manager, json);
    a.setSize (16, 16);
    a.setFrame (0);
    juce::Image target (juce::Image::ARGB, 16, 16, true);
    juce::Graphics g (target);
    a.render (g);
    return target.getPixelAt (8, 8);
}

// An animation's images are decoded through the checked decode, within its
// bounds and within the pixels of one image together, or left out: the
// Lottie library decoded each picture with its own reader, which took 1.1 GB
// for a PNG of a few bytes claiming 12,000 x 12,000, and held six of 4096 x
// 4096 (384 MB).
TEST_F (LottieAnimationTest, AnAnimationsImagesAreDecodedWithinTheImageBounds)
{
    const auto red = pngOf (filled (16, 16, juce::Colours::red));
    // The library's filter takes a little of the alpha.
    const auto shown = centreOfFrame (manager, showingImages ({ dataAddress (red) }));
    EXPECT_GT (shown.getAlpha(), 240) << "a picture within the bounds";
    EXPECT_GT (shown.getRed(), 240);
    EXPECT_EQ (shown.getGreen(), 0);

    {
        const auto claiming = showingImages ({ dataAddress (ClaimedImages::png (12000, 12000)) });
        ScopedAllocationCounter counter;
        RLottieAnimation a (&manager, claiming);
        EXPECT_EQ (a.getNumFrames(), 1) << "the animation without the image";
        EXPECT_LT (counter.getMostBytesHeld(), 16 << 20) << "a PNG claiming 12,000 x 12,000";
    }

    const auto large = dataAddress (pngOf (filled (4096, 4096, juce::Colours::red)));
    juce::StringArray six;

    for (int i = 0; i < 6; ++i)
        six.add (large);

    const auto fit = (int) (RLottieManager::maxImagePixels / (4096 * 4096));
    ASSERT_LT (fit, six.size());
    const auto json = showingImages (six);
    ScopedAllocationCounter counter;
    RLottieAnimation a (&manager, json);
    EXPECT_EQ (a.getNumFrames(), 1);
    EXPECT_GE (counter.getBytesHeld(), (std::ptrdiff_t) fit * 4096 * 4096 * 4) << "as many as fit are kept";
    EXPECT_LE (counter.getBytesHeld(), (std::ptrdiff_t) (4 * RLottieManager::maxImagePixels + (16 << 20))) << "six of 4096 x 4096";
}

} // namespace
} // namespace taiv::test
