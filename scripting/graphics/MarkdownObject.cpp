/*
 * Keeps a script's markdown page (text, style, area and images) inside one shared draw action and
 * paints it when a recording is replayed. Script calls enter through the functions registered in
 * the constructor, which turn loose script values into typed ones and then change the action's
 * renderer while holding the action's lock; painting takes the same lock. Images come from a
 * provider built out of a script array: it compares a link with its entries, asks the matching one
 * for an image and scales that down to the width in question.
 */
#include "scripting/graphics/MarkdownObject.h"

#include "controller/MainController.h"
#include "core/ids/Typefaces.h"
#include "core/util/CheckedNumber.h"
#include "core/util/NumberText.h"
#include "scripting/api/ScriptingApiContent.h"
#include "scripting/graphics/ApiHelpers.h"
#include "scripting/processors/ProcessorWithScriptingContent.h"

namespace taiv
{
namespace DrawActions
{

void MarkdownAction::perform (juce::Graphics& g)
{
    // Held for the whole draw, so a script call that changes the page waits until painting is
    // done.
    const juce::ScopedLock sl (lock);
    renderer.draw (g, area);
}

} // namespace DrawActions

namespace ScriptingObjects
{

namespace
{
using V = const juce::var&;
// The cast is unchecked and relies on these functions being registered by MarkdownObject's own
// constructor.
MarkdownObject& asMarkdown (ApiClass* o) { return *static_cast<MarkdownObject*> (o); }

// The widest image an entry is drawn or rescaled to.
constexpr int maxImageSize = 8192;

/** The ten colours in the order of the style, with their script keys. */
struct MarkdownColourKey
{
    const char* key;
    juce::uint32 MarkdownStyleData::*member;
};

// setStyleData and getStyleData both walk this table, so a colour added here is read and written
// under the same key.
const MarkdownColourKey markdownColourKeys[] = {
    { "bgColour", &MarkdownStyleData::backgroundColour },
    { "codeBgColour", &MarkdownStyleData::codeBgColour },
    { "linkBgColour", &MarkdownStyleData::linkBgColour },
    { "textColour", &MarkdownStyleData::textColour },
    { "codeColour", &MarkdownStyleData::codeColour },
    { "linkColour", &MarkdownStyleData::linkColour },
    { "tableHeaderBgColour", &MarkdownStyleData::tableHeaderBgColour },
    { "tableLineColour", &MarkdownStyleData::tableLineColour },
    { "tableBgColour", &MarkdownStyleData::tableBgColour },
    { "headlineColour", &MarkdownStyleData::headlineColour },
};
} // namespace

//==============================================================================
juce::Image MarkdownObject::ScriptedImageProvider::ImageEntry::getImage (float)
{
    // A handle without data gives an invalid image, which the provider's lookup treats as a miss.
    if (auto* image = handle.getData())
        return *image;

    return {};
}

juce::Image MarkdownObject::ScriptedImageProvider::PathEntry::getImage (float width)
{
    const int size = checkedInt (width, 0);

    // Bounds the allocation, which grows with the square of the width: 8192 a side at four bytes a
    // pixel is already 256 MB.
    if (size <= 0 || size > maxImageSize)
        return {};

    juce::Image image (juce::Image::ARGB, size, size, true);
    juce::Graphics g (image);
    // Works on a copy, because scaling the stored path would make the next request start from an
    // already fitted one.
    auto p = path;

    // Bounds without an area have no fitting scale. The proportions are kept: a 200 by 100 path at
    // width 50 becomes 50 by 25 inside the square.
    if (! p.getBounds().isEmpty())
        p.applyTransform (p.getTransformToScaleToFit ({ 0.0f, 0.0f, (float) size, (float) size }, true));

    g.setColour (juce::Colour (colour));
    g.fillPath (p);
    return image;
}

MarkdownObject::ScriptedImageProvider::ScriptedImageProvider (ProcessorWithScriptingContent* o, MarkdownParser* parser,
                                                              const juce::var& d)
    : MarkdownParser::ImageProvider (parser), owner (o), data (d)
{
    auto* list = data.getArray();

    // Data that is no array leaves the provider without entries, so each lookup returns an invalid
    // image.
    if (list == nullptr)
        return;

    // The owner is held weakly and may be gone when a clone is built. Image entries then keep an
    // empty handle, while path entries still work.
    auto* content = owner != nullptr ? owner.get()->getScriptingContent() : nullptr;

    for (const auto& item : *list)
    {
        // Whatever is not a "Path", items that are no objects included, becomes an image entry, so
        // there is one entry per array item.
        const auto type = item.isObject() ? numberText::toText (item["Type"]) : juce::String();
        std::unique_ptr<Entry> e;

        if (type == "Path")
        {
            auto pe = std::make_unique<PathEntry>();
            // Data that cannot be decoded leaves the path empty; the entry then serves a
            // transparent square, not an invalid image.
            ApiHelpers::loadPathFromData (pe->path, item["Data"]);

            if (item.hasProperty ("Colour"))
                pe->colour = ApiHelpers::colourValueFromVar (item["Colour"]);

            e = std::move (pe);
        }
        else
        {
            auto ie = std::make_unique<ImageEntry>();
            const auto reference = numberText::toText (item["Reference"]);

            if (reference.isNotEmpty() && content != nullptr)
                ie->handle = content->loadImageReference (reference);

            e = std::move (ie);
        }

        if (const auto url = numberText::toText (item["URL"]); url.isNotEmpty())
            e->url = DocLink ({}, MarkdownParser::normaliseLinkPath (url));

        entries.add (e.release());
    }
}

MarkdownObject::ScriptedImageProvider::~ScriptedImageProvider() = default;

// The first matching entry with a valid image wins, so a later entry with the same URL serves as a
// fallback for an earlier one that has none.
juce::Image MarkdownObject::ScriptedImageProvider::getImage (const DocLink& link, float width)
{
    for (auto* e : entries)
    {
        if (e->url.toString() != link.toString())
            continue;

        float target = width;

        if (link.getSizeHint().isNotEmpty())
        {
            // A negative hint is a share of the width, a positive one an absolute size, and
            // neither exceeds the width: at width 400, -0.5 gives 200, 300 stays 300 and 600
            // becomes 400.
            const auto hint = MarkdownParser::parseSizeHint (link.getSizeHint());
            target = juce::jmin (width, hint < 0.0f ? -hint * width : hint);
        }

        // Also keeps a zero target away from the division that works out the height.
        if (target <= 0.0f)
            continue;

        auto image = e->getImage (target);

        if (! image.isValid())
            continue;

        // Images are never enlarged: one 100 pixels wide is returned as it is for a target of 200.
        if ((float) image.getWidth() < target)
            return image;

        // The height follows the width's ratio: 800 by 400 at target 200 gives 400 / (800 / 200) =
        // 100. A very flat image is held at 10 pixels high, at the cost of its proportions.
        const auto w = juce::jmax (10.0f, target);
        const auto h = juce::jmax (10.0f, (float) image.getHeight() / ((float) image.getWidth() / target));
        return image.rescaled (checkedInt (w, 10, 10, maxImageSize), checkedInt (h, 10, 10, maxImageSize));
    }

    return {};
}

MarkdownParser::ImageProvider* MarkdownObject::ScriptedImageProvider::clone (MarkdownParser* newParser) const
{
    // Builds the entries anew from the stored data, so the clone owns its own set and is bound to
    // the new parser.
    return new ScriptedImageProvider (owner.get(), newParser, data);
}

//==============================================================================
MarkdownObject::MarkdownObject (ProcessorWithScriptingContent* owner)
    : ConstScriptingObject (owner, 0), action (new DrawActions::MarkdownAction())
{
    addFunction ("setText", [] (ApiClass* o, V text) -> juce::var
    {
        asMarkdown (o).setText (numberText::toText (text));
        return {};
    });
    addFunction ("setStyleData", [] (ApiClass* o, V data) -> juce::var
    {
        asMarkdown (o).setStyleData (data);
        return {};
    });
    addFunction ("setTextBounds", [] (ApiClass* o, V area) -> juce::var { return asMarkdown (o).setTextBounds (area); });
    addFunction ("getStyleData", [] (ApiClass* o) -> juce::var { return asMarkdown (o).getStyleData(); });
    addFunction ("setImageProvider", [] (ApiClass* o, V data) -> juce::var
    {
        asMarkdown (o).setImageProvider (data);
        return {};
    });
}

void MarkdownObject::setText (const juce::String& text)
{
    const juce::ScopedLock sl (action->lock);
    action->renderer.setMarkdownText (text);
}

// Both routes ask for a height of 14; the size a style wants travels separately in its fontSize.
juce::Font MarkdownObject::findFont (const juce::String& name) const
{
    if (auto* mc = getScriptMainController())
        return mc->findFontByName (name, 14.0f);

    return Typefaces::getFontForName (name, {}, 14.0f);
}

void MarkdownObject::setStyleData (const juce::var& data)
{
    // Starts from a default style, not the current one: passing only "textColour" puts the other
    // colours and the fonts back to their defaults.
    MarkdownStyleData s;

    const auto fontName = data.hasProperty ("Font") ? numberText::toText (data["Font"]) : s.f.getTypefaceName();
    const auto boldName = data.hasProperty ("BoldFont") ? numberText::toText (data["BoldFont"])
                                                        : MarkdownStyleData::getBoldFont (s.f.withHeight (18.0f)).getTypefaceName();

    s.useSpecialBoldFont = data.hasProperty ("UseSpecialBoldFont") ? (bool) data["UseSpecialBoldFont"] : false;
    s.fontSize = data.hasProperty ("FontSize") ? ApiHelpers::fontHeight (data["FontSize"]) : 18.0f;
    s.f = findFont (fontName);
    s.boldFont = findFont (boldName);

    // Colours are read as 64-bit numbers because an opaque one such as 0xFF888888 (4287137928)
    // does not fit a signed 32-bit integer.
    for (const auto& c : markdownColourKeys)
        if (data.hasProperty (c.key))
            s.*(c.member) = (juce::uint32) checkedInt64 (data[c.key], 0);

    // Taken only now, so that font lookups and conversions do not hold up a paint.
    const juce::ScopedLock sl (action->lock);
    action->renderer.setStyleData (s);

    // The text is handed over again so that the page is rebuilt with the new style.
    if (const auto text = action->renderer.getMarkdownText(); text.isNotEmpty())
        action->renderer.setMarkdownText (text);
}

// Returns the height for the text and style of this moment; after changing either, a script has to
// call again for a current value.
float MarkdownObject::setTextBounds (const juce::var& area)
{
    const auto r = ApiHelpers::rectangleFromArray (area);

    const juce::ScopedLock sl (action->lock);
    action->area = r;
    return action->renderer.getHeightForWidth (r.getWidth());
}

juce::var MarkdownObject::getStyleData()
{
    const juce::ScopedLock sl (action->lock);
    // This is a reference into the renderer, so the lock must stay held until the last property is
    // copied.
    const auto& s = action->renderer.getStyleData();

    auto* o = new juce::DynamicObject();
    o->setProperty ("Font", s.f.getTypefaceName());
    o->setProperty ("BoldFont", s.boldFont.getTypefaceName());
    o->setProperty ("FontSize", s.fontSize);

    // Widened to 64 bits so that opaque colours stay positive; the result can be edited and passed
    // back to setStyleData.
    for (const auto& c : markdownColourKeys)
        o->setProperty (c.key, (juce::int64) (s.*(c.member)));

    o->setProperty ("UseSpecialBoldFont", s.useSpecialBoldFont);
    return juce::var (o);
}

void MarkdownObject::setImageProvider (const juce::var& data)
{
    // Built before the lock is taken, so that loading images and decoding paths does not block a
    // paint.
    auto* provider = new ScriptedImageProvider (getScriptProcessor(), &action->renderer, data);

    const juce::ScopedLock sl (action->lock);
    // Earlier resolvers go first, so a second call replaces the images instead of adding to them.
    action->renderer.clearResolvers();
    action->renderer.setImageProvider (provider);
}

} // namespace ScriptingObjects
} // namespace taiv
