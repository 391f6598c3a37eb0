/*
 * Checks the folder look-up of FileHandlerBase through a small subclass, the defaults it gives,
 * and how it reads a redirect file. The subclass fills the sub-directory list itself, and the
 * look-up tests only compare paths. The redirect test works on a real temporary folder, rewriting
 * its LinkOSX file for each case.
 */
#include "pools/FileHandlerBase.h"

#include <gtest/gtest.h>

using namespace taiv;

namespace
{
struct Handler : public FileHandlerBase
{
    Handler() : FileHandlerBase (nullptr)
    {
        subDirectories.add ({ Scripts, root.getChildFile ("Scripts") });
        subDirectories.add ({ Images, root.getChildFile ("Images") });
        // A second entry for Scripts, there to show that the look-up stops at the first match and
        // never returns "Second".
        subDirectories.add ({ Scripts, root.getChildFile ("Second") });
    }

    juce::File getRootFolder() const override { return root; }

    juce::File root = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("Project");
};

TEST (FileHandlerBase, SubDirectoryLookUp)
{
    Handler h;
    EXPECT_EQ (h.getSubDirectory (FileHandlerBase::Scripts), h.root.getChildFile ("Scripts")) << "the first stored wins";
    EXPECT_EQ (h.getSubDirectory (FileHandlerBase::Images), h.root.getChildFile ("Images"));
    EXPECT_EQ (h.getSubDirectory (FileHandlerBase::Samples), juce::File()) << "never stored: an empty file";
}

TEST (FileHandlerBase, DefaultsOfTheBase)
{
    Handler h;
    EXPECT_FALSE (h.getEmbeddedNetwork ("any").isValid());

    const auto ids = h.getSubDirectoryIds();
    ASSERT_EQ (ids.size(), 13);
    EXPECT_EQ (ids.getFirst(), FileHandlerBase::AudioFiles);
    EXPECT_EQ (ids[10], FileHandlerBase::AdditionalSourceCode);
    EXPECT_EQ (ids.getLast(), FileHandlerBase::DspNetworks);
}

TEST (FileHandlerBase, RedirectFilesNameTheirFolderAsWrittenOrNothing)
{
    const juce::TemporaryFile place;
    const auto folder = place.getFile();
    ASSERT_TRUE (folder.createDirectory());
    const auto link = folder.getChildFile ("LinkOSX");
    const auto target = folder.getChildFile ("Elsewhere").getFullPathName();

    EXPECT_EQ (FileHandlerBase::getRedirectedFolder (folder), juce::File()) << "no link";

    struct Case { juce::String text; juce::File expected; };

    // The text is taken as written: a trailing space stays part of the path and a leading ~ means
    // the home folder. A relative name such as "Samples" or an empty file gives no folder.
    const Case cases[] = {
        { target, juce::File (target) },
        { target + " ", juce::File (target + " ") }, // untrimmed
        { "~/Samples", juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("Samples") },
        { "Samples", {} },
        { {}, {} },
    };

    for (const auto& c : cases)
    {
        ASSERT_TRUE (link.replaceWithText (c.text));
        EXPECT_EQ (FileHandlerBase::getRedirectedFolder (folder), c.expected) << c.text;
    }

    // An entry of that name that is a folder is no link.
    ASSERT_TRUE (link.deleteFile());
    ASSERT_TRUE (link.createDirectory());
    EXPECT_EQ (FileHandlerBase::getRedirectedFolder (folder), juce::File());

    // The folder still holds the LinkOSX entry, so it has to be deleted with its contents.
    folder.deleteRecursively();
}

} // namespace
