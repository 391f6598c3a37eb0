#include "ui/documentation/DocUpdater.h"

namespace taiv
{

DocUpdater::DocUpdater (MarkdownDatabaseHolder& h) : holder (h) {}

DocUpdater::~DocUpdater() = default;

void DocUpdater::logMessage (const juce::String& message)
{
    const juce::ScopedLock sl (statusLock);
    status = message;
}

juce::String DocUpdater::getStatus() const
{
    const juce::ScopedLock sl (statusLock);
    return status;
}

juce::String DocUpdater::getDefaultBaseURL (const juce::File& target)
{
    // The URL of the folder itself: pasting "file:///" before an absolute path would give
    // four slashes.
    auto url = juce::URL (target).toString (false).replaceCharacter ('\\', '/');

    if (! url.endsWithChar ('/'))
        url << "/";

    return url;
}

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

juce::Result DocUpdater::createLocalHtmlFiles (const juce::File& target, const juce::String& baseURLText)
{
    logMessage ("Create local HTML files");

    const auto baseURL = baseURLText.isEmpty() ? getDefaultBaseURL (target) : baseURLText;

    auto stop = [this] (const juce::String& message)
    {
        logMessage (message);
        keepDialogOpen = true;
        progress = 0.0;
        return juce::Result::fail (message);
    };

    if (! baseURL.endsWithChar ('/'))
        return stop ("The base URL needs to end with a slash!");

    const auto templateFolder = target.getChildFile ("template");
    holder.getDatabaseRootDirectory().getChildFile ("template").copyDirectoryTo (templateFolder);

    const auto headerFile = templateFolder.getChildFile ("header.html");
    const auto header = headerFile.loadFileAsString();

    if (! header.contains ("{BASE_URL}"))
        return stop ("Your header file doesn't contain the {BASE_URL} wildcard");

    headerFile.replaceWithText (header.replace ("{BASE_URL}", baseURL), false, false, "\n");

    const auto cacheFolder = holder.getCachedDocFolder();

    {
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

    const auto toc = "var rootDb = " + juce::JSON::toString (db.generateContentTree(), false, 15) + ";\n";
    const auto tocFile = templateFolder.getChildFile ("scripts/toc.json");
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
        progress = (double) i / (double) n;

        const DocLink link (target, entry["URL"].toString());
        const auto file = link.toFile (DocLink::ImageSource);

        // The URLs come from the downloaded blob: nothing may land outside the target.
        if (! file.isAChildOf (target))
        {
            crawler.logMessage ("Skipped image outside the target folder: " + entry["URL"].toString());
            continue;
        }

        auto* data = entry["Data"].getBinaryData();

        if (link.getType() == DocLink::VectorImage)
        {
            if (data != nullptr)
            {
                file.getParentDirectory().createDirectory();
                file.replaceWithData (data->getData(), data->getSize());
            }

            continue;
        }

        if (file.existsAsFile())
            file.deleteFile();

        file.create();
        juce::FileOutputStream out (file);

        if (data == nullptr)
            continue;

        juce::Image image;

        if (data->getSize() >= 5)
            image = juce::ImageFileFormat::loadFrom (data->getData(), data->getSize());

        crawler.logMessage ("Writing image file " + file.getFullPathName());

        if (image.isValid())
            juce::PNGImageFormat().writeImageToStream (image, out);
    }
}

} // namespace taiv
