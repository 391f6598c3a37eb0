/*
 * Builds the two constant tables scripts read, colour values and module type names, and the colour
 * functions that go with the first. The colour functions take their arguments as loose script
 * values, turn them into a JUCE colour through colourArg, and hand back a signed 32-bit integer
 * through colourResult, so one call's result can be fed into the next. They touch no state beyond
 * their arguments. The names, values and method table of Colours are built once on first use and
 * shared by its objects, while ModuleIds collects its names from the owner's chains on each
 * construction, then sorts and stores them.
 */
#include "scripting/api/ConstantObjects.h"
#include "core/util/CheckedNumber.h"
#include "core/util/IdentifierCache.h"

#include "modules/Chain.h"
#include "modules/FactoryType.h"
#include "modules/ModulatorSynth.h"

#include <algorithm>
#include <cmath>

namespace taiv::ScriptingApi
{

namespace
{
using V = const juce::var&;

// Not JUCE's table: ours drops four of its names and keeps its dark grey.
const char* const colourNames[Colours::numColourConstants] = {
    "transparentBlack", "transparentWhite", "aliceblue", "antiquewhite", "aqua", "aquamarine", "azure", "beige",
    "bisque", "black", "blanchedalmond", "blue", "blueviolet", "brown", "burlywood", "cadetblue", "chartreuse",
    "chocolate", "coral", "cornflowerblue", "cornsilk", "crimson", "cyan", "darkblue", "darkcyan", "darkgoldenrod",
    "darkgrey", "darkgreen", "darkkhaki", "darkmagenta", "darkolivegreen", "darkorange", "darkorchid", "darkred",
    "darksalmon", "darkseagreen", "darkslateblue", "darkslategrey", "darkturquoise", "darkviolet", "deeppink",
    "deepskyblue", "dimgrey", "dodgerblue", "firebrick", "floralwhite", "forestgreen", "fuchsia", "gainsboro", "gold",
    "goldenrod", "grey", "green", "greenyellow", "honeydew", "hotpink", "indianred", "indigo", "ivory", "khaki",
    "lavender", "lavenderblush", "lemonchiffon", "lightblue", "lightcoral", "lightcyan", "lightgoldenrodyellow",
    "lightgreen", "lightgrey", "lightpink", "lightsalmon", "lightseagreen", "lightskyblue", "lightslategrey",
    "lightsteelblue", "lightyellow", "lime", "limegreen", "linen", "magenta", "maroon", "mediumaquamarine",
    "mediumblue", "mediumorchid", "mediumpurple", "mediumseagreen", "mediumslateblue", "mediumspringgreen",
    "mediumturquoise", "mediumvioletred", "midnightblue", "mintcream", "mistyrose", "navajowhite", "navy", "oldlace",
    "olive", "olivedrab", "orange", "orangered", "orchid", "palegoldenrod", "palegreen", "paleturquoise",
    "palevioletred", "papayawhip", "peachpuff", "peru", "pink", "plum", "powderblue", "purple", "red", "rosybrown",
    "royalblue", "saddlebrown", "salmon", "sandybrown", "seagreen", "seashell", "sienna", "silver", "skyblue",
    "slateblue", "slategrey", "snow", "springgreen", "steelblue", "tan", "teal", "thistle", "tomato", "turquoise",
    "violet", "wheat", "white", "whitesmoke", "yellow", "yellowgreen"
};

/** The CSS value of a name, made opaque; the two transparent ones and the
    darker grey are ours. */
juce::int64 colourValueFor (const juce::String& name)
{
    // The transparent names have to return before the last line, which forces the alpha to 255.
    if (name == "transparentBlack")
        return 0;

    if (name == "transparentWhite")
        return 0x00FFFFFF;

    if (name == "darkgrey")
        return 0xFF555555;

    // The fallback has an alpha of 1, so it can't be mistaken for a named colour: hitting it means
    // that a name in the table is unknown to JUCE, which the assertion shows in debug builds.
    const auto c = juce::Colours::findColourForName (name, juce::Colour (0x01020304));
    jassert (c.getARGB() != 0x01020304u);
    return (juce::int64) (0xFF000000u | (c.getARGB() & 0x00FFFFFFu));
}

// A colour is the low 32 bits of the number; a NaN is black without alpha.
juce::Colour colourArg (V v) { return juce::Colour ((juce::uint32) checkedInt64 (v, 0)); }
// Opaque red, 0xFFFF0000, comes out as -65536. The constant for red is 4294901760, and colourArg
// turns both back into the same colour, but a script that compares the two numbers finds them
// unequal.
juce::var colourResult (juce::Colour c) { return (int) c.getARGB(); }

/** Hues, levels and factors: a NaN leaves the colour as it is (the fallback
    the caller names), a magnitude beyond the range is clamped to it. */
float floatArg (V v, float fallback, float minValue, float maxValue) { return checkedFloat (v, fallback, minValue, maxValue); }

// Factors multiply a level that JUCE keeps in a float; this one is past every useful gain.
constexpr float maxFactor = 1.0e6f;

// An alpha of 0.25 becomes 63.75 and is stored as 64. The cast to uint8 selects JUCE's overload
// for whole levels; a plain int would be ambiguous between that one and the float one.
juce::var withAlpha (ApiClass*, V c, V alpha)
{
    const auto colour = colourArg (c);
    const auto a = floatArg (alpha, colour.getFloatAlpha(), 0.0f, 1.0f);
    return colourResult (colour.withAlpha ((juce::uint8) checkedRoundToInt (a * 255.0f, 255, 0, 255)));
}

// The hue is clamped, not wrapped: 1.2 becomes 1.0, which is red again, and not 0.2. On a grey the
// call changes nothing visible, as its saturation is 0.
juce::var withHue (ApiClass*, V c, V h)
{
    const auto colour = colourArg (c);
    return colourResult (colour.withHue (floatArg (h, colour.getHue(), 0.0f, 1.0f)));
}

// Black has neither hue nor saturation, so raising its brightness gives a grey.
juce::var withBrightness (ApiClass*, V c, V b)
{
    const auto colour = colourArg (c);
    return colourResult (colour.withBrightness (floatArg (b, colour.getBrightness(), 0.0f, 1.0f)));
}

// A grey reports a hue of 0, so raising its saturation tints it red.
juce::var withSaturation (ApiClass*, V c, V s)
{
    const auto colour = colourArg (c);
    return colourResult (colour.withSaturation (floatArg (s, colour.getSaturation(), 0.0f, 1.0f)));
}

juce::var withMultipliedAlpha (ApiClass*, V c, V factor)
{
    const auto colour = colourArg (c);
    const auto a = checkedRoundToInt ((float) colour.getAlpha() * floatArg (factor, 1.0f, 0.0f, maxFactor), 0, 0, 255);
    return colourResult (colour.withAlpha ((juce::uint8) a));
}

// The alpha stays. A factor of 0 gives black, and black stays black whatever the factor, since its
// level is 0.
juce::var withMultipliedBrightness (ApiClass*, V c, V factor)
{
    return colourResult (colourArg (c).withMultipliedBrightness (floatArg (factor, 1.0f, 0.0f, maxFactor)));
}

// A factor of 0 gives a grey, and no factor can bring colour back into one.
juce::var withMultipliedSaturation (ApiClass*, V c, V factor)
{
    return colourResult (colourArg (c).withMultipliedSaturation (floatArg (factor, 1.0f, 0.0f, maxFactor)));
}

// A proportion of 0 gives the first colour and 1 the second; a NaN counts as 0 and so leaves the
// first.
juce::var mix (ApiClass*, V c1, V c2, V proportion)
{
    return colourResult (colourArg (c1).interpolatedWith (colourArg (c2), floatArg (proportion, 0.0f, 0.0f, 1.0f)));
}

// The order is red, green, blue, alpha, unlike the integer, which has alpha on top. The division
// is done in float and then widened, so the numbers carry float precision only.
juce::var toVec4 (ApiClass*, V c)
{
    const auto colour = colourArg (c);
    return juce::Array<juce::var> { (double) ((float) colour.getRed() / 255.0f), (double) ((float) colour.getGreen() / 255.0f),
                                    (double) ((float) colour.getBlue() / 255.0f), (double) ((float) colour.getAlpha() / 255.0f) };
}

juce::var fromVec4 (ApiClass*, V v)
{
    const auto* a = v.getArray();

    // Anything but an array of exactly four elements gives transparent black, without an error to
    // the script.
    if (a == nullptr || a->size() != 4)
        return 0;

    // Halves go to even and only the low byte counts: 1.5 gives 126, not 255.
    // A NaN (or a product past the int64 range) gives 0.
    auto byte = [&] (int i)
    {
        // Negative numbers wrap as well: -1.0 gives -255, whose low byte is 1.
        return (juce::uint32) (checkedInt64 (std::nearbyint (checkedDouble ((*a)[i], 0.0) * 255.0), 0) & 0xff);
    };
    // The bytes are unsigned so that an alpha of 128 or more can be shifted into the top bit
    // without overflowing an int. The array [1, 0, 0, 1] gives 0xFFFF0000, read as -65536.
    return (int) ((byte (3) << 24) | (byte (0) << 16) | (byte (1) << 8) | byte (2));
}
} // namespace

Colours::Colours() : ConstScriptingObject (numColourConstants)
{
    // Every Colours object has the same names, values and methods: they are made once.
    struct Shared
    {
        juce::Array<Constant> constants;
        MethodTable::Ptr methods = new MethodTable();
        juce::Array<juce::Identifier> pure;
    };

    // Initialising a local static is thread-safe in C++, so objects made at the same time on two
    // threads still share one finished table. It isn't changed after this.
    static const auto shared = []
    {
        Shared s;

        // Follows the order of colourNames, so the constants are registered in the order that
        // getColourNames reports.
        for (auto* name : colourNames)
            s.constants.add ({ name, colourValueFor (name) });

        auto& t = *s.methods;
        t.addFunction ("withAlpha", &withAlpha);
        t.addFunction ("withHue", &withHue);
        t.addFunction ("withBrightness", &withBrightness);
        t.addFunction ("withSaturation", &withSaturation);
        t.addFunction ("withMultipliedAlpha", &withMultipliedAlpha);
        t.addFunction ("withMultipliedBrightness", &withMultipliedBrightness);
        t.addFunction ("withMultipliedSaturation", &withMultipliedSaturation);
        t.addFunction ("mix", &mix);
        t.addFunction ("toVec4", &toVec4);
        t.addFunction ("fromVec4", &fromVec4);

        // Repeats the names registered above: a method that is added or renamed has to be changed
        // in both lists. Only functions whose result depends on nothing but their arguments belong
        // here.
        s.pure = { "withAlpha", "withHue", "withBrightness", "withSaturation", "withMultipliedAlpha",
                   "withMultipliedBrightness", "withMultipliedSaturation", "mix", "toVec4", "fromVec4" };
        return s;
    }();

    for (const auto& c : shared.constants)
        storeConstant (c.id, c.value);

    useMethods (shared.methods);
    pureFunctions = shared.pure;
}

// The array has static storage and no null at its end, so a caller must stop after
// numColourConstants entries.
const char* const* Colours::getColourNames() { return colourNames; }

//==============================================================================
juce::StringArray ModuleIds::collectTypeNames (ModulatorSynth* owner)
{
    juce::StringArray names;

    // Without an owner the list is empty, and the ModuleIds made from it has no constants.
    if (owner == nullptr)
        return names;

    // Children that aren't chains, and chains without a factory, are skipped. A type allowed by
    // several chains is kept at its first place; the comparison is case-sensitive.
    for (int i = 0; i < owner->getNumInternalChains(); ++i)
        if (auto* chain = dynamic_cast<Chain*> (owner->getChildProcessor (i)))
            if (auto* factory = chain->getFactoryType())
                for (const auto& entry : factory->getAllowedTypes())
                    names.addIfNotAlreadyThere (entry.type.toString());

    return names;
}

// Delegates because the base class needs the number of names when it is constructed, so they must
// be collected first.
ModuleIds::ModuleIds (ModulatorSynth* owner) : ModuleIds (collectTypeNames (owner))
{
}

ModuleIds::ModuleIds (juce::StringArray names) : ConstScriptingObject (names.size())
{
    // By code point: every capital before every small letter.
    std::sort (names.begin(), names.end(), [] (const juce::String& a, const juce::String& b) { return a.compare (b) < 0; });

    // Runs after the sort, because the constants are stored in the order of this loop.
    for (const auto& n : names)
        storeConstant (IdentifierCache::get (n), n);
}

} // namespace taiv::ScriptingApi
