/*
 * Exports a small documentation set into a temporary folder and checks what lies there afterwards.
 * createLocalHtmlFiles() takes a target folder and a base URL, copies the template, puts the URL
 * in place of a wildcard in the header and writes the table of contents and the search index.
 * Input it can't use ends in a failed Result, a status text and a flag that keeps the dialog open.
 * Further tests put a pipe, a device, links and a very large file into the template. The last one
 * calls writeImages() directly with an image tree built by hand.
 */
#include "ui/documentation/DocUpdater.h"

#include "core/platform/Platform.h"
#include "tests/support/EndsInTime.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/SparseFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace taiv::test
{
namespace
{

/** Documentation in a temporary folder: a "template" with a header, two pages in memory. */
struct FolderHolder : public MarkdownDatabaseHolder
{
    // Fills the database directly, as registerItemGenerators() does nothing here. Both pages have
    // a title and one titled child; the root gets no title.
    explicit FolderHolder (const juce::File& r) : root (r)
    {
        db.rootItem.url = DocLink (root, "/");

        for (const auto* name : { "intro", "knobs" })
        {
            MarkdownDataBase::Item i;
            i.url = DocLink (root, juce::String ("/") + name);
            i.tocString = juce::String (name).toUpperCase();
            i.keywords.add (name);

            MarkdownDataBase::Item child;
            child.url = DocLink (root, juce::String ("/") + name + "/more");
            child.tocString = "More";
            i.children.push_back (child);
            // push_back copies the item, so its child has to be in place before this line.
            db.rootItem.children.push_back (i);
        }
    }

    void registerContentProcessor (MarkdownContentProcessor*) override {}
    void registerItemGenerators() override {}
    juce::File getCachedDocFolder() const override { return root.getChildFile ("cache"); }
    juce::File getDatabaseRootDirectory() const override { return root; }

    juce::File root;
};

struct ExportFixture : public ::testing::Test
{
    ExportFixture()
    {
        // create() also makes the missing template folder, so the footer below finds it in place.
        docs.getFile().getChildFile ("template/header.html").create();
        // The wildcard stands here twice, so a replacement that stopped after the first one would
        // show.
        docs.getFile().getChildFile ("template/header.html").replaceWithText ("<a href=\"{BASE_URL}\">{BASE_URL}</a>");
        docs.getFile().getChildFile ("template/footer.html").create();
        target.getFile().createDirectory();
    }

    juce::TemporaryFile docsTemp, targetTemp;
    // A reference to the member above, so it has to be declared after it. The holder in turn needs
    // the folder, and the updater needs the holder.
    juce::TemporaryFile& docs = docsTemp;
    juce::TemporaryFile& target = targetTemp;
    FolderHolder holder { docs.getFile() };
    DocUpdater updater { holder };
};

} // namespace

TEST_F (ExportFixture, WritesTheTemplateWithTheBaseUrlAndTheTwoScripts)
{
    ASSERT_TRUE (updater.createLocalHtmlFiles (target.getFile(), "https://docs.example.com/").wasOk());

    const auto t = target.getFile().getChildFile ("template");
    EXPECT_EQ (t.getChildFile ("header.html").loadFileAsString(),
               "<a href=\"https://docs.example.com/\">https://docs.example.com/</a>");
    EXPECT_TRUE (t.getChildFile ("footer.html").existsAsFile());

    const auto toc = t.getChildFile ("scripts/toc.json").loadFileAsString();
    EXPECT_TRUE (toc.startsWith ("var rootDb = ")) << toc;
    EXPECT_TRUE (toc.endsWith (";\n"));
    // toc.json is a script that assigns the tree to a variable, so the assignment and the closing
    // semicolon are cut off before parsing: "var rootDb = {...};" leaves "{...}". The cut is made
    // at the last semicolon, as a title could hold one too.
    const auto tocJson = juce::JSON::parse (toc.fromFirstOccurrenceOf ("var rootDb = ", false, false).upToLastOccurrenceOf (";", false, false));
    EXPECT_TRUE (tocJson.isObject());

    const auto search = juce::JSON::parse (t.getChildFile ("scripts/search.json"));
    ASSERT_TRUE (search.isArray());
    // The two pages each have one child titled "More", which makes two entries; the pages
    // themselves add none.
    EXPECT_EQ (search.size(), 2) << "one entry per titled child of a titled item";
    EXPECT_FALSE (updater.keepDialogOpen.load());
}

TEST_F (ExportFixture, AnEmptyBaseUrlIsTheTargetFolderWithThreeSlashes)
{
    const auto url = DocUpdater::getDefaultBaseURL (target.getFile());
    EXPECT_EQ (url, "file://" + target.getFile().getFullPathName() + "/");
    EXPECT_FALSE (url.startsWith ("file:////"));

    ASSERT_TRUE (updater.createLocalHtmlFiles (target.getFile(), {}).wasOk());
    EXPECT_TRUE (target.getFile().getChildFile ("template/header.html").loadFileAsString().contains (url));
}

TEST_F (ExportFixture, InputErrorsKeepTheDialogOpenAndSayWhy)
{
    // The order of the rows matters: the second deletes the template from the shared documentation
    // folder, and nothing brings it back. A missing header file has no text and so no wildcard,
    // which is why a missing template is reported as a header without one.
    const struct
    {
        const char* name;
        const char* baseURL;
        bool removeTemplate;
        const char* status;
        bool templateCopied;
    } cases[] = {
        { "no final slash", "https://docs.example.com", false, "The base URL needs to end with a slash!", false },
        { "no template", "https://docs.example.com/", true, "Your header file doesn't contain the {BASE_URL} wildcard", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::TemporaryFile out;
        out.getFile().createDirectory();

        if (c.removeTemplate)
            docs.getFile().getChildFile ("template").deleteRecursively();

        // The row before leaves this flag at true; without the reset the check below would pass
        // even if no error had set it.
        updater.keepDialogOpen = false;
        const auto r = updater.createLocalHtmlFiles (out.getFile(), c.baseURL);
        EXPECT_TRUE (r.failed());
        EXPECT_EQ (updater.getStatus(), c.status);
        EXPECT_TRUE (updater.keepDialogOpen.load());
        EXPECT_EQ (updater.progress.load(), 0.0);
        EXPECT_FALSE (out.getFile().getChildFile ("template/scripts/toc.json").exists());
    }
}

// The template is copied through the check every outside path passes: the
// copy opened a pipe there by name and waited until a writer came (none does
// here); a device is refused as well, not read for ever.
TEST_F (ExportFixture, APipeOrADeviceInTheTemplateEndsTheExportWithAReport)
{
    const auto templateFolder = docs.getFile().getChildFile ("template");
    const auto pipe = templateFolder.getChildFile ("styles/site.css");
    const auto device = templateFolder.getChildFile ("fonts/zero.woff");

    const struct
    {
        const char* what;
        juce::File file;
        // Called when its row runs, not when the table is built, so the pipe and the device are
        // never in the template together.
        std::function<bool()> make;
        // Names the file inside the template. For the device this is the link, not /dev/zero
        // behind it.
        juce::String status;
    } cases[] = {
        { "a pipe", pipe, [&] { return pipe.getParentDirectory().createDirectory() && ::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600) == 0; },
          pipe.getFullPathName().quoted() + " is not a regular file" },
        { "a device", device, [&] { return device.getParentDirectory().createDirectory() && juce::File ("/dev/zero").createSymbolicLink (device, true); },
          device.getFullPathName().quoted() + " is not a regular file" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (c.make());
        juce::TemporaryFile out;
        out.getFile().createDirectory();
        updater.keepDialogOpen = false;

        // Starts as ok, the opposite of what is expected, so only the export can turn it into a
        // failure.
        auto r = juce::Result::ok();
        expectEndsInTime (c.what, [&] { r = updater.createLocalHtmlFiles (out.getFile(), "https://docs.example.com/"); });

        EXPECT_TRUE (r.failed());
        EXPECT_EQ (updater.getStatus(), c.status);
        EXPECT_TRUE (updater.keepDialogOpen.load());
        EXPECT_FALSE (out.getFile().getChildFile ("template/scripts/toc.json").exists());
        // Has to go before the next row, whose export could otherwise stop at this file and report
        // the wrong path.
        c.file.deleteFile();
    }
}

// A link in the template to a folder is not entered: one to "/" would copy
// the disk, one to ".." go round; its own folder and its files are copied.
TEST_F (ExportFixture, ALinkToAFolderInTheTemplateIsNotEntered)
{
    juce::TemporaryFile outsideTemp;
    const auto outside = outsideTemp.getFile();
    ASSERT_TRUE (outside.getChildFile ("below/secret.txt").create().wasOk());
    const auto templateFolder = docs.getFile().getChildFile ("template");
    ASSERT_TRUE (outside.createSymbolicLink (templateFolder.getChildFile ("shared"), true));
    // This link leads to the folder that holds the template, so entering it would find
    // up/template/up/template and so on without end.
    ASSERT_TRUE (templateFolder.getParentDirectory().createSymbolicLink (templateFolder.getChildFile ("up"), true));

    juce::TemporaryFile out;
    out.getFile().createDirectory();
    // Starts as failed, so an export that never ran can't count as a success.
    auto r = juce::Result::fail ("not run");
    expectEndsInTime ("links in the template", [&] { r = updater.createLocalHtmlFiles (out.getFile(), "https://docs.example.com/"); });

    // A link to a folder is passed over, not reported: the export succeeds and the other files are
    // copied.
    EXPECT_TRUE (r.wasOk()) << r.getErrorMessage();
    EXPECT_TRUE (out.getFile().getChildFile ("template/header.html").existsAsFile());
    EXPECT_FALSE (out.getFile().getChildFile ("template/shared/below/secret.txt").exists()) << "a linked folder outside the template was copied";
    EXPECT_FALSE (out.getFile().getChildFile ("template/up/template").exists());
}

// A copy goes in steps, whatever the size: the bound on a template's file
// bounds no work, only what the export holds. A template with a video or a
// font family of more than 64 MB is the documentation's own, and the export
// of it ends with an error, the site unwritten.
TEST_F (ExportFixture, ATemplateFileLargerThanTheBoundIsCopiedAsAnyOther)
{
    const auto video = docs.getFile().getChildFile ("template/media/intro.mp4");
    ASSERT_TRUE (video.getParentDirectory().createDirectory());
    // 1 << 20 bytes, one megabyte, above the bound.
    const auto size = platform::maxOutsideTextBytes + (1 << 20);
    const juce::uint8 start[] { 0, 0, 0, 0x18, 'f', 't', 'y', 'p' };
    // A sparse file has its full length while only the few bytes at its start are written, so
    // making it is quick.
    ASSERT_TRUE (makeSparseFile (video, size, start, sizeof (start)));

    juce::TemporaryFile out;
    out.getFile().createDirectory();
    auto r = juce::Result::fail ("not run");
    expectEndsInTime ("the export", [&] { r = updater.createLocalHtmlFiles (out.getFile(), "https://docs.example.com/"); });

    EXPECT_TRUE (r.wasOk()) << r.getErrorMessage();
    EXPECT_EQ (out.getFile().getChildFile ("template/media/intro.mp4").getSize(), size) << updater.getStatus();
    // The copy is larger than the bound and is not left on the disk.
    out.getFile().deleteRecursively();
}

TEST_F (ExportFixture, ImagesAreWrittenAsPngOrSvgAndNeverOutsideTheTarget)
{
    juce::Image red (juce::Image::ARGB, 4, 4, true);
    red.clear (red.getBounds(), juce::Colours::red);
    juce::MemoryOutputStream jpeg;
    juce::JPEGImageFormat().writeImageToStream (red, jpeg);

    // The tree is put together by hand in place of a crawl, so the test decides which URLs and
    // data writeImages() sees.
    DatabaseCrawler crawler (holder);
    crawler.imageTree = juce::ValueTree ("Images");

    // A void value leaves the Data property out altogether, so that entry has a URL and nothing
    // else.
    auto add = [&] (const juce::String& url, const juce::var& data)
    {
        juce::ValueTree e ("Image");
        e.setProperty ("URL", url, nullptr);

        if (! data.isVoid())
            e.setProperty ("Data", data, nullptr);

        crawler.imageTree.appendChild (e, nullptr);
    };

    add ("/images/photo.jpg", jpeg.getMemoryBlock());
    // The length 6 leaves out the string's terminating zero, so the file can be compared with
    // exactly "<svg/>".
    add ("/images/drawing.svg", juce::MemoryBlock ("<svg/>", 6));
    add ("/images/missing.png", {});
    add ("/images/../../../escape.png", jpeg.getMemoryBlock());

    updater.writeImages (crawler, target.getFile());

    const auto photo = target.getFile().getChildFile ("images/photo.jpg");
    // The stream below needs a file to open, so a missing photo ends the test here.
    ASSERT_TRUE (photo.existsAsFile());
    juce::FileInputStream in (photo);
    // JPEG data went in and PNG data comes out, while the file keeps the .jpg name from its URL.
    // The SVG below is written with its bytes unchanged.
    EXPECT_TRUE (juce::PNGImageFormat().canUnderstand (in)) << "raster images hold PNG data under their own name";

    EXPECT_EQ (target.getFile().getChildFile ("images/drawing.svg").loadFileAsString(), "<svg/>");
    EXPECT_EQ (target.getFile().getChildFile ("images/missing.png").getSize(), 0) << "no data: an empty file";
    EXPECT_FALSE (target.getFile().getParentDirectory().getChildFile ("escape.png").exists());
    EXPECT_FALSE (target.getFile().getSiblingFile ("escape.png").exists());
}

} // namespace taiv::test
