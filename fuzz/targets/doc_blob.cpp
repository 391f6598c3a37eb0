// The cached documentation ("content.dat", "images.dat"): the bytes as a blob
// file, expanded, read as the database's item tree, and served through the
// Resolver and Provider into a page that is laid out and written as HTML;
// and as the blobs of a local documentation server, which the updater copies
// and installs when they expand.
#include "fuzz/DocFolderHolder.h"
#include "fuzz/FuzzTarget.h"

#include "codec/zstd/ZCompressor.h"
#include "tests/support/ClaimedImages.h"
#include "ui/documentation/DocUpdater.h"
#include "widgets/markdown/MarkdownDatabaseHolder.h"

#include <cstdlib>

// Named after the target: the replay program compiles all targets together.
namespace fuzz_doc_blob
{
int run (const uint8_t* data, size_t size)
{
    taiv::fuzz::initialiseJuce();

    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("taiv_fuzz_doc_blob_" + juce::String (juce::Time::getCurrentTime().toMilliseconds())
                                           + "_" + juce::String::toHexString (juce::Random().nextInt64()));
    folder.createDirectory();

    for (const char* name : { "content.dat", "images.dat" })
        folder.getChildFile (name).replaceWithData (data, size);

    juce::ValueTree tree;

    if (taiv::DatabaseCrawler::expandFile (folder.getChildFile ("content.dat"), tree).wasOk())
    {
        taiv::MarkdownDataBase::Item item;
        item.fromValueTree (tree);
        juce::ignoreUnused (item.toValueTree());

        // What reads back is written again as a blob and reads back the same.
        juce::ValueTree again;
        const auto rewritten = folder.getChildFile ("rewritten.dat");
        if (taiv::DatabaseCrawler::writeBlob (tree, rewritten).wasOk()
            && (taiv::DatabaseCrawler::expandFile (rewritten, again).failed() || ! again.isEquivalentTo (tree)))
            std::abort();

        taiv::MarkdownDataBase db;
        db.rootItem = item;
        juce::ignoreUnused (db.generateContentTree(), db.generateSearchIndex(), db.getLink ("/page"));
    }

    taiv::DatabaseCrawler::clearSharedTrees();
    {
        taiv::MarkdownRenderer renderer ({}, new taiv::DatabaseCrawler::Resolver (folder));
        renderer.setImageProvider (new taiv::DatabaseCrawler::Provider (folder, &renderer));

        const auto firstUrl = tree.isValid() && tree.getNumChildren() > 0 ? tree.getChild (0)["URL"].toString() : juce::String ("/page");
        renderer.navigateToLink (taiv::DocLink ({}, firstUrl.substring (0, 256)));
        juce::ignoreUnused (renderer.getHeightForWidth (300.0f));

        juce::String html;
        juce::ignoreUnused (renderer.getHtml (html));
    }
    taiv::DatabaseCrawler::clearSharedTrees();

    {
        const auto server = folder.getChildFile ("server");

        for (const char* name : { "cache/content.dat", "cache/images.dat" })
        {
            server.getChildFile (name).getParentDirectory().createDirectory();
            server.getChildFile (name).replaceWithData (data, size);
        }

        taiv::fuzz::DocFolderHolder holder (folder.getChildFile ("installed"), juce::URL (server));
        taiv::DocUpdater updater (holder);
        updater.fastMode = true;
        updater.shouldExit = [] { return false; };
        updater.fetchText = [] (const juce::URL&) { return juce::String ("{ \"content-hash\": 1, \"image-hash\": 2 }"); };
        juce::ignoreUnused (updater.downloadFromServer());
    }

    taiv::DatabaseCrawler::clearSharedTrees();
    folder.deleteRecursively();
    return 0;
}

void writeSeeds (const taiv::fuzz::SeedSink& sink)
{
    auto addTree = [&sink] (const char* name, const juce::ValueTree& v)
    {
        juce::MemoryOutputStream out;
        v.writeToStream (out);
        auto block = out.getMemoryBlock();
        zstd::ZCompressor<zstd::NoDictionaryProvider<void>> compressor (2, 3);

        if (compressor.compress (block).wasOk())
            sink (name, block);
    };

    juce::ValueTree root ("Item");
    root.setProperty ("URL", "/", nullptr);
    root.setProperty ("LinkType", 4, nullptr);
    juce::ValueTree page ("Item");
    page.setProperty ("URL", "/page", nullptr);
    page.setProperty ("LinkType", 3, nullptr);
    page.setProperty ("Keywords", "a;b", nullptr);
    page.setProperty ("Colour", "ff336699", nullptr);
    page.setProperty ("Content", "# Page\n\n![pic](/images/pic.png:50%)\n\n[next](/other)", nullptr);
    root.appendChild (page, nullptr);
    addTree ("content_tree", root);

    juce::ValueTree images ("Images");
    juce::ValueTree image ("Image");
    image.setProperty ("URL", "/images/pic.png", nullptr);
    image.setProperty ("Data", juce::MemoryBlock ("\x89PNG\r\n\x1a\n", 8), nullptr);
    images.appendChild (image, nullptr);
    addTree ("image_tree", images);

    // A page and its images in one tree: a drawing that holds a raster image
    // claiming 65535 x 65535 pixels, and a JPEG past the bound of pixels.
    juce::ValueTree both ("Item");
    auto drawingPage = page.createCopy();
    drawingPage.setProperty ("Content", "# Page\n\n![d](/images/d.svg)\n\n![w](/images/w.jpg)", nullptr);
    both.appendChild (drawingPage, nullptr);

    for (const auto& [url, data] : { std::pair { "/images/d.svg", taiv::test::ClaimedImages::svgHolding (taiv::test::ClaimedImages::gif (65535, 65535)) },
                                     std::pair { "/images/w.jpg", juce::String() } })
    {
        juce::ValueTree entry ("Image");
        entry.setProperty ("URL", url, nullptr);
        entry.setProperty ("Data", data.isNotEmpty() ? juce::MemoryBlock (data.toRawUTF8(), data.getNumBytesAsUTF8())
                                                     : taiv::test::ClaimedImages::jpeg (65500, 8196), nullptr);
        both.appendChild (entry, nullptr);
    }

    addTree ("page_and_claimed_images", both);

    sink ("not_a_frame", juce::MemoryBlock ("hello", 5));
}

TAIV_FUZZ_TARGET ("doc_blob", run, writeSeeds)
} // namespace fuzz_doc_blob
