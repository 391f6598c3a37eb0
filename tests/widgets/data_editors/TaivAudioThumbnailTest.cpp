/*
 * Checks how a thumbnail turns samples into outlines, bars and pixels. The path tests call the
 * static builders directly with caller-owned options, path and buffer, so points can be compared
 * exactly. The fixture tests use a real component instead: a new buffer or reader leads to a
 * rebuild request, a worker computes the paths and the message loop delivers them, so build() must
 * run before results are read. The last test feeds buffers from a second thread while the
 * component is painted.
 */
#include "widgets/data_editors/TaivAudioThumbnail.h"

#include "tests/support/MessageLoop.h"
#include "tests/widgets/look_and_feel/PaintHelpers.h"

#include <gtest/gtest.h>

#include <thread>

namespace taiv
{
namespace
{

using Options = TaivAudioThumbnail::RenderOptions;

// The returned var shares ownership of the reference-counted buffer, so callers never delete it.
// With n = 0 nothing is written and the buffer stays empty.
juce::var makeBuffer (int n, const std::function<float (int)>& f)
{
    auto* b = new juce::VariantBuffer (n);

    for (int i = 0; i < n; ++i)
        b->getWritePointer()[i] = f (i);

    return juce::var (b);
}

// Collects lineTo targets only; points that start a sub-path are dropped, so the counts expected
// below do not include them.
std::vector<juce::Point<float>> pointsOf (const juce::Path& p)
{
    std::vector<juce::Point<float>> pts;
    juce::Path::Iterator it (p);

    while (it.next())
        if (it.elementType == juce::Path::Iterator::lineTo)
            pts.push_back ({ it.x1, it.y1 });

    return pts;
}

//==============================================================================
TEST (ThumbnailPaths, ExtraFactorFollowsThePixelCount)
{
    struct Case
    {
        float manual, pixels;
        int expected;
    };

    // A negative manual factor selects the automatic one, here the pixel count / 1000 cut to a
    // whole number and at least 1: 3600 gives 3, 400 gives 1. From zero up, the manual factor
    // replaces it and is truncated, 2.7 to 2.
    for (const auto& c : { Case { -1.0f, 2500.0f, 2 }, Case { -1.0f, 3600.0f, 3 }, Case { -1.0f, 400.0f, 1 },
                           Case { -1.0f, 1000.0f, 1 }, Case { 0.0f, 2500.0f, 0 }, Case { 2.7f, 100.0f, 2 } })
    {
        Options o;
        o.manualDownSampleFactor = c.manual;
        EXPECT_EQ (TaivAudioThumbnail::getExtraFactor (o, c.pixels), c.expected) << c.manual << " " << c.pixels;
    }
}

// 100 samples on 200 pixels need no blocks. x is the sample index, not a pixel, and y is the
// negated sample because y grows downwards; fitOutline does the scaling to the component later.
TEST (ThumbnailPaths, FewSamplesGiveAPerSampleLine)
{
    std::vector<float> d (100);

    for (int i = 0; i < 100; ++i)
        d[(size_t) i] = std::sin ((float) i * 0.3f) * 0.5f;

    Options o;
    juce::Path p;
    juce::AudioSampleBuffer ds;
    TaivAudioThumbnail::buildChannelOutline (d.data(), 100, 200.0f, true, false, o, p, ds);

    const auto pts = pointsOf (p);
    ASSERT_EQ (pts.size(), 100u); // samples 1..99 and the closing (100, 0)

    for (int i = 1; i < 100; ++i)
    {
        EXPECT_FLOAT_EQ (pts[(size_t) (i - 1)].x, (float) i);
        EXPECT_FLOAT_EQ (pts[(size_t) (i - 1)].y, -d[(size_t) i]);
    }

    EXPECT_EQ (pts.back(), juce::Point<float> (100.0f, 0.0f));
    // Samples reach only 0.5 here. Without markers at full scale, anything that scales by the
    // bounds would stretch quiet material to full height.
    EXPECT_FLOAT_EQ (p.getBounds().getY(), -1.0f) << "the markers keep full scale in the bounds";
    EXPECT_FLOAT_EQ (p.getBounds().getBottom(), 1.0f);
}

TEST (ThumbnailPaths, ManualFactorZeroGivesBlocksOfOneSample)
{
    std::vector<float> d (1000, 0.25f);
    d[500] = -0.5f;

    Options o;
    o.manualDownSampleFactor = 0.0f;
    juce::Path p;
    juce::AudioSampleBuffer ds;
    TaivAudioThumbnail::buildChannelOutline (d.data(), 1000, 100.0f, true, false, o, p, ds);

    // f = max (1, 10 * 0) = 1: an upper edge from 1 to 999 and a lower edge of every sample.
    EXPECT_EQ (pointsOf (p).size(), 999u + 1000u);
}

// Blocks hold 1000000 / 1000 = 1000 samples. Each contains a multiple of 7 and so the peak 0.8,
// and each gives one point on the way out and one on the way back, 2000 in all. The raw height is
// ten times the peak.
TEST (ThumbnailPaths, LongMaterialGivesASymmetricOutlineOfOnePointABlock)
{
    const int n = 1000000;
    std::vector<float> d ((size_t) n);

    for (int i = 0; i < n; ++i)
        d[(size_t) i] = (i % 7 == 0 ? 0.8f : -0.3f);

    Options o;
    juce::Path p;
    juce::AudioSampleBuffer ds;
    TaivAudioThumbnail::buildChannelOutline (d.data(), n, 1000.0f, true, false, o, p, ds);

    const auto pts = pointsOf (p);
    ASSERT_EQ (pts.size(), 2000u);
    EXPECT_FLOAT_EQ (pts[0].y, 8.0f);
    EXPECT_FLOAT_EQ (pts[1000].y, -8.0f) << "mirrored on the way back";
}

// 10000 samples on 100 pixels make 100 blocks, up to 200 points at one a block each way. Fewer
// than 10 are left because the 99 silent blocks do not get a point each.
TEST (ThumbnailPaths, SilentRunsOfTheSymmetricOutlineAreThinned)
{
    const int n = 100 * 100;
    std::vector<float> d ((size_t) n, 0.0f);

    for (int i = 0; i < 100; ++i)
        d[(size_t) i] = 0.5f; // block 0 loud, blocks 1..99 silent

    Options o;
    o.forceSymmetry = 2;
    juce::Path p;
    juce::AudioSampleBuffer ds;
    TaivAudioThumbnail::buildChannelOutline (d.data(), n, 100.0f, true, false, o, p, ds);

    const auto pts = pointsOf (p);
    EXPECT_LT (pts.size(), 10u);
    EXPECT_FLOAT_EQ (pts.front().x, 0.0f);
}

// Each block of 1000 / 10 = 100 samples holds both values. Negated, the maxima land on -0.5 and
// the minima on 0.25, heights that a mirrored outline could not keep apart. Zero covers points on
// the centre line.
TEST (ThumbnailPaths, AsymmetricOutlineKeepsMaximaAboveAndMinimaBelow)
{
    std::vector<float> d (1000);

    for (int i = 0; i < 1000; ++i)
        d[(size_t) i] = (i % 2 == 0) ? 0.5f : -0.25f;

    Options o;
    o.forceSymmetry = 1;
    o.manualDownSampleFactor = 1.0f;
    juce::Path p;
    juce::AudioSampleBuffer ds;
    TaivAudioThumbnail::buildChannelOutline (d.data(), 1000, 10.0f, true, false, o, p, ds);

    for (const auto& pt : pointsOf (p))
        EXPECT_TRUE (pt.y == -0.5f || pt.y == 0.25f || pt.y == 0.0f) << pt.y;
}

TEST (ThumbnailPaths, DisplayModeOneDownsamplesAndPicksBarsAboveTwentySamplesAPixel)
{
    std::vector<float> d (5000);

    for (int i = 0; i < 5000; ++i)
        d[(size_t) i] = std::sin ((float) i * 0.05f);

    struct Case
    {
        float pixels;
        bool bars;
        int length;
    };

    // 5000 samples on 100 pixels are 50 a pixel, which is over 20, so bars are chosen with two
    // values a pixel. On 1000 pixels there are 5 a pixel, and one value each is enough for a line.
    for (const auto& c : { Case { 100.0f, true, 200 }, Case { 1000.0f, false, 1000 } })
    {
        Options o;
        o.displayMode = 1;
        juce::Path p;
        juce::AudioSampleBuffer ds;
        TaivAudioThumbnail::buildChannelOutline (d.data(), 5000, c.pixels, true, false, o, p, ds);
        // In this mode the outline stays empty and ds carries the result. The choice of bars is
        // written into the caller's options, so o has to be read after the call.
        EXPECT_TRUE (p.isEmpty());
        EXPECT_EQ (o.useRectList, c.bars);
        EXPECT_EQ (ds.getNumSamples(), c.length);

        if (c.bars)
        {
            // Windows of 50 samples hopping by 25: maximum, then minimum.
            EXPECT_GE (ds.getSample (0, 0), ds.getSample (0, 1));
        }
    }
}

TEST (ThumbnailPaths, BarsUnderOnePixelAreLeftOut)
{
    juce::AudioSampleBuffer ds (1, 4);
    ds.setSample (0, 0, 1.0f);
    ds.setSample (0, 1, 0.001f);
    ds.setSample (0, 2, -0.5f);
    ds.setSample (0, 3, 0.0f);

    Options o;
    o.displayMode = 1;
    o.useRectList = true;
    juce::Path p;
    juce::RectangleList<int> bars;
    TaivAudioThumbnail::buildVisibleChannel (ds, true, o, { 0, 0, 100, 100 }, { 0, 100 }, p, bars);

    // A bar is as high as the absolute value times 100 pixels. 0.001 gives 0.1 pixel and is
    // dropped like the zero, so an index in the list is not a pixel position.
    EXPECT_EQ (bars.getNumRectangles(), 2);
    EXPECT_EQ (bars.getRectangle (0).getHeight(), 100);
    EXPECT_EQ (bars.getRectangle (1).getHeight(), 50);
}

TEST (ThumbnailPaths, SilenceFitsAsALineThroughTheMiddle)
{
    std::vector<float> d (500, 0.0f);
    Options o;
    juce::Path p;
    juce::AudioSampleBuffer ds;
    TaivAudioThumbnail::buildChannelOutline (d.data(), 500, 100.0f, true, false, o, p, ds);
    TaivAudioThumbnail::fitOutline (p, d.data(), 500, { 0.0f, 0.0f, 100.0f, 40.0f });

    // Without a peak to scale to, the fitted path is a flat line at half the height, 40 / 2 = 20,
    // across the full width.
    EXPECT_EQ (p.getBounds(), juce::Rectangle<float> (0.0f, 20.0f, 100.0f, 0.0f));
}

TEST (ThumbnailPaths, AStopRequestLeavesAPartialOutline)
{
    std::vector<float> d (1000, 0.5f);
    Options o;
    juce::Path p;
    juce::AudioSampleBuffer ds;
    int calls = 0;
    // Ten calls return false and the eleventh stops the build, which leaves ten points of a line
    // that would have 1000.
    TaivAudioThumbnail::buildChannelOutline (d.data(), 1000, 2000.0f, true, false, o, p, ds,
                                             [&calls] { return ++calls > 10; });

    EXPECT_EQ (pointsOf (p).size(), 10u);
}

//==============================================================================
TEST (ThumbnailZeroCrossing, NearestCrossingTakesTheForwardOneOnATie)
{
    struct Case
    {
        std::vector<float> samples;
        int index, expected;
        const char* what;
    };

    // A crossing lies between two neighbours of opposite sign, and the one closer to zero is
    // returned. In the fourth case the pairs 0/1 and 3/4 are equally far from 2; the forward one
    // wins and 0.3 beats -0.4, giving 3. In the fifth the pair 0/1 is nearer, and -0.1 beats 0.5,
    // giving 0.
    const std::vector<Case> cases {
        { { 0, 0, 0, 0 }, 2, 2, "all zeros" },
        { { 1, 1, 1 }, 5, 5, "past the end" },
        { { 0.5f, 0.4f, 0.3f, 0.2f, 0.1f, -0.1f }, 0, 5, "only forward: later sample on equal magnitude" },
        { { -0.2f, 0.3f, 0.3f, 0.3f, -0.4f }, 2, 3, "equal distance: the forward one" },
        { { -0.1f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, -0.1f }, 2, 0, "backward is nearer: the smaller of the pair" },
    };

    for (const auto& c : cases)
    {
        TaivAudioThumbnail th;
        th.setBuffer (makeBuffer ((int) c.samples.size(), [&] (int i) { return c.samples[(size_t) i]; }));
        EXPECT_EQ (th.getNextZero (c.index), c.expected) << c.what;
    }

    test::pumpMessages();
}

//==============================================================================
struct ThumbnailBuild : public ::testing::Test
{
    // An opaque fill with an invisible outline lets areas be compared with one exact colour.
    ThumbnailBuild()
    {
        th.setColour (TaivAudioThumbnail::fillColourId, fill);
        th.setColour (TaivAudioThumbnail::outlineColourId, juce::Colours::transparentBlack);
        th.setSize (200, 100);
    }

    // Members are destroyed after this body, so pending messages still find th alive.
    ~ThumbnailBuild() override { test::pumpMessages(); }

    /** Runs the rebuild request, waits for the worker and delivers its result. */
    void build()
    {
        test::pumpMessages();
        th.waitForBuild();
        test::pumpMessages();
    }

    const juce::Colour fill { 0xffff0000 };
    TaivAudioThumbnail th;
};

TEST_F (ThumbnailBuild, DefaultsMatchTheEngine)
{
    EXPECT_EQ (TaivAudioThumbnail().findColour (TaivAudioThumbnail::fillColourId), juce::Colour (0xffcccccc));
    EXPECT_EQ (TaivAudioThumbnail().findColour (TaivAudioThumbnail::outlineColourId), juce::Colour (0xa2181818));
    EXPECT_TRUE (th.isEmpty());
    EXPECT_EQ (th.getSampleRate(), 44100.0);
    EXPECT_EQ (th.getParameters()->dynamicRange, 110);
    EXPECT_EQ (th.getParameters()->oversampling, 4);
    EXPECT_EQ (th.getParameters()->windowType, 4);
    EXPECT_EQ (th.getParameters()->fftSize, 2048);
}

TEST_F (ThumbnailBuild, StereoBuffersShowTwoOutlinesLeftOnTop)
{
    // 400 samples on 200 pixels put +1 and -1 into every pixel, which makes loud parts solid. The
    // right channel falls silent at sample 200, so at x = 100.
    th.setBuffer (makeBuffer (400, [] (int i) { return i % 2 == 0 ? 1.0f : -1.0f; }),
                  makeBuffer (400, [] (int i) { return i < 200 ? (i % 2 == 0 ? 1.0f : -1.0f) : 0.0f; }));
    build();

    ASSERT_FALSE (th.isEmpty());
    EXPECT_EQ (th.getWorkerName(), juce::String ("Thumbnail Generator"));
    EXPECT_LE (th.getOutline (true).getBounds().getBottom(), 50.0f);
    EXPECT_GE (th.getOutline (false).getBounds().getY(), 50.0f);

    const auto image = test::paintComponent (th);
    EXPECT_TRUE (test::areaIs (image, { 10, 5, 180, 40 }, fill));
    EXPECT_TRUE (test::areaIs (image, { 10, 55, 80, 40 }, fill)) << "right channel, loud half";
    EXPECT_FALSE (test::anyPainted (image, { 110, 55, 80, 15 })) << "right channel, silent half";
}

TEST_F (ThumbnailBuild, MarginsDrawTheOutsideDisabled)
{
    th.setBuffer (makeBuffer (400, [] (int i) { return i % 2 == 0 ? 1.0f : -1.0f; }));
    build();
    // Margins of 10 and 20 pixels leave x from 10 to 179 at full strength. Outside, the wave has
    // an alpha of 0.3 * 255, about 76; columns 9 and 180 lie right at the borders.
    th.setRange (10, 20);

    const auto image = test::paintComponent (th);
    EXPECT_TRUE (test::areaIs (image, { 10, 20, 170, 60 }, fill));

    for (auto x : { 4, 9, 180, 195 })
        EXPECT_NEAR (image.getPixelAt (x, 50).getAlpha(), juce::roundToInt (255 * 0.3f), 2) << x;
}

TEST_F (ThumbnailBuild, ResizeRebuildsOnlyWithTheFlag)
{
    th.setBuffer (makeBuffer (400, [] (int i) { return i % 2 == 0 ? 1.0f : -1.0f; }));
    build();
    const auto builds = th.getNumBuildsStarted();

    th.setSize (300, 100);
    build();
    EXPECT_EQ (th.getNumBuildsStarted(), builds + 1);
    EXPECT_FLOAT_EQ (th.getOutline (true).getBounds().getRight(), 300.0f);

    th.setRebuildOnResize (false);
    th.setSize (100, 100);
    build();
    EXPECT_EQ (th.getNumBuildsStarted(), builds + 1);
    EXPECT_FLOAT_EQ (th.getOutline (true).getBounds().getRight(), 300.0f) << "the old size's paths stay";
}

TEST_F (ThumbnailBuild, ReaderIsReadOnTheWorkerAndAnnounced)
{
    juce::AudioSampleBuffer audio (2, 1000);

    for (int i = 0; i < 1000; ++i)
    {
        audio.setSample (0, i, 0.5f);
        audio.setSample (1, i, -0.5f);
    }

    juce::MemoryBlock block;
    {
        // The writer owns the stream and completes the WAV header when it is destroyed, so this
        // scope has to end before block is read.
        juce::WavAudioFormat format;
        auto* out = new juce::MemoryOutputStream (block, false);
        std::unique_ptr<juce::AudioFormatWriter> w (format.createWriterFor (out, 44100.0, 2, 24, {}, 0));
        w->writeFromAudioSampleBuffer (audio, 0, 1000);
    }

    juce::WavAudioFormat format;
    // The stream reads block in place, so block has to outlive the reader.
    auto* r = format.createReaderFor (new juce::MemoryInputStream (block, false), true);
    ASSERT_NE (r, nullptr);

    int announced = 0;
    th.getSampleBroadcaster().addListener (static_cast<juce::Component&> (th), [&announced] (juce::Component&, juce::var l, juce::var rr)
                                           {
                                               announced += juce::VariantBuffer::isBuffer (l) && juce::VariantBuffer::isBuffer (rr);
                                           }, false);

    // Only 500 of the 1000 samples are used, about 0.0113 s at 44100 Hz. The length is known at
    // once; the samples are checked after build().
    th.setReader (r, 500);
    EXPECT_NEAR (th.getTotalLength(), 500.0 / 44100.0, 1e-9);
    build();

    auto* left = juce::VariantBuffer::fromVar (th.getLeftBuffer());
    ASSERT_NE (left, nullptr);
    EXPECT_EQ (left->size, 500);
    EXPECT_NEAR (left->getReadPointer()[10], 0.5f, 1e-4f);
    EXPECT_TRUE (juce::VariantBuffer::isBuffer (th.getRightBuffer()));
    EXPECT_EQ (announced, 1);
    // The lambda refers to a local variable, and th outlives it, so the listener goes before the
    // test ends.
    th.getSampleBroadcaster().removeListener (static_cast<juce::Component&> (th));

    th.setReader (nullptr);
    EXPECT_TRUE (th.isEmpty());
    EXPECT_FALSE (juce::VariantBuffer::isBuffer (th.getLeftBuffer()));
}

TEST_F (ThumbnailBuild, AnEmptyBufferChangesNothing)
{
    // Handles a request left by the fixture's setSize, so it cannot change the count below.
    build();
    const auto builds = th.getNumBuildsStarted();
    th.setBuffer (makeBuffer (0, [] (int) { return 0.0f; }));
    build();
    EXPECT_EQ (th.getNumBuildsStarted(), builds);
}

// The gain differs on every call, so the options never match the current ones and each
// look-and-feel change needs a build.
struct ChangingOptions : public juce::LookAndFeel_V3,
                         public TaivAudioThumbnail::LookAndFeelMethods
{
    Options getThumbnailRenderOptions (TaivAudioThumbnail&, const Options& current) override
    {
        auto o = current;
        o.displayGain = (float) ++calls;
        return o;
    }

    int calls = 0;
};

TEST_F (ThumbnailBuild, ALookAndFeelWithNewOptionsRebuildsEveryTime)
{
    th.setBuffer (makeBuffer (400, [] (int i) { return i % 2 == 0 ? 1.0f : -1.0f; }));
    build();

    ChangingOptions laf;
    th.setLookAndFeel (&laf);
    build();

    for (int i = 0; i < 3; ++i)
    {
        const auto builds = th.getNumBuildsStarted();
        th.sendLookAndFeelChange();
        build();
        EXPECT_EQ (th.getNumBuildsStarted(), builds + 1);
    }

    // laf is destroyed before th, so it must not stay installed.
    th.setLookAndFeel (nullptr);
}

TEST_F (ThumbnailBuild, SpectrumAlphaAddsASpectrogramUnderTheWaveform)
{
    th.setBuffer (makeBuffer (8192, [] (int i) { return std::sin ((float) i * 0.2f); }));
    th.setSpectrumAlpha (1.0f);
    build();

    const auto img = th.getSpectrogram();
    ASSERT_TRUE (img.isValid());
    EXPECT_EQ (img.getWidth(), 15);
    EXPECT_EQ (img.getHeight(), 1024);
}

TEST_F (ThumbnailBuild, BarsChosenByTheBuildAreHandedOverWithItsResult)
{
    auto o = th.getRenderOptions();
    o.displayMode = 1;
    th.setRenderOptions (o);
    th.setBuffer (makeBuffer (20000, [] (int i) { return i % 2 == 0 ? 0.9f : -0.9f; }));
    build();

    // 100 samples a pixel: the build chose bars and the paint draws them in the outline colour.
    EXPECT_TRUE (th.getRenderOptions().useRectList);
    // The fixture's transparent outline colour would make the bars invisible.
    th.setColour (TaivAudioThumbnail::outlineColourId, juce::Colours::white);
    const auto image = test::paintComponent (th);
    EXPECT_TRUE (test::anyPainted (image, { 0, 10, 200, 80 }));
}

//==============================================================================
TEST (ThumbnailDefaultLookAndFeel, LineAlphaIsTheSquaredWaveformAlphaTimesPointOneFive)
{
    TaivAudioThumbnail th;
    th.setSize (40, 40);
    auto o = th.getRenderOptions();
    o.drawHorizontalLines = true;
    th.setRenderOptions (o);
    th.setColour (TaivAudioThumbnail::fillColourId, juce::Colours::white);

    struct Case
    {
        float waveformAlpha;
        int alpha;
    };

    // 0.15 * 1 * 1 * 255 is about 38. A waveform alpha of 3.0 gives 0.15 * 9 = 1.35, which is
    // limited to full opacity.
    for (const auto& c : { Case { 1.0f, 38 }, Case { 0.0f, 0 }, Case { 3.0f, 255 } })
    {
        th.setWaveformAlpha (c.waveformAlpha);
        TaivAudioThumbnail::LookAndFeelMethods laf;
        const auto img = test::paintInto (40, 40, [&] (juce::Graphics& g) { laf.drawThumbnailBackground (g, th, true, { 0, 0, 40, 40 }); });
        EXPECT_NEAR (img.getPixelAt (5, 10).getAlpha(), c.alpha, 1) << c.waveformAlpha;
        EXPECT_EQ (img.getPixelAt (5, 11).getAlpha(), 0);
    }

    test::pumpMessages();
}

TEST (ThumbnailDefaultLookAndFeel, RulerAtZeroIsFivePixelsWide)
{
    TaivAudioThumbnail th;
    th.setSize (40, 40);
    TaivAudioThumbnail::LookAndFeelMethods laf;

    for (auto x : { 0, 20 })
    {
        const auto img = test::paintInto (40, 40, [&] (juce::Graphics& g) { laf.drawThumbnailRuler (g, th, x); });
        const auto width = x == 0 ? 5 : 10;
        EXPECT_TRUE (test::anyPainted (img, { x + width - 1, 10, 1, 1 })) << x;
        EXPECT_FALSE (test::anyPainted (img, { x + width, 10, 1, 1 })) << x;
    }

    test::pumpMessages();
}

//==============================================================================
TEST (ThumbnailThreads, BuildsRestartedAndDestroyedWhilePainting)
{
    for (int round = 0; round < 4; ++round)
    {
        auto th = std::make_unique<TaivAudioThumbnail>();
        th->setSize (300, 80);
        // The lambda refers to the unique_ptr itself, so th must not be reset before
        // feeder.join(). Every buffer has its own length and phase, and new ones can arrive while
        // a build is running.
        std::thread feeder ([&th]
        {
            for (int i = 0; i < 20; ++i)
                th->setBuffer (makeBuffer (20000 + i, [i] (int s) { return std::sin ((float) (s + i) * 0.01f); }));
        });

        for (int i = 0; i < 20; ++i)
        {
            test::pumpMessages();
            test::paintComponent (*th);
        }

        feeder.join();
        test::pumpMessages();
        th = nullptr; // may stop a running build
    }

    test::pumpMessages();
}

} // namespace
} // namespace taiv
