#include "widgets/markdown/MarkdownParser.h"

#include "core/ids/Typefaces.h"

namespace taiv
{

namespace
{
/** Splits a trailing size hint (":50%", ":300px", ":120") off a url. */
std::pair<juce::String, juce::String> splitMarkdownSizeHint (const juce::String& url)
{
    const int colon = url.lastIndexOfChar (':');

    if (colon < 0)
        return { url, {} };

    const auto hint = url.substring (colon + 1);
    auto number = hint.endsWith ("px") ? hint.dropLastCharacters (2) : (hint.endsWith ("%") ? hint.dropLastCharacters (1) : hint);

    if (number.isEmpty() || ! number.containsOnly ("0123456789."))
        return { url, {} };

    return { url.substring (0, colon), hint };
}

bool isWebAddress (const juce::String& s)
{
    return s.contains ("://") || s.startsWith ("www.");
}
} // namespace

//==============================================================================
MarkdownStyleData::MarkdownStyleData()
    : f (Typefaces::getRegularFont (13.0f))
{
}

juce::Font MarkdownStyleData::getBoldFont (const juce::Font& font)
{
    return Typefaces::getBoldVersion (font);
}

//==============================================================================
DocLink::DocLink (const juce::File& r, const juce::String& text)
    : root (r)
{
    auto rest = text;

    if (const int hash = rest.indexOfChar ('#'); hash >= 0)
    {
        auto [beforeHint, hint] = splitMarkdownSizeHint (rest.substring (hash));
        anchor = beforeHint;
        sizeHint = hint;
        rest = rest.substring (0, hash);
    }

    if (sizeHint.isEmpty())
        std::tie (url, sizeHint) = splitMarkdownSizeHint (rest);
    else
        url = rest;
}

juce::String DocLink::toString (Format format) const
{
    if (format == Format::PlainUrl)
        return url;

    return url + anchor + (sizeHint.isNotEmpty() ? ":" + sizeHint : juce::String());
}

juce::String DocLink::Helpers::getSanitizedFilename (const juce::String& text)
{
    return text.removeCharacters ("()[]:,;?").trim().replaceCharacter (' ', '-').toLowerCase();
}

//==============================================================================
float MarkdownParser::Element::getHeightForWidthCached (float width)
{
    if (width != lastWidth)
    {
        cachedHeight = calculateHeight (width);
        lastWidth = width;
    }

    return cachedHeight;
}

//==============================================================================
MarkdownParser::MarkdownParser (const juce::String& text)
{
    setMarkdownText (text);
}

MarkdownParser::~MarkdownParser()
{
    // Elements may still ask the providers while they go.
    elements.clear();
    imageProviders.clear();
    linkResolvers.clear();
}

void MarkdownParser::setMarkdownText (const juce::String& text)
{
    markdownCode = text.substring (0, maxTextLength).removeCharacters ("\r");
    parse();
}

void MarkdownParser::setImageProvider (ImageProvider* provider)
{
    std::unique_ptr<ImageProvider> owned (provider);

    if (owned == nullptr)
        return;

    for (auto* p : imageProviders)
        if (p->getId() == owned->getId())
            return;

    int index = 0;

    while (index < imageProviders.size() && imageProviders[index]->getPriority() >= owned->getPriority())
        ++index;

    imageProviders.insert (index, owned.release());
}

void MarkdownParser::setLinkResolver (LinkResolver* resolver)
{
    std::unique_ptr<LinkResolver> owned (resolver);

    if (owned == nullptr)
        return;

    for (auto* r : linkResolvers)
        if (r->getId() == owned->getId())
            return;

    int index = 0;

    while (index < linkResolvers.size() && linkResolvers[index]->getPriority() >= owned->getPriority())
        ++index;

    linkResolvers.insert (index, owned.release());
}

void MarkdownParser::clearResolvers()
{
    imageProviders.clear();
    linkResolvers.clear();
}

juce::Image MarkdownParser::resolveImage (const DocLink& link, float width)
{
    for (auto* p : imageProviders)
        if (auto image = p->getImage (link, width); image.isValid())
            return image;

    return {};
}

float MarkdownParser::parseSizeHint (const juce::String& hint)
{
    if (hint.contains ("%"))
        return -hint.upToFirstOccurrenceOf ("%", false, false).getFloatValue() / 100.0f;

    if (hint.contains ("px"))
        return hint.upToFirstOccurrenceOf ("px", false, false).getFloatValue();

    return hint.getFloatValue();
}

juce::String MarkdownParser::normaliseLinkPath (const juce::String& text)
{
    if (isWebAddress (text))
        return text;

    auto [path, hint] = splitMarkdownSizeHint (text);
    auto anchor = path.fromFirstOccurrenceOf ("#", true, false);
    path = path.upToFirstOccurrenceOf ("#", false, false);

    juce::StringArray parts;
    parts.addTokens (path, "/", "");

    for (auto& p : parts)
        p = DocLink::Helpers::getSanitizedFilename (p);

    parts.removeEmptyStrings();

    return "/" + parts.joinIntoString ("/") + anchor + (hint.isNotEmpty() ? ":" + hint : juce::String());
}

void MarkdownParser::parse()
{
    elements.clear();

    juce::StringArray paragraph;

    auto flushParagraph = [&]
    {
        if (! paragraph.isEmpty())
            elements.add (new Paragraph (*this, paragraph.joinIntoString (" ")));

        paragraph.clear();
    };

    for (const auto& rawLine : juce::StringArray::fromLines (markdownCode))
    {
        const auto line = rawLine.trim();

        if (line.isEmpty())
        {
            flushParagraph();
            continue;
        }

        if (line.startsWithChar ('#'))
        {
            flushParagraph();
            const int level = juce::jlimit (1, 6, line.initialSectionContainingOnly ("#").length());
            elements.add (new Headline (*this, level, line.trimCharactersAtStart ("#").trim()));
            continue;
        }

        if (line.startsWith ("![") && line.endsWithChar (')') && line.contains ("]("))
        {
            flushParagraph();
            const auto alt = line.substring (2).upToFirstOccurrenceOf ("](", false, false);
            const auto url = line.fromFirstOccurrenceOf ("](", false, false).dropLastCharacters (1).trim();
            elements.add (new ImageElement (*this, alt, url));
            continue;
        }

        paragraph.add (line);
    }

    flushParagraph();
}

//==============================================================================
namespace
{
juce::TextLayout layoutMarkdownText (const juce::String& text, const juce::Font& font, juce::Colour colour, float width)
{
    juce::AttributedString s;
    s.setWordWrap (juce::AttributedString::byWord);
    s.append (text, font, colour);

    juce::TextLayout layout;
    layout.createLayout (s, juce::jmax (1.0f, width));
    return layout;
}
} // namespace

MarkdownParser::Headline::Headline (MarkdownParser& p, int l, const juce::String& t)
    : Element (p), level (l), text (t)
{
}

juce::Font MarkdownParser::Headline::getFont() const
{
    static constexpr float sizes[] = { 1.8f, 1.5f, 1.3f, 1.15f, 1.05f, 1.0f };
    const auto& s = parser.getStyleData();
    return MarkdownStyleData::getBoldFont (s.f).withHeight (s.fontSize * sizes[level - 1]);
}

float MarkdownParser::Headline::calculateHeight (float width)
{
    if (width <= 0.0f)
        return 0.0f;

    return std::ceil (layoutMarkdownText (text, getFont(), {}, width).getHeight()) + 10.0f;
}

int MarkdownParser::Headline::getTopMargin() const
{
    return juce::roundToInt (parser.getStyleData().fontSize * (level == 1 ? 1.0f : 0.75f));
}

void MarkdownParser::Headline::draw (juce::Graphics& g, juce::Rectangle<float> area)
{
    if (area.isEmpty())
        return;

    layoutMarkdownText (text, getFont(), juce::Colour (parser.getStyleData().headlineColour), area.getWidth()).draw (g, area);
}

//==============================================================================
MarkdownParser::Paragraph::Paragraph (MarkdownParser& p, const juce::String& t)
    : Element (p), text (t.replace ("**", "").replace ("`", ""))
{
}

float MarkdownParser::Paragraph::calculateHeight (float width)
{
    if (width <= 0.0f)
        return 0.0f;

    const auto& s = parser.getStyleData();
    layout = layoutMarkdownText (text, s.f.withHeight (s.fontSize), juce::Colour (s.textColour), width);
    return std::ceil (layout.getHeight());
}

int MarkdownParser::Paragraph::getTopMargin() const
{
    return juce::roundToInt (parser.getStyleData().fontSize * 0.5f);
}

void MarkdownParser::Paragraph::draw (juce::Graphics& g, juce::Rectangle<float> area)
{
    if (area.isEmpty())
        return;

    if (lastWidth != area.getWidth())
        getHeightForWidthCached (area.getWidth());

    layout.draw (g, area);
}

//==============================================================================
MarkdownParser::ImageElement::ImageElement (MarkdownParser& p, const juce::String& alt, const juce::String& url)
    : Element (p), altText (alt), link ({}, normaliseLinkPath (url))
{
}

float MarkdownParser::ImageElement::calculateHeight (float width)
{
    image = width > 0.0f ? parser.resolveImage (link, width) : juce::Image();
    return image.isValid() ? (float) image.getHeight() : 0.0f;
}

void MarkdownParser::ImageElement::draw (juce::Graphics& g, juce::Rectangle<float> area)
{
    if (image.isValid() && ! area.isEmpty())
        g.drawImageAt (image, (int) area.getX(), (int) area.getY());
}

//==============================================================================
MarkdownRenderer::MarkdownRenderer (const juce::String& text, LinkResolver* resolver)
    : MarkdownParser (text)
{
    if (resolver != nullptr)
        setLinkResolver (resolver);
}

void MarkdownRenderer::parse()
{
    MarkdownParser::parse();
    lastWidth = -1.0f;
    lastHeight = 0.0f;
}

float MarkdownRenderer::getHeightForWidth (float width)
{
    if (width == lastWidth)
        return lastHeight;

    float y = 0.0f;

    for (auto* e : elements)
    {
        if (auto* h = dynamic_cast<Headline*> (e))
            h->anchorY = y;

        y += (float) e->getTopMargin() + e->getHeightForWidthCached (width);
    }

    lastWidth = width;
    lastHeight = y;
    layoutChanged = true;
    return lastHeight;
}

void MarkdownRenderer::draw (juce::Graphics& g, juce::Rectangle<float> area)
{
    for (auto* e : elements)
    {
        const auto h = e->getHeightForWidthCached (area.getWidth());
        area.removeFromTop (juce::jmin ((float) e->getTopMargin(), area.getHeight()));
        e->draw (g, area.removeFromTop (juce::jmin (h, area.getHeight())));
    }

    layoutChanged = false;
}

} // namespace taiv
