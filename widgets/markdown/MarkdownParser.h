#pragma once

#include "core/util/ImageFileHeader.h"
#include "widgets/markdown/MarkdownLink.h"
#include "widgets/markdown/MarkdownStyleData.h"
#include "widgets/markdown/MarkdownTextFlow.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <tuple>

namespace taiv
{

class MarkdownDatabaseHolder;
class MarkdownCodeComponentBase;

/** Reads one markdown page (an optional YAML header, then blocks: paragraphs,
    headlines, lists, comments, code, images, buttons and tables) into page
    elements that lay themselves out, draw, search and write HTML. Links and
    images resolve through resolvers and providers kept by descending
    priority. Syntax errors end the parse with a failed result and keep the
    elements read before. Not locked: one thread at a time. */
class MarkdownParser
{
public:
    struct HeaderItem
    {
        juce::String key;
        juce::StringArray values;
    };

    /** One link of an element's text. */
    struct HyperLink
    {
        bool valid = false;
        juce::Rectangle<float> area;
        DocLink url;
        juce::String tooltip;     // the image's name for image links
        juce::String displayString;
        juce::Range<int> urlRange;
    };

    class ImageProvider
    {
    public:
        explicit ImageProvider (MarkdownParser* p) : parent (p) {}
        virtual ~ImageProvider() = default;

        virtual int getPriority() const { return 0; }
        virtual juce::Identifier getId() const { return "EmptyImageProvider"; }

        /** The image of the link at the width; a null image when this provider
            has none. The base draws a placeholder 40 high that reads "Empty". */
        virtual juce::Image getImage (const DocLink& link, float width);
        virtual ImageProvider* clone (MarkdownParser* newParent) const { return new ImageProvider (newParent); }

        /** Width from a size hint: "50%" of the width, "300px", never more than
            the width; a hint that reads as 0 gives 0, no hint the width. */
        static float getMaxWidthFromLink (const DocLink& link, float width);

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

        /** Handles a click itself; true when it did. */
        virtual bool linkWasClicked (const DocLink& link) { juce::ignoreUnused (link); return false; }

        /** The link to write in its place into an exported page. */
        virtual DocLink resolveForExport (const DocLink& link) { return link; }

        /** The file an editor opens for the link's page; none when this
            resolver keeps no file of its own for it. */
        virtual juce::File getFileToEdit (const DocLink& link) { juce::ignoreUnused (link); return {}; }
    };

    /** Anchors of the page are navigated to; web addresses open in the browser. */
    class DefaultLinkResolver : public LinkResolver
    {
    public:
        explicit DefaultLinkResolver (MarkdownParser* p) : parser (p) {}
        juce::Identifier getId() const override { return "DefaultLinkResolver"; }
        bool linkWasClicked (const DocLink& link) override;

        /** Opens web addresses; replaceable so tests open nothing. */
        static std::function<void (const juce::URL&)>& getBrowserLauncher();

    private:
        MarkdownParser* parser;
    };

    /** Pages of a markdown folder: the body of the page's file below the root. */
    class FileLinkResolver : public LinkResolver
    {
    public:
        explicit FileLinkResolver (const juce::File& rootFolder) : root (rootFolder) {}
        int getPriority() const override { return 1; }
        juce::Identifier getId() const override { return "FileLinkResolver"; }
        juce::String getContent (const DocLink& link) override;

    private:
        const juce::File root;
    };

    /** The contents page of a folder without "Readme.md": one link per child. */
    class FolderTocCreator : public LinkResolver
    {
    public:
        explicit FolderTocCreator (const juce::File& rootFolder) : root (rootFolder) {}
        int getPriority() const override { return 1; }
        juce::Identifier getId() const override { return "FolderTocCreator"; }
        juce::String getContent (const DocLink& link) override;

    private:
        const juce::File root;
    };

    /** Icons ("/images/icon_...") drawn from the path factories registered here. */
    class GlobalPathProvider : public ImageProvider
    {
    public:
        explicit GlobalPathProvider (MarkdownParser* parent) : ImageProvider (parent) {}
        int getPriority() const override { return 5; }
        juce::Identifier getId() const override { return "GlobalPathProvider"; }
        juce::Image getImage (const DocLink& link, float width) override;
        ImageProvider* clone (MarkdownParser* newParent) const override { return new GlobalPathProvider (newParent); }

        /** Takes ownership; the factories serve every provider. */
        static void addFactory (std::unique_ptr<class PathFactory> factory);
        static void clearFactories();
    };

    /** Images of a markdown folder: the file below the root, drawn at the width. */
    class FileBasedImageProvider : public ImageProvider
    {
    public:
        FileBasedImageProvider (MarkdownParser* parent, const juce::File& rootFolder) : ImageProvider (parent), root (rootFolder) {}
        int getPriority() const override { return 1; }
        juce::Identifier getId() const override { return "FileBasedImageProvider"; }
        juce::Image getImage (const DocLink& link, float width) override;
        ImageProvider* clone (MarkdownParser* newParent) const override { return new FileBasedImageProvider (newParent, root); }

    private:
        const juce::File root;
    };

    /** Web images, fetched once into a folder. The fetch never runs on the
        caller's thread: the first request starts it and answers no image, a
        later layout finds the file. Only https addresses; the file is named by
        host and path below the folder and never outside it; it appears only
        after a complete fetch of a decodable image within the size cap. */
    class URLImageProvider : public ImageProvider
    {
    public:
        URLImageProvider (const juce::File& downloadFolder, MarkdownParser* parent);

        int getPriority() const override { return 3; }
        juce::Identifier getId() const override { return "URLImageProvider"; }
        juce::Image getImage (const DocLink& link, float width) override;
        ImageProvider* clone (MarkdownParser* newParent) const override { return new URLImageProvider (downloadFolder, newParent); }

        /** Where the image of an address goes; empty for addresses it does not fetch. */
        juce::File getLocalFile (const juce::String& address) const;

        /** The fetch of the bytes of an address; replaceable so tests go nowhere. */
        using Fetcher = std::function<bool (const juce::URL&, juce::MemoryBlock&, size_t maxBytes)>;
        static Fetcher& getFetcher();

        /** Waits until every started fetch has ended; false on timeout. */
        static bool waitForPendingFetches (int timeoutMs);

        static constexpr size_t maxImageBytes = 16 * 1024 * 1024;

    private:
        const juce::File downloadFolder;
    };

    /** One block of the page. Its height is cached for the last width. */
    class Element
    {
    public:
        Element (MarkdownParser* parent, int lineNumber);
        virtual ~Element() = default;

        virtual void draw (juce::Graphics& g, juce::Rectangle<float> area) = 0;
        virtual float calculateHeight (float width) = 0;
        virtual int getTopMargin() const = 0;
        virtual juce::Component* createComponent (int maxWidth) { juce::ignoreUnused (maxWidth); return nullptr; }
        virtual juce::String getExtraText() const { return {}; }
        virtual void searchText (const juce::String& text) { juce::ignoreUnused (text); }
        virtual void collectLinks (juce::Array<DocLink>& links) { juce::ignoreUnused (links); }
        virtual juce::String getRawText() const = 0;

        /** Resolves every link for an export; throws "Can't resolve link `...`". */
        virtual void resolveLinks();
        virtual juce::String toHtml() const { return {}; }

        /** "<tag attributes>content</tag>\n". */
        static juce::String wrapInTag (const juce::String& content, const juce::String& tag, const juce::String& attributes);

        /** Ranges of searchText in text; nothing below 2 characters; line breaks
            count only when countLineBreaks is set. */
        static juce::Array<juce::Range<int>> getMatchRanges (const juce::String& text, const juce::String& searchText, bool countLineBreaks);
        void searchInContent (const juce::AttributedString& content, const juce::String& text);
        void drawHighlights (juce::Graphics& g, juce::Rectangle<float> area) const;

        /** The cached height, recomputed only when the width differs. */
        float getHeightForWidthCached (float width);

        const juce::Array<HyperLink>& getHyperLinks() const noexcept { return hyperLinks; }
        int getLineNumber() const noexcept { return lineNumber; }

        juce::Array<HyperLink> hyperLinks;
        bool selected = false;
        juce::RectangleList<float> searchResults;
        MarkdownParser* parent;
        float lastWidth = -1.0f;
        float cachedHeight = 0.0f;
        int lineNumber = 0;

    protected:
        float getScale() const { return parent->styleData.fontSize / 17.0f; }
        void copyLinkAreas (const MarkdownTextFlow& flow, float dy);
    };

    class TextBlock;
    class Headline;
    class Comment;
    class BulletPointList;
    class EnumerationList;
    class CodeBlock;
    class ImageElement;
    class ActionButton;
    class MarkdownTable;
    class ContentFooter;
    class SnippetTokeniser;

    /** The character cursor of a parse. Errors are thrown as text. */
    class Iterator
    {
    public:
        void reset (const juce::String& t);

        juce::juce_wchar peek() const noexcept { return position < chars.size() ? chars[position] : 0; }
        bool isAtEnd() const noexcept { return position >= chars.size(); }
        void advance (int numCharacters);
        void match (juce::juce_wchar expected);
        bool next();
        bool advanceIfNextEquals (juce::juce_wchar c);
        juce::juce_wchar consume();
        bool startsWith (const juce::String& s) const;

        /** The text from the cursor up to the first c (to the end when there is none). */
        juce::String textUntil (juce::juce_wchar c) const;

        /** A place to come back to. */
        struct Mark { size_t position; int line; };
        Mark mark() const noexcept { return { position, line }; }
        void restore (Mark m) noexcept { position = m.position; line = m.line; }

        int line = 0;

    private:
        std::vector<juce::juce_wchar> chars;
        size_t position = 0;
    };

    explicit MarkdownParser (const juce::String& text);
    virtual ~MarkdownParser();

    /** Replaces the page and parses it. */
    void setMarkdownText (const juce::String& text);
    const juce::String& getMarkdownText() const noexcept { return markdownCode; }

    virtual void parse();
    virtual void jumpToCurrentAnchor() {}
    virtual bool navigateToLink (const DocLink& link);

    juce::Array<HeaderItem> getHeader() const { return header; }
    juce::String getHeaderValue (const juce::String& key) const;
    juce::Result getParseResult() const { return currentParseResult; }

    void setStyleData (const MarkdownStyleData& s) { styleData = s; }
    const MarkdownStyleData& getStyleData() const noexcept { return styleData; }

    /** The link of the page shown last, and the holder whose database the page belongs to. */
    const DocLink& getLastLink() const noexcept { return lastLink; }
    void setDatabaseHolder (MarkdownDatabaseHolder* h) noexcept { databaseHolder = h; }

    /** Takes ownership; a provider or resolver whose id is listed is deleted
        instead. Kept by descending priority, ties in the order added. */
    void setImageProvider (ImageProvider* provider);
    void setLinkResolver (LinkResolver* resolver);

    /** Deletes every image provider and link resolver. */
    void clearResolvers();

    int getNumImageProviders() const noexcept { return imageProviders.size(); }
    ImageProvider* getImageProvider (int index) const { return imageProviders[index]; }
    int getNumLinkResolvers() const noexcept { return linkResolvers.size(); }
    LinkResolver* getLinkResolver (int index) const { return linkResolvers[index]; }

    /** The first valid image a provider gives, from the highest priority down.
        Links to one image at one width share the image while one holds it,
        and the images held stay within maxPageImagePixels together: one past
        them is left out (a null image), with its reason logged. Release an
        image before resolving its link again, or both count. */
    juce::Image resolveImage (const DocLink& link, float width);

    /** The most pixels a page's images hold together: the most one image has. */
    static constexpr juce::int64 maxPageImagePixels = imageFile::maxPixels;

    /** The first content a resolver gives; empty when none does. */
    juce::String resolveContent (const DocLink& link);

    int getNumElements() const noexcept { return elements.size(); }
    Element* getElement (int index) const { return elements[index]; }

    /** The page as HTML: every element's links resolved, placeholders replaced
        by their export paths. Throws nothing: a link that cannot be resolved
        gives a failed result. */
    juce::Result getHtml (juce::String& html);

    /** "%" gives minus the number before it / 100; "px" the number before it;
        anything else its number. */
    static float parseSizeHint (const juce::String& hint);

    /** A drawing at a width (10 at least), as high as its outline's proportions
        say, centred; a null image for no drawing. */
    static juce::Image renderDrawable (const juce::Drawable* drawable, float width);

    /** The drawing of an SVG text, null for none. Its raster images are left
        out: JUCE's parser decodes them with its own readers, scales them to
        any size the file gives and reads a linked one wherever its path leads. */
    static std::unique_ptr<juce::Drawable> parseSvg (const juce::String& text);

    /** The drawing of a vector image link's file: a PNG, JPEG or GIF image
        through imageFile::decode (with its reason in error when it fails),
        else the file's SVG text; null for neither. */
    static std::unique_ptr<juce::Drawable> createDrawable (const juce::MemoryBlock& bytes, juce::String& error);

    /** A text of an element laid out at a width; a renderer may serve it
        from its layout cache. */
    virtual MarkdownTextFlow layoutText (const juce::AttributedString& text, float width);

    /** The sanitised link text with a leading "/". */
    static juce::String normaliseLinkPath (const juce::String& text);

    /** The HTML of an attributed text; each link takes the counter and increments it. */
    static juce::String inlineTextToHtml (const juce::AttributedString& text, int& linkCounter);

    /** &, <, > and " as HTML entities. */
    static juce::String escapeHtml (const juce::String& text);

    /** The bold font of a style at a height. */
    static juce::Font getBoldFontOf (const MarkdownStyleData& s, float height);

    /** Whether a run font sets italic text (on screen the bold face may stand in). */
    static bool isItalicFont (const juce::Font& f);

    /** Longest text parsed; the rest is dropped. */
    static constexpr int maxTextLength = 1 << 20;

    // State shared with the elements and the block rules.
    juce::OwnedArray<Element> elements;
    juce::String markdownCode;
    bool createFooter = false;
    MarkdownDatabaseHolder* databaseHolder = nullptr;
    juce::Array<HeaderItem> header;
    DocLink lastLink;
    bool isBold = false, isItalic = false, isCode = false;
    juce::Colour currentColour;
    juce::Font currentFont;
    MarkdownStyleData styleData;
    Iterator it;
    juce::Result currentParseResult { juce::Result::fail ("Nothing parsed yet") };
    juce::OwnedArray<ImageProvider> imageProviders;
    juce::AttributedString currentlyParsedBlock;
    juce::Array<HyperLink> currentLinks;
    juce::OwnedArray<LinkResolver> linkResolvers;

    /** The images resolveImage() handed out, by link, width and text colour
        (an icon takes it); each goes once no one else holds it. */
    std::map<std::tuple<juce::String, float, juce::uint32>, juce::Image> heldImages;

    void resetCurrentBlock();
    void parseInlineText();
    void skipMarker();

protected:
    void parseHeader();
    void parseBlock();
    void parseTextBlock();
    void parseHeadline();
    void parseBulletList();
    void parseEnumeration();
    void parseComment();
    void parseCode();
    void parseButton();
    void parseTable();
    ImageElement* parseImage();

private:
    void appendText (const juce::String& s);
    void parseLink();
    void toggleBold();
    void toggleItalic();
    void toggleCode();
    bool isBlockStart (juce::juce_wchar c) const;
    juce::File getLinkRoot() const;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MarkdownParser)
    JUCE_DECLARE_NON_COPYABLE (MarkdownParser)
};

} // namespace taiv

#include "widgets/markdown/MarkdownElements.h"
#include "widgets/markdown/MarkdownRenderer.h"
