/*
 * Gathers the pages and images of a documentation database into two value trees, stores them as
 * compressed blobs and serves or exports them again. Content comes first: fillContentTree puts
 * each page's markdown into its entry, and createImageTree then parses the texts in contentTree to
 * find the pictures they use. createDataFiles writes both trees, and the nested Resolver and
 * Provider answer from blobs shared across the process. The long walks may run on a worker thread:
 * they poll for its exit and take the message lock only around single lookups, so an early exit
 * leaves partly filled trees.
 */
#include "widgets/markdown_database/DatabaseCrawler.h"

#include "codec/zstd/ZCompressor.h"
#include "core/platform/Platform.h"
#include "core/util/CheckedNumber.h"
#include "core/util/Utf8.h"
#include "core/valuetree/ValueTreeStream.h"
#include "core/util/ImageFileHeader.h"

#include <limits>

namespace taiv
{

namespace
{
// Expanded blobs by full path. The mutex guards the map; a ValueTree is a counted handle, so the
// copies handed out refer to the same nodes.
struct SharedTrees
{
    std::mutex lock;
    std::map<juce::String, juce::ValueTree> trees;
};

SharedTrees& getSharedTrees()
{
    static SharedTrees shared;
    return shared;
}

// The message thread is never asked to stop, and neither is a thread JUCE did not start, for which
// getCurrentThread returns null.
bool isWorkerToldToExit()
{
    if (auto* mm = juce::MessageManager::getInstanceWithoutCreating(); mm != nullptr && mm->isThisTheMessageThread())
        return false;

    auto* t = juce::Thread::getCurrentThread();
    return t != nullptr && t->threadShouldExit();
}

/** Runs f holding the message lock; off the message thread the wait gives up
    (and f does not run) when the thread must exit. */
template <typename Fn>
bool withMessageLock (Fn&& f)
{
    // Without a message manager there is nothing to lock against, and f runs directly. A false
    // result means f did not run, which callers take as the sign to stop.
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();

    if (mm == nullptr || mm->isThisTheMessageThread())
    {
        f();
        return true;
    }

    const juce::MessageManagerLock lock (juce::Thread::getCurrentThread());

    if (! lock.lockWasGained())
        return false;

    f();
    return true;
}

// Depth first, parents before children: with duplicate URLs the first in document order wins. The
// result is a handle to the node itself.
juce::ValueTree findByUrl (const juce::ValueTree& v, const juce::String& url)
{
    if (! v.isValid())
        return {};

    if (v["URL"].toString() == url)
        return v;

    for (const auto& c : v)
        if (auto found = findByUrl (c, url); found.isValid())
            return found;

    return {};
}

// An entry that matches but has no content ends the search below it only; its siblings are still
// tried, so a later duplicate with text can answer.
juce::String findContent (const juce::ValueTree& v, const juce::String& url)
{
    if (! v.isValid())
        return {};

    if (v["URL"].toString() == url)
        return v["Content"].toString();

    for (const auto& c : v)
        if (auto s = findContent (c, url); s.isNotEmpty())
            return s;

    return {};
}

// Images are only ever made smaller. 2000 by 1000 at width 500 becomes 500 by 250. Neither side
// goes below 10: 1000 by 20 at width 100 would be 2 high and becomes 10. A width of 0 gives a null
// image.
juce::Image fitToWidth (const juce::Image& image, float width)
{
    if (width == 0.0f || ! image.isValid())
        return {};

    if ((float) image.getWidth() < width)
        return image;

    const auto w = juce::jmax (10, (int) width);
    const auto h = juce::jmax (10, (int) ((float) image.getHeight() * (float) w / (float) image.getWidth()));
    return image.rescaled (w, h);
}

/** Larger images are not decoded: a picture of a documentation page never needs them. */
constexpr int maxImagePixels = 8192 * 8192;
} // namespace

//==============================================================================
juce::Result DatabaseCrawler::expandFile (const juce::File& blob, juce::ValueTree& tree)
{
    // A missing file leaves the frame empty and ends in the same failure as an empty one. The tree
    // is assigned only on success, so after a failure the caller still has its old one.
    juce::MemoryBlock frame;

    if (blob.existsAsFile())
        if (const auto r = platform::readRegularFile (blob, std::numeric_limits<juce::int64>::max(), frame); r.failed())
            return r;

    zstd::ZCompressor<zstd::NoDictionaryProvider<void>> compressor (2, 19);

    try
    {
        if (frame.getSize() == 0)
            throw juce::String ("Can't resolve content size");

        auto content = compressor.expandBlock (frame);
        juce::ValueTree v;

        // A blob comes with documentation from anywhere: JUCE's reader trusts
        // the counts it holds and keeps names that are no text.
        if (ValueTreeStream::read (content.getData(), content.getSize(), v).failed() || ! v.isValid())
            return juce::Result::fail ("Creation from memory failed");

        tree = v;
        return juce::Result::ok();
    }
    catch (const juce::String& failure)
    {
        return juce::Result::fail (failure);
    }
}

juce::Result DatabaseCrawler::writeBlob (const juce::ValueTree& tree, const juce::File& blob)
{
    // An invalid tree is refused before anything on disk is touched.
    if (! tree.isValid())
        return juce::Result::fail ("Nothing to write to " + blob.getFileName());

    zstd::ZCompressor<zstd::NoDictionaryProvider<void>> compressor (2, 19);
    juce::MemoryBlock frame;

    if (auto r = compressor.compress (tree, frame); r.failed())
        return r;

    // JUCE's write into a folder that is not there asserts before it fails.
    if (! blob.getParentDirectory().isDirectory())
        return juce::Result::fail ("Can't write " + blob.getFullPathName());

    // Readers may hold the old blob open: it is swapped for a whole new file.
    juce::TemporaryFile temp (blob);

    if (! temp.getFile().replaceWithData (frame.getData(), frame.getSize()) || ! temp.overwriteTargetFileWithTemporary())
        return juce::Result::fail ("Can't write " + blob.getFullPathName());

    return juce::Result::ok();
}

// Both trees must be valid, so the images have to be collected or loaded before this call. A
// database without pictures still has its "Images" root and is written. The content goes first: if
// the images then fail, content.dat is already the new one.
juce::Result DatabaseCrawler::createDataFiles (const juce::File& folder) const
{
    if (auto r = folder.createDirectory(); r.failed())
        return r;

    if (auto r = writeBlob (contentTree, folder.getChildFile ("content.dat")); r.failed())
        return r;

    return writeBlob (imageTree, folder.getChildFile ("images.dat"));
}

juce::ValueTree DatabaseCrawler::getSharedTree (const juce::File& blob)
{
    auto& shared = getSharedTrees();
    // Held while the blob is expanded, so a second caller for the same path waits and gets the
    // finished tree instead of reading the file again.
    const std::lock_guard<std::mutex> sl (shared.lock);
    auto& tree = shared.trees[blob.getFullPathName()];

    // A failed read leaves an invalid entry, which the next call tries again. A valid one stays
    // until clearSharedTrees, even if the file changes.
    if (! tree.isValid() && blob.existsAsFile())
        expandFile (blob, tree);

    return tree;
}

// Resolvers and providers that already hold a tree keep it alive and go on using it; only later
// calls read the files anew.
void DatabaseCrawler::clearSharedTrees()
{
    auto& shared = getSharedTrees();
    const std::lock_guard<std::mutex> sl (shared.lock);
    shared.trees.clear();
}

//==============================================================================
DatabaseCrawler::Resolver::Resolver (const juce::File& folder)
    : root (folder), content (getSharedTree (folder.getChildFile ("content.dat")))
{
}

juce::String DatabaseCrawler::Resolver::getContent (const DocLink& link)
{
    return findContent (content, link.toString (DocLink::PathOnly));
}

// The type comes from the LinkType stored with the page. A link the database does not know is
// returned unchanged.
DocLink DatabaseCrawler::Resolver::resolveForExport (const DocLink& link)
{
    auto copy = link;

    if (auto v = findByUrl (content, link.toString (DocLink::PathOnly)); v.isValid())
        copy.setType (DocLink::linkTypeFromVar (v["LinkType"], DocLink::NoLink));

    return copy;
}

DatabaseCrawler::Provider::Provider (const juce::File& folder, MarkdownParser* p)
    : ImageProvider (p), root (folder), images (getSharedTree (folder.getChildFile ("images.dat")))
{
}

// The entry is found by the same PathAndAnchor text under which collectImages stored it. The type
// of the requested link, not the entry, decides whether the data is drawn as SVG or decoded as a
// bitmap.
juce::Image DatabaseCrawler::Provider::getImage (const DocLink& link, float width)
{
    width = getMaxWidthFromLink (link, width);
    const auto url = link.toString (DocLink::PathAndAnchor);

    std::function<juce::Image (const juce::ValueTree&)> search = [&] (const juce::ValueTree& v) -> juce::Image
    {
        if (! v.isValid())
            return {};

        if (v["URL"].toString() == url)
        {
            auto* data = v["Data"].getBinaryData();

            // Vector data that cannot be read or parsed does not end the search: it goes on
            // through the children and later entries.
            if (link.getType() == DocLink::VectorImage)
            {
                juce::String svgText;

                if (data != nullptr && utf8::toString (data->getData(), data->getSize(), svgText))
                {
                    if (auto drawable = MarkdownParser::parseSvg (svgText); drawable != nullptr && width > 0.0f)
                    {
                        const auto bounds = drawable->getDrawableBounds();
                        // The drawing's own bounds: any number a file holds. The
                        // height follows the width as clamped, or a huge percent
                        // hint gives a full-size square for a wide drawing.
                        const auto w = checkedInt (width, 1, 1, 8192);
                        // A drawing of 200 by 100 at width 400 has scale 2 and becomes 400 by 200.
                        // For 1000 by 100 at width 20000 the width is held at 8192 and the height
                        // follows to about 819, not 2000. Bounds without width use scale 1 instead
                        // of dividing by zero.
                        const auto scale = bounds.getWidth() > 0.0f ? (float) w / bounds.getWidth() : 1.0f;
                        const auto h = checkedInt (bounds.getHeight() * scale, 1, 1, 8192);
                        juce::Image image (juce::Image::ARGB, w, h, true);
                        juce::Graphics g (image);
                        drawable->drawWithin (g, image.getBounds().toFloat(), juce::RectanglePlacement::centred, 1.0f);
                        return image;
                    }
                }
            }
            else
            {
                if (data == nullptr)
                    return {};

                juce::String error;
                auto image = imageFile::decode (data->getData(), data->getSize(), error);

                if (error.isNotEmpty())
                    juce::Logger::writeToLog ("The image " + url.quoted() + " " + error);

                return image;
            }
        }

        for (const auto& c : v)
            if (auto image = search (c); image.isValid())
                return image;

        return {};
    };

    auto image = search (images);

    if (image.isValid() && image.getWidth() * image.getHeight() > maxImagePixels)
        return {};

    return fitToWidth (image, width);
}

//==============================================================================
DatabaseCrawler::DatabaseCrawler (MarkdownDatabaseHolder& h)
    : MarkdownContentProcessor (h)
{
    // The parser serves as the common store of resolvers and providers: fillContentTree asks its
    // link resolvers, collectImages clones its image providers for each page.
    resolverParser.clearResolvers();
    resolverParser.setLinkResolver (new MarkdownParser::FolderTocCreator (h.getDatabaseRootDirectory()));
    resolverParser.setLinkResolver (new MarkdownParser::FileLinkResolver (h.getDatabaseRootDirectory()));
    resolverParser.setImageProvider (new MarkdownParser::GlobalPathProvider (&resolverParser));
    resolverParser.setImageProvider (new MarkdownParser::FileBasedImageProvider (&resolverParser, h.getDatabaseRootDirectory()));
}

DatabaseCrawler::~DatabaseCrawler() = default;

void DatabaseCrawler::logMessage (const juce::String& message)
{
    logger.logMessage (message);

    if (auto* l = externalLogger.get())
        l->logMessage (message);
}

// The entry is passed by value, but the handle refers to the caller's node, so the properties set
// here appear in the caller's tree.
void DatabaseCrawler::fillContentTree (juce::ValueTree e)
{
    if (isWorkerToldToExit())
        return;

    ++doneEntries;

    if (progressCounter != nullptr && totalEntries > 0)
        progressCounter->store ((double) doneEntries / (double) totalEntries);

    const auto root = getHolder().getDatabaseRootDirectory();
    const DocLink l (root, e["URL"].toString());

    // An entry that points to an anchor is a place within a page and gets no text of its own. Its
    // children are not visited either.
    if (l.getAnchor().isNotEmpty())
        return;

    e.setProperty ("FilePath", l.toFile (DocLink::MarkdownSource).getRelativePathFrom (root), nullptr);

    for (int i = 0; i < resolverParser.getNumLinkResolvers(); ++i)
    {
        if (isWorkerToldToExit())
            return;

        juce::String content;

        // The lock is taken anew for each resolver, which lets the message thread work in between.
        // If it is not gained, the worker is exiting, and the page is not counted as unresolved.
        if (! withMessageLock ([&] { content = resolverParser.getLinkResolver (i)->getContent (l); }))
            return;

        // The first resolver with a text wins, so their order decides when several know the page.
        if (content.isNotEmpty())
        {
            e.setProperty ("Content", content, nullptr);
            ++numResolved;
            break;
        }
    }

    // Tests the property rather than this pass's result: an entry that already carried Content is
    // not reported as unresolved.
    if (! e.hasProperty ("Content"))
    {
        logMessage ("Can't resolve URL " + l.toString (DocLink::Complete));
        ++numUnresolved;
    }

    for (auto c : e)
        fillContentTree (c);
}

void DatabaseCrawler::createImageTree()
{
    // Images that were loaded or collected before are kept; a valid tree is never collected again.
    if (imageTree.isValid())
        return;

    imageTree = juce::ValueTree ("Images");

    if (progressCounter != nullptr)
        progressCounter->store (0.0);

    // This is a second walk over the pages, so its progress starts from zero against the same
    // total.
    doneEntries = 0;
    collectImages (contentTree);
}

void DatabaseCrawler::collectImages (const juce::ValueTree& e)
{
    if (! e.isValid() || isWorkerToldToExit())
        return;

    if (progressCounter != nullptr && totalEntries > 0)
        progressCounter->store ((double) doneEntries++ / (double) totalEntries);

    if (const auto text = e["Content"].toString(); text.isNotEmpty())
    {
        // Each page gets a renderer of its own, used only to parse the text and resolve its
        // pictures, never to draw. The providers are cloned because each one is tied to the parser
        // it serves.
        MarkdownRenderer renderer ({});
        renderer.styleData = styleData;
        renderer.databaseHolder = &getHolder();

        for (int i = 0; i < resolverParser.getNumImageProviders(); ++i)
            renderer.setImageProvider (resolverParser.getImageProvider (i)->clone (&renderer));

        renderer.setMarkdownText (text);

        juce::Array<DocLink> links;

        for (auto* element : renderer.elements)
            element->collectLinks (links);

        for (const auto& l : links)
        {
            if (isWorkerToldToExit())
                return;

            const DocLink m (getHolder().getDatabaseRootDirectory(), l.getSourceText());
            const auto u = m.toString (DocLink::PathAndAnchor);

            // A picture used on several pages is stored once, under its first appearance.
            if (imageTree.getChildWithProperty ("URL", u).isValid())
                continue;

            juce::Image image;

            // Pictures are resolved for a width of 1000 here; bitmaps go into the blob as they
            // come back from this call.
            if (! withMessageLock ([&] { image = renderer.resolveImage (m, 1000.0f); }))
                return;

            // Links that yield no picture get no entry, so another page with the same link tries
            // it again.
            if (! image.isValid())
                continue;

            logMessage ("Writing image " + l.toString (DocLink::PathAndAnchor));

            juce::ValueTree entry ("Image");
            entry.setProperty ("URL", u, nullptr);

            const auto type = m.getType();

            // These types are stored as PNG whatever their source format was. Vector images below
            // keep their source text instead, so that Provider::getImage can draw them sharply at
            // any width.
            if (type == DocLink::WebAddress || type == DocLink::IconRef || type == DocLink::BitmapImage)
            {
                juce::MemoryOutputStream out;
                juce::PNGImageFormat().writeImageToStream (image, out);
                entry.setProperty ("Data", out.getMemoryBlock(), nullptr);
            }
            else if (type == DocLink::VectorImage)
            {
                juce::MemoryBlock svg;
                const auto f = m.toFile (DocLink::ImageSource);

                if (f.existsAsFile())
                    platform::readRegularFile (f, platform::maxOutsideTextBytes, svg);

                entry.setProperty ("Data", svg, nullptr);
            }

            imageTree.appendChild (entry, nullptr);
        }
    }

    for (const auto& c : e)
        collectImages (c);
}

// Progress is reported before the page is written, so the first page reports 0.
void DatabaseCrawler::writeHtmlPages (const juce::ValueTree& node)
{
    if (! node.isValid() || isWorkerToldToExit())
        return;

    if (progressCounter != nullptr && totalEntries > 0)
        progressCounter->store ((double) doneEntries++ / (double) totalEntries);

    MarkdownDataBase::Item item;
    item.fromValueTree (node);

    // Anchors and entries without a link have no page. The return also skips everything below
    // them.
    if (item.url.getType() == DocLink::NoLink || item.url.toString (DocLink::AnchorName).isNotEmpty())
        return;

    // The same URL is rooted in the export folder instead of the database, so that toFile gives
    // the place of the HTML page. The type must be set before that call, as the new link does not
    // take it from the entry.
    DocLink link (htmlRootFolder, item.url.toString (DocLink::Complete));
    link.setType (DocLink::linkTypeFromVar (node.getProperty ("LinkType", 0), DocLink::NoLink));

    // An export path outside the export folder is none.
    const auto pageFile = link.toFile (DocLink::HtmlExport);

    // Such a page is logged and left out, but its children are still exported.
    if (pageFile == juce::File() || ! pageFile.isAChildOf (htmlRootFolder))
    {
        logMessage ("ERROR: no export path for " + link.toString (DocLink::Complete));
    }
    else
    {
        MarkdownParser converter ({});
        converter.createFooter = createFooter;
        converter.databaseHolder = &getHolder();
        converter.lastLink = link;
        converter.setMarkdownText (node["Content"].toString());

        // Only blob resolvers are carried over, such as the one loadCachedBlobs adds. Each
        // converter gets its own object, yet all for one folder use the same shared tree, so the
        // blob is not expanded per page.
        for (int i = 0; i < resolverParser.getNumLinkResolvers(); ++i)
            if (auto* r = dynamic_cast<Resolver*> (resolverParser.getLinkResolver (i)))
                converter.setLinkResolver (new Resolver (r->getRoot()));

        juce::String body;

        if (auto r = converter.getHtml (body); r.failed())
            logMessage ("ERROR: " + pageFile.getFullPathName() + " : " + r.getErrorMessage());

        const auto header = platform::loadFileAsStringOrEmpty (htmlRootFolder.getChildFile ("template/header.html"));
        const auto footer = platform::loadFileAsStringOrEmpty (htmlRootFolder.getChildFile ("template/footer.html"));

        // A Result negates to true when it failed. The folder has to exist before the text is
        // written, so the order of the two tests matters.
        if (! pageFile.getParentDirectory().createDirectory() || ! pageFile.replaceWithText (header + body + footer))
            logMessage ("ERROR: can't write " + pageFile.getFullPathName());
    }

    for (const auto& c : node)
        writeHtmlPages (c);
}

void DatabaseCrawler::loadCachedBlobs (const juce::File& folder)
{
    // With both trees present nothing is read, and no second resolver and provider are added.
    if (contentTree.isValid() && imageTree.isValid())
        return;

    // A blob that cannot be read leaves its tree as it was. These trees are separate from the
    // shared ones the Resolver and Provider below read, so changing them does not alter what those
    // return.
    expandFile (folder.getChildFile ("content.dat"), contentTree);
    expandFile (folder.getChildFile ("images.dat"), imageTree);

    resolverParser.setLinkResolver (new Resolver (folder));
    // It has no parser yet; collectImages passes its renderer when it clones the provider.
    resolverParser.setImageProvider (new Provider (folder, nullptr));
}

} // namespace taiv
