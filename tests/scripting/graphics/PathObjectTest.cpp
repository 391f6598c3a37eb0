/*
 * Drives the script path object through its named methods and checks the juce::Path behind it,
 * along with the ApiHelpers conversions that turn script values into stroke types, rectangles,
 * points and justifications. The first tests call a bare object made without a processor. The last
 * ones run real scripts, store results in Globals and read them back, or record noise and images
 * for a component. Expected numbers are small enough to work out by hand, and malformed input is
 * checked as closely as good input.
 */
#include "tests/scripting/graphics/GraphicsFixture.h"

#include "tests/scripting/api/ApiFixture.h"

namespace taiv::test
{
namespace
{
using ScriptingObjects::PathObject;

// GoogleTest builds a new fixture for each test, so every test starts with its own empty path and
// nothing drawn in one leaks into another.
struct PathMethods : public ::testing::Test
{
    juce::var p (const char* method, std::initializer_list<juce::var> args = {}) { return GraphicsFixture::call (*path, method, args); }

    // Wraps the values as one var, so that a list such as { 0, 0, 100 } reaches a method as a
    // single array argument and not as three arguments.
    static juce::var array (std::initializer_list<juce::var> values) { return juce::Array<juce::var> (values); }

    // Counted by reference, so the object survives being wrapped in a temporary juce::var, as the
    // test that loads a path into itself does.
    PathObject::Ptr path = new PathObject (nullptr);
};

/** The numbers of a script array, for comparing. */
std::vector<double> numbers (const juce::var& v)
{
    // A value that is no array gives an empty vector, so a method that returned the wrong kind
    // fails the comparison with a readable message.
    std::vector<double> result;

    if (auto* a = v.getArray())
        for (const auto& e : *a)
            result.push_back ((double) e);

    return result;
}

using N = std::vector<double>;

// JUCE's own text form, not standard Base64: the byte count in decimal, a dot, then the encoded
// bytes. The malformed strings in ImportedData play on that leading count.
juce::String bytesToBase64 (const juce::Path& path)
{
    juce::MemoryOutputStream out;
    path.writePathToStream (out);
    return out.getMemoryBlock().toBase64Encoding();
}
} // namespace

TEST_F (PathMethods, TableAndDebugText)
{
    const char* methods[] = { "loadFromData", "closeSubPath", "clear", "startNewSubPath", "lineTo", "quadraticTo",
                              "addArc", "getBounds", "createStrokedPath", "toString", "fromString" };
    // Runs in step with methods: counts[i] is the number of arguments of methods[i], so a new name
    // needs its count at the same position.
    const int counts[] = { 1, 0, 0, 2, 2, 4, 3, 1, 2, 0, 1 };

    for (size_t i = 0; i < std::size (methods); ++i)
    {
        // No method takes -1 arguments, so a lookup that leaves n untouched fails the count check
        // too.
        int slot = -1, n = -1;
        EXPECT_TRUE (path->findFunction (methods[i], slot, n)) << methods[i];
        EXPECT_EQ (n, counts[i]) << methods[i];
    }

    EXPECT_EQ (path->getObjectName().toString(), "Path");
    EXPECT_TRUE (path->getPath().isUsingNonZeroWinding());
    p ("startNewSubPath", { 1, 2 });
    p ("lineTo", { 4, 8 });
    // The debug text is x, y, width and height: from (1, 2) to (4, 8) the size is 4 - 1 = 3 by 8 -
    // 2 = 6.
    EXPECT_EQ (path->getDebugValue(), "1 2 3 6");
}

TEST_F (PathMethods, BoundsAtAScale)
{
    EXPECT_EQ (numbers (p ("getBounds", { 1.0 })), N ({ 0, 0, 0, 0 }));

    p ("startNewSubPath", { 10, 10 });
    p ("lineTo", { 30, 20 });
    EXPECT_EQ (numbers (p ("getBounds", { 2.0 })), N ({ 20, 20, 40, 20 }));
    // A negative scale swaps the edges: x from 10 to 30 becomes -30 to -10. The result starts at
    // the smaller edge, so width and height stay positive.
    EXPECT_EQ (numbers (p ("getBounds", { -1.0 })), N ({ -30, -20, 20, 10 }));
}

TEST_F (PathMethods, TextFormBothWays)
{
    p ("startNewSubPath", { 0, 0 });
    p ("lineTo", { 10.5, 20 });
    EXPECT_EQ (p ("toString").toString(), "m 0 0 l 10.5 20");

    auto other = new PathObject (nullptr);
    // The var holds the reference that keeps the new object alive; other is only a raw pointer to
    // it.
    juce::var keep (other);
    GraphicsFixture::call (*other, "fromString", { "m 0 0 l 10.5 20" });
    EXPECT_EQ (other->getPath().toString(), "m 0 0 l 10.5 20");
    // JUCE marks only even-odd winding in the text, with a leading "a", so text without that mark
    // has to come back as non-zero winding.
    EXPECT_TRUE (other->getPath().isUsingNonZeroWinding());

    // Text that reads as nothing leaves an empty path.
    GraphicsFixture::call (*other, "fromString", { "nonsense" });
    EXPECT_TRUE (other->getPath().isEmpty());
}

TEST_F (PathMethods, ImportedData)
{
    juce::Path source;
    source.startNewSubPath (1, 2);
    source.lineTo (30, 40);

    p ("loadFromData", { bytesToBase64 (source) });
    EXPECT_EQ (path->getPath().getBounds(), source.getBounds());

    // Bytes in an array, each cut to 8 bits: 300 is 44.
    juce::MemoryOutputStream out;
    source.writePathToStream (out);
    juce::Array<juce::var> bytes;

    for (size_t i = 0; i < out.getDataSize(); ++i)
        bytes.add ((int) static_cast<const juce::uint8*> (out.getData())[i]);

    // Emptied first, so that matching bounds can only come from the array and not from the text
    // loaded before.
    p ("clear");
    p ("loadFromData", { bytes });
    EXPECT_EQ (path->getPath().getBounds(), source.getBounds());

    // The coordinates 0 and 1 contain no byte of value 108 when stored as floats, so only the line
    // marker is shifted below. Clamping 364 to 255 instead of cutting it would lose the marker,
    // and with it the line.
    juce::Path one;
    one.startNewSubPath (0, 0);
    one.lineTo (1, 1);
    juce::MemoryOutputStream lineBytes;
    one.writePathToStream (lineBytes);
    juce::Array<juce::var> shifted;

    for (size_t i = 0; i < lineBytes.getDataSize(); ++i)
    {
        const int b = static_cast<const juce::uint8*> (lineBytes.getData())[i];
        shifted.add (b == 'l' ? b + 256 : b); // 'l' is 108; 364 must read the same
    }

    p ("loadFromData", { shifted });
    EXPECT_EQ (path->getPath().getBounds(), one.getBounds());

    // The path still holds the line from the previous load, so being empty afterwards shows that
    // unreadable bytes replace the old content.
    juce::Array<juce::var> three00;
    three00.add (300);
    p ("loadFromData", { three00 }); // the byte 44 is no marker: an empty path
    EXPECT_TRUE (path->getPath().isEmpty());

    // Another path object is copied; itself and other kinds change nothing.
    PathObject::Ptr other = new PathObject (nullptr);
    other->getPath() = source;
    p ("loadFromData", { juce::var (other.get()) });
    EXPECT_EQ (path->getPath().getBounds(), source.getBounds());
    // Loading a path into itself must keep its content, which clearing the target before reading
    // the source would destroy. The number 5 is also ignored, unlike unreadable text, which
    // empties the path.
    p ("loadFromData", { juce::var (path.get()) });
    p ("loadFromData", { 5 });
    EXPECT_EQ (path->getPath().getBounds(), source.getBounds());

    // Coordinates that are not finite make the data unreadable: an empty path.
    juce::MemoryOutputStream notFinite;
    // Written by hand in JUCE's stream format: a marker byte, then the coordinates as floats. The
    // move is valid and only the line holds a NaN, so an empty result shows that no half-read path
    // is kept.
    notFinite.writeByte ('m');
    notFinite.writeFloat (1.0f);
    notFinite.writeFloat (2.0f);
    notFinite.writeByte ('l');
    notFinite.writeFloat (std::numeric_limits<float>::quiet_NaN());
    notFinite.writeFloat (3.0f);
    path->getPath() = source;
    p ("loadFromData", { notFinite.getMemoryBlock().toBase64Encoding() });
    EXPECT_TRUE (path->getPath().isEmpty());

    // Text that does not decode, or claims more bytes than it holds, gives an empty path.
    for (const char* bad : { "no point here", "-1.AAAA", "99999999999.A", "4000000000.AAAA" })
    {
        // Refilled each round, because the round before left the path empty and the check would
        // otherwise pass without a load. The counts cover a negative size, one too large for 32
        // bits, and 4000000000, which fits an unsigned 32-bit integer but not a signed one.
        path->getPath() = source;
        p ("loadFromData", { bad });
        EXPECT_TRUE (path->getPath().isEmpty()) << bad;
    }
}

TEST_F (PathMethods, ArcsAndStrokes)
{
    // An area of three numbers is no rectangle, so no arc is added.
    p ("addArc", { array ({ 0, 0, 100 }), 0, 3.14 });
    EXPECT_TRUE (path->getPath().isEmpty());

    // JUCE measures arc angles clockwise from the top, so 0 to pi is the right half of the
    // ellipse: x from 50 to 100, y from 0 to 50.
    p ("addArc", { array ({ 0, 0, 100, 50 }), 0, juce::MathConstants<double>::pi });
    const auto b = path->getPath().getBounds();
    EXPECT_NEAR (b.getX(), 50.0f, 0.01f);
    EXPECT_NEAR (b.getRight(), 100.0f, 0.05f); // flattened curve
    EXPECT_NEAR (b.getBottom(), 50.0f, 0.01f);

    // Leaves only a horizontal line at y = 10. Its bounds have no height, so any height in a
    // result comes from the stroke.
    p ("clear");
    p ("startNewSubPath", { 0, 10 });
    p ("lineTo", { 100, 10 });

    struct Case
    {
        juce::var stroke, dots;
        bool hasOutline;
    };

    juce::DynamicObject::Ptr thicknessOnly = new juce::DynamicObject();
    thicknessOnly->setProperty ("Thickness", 2.0);
    // With no Thickness the stroke is 0 wide, whatever the cap and joint names say, so this case
    // expects no outline.
    juce::DynamicObject::Ptr namesOnly = new juce::DynamicObject();
    namesOnly->setProperty ("EndCapStyle", "square");
    namesOnly->setProperty ("JointStyle", "beveled");

    // The dots are dash and gap lengths in turn. Empty, void, zero, negative, NaN and tiny values
    // must all still give an outline when there is a thickness.
    const Case cases[] = {
        { 2.0, array ({}), true },
        { thicknessOnly.get(), juce::var(), true },
        { namesOnly.get(), juce::var(), false },
        { 2.0, array ({ 4, 4 }), true },
        { 2.0, array ({ 0, 0 }), true },                 // no dash length: stroked plainly
        { 2.0, array ({ -3, std::nan ("") }), true },
        { 2.0, array ({ 1.0e-9 }), true },               // a million dashes: stroked plainly
    };

    for (const auto& c : cases)
    {
        const auto result = p ("createStrokedPath", { c.stroke, c.dots });
        auto* stroked = dynamic_cast<PathObject*> (result.getObject());
        ASSERT_NE (stroked, nullptr);

        // The source's bounds are always covered, however thin the outline.
        EXPECT_TRUE (stroked->getPath().getBounds().contains (path->getPath().getBounds()));

        // A thickness of 2 spreads the line at y = 10 from 9 to 11, a height of 2. Without
        // thickness the result keeps exactly the bounds of the source.
        if (c.hasOutline)
            EXPECT_GE (stroked->getPath().getBounds().getHeight(), 2.0f) << juce::JSON::toString (c.stroke);
        else
            EXPECT_EQ (stroked->getPath().getBounds(), path->getPath().getBounds());
    }

    // Rounded ends reach past the line's ends; butt ends do not.
    const auto rounded = p ("createStrokedPath", { thicknessOnly.get(), juce::var() });
    EXPECT_LT (dynamic_cast<PathObject*> (rounded.getObject())->getPath().getBounds().getX(), 0.0f);
    const auto butt = p ("createStrokedPath", { 2.0, juce::var() });
    EXPECT_EQ (dynamic_cast<PathObject*> (butt.getObject())->getPath().getBounds().getX(), 0.0f);
}

TEST_F (PathMethods, StrokeTypes)
{
    struct Case
    {
        juce::var data;
        float thickness;
        juce::PathStrokeType::JointStyle joint;
        juce::PathStrokeType::EndCapStyle end;
    };

    using P = juce::PathStrokeType;
    // A plain number takes mitered joints and butt ends, while an object falls back to curved and
    // rounded. Names must match in case, so "Square" and "Mitered" count as unknown and give the
    // fallback. Text that is no number gives thickness 0 with the defaults of a plain number.
    const Case cases[] = {
        { 2, 2.0f, P::mitered, P::butt },
        { juce::JSON::parse ("{\"Thickness\": 3, \"EndCapStyle\": \"square\", \"JointStyle\": \"beveled\"}"), 3.0f, P::beveled, P::square },
        { juce::JSON::parse ("{\"Thickness\": 3, \"EndCapStyle\": \"butt\", \"JointStyle\": \"mitered\"}"), 3.0f, P::mitered, P::butt },
        { juce::JSON::parse ("{\"Thickness\": 1}"), 1.0f, P::curved, P::rounded },
        { juce::JSON::parse ("{\"EndCapStyle\": \"Square\", \"JointStyle\": \"Mitered\"}"), 0.0f, P::curved, P::rounded },
        { "wide", 0.0f, P::mitered, P::butt },
    };

    for (const auto& c : cases)
    {
        const auto s = ApiHelpers::createPathStrokeType (c.data);
        const auto text = juce::JSON::toString (c.data, true);
        EXPECT_EQ (s.getStrokeThickness(), c.thickness) << text;
        EXPECT_EQ (s.getJointStyle(), c.joint) << text;
        EXPECT_EQ (s.getEndStyle(), c.end) << text;
    }
}

TEST (GraphicsConversions, RectanglesPointsAndJustifications)
{
    auto r = juce::Result::ok();
    EXPECT_EQ (ApiHelpers::rectangleFromArray (juce::JSON::parse ("[1, 2, 3]"), &r), juce::Rectangle<float>());
    EXPECT_EQ (r.getErrorMessage(), "Rectangle array needs 4 elements");
    EXPECT_EQ (ApiHelpers::rectangleFromArray (5, &r), juce::Rectangle<float>());
    EXPECT_EQ (r.getErrorMessage(), "Rectangle data is not an array");

    // NaN, infinity and 1.0e-40, which is below the smallest normal float, each become 0, while
    // 4.5 passes unchanged. The call also shows that the result pointer may be left out.
    juce::Array<juce::var> withNaN { std::nan (""), std::numeric_limits<double>::infinity(), 1.0e-40, 4.5 };
    EXPECT_EQ (ApiHelpers::rectangleFromArray (withNaN), juce::Rectangle<float> (0, 0, 0, 4.5f));

    // Reset, since r still holds the last error and wasOk() below has to speak for this call
    // alone.
    r = juce::Result::ok();
    // Fractions are cut, not rounded: 1.9 becomes 1.
    EXPECT_EQ (ApiHelpers::intRectangleFromArray (juce::JSON::parse ("[1.9, 2, 3, 4]"), &r), juce::Rectangle<int> (1, 2, 3, 4));
    EXPECT_TRUE (r.wasOk());
    EXPECT_EQ (ApiHelpers::intRectangleFromArray ("x", &r), juce::Rectangle<int>());
    EXPECT_EQ (r.getErrorMessage(), "Rectangle data is not an array");

    EXPECT_EQ (ApiHelpers::pointFromArray (juce::JSON::parse ("[1, 2, 3]"), &r), juce::Point<float>());
    EXPECT_EQ (r.getErrorMessage(), "Point array needs 2 elements");
    EXPECT_EQ (ApiHelpers::pointFromArray (juce::JSON::parse ("[1, 2]")), juce::Point<float> (1, 2));
    ApiHelpers::pointFromArray (3, &r);
    EXPECT_EQ (r.getErrorMessage(), "Point is not an array");

    // The numbers are juce::Justification flags added together: left 1, right 2, horizontally
    // centred 4, top 8, bottom 16, vertically centred 32. So "centred" is 4 + 32 = 36 and
    // "topLeft" is 8 + 1 = 9, while "left" alone carries no vertical flag.
    const std::pair<const char*, int> names[] = { { "left", 1 },          { "right", 2 },         { "top", 8 },
                                                  { "bottom", 16 },       { "centred", 36 },      { "centredTop", 12 },
                                                  { "centredBottom", 20 }, { "topLeft", 9 },      { "topRight", 10 },
                                                  { "bottomLeft", 17 },   { "bottomRight", 18 } };

    for (const auto& [name, flags] : names)
    {
        r = juce::Result::ok();
        EXPECT_EQ (ApiHelpers::justificationFromName (name, &r).getFlags(), flags) << name;
        EXPECT_TRUE (r.wasOk());
    }

    // Names are case-sensitive, and an unknown one falls back to centred (36) as well as reporting
    // the error.
    EXPECT_EQ (ApiHelpers::justificationFromName ("Left", &r).getFlags(), 36);
    EXPECT_EQ (r.getErrorMessage(), "Justification not found: Left");
}

namespace
{
using ContentPaths = ApiFixture;
} // namespace

TEST_F (ContentPaths, CreatePathGivesAnEmptyPathOfTheProcessor)
{
    runInit ("var p = Content.createPath();\n"
             "Globals.empty = p.getBounds(1.0);\n"
             "p.startNewSubPath(0, 0); p.lineTo(10.5, 20);\n"
             "Globals.text = p.toString();\n"
             "var q = Content.createPath(); q.loadFromData(p);\n"
             "Globals.copy = q.getBounds(2.0);\n"
             "Globals.stroked = p.createStrokedPath(2.0, []).getBounds(1.0)[0];\n");

    EXPECT_EQ (numbers (global ("empty")), N ({ 0, 0, 0, 0 }));
    EXPECT_EQ (global ("text").toString(), "m 0 0 l 10.5 20");
    // The copy spans 10.5 by 20, so a scale of 2 gives 21 by 40.
    EXPECT_EQ (numbers (global ("copy")), N ({ 0, 0, 21, 40 }));
    // The stroke reaches 1 to each side of a slanted line of length about 22.6, so the corner at
    // the start lies near x = -20 / 22.6 = -0.89.
    EXPECT_LT ((double) global ("stroked"), 0.0);
}

} // namespace taiv::test

namespace taiv::test
{
TEST_F (ContentPaths, NoiseCoversThePanelThatOwnsTheGraphics)
{
    runInit ("const var b = Content.addButton(\"B\", 0, 0);\n"
             "b.set(\"width\", 200); b.set(\"height\", 100);\n");

    auto* owner = processor->getScriptingContent()->getComponentWithName ("B");
    ASSERT_NE (owner, nullptr);

    // Given an owner, a noise call with just an opacity can take its area from that component: 200
    // by 100 at the origin.
    ScriptingObjects::GraphicsObject::Ptr graphics = new ScriptingObjects::GraphicsObject (processor, owner);
    GraphicsFixture::call (*graphics, "addNoise", { 0.5 });
    GraphicsFixture::call (*graphics, "addNoise", { 1 });

    // Read without a flush, straight from the recording. The second noise call, with the whole
    // number 1, adds no action, so one entry with alpha 0.5 remains.
    const auto& recorded = graphics->getDrawHandler().getRecordedActions();
    ASSERT_EQ (recorded.size(), 1);
    auto* noise = dynamic_cast<ScriptedPostDrawActions::addNoise*> (recorded[0].get());
    ASSERT_NE (noise, nullptr);
    EXPECT_EQ (noise->area, juce::Rectangle<int> (0, 0, 200, 100));
    EXPECT_EQ (noise->alpha, 0.5f);
    EXPECT_FALSE (noise->monochromatic);

    // The panel's own Graphics finds no images in a component that loads none.
    GraphicsFixture::call (*graphics, "drawImage", { "x", juce::Array<juce::var> { 0, 0, 10, 10 }, 0, 0 });
    // recorded is a reference, so it sees the later call: drawing an image that cannot be found
    // adds six actions to the one already there.
    EXPECT_EQ (recorded.size(), 7);
}
} // namespace taiv::test
