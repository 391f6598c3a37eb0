#include "modules/TaivMidiSequence.h"

#include <gtest/gtest.h>

using namespace taiv;

// The id of a sequence comes from a loaded file or a script: the temporary
// file it names stays a plain file inside the temporary folder.
TEST (TaivMidiSequence, ATempFileNameIsLegalAndStaysInTheTempFolder)
{
    struct Case
    {
        const char* id;
        const char* expectedStart;
    };

    const Case cases[] = {
        { "../../outside", "outside" },
        { "sub/folder", "subfolder" },
        { "..", "temp" },
        { ".hidden", "hidden" },
        { "a?b*c:d", "abcd" },
        { "Plain Name", "Plain Name" },
    };

    const auto temp = juce::File::getSpecialLocation (juce::File::tempDirectory);

    for (const auto& c : cases)
    {
        TaivMidiSequence::Ptr s = new TaivMidiSequence();
        s->setId (juce::Identifier (c.id));
        s->createEmptyTrack();

        const auto f = s->writeToFile();
        ASSERT_TRUE (f.existsAsFile()) << c.id;
        EXPECT_EQ (f.getParentDirectory(), temp) << c.id;
        EXPECT_TRUE (f.getFileNameWithoutExtension().startsWith (c.expectedStart)) << c.id << " -> " << f.getFileName();
        EXPECT_EQ (f.getFileExtension(), ".mid");
        f.deleteFile();
    }
}
