#include "core/threads/FileHandlerBase.h"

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

} // namespace
