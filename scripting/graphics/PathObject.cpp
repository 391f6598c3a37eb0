#include "scripting/graphics/PathObject.h"

#include "core/util/Base64.h"
#include "core/util/CheckedNumber.h"
#include "core/util/NumberText.h"

#include <cmath>

namespace taiv
{

namespace
{
// JUCE's text reader hands each number straight to the path, which asserts on
// a coordinate that is no finite number: every token (JUCE reads a marker in
// a number's place as 0) must read as a coordinate the rasteriser takes.
bool isDrawablePathText (const juce::String& text)
{
    for (auto t = text.getCharPointer();;)
    {
        t.incrementToEndOfWhitespace();

        if (t.isEmpty())
            return true;

        const auto start = t;

        while (! (t.isEmpty() || t.isWhitespace()))
            ++t;

        const juce::String token (start, t);

        if (! numberText::juceReadsSafely (token) || ! (std::abs (numberText::readDouble (token)) <= ApiHelpers::maxCoordinate))
            return false;
    }
}

// Imported numbers reach the rasteriser as coordinates: data with one that
// is not finite, or beyond what its edge tables hold, counts as undecodable.
void emptyUnlessDrawable (juce::Path& path)
{
    juce::Path::Iterator it (path);

    while (it.next())
    {
        for (auto v : { it.x1, it.y1, it.x2, it.y2, it.x3, it.y3 })
        {
            if (! (std::abs (v) <= ApiHelpers::maxCoordinate))
            {
                path.clear();
                return;
            }
        }
    }
}

// The byte form as JUCE's reader walks it: a marker, then its coordinates.
// JUCE asserts on a marker it does not know and on a coordinate that is no
// finite number; such data counts as undecodable before it is read.
bool isDrawablePathData (const juce::MemoryBlock& bytes)
{
    juce::MemoryInputStream in (bytes, false);

    while (! in.isExhausted())
    {
        int numCoordinates = 0;

        switch (in.readByte())
        {
            case 'm': case 'l': numCoordinates = 2; break;
            case 'q': numCoordinates = 4; break;
            case 'b': numCoordinates = 6; break;
            case 'c': case 'n': case 'z': break;
            case 'e': return true;
            default: return false;
        }

        for (int i = 0; i < numCoordinates; ++i)
            if (! (std::abs (in.readFloat()) <= ApiHelpers::maxCoordinate))
                return false;
    }

    return true;
}

void readPathBytes (juce::Path& path, const juce::MemoryBlock& bytes)
{
    path.clear();

    if (isDrawablePathData (bytes))
        path.loadPathFromData (bytes.getData(), bytes.getSize());
}
} // namespace

namespace ApiHelpers
{
void loadPathFromData (juce::Path& path, const juce::var& data)
{
    if (data.isString())
    {
        // A forged byte count must not size the block: such text decodes to nothing.
        juce::MemoryBlock bytes;

        if (! base64::decode (data.toString(), bytes, ScriptingObjects::PathObject::maxDataBytes))
            bytes.reset();

        readPathBytes (path, bytes);
        return;
    }

    if (auto* a = data.getArray())
    {
        juce::MemoryBlock bytes ((size_t) a->size());

        for (int i = 0; i < a->size(); ++i)
            static_cast<juce::uint8*> (bytes.getData())[i] = (juce::uint8) (checkedInt64 (a->getUnchecked (i), 0) & 0xff);

        readPathBytes (path, bytes);
        return;
    }

    if (auto* other = dynamic_cast<ScriptingObjects::PathObject*> (data.getObject()))
        if (&other->getPath() != &path)
            path = other->getPath();
}
} // namespace ApiHelpers

namespace ScriptingObjects
{

namespace
{
using V = const juce::var&;

PathObject& asPath (ApiClass* o) { return *static_cast<PathObject*> (o); }
float pathNumber (V v) { return ApiHelpers::drawingFloat (v); }

// Dashes that sum to nothing never advance along the path, and dashes far
// shorter than it make an outline of millions of pieces; both stroke plainly.
bool isUsableDashPattern (const juce::Array<float>& dashes, float pathLength)
{
    float sum = 0.0f;

    for (auto d : dashes)
        sum += d;

    return sum > 0.0f && std::isfinite (sum) && (pathLength / sum) < 100000.0f;
}
} // namespace

PathObject::PathObject (ProcessorWithScriptingContent* owner) : ConstScriptingObject (owner, 0)
{
    path.setUsingNonZeroWinding (true);

    addFunction ("loadFromData", [] (ApiClass* o, V data) -> juce::var
    {
        ApiHelpers::loadPathFromData (asPath (o).getPath(), data);
        return {};
    });
    addFunction ("closeSubPath", [] (ApiClass* o) -> juce::var
    {
        asPath (o).getPath().closeSubPath();
        return {};
    });
    addFunction ("clear", [] (ApiClass* o) -> juce::var
    {
        asPath (o).getPath().clear();
        return {};
    });
    addFunction ("startNewSubPath", [] (ApiClass* o, V x, V y) -> juce::var
    {
        asPath (o).getPath().startNewSubPath (pathNumber (x), pathNumber (y));
        return {};
    });
    addFunction ("lineTo", [] (ApiClass* o, V x, V y) -> juce::var
    {
        asPath (o).getPath().lineTo (pathNumber (x), pathNumber (y));
        return {};
    });
    addFunction ("quadraticTo", [] (ApiClass* o, V cx, V cy, V x, V y) -> juce::var
    {
        asPath (o).getPath().quadraticTo (pathNumber (cx), pathNumber (cy), pathNumber (x), pathNumber (y));
        return {};
    });
    addFunction ("addArc", [] (ApiClass* o, V area, V from, V to) -> juce::var
    {
        asPath (o).addArc (area, from, to);
        return {};
    });
    addFunction ("getBounds", [] (ApiClass* o, V scale) -> juce::var { return asPath (o).getBounds (scale); });
    addFunction ("createStrokedPath", [] (ApiClass* o, V stroke, V dots) -> juce::var { return asPath (o).createStrokedPath (stroke, dots); });
    addFunction ("toString", [] (ApiClass* o) -> juce::var { return asPath (o).getPath().toString(); });
    addFunction ("fromString", [] (ApiClass* o, V text) -> juce::var
    {
        asPath (o).fromString (numberText::toText (text));
        return {};
    });
}

void PathObject::addArc (const juce::var& area, const juce::var& fromRadians, const juce::var& toRadians)
{
    const auto r = ApiHelpers::rectangleFromArray (area);

    if (! (r.getWidth() / 2.0f > 0.0f && r.getHeight() / 2.0f > 0.0f))
        return;

    // JUCE adds a segment per twentieth of a radian, and far from zero a float
    // angle no longer moves by that step: the start is taken modulo a turn and
    // the sweep limited to one, which draws the same outline.
    constexpr auto turn = juce::MathConstants<double>::twoPi;
    const auto from = (double) ApiHelpers::sanitiseFloat (fromRadians);
    const auto sweep = juce::jlimit (-turn, turn, (double) ApiHelpers::sanitiseFloat (toRadians) - from);
    const auto start = std::fmod (from, turn);

    path.addArc (r.getX(), r.getY(), r.getWidth(), r.getHeight(), (float) start, (float) (start + sweep), true);
}

juce::var PathObject::getBounds (const juce::var& scaleFactor) const
{
    const auto b = path.getBounds().transformedBy (juce::AffineTransform::scale (pathNumber (scaleFactor)));
    return juce::Array<juce::var> { b.getX(), b.getY(), b.getWidth(), b.getHeight() };
}

juce::var PathObject::createStrokedPath (const juce::var& strokeData, const juce::var& dotData) const
{
    const auto stroke = ApiHelpers::createPathStrokeType (strokeData);
    PathObject::Ptr result = new PathObject (getScriptProcessor());
    auto& outline = result->getPath();

    juce::Array<float> dashes;

    if (auto* a = dotData.getArray())
        for (const auto& d : *a)
            dashes.add (juce::jmax (0.0f, pathNumber (d)));

    if (! dashes.isEmpty() && isUsableDashPattern (dashes, path.getLength()))
        stroke.createDashedStroke (outline, path, dashes.getRawDataPointer(), dashes.size(), {}, 1.0f);
    else
        stroke.createStrokedPath (outline, path, {}, 1.0f);

    // The outline always covers its source's bounds, so that fitting it into an
    // area places it where the source would go.
    const auto b = path.getBounds();
    outline.startNewSubPath (b.getTopLeft());
    outline.startNewSubPath (b.getBottomRight());

    return juce::var (result.get());
}

void PathObject::fromString (const juce::String& text)
{
    path.clear();
    path.setUsingNonZeroWinding (true);

    if (! isDrawablePathText (text))
        return;

    path.restoreFromString (text);
    emptyUnlessDrawable (path);
}

} // namespace ScriptingObjects
} // namespace taiv
