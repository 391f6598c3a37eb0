/*
 * Tests the documentation database from its single items up to the files made from it. A generator
 * turns a folder of Markdown files into a tree of items; the database derives contents, search
 * index and links from that tree, and the crawler adds page text and pictures and writes them as
 * compressed blobs or HTML pages. Resolvers, providers and cached holders then read the blobs
 * back. Expanded blobs are shared between these readers, so tests that read them call
 * clearSharedTrees first. Rebuilds and crawls on a worker need the message lock, so the message
 * thread has to keep its loop turning or stop the worker.
 */
#include "widgets/markdown/MarkdownDatabaseHolder.h"

#include "codec/zstd/ZCompressor.h"
#include "core/threads/LaunchThread.h"
#include "tests/support/AddressSpaceCap.h"
#include "tests/support/ClaimedImages.h"
#include "tests/support/JuceAssertionTrap.h"
#include "tests/support/LinearWork.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/PrivateTempFolder.h"
#include "tests/support/Watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace taiv::test
{
namespace
{

using Item = MarkdownDataBase::Item;

// The default index of -1 means no fixed place among the siblings. The URL matters even where a
// test ignores it, since adopt drops an item without a link.
Item titled (const char* title, int index = -1)
{
    Item i;
    i.tocString = title;
    i.index = index;
    i.url = DocLink ({}, juce::String ("/") + title);
    return i;
}

// Joins the titles of the direct children in their present order, so one comparison checks both
// the set and the sorting. Grandchildren are left out.
juce::String titles (const Item& item)
{
    juce::StringArray s;

    for (const auto& c : item.children)
        s.add (c.tocString);

    return s.joinIntoString (",");
}

TEST (MarkdownDataBaseItem, OrdersWeighsAndCopies)
{
    Item root;
    root.url = DocLink ({}, "/");

    for (const auto& c : { titled ("b"), titled ("two", 2), titled ("A10"), titled ("one", 1), titled ("a9") })
        root.adopt (c);

    Item dropped;
    root.adopt (dropped);
    EXPECT_EQ (root.children.size(), 5u) << "a NoLink entry is dropped";

    root.sortChildren();
    // Items with an index come first, by number. The rest follow by title without regard to case
    // and with digits read as numbers, so a9 stands before A10 because 9 is less than 10.
    EXPECT_EQ (titles (root), "one,two,a9,A10,b");

    EXPECT_EQ (root.children[0].getWeight(), 90) << "-10 per level";
    root.absoluteWeight = 50;
    root.children[1].deltaWeight = 5;
    // The root's own absolute weight of 50 wins over the 100 passed in. The second child then gets
    // 50 - 10 for its level + 5 for its delta = 45.
    root.propagateWeight (100);
    EXPECT_EQ (root.getWeight(), 50);
    EXPECT_EQ (root.children[1].getWeight(), 45);

    int calls = 0;
    // A callback that returns true ends the walk, so only the first item is seen although the root
    // has five children. Returning false goes on to the next item.
    root.forEachItem ([&calls] (Item&) { ++calls; return true; });
    EXPECT_EQ (calls, 1);

    root.children[0].children.push_back (titled ("deep"));
    // A copied item must point at parents inside the copy. Pointers kept from the source would
    // lead into another tree and dangle once that one is gone, so two levels are checked.
    const Item copy (root);
    EXPECT_EQ (copy.parent, nullptr);
    EXPECT_EQ (copy.children[0].parent, &copy);
    EXPECT_EQ (copy.children[0].children[0].parent, &copy.children[0]);

    root.children[0].colour = juce::Colour (0xff123abc);
    // An item with a colour of its own keeps it and hands it to its children, so "deep" gets
    // 123abc; an item without one takes the colour passed in.
    root.propagateColour (juce::Colours::white);
    EXPECT_EQ (root.children[0].children[0].colour, juce::Colour (0xff123abc));
    EXPECT_EQ (root.children[1].colour, juce::Colours::white);

    // Only a number with "!" sets the absolute weight, and only a signed number sets the delta. A
    // bare "50" or an empty text changes neither, which leaves -1 and 0.
    const struct { const char* weight; int absolute; int delta; } weights[] = {
        { "50!", 50, 0 }, { "+5", -1, 5 }, { "-5", -1, -5 }, { "50", -1, 0 }, { "", -1, 0 },
    };

    for (const auto& w : weights)
    {
        Item i;
        i.setWeightFromHeader ({ { "weight", juce::StringArray (w.weight) } });
        EXPECT_EQ (i.absoluteWeight, w.absolute) << w.weight;
        EXPECT_EQ (i.deltaWeight, w.delta) << w.weight;
    }

    Item indexed;
    // The leading number is read and the letters after it are ignored, so "-3x" gives -3.
    indexed.setIndexFromHeader ({ { "index", juce::StringArray ("-3x") } });
    EXPECT_EQ (indexed.index, -3);
}

TEST (MarkdownDataBase, WritesContentsAndSearchIndex)
{
    MarkdownDataBase db;
    db.rootItem.url = DocLink ({}, "/");
    auto console = titled ("Console");
    console.url = DocLink ({}, "/scripting/scripting-api/console");
    auto print = titled ("print");
    print.url = DocLink ({}, "/scripting/scripting-api/console#print");
    print.absoluteWeight = 50;
    print.deltaWeight = 5;
    print.colour = juce::Colour (0xff123abc);
    console.children.push_back (print);
    auto setup = titled ("Setup");
    setup.url = DocLink ({}, "/getting-started#setup");
    auto started = titled ("Getting started");
    started.children.push_back (setup);
    db.rootItem.children.push_back (console);
    db.rootItem.children.push_back (started);

    // Four items lie below the root, but the two pages get no entry of their own. Their children
    // do: below the scripting API the key reads as a call, elsewhere as the parent's title, a
    // colon and the child's title.
    const auto index = db.generateSearchIndex();
    ASSERT_EQ (index.size(), 2);
    EXPECT_EQ (index[0]["key"].toString(), "Console.print()");
    // The absolute weight and the delta add up: 50 + 5 = 55.
    EXPECT_EQ ((int) index[0]["weight"], 55);
    // The alpha byte is dropped, so ff123abc is written as six upper-case digits.
    EXPECT_EQ (index[0]["color"].toString(), "#123ABC");
    EXPECT_EQ (index[1]["key"].toString(), "Getting started: Setup");

    const auto toc = db.generateContentTree();
    EXPECT_EQ (toc["Children"].size(), 2);
    EXPECT_EQ (toc["Children"][0]["Title"].toString(), "Console");
    EXPECT_EQ (toc["Children"][0]["Children"][0]["Colour"].toString(), "#123ABC");

    // The object belongs to toc, which therefore has to outlive this pointer. The keys are joined
    // in their stored order, so the check fails on a changed order as well as on a changed name.
    auto* o = toc.getDynamicObject();
    ASSERT_NE (o, nullptr);
    juce::StringArray keys;

    for (const auto& p : o->getProperties())
        keys.add (p.name.toString());

    EXPECT_EQ (keys.joinIntoString (","), "URL,Title,Colour,Children");
}

TEST (MarkdownDataBaseItem, WritesAndReadsItsValueTree)
{
    Item root;
    root.url = DocLink ({}, "/page:extra");
    // The type is set by hand, so it has to be stored beside the URL to come back from the tree
    // below.
    root.url.setType (DocLink::PageFolder);
    root.keywords = { "a", "b" };
    root.colour = juce::Colour (0x00ff0000);
    root.index = 3;
    root.absoluteWeight = 50;
    auto child = titled ("child");
    child.colour = juce::Colour (0xff123abc);
    root.children.push_back (child);

    const auto v = root.toValueTree();
    EXPECT_EQ (v.getType().toString(), "Item");
    juce::StringArray names;

    for (int i = 0; i < v.getNumProperties(); ++i)
        names.add (v.getPropertyName (i).toString());

    // Names and order are both fixed by this check. Child items are not in the list because they
    // become child trees rather than a property.
    EXPECT_EQ (names.joinIntoString (","), "Description,Keywords,URL,LinkType,TocString,Colour,Icon,AlwaysOpen,Index,DeltaWeight,AbsoluteWeight");
    EXPECT_EQ (v["Keywords"].toString(), "a;b");
    EXPECT_EQ (v["URL"].toString(), "/page:extra");
    // Colours are stored as hex numbers without leading zeros: 00ff0000 becomes "ff0000", ff123abc
    // keeps all eight digits and a colour of zero is "0". Reading has to accept these shorter
    // forms.
    EXPECT_EQ (v["Colour"].toString(), "ff0000");
    EXPECT_EQ (v.getChild (0)["Colour"].toString(), "ff123abc");
    EXPECT_EQ (Item().toValueTree()["Colour"].toString(), "0");

    Item back;
    back.fromValueTree (v);
    EXPECT_EQ (back.keywords.joinIntoString ("|"), "a|b");
    EXPECT_EQ (back.url.getType(), DocLink::PageFolder);
    EXPECT_EQ (back.colour, juce::Colour (0x00ff0000));
    ASSERT_EQ (back.children.size(), 1u);
    // The child stored no weight of its own, so the answer comes through its parent: 50 - 10 = 40.
    // It is right only if reading also restored the parent pointer.
    EXPECT_EQ (back.children[0].getWeight(), 40);
    EXPECT_EQ (back.children[0].parent, &back);

    juce::ValueTree bare ("Item");
    bare.appendChild (juce::ValueTree ("Item"), nullptr);
    // Two separators in a row keep the empty keyword between them, which makes three entries and
    // not two.
    bare.setProperty ("Keywords", "x;;y", nullptr);
    Item fromBare;
    fromBare.fromValueTree (bare);
    EXPECT_EQ (fromBare.url.getType(), DocLink::Unresolved) << "a missing type reads as 2";
    EXPECT_EQ (fromBare.keywords.size(), 3);
    // A missing weight has to read as -1, the value for "none set"; a 0 would count as a real
    // weight and cut off the one handed down by the parent.
    EXPECT_EQ (fromBare.absoluteWeight, -1);
}

//==============================================================================
struct DocsFolder
{
    DocsFolder()
    {
        write ("scripting/Readme.md", "---\nkeywords: Scripting\nsummary: How to script\ncolour: #FF336699\nweight: 50!\n---\n# Scripting\n\n## Basics\n\ntext");
        write ("scripting/api.md", "---\nkeywords: API\n---\n# API\n\n## Members\n\n### Deep\n");
        write ("scripting/notes.txt", "ignored");
        write ("Getting Started/page.md", "# x");
        write ("empty/.keep", "");
        write ("zeta.md", "no header");
        // The empty file is written first because write also makes the images folder, which the
        // output stream below does not do. The stream appends to an existing file, so it has to be
        // empty for the PNG to start at byte 0.
        write ("images/a.png", {});
        juce::Image image (juce::Image::ARGB, 40, 20, true);
        image.clear (image.getBounds(), juce::Colours::red);
        juce::FileOutputStream out (root().getChildFile ("images/a.png"));
        juce::PNGImageFormat().writeImageToStream (image, out);
    }

    // Makes missing parent folders and replaces an existing file, so a test can swap in its own
    // page. That has to happen before the generator or the holder reads the folder.
    void write (const juce::String& path, const juce::String& text)
    {
        auto f = root().getChildFile (path);
        f.getParentDirectory().createDirectory();
        f.replaceWithText (text);
    }

    // The docs lie one level below the temporary folder, which leaves room beside them for files
    // that must stay outside the tree.
    juce::File root() const { return temp.get().getChildFile ("docs"); }

    PrivateTempFolder temp;
};

TEST (DirectoryItemGenerator, BuildsTheTreeOfAMarkdownFolder)
{
    DocsFolder docs;
    MarkdownDataBase db;
    db.rootDirectory = docs.root();

    MarkdownDataBase::DirectoryItemGenerator generator (docs.root(), juce::Colours::white);
    auto root = generator.createRootItem (db);

    ASSERT_GE (root.children.size(), 3u);
    // Points into root.children, so root must not gain, lose or sort children while this pointer
    // is in use.
    const Item* scripting = nullptr;

    for (const auto& c : root.children)
        if (c.tocString == "Scripting")
            scripting = &c;

    ASSERT_NE (scripting, nullptr);
    EXPECT_EQ (scripting->description, "How to script");
    EXPECT_EQ (scripting->colour, juce::Colour (0xff336699));
    EXPECT_EQ (scripting->getWeight(), 50);
    // "Basics" is a heading of the folder's Readme and "API" a page beside it. The Readme gets no
    // entry of its own, since it describes the folder, and notes.txt is no Markdown.
    EXPECT_EQ (titles (*scripting), "Basics,API");
    EXPECT_EQ (scripting->children[0].url.toString (DocLink::PathAndAnchor), "/scripting#basics");
    EXPECT_EQ (scripting->children[0].index, 0);
    // "weight: 50!" in the Readme sets the folder to 50, and its headings lie one level lower: 50
    // - 10 = 40.
    EXPECT_EQ (scripting->children[0].getWeight(), 40);

    const auto& api = scripting->children[1];
    EXPECT_EQ (api.url.getType(), DocLink::PageFile);
    EXPECT_EQ (api.url.toString(), "/scripting/api");
    // api.md has three headings but two children: the level 1 heading is the page's own title.
    // "Deep" is still an item with a URL, only without a title, so code that lists contents has to
    // expect empty titles.
    ASSERT_EQ (api.children.size(), 2u);
    EXPECT_EQ (api.children[0].url.toString (DocLink::PathAndAnchor), "/scripting/api#members");
    EXPECT_EQ (api.children[1].tocString, "") << "level 3 has no contents entry";

    const auto found = db.getLink ("/scripting/api#members");
    EXPECT_EQ (found.getType(), DocLink::Unresolved) << "an empty database resolves nothing";
    db.rootItem = root;
    // The same text that was unresolved above now finds its page, because links are looked up in
    // rootItem. The anchor does not get in the way, and the link carries the database's root
    // directory.
    const auto link = db.getLink ("/scripting/api#members");
    EXPECT_EQ (link.getType(), DocLink::PageFile);
    EXPECT_EQ (link.getRoot(), docs.root());
    // A bare anchor is recognised by its form; no item named "intro" exists in the tree.
    EXPECT_EQ (db.getLink ("#intro").getType(), DocLink::LocalAnchor);

    // Contents and search index.
    const auto toc = db.generateContentTree();
    EXPECT_TRUE (toc.hasProperty ("URL") && toc.hasProperty ("Title") && toc.hasProperty ("Colour") && toc.hasProperty ("Children"));

    db.rootItem.absoluteWeight = -1;
    const auto index = db.generateSearchIndex();
    bool sawMembers = false;

    // The array belongs to index, which stays alive through the loop.
    for (const auto& e : *index.getArray())
        if (e["key"].toString() == "API: Members")
        {
            sawMembers = true;
            // The leading slash goes, and ".html" is put before the anchor rather than at the end:
            // /scripting/api#members becomes scripting/api.html#members.
            EXPECT_EQ (e["url"].toString(), "scripting/api.html#members");
            // This is the white given to the generator. The colour 336699 that the Readme sets for
            // its folder does not reach the page beside it.
            EXPECT_EQ (e["color"].toString(), "#FFFFFF");
        }

    EXPECT_TRUE (sawMembers);
}

TEST (DirectoryItemGenerator, TheRootFolderIsAPageFolderWithItsReadme)
{
    DocsFolder docs;
    // This has to be written before createRootItem reads the folder; DocsFolder itself puts no
    // Readme at the top.
    docs.write ("Readme.md", "---\nkeywords: Manual\nsummary: All of it\n---\n# Manual\n\n## Start here\n");
    MarkdownDataBase db;
    db.rootDirectory = docs.root();

    MarkdownDataBase::DirectoryItemGenerator generator (docs.root(), juce::Colours::white);
    db.rootItem = generator.createRootItem (db);
    const auto& root = db.rootItem;

    // The top folder's path is ".", and that dot runs through what is built from it: its headings
    // get "/.#start-here" and its page "./index.html".
    EXPECT_EQ (root.url.toString(), "/.");
    EXPECT_EQ (root.url.getType(), DocLink::PageFolder);
    EXPECT_EQ (root.url.toFile (DocLink::MarkdownSource), docs.root().getChildFile ("Readme.md"));
    EXPECT_EQ (root.tocString, "Manual");
    EXPECT_EQ (root.description, "All of it");
    // The Readme's headings come before the folders and pages.
    EXPECT_EQ (root.children.front().tocString, "Start here");
    EXPECT_EQ (root.children.front().url.toString (DocLink::PathAndAnchor), "/.#start-here");
    EXPECT_EQ (db.generateContentTree()["URL"].toString(), "./index.html");

    // "." stays in the tree; ".." is refused.
    struct Case { const char* text; DocLink::LinkType type; };
    const Case cases[] = { { "/./scripting", DocLink::PageFolder }, { "/scripting/./api", DocLink::PageFile },
                           { "/scripting/../zeta", DocLink::Unresolved }, { "/..", DocLink::Unresolved } };

    for (const auto& c : cases)
        EXPECT_EQ (DocLink (docs.root(), c.text).getType(), c.type) << c.text;
}

// A Readme with Windows line ends became "\n" one line end at a time, a copy
// of the whole text for each (8,000 lines: ten seconds to index).
TEST (DirectoryItemGenerator, AReadmeIsIndexedInWorkInLineWithItsLength)
{
    // The returned functions keep a reference to their folder. Holding each one by pointer leaves
    // it in place when the vector grows, and the vector outlives the measurement.
    std::vector<std::unique_ptr<DocsFolder>> folders;

    const auto ratio = allocationRatioForEightTimesTheInput ([&] (int scale) -> std::function<void()>
    {
        auto& docs = *folders.emplace_back (std::make_unique<DocsFolder>());
        // Each step of scale adds 1000 paragraphs with two line ends each, so a scale of 8 means
        // 16,000 line ends in the repeated part. The text is written here, outside the function
        // returned below, so that function holds only the indexing.
        docs.write ("Readme.md", "---\r\nkeywords: Manual\r\n---\r\n# Manual\r\n\r\n"
                                     + juce::String::repeatedString ("A paragraph of the manual\r\n\r\n", 1000 * scale));

        return [&docs]
        {
            MarkdownDataBase db;
            db.rootDirectory = docs.root();
            MarkdownDataBase::DirectoryItemGenerator generator (docs.root(), juce::Colours::white);
            db.rootItem = generator.createRootItem (db);
            EXPECT_EQ (db.rootItem.tocString, "Manual");
        };
    });

    // For eight times the input, linear work grows about 8 times and quadratic work about 64
    // times, so the ratio tells them apart without a clock.
    EXPECT_LT (ratio, linearWorkBound);
}

TEST (DirectoryItemGenerator, NeverWalksOutOfItsRoot)
{
    DocsFolder docs;
    // A sibling of the docs folder inside the same temporary folder, so it is outside the
    // generator's root and still removed at the end.
    docs.temp.get().getChildFile ("outside").createDirectory();
    docs.temp.get().getChildFile ("outside/secret.md").replaceWithText ("---\nkeywords: Secret\n---\n");
    const auto link = docs.root().getChildFile ("escape");

    // The file the call is made on is the target and the argument is the link to create:
    // docs/escape leads to the "outside" folder beside docs.
    if (! link.getParentDirectory().getChildFile ("../outside").createSymbolicLink (link, true))
        GTEST_SKIP() << "no symbolic links here";

    MarkdownDataBase db;
    db.rootDirectory = docs.root();
    MarkdownDataBase::DirectoryItemGenerator generator (docs.root(), juce::Colours::white);
    auto root = generator.createRootItem (db);

    // Returning false keeps the walk going through the whole tree; true would end it at the first
    // item and check nothing further.
    root.forEachItem ([] (Item& i) { EXPECT_NE (i.tocString, "Secret"); return false; });
}

//==============================================================================
juce::File writeBlob (const juce::File& f, const juce::ValueTree& v)
{
    // Writes a tree in the form expandFile reads: JUCE's binary tree format inside one compressed
    // frame. compress replaces the block's contents with the frame, so the block written below is
    // the compressed one. A failure is only an EXPECT because ASSERT cannot be used in a function
    // that returns a value.
    zstd::ZCompressor<zstd::NoDictionaryProvider<void>> compressor (2, 19);
    juce::MemoryOutputStream out;
    v.writeToStream (out);
    auto block = out.getMemoryBlock();
    EXPECT_TRUE (compressor.compress (block).wasOk());
    f.replaceWithData (block.getData(), block.getSize());
    return f;
}

TEST (DatabaseBlobs, ExpandFileReportsEveryFailure)
{
    PrivateTempFolder temp;
    juce::ValueTree tree;

    const auto empty = temp.get().getChildFile ("empty.dat");
    // Creates the file with no bytes, so an empty file and a missing one are checked apart
    // although both give the same message.
    empty.create();
    EXPECT_EQ (DatabaseCrawler::expandFile (empty, tree).getErrorMessage(), "Can't resolve content size");
    EXPECT_EQ (DatabaseCrawler::expandFile (temp.get().getChildFile ("missing.dat"), tree).getErrorMessage(), "Can't resolve content size");

    const auto junk = temp.get().getChildFile ("junk.dat");
    junk.replaceWithText ("not a frame at all");
    EXPECT_EQ (DatabaseCrawler::expandFile (junk, tree).getErrorMessage(), "Can't resolve content size");

    zstd::ZCompressor<zstd::NoDictionaryProvider<void>> compressor (2, 19);
    // The length is given because the text starts with a zero byte, where a plain string would
    // end. The frame made from it is valid, so expansion gets past the size check and fails only
    // when the bytes are read as a tree.
    juce::MemoryBlock text ("\0no tree", 8);
    ASSERT_TRUE (compressor.compress (text).wasOk());
    const auto notATree = temp.get().getChildFile ("text.dat");
    notATree.replaceWithData (text.getData(), text.getSize());
    EXPECT_EQ (DatabaseCrawler::expandFile (notATree, tree).getErrorMessage(), "Creation from memory failed");
    EXPECT_FALSE (tree.isValid());

    juce::ValueTree good ("Item");
    good.setProperty ("URL", "/x", nullptr);
    EXPECT_TRUE (DatabaseCrawler::expandFile (writeBlob (temp.get().getChildFile ("good.dat"), good), tree).wasOk());
    EXPECT_TRUE (tree.isEquivalentTo (good));
}

TEST (DatabaseBlobs, ATreeWithForgedCountsOrNamesThatAreNoTextIsRefused)
{
    PrivateTempFolder temp;
    zstd::ZCompressor<zstd::NoDictionaryProvider<void>> compressor (2, 19);

    auto blobOf = [&] (const char* name, const juce::MemoryBlock& treeBytes)
    {
        // A copy, because compress overwrites its argument and the bytes come in as const.
        auto frame = treeBytes;
        EXPECT_TRUE (compressor.compress (frame).wasOk());
        const auto file = temp.get().getChildFile (name);
        file.replaceWithData (frame.getData(), frame.getSize());
        return file;
    };

    // JUCE's reader looped over 2^31 - 1 properties past the end of the bytes,
    // and kept a type name that is no UTF-8.
    const juce::MemoryBlock forgedCount ("Item\0\x04\xff\xff\xff\x7f", 10);
    // The two zeros after the name's end stand for no properties and no children, so the name is
    // the only thing wrong with these bytes.
    const juce::MemoryBlock badName ("\xff\xfe\0\0\0", 5);

    for (const auto& [name, bytes] : { std::pair { "count.dat", forgedCount }, std::pair { "name.dat", badName } })
    {
        SCOPED_TRACE (name);
        // The tree starts out valid, so the check below can tell an untouched result from one that
        // was cleared before the failure.
        juce::ValueTree tree ("Kept");
        EXPECT_EQ (DatabaseCrawler::expandFile (blobOf (name, bytes), tree).getErrorMessage(), "Creation from memory failed");
        EXPECT_TRUE (tree.hasType ("Kept")) << "a refused blob changes nothing";
    }
}

TEST (DatabaseBlobs, TheResolverAndProviderServeTheirOwnFolder)
{
    // Trees expanded by an earlier test would otherwise still be held and could answer in place of
    // the blobs written here.
    DatabaseCrawler::clearSharedTrees();
    PrivateTempFolder temp;

    // Writes content.dat and images.dat into a folder of its own. Both folders get the same URLs
    // and differ only in the page text, so a mix-up between their caches shows in the answer.
    auto makeFolder = [&temp] (const char* name, const char* content)
    {
        const auto folder = temp.get().getChildFile (name);
        folder.createDirectory();

        juce::ValueTree root ("Item");
        root.setProperty ("URL", "/", nullptr);
        juce::ValueTree page ("Item");
        page.setProperty ("URL", "/page", nullptr);
        page.setProperty ("LinkType", (int) DocLink::PageFile, nullptr);
        page.setProperty ("Content", content, nullptr);
        // The headline shares the URL of its page but holds other text. A lookup of /page has to
        // return the page's content and not this one.
        juce::ValueTree headline ("Item");
        headline.setProperty ("URL", "/page", nullptr);
        headline.setProperty ("Content", "hidden", nullptr);
        page.appendChild (headline, nullptr);
        root.appendChild (page, nullptr);
        writeBlob (folder.getChildFile ("content.dat"), root);

        juce::Image image (juce::Image::ARGB, 40, 20, true);
        image.clear (image.getBounds(), juce::Colours::blue);
        juce::MemoryOutputStream png;
        juce::PNGImageFormat().writeImageToStream (image, png);
        juce::ValueTree images ("Images");
        juce::ValueTree entry ("Image");
        entry.setProperty ("URL", "/images/pic.png", nullptr);
        entry.setProperty ("Data", png.getMemoryBlock(), nullptr);
        images.appendChild (entry, nullptr);
        juce::ValueTree tiny ("Image");
        tiny.setProperty ("URL", "/images/tiny.png", nullptr);
        // Four zero bytes are no picture, so the entry is found by its URL and still has to give
        // an invalid image.
        tiny.setProperty ("Data", juce::MemoryBlock (4, true), nullptr);
        images.appendChild (tiny, nullptr);
        writeBlob (folder.getChildFile ("images.dat"), images);
        return folder;
    };

    const auto first = makeFolder ("first", "first page");
    const auto second = makeFolder ("second", "second page");

    DatabaseCrawler::Resolver a (first), b (second);
    // The anchor is ignored when the page is looked up, so "/page#part" gives the whole text of
    // /page.
    EXPECT_EQ (a.getContent (DocLink ({}, "/page#part")), "first page");
    EXPECT_EQ (b.getContent (DocLink ({}, "/page")), "second page") << "one cache per folder";
    EXPECT_EQ (a.getContent (DocLink ({}, "/none")), "");
    // The page's type comes from the LinkType stored in the blob; no Markdown file lies in this
    // folder.
    EXPECT_EQ (a.resolveForExport (DocLink ({}, "/page")).getType(), DocLink::PageFile);

    DatabaseCrawler::Provider p (first, nullptr);
    const auto full = p.getImage (DocLink ({}, "/images/pic.png"), 100.0f);
    ASSERT_TRUE (full.isValid());
    EXPECT_EQ (full.getWidth(), 40) << "narrower than the width: unchanged";
    EXPECT_EQ (full.getPixelAt (1, 1), juce::Colours::blue);
    // The percentage after the colon is a size hint and no part of the stored URL. Half of 40
    // gives a width of 20.
    EXPECT_EQ (p.getImage (DocLink ({}, "/images/pic.png:50%"), 40.0f).getWidth(), 20);
    EXPECT_FALSE (p.getImage (DocLink ({}, "/images/tiny.png"), 100.0f).isValid());
    // With no width to draw into, even a stored picture gives an invalid image.
    EXPECT_FALSE (p.getImage (DocLink ({}, "/images/pic.png"), 0.0f).isValid());

    // Rendered through a parser: the page and its picture come from the blobs.
    MarkdownRenderer r ({}, new DatabaseCrawler::Resolver (first));
    r.setImageProvider (new DatabaseCrawler::Provider (first, &r));
    r.navigateToLink (DocLink ({}, "/page"));
    EXPECT_EQ (r.getMarkdownText(), "first page");
}

TEST (DatabaseBlobs, AStoredVectorImageWithAHugeSizeHintIsSizedFromTheClampedWidth)
{
    DatabaseCrawler::clearSharedTrees();
    PrivateTempFolder temp;

    const juce::String svg ("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 100 10\" width=\"100\" height=\"10\">"
                            "<rect x=\"0\" y=\"0\" width=\"100\" height=\"10\" fill=\"#ff0000\"/></svg>");
    juce::ValueTree images ("Images");
    juce::ValueTree entry ("Image");
    entry.setProperty ("URL", "/images/wide.svg", nullptr);
    entry.setProperty ("Data", juce::MemoryBlock (svg.toRawUTF8(), svg.getNumBytesAsUTF8()), nullptr);
    images.appendChild (entry, nullptr);
    writeBlob (temp.get().getChildFile ("images.dat"), images);

    DatabaseCrawler::Provider p (temp.get(), nullptr);

    // The height followed the unclamped width: 8192 x 8192 pixels for a drawing
    // ten times wider than high. A percentage never widens past the width asked for.
    for (const auto& [hint, expectedWidth] : { std::pair { "/images/wide.svg:50%", 150 },
                                               std::pair { "/images/wide.svg:99999999999%", 300 } })
    {
        SCOPED_TRACE (hint);
        // A drawing may grow past its own width of 100, unlike the bitmap in the test above, which
        // stays at 40. The 50% is taken of the 300 asked for, which gives 150.
        const auto image = p.getImage (DocLink ({}, hint), 300.0f);
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), expectedWidth);
        // The height has to follow the final width at 10:1, which gives 15 for 150 and 30 for 300.
        EXPECT_EQ (image.getHeight(), expectedWidth / 10);
    }

    // The folder goes with this test, so its trees are dropped as well.
    DatabaseCrawler::clearSharedTrees();
}

// A stored drawing is outside bytes as any: its raster images are left out,
// which JUCE's parser would decode with its own readers and scale to any size
// the file gives (the child's address space leaves far less than these).
TEST (DatabaseBlobs, AStoredVectorImageIsDrawnWithoutItsRasterImages)
{
    DatabaseCrawler::clearSharedTrees();
    PrivateTempFolder temp;
    juce::Image pixel (juce::Image::ARGB, 2, 2, true);
    juce::MemoryOutputStream png;
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (pixel, png));

    juce::ValueTree images ("Images");

    // The first drawing holds a GIF that claims 65535 x 65535 pixels. The second holds a real 2 x
    // 2 PNG stretched to 60000 x 60000, which is 3.6 billion pixels. One would cost memory on
    // decoding, the other on scaling.
    for (const auto& [url, svg] : { std::pair { "/images/holds.svg", ClaimedImages::svgHolding (ClaimedImages::gif (65535, 65535)) },
                                    std::pair { "/images/scaled.svg", ClaimedImages::svgHolding (png.getMemoryBlock(), 60000, 60000) } })
    {
        juce::ValueTree entry ("Image");
        entry.setProperty ("URL", url, nullptr);
        entry.setProperty ("Data", juce::MemoryBlock (svg.toRawUTF8(), svg.getNumBytesAsUTF8()), nullptr);
        images.appendChild (entry, nullptr);
    }

    writeBlob (temp.get().getChildFile ("images.dat"), images);

    for (const auto* url : { "/images/holds.svg", "/images/scaled.svg" })
    {
        SCOPED_TRACE (url);

        // The provider is made inside the child, so expanding the blob, parsing and drawing all
        // run under the limit of 256 << 20 bytes, which is 256 MiB.
        expectInCappedChild (256 << 20, [&temp, url]
        {
            DatabaseCrawler::Provider p (temp.get(), nullptr);
            const auto image = p.getImage (DocLink ({}, url), 300.0f);
            // The width alone would also fit a blank image. The red pixel, halfway across, shows
            // that the rest of the drawing was still painted.
            return image.getWidth() == 300 && image.getPixelAt (150, 15) == juce::Colours::red;
        });
    }

    DatabaseCrawler::clearSharedTrees();
}

// A stored drawing whose links lead back to themselves is drawn without them,
// as a page's file is: JUCE's SVG parser followed them until the stack
// overflowed (the child ended in SIGSEGV).
TEST (DatabaseBlobs, AStoredVectorImageWhoseLinksLeadBackIsDrawnWithoutThem)
{
    DatabaseCrawler::clearSharedTrees();
    PrivateTempFolder temp;
    const auto drawings = ClaimedImages::drawingsWhoseLinksLeadBack();
    juce::ValueTree images ("Images");

    for (size_t i = 0; i < drawings.size(); ++i)
    {
        const auto& svg = drawings[i].svg;
        juce::ValueTree entry ("Image");
        // The index makes each URL unique, and the loop below builds the same names again to ask
        // for them.
        entry.setProperty ("URL", "/images/loop" + juce::String ((int) i) + ".svg", nullptr);
        entry.setProperty ("Data", juce::MemoryBlock (svg.toRawUTF8(), svg.getNumBytesAsUTF8()), nullptr);
        images.appendChild (entry, nullptr);
    }

    writeBlob (temp.get().getChildFile ("images.dat"), images);

    for (size_t i = 0; i < drawings.size(); ++i)
    {
        SCOPED_TRACE (drawings[i].what);
        const auto url = "/images/loop" + juce::String ((int) i) + ".svg";

        // Each drawing gets a child of its own, so one that ends its process fails alone and the
        // others are still tried.
        expectInCappedChild (256 << 20, [&temp, url]
        {
            DatabaseCrawler::Provider p (temp.get(), nullptr);
            const auto image = p.getImage (DocLink ({}, url), 300.0f);
            return image.getWidth() == 300 && image.getPixelAt (150, 15) == juce::Colours::red;
        });
    }

    DatabaseCrawler::clearSharedTrees();
}

//==============================================================================
struct TestHolder : public MarkdownDatabaseHolder
{
    // The one folder serves as the source of Markdown files or, with cached set, as the place of
    // the blobs.
    explicit TestHolder (const juce::File& folder, bool cached) : root (folder), cached (cached) {}

    void registerContentProcessor (MarkdownContentProcessor* p) override
    {
        p->addLinkResolver (new MarkdownParser::FileLinkResolver (root));
        events.add ("resolvers");
    }

    void registerItemGenerators() override
    {
        // A cached holder adds no generator, so its items can come only from the cache folder. The
        // docs lying in the same folder cannot hide a blob that was not read.
        if (! cached)
            db.addItemGenerator (new MarkdownDataBase::DirectoryItemGenerator (root, juce::Colours::white));
    }

    juce::File getCachedDocFolder() const override { return root; }
    juce::File getDatabaseRootDirectory() const override { return root; }
    bool shouldUseCachedData() const override { return cached; }

    juce::File root;
    bool cached;
    // The holder and its viewers write to this one list, so it shows the order of calls across all
    // of them.
    juce::StringArray events;
};

struct Viewer : public MarkdownContentProcessor, public MarkdownDatabaseHolder::DatabaseListener
{
    // Registers itself with the holder and leaves in the destructor, so the holder has to outlive
    // the viewer; the tests declare it first. The renderer is a member and does not exist yet
    // while the base class is constructed, so getParser must not be called from there.
    explicit Viewer (TestHolder& h) : MarkdownContentProcessor (h), holder (h) { h.addDatabaseListener (this); }
    ~Viewer() override { holder.removeDatabaseListener (this); }

    MarkdownParser& getParser() override { return renderer; }
    void resolversUpdated() override { holder.events.add ("updated"); }
    void databaseWasRebuild() override
    {
        holder.events.add ("rebuilt");
        onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
    }

    TestHolder& holder;
    MarkdownRenderer renderer { {} };
    bool onMessageThread = false;
};

TEST (MarkdownDatabaseHolder, RebuildsFromFoldersAndCachesAndTellsListenersLast)
{
    DocsFolder docs;
    TestHolder holder (docs.root(), false);
    Viewer a (holder), b (holder);

    // It starts at a value no finished rebuild leaves, so the 1.0 checked below must have been
    // written by the rebuild.
    std::atomic<double> progress { -1.0 };
    holder.setProgressCounter (&progress);
    holder.rebuildDatabase();

    // Each viewer first gets its resolvers and is told so; "rebuilt" comes only after both are
    // done, so no listener hears of the new database while another still lacks resolvers.
    EXPECT_EQ (holder.events.joinIntoString (","), "resolvers,updated,resolvers,updated,rebuilt,rebuilt");
    EXPECT_DOUBLE_EQ (progress.load(), 1.0);
    // The generator's root item is the single child of the database's root, and the five entries
    // of the folder lie one level further down.
    ASSERT_EQ (holder.getDatabase().rootItem.children.size(), 1u);
    EXPECT_EQ (holder.getDatabase().rootItem.children[0].children.size(), 5u) << "Getting Started, empty, images, scripting, zeta";
    EXPECT_FALSE (holder.isCachedContentMissing());

    // The same tree through "content.dat".
    writeBlob (docs.root().getChildFile ("content.dat"), holder.getDatabase().rootItem.toValueTree());
    // Reads the same folder, where content.dat now lies beside the Markdown files it was made
    // from.
    TestHolder cachedHolder (docs.root(), true);
    cachedHolder.rebuildDatabase();
    // Takes the root by value, so the walk can hand out changeable items without touching the
    // database. One line per item holds URL, title and weight, in tree order.
    auto entries = [] (MarkdownDataBase::Item root)
    {
        juce::StringArray s;
        root.forEachItem ([&s] (Item& i) { s.add (i.url.toString (DocLink::Complete) + "|" + i.tocString + "|" + juce::String (i.getWeight())); return false; });
        return s.joinIntoString ("\n");
    };

    // The reader hands an unresolved type down from the parent it already read, so types may differ.
    EXPECT_EQ (entries (cachedHolder.getDatabase().rootItem), entries (holder.getDatabase().rootItem));

    docs.root().getChildFile ("content.dat").deleteFile();
    // The holder still has the items of the first rebuild. With the blob gone it has to drop them
    // and report the lack instead of keeping the old tree.
    cachedHolder.rebuildDatabase();
    EXPECT_TRUE (cachedHolder.isCachedContentMissing());
    EXPECT_TRUE (cachedHolder.getDatabase().isEmpty());
}

TEST (MarkdownDatabaseHolder, AWorkerRebuildTellsListenersOnTheMessageThread)
{
    DocsFolder docs;
    TestHolder holder (docs.root(), false);
    Viewer viewer (holder);

    // The worker gives the viewers their resolvers under the message lock, so the message
    // loop runs while it works.
    juce::WaitableEvent done (true);
    // The worker uses holder and done by reference, so the test must not return before done is
    // signalled.
    launchThread ([&] { holder.rebuildDatabase(); done.signal(); });
    {
        const Watchdog watchdog ("the worker's rebuild", 60);

        // Waits a millisecond at a time and handles messages in between. A plain wait would block
        // the message thread and with it the lock the worker needs.
        while (! done.wait (1))
            pumpMessages();
    }

    // The event needs a manual reset, so the successful wait in the loop has left it set.
    ASSERT_TRUE (done.wait (0));
    // The call to the listeners may still be queued when the worker signals, so the queue is
    // handled once more before the checks.
    pumpMessages();
    EXPECT_TRUE (holder.events.contains ("rebuilt"));
    EXPECT_TRUE (viewer.onMessageThread);
}

struct CollectingLogger : public DatabaseCrawler::Logger
{
    void logMessage (const juce::String& m) override { messages.add (m); }
    juce::StringArray messages;
};

TEST (DatabaseCrawler, FillsTheContentAndImageTreesAndWritesHtmlPages)
{
    DocsFolder docs;
    // Each part is checked below: the picture used twice, the link to a folder's heading, the
    // characters that HTML has to escape and the link that leads nowhere.
    docs.write ("scripting/api.md", "---\nkeywords: API\n---\n# API\n\n![pic](/images/a.png)\n\n![pic again](/images/a.png)\n\nSee [the basics](/scripting#basics) & <more>.\n\n[broken](/nowhere)");
    TestHolder holder (docs.root(), false);
    holder.rebuildDatabase();

    DatabaseCrawler crawler (holder);
    CollectingLogger log;
    crawler.externalLogger = &log;
    crawler.contentTree = holder.getDatabase().rootItem.toValueTree();
    // Adds FilePath and Content to the page entries of the tree passed in. It has to run before
    // the image tree and the HTML pages are made.
    crawler.fillContentTree (crawler.contentTree);

    const auto api = crawler.contentTree.getChild (0).getChildWithProperty ("TocString", "Scripting").getChildWithProperty ("TocString", "API");
    ASSERT_TRUE (api.isValid());
    EXPECT_EQ (api["FilePath"].toString(), "scripting/api.md");
    EXPECT_TRUE (api["Content"].toString().contains ("the basics"));
    EXPECT_FALSE (api.getChild (0).hasProperty ("FilePath")) << "headline entries get nothing";
    EXPECT_GT (crawler.numResolved, 2);
    EXPECT_TRUE (log.messages.joinIntoString ("\n").contains ("Can't resolve URL"));

    crawler.createImageTree();
    ASSERT_EQ (crawler.imageTree.getNumChildren(), 1) << "the same picture once";
    EXPECT_EQ (crawler.imageTree.getChild (0)["URL"].toString(), "/images/a.png");
    // Points into the data held by imageTree, so the tree must not be replaced while this is in
    // use.
    const auto* png = crawler.imageTree.getChild (0)["Data"].getBinaryData();
    ASSERT_NE (png, nullptr);
    EXPECT_EQ (juce::ImageFileFormat::loadFrom (png->getData(), png->getSize()).getPixelAt (1, 1), juce::Colours::red);

    PrivateTempFolder html;
    // The pages are framed with header.html and footer.html from the "template" folder below
    // htmlRootFolder, so both have to exist before the pages are written.
    html.get().getChildFile ("template").createDirectory();
    html.get().getChildFile ("template/header.html").replaceWithText ("<html>");
    html.get().getChildFile ("template/footer.html").replaceWithText ("</html>");
    crawler.htmlRootFolder = html.get();
    // The crawl has already logged failures of its own; without them the later check sees only
    // what writing the pages reports.
    log.messages.clear();
    crawler.writeHtmlPages (crawler.contentTree);

    const auto page = html.get().getChildFile ("scripting/api.html").loadFileAsString();
    EXPECT_TRUE (page.startsWith ("<html>") && page.endsWith ("</html>"));
    // "/scripting" is a folder, so its page is index.html within it; the anchor goes after the
    // file name and the leading slash is dropped.
    EXPECT_TRUE (page.contains ("href=\"scripting/index.html#basics\"")) << page;
    EXPECT_TRUE (page.contains ("&amp; &lt;more&gt;"));
    EXPECT_TRUE (log.messages.joinIntoString ("\n").contains ("Can't resolve link `/nowhere`"));
    EXPECT_TRUE (html.get().getChildFile ("scripting/index.html").existsAsFile());

    // A page that cannot be written is reported, not skipped silently.
    // The first pass wrote that page; a folder that holds a file now stands in its place.
    html.get().getChildFile ("zeta.html").deleteFile();
    // create also makes the missing parent, so "zeta.html" becomes a folder. The file inside keeps
    // it from being removed like an empty one.
    html.get().getChildFile ("zeta.html/kept").create();
    log.messages.clear();
    crawler.writeHtmlPages (crawler.contentTree);
    EXPECT_TRUE (log.messages.joinIntoString ("\n").contains ("can't write")) << log.messages.joinIntoString ("\n");
}

TEST (DatabaseCrawler, WritesBlobsThatReadBackAsTheSameDocumentation)
{
    DatabaseCrawler::clearSharedTrees();
    DocsFolder docs;
    docs.write ("scripting/api.md", "---\nkeywords: API\n---\n# API\n\n![pic](/images/a.png)\n\nbody text");
    TestHolder holder (docs.root(), false);
    holder.rebuildDatabase();

    DatabaseCrawler crawler (holder);
    crawler.contentTree = holder.getDatabase().rootItem.toValueTree();
    crawler.fillContentTree (crawler.contentTree);
    crawler.createImageTree();

    PrivateTempFolder cache;
    // Neither "new" nor "cache" exists yet, so createDataFiles has to make two levels.
    const auto folder = cache.get().getChildFile ("new/cache");
    ASSERT_TRUE (crawler.createDataFiles (folder).wasOk()) << "the folder is made";

    juce::ValueTree content, images;
    ASSERT_TRUE (DatabaseCrawler::expandFile (folder.getChildFile ("content.dat"), content).wasOk());
    ASSERT_TRUE (DatabaseCrawler::expandFile (folder.getChildFile ("images.dat"), images).wasOk());
    EXPECT_TRUE (content.isEquivalentTo (crawler.contentTree));
    EXPECT_TRUE (images.isEquivalentTo (crawler.imageTree));

    // A holder on the cache alone rebuilds the same items and serves the pages.
    TestHolder cachedHolder (folder, true);
    // The cache folder holds blobs and no Markdown files, so whatever this holder shows was read
    // from content.dat.
    cachedHolder.rebuildDatabase();
    EXPECT_FALSE (cachedHolder.isCachedContentMissing());
    juce::Array<Item> written, read;
    holder.getDatabase().rootItem.collectFlatList (written);
    cachedHolder.getDatabase().rootItem.collectFlatList (read);
    // Sizes are compared first because the loop reads both lists with the same index.
    ASSERT_EQ (read.size(), written.size());

    for (int i = 0; i < read.size(); ++i)
    {
        EXPECT_EQ (read[i].tocString, written[i].tocString);
        EXPECT_EQ (read[i].url.toString(), written[i].url.toString());
        EXPECT_EQ (read[i].keywords, written[i].keywords);
    }

    DatabaseCrawler::Resolver resolver (folder);
    EXPECT_TRUE (resolver.getContent (DocLink ({}, "/scripting/api")).contains ("body text"));
    MarkdownParser p ({});
    DatabaseCrawler::Provider provider (folder, &p);
    EXPECT_EQ (provider.getImage (DocLink ({}, "/images/a.png"), 40.0f).getPixelAt (1, 1), juce::Colours::red);

    // A blob that cannot be written is reported and the old one stays.
    const auto before = folder.getChildFile ("content.dat").loadFileAsString();
    // An invalid tree has to be refused before the target is opened, since the blob already there
    // must survive.
    EXPECT_TRUE (DatabaseCrawler::writeBlob ({}, folder.getChildFile ("content.dat")).failed());

    {
        // The trap covers this one write: the call has to fail by its result alone, without
        // setting off a JUCE assertion on the way.
        JuceAssertionTrap trap;
        EXPECT_TRUE (DatabaseCrawler::writeBlob (crawler.contentTree, folder.getChildFile ("missing/dir/content.dat")).failed());
        EXPECT_EQ (trap.takeFired().joinIntoString (", ").toStdString(), "") << "a write into a missing folder";
    }

    const auto blocker = cache.get().getChildFile ("file");
    blocker.replaceWithText ("x");
    EXPECT_TRUE (crawler.createDataFiles (blocker).failed()) << "a file where the folder should be";
    // The text was taken before the failed writes above, so an equal text shows that none of them
    // changed the blob.
    EXPECT_EQ (folder.getChildFile ("content.dat").loadFileAsString(), before);
    DatabaseCrawler::clearSharedTrees();
}

/** Runs a crawl of the docs folder on its own thread. */
struct CrawlThread : public juce::Thread
{
    CrawlThread (DatabaseCrawler& c) : Thread ("crawl"), crawler (c) {}
    // Sets finished last, whether the crawl ran to its end or gave up early, so it says that the
    // call has returned and not that all was filled.
    void run() override { crawler.fillContentTree (crawler.contentTree); finished = true; }

    // Only a reference: the crawler has to outlive the thread, and the tests declare it first for
    // that reason.
    DatabaseCrawler& crawler;
    std::atomic<bool> finished { false };
};

TEST (DatabaseCrawler, AWorkerCrawlsWhileTheMessageThreadRenders)
{
    DocsFolder docs;
    TestHolder holder (docs.root(), false);
    holder.rebuildDatabase();

    DatabaseCrawler crawler (holder);
    crawler.contentTree = holder.getDatabase().rootItem.toValueTree();

    MarkdownRenderer page ({}, new MarkdownParser::FileLinkResolver (docs.root()));
    CrawlThread worker (crawler);
    worker.startThread();

    // The crawler asks its resolvers under the message lock: keep the loop turning.
    for (int i = 0; ! worker.finished; ++i)
    {
        // Lets the worker have the message lock once a round; without it the loop would never see
        // finished set.
        pumpMessages();
        page.navigateToLink (DocLink ({}, i % 2 == 0 ? "/scripting/api" : "/zeta"));
        // The width runs from 300 to 306 and changes each round, so the page is laid out anew
        // while the worker crawls.
        page.getHeightForWidth ((float) (300 + i % 7));
        juce::Image image (juce::Image::ARGB, 100, 100, true);
        juce::Graphics g (image);
        page.draw (g, { 0.0f, 0.0f, 100.0f, 100.0f });
    }

    // finished is set just before run returns, so the thread is waited for here before its count
    // is read.
    EXPECT_TRUE (worker.stopThread (10000));
    EXPECT_GE (crawler.numResolved, 3);
}

TEST (DatabaseCrawler, AStoppedWorkerGivesUpWaitingForTheMessageLock)
{
    DocsFolder docs;
    TestHolder holder (docs.root(), false);
    holder.rebuildDatabase();

    DatabaseCrawler crawler (holder);
    crawler.contentTree = holder.getDatabase().rootItem.toValueTree();

    // The message thread does not turn its loop here: it waits to stop the
    // worker, as an updater closing its dialog does.
    CrawlThread worker (crawler);
    worker.startThread();
    // stopThread asks the worker to leave and waits up to 10,000 ms; it returns false if the
    // thread had to be killed. The worker gets no lock in that time, so it has to notice the
    // request while it waits.
    EXPECT_TRUE (worker.stopThread (10000)) << "the worker left its wait for the message lock";
    // Resolving needs the lock, which was not granted, so the count stays at its start.
    EXPECT_EQ (crawler.numResolved, 0);
}

} // namespace
} // namespace taiv::test
