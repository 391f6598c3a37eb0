#include "scripting/api/ConstantObjects.h"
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
    if (name == "transparentBlack")
        return 0;

    if (name == "transparentWhite")
        return 0x00FFFFFF;

    if (name == "darkgrey")
        return 0xFF555555;

    const auto c = juce::Colours::findColourForName (name, juce::Colour (0x01020304));
    jassert (c.getARGB() != 0x01020304u);
    return (juce::int64) (0xFF000000u | (c.getARGB() & 0x00FFFFFFu));
}

juce::Colour colourArg (V v) { return juce::Colour ((juce::uint32) (juce::int64) v); }
juce::var colourResult (juce::Colour c) { return (int) c.getARGB(); }
float floatArg (V v) { return (float) (double) v; }

juce::var withAlpha (ApiClass*, V c, V alpha)
{
    const auto a = floatArg (alpha);
    const auto bits = a <= 0.0f ? 0 : (a >= 1.0f ? 255 : juce::roundToInt (a * 255.0f));
    return colourResult (colourArg (c).withAlpha ((juce::uint8) bits));
}

juce::var withHue (ApiClass*, V c, V h) { return colourResult (colourArg (c).withHue (juce::jlimit (0.0f, 1.0f, floatArg (h)))); }

juce::var withBrightness (ApiClass*, V c, V b)
{
    return colourResult (colourArg (c).withBrightness (juce::jlimit (0.0f, 1.0f, floatArg (b))));
}

juce::var withSaturation (ApiClass*, V c, V s)
{
    return colourResult (colourArg (c).withSaturation (juce::jlimit (0.0f, 1.0f, floatArg (s))));
}

juce::var withMultipliedAlpha (ApiClass*, V c, V factor)
{
    const auto colour = colourArg (c);
    const auto a = juce::jmin (255, juce::roundToInt ((float) colour.getAlpha() * juce::jmax (0.0f, floatArg (factor))));
    return colourResult (colour.withAlpha ((juce::uint8) a));
}

juce::var withMultipliedBrightness (ApiClass*, V c, V factor)
{
    return colourResult (colourArg (c).withMultipliedBrightness (juce::jmax (0.0f, floatArg (factor))));
}

juce::var withMultipliedSaturation (ApiClass*, V c, V factor)
{
    return colourResult (colourArg (c).withMultipliedSaturation (juce::jmax (0.0f, floatArg (factor))));
}

juce::var mix (ApiClass*, V c1, V c2, V proportion)
{
    return colourResult (colourArg (c1).interpolatedWith (colourArg (c2), floatArg (proportion)));
}

juce::var toVec4 (ApiClass*, V c)
{
    const auto colour = colourArg (c);
    return juce::Array<juce::var> { (double) ((float) colour.getRed() / 255.0f), (double) ((float) colour.getGreen() / 255.0f),
                                    (double) ((float) colour.getBlue() / 255.0f), (double) ((float) colour.getAlpha() / 255.0f) };
}

juce::var fromVec4 (ApiClass*, V v)
{
    const auto* a = v.getArray();

    if (a == nullptr || a->size() != 4)
        return 0;

    // Halves go to even and only the low byte counts: 1.5 gives 126, not 255.
    auto byte = [&] (int i) { return (juce::uint32) ((juce::int64) std::nearbyint ((double) (*a)[i] * 255.0) & 0xff); };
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

    static const auto shared = []
    {
        Shared s;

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

        s.pure = { "withAlpha", "withHue", "withBrightness", "withSaturation", "withMultipliedAlpha",
                   "withMultipliedBrightness", "withMultipliedSaturation", "mix", "toVec4", "fromVec4" };
        return s;
    }();

    for (const auto& c : shared.constants)
        storeConstant (c.id, c.value);

    useMethods (shared.methods);
    pureFunctions = shared.pure;
}

const char* const* Colours::getColourNames() { return colourNames; }

//==============================================================================
juce::StringArray ModuleIds::collectTypeNames (ModulatorSynth* owner)
{
    juce::StringArray names;

    if (owner == nullptr)
        return names;

    for (int i = 0; i < owner->getNumInternalChains(); ++i)
        if (auto* chain = dynamic_cast<Chain*> (owner->getChildProcessor (i)))
            if (auto* factory = chain->getFactoryType())
                for (const auto& entry : factory->getAllowedTypes())
                    names.addIfNotAlreadyThere (entry.type.toString());

    return names;
}

ModuleIds::ModuleIds (ModulatorSynth* owner) : ModuleIds (collectTypeNames (owner))
{
}

ModuleIds::ModuleIds (juce::StringArray names) : ConstScriptingObject (names.size())
{
    // By code point: every capital before every small letter.
    std::sort (names.begin(), names.end(), [] (const juce::String& a, const juce::String& b) { return a.compare (b) < 0; });

    for (const auto& n : names)
        storeConstant (IdentifierCache::get (n), n);
}

} // namespace taiv::ScriptingApi
