#pragma once

#include "widgets/markdown/MarkdownStyleData.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace taiv
{

/** A link of the documentation: a root folder and a url, with an optional
    anchor ("#...") and, for images, a size hint written after the url
    (":50%", ":300px" or ":120"). */
class DocLink
{
public:
    enum class Format { PlainUrl, Full };

    DocLink() = default;
    DocLink (const juce::File& root, const juce::String& url);

    /** PlainUrl: without anchor and size hint. */
    juce::String toString (Format f = Format::PlainUrl) const;

    const juce::String& getAnchor() const noexcept { return anchor; }
    const juce::String& getSizeHint() const noexcept { return sizeHint; }
    const juce::File& getRoot() const noexcept { return root; }
    bool isEmpty() const noexcept { return url.isEmpty(); }

    struct Helpers
    {
        /** File-name safe: "()[]" and "():,;?" removed, blanks as "-", lower case. */
        static juce::String getSanitizedFilename (const juce::String& text);
    };

private:
    juce::File root;
    juce::String url, anchor, sizeHint;
};

/** Reads markdown text into page elements (headlines, paragraphs, images),
    which lay themselves out by width and draw themselves. Images come from
    the image providers, tried from the highest priority down. Not locked: the
    owner serialises every access. */
class MarkdownParser
{
public:
    class ImageProvider
    {
    public:
        explicit ImageProvider (MarkdownParser* p) : parent (p) {}
        virtual int getPriority() const { return 0; }
        virtual ~ImageProvider() = default;

        /** The image of the link for the available width; an invalid image when
            this provider has none. */
        virtual juce::Image getImage (const DocLink& link, float width) { juce::ignoreUnused (link, width); return {}; }
        virtual ImageProvider* clone (MarkdownParser* newParent) const = 0;
        virtual juce::Identifier getId() const = 0;

    protected:
        MarkdownParser* parent;
    };

    class LinkResolver
    {
    public:
        virtual ~LinkResolver() = default;
        virtual int getPriority() const { return 0; }
        virtual juce::Identifier getId() const = 0;

        /** The markdown text the link leads to; empty when this resolver does not know it. */
        virtual juce::String getContent (const DocLink& link) { juce::ignoreUnused (link); return {}; }
    };

    /** Links inside the same document (anchors). */
    class DefaultLinkResolver : public LinkResolver
    {
    public:
        explicit DefaultLinkResolver (MarkdownParser* p) : parser (p) {}
        int getPriority() const override { return 100; }
        juce::Identifier getId() const override { return "DefaultLinkResolver"; }

    private:
        MarkdownParser* parser;
    };

    /** One block of the page. Its height is cached for the last width asked. */
    class Element
    {
    public:
        explicit Element (MarkdownParser& p) : parser (p) {}
        virtual ~Element() = default;

        virtual void draw (juce::Graphics& g, juce::Rectangle<float> area) = 0;
        virtual float calculateHeight (float width) = 0;
        virtual int getTopMargin() const = 0;

        /** The cached height, recomputed only when the width differs. */
        float getHeightForWidthCached (float width);

        float lastWidth = -1.0f;
        float cachedHeight = 0.0f;

    protected:
        MarkdownParser& parser;
    };

    class Headline;
    class Paragraph;
    class ImageElement;

    explicit MarkdownParser (const juce::String& text);
    virtual ~MarkdownParser();

    /** Removes carriage returns, stores and parses at once. */
    void setMarkdownText (const juce::String& text);
    const juce::String& getMarkdownText() const noexcept { return markdownCode; }

    void setStyleData (const MarkdownStyleData& s) { styleData = s; }
    const MarkdownStyleData& getStyleData() const noexcept { return styleData; }

    /** Takes ownership; a provider with an id already listed is deleted instead. */
    void setImageProvider (ImageProvider* provider);
    void setLinkResolver (LinkResolver* resolver);

    /** Deletes every image provider and link resolver. */
    void clearResolvers();

    int getNumImageProviders() const noexcept { return imageProviders.size(); }
    ImageProvider* getImageProvider (int index) const { return imageProviders[index]; }
    int getNumLinkResolvers() const noexcept { return linkResolvers.size(); }

    /** The first valid image a provider gives, from the highest priority down. */
    juce::Image resolveImage (const DocLink& link, float width);

    int getNumElements() const noexcept { return elements.size(); }
    Element* getElement (int index) const { return elements[index]; }

    /** "%" gives minus the number before it / 100; "px" the number before it;
        anything else its number. */
    static float parseSizeHint (const juce::String& hint);

    /** A link text as a path with a leading "/"; texts that are not web
        addresses are made file-name safe first. */
    static juce::String normaliseLinkPath (const juce::String& text);

    /** Longest text parsed; the rest is dropped. */
    static constexpr int maxTextLength = 1 << 20;

protected:
    virtual void parse();

    juce::String markdownCode;
    MarkdownStyleData styleData;
    juce::OwnedArray<Element> elements;
    juce::OwnedArray<ImageProvider> imageProviders;
    juce::OwnedArray<LinkResolver> linkResolvers;

    JUCE_DECLARE_NON_COPYABLE (MarkdownParser)
};

class MarkdownParser::Headline : public Element
{
public:
    Headline (MarkdownParser& p, int level, const juce::String& text);

    void draw (juce::Graphics& g, juce::Rectangle<float> area) override;
    float calculateHeight (float width) override;
    int getTopMargin() const override;

    juce::Font getFont() const;

    const int level;
    const juce::String text;
    float anchorY = 0.0f; // the top of the headline in the laid-out page
};

class MarkdownParser::Paragraph : public Element
{
public:
    Paragraph (MarkdownParser& p, const juce::String& text);

    void draw (juce::Graphics& g, juce::Rectangle<float> area) override;
    float calculateHeight (float width) override;
    int getTopMargin() const override;

    const juce::String text;

private:
    juce::TextLayout layout;
};

class MarkdownParser::ImageElement : public Element
{
public:
    ImageElement (MarkdownParser& p, const juce::String& altText, const juce::String& url);

    void draw (juce::Graphics& g, juce::Rectangle<float> area) override;
    float calculateHeight (float width) override;
    int getTopMargin() const override { return 5; }

    const juce::String altText;
    const DocLink link;
    juce::Image image;
};

/** A parser that lays its page out by width and draws it; the layout is
    cached while the width stays the same. */
class MarkdownRenderer : public MarkdownParser
{
public:
    explicit MarkdownRenderer (const juce::String& text, LinkResolver* resolver = nullptr);

    /** The page's height for the width; a new layout only when the width changed. */
    float getHeightForWidth (float width);

    /** Each element in order into the area: its top margin, then a slice of its
        height (cut to what is left). */
    void draw (juce::Graphics& g, juce::Rectangle<float> area);

    float getLastWidth() const noexcept { return lastWidth; }
    float getLastHeight() const noexcept { return lastHeight; }
    bool wasLayoutChanged() const noexcept { return layoutChanged; }

protected:
    void parse() override;

private:
    float lastWidth = -1.0f, lastHeight = 0.0f;
    bool layoutChanged = false;
};

} // namespace taiv
