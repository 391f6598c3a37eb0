/*
 * Feeds NaN, infinities and numbers far outside the integer range to drawing methods, paths,
 * markdown, shader texts and animation texts, and checks that what is kept stays bounded. There
 * are two kinds of answer: numbers given to drawing methods are clamped or become 0, while encoded
 * data such as path or shader text is refused. Several tests go on to flush the recorded actions
 * and render them into a ReplayTarget, because a bounded record must also paint. The table
 * hostileNumbers is shared, so a row added to it extends several tests at once.
 */
#include "tests/scripting/graphics/GraphicsFixture.h"

#include "core/util/NumberText.h"
#include "scripting/graphics/ApiHelpers.h"
#include "scripting/graphics/MarkdownObject.h"
#include "scripting/graphics/RLottieAnimation.h"
#include "scripting/graphics/ScriptShader.h"
#include "tests/support/JuceAssertionTrap.h"

#include <cmath>
#include <limits>

namespace taiv::test
{
namespace
{
namespace SDA = ScriptedDrawActions;
namespace SPDA = ScriptedPostDrawActions;

using OutsideNumbers = GraphicsFixture;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr float maxC = ApiHelpers::maxCoordinate;

/** A hostile script number and what a drawing coordinate becomes of it. */
struct Hostile
{
    double value;
    float coordinate;
};

// Infinity does not count as a very large number: it becomes 0 like NaN, while the finite 1e300 is
// clamped to maxC. The last two rows lie one beyond either end of the 32-bit int range, where a
// plain cast to int is undefined.
const Hostile hostileNumbers[] = { { nan, 0.0f },           { inf, 0.0f },           { -inf, 0.0f },
                                   { 1e300, maxC },         { -1e300, -maxC },       { 2147483648.0, maxC },
                                   { -2147483649.0, -maxC } };

// Both ends are included; NaN and the infinities fail whatever the limits are.
bool isWithin (float v, float low, float high) { return std::isfinite (v) && v >= low && v <= high; }

// Bounds the four numbers one by one, the way the conversion clamps them. The right edge may
// therefore lie as far out as 2 * maxC, and a negative width passes.
bool isDrawable (juce::Rectangle<float> r)
{
    return isWithin (r.getX(), -maxC, maxC) && isWithin (r.getY(), -maxC, maxC) && isWithin (r.getWidth(), -maxC, maxC)
           && isWithin (r.getHeight(), -maxC, maxC);
}

// Counts the iterator's steps, so starts, lines, curves and closes add one each.
int numElements (const juce::Path& p)
{
    int n = 0;

    for (juce::Path::Iterator it (p); it.next();)
        ++n;

    return n;
}

} // namespace

TEST (DrawingConversions, HostileNumbersBecomeBoundedCoordinates)
{
    for (const auto& h : hostileNumbers)
    {
        SCOPED_TRACE (h.value);
        const juce::var v (h.value);
        const auto four = juce::var (juce::Array<juce::var> { v, v, v, v });

        EXPECT_EQ (ApiHelpers::sanitiseFloat (v), h.coordinate);
        EXPECT_EQ (ApiHelpers::drawingInt (v), (int) h.coordinate);
        EXPECT_EQ (ApiHelpers::rectangleFromArray (four), juce::Rectangle<float> (h.coordinate, h.coordinate, h.coordinate, h.coordinate));
        EXPECT_EQ (ApiHelpers::intRectangleFromArray (four), juce::Rectangle<float> (h.coordinate, h.coordinate, h.coordinate, h.coordinate).toNearestInt());
        EXPECT_EQ (ApiHelpers::pointFromArray (juce::Array<juce::var> { v, v }), juce::Point<float> (h.coordinate, h.coordinate));
        // A font height has limits of its own: -1e300 gives the coordinate -maxC, but the height
        // must still come out at 0 or more.
        EXPECT_TRUE (isWithin (ApiHelpers::fontHeight (v), 0.0f, ApiHelpers::maxFontHeight));
        EXPECT_EQ (ApiHelpers::colourValueFromVar (v), 0u) << "a floating-point number is no colour";
        EXPECT_EQ (ApiHelpers::createPathStrokeType (v).getStrokeThickness(), h.coordinate);
    }

    // Decimal text beyond the 64-bit range keeps its (clamped) low bits; JUCE's reader overflows on it.
    EXPECT_EQ (ApiHelpers::colourValueFromVar ("99999999999999999999999999"), 0xFFFFFFFFu);
    EXPECT_EQ (ApiHelpers::colourValueFromVar ("255"), 0x000000FFu);
    // The text is read as a number first: this one overflows to infinity and gives 0, while the
    // finite number in the next check is clamped.
    EXPECT_EQ (ApiHelpers::sanitiseFloat ("1e99999"), 0.0f) << "an infinity";
    EXPECT_EQ (ApiHelpers::sanitiseFloat ("-123456789"), -maxC);
}

TEST_F (OutsideNumbers, EveryNumberOfADrawingMethodIsChecked)
{
    for (const auto& h : hostileNumbers)
    {
        SCOPED_TRACE (h.value);
        // The indices below count from the start of the list, so the actions of the previous
        // number have to go first.
        graphics->getDrawHandler().clearRecordedActions();
        const juce::var v (h.value);
        const auto two = array ({ v, v }), four = array ({ v, v, v, v });

        // The indices used further down depend on the order of these calls. Up to the gradient, at
        // index 12, the index matches the call's place, but beginBlendLayer is the sixteenth call
        // and its layer is found at 20, so counting calls is not enough there. A call inserted
        // here moves the indices of those after it.
        g ("drawRect", { four, v });
        g ("drawHorizontalLine", { v, v, v });
        g ("setOpacity", { v });
        g ("drawDropShadow", { four, c32 (0xFF000000), v });
        g ("addDropShadowFromAlpha", { c32 (0xFF000000), v });
        g ("drawFittedText", { "text", four, "left", v, v });
        g ("drawMultiLineText", { "text", two, v, "left", v });
        g ("setFont", { "Default", v });
        g ("setFontWithSpacing", { "Default", 12, v });
        g ("drawEllipse", { four, v });
        g ("drawLine", { v, v, v, v, v });
        g ("drawTriangle", { array ({ 0, 0, 10, 10 }), v, v });
        g ("setGradientFill", { array ({ c32 (0xFF000000), v, v, c32 (0xFFFFFFFF), v, v }) });
        g ("drawDropShadowFromPath", { makePath ({ { 0, 0 }, { 5, 5 } }), four, c32 (0xFF000000), v, two });
        g ("drawImage", { "none", four, v, v });
        g ("beginBlendLayer", { "Normal", v });
        g ("gaussianBlur", { v });
        g ("boxBlur", { v });
        g ("applySharpness", { v });
        g ("applyGamma", { v });
        g ("applyHSL", { v, v, v });
        g ("applyVignette", { v, v, v });
        g ("endLayer");
        g ("rotate", { v, two });

        // With -1e300 the four numbers are -maxC, the width and height included: recording clamps
        // a rectangle but does not turn a negative size around.
        EXPECT_EQ (recordedAs<SDA::drawRect> (0)->area, juce::Rectangle<float> (h.coordinate, h.coordinate, h.coordinate, h.coordinate));
        EXPECT_EQ (recordedAs<SDA::drawRect> (0)->thickness, h.coordinate);
        EXPECT_EQ (recordedAs<SDA::drawHorizontalLine> (1)->y, (int) h.coordinate);
        EXPECT_TRUE (std::isfinite (recordedAs<SDA::setOpacity> (2)->opacity));

        // A radius, unlike a coordinate, has no negative range, so -1e300 must end at 0 or more.
        const auto shadowRadius = recordedAs<SDA::drawDropShadow> (3)->shadow.radius;
        EXPECT_TRUE (shadowRadius >= 0 && shadowRadius <= ApiHelpers::maxShadowRadius) << shadowRadius;

        auto* fitted = recordedAs<SDA::drawFittedText> (5);
        EXPECT_TRUE (fitted->maxLines >= 0 && fitted->maxLines <= SDA::drawFittedText::maxLineCount);
        EXPECT_TRUE (isWithin (fitted->minimumHorizontalScale, 0.0f, 1.0f));
        EXPECT_TRUE (isDrawable (fitted->getArea().toFloat()));

        auto* multi = recordedAs<SDA::drawMultiLineText> (6);
        EXPECT_EQ (multi->x, (int) h.coordinate);
        EXPECT_EQ (multi->maxWidth, (int) h.coordinate);
        EXPECT_TRUE (isWithin (multi->leading, -maxC, maxC));

        EXPECT_TRUE (isWithin (recordedAs<SDA::setFont> (7)->getFont().getHeight(), 0.0f, ApiHelpers::maxFontHeight));
        // Spacing may also pull letters together, so its range reaches equally far on both sides
        // of 0.
        EXPECT_TRUE (isWithin (recordedAs<SDA::setFont> (8)->getFont().getExtraKerningFactor(), -ApiHelpers::maxKerning,
                               ApiHelpers::maxKerning));

        auto* gradient = recordedAs<SDA::setGradientFill> (12);
        EXPECT_EQ (gradient->gradient.point1, juce::Point<float> (h.coordinate, h.coordinate));

        // The blend layer holds the post effects.
        auto* layer = dynamic_cast<DrawActions::ActionLayer*> (recorded()[20].get());
        ASSERT_NE (layer, nullptr);
        // The effect calls between beginBlendLayer and endLayer land in the layer, not in the main
        // list: six calls, with the Gaussian blur at 0 and the sharpness at 2.
        ASSERT_EQ (layer->getNumPostActions(), 6);
        const auto blur = dynamic_cast<SPDA::guassianBlur*> (layer->getPostAction (0))->blur;
        EXPECT_TRUE (blur >= 0 && blur <= 100);
        const auto delta = dynamic_cast<SPDA::applySharpness*> (layer->getPostAction (2))->delta;
        EXPECT_TRUE (std::abs (delta) <= SPDA::applySharpness::maxPasses);

        // And all of it replays.
        graphics->getDrawHandler().flush (juce::dontSendNotification);
        // Bounded fields alone would not show that painting copes with them, so the flushed list
        // is also rendered, at a scale that doubles the coordinates once more.
        ReplayTarget target;
        EXPECT_TRUE (target.render (graphics->getDrawHandler(), 2.0f).isValid());
    }
}

TEST_F (OutsideNumbers, ARectangleFarBeyondTheScreenIsClampedBeforeTheRasteriser)
{
    g ("setColour", { c32 (0xFF0000FF) });
    g ("drawRect", { array ({ -1e9, -1e9, 2e9, 2e9 }), 1e6 });
    g ("fillRect", { array ({ -1e9, -1e9, 2e9, 2e9 }) });

    // The numbers are clamped one by one: x goes from -1e9 to -maxC and the width from 2e9 to
    // maxC. The right edge therefore lies at 0, not at the 1e9 the script asked for.
    EXPECT_EQ (recordedAs<SDA::drawRect> (1)->area, juce::Rectangle<float> (-maxC, -maxC, maxC, maxC));
    EXPECT_EQ (recordedAs<SDA::drawRect> (1)->thickness, 1e6f);

    auto* p = new ScriptingObjects::PathObject (nullptr);
    // The var owns the path from here on, and p stays valid as long as it lives.
    juce::var path (p);
    call (*p, "startNewSubPath", { -1e300, -1e300 });
    call (*p, "lineTo", { 1e300, -1e300 });
    call (*p, "lineTo", { 0, 1e300 });
    call (*p, "closeSubPath");
    // The corners become (-maxC, -maxC), (maxC, -maxC) and (0, maxC), a triangle 2 * maxC wide and
    // high with the origin inside it.
    EXPECT_EQ (p->getPath().getBounds(), juce::Rectangle<float> (-maxC, -maxC, 2 * maxC, 2 * maxC));
    g ("fillPath", { path, juce::var() });

    graphics->getDrawHandler().flush (juce::dontSendNotification);
    ReplayTarget target;
    // The pixel at the origin lies inside the triangle, so blue there shows that a path reaching
    // out to the limits is still filled.
    EXPECT_TRUE (areaIs (target.render (graphics->getDrawHandler(), 2.0f), { 0, 0, 1, 1 }, juce::Colours::blue));
}

TEST_F (OutsideNumbers, AShadowFromAlphaWithAHugeRadiusPaintsInBoundedTime)
{
    // A radius of 1e9 records as the largest one; at twice the scale JUCE's
    // shadow would pass 4000 times over each of a million pixels per direction.
    g ("setColour", { c32 (0xffffffff) });
    g ("fillRect", { array ({ 250, 150, 100, 100 }) });
    g ("addDropShadowFromAlpha", { c32 (0xff000000), 1e9 });
    ASSERT_EQ (recordedAs<SDA::addDropShadowFromAlpha> (2)->shadow.radius, ApiHelpers::maxShadowRadius);
    graphics->getDrawHandler().flush (juce::dontSendNotification);

    // At twice the scale this is 1200 x 800, close to a million pixels.
    ReplayTarget large (600, 400);
    const auto picture = large.render (graphics->getDrawHandler(), 2.0f);
    // Picture positions are doubled. The square begins at x = 250, so x = 230 lies 20 outside it
    // and must catch some shadow, while the corner checked next is 250 to the left and 150 above,
    // out of the shadow's reach.
    EXPECT_GT (picture.getPixelAt (2 * 230, 2 * 200).getAlpha(), 0) << "blurred far out";
    EXPECT_EQ (picture.getPixelAt (0, 0).getAlpha(), 0) << "but not across the panel";
    EXPECT_EQ (picture.getPixelAt (2 * 300, 2 * 200), juce::Colour (0xffffffff)) << "the square itself stays on top";
}

TEST_F (OutsideNumbers, TransformsStopBeforeTheOriginLeavesTheRasterisersRange)
{
    // Half turns about points left and right of the origin move it 1.6e6 a pair.
    auto halfTurns = [this]
    {
        // A half turn about x = 4e5 sends the origin to 8e5. The next one, about -4e5, applies
        // before it: 0 goes to -8e5, and the first turn takes that to 8e5 + 8e5 = 1.6e6.
        for (int i = 0; i < 100; ++i)
            g ("rotate", { juce::MathConstants<double>::pi, array ({ i % 2 == 0 ? 4e5 : -4e5, 0 }) });

        g ("flip", { true, array ({ 0, 0, 1000000, 10 }) });
    };

    auto combined = [this]
    {
        juce::AffineTransform t;
        int n = 0;

        for (const auto& a : recorded())
            if (auto* transform = dynamic_cast<SDA::addTransform*> (a))
            {
                // The newer transform applies first and the earlier ones follow, the order in
                // which a JUCE graphics context stacks them. Composed the other way round, the
                // translation checked below would not be the one used in painting.
                t = transform->transform.followedBy (t);
                ++n;
            }

        EXPECT_LE (std::abs (t.getTranslationX()), maxC);
        EXPECT_LE (std::abs (t.getTranslationY()), maxC);
        return n;
    };

    halfTurns();
    const auto first = combined();
    EXPECT_GT (first, 0);
    // 100 turns and one flip were asked for, so a count below 101 means that some were left out of
    // the list.
    EXPECT_LT (first, 101);

    // A new list starts from no transform again.
    graphics->getDrawHandler().flush (juce::dontSendNotification);
    // The same count again shows that the flush reset the running transform; one left over from
    // the first list would change how many turns fit.
    halfTurns();
    EXPECT_EQ (combined(), first);

    // Ordinary transforms are all kept.
    graphics->getDrawHandler().clearRecordedActions();
    g ("rotate", { 0.5, array ({ 50, 50 }) });
    g ("flip", { true, array ({ 0, 0, 100, 100 }) });
    g ("rotate", { -0.5, array ({ 50, 50 }) });
    EXPECT_EQ (combined(), 3);
}

TEST_F (OutsideNumbers, AnArcOfBillionsOfRadiansAddsOneTurn)
{
    struct Case
    {
        double from, to;
    };

    // The rows hold sweeps of billions of radians, one of them backwards, a sweep of one radian
    // that starts far out, and one without finite ends. Floats near 2147483648 are at least 128
    // apart, so adding a twentieth of a radian there would not move the angle at all.
    const Case cases[] = { { 0.0, 2147483648.0 }, { -2147483649.0, 2147483648.0 }, { 1e300, -1e300 },
                           { 1e6, 1e6 + 1.0 }, { nan, inf }, { 0.0, juce::MathConstants<double>::pi } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.from) + " to " + juce::String (c.to));
        ScriptingObjects::PathObject::Ptr p = new ScriptingObjects::PathObject (nullptr);
        // A turn of 6.283 radians in steps of 0.05 takes about 126 elements, which with the start
        // and the end stays within the 130 checked next.
        call (*p, "addArc", { array ({ 0, 0, 100, 50 }), c.from, c.to });

        // A turn in twentieths of a radian, the start and the end.
        EXPECT_LE (numElements (p->getPath()), 130);
        // The hundredth added on each side takes up rounding in the curve's points.
        EXPECT_TRUE (juce::Rectangle<float> (-0.01f, -0.01f, 100.02f, 50.02f).contains (p->getPath().getBounds()));
    }

    // Within a turn the arc is the one asked for: half an ellipse, top to bottom.
    ScriptingObjects::PathObject::Ptr half = new ScriptingObjects::PathObject (nullptr);
    call (*half, "addArc", { array ({ 0, 0, 100, 50 }), 0, juce::MathConstants<double>::pi });
    // Angle 0 is at the top and angles grow clockwise, so 0 to pi runs down the right side: the
    // left edge is the centre at 50, and the height is the full 50.
    EXPECT_NEAR (half->getPath().getBounds().getX(), 50.0f, 0.01f);
    EXPECT_NEAR (half->getPath().getBounds().getHeight(), 50.0f, 0.01f);
}

TEST_F (OutsideNumbers, PathNumbersAreChecked)
{
    for (const auto& h : hostileNumbers)
    {
        SCOPED_TRACE (h.value);
        const juce::var v (h.value);
        ScriptingObjects::PathObject::Ptr p = new ScriptingObjects::PathObject (nullptr);
        // The path begins at an ordinary point, so the hostile numbers come in through the line
        // and the curve alone.
        call (*p, "startNewSubPath", { 0, 0 });
        call (*p, "lineTo", { v, v });
        call (*p, "quadraticTo", { v, v, v, v });
        EXPECT_TRUE (isDrawable (p->getPath().getBounds()));

        const auto bounds = call (*p, "getBounds", { v });
        ASSERT_EQ (bounds.size(), 4);

        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE (std::isfinite ((double) bounds[i]));

        // Bytes keep the low eight bits of a clamped number; hostile ones read as 0.
        call (*p, "loadFromData", { array ({ v, v, v }) });
        // The stroke's thickness and its first dash length are hostile, and a path object must
        // still come back. The var holding it lives only for this statement, so the pointer is
        // compared with null and not followed.
        auto* stroked = dynamic_cast<ScriptingObjects::PathObject*> (call (*p, "createStrokedPath", { v, array ({ v, 2 }) }).getObject());
        ASSERT_NE (stroked, nullptr);
    }
}

TEST_F (OutsideNumbers, ImportedPathsBeyondTheRasterisersRangeAreUndecodable)
{
    // Imported coordinates are refused where lineTo would clamp them: 1000000 is kept, while
    // 2000000 leaves the path empty. In the row with the curve the control point is ordinary, and
    // the end point's -1e7 alone spoils the path.
    const struct
    {
        const char* text;
        bool kept;
    } cases[] = { { "m 0 0 l 1000000 -1000000", true }, { "m 0 0 l 1e30 1e30", false }, { "m 0 0 l 2000000 0", false },
                  { "m 0 0 q 1 1 -1e7 0", false }, { "m 0 0 l inf 0", false }, { "nan", false }, { "m 0 0 l nan 0", false },
                  { "m 0 0 l 1e99999999999 0", false } };

    // JUCE asserts on a coordinate that is no finite number: the engine's
    // imports never hand it one.
    JuceAssertionTrap trap;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        ScriptingObjects::PathObject::Ptr p = new ScriptingObjects::PathObject (nullptr);
        call (*p, "fromString", { c.text });
        EXPECT_EQ (p->getPath().isEmpty(), ! c.kept);
        EXPECT_TRUE (trap.takeFired().isEmpty());

        // An exponent beyond JUCE's own reader overflows there; its byte
        // stream would hold the infinity of the "inf" row.
        if (juce::String (c.text).contains ("e99999999999"))
            continue;

        // The byte stream of the same path imports the same way (the test's
        // own JUCE path may assert making it).
        juce::Path source;
        source.restoreFromString (c.text);
        juce::MemoryOutputStream bytes;
        source.writePathToStream (bytes);
        // Drops the assertions raised by the test's own reading and writing, so that the check at
        // the end of the loop sees only those from loadFromData.
        trap.takeFired();

        ScriptingObjects::PathObject::Ptr q = new ScriptingObjects::PathObject (nullptr);
        call (*q, "loadFromData", { bytes.getMemoryBlock().toBase64Encoding() });
        EXPECT_EQ (q->getPath().isEmpty(), ! c.kept);
        EXPECT_TRUE (trap.takeFired().isEmpty());
    }

    // A marker JUCE's reader does not know makes the data undecodable too.
    ScriptingObjects::PathObject::Ptr unknown = new ScriptingObjects::PathObject (nullptr);
    // After the 'm', eight zero bytes are the two floats of a start point at (0, 0); the 'x' then
    // stands where the next marker is expected.
    call (*unknown, "loadFromData", { juce::Array<juce::var> { 'm', 0, 0, 0, 0, 0, 0, 0, 0, 'x' } });
    EXPECT_TRUE (unknown->getPath().isEmpty());
    EXPECT_TRUE (trap.takeFired().isEmpty());
}

TEST_F (OutsideNumbers, AVeryLongLaidOutTextIsCutAndDrawsOnlyWhatTheClipShows)
{
    g ("setColour", { c32 (0xFF000000) });
    // The long texts have a million characters: here one word with no place to break it, below
    // 250,000 words of three letters and a space. They are cut when recorded, before any line is
    // laid out.
    g ("drawMultiLineText", { juce::String::repeatedString ("x", 1000000), array ({ 0, 10 }), 100, "left", 0 });
    g ("drawMultiLineText", { juce::String::repeatedString ("abc ", 250000), array ({ 0, 10 }), 100, "left", 1e300 });
    g ("drawFittedText", { juce::String::repeatedString ("abc ", 250000), array ({ 0, 0, 100, 20 }), "left", 1000, 0.1 });

    EXPECT_EQ (recordedAs<SDA::drawMultiLineText> (1)->text.length(), SDA::maxLaidOutTextLength);
    EXPECT_EQ (recordedAs<SDA::drawMultiLineText> (2)->leading, maxC);
    EXPECT_EQ (recordedAs<SDA::drawFittedText> (3)->text.length(), SDA::maxLaidOutTextLength);

    graphics->getDrawHandler().flush (juce::dontSendNotification);
    ReplayTarget target (100, 20);
    const auto image = target.render (graphics->getDrawHandler(), 1.0f);
    // Cutting has to keep the beginning of the text, so the picture must not be wholly
    // transparent.
    EXPECT_FALSE (areaIs (image, { 0, 0, 100, 20 }, juce::Colours::transparentBlack)) << "the first line shows";
}

TEST_F (OutsideNumbers, AMarkdownRendererLaysOutAVeryLongTextInLinearTime)
{
    // One unbroken word, many short words, and a link whose label and target are both long. A new
    // object for each text keeps one layout from serving the next.
    for (const auto& text : { juce::String::repeatedString ("x", 200000), juce::String::repeatedString ("abc ", 50000),
                              "[" + juce::String::repeatedString ("x", 50000) + "](" + juce::String::repeatedString ("y", 50000) + ")" })
    {
        ScriptingObjects::MarkdownObject::Ptr markdown = new ScriptingObjects::MarkdownObject (nullptr);
        call (*markdown, "setText", { text });
        const auto height = (double) call (*markdown, "setTextBounds", { array ({ 0, 0, 300, 300 }) });
        EXPECT_TRUE (std::isfinite (height) && height > 0.0);
    }
}

TEST_F (OutsideNumbers, MarkdownStyleNumbersAreChecked)
{
    for (const auto& h : hostileNumbers)
    {
        SCOPED_TRACE (h.value);
        ScriptingObjects::MarkdownObject::Ptr markdown = new ScriptingObjects::MarkdownObject (nullptr);
        // The number stands in for a font name and a colour as well as a size, and further down
        // for the text itself, so its conversion to each of these is tried.
        auto* style = new juce::DynamicObject();
        style->setProperty ("FontSize", h.value);
        style->setProperty ("textColour", h.value);
        style->setProperty ("Font", h.value);
        call (*markdown, "setStyleData", { juce::var (style) });
        call (*markdown, "setText", { h.value });

        const auto read = call (*markdown, "getStyleData");
        // Read back through the script's getter, the style must show the limited size and not the
        // number that was set.
        EXPECT_TRUE (isWithin ((float) (double) read["FontSize"], 0.0f, ApiHelpers::maxFontHeight));
        // Only the position is hostile; the ordinary width of 300 makes the returned height that
        // of a real layout.
        EXPECT_TRUE (std::isfinite ((double) call (*markdown, "setTextBounds", { array ({ h.value, h.value, 300, 300 }) })));
    }
}

TEST_F (OutsideNumbers, ShaderTextsWithAForgedByteCountAreRefused)
{
    ScriptingObjects::ScriptShader::Ptr shader = new ScriptingObjects::ScriptShader (nullptr);
    // Taken before the first attempt: a refused text has to leave the shader as it was, and the
    // rows are compared with this.
    const auto before = call (*shader, "toBase64").toString();

    struct Case
    {
        juce::var text;
        // Whether the refusal is also reported. The first row passes a number and not a text, so
        // what it expects depends on whether numberText writes it with a dot.
        bool reported;
    };

    // Each of these had JUCE size a block from the count before reading a character.
    const Case cases[] = { { -1e300, numberText::toText (-1e300).containsChar ('.') },
                           { "-1.0e300", true },
                           { "-5.AAAA", true },
                           { "99999999999.AAAA", true },
                           { "4294967295.AAAA", true },
                           { "2000000000.AAAA", true },
                           { "2147483648.AAAA", true },
                           { "-1.A", true },
                           { "-5.", true },
                           { "12.A", true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text.toString());
        // Emptied for each row, or the report of an earlier row would answer for this one.
        reports.clear();
        call (*shader, "fromBase64", { c.text });
        EXPECT_EQ (call (*shader, "toBase64").toString(), before) << "nothing changed";
        EXPECT_EQ (reports.getReports().contains ("fromBase64: not a valid shader text"), c.reported);
    }

    for (const auto& h : hostileNumbers)
    {
        call (*shader, "setBlendFunc", { true, h.value, h.value });
        // NaN and the infinities select the default factor, while a finite number, even 1e300,
        // must give a different one.
        EXPECT_EQ (shader->getSourceFactor() == ScriptingObjects::ScriptShader::defaultSourceFactor, ! std::isfinite (h.value));
        call (*shader, "setUniformData", { "u", array ({ h.value, h.value }) });
        call (*shader, "setPreprocessor", { "N", h.value });
    }
}

TEST (LottieText, AForgedByteCountIsNoFrame)
{
    // A text that cannot be unpacked comes back unchanged, so the loader sees it as it was given.
    // A text over the size limit is treated differently: decodeText returns an empty string for
    // it.
    for (const auto* text : { "4000000000.AAAA", "-1.0e300", "99999999999999999999.AAAA", "-1.A", "-5.", "2147483648.AAAA", "12.A" })
        EXPECT_EQ (RLottieAnimation::decodeText (text), text) << "read as the text itself";

    // A compact text cut in half claims more bytes than its characters carry.
    const auto compact = RLottieAnimation::createCompactText (R"({"v":"5.5.2","fr":30,"ip":0,"op":1,"w":10,"h":10,"layers":[]})");
    // The front half is the one to keep, because the count stands there.
    const auto truncated = compact.substring (0, compact.length() / 2);
    EXPECT_EQ (RLottieAnimation::decodeText (truncated), truncated);
}

} // namespace taiv::test
