/*
 * Feeds script numbers that are infinite, not a number or outside the int range into the places
 * where a look-and-feel takes numbers back from a script, and checks that the results stay in
 * range. The tests loop over hostileNumbers and paste each expression into a freshly compiled
 * script, so the value passes through the script engine before it is converted. The first test
 * differs: it checks that a function with an empty name is left out.
 */
#include "tests/scripting/look_and_feel/LafFixture.h"

#include "scripting/graphics/ApiHelpers.h"
#include "tests/support/JuceAssertionTrap.h"
#include "tests/support/MessageLoop.h"
#include "widgets/data_editors/AhdsrGraph.h"
#include "widgets/data_editors/TaivAudioThumbnail.h"

#include <cmath>
#include <vector>

namespace taiv::test
{
namespace
{
using LafOutsideNumbers = LafFixture;

/** Script expressions of hostile numbers, with what a clamped int of them is
    in [0, top] (NaN and infinities give the caller's fallback instead). */
struct Hostile
{
    // Pasted into scripts as source text. When finite is false the fallback applies and high is
    // ignored; otherwise high picks the upper or the lower limit.
    const char* expression;
    bool finite;
    bool high;
    juce::uint32 colour; // an integer keeps its low 32 bits, a floating-point number is no colour
};

// The last two lie one step outside the signed 32-bit range. As integers they keep their low 32
// bits as a colour: 2147483648 gives 0x80000000, and -2147483649 wraps to 0x7fffffff.
const Hostile hostileNumbers[] = { { "0 / 0", false, false, 0 },   { "1 / 0", false, true, 0 },
                                   { "-1 / 0", false, false, 0 },  { "1e300", true, true, 0 },
                                   { "-1e300", true, false, 0 },   { "2147483648", true, true, 0x80000000u },
                                   { "-2147483649", true, false, 0x7fffffffu } };

bool isWithin (float v, float low, float high) { return std::isfinite (v) && v >= low && v <= high; }
} // namespace

TEST_F (LafOutsideNumbers, AFunctionWithoutANameIsNotRegistered)
{
    // Has to exist before the script runs, so that it catches assertions fired during
    // registration.
    JuceAssertionTrap trap;
    auto* o = localLaf ("laf.registerFunction(\"\", function(g, obj) {});\n"
                        "laf.registerFunction(\"drawToggleButton\", function(g, obj) {});");
    ASSERT_NE (o, nullptr);
    auto* table = o->getReferencedObject().getDynamicObject();
    ASSERT_NE (table, nullptr);
    // One entry shows both that the empty name was skipped and that the registration after it
    // still went through.
    ASSERT_EQ (table->getProperties().size(), 1);
    EXPECT_EQ (table->getProperties().getName (0).toString(), "drawToggleButton");
    EXPECT_TRUE (trap.takeFired().isEmpty()) << "an empty text is no identifier JUCE makes";
}

TEST_F (LafOutsideNumbers, PopupMenuItemSizesAreClamped)
{
    for (const auto& h : hostileNumbers)
    {
        for (const auto* shape : { "[%, %]", "%" })
        {
            // replace changes every %, so "1 / 0" gives "[1 / 0, 1 / 0]" for the array shape and
            // "1 / 0" for the single number.
            const auto result = juce::String (shape).replace ("%", h.expression);
            SCOPED_TRACE (result);
            auto* o = localLaf ("laf.registerFunction(\"getIdealPopupMenuItemSize\", function(obj) { return " + result + "; });");
            ASSERT_NE (o, nullptr);
            SLAF::LocalLaf laf (*o);

            // The two start values differ, so a fallback that mixed up width and height would
            // show.
            int w = 77, h2 = 33;
            laf.getIdealPopupMenuItemSize ("Item", false, 24, w, h2);

            // A number that is not finite keeps the size the menu computed.
            const int expected = ! h.finite ? 33 : (h.high ? 10000 : 0);
            EXPECT_EQ (h2, expected);
            EXPECT_TRUE (w >= 0 && w <= 10000) << w;
        }
    }
}

TEST_F (LafOutsideNumbers, MarkdownStyleFontSizesAndColoursAreChecked)
{
    for (const auto& h : hostileNumbers)
    {
        SCOPED_TRACE (h.expression);
        // One number goes into all four properties, so the two font entries also receive something
        // that is not text.
        auto* o = localLaf (juce::String ("laf.registerFunction(\"getAlertWindowMarkdownStyleData\", function(obj) {\n"
                                          "  return { fontSize: ") + h.expression + ", textColour: " + h.expression
                            + ", font: " + h.expression + ", headlineFont: " + h.expression + " }; });");
        ASSERT_NE (o, nullptr);
        SLAF::LocalLaf laf (*o);

        const auto style = laf.getAlertWindowMarkdownStyleData();
        EXPECT_TRUE (isWithin (style.fontSize, 0.0f, ApiHelpers::maxFontHeight)) << style.fontSize;
        EXPECT_EQ (style.textColour, h.colour);
    }
}

TEST_F (LafOutsideNumbers, TheGlobalFontSizeIsChecked)
{
    for (const auto& h : hostileNumbers)
    {
        SCOPED_TRACE (h.expression);
        auto* o = localLaf (juce::String ("laf.setGlobalFont(\"Oxygen\", ") + h.expression + ");");
        ASSERT_NE (o, nullptr);
        SLAF::LocalLaf laf (*o);
        // The size is read back through the popup menu font, one of the fonts the global setting
        // reaches.
        EXPECT_TRUE (isWithin (laf.getPopupMenuFont().getHeight(), 0.0f, ApiHelpers::maxFontHeight));
    }
}

TEST_F (LafOutsideNumbers, ThumbnailOptionsAreChecked)
{
    for (const auto& h : hostileNumbers)
    {
        SCOPED_TRACE (h.expression);
        const juce::String v (h.expression);
        auto* o = localLaf ("laf.registerFunction(\"getThumbnailRenderOptions\", function(obj) { return { displayMode: " + v
                            + ", manualDownSampleFactor: " + v + ", displayGain: " + v + ", forceSymmetry: " + v + " }; });");
        ASSERT_NE (o, nullptr);
        SLAF::LocalLaf laf (*o);
        TaivAudioThumbnail th;
        const auto options = laf.getThumbnailRenderOptions (th, {});

        EXPECT_TRUE (isWithin (options.manualDownSampleFactor, -ApiHelpers::maxCoordinate, ApiHelpers::maxCoordinate));
        EXPECT_TRUE (isWithin (options.displayGain, -ApiHelpers::maxCoordinate, ApiHelpers::maxCoordinate));
        // The limits here are those of int itself, not 0 to 10000: 2147483648 becomes 2147483647,
        // and -2147483649 becomes -2147483648.
        EXPECT_EQ (options.displayMode, ! h.finite ? 0 : (h.high ? std::numeric_limits<int>::max() : std::numeric_limits<int>::min()));

        // The thumbnail takes any such factor without overflowing its block size.
        auto copy = options;
        // A constant signal of 0.5 has to leave an outline with some height, so a factor that made
        // the samples vanish would fail.
        const std::vector<float> samples (1000, 0.5f);
        juce::Path outline;
        juce::AudioSampleBuffer downsampled;
        TaivAudioThumbnail::buildChannelOutline (samples.data(), (int) samples.size(), 10.0f, true, false, copy, outline, downsampled);
        EXPECT_TRUE (outline.getBounds().getHeight() > 0.0f);
    }

    pumpMessages();
}

TEST_F (LafOutsideNumbers, AnEnvelopeBallPositionIsChecked)
{
    for (const auto& h : hostileNumbers)
    {
        SCOPED_TRACE (h.expression);
        AhdsrGraph graph;
        // Storing the result in Globals hands the graph a value of the type the script engine
        // produced, integer or floating point.
        runInit (juce::String ("Globals.v = ") + h.expression + ";");
        graph.onComplexDataEvent (ComplexDataUIUpdaterBase::EventType::DisplayValue, global ("v"));
        // The lower limit is -1 and not 0, so a negative position is allowed down to there.
        EXPECT_TRUE (isWithin (graph.getBallPosition(), -1.0f, AhdsrGraph::maxBallPosition));
    }
}

} // namespace taiv::test
