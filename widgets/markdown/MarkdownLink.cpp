/*
 * Turns the text of a documentation link into a classified DocLink and gives it back in the forms
 * its users need: addresses, markdown, page content or files on disk. The constructor classifies
 * once, after bringing the text to canonical form through Helpers, and keeps the url, anchor,
 * extra text and, with a usable root, the file. Later calls of toString and toFile work from these
 * fields and may look below another root without changing the link. Lookups go through
 * childBelowRoot, which refuses paths that climb out and matches segments ignoring case. A
 * returned file need not exist, so callers test it before reading.
 */
#include "widgets/markdown/MarkdownLink.h"

#include "core/platform/Platform.h"
#include "core/util/CheckedNumber.h"
#include "core/util/TextRewrite.h"

namespace taiv
{

namespace
{
// The test is case-sensitive, which suffices because the constructor passes a url already in lower
// case: "Photo.PNG" arrives as "/photo.png".
bool endsWithImageExtension (const juce::String& url)
{
    return url.endsWith (".jpg") || url.endsWith (".gif") || url.endsWith (".png");
}

/** The title a page's header gives: the first "keywords" value. */
juce::String titleFromHeader (const juce::String& header)
{
    auto lines = juce::StringArray::fromLines (header);

    for (int i = 0; i < lines.size(); ++i)
    {
        if (! lines[i].trim().startsWith ("keywords:"))
            continue;

        // Two forms give a title: "keywords: Intro" on one line, or "keywords:" with "- Intro" on
        // the line below it.
        if (auto value = lines[i].fromFirstOccurrenceOf (":", false, false).trim(); value.isNotEmpty())
            return value;

        // StringArray gives an empty string for an index past its end, so "keywords:" on the last
        // line needs no check of its own.
        if (auto next = lines[i + 1].trim(); next.startsWith ("-"))
            return next.substring (1).trim();
    }

    return {};
}
} // namespace

//==============================================================================
juce::String DocLink::Helpers::removeNumberingAndBrackets (const juce::String& text)
{
    // Digits and blanks go only at the start of the whole text: "01 Intro.md" gives "Intro.md",
    // while "guide/01 Intro.md" keeps its number.
    return text.replaceCharacter ('\\', '/').trimCharactersAtStart ("01234567890 ").removeCharacters ("()[]");
}

juce::String DocLink::Helpers::toUrlSlug (const juce::String& text)
{
    auto s = text.removeCharacters ("():,;?");

    if (s.endsWithChar ('/'))
        s = s.dropLastCharacters (1);

    return s.replace (".md", "").replaceCharacter (' ', '-').toLowerCase();
}

juce::String DocLink::Helpers::getSanitizedFilename (const juce::String& text)
{
    // A web address can depend on case and on the characters removed below, so it passes
    // unchanged.
    if (text.startsWith ("http"))
        return text;

    return toUrlSlug (removeNumberingAndBrackets (text));
}

juce::String DocLink::Helpers::prettifyName (const juce::String& name)
{
    auto s = name.replaceCharacter ('-', ' ');
    juce::String result;
    bool upper = true;

    for (auto c : s)
    {
        // A letter is raised at the start and after a blank, and the rest is kept as it is:
        // "api-v2" gives "Api V2".
        result << juce::String::charToString (upper ? juce::CharacterFunctions::toUpperCase (c) : c);
        upper = c == ' ';
    }

    return result;
}

juce::File DocLink::Helpers::childBelowRoot (const juce::File& root, const juce::String& relativePath)
{
    if (root == juce::File())
        return {};

    juce::StringArray segments;
    segments.addTokens (relativePath.replaceCharacter ('\\', '/'), "/", "");
    // Without the empty segments "/guide//intro" equals "guide/intro", and an empty path gives the
    // root itself.
    segments.removeEmptyStrings();

    auto f = root;

    for (const auto& s : segments)
    {
        // A link names a page of this folder tree; it never climbs out of it.
        if (s == "..")
            return {};

        if (s == ".")
            continue;

        auto child = f.getChildFile (s);

        // An exact match wins; the folder is searched ignoring case only when there is none. If
        // that finds nothing either, child stays a path that does not exist, and the caller
        // notices it on the returned file.
        if (! child.exists() && f.isDirectory())
        {
            for (const auto& entry : juce::RangedDirectoryIterator (f, false, "*", juce::File::findFilesAndDirectories))
            {
                if (entry.getFile().getFileName().equalsIgnoreCase (s))
                {
                    child = entry.getFile();
                    break;
                }
            }
        }

        f = child;
    }

    // getChildFile takes an absolute path as it stands, so a segment the platform reads as one
    // would leave the root without any "..". This last test catches that.
    return f.isAChildOf (root) || f == root ? f : juce::File();
}

juce::File DocLink::Helpers::resolveBelowRoot (const juce::File& root, const juce::String& url, FolderMode mode)
{
    const auto p = url.startsWithChar ('/') ? url.substring (1) : url;
    const auto c = childBelowRoot (root, p);

    if (c == juce::File())
        return {};

    // A folder wins over a page of the same name: with both "guide" and "guide.md" on disk, the
    // url "/guide" gives the folder or its Readme.md, depending on the mode.
    if (c.isDirectory())
        return mode == FolderMode::FolderItself ? c : childBelowRoot (c, "Readme.md");

    if (c.existsAsFile())
        return c;

    // The page's own file: the last segment with ".md", found ignoring case.
    const auto md = c.withFileExtension (".md");
    // withFileExtension only builds a name, so the new path is looked up once more: "/intro"
    // becomes "intro.md", which then finds an "Intro.md" on disk.
    return childBelowRoot (root, md.getRelativePathFrom (root));
}

//==============================================================================
DocLink::DocLink (const juce::File& r, const juce::String& text)
    : root (r), sourceText (text)
{
    if (text.isEmpty())
        return;

    // Anchors and web addresses are settled first, because the normalising further down lowers
    // case and removes characters, which would change them.
    if (text.startsWithChar ('#'))
    {
        anchor = text;
        type = LocalAnchor;
        return;
    }

    if (text.startsWith ("http"))
    {
        // The colon of the scheme is set apart first, so that the search for the extra text starts
        // behind it: an "https:" address ending in "a.png:50%" gives a url ending in "a.png" and
        // the extra text "50%".
        const int colon = text.indexOfIgnoreCase (":");
        const auto scheme = colon < 0 ? text : text.substring (0, colon + 1);
        const auto rest = text.fromFirstOccurrenceOf (scheme, false, false);
        url = scheme + rest.upToFirstOccurrenceOf (":", false, false);
        extraText = rest.fromFirstOccurrenceOf (":", false, false);
        type = WebAddress;
        return;
    }

    // Taken before the branches below return, so that icons and images keep their size hint too.
    extraText = text.fromFirstOccurrenceOf (":", false, false);

    auto normalise = [] (const juce::String& t)
    {
        auto s = Helpers::getSanitizedFilename (t);
        return s.startsWithChar ('/') ? s : "/" + s;
    };

    url = normalise (text.upToFirstOccurrenceOf (":", false, false));

    if (text.startsWith ("/images/icon_"))
    {
        type = IconRef;
        return;
    }

    anchor = url.fromFirstOccurrenceOf ("#", true, false);
    // A slash before the anchor was not at the end in the first pass, hence the second one:
    // "Guide/#Setup" becomes "/guide/#setup", is cut to "/guide/" and ends as "/guide".
    url = normalise (url.upToFirstOccurrenceOf ("#", false, false));

    const bool hasRoot = root != juce::File() && root.isDirectory();

    // An image is known by its name alone, so it has its type even without a root; the root only
    // adds the file.
    if (text.contains (".svg") || endsWithImageExtension (url))
    {
        type = text.contains (".svg") ? VectorImage : BitmapImage;

        if (hasRoot)
            file = Helpers::resolveBelowRoot (root, url, FolderMode::FolderReadme);

        return;
    }

    if (! hasRoot)
    {
        type = Unresolved;
        return;
    }

    const auto f = Helpers::resolveBelowRoot (root, url, FolderMode::FolderItself);

    if (f == juce::File())
        type = Unresolved;
    else if (f.isDirectory())
    {
        type = PageFolder;
        // A folder fails existsAsFile, so toFile does not take this for a ready page file and
        // resolves it anew.
        file = f;
    }
    else if (! f.existsAsFile())
        type = Unresolved;
    else
    {
        type = PageFile;
        file = Helpers::resolveBelowRoot (root, url, FolderMode::FolderReadme);
    }
}

juce::File DocLink::getRootFor (const juce::File& rootOverride) const
{
    return rootOverride != juce::File() && rootOverride.isDirectory() ? rootOverride : root;
}

juce::String DocLink::readFileContent (const juce::File& rootOverride) const
{
    if (type == WebAddress || type == IconRef || type == NoLink || type == LocalAnchor)
        return {};

    const auto f = toFile (MarkdownSource, rootOverride);

    if (! f.existsAsFile())
        return {};

    // toString searches the content for "---\n", which depends on the line ends being plain line
    // feeds.
    return textRewrite::withLineFeeds (platform::loadFileAsStringOrEmpty (f));
}

juce::String DocLink::toString (Format format, const juce::File& rootOverride) const
{
    switch (format)
    {
        // The extra text gets its ":" back, so that the result can be classified again, as
        // withRoot does.
        case Complete:      return url + anchor + (extraText.isNotEmpty() ? ":" + extraText : juce::String());
        case PathAndAnchor: return url + anchor;
        case LastSegment:   return url.containsChar ('/') ? url.fromLastOccurrenceOf ("/", false, false) : url;
        case PathOnly:      return url;
        case PathAfterHost: return juce::URL (url).getSubPath();
        case Anchor:        return anchor;
        case AnchorName:    return anchor.substring (1);
        case HtmlPath:
        {
            if (type == WebAddress)
                return url;

            auto s = url;

            // A page "/guide/intro" with the anchor "#setup" gives "guide/intro.html#setup", and a
            // folder "/guide" gives "guide/index.html"; the leading slash is dropped so that the
            // address is relative.
            if (type == IconRef)
                s << ".png";
            else if (type == PageFolder)
                s << "/index.html";
            else if (type == PageFile)
                s << ".html";

            if (anchor.isNotEmpty() && anchor != "#")
                s << anchor;

            return s.substring (1);
        }
        case MarkdownLinkText:
        case MarkdownImageText:
        {
            // This reads the page's file to find its title, so it costs a file access per call.
            // Without a file or keywords, the last path segment serves as the title.
            auto title = titleFromHeader (toString (FileHeader, rootOverride));

            if (title.isEmpty())
                title = titleFromPath();

            return juce::String (format == MarkdownImageText ? "!" : "") + "[" + title + "](" + toString (PathAndAnchor) + ")";
        }
        case IconName:      return url.contains ("/images/icon_") ? url.fromFirstOccurrenceOf ("/images/icon_", false, false) : juce::String();
        case FileContent:   return readFileContent (rootOverride);
        case FileBody:
        {
            const auto content = readFileContent (rootOverride);
            return content.contains ("---\n") ? content.fromLastOccurrenceOf ("---\n", false, false) : content;
        }
        case FileHeader:
        {
            const auto content = readFileContent (rootOverride);

            if (! content.contains ("---"))
                return {};

            return content.contains ("---\n") ? content.upToLastOccurrenceOf ("---\n", true, false) : content;
        }
        default: break;
    }

    return {};
}

juce::File DocLink::toFile (FileKind kind, const juce::File& rootOverride) const
{
    // An override that names the link's own root gets the file the constructor found. The default
    // empty override does not match here and goes on to the lookup by kind.
    if (file.existsAsFile() && rootOverride.getFullPathName().equalsIgnoreCase (root.getFullPathName()))
        return file;

    const auto r = getRootFor (rootOverride);

    if (r == juce::File())
        return {};

    switch (kind)
    {
        case HtmlExport:
            // The anchor is a place within the page and no part of the file name, so it is cut off
            // first.
            return Helpers::childBelowRoot (r, toString (HtmlPath).upToFirstOccurrenceOf ("#", false, false));
        case MarkdownSource:
        {
            const auto f = Helpers::resolveBelowRoot (r, url, FolderMode::FolderReadme);

            if (f.existsAsFile())
                return f;

            if (const auto folder = Helpers::resolveBelowRoot (r, url, FolderMode::FolderItself); folder.isDirectory())
                return folder.getChildFile ("Readme.md");

            return f;
        }
        case PlainPath:
            return Helpers::childBelowRoot (r, url.substring (1));
        case ImageSource:
        {
            auto p = url.startsWithChar ('/') ? url.substring (1) : url;

            if (type == IconRef)
                p << ".png";

            return Helpers::childBelowRoot (r, p);
        }
        default: break;
    }

    return {};
}

DocLink DocLink::withAnchor (const juce::String& newAnchor) const
{
    auto copy = *this;
    // Both "setup" and "#setup" are stored as "#setup", and an empty text removes the anchor.
    copy.anchor = newAnchor.isEmpty() || newAnchor.startsWithChar ('#') ? newAnchor : "#" + newAnchor;
    return copy;
}

DocLink DocLink::withRoot (const juce::File& newRoot) const
{
    // The new link is made from text, which does not hold the note, so the note is copied
    // separately.
    DocLink l (newRoot, toString (Complete));
    l.note = note;
    return l;
}

bool DocLink::isBelow (const DocLink& folder) const
{
    // Without a root a folder link stays unresolved, so that type has to count as a possible
    // folder as well.
    if (folder.type != PageFolder && folder.type != Unresolved)
        return false;

    return url.startsWith (folder.url);
}

bool DocLink::fileExists (const juce::File& rootOverride) const
{
    if (type == WebAddress || type == IconRef)
        return false;

    return toFile (MarkdownSource, rootOverride).existsAsFile();
}

juce::String DocLink::titleFromPath() const
{
    return Helpers::prettifyName (toString (LastSegment));
}

DocLink::LinkType DocLink::linkTypeFromVar (const juce::var& stored, LinkType fallback)
{
    const auto n = checkedInt (stored, -1);

    // The enum has no type numbered 1, so a stored 1 gives the fallback, as do negative numbers
    // and those above VectorImage, which is 9.
    if (n == NoLink || (n >= Unresolved && n <= VectorImage))
        return (LinkType) n;

    return fallback;
}

} // namespace taiv
