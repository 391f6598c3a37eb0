#pragma once

#include <juce_core/juce_core.h>

namespace taiv
{

/** A link of the documentation: a text from a markdown page (or typed, or made
    by code) classified once into a type, split into url, anchor and the extra
    text after the first ":", and, with a root folder, resolved to its file.
    Urls are canonical: lower case, "-" for blanks, no ".md", a leading "/".
    A link never leaves its root: a path that climbs out is unresolved. */
class DocLink
{
public:
    /** The numbers are stored in the documentation database: keep them. */
    enum LinkType
    {
        NoLink = 0,
        Unresolved = 2,
        PageFile,
        PageFolder,
        LocalAnchor,
        WebAddress,
        IconRef,
        BitmapImage,
        VectorImage
    };

    enum Format
    {
        Complete = 0,
        PathAndAnchor,
        LastSegment,
        PathOnly,
        PathAfterHost,
        Anchor,
        AnchorName,
        HtmlPath,
        MarkdownLinkText,
        MarkdownImageText,
        IconName,
        FileContent,
        FileBody,
        FileHeader
    };

    enum FileKind
    {
        HtmlExport = 0,
        MarkdownSource,
        PlainPath,
        ImageSource
    };

    enum class FolderMode
    {
        FolderItself,
        FolderReadme
    };

    DocLink() = default;
    DocLink (const juce::File& root, const juce::String& text);

    juce::String toString (Format format = PathOnly, const juce::File& rootOverride = {}) const;
    juce::File toFile (FileKind kind, const juce::File& rootOverride = {}) const;

    DocLink withAnchor (const juce::String& newAnchor) const;

    /** The link below another root, classified again from its full text. */
    DocLink withRoot (const juce::File& newRoot) const;

    /** Whether the url lies below a folder link (a folder or an unresolved link). */
    bool isBelow (const DocLink& folder) const;
    bool fileExists (const juce::File& rootOverride = {}) const;
    juce::String titleFromPath() const;

    LinkType getType() const noexcept { return type; }
    bool isValid() const noexcept { return type != NoLink; }
    bool isEmpty() const noexcept { return type == NoLink; }

    const juce::File& getRoot() const noexcept { return root; }
    const juce::File& getFile() const noexcept { return file; }
    const juce::String& getSourceText() const noexcept { return sourceText; }
    const juce::String& getAnchor() const noexcept { return anchor; }
    const juce::String& getExtraText() const noexcept { return extraText; }

    /** The extra text of an image link is its size (":50%", ":300px", ":120"). */
    const juce::String& getSizeHint() const noexcept { return extraText; }
    void setExtraText (const juce::String& t) { extraText = t; }

    /** The type the database recorded for the link. */
    void setType (LinkType t) noexcept { type = t; }

    /** A stored "LinkType" number as a type; the fallback for a number no type
        has (or none). */
    static LinkType linkTypeFromVar (const juce::var& stored, LinkType fallback);

    juce::String note;

    struct Helpers
    {
        /** The canonical, file-name safe form of a link text; web addresses stay. */
        static juce::String getSanitizedFilename (const juce::String& text);
        static juce::String removeNumberingAndBrackets (const juce::String& text);
        static juce::String toUrlSlug (const juce::String& text);

        /** "getting-started" gives "Getting Started". */
        static juce::String prettifyName (const juce::String& name);

        /** The file below root that a url names, segments matched ignoring case
            (urls are lower case, the file system may not be). A url that would
            leave the root gives an empty file. */
        static juce::File resolveBelowRoot (const juce::File& root, const juce::String& url, FolderMode mode);

        /** The child of root at the relative path, or an empty file when the path climbs out. */
        static juce::File childBelowRoot (const juce::File& root, const juce::String& relativePath);
    };

    bool operator== (const DocLink& other) const { return toString (Complete) == other.toString (Complete); }
    bool operator!= (const DocLink& other) const { return ! (*this == other); }

private:
    juce::File getRootFor (const juce::File& rootOverride) const;
    juce::String readFileContent (const juce::File& rootOverride) const;

    juce::File root;
    LinkType type = NoLink;
    juce::String sourceText, url, anchor, extraText;
    juce::File file;
};

} // namespace taiv
