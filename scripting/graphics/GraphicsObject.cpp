/*
 * Turns a script's drawing calls into recorded actions. The constructor hands a shared method
 * table to the base class; its lambdas get the called object, convert the script's values to
 * numbers, colours, rectangles and the like, then either record an action directly or go through a
 * member function. Actions reach drawActionHandler in call order, so a colour, font or transform
 * has to be recorded before the drawing it should affect. Layers are opened and closed on that
 * same handler, and effects passed to addPostAction attach to the layer open at that moment.
 * Between calls the object keeps currentFont, which getStringWidth measures with, and the running
 * transform that addTransform checks.
 */
#include "scripting/graphics/GraphicsObject.h"

#include "controller/MainController.h"
#include "core/ids/Typefaces.h"
#include "core/util/CheckedNumber.h"
#include "core/util/ImageEffects.h"
#include "core/util/NumberText.h"
#include "scripting/api/ScriptErrorReport.h"
#include "scripting/api/ScriptingApiContent.h"
#include "scripting/graphics/ApiHelpers.h"
#include "scripting/graphics/MarkdownObject.h"
#include "scripting/graphics/PathObject.h"
#include "scripting/graphics/PostDrawActions.h"
#include "scripting/graphics/ScriptedDrawActions.h"
#include "scripting/graphics/ShaderDrawAction.h"

#include <cmath>
#include <optional>

namespace taiv
{
namespace ScriptingObjects
{

namespace
{
using V = const juce::var&;
namespace SDA = ScriptedDrawActions;
namespace SPDA = ScriptedPostDrawActions;
using ApiHelpers::colourValueFromVar;
using ApiHelpers::rectangleFromArray;
using ApiHelpers::sanitiseFloat;

// The cast is unchecked. It holds because the method table below is given to useMethods by
// GraphicsObject's constructor, so the object passed to its lambdas is a GraphicsObject. Don't
// share the table with another class.
GraphicsObject& asGraphics (ApiClass* o) { return *static_cast<GraphicsObject*> (o); }
float asFloat (V v) { return ApiHelpers::drawingFloat (v); }
int asInt (V v) { return ApiHelpers::drawingInt (v); }
juce::String asText (V v) { return numberText::toText (v); }
juce::Justification justification (V name) { return ApiHelpers::justificationFromName (asText (name)); }
// Shared by scriptShadow and drawDropShadowFromPath, so that all shadow methods have the same
// fallback of 0 and the same upper limit.
int shadowRadius (V v) { return checkedInt (v, 0, 0, ApiHelpers::maxShadowRadius); }

// JUCE's constructor asserts on a radius of 0, which a script may give; the
// fields take it as it is.
juce::DropShadow scriptShadow (V colour, V radius)
{
    juce::DropShadow s;
    s.colour = juce::Colour (colourValueFromVar (colour));
    s.radius = shadowRadius (radius);
    // The methods that use this helper take no offset. drawDropShadowFromPath, which does, moves
    // its target rectangle instead.
    s.offset = {};
    return s;
}
// One rule for gaussianBlur and boxBlur: whole numbers from 0 to 100, with 0 as the fallback.
int blurAmount (V v) { return checkedInt (v, 0, 0, 100); }

// The path inside a script's path object, or null for any other value. The pointer refers to the
// script's own path, so callers that stretch or clear it work on a copy; otherwise the script
// would find its path changed after drawing.
const juce::Path* pathOf (V value)
{
    // getObject gives null for a number or a string, and dynamic_cast passes null through, so one
    // test covers both a value that is no object and an object of another type.
    if (auto* p = dynamic_cast<PathObject*> (value.getObject()))
        return &p->getPath();

    return nullptr;
}

/** Element i of an array, or 0 when there is no such element (or no array). */
juce::var element (V value, int i)
{
    if (auto* a = value.getArray())
        if (juce::isPositiveAndBelow (i, a->size()))
            return a->getUnchecked (i);

    return 0;
}

/** Records the action; like every drawing method, answers undefined. */
template <typename Action, typename... Args>
juce::var add (ApiClass* o, Args&&... args)
{
    // The new action is passed on as a raw pointer straight away; nothing here keeps or deletes
    // it.
    asGraphics (o).record (new Action (std::forward<Args> (args)...));
    return juce::var::undefined();
}
} // namespace

// The parent is held through a weak reference, so it may be null from the start or become null
// later. The code that uses it casts it on each call and has a branch for null.
GraphicsObject::GraphicsObject (ProcessorWithScriptingContent* owner, ConstScriptingObject* p)
    : ConstScriptingObject (owner, 0), parent (p)
{
    // Every Graphics object has the same methods: their table and its names are made once.
    static const auto methods = []
    {
        // The lambdas capture nothing and take the object as their first argument. That is what
        // lets one table, built at the first construction, serve all later objects.
        ApiClass::MethodTable::Ptr t = new ApiClass::MethodTable();
        t->addFunction ("fillAll", [] (ApiClass* o, V c) { return add<SDA::fillAll> (o, colourValueFromVar (c)); });
        t->addFunction ("setColour", [] (ApiClass* o, V c) { return add<SDA::setColour> (o, colourValueFromVar (c)); });
        // An opacity that is not a number counts as 1, fully opaque.
        t->addFunction ("setOpacity", [] (ApiClass* o, V a) { return add<SDA::setOpacity> (o, checkedFloat (a, 1.0f)); });
        t->addFunction ("drawRect", [] (ApiClass* o, V area, V border)
        {
            return add<SDA::drawRect> (o, rectangleFromArray (area), sanitiseFloat (border));
        });
        t->addFunction ("fillRect", [] (ApiClass* o, V area) { return add<SDA::fillRect> (o, rectangleFromArray (area)); });
        t->addFunction ("drawRoundedRectangle", [] (ApiClass* o, V area, V corner, V border)
        {
            return add<SDA::drawRoundedRectangle> (o, rectangleFromArray (area), sanitiseFloat (corner), sanitiseFloat (border));
        });
        t->addFunction ("fillRoundedRectangle", [] (ApiClass* o, V area, V corner)
        {
            return add<SDA::fillRoundedRect> (o, rectangleFromArray (area), sanitiseFloat (corner));
        });
        t->addFunction ("drawLine", [] (ApiClass* o, V x1, V x2, V y1, V y2, V thickness)
        {
            // The script's order is x1, x2, y1, y2.
            const juce::Line<float> line (sanitiseFloat (x1), sanitiseFloat (y1), sanitiseFloat (x2), sanitiseFloat (y2));
            return add<SDA::drawLine> (o, line, sanitiseFloat (thickness));
        });
        t->addFunction ("drawHorizontalLine", [] (ApiClass* o, V y, V x1, V x2)
        {
            return add<SDA::drawHorizontalLine> (o, asInt (y), sanitiseFloat (x1), sanitiseFloat (x2));
        });
        t->addFunction ("setFont", [] (ApiClass* o, V name, V size) -> juce::var
        {
            asGraphics (o).setFont (name, size, nullptr);
            return juce::var::undefined();
        });
        t->addFunction ("setFontWithSpacing", [] (ApiClass* o, V name, V size, V spacing) -> juce::var
        {
            asGraphics (o).setFont (name, size, &spacing);
            return juce::var::undefined();
        });
        t->addFunction ("drawText", [] (ApiClass* o, V text, V area)
        {
            return add<SDA::drawText> (o, asText (text), rectangleFromArray (area), juce::Justification (juce::Justification::centred));
        });
        t->addFunction ("drawAlignedText", [] (ApiClass* o, V text, V area, V alignment)
        {
            return add<SDA::drawText> (o, asText (text), rectangleFromArray (area), justification (alignment));
        });
        t->addFunction ("drawFittedText", [] (ApiClass* o, V text, V area, V alignment, V maxLines, V scale)
        {
            // The text is cut before it is recorded, which bounds the layout work of a replay. The
            // area goes on as the script's own value, not as a rectangle as in drawText, so
            // reading it is left to the action. The line count falls back to 1 and the scale to 0.
            return add<SDA::drawFittedText> (o, asText (text).substring (0, SDA::maxLaidOutTextLength), area,
                                            justification (alignment),
                                            checkedInt (maxLines, 1, 0, SDA::drawFittedText::maxLineCount),
                                            checkedFloat (scale, 0.0f, 0.0f, 1.0f));
        });
        t->addFunction ("drawMultiLineText", [] (ApiClass* o, V text, V xy, V maxWidth, V alignment, V leading) -> juce::var
        {
            asGraphics (o).drawMultiLineText (text, xy, maxWidth, alignment, leading);
            return juce::var::undefined();
        });
        t->addFunction ("drawMarkdownText", [] (ApiClass* o, V renderer) -> juce::var
        {
            // The object's own action every time: a replay draws its current state.
            if (auto* m = dynamic_cast<MarkdownObject*> (renderer.getObject()))
                asGraphics (o).record (m->getAction());
            else
                ScriptingApi::reportScriptError ("not a markdown renderer");

            return juce::var::undefined();
        });
        t->addFunction ("setGradientFill", [] (ApiClass* o, V data) -> juce::var
        {
            asGraphics (o).setGradientFill (data);
            return juce::var::undefined();
        });
        t->addFunction ("drawEllipse", [] (ApiClass* o, V area, V thickness)
        {
            return add<SDA::drawEllipse> (o, rectangleFromArray (area), asFloat (thickness));
        });
        t->addFunction ("fillEllipse", [] (ApiClass* o, V area) { return add<SDA::fillEllipse> (o, rectangleFromArray (area)); });
        t->addFunction ("drawImage", [] (ApiClass* o, V name, V area, V x, V y) -> juce::var
        {
            asGraphics (o).drawImage (name, area, x, y);
            return juce::var::undefined();
        });
        t->addFunction ("drawDropShadow", [] (ApiClass* o, V area, V colour, V radius)
        {
            // This shadow takes a whole-number rectangle, unlike fillRect and drawRect, which keep
            // fractions.
            return add<SDA::drawDropShadow> (o, ApiHelpers::intRectangleFromArray (area), scriptShadow (colour, radius));
        });
        t->addFunction ("drawDropShadowFromPath", [] (ApiClass* o, V path, V area, V colour, V radius, V offset) -> juce::var
        {
            asGraphics (o).drawDropShadowFromPath (path, area, colour, radius, offset);
            return juce::var::undefined();
        });
        t->addFunction ("addDropShadowFromAlpha", [] (ApiClass* o, V colour, V radius)
        {
            return add<SDA::addDropShadowFromAlpha> (o, scriptShadow (colour, radius));
        });
        t->addFunction ("drawTriangle", [] (ApiClass* o, V area, V angle, V thickness) -> juce::var
        {
            // The address of the thickness tells drawTriangle to stroke; fillTriangle passes null
            // to fill the same shape.
            asGraphics (o).drawTriangle (area, angle, &thickness);
            return juce::var::undefined();
        });
        t->addFunction ("fillTriangle", [] (ApiClass* o, V area, V angle) -> juce::var
        {
            asGraphics (o).drawTriangle (area, angle, nullptr);
            return juce::var::undefined();
        });
        t->addFunction ("fillPath", [] (ApiClass* o, V path, V area) -> juce::var
        {
            asGraphics (o).fillPath (path, area);
            return juce::var::undefined();
        });
        t->addFunction ("drawPath", [] (ApiClass* o, V path, V area, V stroke) -> juce::var
        {
            asGraphics (o).drawPath (path, area, stroke);
            return juce::var::undefined();
        });
        t->addFunction ("rotate", [] (ApiClass* o, V angle, V centre)
        {
            const auto a = sanitiseFloat (angle);
            const auto c = ApiHelpers::pointFromArray (centre);
            const auto cos = std::cos (a), sin = std::sin (a);
            // Rotation by a radians about c: the third and sixth numbers move the result back so
            // that c maps onto itself. With a quarter turn (cos 0, sin 1) about (10, 0) they are
            // 10 and -10, so (20, 0) goes to (0 + 10, 20 - 10) = (10, 10), which is clockwise on a
            // screen whose y grows downwards.
            const juce::AffineTransform t (cos, -sin, c.x - cos * c.x + sin * c.y,
                                           sin, cos, c.y - sin * c.x - cos * c.y);
            asGraphics (o).addTransform (t);
            return juce::var::undefined();
        });
        t->addFunction ("beginLayer", [] (ApiClass* o, V drawOnParent) -> juce::var
        {
            // From here until endLayer the new layer is the one that addPostAction finds, so a
            // script has to call this before a blur, a mask or a colour effect.
            asGraphics (o).getDrawHandler().beginLayer (new DrawActions::ActionLayer ((bool) drawOnParent));
            return juce::var::undefined();
        });
        t->addFunction ("gaussianBlur", [] (ApiClass* o, V amount) -> juce::var
        {
            asGraphics (o).addPostAction (new SPDA::guassianBlur (blurAmount (amount)));
            return juce::var::undefined();
        });
        t->addFunction ("boxBlur", [] (ApiClass* o, V amount) -> juce::var
        {
            asGraphics (o).addPostAction (new SPDA::boxBlur (blurAmount (amount)));
            return juce::var::undefined();
        });
        t->addFunction ("desaturate", [] (ApiClass* o) -> juce::var
        {
            asGraphics (o).addPostAction (new SPDA::desaturate());
            return juce::var::undefined();
        });
        t->addFunction ("addNoise", [] (ApiClass* o, V data) -> juce::var
        {
            asGraphics (o).addNoise (data);
            return juce::var::undefined();
        });
        t->addFunction ("applyMask", [] (ApiClass* o, V path, V area, V invert) -> juce::var
        {
            asGraphics (o).applyMask (path, area, invert);
            return juce::var::undefined();
        });
        t->addFunction ("flip", [] (ApiClass* o, V horizontally, V area)
        {
            const auto r = ApiHelpers::intRectangleFromArray (area);
            // Mirrors x to width - x, or y to height - y. For an area 100 wide and 50 high, x = 30
            // goes to 70 when flipped horizontally and y = 10 goes to 40 when flipped vertically.
            // The translation is what brings the mirrored drawing back into the positive range.
            const auto t = (bool) horizontally ? juce::AffineTransform (-1.0f, 0.0f, (float) r.getWidth(), 0.0f, 1.0f, 0.0f)
                                               : juce::AffineTransform (1.0f, 0.0f, 0.0f, 0.0f, -1.0f, (float) r.getHeight());
            asGraphics (o).addTransform (t);
            return juce::var::undefined();
        });
        t->addFunction ("applyHSL", [] (ApiClass* o, V h, V s, V l) -> juce::var
        {
            asGraphics (o).addPostAction (new SPDA::applyHSL (asFloat (h), asFloat (s), asFloat (l)));
            return juce::var::undefined();
        });
        t->addFunction ("applyGamma", [] (ApiClass* o, V gamma) -> juce::var
        {
            // A gamma that is not a number leaves the pixels as they are.
            asGraphics (o).addPostAction (new SPDA::applyGamma (checkedFloat (gamma, 1.0f, -ApiHelpers::maxCoordinate,
                                                                              ApiHelpers::maxCoordinate)));
            return juce::var::undefined();
        });
        t->addFunction ("applyGradientMap", [] (ApiClass* o, V c1, V c2) -> juce::var
        {
            asGraphics (o).addPostAction (new SPDA::applyGradientMap (colourValueFromVar (c1), colourValueFromVar (c2)));
            return juce::var::undefined();
        });
        t->addFunction ("applySharpness", [] (ApiClass* o, V delta) -> juce::var
        {
            constexpr auto maxPasses = SPDA::applySharpness::maxPasses;
            // The range is the same on both sides of 0, so negative values are passed on too;
            // maxPasses bounds the work in either direction, and 0 is the fallback.
            asGraphics (o).addPostAction (new SPDA::applySharpness (checkedInt (delta, 0, -maxPasses, maxPasses)));
            return juce::var::undefined();
        });
        t->addFunction ("applySepia", [] (ApiClass* o) -> juce::var
        {
            asGraphics (o).addPostAction (new SPDA::applySepia());
            return juce::var::undefined();
        });
        t->addFunction ("applyVignette", [] (ApiClass* o, V amount, V radius, V falloff) -> juce::var
        {
            asGraphics (o).addPostAction (new SPDA::applyVignette (asFloat (amount), asFloat (radius), asFloat (falloff)));
            return juce::var::undefined();
        });
        t->addFunction ("applyShader", [] (ApiClass* o, V shader, V area) -> juce::var
        {
            auto* s = dynamic_cast<ScriptShader*> (shader.getObject());

            // Unlike the drawing methods that answer undefined, this one tells the script whether
            // it recorded anything: false for a value that is not a shader, true otherwise.
            if (s == nullptr)
                return false;

            auto& handler = asGraphics (o).getDrawHandler();
            const auto r = rectangleFromArray (area);
            // Position and size are rounded separately, not the edges: x = 10.6 with width 20.4
            // becomes x = 11 with width 20.
            const juce::Rectangle<int> rounded (juce::roundToInt (r.getX()), juce::roundToInt (r.getY()),
                                                juce::roundToInt (r.getWidth()), juce::roundToInt (r.getHeight()));
            asGraphics (o).record (new SDA::addShader (&handler, s, rounded));
            return true;
        });
        t->addFunction ("endLayer", [] (ApiClass* o) -> juce::var
        {
            asGraphics (o).getDrawHandler().endLayer();
            return juce::var::undefined();
        });
        t->addFunction ("beginBlendLayer", [] (ApiClass* o, V mode, V alpha) -> juce::var
        {
            asGraphics (o).beginBlendLayer (mode, alpha);
            return juce::var::undefined();
        });
        t->addFunction ("getStringWidth", [] (ApiClass* o, V text) -> juce::var
        {
            // Measures at once rather than recording, so it may have to make the deferred font
            // now. The result follows the latest setFont or setFontWithSpacing call, whatever
            // layer is open.
            return (double) asGraphics (o).getCurrentFont().getStringWidthFloat (asText (text));
        });
        return t;
    }();

    // All Graphics objects point at this one table. Adding a function to it for a single object
    // would change the others as well.
    useMethods (methods);
}

GraphicsObject::~GraphicsObject() = default;

// Static because the lambda in setFont calls it later, with only the values it captured and no
// Graphics object at hand.
juce::Font GraphicsObject::findFont (const MainController* mc, const juce::String& name, float height)
{
    if (mc != nullptr)
        return mc->findFontByName (name, height);

    // Without a controller there are no project fonts to look in.
    if (name.isEmpty() || name == "Default")
        return juce::Font (height);

    return juce::Font (name, height, juce::Font::plain);
}

// Serves both setFont and setFontWithSpacing. A null spacing differs from a spacing of 0: with
// null the kerning of the found font is left alone, with 0 it is overwritten.
void GraphicsObject::setFont (const juce::var& name, const juce::var& size, const juce::var* spacing)
{
    const auto* mc = getScriptMainController();
    const auto fontName = asText (name);
    const auto height = ApiHelpers::fontHeight (size);
    // The number is read out now because spacing points at the caller's argument, which may be
    // gone by the time the lambda runs.
    const auto kerning = spacing != nullptr ? std::optional<float> (checkedFloat (*spacing, 0.0f, -ApiHelpers::maxKerning,
                                                                                             ApiHelpers::maxKerning))
                                            : std::nullopt;

    // Kept by name: the typeface is found when a replay draws or the script
    // measures text, not while a routine runs for a plug-in without an editor.
    currentFont = DeferredFont ([mc, fontName, height, kerning]
    {
        auto font = findFont (mc, fontName, height);

        if (kerning.has_value())
            font.setExtraKerningFactor (*kerning);

        return font;
    });

    // The same deferred font goes to the replay and to currentFont, so measured and drawn text
    // agree on name, height and kerning.
    record (new SDA::setFont (currentFont));
}

// Expects [colour1, x1, y1, colour2, x2, y2], optionally followed by a flag for a radial gradient.
// Any other length, or a value that is no array, is reported and records nothing, so the earlier
// fill stays in force.
void GraphicsObject::setGradientFill (const juce::var& data)
{
    auto* a = data.getArray();

    if (a == nullptr)
    {
        ScriptingApi::reportScriptError ("Gradient Data is not sufficient");
        return;
    }

    if (a->size() != 6 && a->size() != 7)
    {
        ScriptingApi::reportScriptError ("Gradient Data must have six elements");
        return;
    }

    // The size is tested first: with six elements there is no index 6 to read, and the gradient is
    // linear.
    const bool radial = a->size() == 7 && (bool) a->getUnchecked (6);
    const juce::ColourGradient gradient (juce::Colour (colourValueFromVar (a->getUnchecked (0))),
                                         asFloat (a->getUnchecked (1)), asFloat (a->getUnchecked (2)),
                                         juce::Colour (colourValueFromVar (a->getUnchecked (3))),
                                         asFloat (a->getUnchecked (4)), asFloat (a->getUnchecked (5)), radial);
    record (new SDA::setGradientFill (gradient));
}

void GraphicsObject::drawImage (const juce::var& name, const juce::var& area, const juce::var& xOffset, const juce::var& yOffset)
{
    const auto imageName = asText (name);
    juce::ignoreUnused (xOffset);
    const int y = asInt (yOffset);

    juce::Image image;

    // A sideways cast: the parent is known only as a script object, and this asks whether the same
    // object is an image provider as well. A null parent fails the cast too and ends at the
    // placeholder.
    if (auto* provider = dynamic_cast<ImageProvider*> (parent.get()))
    {
        image = provider->getLoadedImage (imageName);

        if (! image.isValid())
            ScriptingApi::reportScriptError ("Image " + imageName + " not found");
    }
    else
    {
        ScriptingApi::reportScriptError ("drawImage is only allowed in a panel's paint routine");
    }

    const auto r = rectangleFromArray (area);

    if (image.isValid())
    {
        // The width is the divisor of the scale below, so an area without width is left before the
        // division and draws nothing.
        if (r.getWidth() == 0.0f)
            return;

        // The scale is image pixels per unit of the area's width: an image 200 pixels wide in an
        // area 100 wide gives 2.0. The area's height plays no part in it.
        record (new SDA::drawImage (image, r, (float) image.getWidth() / r.getWidth(), y));
        return;
    }

    // Placeholder for an image that was not found: a grey box with a black outline and a centred
    // text. The order matters, because a colour applies to what follows it: grey has to come
    // before the fill, and black before the outline and the text. currentFont is not touched, so
    // getStringWidth still measures with the script's own font.
    record (new SDA::setColour (0xFF808080));
    record (new SDA::fillRect (r));
    record (new SDA::setColour (0xFF000000));
    record (new SDA::drawRect (r, 1.0f));
    record (new SDA::setFont (DeferredFont ([] { return Typefaces::getBoldFont (14.0f); })));
    record (new SDA::drawText ("XXX", r, juce::Justification (juce::Justification::centred)));
}

// Builds a triangle in a unit square with its tip at the top, turns it by the angle in radians,
// then fits the turned shape to the area. A null thickness fills it; otherwise it is stroked.
void GraphicsObject::drawTriangle (const juce::var& area, const juce::var& angle, const juce::var* thickness)
{
    juce::Path p;
    p.startNewSubPath (0.5f, 0.0f);
    p.lineTo (1.0f, 1.0f);
    p.lineTo (0.0f, 1.0f);
    p.closeSubPath();
    // This turns about the origin, not the triangle's centre, which does no harm as the fit below
    // sets the position anew. A quarter turn takes the tip from (0.5, 0) to (0, 0.5) and the base
    // to x = -1, so the tip ends up in the middle of the right edge.
    p.applyTransform (juce::AffineTransform::rotation (asFloat (angle)));

    // Only an angle that is not a number leaves no bounds to fit.
    if (! SDA::mapPathOntoArea (p, rectangleFromArray (area)))
        return;

    if (thickness != nullptr)
        record (new SDA::drawPath (p, juce::PathStrokeType (asFloat (*thickness), juce::PathStrokeType::mitered, juce::PathStrokeType::butt)));
    else
        record (new SDA::fillPath (p));
}

// Fills the path stretched onto the area, or in its own coordinates when the area is not an array.
// A value that is not a path object records nothing.
void GraphicsObject::fillPath (const juce::var& path, const juce::var& area)
{
    auto* source = pathOf (path);

    if (source == nullptr)
        return;

    auto p = *source;
    const auto b = p.getBounds();

    // Written as a negated "greater than" so that NaN bounds are refused as well; a plain "<= 0"
    // test would let them through.
    if (! (b.getWidth() > 0.0f) || ! (b.getHeight() > 0.0f))
        return;

    if (area.isArray())
        SDA::mapPathOntoArea (p, rectangleFromArray (area));

    record (new SDA::fillPath (p));
}

// Unlike fillPath, this accepts a path without width or height when no area is given, since a
// straight horizontal or vertical line has nothing to fill but can still be stroked. With an area,
// the path has to be one that can be stretched.
void GraphicsObject::drawPath (const juce::var& path, const juce::var& area, const juce::var& strokeType)
{
    auto* source = pathOf (path);

    if (source == nullptr)
        return;

    auto p = *source;

    if (area.isArray())
    {
        const auto r = rectangleFromArray (area);

        if (! (r.getWidth() > 0.0f) || ! (r.getHeight() > 0.0f) || ! SDA::mapPathOntoArea (p, r))
            return;
    }

    record (new SDA::drawPath (p, ApiHelpers::createPathStrokeType (strokeType)));
}

void GraphicsObject::drawDropShadowFromPath (const juce::var& path, const juce::var& area, const juce::var& colour,
                                             const juce::var& radius, const juce::var& offset)
{
    auto* source = pathOf (path);

    if (source == nullptr)
        return;

    const auto r = ApiHelpers::intRectangleFromArray (area);
    const auto o = ApiHelpers::pointFromArray (offset);
    // The offset is added after the area was made whole, so its fractions survive: area [10, 20,
    // 100, 50] with offset [2.5, 3] gives a target at (12.5, 23), still 100 by 50. The path is
    // handed over unstretched, together with the target.
    const juce::Rectangle<float> target ((float) r.getX() + o.x, (float) r.getY() + o.y, (float) r.getWidth(), (float) r.getHeight());

    record (new SDA::drawDropShadowFromPath (target, *source, colourValueFromVar (colour), shadowRadius (radius)));
}

void GraphicsObject::drawMultiLineText (const juce::var& text, const juce::var& xy, const juce::var& maxWidth,
                                        const juce::var& alignment, const juce::var& leading)
{
    // A position that is not a pair reads its missing numbers as 0.
    record (new SDA::drawMultiLineText (asText (text).substring (0, SDA::maxLaidOutTextLength),
                                        asInt (element (xy, 0)), asInt (element (xy, 1)),
                                        asInt (maxWidth), justification (alignment), asFloat (leading)));
}

// Opens a layer only for a mode name that has an index. For any other name nothing begins, and
// later actions go on into whatever was being recorded before.
void GraphicsObject::beginBlendLayer (const juce::var& mode, const juce::var& alpha)
{
    const auto index = ImageEffects::getBlendModeIndex (asText (mode));

    if (index >= 0)
        drawActionHandler.beginLayer (new DrawActions::BlendingLayer (index, checkedFloat (alpha, 1.0f)));
}

void GraphicsObject::addTransform (const juce::AffineTransform& t)
{
    // A different recording number means that actions now go into another list, so the running
    // total starts again from the identity. Without this reset, transforms of an earlier list
    // would count against the new one.
    if (const auto list = drawActionHandler.getRecordingNumber(); list != recordedTransformList)
    {
        recordedTransform = {};
        recordedTransformList = list;
    }

    // The order of juce::Graphics::addTransform: the new one applies first.
    const auto combined = t.followedBy (recordedTransform);
    // Only the translation needs a limit here, because rotations and mirrors keep lengths. If a
    // move by 100 in x is on record and x goes to 50 - x next, the combined map is 150 - x, and it
    // is this 150 that is tested.
    const auto limit = ApiHelpers::maxCoordinate;

    // The negated form also refuses NaN. A refused transform returns before the total is updated,
    // so the total keeps matching what was really recorded.
    if (! (std::abs (combined.getTranslationX()) <= limit && std::abs (combined.getTranslationY()) <= limit))
        return;

    recordedTransform = combined;
    // Records t alone, not the combined transform: the earlier ones are already in the list, and
    // recording the total would apply them twice.
    record (new SDA::addTransform (t));
}

// Takes a freshly made action and attaches it to the open layer. These effects work on a layer's
// pixels, so they need a beginLayer or beginBlendLayer before them.
void GraphicsObject::addPostAction (DrawActions::PostActionBase* p)
{
    // Owned from here on, whether a layer takes it or not.
    juce::ReferenceCountedObjectPtr<DrawActions::PostActionBase> action (p);

    // Outside a layer there is nothing to attach to: the action's only reference is the local one,
    // so it is deleted on return and the call has no effect.
    if (auto* layer = drawActionHandler.getCurrentLayer())
        layer->addPostAction (p);
}

void GraphicsObject::applyMask (const juce::var& path, const juce::var& area, const juce::var& invert)
{
    auto* source = pathOf (path);

    if (source == nullptr)
        return;

    const auto r = rectangleFromArray (area, &lastResult);
    auto p = *source;

    // A path without width or height has nothing to stretch: it covers nothing.
    if (! SDA::mapPathOntoArea (p, r))
        p.clear();

    // The emptied path is still passed on as a mask, whereas fillPath drops a path it can't use.
    // Only a value that is no path object leaves the layer unmasked.
    addPostAction (new SPDA::applyMask (p, (bool) invert));
}

juce::Rectangle<int> GraphicsObject::getDefaultNoiseArea() const
{
    // The numbers 6 and 7 fill the width and height of the rectangle, so they depend on the order
    // of the component's properties and have to follow any change to it.
    if (auto* panel = dynamic_cast<ScriptingApi::Content::ScriptComponent*> (parent.get()))
        return { 0, 0, asInt (panel->getScriptObjectProperty (6)), asInt (panel->getScriptObjectProperty (7)) };

    // An empty rectangle makes addNoise stop before recording, so without a panel as parent noise
    // needs an area of its own.
    return {};
}

// Takes either a plain double, which is the alpha over the whole panel, or an object with alpha,
// monochromatic, scaleFactor and area. Other values record nothing.
void GraphicsObject::addNoise (const juce::var& data)
{
    float alpha = 0.0f, scaleFactor = 1.0f;
    bool monochromatic = false;
    juce::Rectangle<int> area;

    auto limitedAlpha = [] (V a) { return checkedFloat (a, 0.0f, 0.0f, 1.0f); };

    if (data.isDouble())
    {
        alpha = limitedAlpha (data);
        area = getDefaultNoiseArea();
    }
    else if (auto* o = data.getDynamicObject())
    {
        alpha = limitedAlpha (o->getProperty ("alpha"));
        monochromatic = (bool) o->getProperty ("monochromatic");

        auto factor = o->hasProperty ("scaleFactor") ? checkedDouble (o->getProperty ("scaleFactor"), 1.0) : 1.0;

        // -1 stands for the scale of the display. It has to be replaced before the limits below
        // are applied, as it lies outside them; the display's scale is then held to the range
        // 0.125 to 2 like any other factor.
        if (factor == -1.0)
            factor = drawActionHandler.displayScale.load();

        scaleFactor = checkedFloat (factor, 1.0f, 0.125f, 2.0f);

        const auto areaValue = o->getProperty ("area");
        area = areaValue.isArray() ? ApiHelpers::intRectangleFromArray (areaValue) : getDefaultNoiseArea();
    }
    else
    {
        return;
    }

    // Also stops negative sizes, and the empty default area of an object whose parent is no panel.
    if (area.getWidth() < 1 || area.getHeight() < 1)
        return;

    // Goes through record, not addPostAction, so noise lands in the list at its place among the
    // drawing calls and works without an open layer.
    record (new SPDA::addNoise (alpha, scaleFactor, area, monochromatic));
}

} // namespace ScriptingObjects
} // namespace taiv
