/*
 * Turns a panel's styling into a layout object and back, and works out the font and title the
 * panel shows. An enum index picks the key in getDefaultablePropertyId and the fallback in
 * getDefaultProperty, so these switches must stay in step with their enum. Colours convert
 * themselves in a nested holder, while layout data belongs to the tile and is skipped once the
 * tile is gone. Default colours have to be set before a layout is loaded, because setting a
 * default also replaces the current colour.
 */
#include "ui/floating_tiles/FloatingTileContent.h"

#include "controller/MainController.h"
#include "core/ids/Typefaces.h"
#include "ui/floating_tiles/FloatingTile.h"
#include "ui/floating_tiles/FloatingTileContainer.h"

#include <cmath>

namespace taiv
{

namespace tile_content_ids
{
static const juce::Identifier type ("Type");
static const juce::Identifier title ("Title");
static const juce::Identifier styleData ("StyleData");
static const juce::Identifier colourData ("ColourData");
static const juce::Identifier layoutData ("LayoutData");
static const juce::Identifier font ("Font");
static const juce::Identifier fontSize ("FontSize");

static const juce::Identifier bgColour ("bgColour");
static const juce::Identifier textColour ("textColour");
static const juce::Identifier itemColour1 ("itemColour1");
static const juce::Identifier itemColour2 ("itemColour2");
static const juce::Identifier itemColour3 ("itemColour3");
} // namespace tile_content_ids

//==============================================================================
FloatingTileContent::ColourHolder::ColourHolder()
{
    // The other four colours keep JUCE's default, transparent black, until a panel sets them.
    setDefaultColour (itemColour3, juce::Colour (0x99ffffff));
}

juce::String FloatingTileContent::ColourHolder::colourToText (juce::Colour c)
{
    const auto hex = juce::String::toHexString ((juce::int64) c.getARGB()).toLowerCase();

    // Without the prefix 0x10000000 would be written as "10000000", which textToColour reads as
    // ten million, that is 0x989680. A single digit has the same value in both bases and needs no
    // prefix.
    if (hex.length() > 1 && ! hex.containsAnyOf ("abcdef"))
        return "0x" + hex;

    return hex;
}

bool FloatingTileContent::ColourHolder::textToColour (const juce::var& value, juce::Colour& c)
{
    if (value.isString())
    {
        const auto text = value.toString();

        // One hex letter or an x anywhere selects base 16, so the "0x" from colourToText is enough
        // to mark a text made of digits alone.
        if (text.containsAnyOf ("ABCDEFabcdefx"))
        {
            c = juce::Colour ((juce::uint32) text.getHexValue32());
            return true;
        }

        // Decimal, cut to 32 bits; unsigned, so a long or negative text wraps
        // instead of overflowing.
        auto p = text.getCharPointer().findEndOfWhitespace();
        const auto negative = *p == '-';

        if (*p == '-' || *p == '+')
            ++p;

        juce::uint32 v = 0;

        // Stops at the first character that is no digit: "12.5" gives 12, and a text without
        // digits gives 0, which still counts as a colour. "-1" leaves v at 1 and is negated below
        // to 0xffffffff, opaque white.
        while (p.isDigit())
            v = v * 10u + (juce::uint32) (p.getAndAdvance() - '0');

        c = juce::Colour (negative ? 0u - v : v);
        return true;
    }

    if (value.isInt64())
    {
        // Keeps the low 32 bits, so -1 becomes 0xffffffff here as well.
        c = juce::Colour ((juce::uint32) (juce::uint64) (juce::int64) value);
        return true;
    }

    return false;
}

juce::var FloatingTileContent::ColourHolder::toDynamicObject() const
{
    juce::var object (new juce::DynamicObject());

    for (int i = 0; i < numColourIds; ++i)
        storePropertyInObject (object, i, colourToText (colours[i]), colourToText (defaultColours[i]));

    return object;
}

void FloatingTileContent::ColourHolder::fromDynamicObject (const juce::var& object)
{
    // The result is ignored on purpose: a value that carries no colour leaves colours[i] as it
    // was, and the loop goes on with the next one.
    for (int i = 0; i < numColourIds; ++i)
        textToColour (getPropertyWithDefault (object, i), colours[i]);
}

juce::var FloatingTileContent::ColourHolder::getDefaultProperty (int index) const
{
    if (juce::isPositiveAndBelow (index, (int) numColourIds))
        return colourToText (defaultColours[index]);

    return {};
}

juce::Identifier FloatingTileContent::ColourHolder::getDefaultablePropertyId (int index) const
{
    switch (index)
    {
        case bgColour: return tile_content_ids::bgColour;
        case textColour: return tile_content_ids::textColour;
        case itemColour1: return tile_content_ids::itemColour1;
        case itemColour2: return tile_content_ids::itemColour2;
        case itemColour3: return tile_content_ids::itemColour3;
        default: return {};
    }
}

juce::Colour FloatingTileContent::ColourHolder::getColour (int index) const
{
    return juce::isPositiveAndBelow (index, (int) numColourIds) ? colours[index] : juce::Colour();
}

juce::Colour FloatingTileContent::ColourHolder::getDefaultColour (int index) const
{
    return juce::isPositiveAndBelow (index, (int) numColourIds) ? defaultColours[index] : juce::Colour();
}

void FloatingTileContent::ColourHolder::setColour (int index, juce::Colour c)
{
    // An index out of range is ignored. The default stays untouched, so toDynamicObject can tell a
    // changed colour from an unchanged one.
    if (juce::isPositiveAndBelow (index, (int) numColourIds))
        colours[index] = c;
}

void FloatingTileContent::ColourHolder::setDefaultColour (int index, juce::Colour c)
{
    if (juce::isPositiveAndBelow (index, (int) numColourIds))
        colours[index] = defaultColours[index] = c;
}

//==============================================================================
FloatingTileContent::FloatingTileContent (FloatingTile* parent)
    : parentTile (parent)
{
}

FloatingTileContent::~FloatingTileContent() = default;

FloatingTile* FloatingTileContent::getParentTile() const
{
    // The cast down from juce::Component holds because the constructor accepts nothing but a
    // FloatingTile. Callers must check for null.
    return static_cast<FloatingTile*> (parentTile.get());
}

juce::Component* FloatingTileContent::asComponent (FloatingTileContent* c)
{
    // FloatingTileContent and juce::Component are unrelated bases that meet in the panel class, so
    // the step across needs a dynamic_cast.
    return dynamic_cast<juce::Component*> (c);
}

juce::var FloatingTileContent::toDynamicObject() const
{
    juce::var object (new juce::DynamicObject());

    // The type is written but not read back by fromDynamicObject, since the object's class already
    // fixes it. The custom title is not written at all.
    storePropertyInObject (object, Type, getTypeId().toString());
    storePropertyInObject (object, Title, title, getDefaultProperty (Title));
    storePropertyInObject (object, StyleData, styleData);
    storePropertyInObject (object, Font, fontName);
    storePropertyInObject (object, FontSize, (double) fontSize);

    if (auto* tile = getParentTile())
        storePropertyInObject (object, LayoutData, tile->getLayoutData().toDynamicObject());

    storePropertyInObject (object, ColourData, colourHolder.toDynamicObject());
    return object;
}

void FloatingTileContent::fromDynamicObject (const juce::var& object)
{
    title = numberText::toText (getPropertyWithDefault (object, Title));
    styleData = getPropertyWithDefault (object, StyleData);
    fontName = numberText::toText (getPropertyWithDefault (object, Font));

    // A size that is no finite number would be written as null.
    fontSize = checkedFloat (getPropertyWithDefault (object, FontSize), 14.0f,
                             (float) -largestLayoutPixels, (float) largestLayoutPixels);

    colourHolder.fromDynamicObject (getPropertyWithDefault (object, ColourData));

    if (auto* tile = getParentTile())
        tile->getLayoutData().fromDynamicObject (getPropertyWithDefault (object, LayoutData));
}

juce::var FloatingTileContent::getDefaultProperty (int index) const
{
    switch (index)
    {
        case Type: return {};
        case Title: return juce::String();
        // A new object on each call, so that panels do not share one style object and change each
        // other's data.
        case StyleData: return juce::var (new juce::DynamicObject());
        // Describes the colours held now, not the default ones; passing this value to the holder's
        // fromDynamicObject leaves its colours unchanged.
        case ColourData: return colourHolder.toDynamicObject();
        case LayoutData: return {};
        case Font: return "Oxygen Bold";
        // The same 14 appears as the initial value of fontSize and as the fallback in
        // fromDynamicObject; change them together.
        case FontSize: return 14.0;
        default: return {};
    }
}

juce::Identifier FloatingTileContent::getDefaultablePropertyId (int index) const
{
    switch (index)
    {
        case Type: return tile_content_ids::type;
        case Title: return tile_content_ids::title;
        case StyleData: return tile_content_ids::styleData;
        case ColourData: return tile_content_ids::colourData;
        case LayoutData: return tile_content_ids::layoutData;
        case Font: return tile_content_ids::font;
        case FontSize: return tile_content_ids::fontSize;
        default: return {};
    }
}

juce::Font FloatingTileContent::getFont() const
{
    if (fontName.isNotEmpty())
    {
        // The main controller is asked first; a panel whose tile is gone or has no controller
        // looks the name up in Typefaces instead.
        if (auto* tile = getParentTile(); tile != nullptr && tile->getMainController() != nullptr)
            return tile->getMainController()->findFontByName (fontName, fontSize);

        return Typefaces::getFontForName (fontName, {}, fontSize);
    }

    // Reached while fontName is empty, as it is before a layout is loaded. fontSize has no effect
    // here.
    return Typefaces::getBoldFont (14.0f);
}

juce::String FloatingTileContent::getDisplayedTitle() const
{
    if (customTitle.isNotEmpty())
        return customTitle;

    if (title.isNotEmpty())
        return title;

    if (auto t = getTitle(); t.isNotEmpty())
        return t;

    // getTitle() gives the type id unless overridden, so a container gets here when its override
    // returns an empty text. The call repeats on the first child's content, and nested containers
    // are followed down until one yields a title.
    if (auto* container = dynamic_cast<const FloatingTileContainer*> (this); container != nullptr && container->getNumComponents() > 0)
        if (auto* first = container->getComponent (0))
            if (auto* c = first->getCurrentContent())
                return c->getDisplayedTitle();

    return {};
}

//==============================================================================
EmptyComponent::EmptyComponent (FloatingTile* parent)
    : FloatingTileContent (parent)
{
    juce::Random r;
    r.setSeedRandomly();
    // The random bits supply red, green and blue; the alpha is then fixed at 0x1a, 26 of 255 or
    // about a tenth.
    colour = juce::Colour ((juce::uint32) r.nextInt() & 0x00ffffffu).withAlpha ((juce::uint8) 0x1a);

    setTooltip ("Right click to create a Panel");
    setInterceptsMouseClicks (false, true);
}

void EmptyComponent::paint (juce::Graphics& g)
{
    g.fillAll (colour);
}

} // namespace taiv
