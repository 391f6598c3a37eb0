/*
 * Builds, downloads and exports the documentation cache of one MarkdownDatabaseHolder. updateCache
 * makes the content and image blobs from the markdown sources, runFastUpdate fetches them from a
 * server when their hashes differ, and createLocalHtmlFiles turns the cached blobs into a folder
 * of pages and images. The build and the download poll shouldExit between steps, so a cancel takes
 * effect at the next poll. They also switch or rebuild the holder's database, and the crawler's
 * shared trees are cleared once new blobs are in place. The holder is kept by reference and must
 * outlive the updater.
 */
#include "ui/documentation/DocUpdater.h"

#include "core/platform/Platform.h"
#include "core/threads/GlobalServer.h"
#include "core/util/CheckedNumber.h"
#include "core/util/Utf8.h"
#include "core/util/ImageFileHeader.h"

namespace taiv
{

DocUpdater::DocUpdater (MarkdownDatabaseHolder& h)
    : holder (h), crawler (std::make_unique<DatabaseCrawler> (h))
{
}

DocUpdater::~DocUpdater() = default;

void DocUpdater::logMessage (const juce::String& message)
{
    {
        const juce::ScopedLock sl (statusLock);
        status = message;
    }

    // Called after the lock is released: a callback that waits for another thread calling
    // getStatus would otherwise deadlock. It runs on whichever thread logged the message.
    if (onStatus)
        onStatus (message);
}

void DocUpdater::setProgress (double p) noexcept
{
    progress = p;

    // The value is kept here and also copied to the outside counter when there is one, so both
    // show the same progress.
    if (progressTarget != nullptr)
        progressTarget->store (p);
}

// Runs in a fixed order: database from sources, content tree, image tree, files. Content and
// images are held in the crawler until createDataFiles, so a cancel at one of the polls leaves the
// cache files on disk as they were.
juce::Result DocUpdater::updateCache()
{
    logMessage ("Rebuilding index");

    // The cache is made from the sources, so the database must come from them.
    if (holder.isForcingCachedDataUse())
    {
        holder.setForceCachedDataUse (false);
        holder.rebuildDatabase();
    }

    if (shouldExit())
        return juce::Result::fail ("Operation aborted by user");

    logMessage ("Create Content cache");
    // Cleared first, or a second run would add the holder's resolvers to those of the first.
    crawler->clearResolvers();
    holder.registerContentProcessor (crawler.get());

    auto& db = holder.getDatabase();

    // totalEntries is taken from the flat list below, so an empty list is filled from the tree
    // before it is counted.
    if (db.flatList.isEmpty())
        db.rootItem.collectFlatList (db.flatList);

    // The crawler always gets a counter to write to: the outside one if set, else the updater's
    // own. Trees and counts are reset as well, because the crawler lives as long as the updater
    // and would carry over the results of an earlier run.
    crawler->progressCounter = progressTarget != nullptr ? progressTarget : &progress;
    crawler->contentTree = {};
    crawler->imageTree = {};
    crawler->numResolved = crawler->numUnresolved = 0;
    crawler->doneEntries = 0;
    crawler->totalEntries = db.flatList.size();
    crawler->contentTree = db.rootItem.toValueTree();
    crawler->fillContentTree (crawler->contentTree);
    crawler->logMessage ("Resolved URLs: " + juce::String (crawler->numResolved));
    crawler->logMessage ("unresolved URLs: " + juce::String (crawler->numUnresolved));

    if (shouldExit())
        return juce::Result::fail ("Operation aborted by user");

    logMessage ("Create Image cache");
    crawler->createImageTree();

    if (shouldExit())
        return juce::Result::fail ("Operation aborted by user");

    // Written, or the rebuild that follows would read the old blobs.
    logMessage ("Writing cache files");
    const auto r = crawler->createDataFiles (holder.getCachedDocFolder());
    // The counter may belong to someone else, so the crawler lets go of it once the files are
    // written.
    crawler->progressCounter = nullptr;
    DatabaseCrawler::clearSharedTrees();
    return r;
}

// Wraps downloadFromServer with the start message, the progress counters and the final choice
// between sources and cache. When the server can't be reached or the run is aborted it returns
// early, and the holder keeps the mode it had.
int DocUpdater::runFastUpdate (bool editing)
{
    holder.sendUpdateStarted();
    holder.setProgressCounter (progressTarget);
    holder.getDatabase().progressCounter = progressTarget;

    const auto code = downloadFromServer();

    if (code == CantConnect || code == Aborted)
        return code;

    // Editing reads the markdown sources, viewing the cache.
    if (holder.isForcingCachedDataUse() != ! editing && ! shouldExit())
    {
        holder.setForceCachedDataUse (! editing);
        holder.rebuildDatabase();
    }

    return code;
}

juce::String DocUpdater::getStatus() const
{
    const juce::ScopedLock sl (statusLock);
    return status;
}

// A code without a case of its own gives an empty string.
juce::String DocUpdater::getResultMessage (int code)
{
    switch (code)
    {
        case UpToDate: return "Everything is up to date";
        case UpdatedImages: return "Updated Image blob";
        case UpdatedContent: return "Updated Content blob";
        case UpdatedBoth: return "Updated Content and Image blob";
        case CantConnect: return "Can't connect to server";
        case ImagesCorrupt: return "The Image.dat file is corrupt";
        case ContentCorrupt: return "The Content.dat file is corrupt";
        case Aborted: return "Operation aborted by user";
        default: return {};
    }
}

// Takes local files and https addresses. Any other scheme and a failed connection give an empty
// text, which downloadFromServer reports as CantConnect.
DocUpdater::TextFetcher DocUpdater::createDefaultTextFetcher()
{
    return [] (const juce::URL& url) -> juce::String
    {
        if (url.isLocalFile())
            return platform::loadFileAsStringOrEmpty (url.getLocalFile());

        if (url.getScheme() != "https")
            return {};

        auto stream = url.createInputStream (juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                                                 .withConnectionTimeoutMs (connectionTimeoutMs)
                                                 .withNumRedirectsToFollow (5));

        if (stream == nullptr)
            return juce::String();

        // Decoded as every server answer is: JUCE's own reading of the bytes
        // assumes well-formed UTF-8.
        juce::MemoryBlock bytes;
        stream->readIntoMemoryBlock (bytes);
        return GlobalServer::decodeAnswer (bytes.getData(), bytes.getSize());
    };
}

// Captures this for logging, cancelling and progress, so the returned function must not be called
// after the updater is gone.
DocUpdater::FileFetcher DocUpdater::createDefaultFileFetcher()
{
    return [this] (const juce::URL& url, const juce::File& target) -> bool
    {
        // A local server's folder is read as any outside path: a pipe there
        // held the download until a writer came.
        if (url.isLocalFile())
        {
            const auto r = platform::copyRegularFile (url.getLocalFile(), target);

            if (r.failed())
                logMessage (r.getErrorMessage());

            return r.wasOk();
        }

        if (url.getScheme() != "https")
            return false;

        auto stream = url.createInputStream (juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                                                 .withConnectionTimeoutMs (connectionTimeoutMs)
                                                 .withNumRedirectsToFollow (5));

        if (stream == nullptr)
            return false;

        // FileOutputStream opens an existing file at its end, so a leftover would stay in front of
        // the new bytes.
        target.deleteFile();
        juce::FileOutputStream out (target);

        if (! out.openedOk())
            return false;

        // Read in pieces so a cancel or a stalled server ends the download.
        juce::HeapBlock<char> buffer (32768);
        const auto started = juce::Time::getMillisecondCounter();
        juce::int64 total = stream->getTotalLength();
        juce::int64 done = 0;

        while (! stream->isExhausted())
        {
            // The limit covers the whole transfer, not a single read, and is checked before each
            // piece. The unsigned subtraction stays right when the counter wraps: from 4294967290
            // to 10 gives 16 ms.
            if (shouldExit() || juce::Time::getMillisecondCounter() - started > (juce::uint32) readTimeoutMs * 20)
                return false;

            const auto n = stream->read (buffer, 32768);

            if (n <= 0)
                break;

            out.write (buffer, (size_t) n);
            done += n;

            // The total length is negative when the server doesn't tell it; progress then stays
            // where it was.
            if (total > 0)
                setProgress ((double) done / (double) total);
        }

        // True means that the bytes ended, not that the file is whole. downloadFile decides that
        // by expanding it.
        return true;
    };
}

// Returns the content hash first and the image hash second. A missing property counts as 0, and so
// does everything in a text that isn't an object, so a cache without a hash file compares as 0, 0.
std::pair<juce::int64, juce::int64> DocUpdater::readHashes (const juce::String& jsonText)
{
    juce::var v;

    // A text that is refused counts as no hashes, and says why.
    if (const auto r = utf8::parseJson (jsonText, v); r.failed())
    {
        juce::Logger::writeToLog ("A documentation hash text is not read: " + r.getErrorMessage());
        return { 0, 0 };
    }

    if (! v.isObject())
        return { 0, 0 };

    // A hash is any JSON number: beyond the int64 range it is a double, which no cast may take.
    return { checkedInt64 (v.getProperty ("content-hash", 0), 0), checkedInt64 (v.getProperty ("image-hash", 0), 0) };
}

// Compares the hashes per blob and fetches what differs or is missing on disk. With server 11, 22
// and local 11, 20 and both files present, just images.dat is fetched. If it arrives intact,
// stored becomes 11, 22 and equals the server's pair; if it is corrupt, stored stays 11, 20 and
// the images are tried again next time. Each way out calls sendUpdateFinished once, with true only
// after the rebuild.
int DocUpdater::downloadFromServer()
{
    if (! fastMode)
        logMessage ("Fetching hash from server");

    const auto base = holder.getBaseURL();
    const auto serverText = fetchText (base.getChildURL ("cache/hash.json"));

    if (shouldExit())
    {
        holder.sendUpdateFinished (false);
        return resultCode = Aborted;
    }

    if (serverText.isEmpty())
    {
        holder.sendUpdateFinished (false);
        return resultCode = CantConnect;
    }

    resultCode = UpToDate;

    const auto cacheFolder = holder.getCachedDocFolder();
    const auto hashFile = cacheFolder.getChildFile ("hash.json");
    const auto server = readHashes (serverText);
    const auto local = readHashes (platform::loadFileAsStringOrEmpty (hashFile));

    // Only the hash of a blob that is now installed is stored: a corrupt download keeps
    // the old value so the next update fetches it again.
    auto stored = local;

    if (server.first != local.first || ! cacheFolder.getChildFile ("content.dat").existsAsFile())
    {
        if (! downloadFile ("content.dat"))
        {
            holder.sendUpdateFinished (false);
            return resultCode = Aborted;
        }

        if (! isError (resultCode))
            stored.first = server.first;
    }

    // A cancel from here on leaves hash.json unwritten, so a content blob that was just installed
    // still has its old hash and is fetched again by the next update.
    if (shouldExit())
    {
        holder.sendUpdateFinished (false);
        return resultCode = Aborted;
    }

    if (server.second != local.second || ! cacheFolder.getChildFile ("images.dat").existsAsFile())
    {
        // Bit 8 is shared by both blobs. It is put aside so that the check after the download
        // judges the images alone, then set again: corrupt content gives 8 | 6 = 14, cleared to 6,
        // good images make it 7, and the restored bit 15.
        const auto contentWasBad = isError (resultCode);
        resultCode &= ~8;

        if (! downloadFile ("images.dat"))
        {
            holder.sendUpdateFinished (false);
            return resultCode = Aborted;
        }

        if (! isError (resultCode))
            stored.second = server.second;

        if (contentWasBad)
            resultCode |= 8;
    }

    if (shouldExit())
    {
        holder.sendUpdateFinished (false);
        return resultCode = Aborted;
    }

    if (stored == server)
    {
        // The server's object as it came, written anew.
        hashFile.replaceWithText (juce::JSON::toString (utf8::parseJson (serverText), false, 15), false, false, "\n");
    }
    else
    {
        // The var made below takes the reference-counted object over and frees it, so no delete is
        // needed.
        auto* o = new juce::DynamicObject();
        o->setProperty ("content-hash", stored.first);
        o->setProperty ("image-hash", stored.second);
        hashFile.replaceWithText (juce::JSON::toString (juce::var (o), false, 15), false, false, "\n");
    }

    if (! fastMode)
        logMessage ("Rebuilding indexes");

    // Cleared before the rebuild, which would otherwise work from trees loaded out of the old
    // blobs. This also runs after a corrupt download, with the blob that was there before.
    DatabaseCrawler::clearSharedTrees();
    holder.rebuildDatabase();
    holder.sendUpdateFinished (true);
    return resultCode;
}

// Returns false only on a cancel. A failed or corrupt download returns true and is recorded in
// resultCode instead, so the caller goes on to the next blob.
bool DocUpdater::downloadFile (const juce::String& fileName)
{
    if (! fastMode)
        logMessage ("Downloading " + fileName);

    const auto url = holder.getBaseURL().getChildURL ("cache/" + fileName);
    const auto cacheFolder = holder.getCachedDocFolder();
    cacheFolder.createDirectory();

    const auto target = cacheFolder.getChildFile (fileName);
    // The download goes to a temporary file and replaces the target only once it expands to a
    // valid tree, so a bad one leaves the installed blob alone.
    const auto temp = cacheFolder.getChildFile ("temp.dat");
    temp.deleteFile();

    const auto arrived = fetchFile (url, temp);

    if (shouldExit())
    {
        temp.deleteFile();
        return false;
    }

    if (! fastMode)
        logMessage ("Check file integrity");

    juce::ValueTree tree;

    if (arrived && temp.existsAsFile() && DatabaseCrawler::expandFile (temp, tree).wasOk() && tree.isValid())
        temp.moveFileTo (target);
    else
        resultCode |= 8;

    temp.deleteFile();
    // Added for good and bad downloads alike, so the code also tells which blob was concerned.
    // Content and images together give 6 | 5 = 7.
    resultCode |= (fileName == "content.dat" ? 6 : 5);
    return true;
}

juce::Result DocUpdater::copyTemplate (const juce::File& source, const juce::File& target)
{
    // A project without a template folder is no error here; the header check in
    // createLocalHtmlFiles decides whether the target can do without.
    if (! source.isDirectory())
        return juce::Result::ok();

    // What juce::File::copyDirectoryTo copies, each file through the check
    // every outside path passes: it opened a pipe there by name and waited.
    // A link to a folder is not entered: one to "/" would copy the disk.
    target.createDirectory();

    for (const auto& entry : juce::RangedDirectoryIterator (source, true, "*", juce::File::findFilesAndDirectories,
                                                             juce::File::FollowSymlinks::no))
    {
        const auto file = entry.getFile();
        // The relative path keeps the folder structure: source/a/b.css becomes target/a/b.css.
        const auto copy = target.getChildFile (file.getRelativePathFrom (source));

        if (entry.isDirectory())
        {
            copy.createDirectory();
            continue;
        }

        // The first file that can't be copied ends the copy; those before it stay in the target.
        if (const auto r = platform::copyRegularFile (file, copy); r.failed())
            return r;
    }

    return juce::Result::ok();
}

juce::String DocUpdater::getDefaultBaseURL (const juce::File& target)
{
    // The URL of the folder itself: pasting "file:///" before an absolute path would give
    // four slashes.
    auto url = juce::URL (target).toString (false).replaceCharacter ('\\', '/');

    // createLocalHtmlFiles refuses a base URL without the final slash, so the default has to bring
    // it.
    if (! url.endsWithChar ('/'))
        url << "/";

    return url;
}

// Opaque dark text on a near-white background, set on the crawler that makes the exported images.
MarkdownStyleData DocUpdater::getExportStyle()
{
    MarkdownStyleData s;
    s.textColour = 0xff333333;
    s.codeColour = 0xff333333;
    s.linkColour = 0xff000044;
    s.headlineColour = 0xff444444;
    s.backgroundColour = 0xffeeeeee;
    return s;
}

// Works from the blobs in the cache folder, so these have to exist first. The template is copied
// and its header checked before images or pages are written, so a wrong base URL or header stops
// the export early.
juce::Result DocUpdater::createLocalHtmlFiles (const juce::File& target, const juce::String& baseURLText)
{
    logMessage ("Create local HTML files");

    const auto baseURL = baseURLText.isEmpty() ? getDefaultBaseURL (target) : baseURLText;

    // Shared way out for errors: logs the message, keeps the dialog open so that it can be read,
    // and resets the progress.
    auto stop = [this] (const juce::String& message)
    {
        logMessage (message);
        keepDialogOpen = true;
        setProgress (0.0);
        return juce::Result::fail (message);
    };

    if (! baseURL.endsWithChar ('/'))
        return stop ("The base URL needs to end with a slash!");

    const auto templateFolder = target.getChildFile ("template");

    if (const auto copied = copyTemplate (holder.getDatabaseRootDirectory().getChildFile ("template"), templateFolder); copied.failed())
        return stop (copied.getErrorMessage());

    const auto headerFile = templateFolder.getChildFile ("header.html");
    const auto header = platform::loadFileAsStringOrEmpty (headerFile);

    if (! header.contains ("{BASE_URL}"))
        return stop ("Your header file doesn't contain the {BASE_URL} wildcard");

    // The wildcard is replaced in the copy, not in the project's template, so a later export can
    // use another base URL.
    headerFile.replaceWithText (header.replace ("{BASE_URL}", baseURL), false, false, "\n");

    const auto cacheFolder = holder.getCachedDocFolder();

    {
        // A crawler of its own, in its own scope, so its trees are released before the pages are
        // loaded. The style must be set before createImageTree, which fills the image tree anew
        // after the loaded one is dropped.
        DatabaseCrawler images (holder);
        images.externalLogger = this;
        images.loadCachedBlobs (cacheFolder);
        images.styleData = getExportStyle();
        images.imageTree = {};
        images.createImageTree();
        images.htmlRootFolder = target;
        writeImages (images, target);
    }

    DatabaseCrawler pages (holder);
    pages.externalLogger = this;
    pages.loadCachedBlobs (cacheFolder);

    auto& db = holder.getDatabase();

    // The search index and the page count both read the flat list.
    if (db.flatList.isEmpty())
        db.rootItem.collectFlatList (db.flatList);

    // Written as a JavaScript assignment despite the .json name: loaded as a script, it defines
    // rootDb. The search index below is plain JSON.
    const auto toc = "var rootDb = " + juce::JSON::toString (db.generateContentTree(), false, 15) + ";\n";
    const auto tocFile = templateFolder.getChildFile ("scripts/toc.json");
    // create() also makes missing parent folders, so the template need not contain a scripts
    // folder.
    tocFile.create();
    tocFile.replaceWithText (toc, false, false, "\n");

    const auto searchFile = templateFolder.getChildFile ("scripts/search.json");
    searchFile.create();
    searchFile.replaceWithText (juce::JSON::toString (db.generateSearchIndex(), false, 15), false, false, "\n");

    pages.htmlRootFolder = target;

    pages.totalEntries = db.flatList.size();
    pages.doneEntries = 0;
    pages.logMessage ("Create HTML files");

    for (const auto& child : pages.contentTree)
        pages.writeHtmlPages (child);

    return juce::Result::ok();
}

void DocUpdater::writeImages (DatabaseCrawler& crawler, const juce::File& target)
{
    const auto n = crawler.imageTree.getNumChildren();

    for (int i = 0; i < n; ++i)
    {
        const auto entry = crawler.imageTree.getChild (i);
        // Counts finished images: with four, the values are 0, 0.25, 0.5 and 0.75. An empty tree
        // skips the loop, so n is never 0 here.
        setProgress ((double) i / (double) n);

        const DocLink link (target, entry["URL"].toString());
        const auto file = link.toFile (DocLink::ImageSource);

        // The URLs come from the downloaded blob: nothing may land outside the target.
        if (! file.isAChildOf (target))
        {
            crawler.logMessage ("Skipped image outside the target folder: " + entry["URL"].toString());
            continue;
        }

        auto* data = entry["Data"].getBinaryData();

        // Vector images are stored byte for byte, while the others are decoded and encoded again
        // as PNG.
        if (link.getType() == DocLink::VectorImage)
        {
            if (data != nullptr)
            {
                file.getParentDirectory().createDirectory();
                file.replaceWithData (data->getData(), data->getSize());
            }

            continue;
        }

        // Removed first because the output stream would append to an existing file.
        if (file.existsAsFile())
            file.deleteFile();

        file.create();
        juce::FileOutputStream out (file);

        if (data == nullptr)
            continue;

        juce::Image image;

        juce::String error;
        image = imageFile::decode (data->getData(), data->getSize(), error);

        if (error.isNotEmpty())
            crawler.logMessage ("The image for " + file.getFullPathName() + " " + error);

        crawler.logMessage ("Writing image file " + file.getFullPathName());

        // An image that can't be decoded is logged and skipped, and the export carries on with the
        // next entry.
        if (image.isValid())
            juce::PNGImageFormat().writeImageToStream (image, out);
    }
}

} // namespace taiv
