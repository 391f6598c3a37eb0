/*
 * Tests the provider that fetches https images into a folder and hands them out scaled to a width,
 * with no use of the network. FakeWeb swaps the static fetcher for a table of pages and notes
 * which addresses were asked for and whether on the message thread. A request for an image not yet
 * in the folder returns an invalid one and starts a fetch, so a test asks once, waits with
 * waitForPendingFetches and asks again. FakeWeb's fields are touched without its lock only before
 * the first request or after such a wait.
 */
#include "widgets/markdown/MarkdownParser.h"

#include "tests/support/AddressSpaceCap.h"
#include "tests/support/ClaimedImages.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PrivateTempFolder.h"

#include <gtest/gtest.h>

namespace taiv::test
{
namespace
{

using Provider = MarkdownParser::URLImageProvider;

juce::MemoryBlock pngOf (int w, int h)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    image.clear (image.getBounds(), juce::Colours::green);
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    return out.getMemoryBlock();
}

/** Answers fetches from a table and records the calling threads. */
struct FakeWeb
{
    FakeWeb()
    {
        // The fetcher is static, so the old one is kept here and put back by the destructor. The
        // new one captures this, so no fetch may be pending when the object goes.
        previous = Provider::getFetcher();
        Provider::getFetcher() = [this] (const juce::URL& url, juce::MemoryBlock& data, size_t maxBytes)
        {
            // Fetches may run on several threads, and they share pages, fetched and
            // onMessageThread.
            const std::lock_guard<std::mutex> sl (lock);
            fetched.add (url.toString (false));
            // Once true it stays true, so a single fetch on the message thread fails the test.
            onMessageThread = onMessageThread || juce::MessageManager::getInstance()->isThisTheMessageThread();

            auto it = pages.find (url.toString (false));

            // A page of exactly maxBytes passes; one byte more fails like an unknown address, and
            // data is left untouched.
            if (it == pages.end() || it->second.getSize() > maxBytes)
                return false;

            data = it->second;
            return true;
        };
    }

    ~FakeWeb() { Provider::getFetcher() = previous; }

    std::mutex lock;
    std::map<juce::String, juce::MemoryBlock> pages;
    juce::StringArray fetched;
    bool onMessageThread = false;
    Provider::Fetcher previous;
};

TEST (URLImageProvider, NamesFilesByHostAndPathInsideItsFolder)
{
    PrivateTempFolder temp;
    Provider p (temp.get(), nullptr);

    EXPECT_EQ (p.getLocalFile ("https://example.org/img/a.png"), temp.get().getChildFile ("example.org/img/a.png"));
    EXPECT_EQ (p.getLocalFile ("https://other.net/img/a.png"), temp.get().getChildFile ("other.net/img/a.png")) << "hosts never collide";

    // Two answers will do for these: no file at all, or one below the folder whose path holds no
    // "..". The %2e%2e address checks that encoded dots do not climb out either.
    for (const auto* address : { "http://example.org/a.png", "ftp://example.org/a.png", "https://example.org/../../x.png",
                                 "https://example.org/a/%2e%2e/%2e%2e/x.png", "https://example.org", "file:///etc/passwd" })
    {
        const auto f = p.getLocalFile (address);
        EXPECT_TRUE (f == juce::File() || (f.isAChildOf (temp.get()) && ! f.getFullPathName().contains (".."))) << address;
    }

    EXPECT_EQ (p.getLocalFile ("https://example.org/../../x.png"), juce::File());
}

TEST (URLImageProvider, FetchesOffTheCallersThreadAndKeepsOnlyWholeImages)
{
    PrivateTempFolder temp;
    FakeWeb web;
    web.pages["https://example.org/good.png"] = pngOf (300, 30);
    web.pages["https://example.org/junk.png"] = juce::MemoryBlock ("not an image", 12);
    web.pages["https://example.org/huge.png"] = juce::MemoryBlock (Provider::maxImageBytes + 1, true);

    Provider p (temp.get(), nullptr);
    const DocLink good ({}, "https://example.org/good.png");

    EXPECT_FALSE (p.getImage (good, 100.0f).isValid()) << "the first request only starts the fetch";
    EXPECT_FALSE (p.getImage (DocLink ({}, "https://example.org/junk.png"), 100.0f).isValid());
    EXPECT_FALSE (p.getImage (DocLink ({}, "https://example.org/huge.png"), 100.0f).isValid());
    EXPECT_FALSE (p.getImage (DocLink ({}, "https://example.org/missing.png"), 100.0f).isValid());
    EXPECT_FALSE (p.getImage (DocLink ({}, "http://example.org/good.png"), 100.0f).isValid());
    ASSERT_TRUE (Provider::waitForPendingFetches (20000));

    EXPECT_FALSE (web.onMessageThread);
    EXPECT_FALSE (web.fetched.contains ("http://example.org/good.png"));

    const auto image = p.getImage (good, 100.0f);
    ASSERT_TRUE (image.isValid());
    // 300 x 30 scaled to a width of 100 keeps its 10:1 shape, so the height is 10.
    EXPECT_EQ (image.getWidth(), 100);
    EXPECT_EQ (image.getHeight(), 10);

    EXPECT_FALSE (temp.get().getChildFile ("example.org/junk.png").exists()) << "a failed fetch leaves no file";
    EXPECT_FALSE (temp.get().getChildFile ("example.org/huge.png").exists());
    EXPECT_FALSE (temp.get().getChildFile ("example.org/missing.png").exists());
    EXPECT_FALSE (temp.get().getChildFile ("example.org/junk.png.part").exists());

    // A failed fetch may be tried again later.
    web.pages["https://example.org/missing.png"] = pngOf (20, 20);
    // This request finds no file and only starts the second fetch; the one after the wait gets the
    // image.
    EXPECT_FALSE (p.getImage (DocLink ({}, "https://example.org/missing.png"), 100.0f).isValid());
    ASSERT_TRUE (Provider::waitForPendingFetches (20000));
    EXPECT_TRUE (p.getImage (DocLink ({}, "https://example.org/missing.png"), 100.0f).isValid());
}

// A web image is outside bytes: one whose header claims more than the engine
// decodes is neither kept nor decoded, fetched or found in the folder, and
// the log says why with the bound (the child's address space leaves far less
// than its pixels would take).
TEST (URLImageProvider, AnImagePastTheBoundsIsNeitherKeptNorDecoded)
{
    PrivateTempFolder temp;
    FakeWeb web;
    web.pages["https://example.org/wide.jpg"] = ClaimedImages::jpeg (65500, 8196);
    const auto kept = temp.get().getChildFile ("example.org/huge.gif");
    const auto gif = ClaimedImages::gif (65535, 65535);
    ASSERT_TRUE (kept.getParentDirectory().createDirectory());
    // Written straight into the folder, the GIF stands for an image already kept, while the JPEG
    // has to be fetched.
    ASSERT_TRUE (kept.replaceWithData (gif.getData(), gif.getSize()));

    expectInCappedChild (256 << 20, [&temp, &kept]
    {
        LogCapture log;
        Provider p (temp.get(), nullptr);
        const DocLink wide ({}, "https://example.org/wide.jpg");
        // The order counts: the wait lets the JPEG's fetch end and log its line before the GIF is
        // asked for, which gives the order of the expected lines.
        const bool none = ! p.getImage (wide, 100.0f).isValid() && Provider::waitForPendingFetches (20000)
                          && ! p.getImage (DocLink ({}, "https://example.org/huge.gif"), 100.0f).isValid();
        const juce::StringArray expected ("The image at \"https://example.org/wide.jpg\" " + ClaimedImages::pastThePixelBound (65500, 8196),
                                          kept.getFullPathName().quoted() + " " + ClaimedImages::pastThePixelBound (65535, 65535));

        if (log.lines != expected)
            std::cerr << log.lines.joinIntoString ("\n") << "\n";

        return none && log.lines == expected && ! temp.get().getChildFile ("example.org/wide.jpg").exists();
    });
}

} // namespace
} // namespace taiv::test
