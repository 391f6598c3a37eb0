/*
 * Parses markdown into a list of page elements, finds the images and linked pages they need, and
 * writes them as HTML. setMarkdownText loads the iterator and calls parse, which reads block after
 * block; the block functions share the current font, colour, text block and link list, which must
 * be reset before a new block's inline text is read. Syntax errors are thrown as juce::String and
 * end in currentParseResult. Image providers and link resolvers are owned lists ordered by
 * priority, where the first usable answer wins. Web images are fetched on a worker thread into a
 * local folder and are found there when asked for again.
 */
#include "widgets/markdown/MarkdownParser.h"

#include "core/ids/Typefaces.h"
#include "core/platform/Platform.h"
#include "core/util/CheckedNumber.h"
#include "core/util/Utf8.h"

#include "core/util/TextRewrite.h"
#include "widgets/PathFactory.h"
#include "widgets/markdown/MarkdownDatabaseHolder.h"
#include "core/util/ImageFileHeader.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <set>
#include <string_view>
#include <vector>

namespace taiv
{

namespace
{
/** Characters read one at a time, made into text once: a juce::String grows
    by the bytes of each append and copies itself, so a long text appended
    character by character would take quadratic time. */
struct TextCollector
{
    TextCollector& operator<< (juce::juce_wchar c)
    {
        chars.push_back (c);
        return *this;
    }

    // Widens byte by byte, so the text must be plain ASCII; a multi-byte UTF-8 character would
    // become several wrong ones.
    TextCollector& operator<< (const char* ascii)
    {
        while (*ascii != 0)
            chars.push_back ((juce::juce_wchar) *ascii++);

        return *this;
    }

    bool isNotEmpty() const noexcept { return ! chars.empty(); }
    void clear() noexcept { chars.clear(); }

    juce::String toString() const
    {
        // The vector has no terminating zero, so the number of characters is passed along, and an
        // empty vector, whose data may be null, is not read at all.
        return chars.empty() ? juce::String() : juce::String (juce::CharPointer_UTF32 (chars.data()), chars.size());
    }

    std::vector<juce::juce_wchar> chars;
};
} // namespace

namespace
{
// Used for the text of headlines and also for link labels in parseLink.
constexpr juce::uint32 headlineTextColour = 0xff90ffb1;

/** An element's HTML with each placeholder "{LINKi}" for one of its links as
    that link's address, in one pass: a replace per link went over the whole
    text again for each. A placeholder for no link stays as it is. */
juce::String withLinkAddresses (const juce::String& html, const juce::StringArray& addresses)
{
    if (addresses.isEmpty())
        return html;

    static constexpr std::string_view open = "{LINK";
    // A view into the bytes of html, which therefore has to stay unchanged until the last write
    // below.
    const std::string_view all (html.toRawUTF8(), html.getNumBytesAsUTF8());
    juce::MemoryOutputStream out (all.size() + 64);
    size_t done = 0;

    for (auto at = all.find (open); at != std::string_view::npos; at = all.find (open, at + 1))
    {
        if (at < done)
            continue;

        // The counter writes no leading zero, and the index is below the count.
        auto end = at + open.size();
        long index = 0;

        // Nine digits at most keep the number within a long and within the int it is cast to
        // below.
        while (end < all.size() && end - at - open.size() < 9 && all[end] >= '0' && all[end] <= '9')
            index = index * 10 + (all[end++] - '0');

        const auto digits = end - at - open.size();

        // What inlineTextToHtml would not have written is left as text: "{LINK}" without a number,
        // "{LINK01}" with a leading zero, "{LINK7" without its brace, or an index past the last
        // address.
        if (digits == 0 || (digits > 1 && all[at + open.size()] == '0') || end >= all.size() || all[end] != '}'
            || index >= addresses.size())
            continue;

        // For "x{LINK1}y" this writes "x" and then address 1, and done moves to 8, the place of
        // "y". Inserted addresses are not searched again, so one that holds "{LINK0}" itself stays
        // as it is.
        out.write (all.data() + done, at - done);
        out << addresses[(int) index];
        done = end + 1;
    }

    out.write (all.data() + done, all.size() - done);
    return out.toUTF8();
}

/** Marks a run font as italic where the bold face stands in for it on screen,
    so the export still writes <i>; too small to move a glyph visibly. */
constexpr float italicMarkerKerning = 1.0e-4f;

juce::Font codeFont (float height)
{
    return Typefaces::getMonospaceFont (height);
}

// Compares whole words ignoring case, so "Bold Italic" has the word "Bold" but "Semibold" has not.
bool styleHasWord (const juce::Font& f, const char* word)
{
    juce::StringArray words;
    words.addTokens (f.getTypefaceStyle(), " ", "");
    return words.contains (word, true);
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
juce::Image MarkdownParser::ImageProvider::getImage (const DocLink& link, float width)
{
    juce::ignoreUnused (link);

    // Written as a negated comparison so that a NaN width is turned away together with zero and
    // negative ones.
    if (! (width > 0.0f))
        return {};

    juce::Image image (juce::Image::ARGB, checkedInt (width, 1, 1, 16384), 40, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colours::grey);
    g.setColour (juce::Colours::black);
    g.drawRect (image.getBounds(), 1);
    g.setFont (Typefaces::getBoldFont (14.0f));
    g.drawText ("Empty", image.getBounds(), juce::Justification::centred, true);
    return image;
}

float MarkdownParser::ImageProvider::getMaxWidthFromLink (const DocLink& link, float width)
{
    const auto extra = link.getExtraText();

    if (extra.isEmpty())
        return width;

    // A percentage only narrows: 200 % of the column is still the column.
    const auto hint = parseSizeHint (extra);
    // parseSizeHint gives pixels as a positive number and percentages as a negative fraction. In a
    // column of 600, "300px" gives 300 and "50%" gives -0.5 and so 300 as well; "900px" stays at
    // 600.
    return hint > 0.0f ? juce::jmin (width, hint) : juce::jmin (-hint * width, width);
}

juce::Image MarkdownParser::renderDrawable (const juce::Drawable* drawable, float width)
{
    if (drawable == nullptr)
        return {};

    // Never narrower than 10 pixels, even asked at 0; the drawing's bounds
    // are any number the file holds: clamped before they become ints.
    const auto bounds = drawable->getOutlineAsPath().getBounds();
    const auto w = checkedInt (juce::jmax (width, 10.0f), 10, 10, 8192);
    // A drawing of 200 by 100 asked at width 400 has the ratio 0.5 and becomes 400 by 200. One
    // without any width would divide by zero and is treated as square.
    const auto ratio = bounds.getWidth() > 0.0f ? bounds.getHeight() / bounds.getWidth() : 1.0f;
    juce::Image image (juce::Image::ARGB, w, checkedInt ((float) w * ratio, 1, 1, 8192), true);
    juce::Graphics g (image);
    // The placement keeps the drawing's proportions, so an image whose height was limited shows it
    // smaller and centred, not distorted.
    drawable->drawWithin (g, image.getBounds().toFloat(), juce::RectanglePlacement::centred, 1.0f);
    return image;
}

namespace
{
/** JUCE's SVG parser reads an element named "image" as a raster image, here
    or where a use of it points; every element of that name goes (in any
    namespace or case), with what it holds. */
void removeRasterImages (juce::XmlElement& e)
{
    for (auto* child = e.getFirstChildElement(); child != nullptr;)
    {
        // The next sibling is taken before the removal, since removeChildElement deletes the child
        // and its link to the next one with it.
        auto* next = child->getNextElement();

        if (child->getTagNameWithoutNamespace().equalsIgnoreCase ("image"))
            e.removeChildElement (child, true);
        else
            removeRasterImages (*child);

        child = next;
    }
}

/** The most other uses a use's link may lead through to what it draws.
    JUCE's parser follows each link in a recursion of its own, as deep as the
    element it looks for lies, so a long chain overflows the stack as a loop
    does; a drawing's use names what it draws, rarely another use. */
constexpr int maxUseLinks = 8;

bool isUse (const juce::XmlElement& e)
{
    // The parser takes "use" without its namespace, and in any case where it draws text.
    return e.getTagNameWithoutNamespace().equalsIgnoreCase ("use");
}

/** The element a use names, found as JUCE's parser finds it: the first
    below the document's root, in document order, with that id that is no
    "defs"; null for none. */
struct ElementsById
{
    explicit ElementsById (juce::XmlElement& root) { add (root); }

    // Visits an element before its own children and then its siblings, which is document order.
    // The root's own id is not recorded.
    void add (juce::XmlElement& e)
    {
        for (auto* child : e.getChildIterator())
        {
            // emplace keeps the entry that is already there, so for a duplicate id the first
            // element in the document counts.
            if (child->hasAttribute ("id") && ! child->getTagName().equalsIgnoreCase ("defs"))
                first.emplace (child->getStringAttribute ("id"), child);

            add (*child);
        }
    }

    juce::XmlElement* linkOf (const juce::XmlElement& use) const
    {
        const auto link = use.getStringAttribute ("xlink:href");

        // Only a link within the document, "#" followed by at least one character, can name an
        // element here.
        if (! link.startsWithChar ('#') || link.length() < 2)
            return nullptr;

        const auto found = first.find (link.substring (1));
        return found != first.end() ? found->second : nullptr;
    }

    // The pointers belong to the document, so this map is valid only while no element is removed
    // from it.
    std::map<juce::String, juce::XmlElement*> first;
};

void findUses (juce::XmlElement& e, std::vector<juce::XmlElement*>& uses)
{
    for (auto* child : e.getChildIterator())
    {
        if (isUse (*child))
            uses.push_back (child);

        findUses (*child, uses);
    }
}

/** Elements inside a clip path are drawn with no clip of their own: JUCE's
    parser gives an element the clip of any element around it, and one inside
    a clip path that names it (or names one that leads back) applies it again
    within itself until the stack overflows. The clip path's own shapes are
    never clipped by it, so no drawing loses anything. */
void unclipInsideClipPaths (juce::XmlElement& e, bool inside)
{
    for (auto* child : e.getChildIterator())
    {
        // Text nodes carry no attributes and are passed over. Setting "none" replaces a clip the
        // element may already name.
        if (inside && ! child->isTextElement())
            child->setAttribute ("clip-path", "none");

        // The clip path element itself is handled with the state of its surroundings; only what
        // lies within it counts as inside.
        unclipInsideClipPaths (*child, inside || child->getTagNameWithoutNamespace().equalsIgnoreCase ("clipPath"));
    }
}

/** Every use whose links lead back to one it passed, or through more than
    maxUseLinks others, loses its link and so draws nothing; it keeps its place, so
    every other link finds what it found before. */
void cutUsesThatLeadBack (juce::XmlElement& root)
{
    const ElementsById ids (root);
    // Uses are collected first and cut after all of them are checked. Cutting at once would
    // shorten the chains of those still to come, and the result would depend on their order.
    std::vector<juce::XmlElement*> uses, endless;
    findUses (root, uses);

    for (auto* use : uses)
    {
        std::vector<const juce::XmlElement*> passed { use };

        for (auto* next = ids.linkOf (*use); next != nullptr && isUse (*next); next = ids.linkOf (*next))
        {
            // The list starts with the use itself, so it holds nine entries after eight links to
            // other uses, and a ninth link is one too many. For a loop, a use A naming B that
            // names A is caught when A turns up again; B is caught in its own turn.
            if (std::find (passed.begin(), passed.end(), next) != passed.end() || (int) passed.size() > maxUseLinks)
            {
                endless.push_back (use);
                break;
            }

            passed.push_back (next);
        }
    }

    // JUCE's parser reads the first of attributes of one name.
    for (auto* use : endless)
        while (use->hasAttribute ("xlink:href"))
            use->removeAttribute ("xlink:href");
}
} // namespace

std::unique_ptr<juce::Drawable> MarkdownParser::parseSvg (const juce::String& text)
{
    // A byte order mark is no text of the document.
    auto xml = utf8::parseXml (text.startsWithChar ((juce::juce_wchar) 0xfeff) ? text.substring (1) : text);

    // Text that does not parse, or whose root is not an svg element, gives no drawable.
    if (xml == nullptr || ! xml->hasTagNameIgnoringNamespace ("svg"))
        return {};

    // These three steps must come before createFromSVG, which would otherwise meet the raster
    // images and endless references. Images go first, so that the ids collected in
    // cutUsesThatLeadBack are those of elements that remain.
    removeRasterImages (*xml);
    unclipInsideClipPaths (*xml, false);
    cutUsesThatLeadBack (*xml);
    return juce::Drawable::createFromSVG (*xml);
}

std::unique_ptr<juce::Drawable> MarkdownParser::createDrawable (const juce::MemoryBlock& bytes, juce::String& error)
{
    // Cleared first, so a text after the call comes from this call. Only the raster decoder is
    // given the error to fill; bytes that are neither a raster image nor SVG give null with an
    // empty error.
    error = {};
    juce::MemoryInputStream in (bytes, false);
    imageFile::Header header;

    // What JUCE's image readers would take is theirs to read, through the check.
    juce::ignoreUnused (imageFile::readHeader (in, header));

    // A format found in the header means a raster image; anything else is tried as SVG text.
    if (header.format != nullptr)
    {
        auto image = imageFile::decode (bytes.getData(), bytes.getSize(), error);

        if (! image.isValid())
            return {};

        return std::make_unique<juce::DrawableImage> (image);
    }

    juce::String text;

    if (! utf8::toString (bytes.getData(), bytes.getSize(), text))
        return {};

    return parseSvg (text);
}

std::function<void (const juce::URL&)>& MarkdownParser::DefaultLinkResolver::getBrowserLauncher()
{
    // One launcher for the whole process, returned by reference so that it can be replaced. An
    // empty function opens nothing, since linkWasClicked tests it before the call.
    static std::function<void (const juce::URL&)> launcher = [] (const juce::URL& u) { u.launchInDefaultBrowser(); };
    return launcher;
}

bool MarkdownParser::DefaultLinkResolver::linkWasClicked (const DocLink& link)
{
    if (link.getType() == DocLink::LocalAnchor)
    {
        parser->navigateToLink (link);
        return false;
    }

    if (link.getType() == DocLink::WebAddress)
    {
        // Only addresses a browser should open; never a local path or a script.
        const auto address = link.toString (DocLink::PathAndAnchor);

        if (address.startsWith ("https://") || address.startsWith ("http://"))
            if (auto& launch = getBrowserLauncher())
                launch (juce::URL (address));

        // Handled even when nothing was opened: navigateToLink stops at true, so a web address
        // does not replace the page with content.
        return true;
    }

    return false;
}

juce::String MarkdownParser::FileLinkResolver::getContent (const DocLink& link)
{
    if (link.getType() == DocLink::WebAddress || link.getType() == DocLink::IconRef)
        return {};

    // Resolved against this root: a link never reads outside of it.
    const DocLink below (root, link.toString (DocLink::PathAndAnchor));
    return below.toString (DocLink::FileContent);
}

juce::String MarkdownParser::FolderTocCreator::getContent (const DocLink& link)
{
    if (link.getType() != DocLink::PageFolder)
        return {};

    const DocLink below (root, link.toString (DocLink::PathAndAnchor));

    // A Readme of the folder takes the place of the generated list. Its line ends are left as
    // read, since setMarkdownText converts them.
    if (const auto readme = below.toFile (DocLink::MarkdownSource); readme.existsAsFile())
        return platform::loadFileAsStringOrEmpty (readme);

    const auto folder = DocLink::Helpers::resolveBelowRoot (root, below.toString (DocLink::PathOnly), DocLink::FolderMode::FolderItself);

    if (! folder.isDirectory())
        return {};

    // The two blanks before the line feed are markup: parseInlineText turns them into a line
    // break, and without them the links added below would run together in one paragraph.
    juce::String page ("## Content of " + below.titleFromPath() + "  \n");
    auto children = folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*");

    // findChildFiles promises no order, so the children are sorted by path, ignoring case, to give
    // the same page each time.
    std::sort (children.begin(), children.end(), [] (const juce::File& a, const juce::File& b)
    {
        return a.getFullPathName().compareIgnoreCase (b.getFullPathName()) < 0;
    });

    for (const auto& c : children)
    {
        // Symbolic links are passed over because their targets may lie outside the root.
        if (c.getFileNameWithoutExtension().toLowerCase() == "readme" || c.isSymbolicLink())
            continue;

        // The link text is asked from the child's own page, so a list of many pages opens many
        // files for their titles.
        page << DocLink (below.getRoot(), c.getRelativePathFrom (root)).toString (DocLink::MarkdownLinkText) << "  \n";
    }

    return page;
}

namespace
{
struct PathFactories
{
    // Guards the list, which all parsers in the process share.
    std::mutex lock;
    std::vector<std::unique_ptr<PathFactory>> factories;
};

PathFactories& getPathFactories()
{
    // Built on first use, so factories may be added before this file's other statics would be
    // ready.
    static PathFactories f;
    return f;
}
} // namespace

void MarkdownParser::GlobalPathProvider::addFactory (std::unique_ptr<PathFactory> factory)
{
    auto& f = getPathFactories();
    const std::lock_guard<std::mutex> sl (f.lock);
    f.factories.push_back (std::move (factory));
}

void MarkdownParser::GlobalPathProvider::clearFactories()
{
    auto& f = getPathFactories();
    const std::lock_guard<std::mutex> sl (f.lock);
    f.factories.clear();
}

juce::Image MarkdownParser::GlobalPathProvider::getImage (const DocLink& link, float width)
{
    if (link.getType() != DocLink::IconRef)
        return {};

    width = getMaxWidthFromLink (link, width);
    const auto name = link.toString (DocLink::IconName);
    juce::Path path;

    {
        auto& f = getPathFactories();
        const std::lock_guard<std::mutex> sl (f.lock);

        // Factories are asked in the order they were added, and the first path that is not empty
        // wins. The lock is held during createPath and is not recursive, so a factory must not add
        // or clear factories from there.
        for (auto& factory : f.factories)
        {
            path = factory->createPath (name);

            if (! path.isEmpty())
                break;
        }
    }

    if (path.isEmpty())
        return {};

    // The icon is a square of this side; the path is scaled into it with its proportions kept.
    const auto s = checkedInt (width, 10, 10, 4096);
    path.scaleToFit (0.0f, 0.0f, (float) s, (float) s, true);
    juce::Image image (juce::Image::ARGB, s, s, true);
    juce::Graphics g (image);
    // The icon takes the parser's text colour, which is why resolveImage keeps that colour in its
    // key. A provider without a parser draws in white.
    g.setColour (parent != nullptr ? juce::Colour (parent->styleData.textColour) : juce::Colours::white);
    g.fillPath (path);
    return image;
}

juce::Image MarkdownParser::FileBasedImageProvider::getImage (const DocLink& link, float width)
{
    const auto type = link.getType();

    // Icons are drawn from paths, not read from this folder.
    if (type != DocLink::BitmapImage && type != DocLink::VectorImage)
        return {};

    const DocLink below (root, link.getSourceText());
    const auto f = below.toFile (DocLink::ImageSource);

    juce::MemoryBlock bytes;

    // Files above 64 MiB are not read, and a missing file gives no image rather than an error.
    if (! f.existsAsFile() || platform::readRegularFile (f, 64 * 1024 * 1024, bytes).failed())
        return {};

    width = getMaxWidthFromLink (link, width);

    juce::String error;
    // Captures error by reference, so it reports what the decoder wrote by the time it is called;
    // an empty error logs nothing.
    const auto logError = [&link, &error]
    {
        if (error.isNotEmpty())
            juce::Logger::writeToLog ("The image of " + link.toString (DocLink::PathAndAnchor).quoted() + " " + error);
    };

    // A vector drawing is rendered at the wanted width directly, so it needs no rescaling and may
    // also grow, unlike the bitmaps below.
    if (type == DocLink::VectorImage)
    {
        const auto drawable = createDrawable (bytes, error);
        logError();
        return renderDrawable (drawable.get(), width);
    }

    if (! (width > 0.0f))
        return {};

    auto image = imageFile::decode (bytes.getData(), bytes.getSize(), error);
    logError();

    // A bitmap narrower than asked is returned in its own size: images are made smaller, not
    // larger.
    if (! image.isValid() || image.getWidth() < checkedInt (width, 0, 0, 16384))
        return image;

    const auto w = juce::jmax (10, checkedInt (width, 10, 10, 16384));
    // The height follows the width: an image of 1200 by 800 asked at 600 becomes 600 by 400.
    // Neither side goes below 10 pixels.
    return image.rescaled (w, juce::jmax (10, checkedInt ((float) image.getHeight() * (float) w / (float) image.getWidth(), 10, 10, 16384)));
}

//==============================================================================
namespace
{
/** The fetches of web images: one worker, each address at most once at a time. */
struct ImageFetches
{
    // A single worker means that fetches run one after the other.
    juce::ThreadPool pool { 1 };
    std::mutex lock;
    // Holds the full paths of the local files being fetched. It is used by the calling thread and
    // the worker, so it is touched only under the lock.
    std::set<juce::String> pending;
};

ImageFetches& getImageFetches()
{
    static ImageFetches fetches;
    return fetches;
}
} // namespace

MarkdownParser::URLImageProvider::URLImageProvider (const juce::File& folder, MarkdownParser* p)
    : ImageProvider (p), downloadFolder (folder)
{
}

MarkdownParser::URLImageProvider::Fetcher& MarkdownParser::URLImageProvider::getFetcher()
{
    // Kept in a static that is returned by reference, so another way of fetching can be put in its
    // place. It reports success as true and must not deliver more than maxBytes.
    static Fetcher fetcher = [] (const juce::URL& url, juce::MemoryBlock& data, size_t maxBytes)
    {
        int status = 0;
        auto stream = url.createInputStream (juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                                                 .withConnectionTimeoutMs (5000)
                                                 .withStatusCode (&status)
                                                 .withNumRedirectsToFollow (3));

        // The status stays 0 when none was reported, which counts as usable; 400 and above is an
        // error page, not the image.
        if (stream == nullptr || status >= 400)
            return false;

        juce::MemoryOutputStream out (data, false);
        char buffer[8192];

        while (! stream->isExhausted())
        {
            const auto n = stream->read (buffer, (int) sizeof (buffer));

            if (n <= 0)
                break;

            // Checked before the write, so the block does not grow past maxBytes even when the
            // server sends more than it should.
            if (out.getDataSize() + (size_t) n > maxBytes)
                return false;

            out.write (buffer, (size_t) n);
        }

        // Trims the block to the bytes written, since the stream enlarges it in bigger steps.
        out.flush();
        // The loop also ends when a read gives nothing. Unless the stream is at its end by then,
        // the data is cut short and counts as a failure.
        return stream->isExhausted();
    };

    return fetcher;
}

bool MarkdownParser::URLImageProvider::waitForPendingFetches (int timeoutMs)
{
    auto& fetches = getImageFetches();
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    // getNumJobs counts the running job as well as the waiting ones, so 0 means that nothing is
    // still writing.
    while (fetches.pool.getNumJobs() > 0)
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;

        juce::Thread::yield();
    }

    return true;
}

juce::File MarkdownParser::URLImageProvider::getLocalFile (const juce::String& address) const
{
    // Only https addresses have a local file, so others are neither fetched nor shown.
    if (! address.startsWith ("https://"))
        return {};

    const juce::URL url (address);
    const auto host = url.getDomain().toLowerCase();

    // The host becomes a folder name, so it may hold only letters, digits, dots and hyphens. The
    // test for a leading dot rules out "..".
    if (host.isEmpty() || ! host.containsOnly ("abcdefghijklmnopqrstuvwxyz0123456789.-") || host.startsWithChar ('.'))
        return {};

    // Query and anchor are not part of the file name: "img/a.png?v=2" is kept as "img/a.png" in
    // the folder of its host.
    auto path = url.getSubPath().upToFirstOccurrenceOf ("?", false, false).upToFirstOccurrenceOf ("#", false, false);

    if (path.isEmpty())
        return {};

    // childBelowRoot gives an empty file for a path with "..", so an address cannot name a place
    // outside the download folder.
    return DocLink::Helpers::childBelowRoot (downloadFolder, host + "/" + path);
}

juce::Image MarkdownParser::URLImageProvider::getImage (const DocLink& link, float width)
{
    if (link.getType() != DocLink::WebAddress || width <= 0.0f)
        return {};

    const auto address = link.toString (DocLink::PathAndAnchor);
    const auto file = getLocalFile (address);

    // An empty file means an address that is not accepted, and the download folder itself cannot
    // be an image.
    if (file == juce::File() || file == downloadFolder)
        return {};

    if (file.existsAsFile())
    {
        juce::MemoryBlock bytes;

        if (platform::readRegularFile (file, (juce::int64) maxImageBytes, bytes).failed())
            return {};

        juce::String error;
        auto image = imageFile::decode (bytes.getData(), bytes.getSize(), error);

        if (error.isNotEmpty())
            juce::Logger::writeToLog (file.getFullPathName().quoted() + " " + error);

        if (! image.isValid() || (float) image.getWidth() < width)
            return image;

        const auto w = juce::jmax (10, (int) width);
        return image.rescaled (w, juce::jmax (10, (int) ((float) image.getHeight() * (float) w / (float) image.getWidth())));
    }

    auto& fetches = getImageFetches();

    {
        const std::lock_guard<std::mutex> sl (fetches.lock);

        // insert reports false when the file is already being fetched, so repeated painting does
        // not queue the same address again.
        if (! fetches.pending.insert (file.getFullPathName()).second)
            return {};
    }

    // The job copies the address and the file and does not capture the provider, which may be
    // deleted before the worker gets here.
    fetches.pool.addJob ([address, file]
    {
        juce::MemoryBlock data;
        const auto fetcher = getFetcher();
        bool ok = fetcher != nullptr && fetcher (juce::URL (address), data, maxImageBytes);

        // Only a whole, decodable picture becomes the file: a failed fetch leaves nothing.
        if (ok)
        {
            // The decode is a test only; its image is dropped and the original bytes are stored.
            juce::String error;
            ok = imageFile::decode (data.getData(), data.getSize(), error).isValid();

            if (! ok)
                juce::Logger::writeToLog ("The image at " + address.quoted() + " " + error);
        }

        if (ok && file.getParentDirectory().createDirectory())
        {
            // Written under another name and then moved, because getImage takes an existing file
            // as complete and could otherwise read half of it.
            const auto part = file.getSiblingFile (file.getFileName() + ".part");

            if (part.replaceWithData (data.getData(), data.getSize()) && ! part.moveFileTo (file))
                part.deleteFile();
        }

        // Reached after success and failure alike. Without it a failed address would stay pending
        // and could not be tried again.
        auto& f = getImageFetches();
        const std::lock_guard<std::mutex> sl (f.lock);
        f.pending.erase (file.getFullPathName());
    });

    // The first request gives an empty image; a later one finds the file once the job has stored
    // it.
    return {};
}

//==============================================================================
void MarkdownParser::Iterator::reset (const juce::String& t)
{
    chars.clear();
    // The text is kept as one entry per character, so that looking ahead and going back are plain
    // index steps, which a UTF-8 string cannot offer.
    chars.reserve ((size_t) t.length());

    for (auto c : t)
        chars.push_back (c);

    position = 0;
    line = 0;
}

juce::juce_wchar MarkdownParser::Iterator::consume()
{
    // Reading past the end gives 0 and does not move, so loops over the text must test isAtEnd
    // themselves.
    if (isAtEnd())
        return 0;

    const auto c = chars[position++];

    if (c == '\n')
        ++line;

    return c;
}

void MarkdownParser::Iterator::advance (int numCharacters)
{
    while (numCharacters-- > 0 && ! isAtEnd())
        consume();
}

void MarkdownParser::Iterator::match (juce::juce_wchar expected)
{
    // The end of the text satisfies any expectation, so a last line without its line feed is no
    // error.
    if (isAtEnd())
        return;

    const auto actual = consume();

    if (actual == expected)
        return;

    // Counted from 1 for the reader of the message, while the member line starts at 0.
    int lineNumber = 1;

    for (size_t i = 0; i < position; ++i)
        if (chars[i] == '\n')
            ++lineNumber;

    juce::String context;

    for (size_t i = position; i < chars.size() && i < position + 20; ++i)
        context << juce::String::charToString (chars[i]);

    // Thrown as a juce::String, which parse catches by that type; an exception of another type
    // would pass through it.
    throw juce::String ("Line " + juce::String (lineNumber) + " - Error at '" + context + "': Expected: "
                        + juce::String::charToString (expected) + ", Actual: " + juce::String::charToString (actual));
}

bool MarkdownParser::Iterator::next()
{
    if (isAtEnd())
        return false;

    consume();
    // False means that nothing follows, although a character was consumed. parseTable uses this to
    // ask for a further line.
    return ! isAtEnd();
}

bool MarkdownParser::Iterator::advanceIfNextEquals (juce::juce_wchar c)
{
    if (isAtEnd() || peek() != c)
        return false;

    consume();
    return true;
}

bool MarkdownParser::Iterator::startsWith (const juce::String& s) const
{
    size_t i = position;

    for (auto c : s)
    {
        if (i >= chars.size() || chars[i] != c)
            return false;

        ++i;
    }

    return true;
}

// Looks ahead without moving; the caller advances by the length of the result. Without the
// character the result is the rest of the text.
juce::String MarkdownParser::Iterator::textUntil (juce::juce_wchar c) const
{
    TextCollector s;

    for (size_t i = position; i < chars.size() && chars[i] != c; ++i)
        s << chars[i];

    return s.toString();
}

//==============================================================================
MarkdownParser::MarkdownParser (const juce::String& text)
{
    // The text is only loaded here. Elements come into being in parse, which setMarkdownText
    // calls.
    markdownCode = textRewrite::withLineFeeds (text.substring (0, maxTextLength));
    it.reset (markdownCode);
    resetCurrentBlock();

    setImageProvider (new ImageProvider (this));
    setLinkResolver (new DefaultLinkResolver (this));
}

MarkdownParser::~MarkdownParser()
{
    // Elements may still ask the providers while they go.
    elements.clear();
    linkResolvers.clear();
    imageProviders.clear();
    masterReference.clear();
}

void MarkdownParser::setMarkdownText (const juce::String& newText)
{
    resetCurrentBlock();
    elements.clear();

    auto text = newText.substring (0, maxTextLength);

    // Both "a\r\nb" and "a\rb" become "a\nb": with line feeds present the returns are surplus, and
    // without any they are the line ends themselves.
    if (text.containsChar ('\r'))
        text = text.containsChar ('\n') ? text.removeCharacters ("\r") : text.replaceCharacter ('\r', '\n');

    markdownCode = text;
    it.reset (markdownCode);
    parse();
}

juce::String MarkdownParser::getHeaderValue (const juce::String& key) const
{
    for (const auto& h : header)
        if (h.key == key)
            return h.values[0];

    return {};
}

void MarkdownParser::setImageProvider (ImageProvider* provider)
{
    // Ownership is taken at once, so a provider that is not added, because its id is already
    // present, is deleted on return.
    std::unique_ptr<ImageProvider> owned (provider);

    if (owned == nullptr)
        return;

    for (auto* p : imageProviders)
        if (p->getId() == owned->getId())
            return;

    int index = 0;

    // Passes those of equal priority too, which keeps the list descending and equal ones in the
    // order they were added: into 10, 5, 5 a new 7 goes to index 1 and a new 5 to index 3.
    while (index < imageProviders.size() && imageProviders[index]->getPriority() >= owned->getPriority())
        ++index;

    imageProviders.insert (index, owned.release());
}

void MarkdownParser::setLinkResolver (LinkResolver* resolver)
{
    // The same rules as in setImageProvider: ownership is taken at once, an id counts once, and
    // higher priorities come first.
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
    // The defaults added by the constructor go as well, so new providers must be set before images
    // or links are resolved again.
    imageProviders.clear();
    linkResolvers.clear();
}

juce::Image MarkdownParser::resolveImage (const DocLink& link, float width)
{
    // Each image alone is within the decode's bounds; a page of many links
    // to one small drawing would hold as many large images without these.
    juce::int64 heldPixels = 0;

    for (auto i = heldImages.begin(); i != heldImages.end();)
    {
        // A count of 1 means that the map is the last holder and no one uses the image any more.
        // Dropping such entries on each call keeps the pixel count to images still in use.
        if (i->second.getReferenceCount() <= 1)
        {
            i = heldImages.erase (i);
        }
        else
        {
            heldPixels += (juce::int64) i->second.getWidth() * i->second.getHeight();
            ++i;
        }
    }

    // NaN is neither less than nor greater than any number and would upset the order of the map,
    // so it becomes 0. The text colour belongs to the key because icons are drawn in it.
    const auto key = std::make_tuple (link.getRoot().getFullPathName() + "\n" + link.toString (DocLink::Complete) + "\n" + link.getExtraText(),
                                      std::isnan (width) ? 0.0f : width, styleData.textColour);

    if (const auto held = heldImages.find (key); held != heldImages.end())
        return held->second;

    for (auto* p : imageProviders)
    {
        if (auto image = p->getImage (link, width); image.isValid())
        {
            // The pixels still in use and those of the new image are added before it is kept. Past
            // the limit the answer is empty, and no further provider is asked.
            if (heldPixels + (juce::int64) image.getWidth() * image.getHeight() > maxPageImagePixels)
            {
                juce::Logger::writeToLog ("The image of " + link.toString (DocLink::PathAndAnchor).quoted() + " is left out: the page's images would hold more than "
                                          + juce::String (maxPageImagePixels) + " pixels together");
                return {};
            }

            heldImages[key] = image;
            return image;
        }
    }

    // An empty answer is not held, so the next call asks the providers again; that is how a web
    // image appears after its fetch.
    return {};
}

juce::String MarkdownParser::resolveContent (const DocLink& link)
{
    // Resolvers are asked by priority, and empty content means that the next one gets its turn.
    for (auto* r : linkResolvers)
        if (auto s = r->getContent (link); s.isNotEmpty())
            return s;

    return {};
}

MarkdownTextFlow MarkdownParser::layoutText (const juce::AttributedString& text, float width)
{
    return MarkdownTextFlow (text, false, width);
}

float MarkdownParser::parseSizeHint (const juce::String& hint)
{
    // A document's number: JUCE's reader overflows on a long exponent, and a
    // size beyond any screen is clamped.
    auto number = [] (const juce::String& t) { return checkedFloat<float> (numberText::readDouble (t), 0.0f, -1.0e6f, 1.0e6f); };

    // The sign tells the two kinds apart: "50%" gives -0.5, a share of the column, while "300px"
    // and "120" give 300 and 120 pixels.
    if (hint.contains ("%"))
        return -number (hint.upToFirstOccurrenceOf ("%", false, false)) / 100.0f;

    if (hint.contains ("px"))
        return number (hint.upToFirstOccurrenceOf ("px", false, false));

    return number (hint);
}

juce::String MarkdownParser::normaliseLinkPath (const juce::String& text)
{
    auto s = DocLink::Helpers::getSanitizedFilename (text);
    return s.startsWithChar ('/') ? s : "/" + s;
}

juce::Font MarkdownParser::getBoldFontOf (const MarkdownStyleData& s, float height)
{
    auto f = s.useSpecialBoldFont ? s.boldFont : MarkdownStyleData::getBoldFont (s.f.withHeight (s.fontSize));
    return f.withHeight (height);
}

bool MarkdownParser::isItalicFont (const juce::Font& f)
{
    // The marker is compared exactly, which works because toggleItalic sets this very constant and
    // nothing is calculated with it.
    return f.isItalic() || styleHasWord (f, "Italic") || styleHasWord (f, "Oblique") || f.getExtraKerningFactor() == italicMarkerKerning;
}

juce::String MarkdownParser::escapeHtml (const juce::String& text)
{
    using textRewrite::replaceAll;
    // The ampersand must be replaced first. Done later, it would change the entities just written,
    // and "<" would end as "&amp;lt;".
    return replaceAll (replaceAll (replaceAll (replaceAll (text, "&", "&amp;"), "<", "&lt;"), ">", "&gt;"), "\"", "&quot;");
}

// Writes one tag per run of equal style. The counter is a reference so that the numbers can go on
// through several texts of one element; they must follow the order of its hyperLinks, from which
// getHtml takes the addresses.
juce::String MarkdownParser::inlineTextToHtml (const juce::AttributedString& text, int& linkCounter)
{
    juce::String html;
    const auto all = text.getText();

    for (int i = 0; i < text.getNumAttributes(); ++i)
    {
        const auto& a = text.getAttribute (i);
        const auto s = textRewrite::replaceAll (escapeHtml (all.substring (a.range.getStart(), a.range.getEnd())), "\n", "<br>");

        // The order decides for runs with several traits. Underlining marks a link, so it comes
        // first; italic comes before bold because the marked bold face standing in for italic
        // would otherwise be written as <b>.
        if (a.font.isUnderlined())
            html << Element::wrapInTag (s, "a", "href=\"{LINK" + juce::String (linkCounter++) + "}\"");
        else if (isItalicFont (a.font))
            html << Element::wrapInTag (s, "i", {});
        else if (styleHasWord (a.font, "Bold") || a.font.isBold())
            html << Element::wrapInTag (s, "b", {});
        else if (MarkdownTextFlow::isCodeFont (a.font))
            html << Element::wrapInTag (s, "code", {});
        else
            html << s;
    }

    return html;
}

juce::File MarkdownParser::getLinkRoot() const
{
    // Without a database the root is empty, and page links then stay unresolved.
    return databaseHolder != nullptr ? databaseHolder->getDatabaseRootDirectory() : juce::File();
}

//==============================================================================
void MarkdownParser::resetCurrentBlock()
{
    currentlyParsedBlock = juce::AttributedString();
    currentlyParsedBlock.setJustification (juce::Justification::left);
    currentlyParsedBlock.setWordWrap (juce::AttributedString::byWord);
    currentlyParsedBlock.setLineSpacing (8.0f);
    // The links hold ranges within the block's text, so both are cleared together.
    currentLinks.clearQuick();
}

void MarkdownParser::skipMarker()
{
    if (it.isAtEnd())
        return;

    // Takes whatever character stands there and one blank behind it; the caller has to know that
    // it is a marker.
    it.consume();
    it.advanceIfNextEquals (' ');
}

void MarkdownParser::appendText (const juce::String& s)
{
    currentlyParsedBlock.append (s, currentFont, currentColour);
}

void MarkdownParser::toggleBold()
{
    isBold = ! isBold;
    // The height is carried over, so bold text within a headline keeps the headline's size.
    const auto h = currentFont.getHeight();
    currentFont = isBold ? getBoldFontOf (styleData, h) : styleData.f.withHeight (h);
}

void MarkdownParser::toggleItalic()
{
    isItalic = ! isItalic;
    const auto h = currentFont.getHeight();
    const auto family = currentFont.getTypefaceName();

    if (isItalic)
    {
        if (isItalicFont (currentFont))
            return;

        // The Oxygen family is shown in its bold face with the kerning marker, by which
        // isItalicFont recognises the run later. Code fonts stay as they are, and other families
        // use their own italic style.
        if (family.startsWith ("Oxygen"))
            currentFont = juce::Font (Typefaces::getOxygenBold()).withHeight (h).withExtraKerningFactor (italicMarkerKerning);
        else if (family.startsWith ("Source") || MarkdownTextFlow::isCodeFont (currentFont))
            currentFont = codeFont (h);
        else
            currentFont = currentFont.withStyle (currentFont.getStyleFlags() | juce::Font::italic);
    }
    else
    {
        if (family.startsWith ("Oxygen"))
            currentFont = juce::Font (Typefaces::getOxygenRegular()).withHeight (h);
        else if (family.startsWith ("Source") || MarkdownTextFlow::isCodeFont (currentFont))
            currentFont = codeFont (h);
        else if (styleHasWord (currentFont, "Bold") || isItalicFont (currentFont))
            currentFont = currentFont.withStyle (currentFont.getStyleFlags() & ~(juce::Font::bold | juce::Font::italic));
    }
}

void MarkdownParser::toggleCode()
{
    isCode = ! isCode;
    // Height, weight and underline are saved here because the assignments below replace the whole
    // font.
    const auto h = currentFont.getHeight();
    const bool bold = styleHasWord (currentFont, "Bold") || currentFont.isBold();
    const bool underlined = currentFont.isUnderlined();

    if (isCode)
    {
        currentFont = codeFont (h);
        currentColour = juce::Colour (styleData.textColour);
    }
    else
    {
        currentFont = styleData.f.withHeight (styleData.fontSize);
        // Back to the colour of paragraph text: an alpha of 0xcc is 204 of 255, or 80 percent.
        currentColour = juce::Colour (styleData.textColour).withAlpha ((juce::uint8) 0xcc);
    }

    currentFont.setHeight (h);

    // The embedded faces have no bold flag of their own: their face is the style.
    if (bold && ! MarkdownTextFlow::isCodeFont (currentFont))
        currentFont = getBoldFontOf (styleData, h);

    currentFont.setUnderline (underlined);
}

void MarkdownParser::parseLink()
{
    TextCollector labelChars, urlChars;
    bool isCodeLink = false, complete = false;

    // The opening bracket is already consumed by parseInlineText. A backtick within the label
    // marks the link as code and is not shown.
    while (! it.isAtEnd() && it.peek() != ']')
    {
        const auto c = it.consume();

        if (c == '`')
            isCodeLink = true;
        else
            labelChars << c;
    }

    if (it.advanceIfNextEquals (']') && it.advanceIfNextEquals ('('))
    {
        while (! it.isAtEnd())
        {
            const auto c = it.consume();

            if (c == ')')
            {
                complete = true;
                break;
            }

            urlChars << c;
        }
    }

    const auto labelText = labelChars.toString(), urlText = urlChars.toString();

    // The prefix is found and removed ignoring case, so both "Button: Open" and "button: open"
    // lose it.
    auto label = labelText.toLowerCase().startsWith ("button: ") ? labelText.fromFirstOccurrenceOf ("Button: ", false, true)
                                                                   : labelText;

    if (! complete)
    {
        const auto last = currentlyParsedBlock.getNumAttributes() > 0
                            ? currentlyParsedBlock.getAttribute (currentlyParsedBlock.getNumAttributes() - 1)
                            : juce::AttributedString::Attribute ({}, juce::Font(), juce::Colours::black);
        currentlyParsedBlock.append ("[" + label + "]", last.font, last.colour);
        return;
    }

    // Taken before the label is appended, as the start of the link's range: after "See " the label
    // "guide" gets the range 4 to 9.
    const int start = currentlyParsedBlock.getText().length();

    currentFont = (isCodeLink ? codeFont (styleData.fontSize) : styleData.f.withHeight (styleData.fontSize));
    // The underline is what inlineTextToHtml takes as the sign of a link, so it is switched off
    // again right after the label; text that followed underlined would be written as a link too.
    currentFont.setUnderline (true);
    currentlyParsedBlock.append (label, currentFont, juce::Colour (headlineTextColour));
    currentFont.setUnderline (false);
    currentFont = isCode ? codeFont (styleData.fontSize) : styleData.f.withHeight (styleData.fontSize);

    HyperLink l;
    l.valid = true;
    l.url = DocLink (getLinkRoot(), urlText);
    l.displayString = label;
    l.urlRange = { start, start + label.length() };
    currentLinks.add (l);
}

void MarkdownParser::parseInlineText()
{
    TextCollector pending;

    // appendText uses the current font, so collected text must be written before the font changes.
    // Flushing after a toggle would give the text in front of it the new style.
    auto flush = [&]
    {
        if (pending.isNotEmpty())
            appendText (pending.toString());

        pending.clear();
    };

    while (! it.isAtEnd())
    {
        const auto c = it.consume();

        // The line feed is consumed but not stored; whether the block goes on is up to the caller.
        if (c == '\n' || c == '\r')
            break;

        if (c == ' ')
        {
            // Two blanks make a line break and one stays a blank: "a  b" becomes "a\nb".
            pending << (it.advanceIfNextEquals (' ') ? "\n" : " ");
        }
        else if (c == '*')
        {
            // Within code the markup characters stand for themselves; only the closing backtick
            // keeps its meaning.
            if (isCode)
                pending << "*";
            else
            {
                flush();

                if (it.advanceIfNextEquals ('*'))
                    toggleBold();
                else
                    toggleItalic();
            }
        }
        else if (c == '[')
        {
            if (isCode)
                pending << "[";
            else
            {
                flush();
                parseLink();
            }
        }
        else if (c == '`')
        {
            flush();
            toggleCode();
        }
        else if (c == '|')
        {
            // Outside of code a bar ends a table cell. It is consumed, so the next read begins
            // behind it.
            if (isCode)
                pending << "|";
            else
                break;
        }
        else
        {
            pending << c;
        }
    }

    flush();
}

//==============================================================================
void MarkdownParser::parse()
{
    // Errors end the parse but do not undo it: the elements read so far stay in the list, and the
    // message goes into currentParseResult.
    try
    {
        if (it.startsWith ("---"))
            parseHeader();

        // Each block function must consume at least one character, or this loop would not end.
        while (! it.isAtEnd())
            parseBlock();

        // The test of the last element keeps the footer from being added twice.
        if (createFooter && (elements.isEmpty() || dynamic_cast<ContentFooter*> (elements.getLast()) == nullptr))
            elements.add (new ContentFooter (this, it.line));

        currentParseResult = juce::Result::ok();
    }
    catch (juce::String& error)
    {
        currentParseResult = juce::Result::fail (error);
    }
}

void MarkdownParser::parseHeader()
{
    it.advance (3);
    it.match ('\n');

    juce::StringArray lines;

    // The end is the closing "---", an empty line or the end of the text, which also reads as an
    // empty line.
    while (! it.startsWith ("---"))
    {
        TextCollector lineChars;

        while (! it.isAtEnd())
        {
            const auto c = it.consume();

            if (c == '\n')
                break;

            lineChars << c;
        }

        const auto line = lineChars.toString().trim();

        if (line.isEmpty())
            break;

        lines.add (line);
    }

    header.clearQuick();

    for (const auto& line : lines)
    {
        // A line that begins with "-" is a list value even when it holds a ":", so "- Part 1:
        // Basics" does not start a new key.
        if (line.containsChar (':') && ! line.startsWithChar ('-'))
        {
            HeaderItem item;
            item.key = line.upToFirstOccurrenceOf (":", false, false).trim();

            // A key without a value is still added, so that the "-" lines after it have an item to
            // join.
            if (auto v = line.fromFirstOccurrenceOf (":", false, false).trim(); v.isNotEmpty())
                item.values.add (v);

            header.add (item);
            continue;
        }

        const auto value = line.fromFirstOccurrenceOf ("-", false, false).trim();

        if (value.isEmpty())
            throw juce::String ("Error at YAML Header parsing: no value");

        // A list value belongs to the last key, so one before any key has nowhere to go.
        if (header.isEmpty())
            throw juce::String ("Error at YAML Header parsing: no item for list");

        header.getReference (header.size() - 1).values.add (value);
    }

    it.match ('-');
    it.match ('-');
    it.match ('-');
    it.match ('\n');

    if (const auto title = getHeaderValue ("keywords"); title.isNotEmpty())
    {
        // The title is larger than a headline of the first level: at a font size of 18 it gets 18
        // * 1.5 + 21 = 48 against 41 in parseHeadline.
        const auto font = getBoldFontOf (styleData, styleData.fontSize * 1.5f + 21.0f);
        juce::AttributedString s;
        s.append (title, font, juce::Colour (styleData.headlineColour));
        elements.add (new Headline (this, it.line, 1, getHeaderValue ("icon"), s, true));
    }
}

bool MarkdownParser::isBlockStart (juce::juce_wchar c) const
{
    // These characters end a paragraph when a line begins with them. The backtick is not among
    // them, so a line starting with inline code continues the paragraph, and a code fence after a
    // paragraph needs an empty line before it.
    return c == '\n' || c == '!' || c == '#' || c == '-' || c == '>' || c == '|' || (c >= '0' && c <= '9');
}

void MarkdownParser::parseBlock()
{
    const auto c = it.peek();

    if (c >= '1' && c <= '9')
        parseEnumeration();
    else if (c == '-')
        parseBulletList();
    else if (c == '>')
        parseComment();
    else if (c == '`')
    {
        // Three backticks open a code block, while fewer are inline code at the start of a
        // paragraph.
        if (it.startsWith ("```"))
            parseCode();
        else
            parseTextBlock();
    }
    else if (c == '!')
    {
        if (it.startsWith ("!["))
            elements.add (parseImage());
        else
            parseTextBlock();
    }
    else if (c == '$')
        parseButton();
    else if (c == '\n')
        it.match ('\n');
    else if (c == '#')
        parseHeadline();
    else if (c == '|')
        parseTable();
    else
        parseTextBlock();
}

void MarkdownParser::parseTextBlock()
{
    currentFont = styleData.f.withHeight (styleData.fontSize);
    resetCurrentBlock();
    currentColour = juce::Colour (styleData.textColour).withAlpha ((juce::uint8) 0xcc);

    const int lineNumber = it.line;
    // The first line is read without the test below. A paragraph may begin with a character of
    // isBlockStart, such as "!" without "[", and testing first would read nothing and leave parse
    // on the same spot for ever.
    parseInlineText();

    while (! it.isAtEnd() && ! isBlockStart (it.peek()))
        parseInlineText();

    elements.add (new TextBlock (this, lineNumber, currentlyParsedBlock));
}

void MarkdownParser::parseHeadline()
{
    resetCurrentBlock();
    const int lineNumber = it.line;
    currentColour = juce::Colour (headlineTextColour);

    int count = 0;

    while (it.advanceIfNextEquals ('#'))
        ++count;

    const int level = juce::jmin (4, count);
    const auto size = styleData.fontSize;
    // At a font size of 18 the heights are 41, 34 and 27 for one to three marks and 21.6 for more.
    // The level passed on stops at 4.
    const float height = count == 1 ? size * 1.5f + 14.0f : count == 2 ? size * 1.5f + 7.0f : count == 3 ? size * 1.5f : size * 1.2f;
    currentFont = getBoldFontOf (styleData, height);

    while (! it.isAtEnd() && juce::CharacterFunctions::isWhitespace (it.peek()))
        it.consume();

    TextCollector imageURL;

    // An image may stand between the marks and the title, and its address becomes the headline's
    // image. The alternative text in the brackets is skipped.
    if (it.peek() == '!')
    {
        it.match ('!');
        it.match ('[');

        while (! it.isAtEnd() && it.consume() != ']') {}

        it.match ('(');

        while (! it.isAtEnd())
        {
            const auto c = it.consume();

            if (c == ')')
                break;

            imageURL << c;
        }
    }

    parseInlineText();
    // A "**" left open in the headline must not carry over, or the next "**" would switch bold off
    // instead of on.
    isBold = false;

    elements.add (new Headline (this, lineNumber, level, imageURL.toString(), currentlyParsedBlock, elements.isEmpty()));
    currentFont = styleData.f.withHeight (styleData.fontSize);
}

void MarkdownParser::parseBulletList()
{
    const int lineNumber = it.line;
    juce::Array<juce::AttributedString> items;
    juce::Array<juce::Array<HyperLink>> itemLinks;

    // parseInlineText consumes the line feed, so this looks at the first character of the next
    // line, and any other character ends the list.
    while (it.peek() == '-')
    {
        skipMarker();
        resetCurrentBlock();
        currentFont = styleData.f.withHeight (styleData.fontSize);
        currentColour = juce::Colour (styleData.textColour);
        parseInlineText();
        // Copied per item, because resetCurrentBlock clears the links before the next one is read.
        itemLinks.add (currentLinks);
        items.add (currentlyParsedBlock);
    }

    elements.add (new BulletPointList (this, lineNumber, items, itemLinks));
    currentFont = styleData.f.withHeight (styleData.fontSize);
}

void MarkdownParser::parseEnumeration()
{
    const int lineNumber = it.line;
    juce::Array<juce::AttributedString> items;
    juce::Array<juce::Array<HyperLink>> itemLinks;

    auto isDigit = [] (juce::juce_wchar c) { return c >= '0' && c <= '9'; };

    for (;;)
    {
        if (it.isAtEnd() || ! isDigit (it.peek()))
            break;

        // A line that turns out to be no item is a paragraph from its first digit.
        const auto lineStart = it.mark();

        // Skips numbers of several digits, so that "12." is recognised as well as "1."; the digits
        // themselves are not kept.
        while (isDigit (it.peek()))
            skipMarker();

        if (it.peek() != '.')
        {
            // Items already read become a list of their own first, so the elements keep the order
            // of the text.
            if (! items.isEmpty())
                elements.add (new EnumerationList (this, lineNumber, items, itemLinks));

            // Without going back, a line such as "3 apples" would lose its "3", which the loop
            // above has consumed.
            it.restore (lineStart);
            parseTextBlock();
            currentFont = styleData.f.withHeight (styleData.fontSize);
            return;
        }

        skipMarker();
        resetCurrentBlock();
        currentFont = styleData.f.withHeight (styleData.fontSize);
        currentColour = juce::Colour (styleData.textColour);

        // An item runs over several lines until one begins with a character that starts a block,
        // such as the next number.
        while (! it.isAtEnd() && ! isBlockStart (it.peek()))
            parseInlineText();

        itemLinks.add (currentLinks);
        items.add (currentlyParsedBlock);
    }

    elements.add (new EnumerationList (this, lineNumber, items, itemLinks));
    currentFont = styleData.f.withHeight (styleData.fontSize);
}

void MarkdownParser::parseComment()
{
    currentFont = styleData.f.withHeight (styleData.fontSize);
    currentColour = juce::Colour (styleData.textColour);
    resetCurrentBlock();
    skipMarker();
    const int lineNumber = it.line;
    // Reads a single line, so each further line beginning with ">" becomes a comment element of
    // its own.
    parseInlineText();
    elements.add (new Comment (this, lineNumber, currentlyParsedBlock));
}

void MarkdownParser::parseCode()
{
    const int lineNumber = it.line;
    it.match ('`');
    it.match ('`');
    it.match ('`');

    TextCollector codeChars;
    int ticks = 0;

    while (! it.isAtEnd() && ticks < 3)
    {
        const auto c = it.consume();
        // Counts backticks in a row and starts again at any other character, so one or two of them
        // within the code do not end it.
        ticks = c == '`' ? ticks + 1 : 0;
        codeChars << c;
    }

    if (ticks < 3)
        throw juce::String ("end tag ``` missing");

    // The closing backticks were collected like the rest and are removed here.
    auto code = codeChars.toString().dropLastCharacters (3);

    // The first name the code begins with wins, so a new language whose name begins with one of
    // these would have to stand before it.
    static const std::pair<const char*, int> languages[] = {
        { "cpp", CodeBlock::Cpp },
        { "javascript", CodeBlock::Javascript },
        { "!javascript", CodeBlock::LiveJavascript },
        { "!!javascript", CodeBlock::LiveJavascriptWithInterface },
        { "floating-tile", CodeBlock::FloatingTile },
        { "xml", CodeBlock::Xml },
        { "snippet", CodeBlock::Snippet },
        { "scriptcontent", CodeBlock::ScriptContent },
    };

    int language = CodeBlock::Undefined;

    for (const auto& [prefix, number] : languages)
    {
        if (code.startsWith (prefix))
        {
            language = number;
            code = code.substring ((int) strlen (prefix));
            break;
        }
    }

    // The trim removes the line feeds behind the language name and before the closing fence.
    // Without a known name the language stays Undefined and the code keeps its first line.
    elements.add (new CodeBlock (this, lineNumber, code.trim(), language));
}

// The caller owns the result: parseBlock adds it to the elements, while parseTable only takes its
// link and deletes it.
MarkdownParser::ImageElement* MarkdownParser::parseImage()
{
    it.match ('!');
    it.match ('[');
    const auto name = it.textUntil (']');
    // length counts characters, and the iterator holds one entry per character, so the cursor
    // lands exactly on the closing bracket.
    it.advance (name.length());
    it.match (']');
    it.match ('(');
    const auto url = it.textUntil (')');
    it.advance (url.length());
    it.match (')');

    currentLinks.clearQuick();
    return new ImageElement (this, it.line, name, url);
}

void MarkdownParser::parseButton()
{
    it.match ('$');
    it.match ('[');

    TextCollector caption, url;
    bool closed = false;

    while (! it.isAtEnd())
    {
        const auto c = it.consume();

        if (c == ']')
        {
            closed = true;
            break;
        }

        caption << c;
    }

    // An address is expected only after a closed caption; at the end of the text the button is
    // made with what was read and an empty address.
    if (closed)
    {
        it.match ('(');

        while (! it.isAtEnd())
        {
            const auto c = it.consume();

            if (c == ')')
                break;

            url << c;
        }
    }

    elements.add (new ActionButton (this, it.line, caption.toString(), url.toString()));
}

void MarkdownParser::parseTable()
{
    constexpr int maxFixedColumnWidth = 16384;

    using TableCell = MarkdownTable::TableCell;

    const int lineNumber = it.line;
    std::vector<TableCell> headerCells;
    juce::Array<int> columnWidths;
    std::vector<std::vector<TableCell>> rows;

    auto isLineEnd = [this] { const auto c = it.peek(); return c == 0 || c == '\n' || c == '\r'; };

    auto readCell = [this] (bool isHeader) -> TableCell
    {
        TableCell cell;

        if (it.startsWith ("!["))
        {
            // The element serves only to parse the link and is deleted when the cell is returned.
            std::unique_ptr<ImageElement> image (parseImage());
            cell.imageLink = image->imageURL;
            return cell;
        }

        parseInlineText();

        if (isHeader)
        {
            const auto bold = getBoldFontOf (styleData, styleData.fontSize);
            // Set over the whole text at once, so a header cell is bold throughout, whatever
            // styles its markup asked for.
            currentlyParsedBlock.setFont (bold);
        }
        else
        {
            cell.links = currentLinks;
        }

        cell.content = currentlyParsedBlock;
        return cell;
    };

    // An image leaves the blank and the bar behind it unread, and the next round reads them as a
    // cell without text, which is dropped by this test.
    auto retain = [] (const TableCell& c) { return c.imageLink.isValid() || c.content.getText().isNotEmpty(); };

    bool first = true;

    while (! isLineEnd())
    {
        skipMarker();

        if (first)
        {
            first = false;

            // A first line made of dashes means a table without a header, so the header cells stay
            // empty.
            if (it.peek() == '-' || it.peek() == '=')
                break;
        }

        currentFont = styleData.f.withHeight (styleData.fontSize);
        currentColour = juce::Colour (styleData.textColour);
        resetCurrentBlock();

        if (auto cell = readCell (true); retain (cell))
            headerCells.push_back (cell);
    }

    if (! it.next())
        throw juce::String ("Table lines needed");

    while (! isLineEnd())
    {
        resetCurrentBlock();
        parseInlineText();
        const auto t = currentlyParsedBlock.getText();
        const auto s = t.trim();
        int w;

        // One int holds two kinds of width: 100000 plus the pixels for a text with ":", or else
        // the number of characters. ":120" gives 100120 and "---" gives 3.
        if (s.containsChar (':'))
        {
            // A fixed width in pixels: atoi's overflow was undefined, and a
            // width of billions overflowed the rasteriser.
            w = 100000 + juce::jlimit (-100000, maxFixedColumnWidth, numberText::readInt (t.fromFirstOccurrenceOf (":", false, false)));
        }
        else
        {
            if (! s.containsOnly ("-=_ "))
                throw juce::String ("Table lines illegal text: " + t);

            w = s.length();
        }

        // The bar that opens the line ends an empty text of width 0, which is no column:
        // "|---|-----|" gives 0, 3 and 5, of which 3 and 5 are kept.
        if (w != 0)
            columnWidths.add (w);
    }

    // Fails only when the text ends here; a following line that does not begin with a bar gives a
    // table without rows.
    if (! it.next())
        throw juce::String ("No table rows defined");

    while (it.peek() == '|')
    {
        std::vector<TableCell> row;
        resetCurrentBlock();
        currentFont = styleData.f.withHeight (styleData.fontSize);
        currentColour = juce::Colour (styleData.textColour);

        while (! isLineEnd())
        {
            resetCurrentBlock();
            skipMarker();

            if (auto cell = readCell (false); retain (cell))
                row.push_back (cell);
        }

        // Steps over the line feed. The result is ignored because a table may be the last thing in
        // the text.
        it.next();
        rows.push_back (row);
    }

    elements.add (new MarkdownTable (this, lineNumber, headerCells, columnWidths, rows));
}

//==============================================================================
bool MarkdownParser::navigateToLink (const DocLink& link)
{
    // A link into the page already shown only moves to its anchor, and the text is not parsed
    // again.
    if (link.toString (DocLink::PathOnly) == lastLink.toString (DocLink::PathOnly))
    {
        lastLink = link;
        jumpToCurrentAnchor();
        return true;
    }

    const auto previousAnchor = lastLink.toString (DocLink::Anchor);
    // Stored before the resolvers are asked. DefaultLinkResolver calls back into this method for a
    // local anchor, and that call must find the paths equal and jump instead of asking the
    // resolvers again.
    lastLink = link;

    for (auto* r : linkResolvers)
        if (r->linkWasClicked (link))
            return true;

    auto content = resolveContent (link);

    // The message is shown as a page of its own, parsed like any other text.
    if (content.isEmpty())
        content = "Can't resolve link " + link.toString (DocLink::PathAndAnchor);

    setMarkdownText (content);

    const auto newAnchor = link.toString (DocLink::Anchor);

    if (newAnchor.isEmpty() || newAnchor != previousAnchor)
        jumpToCurrentAnchor();

    return true;
}

juce::Result MarkdownParser::getHtml (juce::String& html)
{
    html.clear();
    auto result = juce::Result::ok();

    // The first link that cannot be resolved is reported; the page is still
    // written, the links after it as they were.
    try
    {
        // All links are resolved before any HTML is written, because the addresses below are read
        // from them. An exception ends this loop at the first failure.
        for (auto* e : elements)
            e->resolveLinks();
    }
    catch (juce::String& error)
    {
        result = juce::Result::fail (error);
    }

    for (auto* e : elements)
    {
        juce::StringArray addresses;

        for (const auto& link : e->hyperLinks)
            addresses.add (escapeHtml (link.url.toString (DocLink::HtmlPath)));

        html << withLinkAddresses (e->toHtml(), addresses);
    }

    return result;
}

} // namespace taiv
