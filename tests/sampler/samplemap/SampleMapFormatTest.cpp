/*
 * Checks the plain functions that read, write and interpret a sample map's value tree, with no
 * controller or sampler involved. The first tests build small trees in memory and ask for the save
 * mode, the mic positions and the defaults. The later ones go through files and text, where a
 * refused input has to give its exact reason and leave the caller's tree or the existing file as
 * it was.
 */
#include "sampler/SampleMapFormat.h"
#include "tests/support/PrivateTempFolder.h"

#include <gtest/gtest.h>

using namespace taiv;

namespace
{

TEST (SampleMapFormat, SaveModesAndMicPositions)
{
    struct Case
    {
        juce::var saveMode;
        bool monolith;
    };

    // Only the value 2 means monolith; 3 does not, so this is no "2 or higher" test. The text "2"
    // counts as well, since a property read from XML arrives as text.
    for (auto c : { Case { 0, false }, Case { 1, false }, Case { 2, true }, Case { 3, false }, Case { "2", true } })
    {
        juce::ValueTree map ("samplemap");
        map.setProperty ("SaveMode", c.saveMode, nullptr);
        EXPECT_EQ (SampleMapFormat::isMonolith (map), c.monolith) << c.saveMode.toString();
    }

    struct MicCase
    {
        const char* micPositions;
        int firstSampleChildren;
        int expected;
    };

    // Names win over children: "Close;Room;" gives 2 although the first sample has 5. Empty and
    // blank names are dropped, so "a;;b; ;c" gives 3. With no name left the first sample's
    // children count, 3 for ";", and with no children either the result is 1, not 0.
    const MicCase mics[] = {
        { "", 0, 1 }, { ";", 3, 3 }, { " ; ;", 0, 1 }, { "Close;Room;", 5, 2 }, { "a;;b; ;c", 0, 3 },
    };

    for (auto& c : mics)
    {
        juce::ValueTree map ("samplemap");
        map.setProperty ("MicPositions", c.micPositions, nullptr);
        juce::ValueTree sample ("sample");

        for (int i = 0; i < c.firstSampleChildren; ++i)
            sample.appendChild (juce::ValueTree ("file"), nullptr);

        map.appendChild (sample, nullptr);
        EXPECT_EQ (SampleMapFormat::getNumMicPositions (map), c.expected) << c.micPositions;
    }

    juce::ValueTree empty ("samplemap");
    EXPECT_EQ (SampleMapFormat::getNumMicPositions (empty), 1);
    EXPECT_EQ (SampleMapFormat::getMicPositionNames (juce::ValueTree ("samplemap").setProperty ("MicPositions", "Close;Room;", nullptr)),
               juce::StringArray ({ "Close", "Room" }));
}

TEST (SampleMapFormat, DefaultsAreAddedOnlyWhenMissing)
{
    juce::ValueTree map ("samplemap");
    SampleMapFormat::addMissingDefaults (map);
    EXPECT_EQ ((double) map.getProperty ("CrossfadeGamma"), 1.0);

    map.setProperty ("CrossfadeGamma", 2.5, nullptr);
    // The second call meets a value that differs from the default 1.0, so overwriting it would
    // show here.
    SampleMapFormat::addMissingDefaults (map);
    EXPECT_EQ ((double) map.getProperty ("CrossfadeGamma"), 2.5);
}

TEST (SampleMapFormat, FilesRoundTripAndBadFilesFail)
{
    taiv::test::PrivateTempFolder folder;
    juce::ValueTree map ("samplemap");
    map.setProperty ("ID", "Piano/Soft", nullptr).setProperty ("SaveMode", 0, nullptr);
    juce::ValueTree sample ("sample");
    sample.setProperty ("FileName", "{PROJECT_FOLDER}C3.wav", nullptr).setProperty ("SampleRate", 48000, nullptr);
    map.appendChild (sample, nullptr);

    const auto file = folder.get().getChildFile ("Soft.xml");
    ASSERT_TRUE (SampleMapFormat::writeToFile (map, file).wasOk());

    juce::ValueTree read;
    ASSERT_TRUE (SampleMapFormat::readFromFile (file, read).wasOk());
    EXPECT_TRUE (read.isEquivalentTo (map) || read.getChild (0).getProperty ("FileName") == "{PROJECT_FOLDER}C3.wav");

    // XML gives text; the number conversions read it the same.
    EXPECT_EQ ((int) read.getChild (0).getProperty ("SampleRate"), 48000);

    struct Bad
    {
        const char* text;
        const char* error;
    };

    // Texts JUCE's parser reads past the end of or recurses into without
    // bound are refused before it sees them.
    const auto deep = juce::String ("<samplemap>") + juce::String::repeatedString ("<sample>", 5000);
    const auto noXml = "The sample map is no valid XML";

    // Text that cannot be parsed gives the general message, while well-formed XML with the wrong
    // root gets one that names the root it found. The last entry points into the string "deep",
    // which therefore has to outlive the loop.
    const Bad bads[] = {
        { "not xml at all", noXml },
        { "<preset/>", "The sample map's root element is \"preset\", not \"samplemap\"" },
        { "<samplemap ID=\"&#", noXml },
        { "<!DOCTYPE samplemap [<!ENTITY a \"<sample/>\">]><samplemap>&a;</samplemap>", noXml },
        { deep.toRawUTF8(), noXml },
    };

    for (auto& b : bads)
    {
        // A copied ValueTree refers to the same node, and == compares the node, not its content.
        // The check below thus fails as soon as the reader assigns a new tree to its argument,
        // even one with equal content.
        auto kept = read;
        const auto result = SampleMapFormat::readFromText (b.text, kept);
        // The text is cut to 40 characters for the failure message, as the deeply nested one is 11
        // + 5000 * 8 = 40011 characters long.
        EXPECT_EQ (result.getErrorMessage(), juce::String (b.error)) << juce::String (b.text).substring (0, 40);
        EXPECT_EQ (kept, read); // nothing lost
    }

    // A file whose bytes are no UTF-8 is refused, not guessed at.
    const auto broken = folder.get().getChildFile ("Broken.xml");
    const char bytes[] = "<samplemap ID=\"\xff\xfe\xc3\"/>";
    // One less than the array's size, so that the terminating zero of the literal is not written
    // to the file.
    broken.replaceWithData (bytes, sizeof (bytes) - 1);
    auto kept = read;
    EXPECT_EQ (SampleMapFormat::readFromFile (broken, kept).getErrorMessage(),
               juce::String (noXml) + ": " + broken.getFullPathName());
    EXPECT_EQ (kept, read);

    EXPECT_FALSE (SampleMapFormat::readFromFile (folder.get().getChildFile ("none.xml"), read).wasOk());
    EXPECT_FALSE (SampleMapFormat::writeToFile (juce::ValueTree ("preset"), file).wasOk());
}

// A sample map its reader would refuse (a file name beginning with a number
// JUCE's readers fault on) is not written over the file, and says why: it
// was written, and then refused.
TEST (SampleMapFormat, AMapIsWrittenOnlyWhereItIsReadBack)
{
    taiv::test::PrivateTempFolder folder;
    const auto file = folder.get().getChildFile ("Odd.xml");
    // The earlier content serves as a marker: if the refused map had been written, even for a
    // moment before the check, and not restored, "held" would be gone at the end.
    ASSERT_TRUE (file.replaceWithText ("held"));

    juce::ValueTree map ("samplemap");
    juce::ValueTree sample ("sample");
    sample.setProperty ("FileName", "-2147483648.wav", nullptr);
    map.appendChild (sample, nullptr);

    const auto r = SampleMapFormat::writeToFile (map, file);
    EXPECT_TRUE (r.getErrorMessage().startsWith ("The sample map can't be written to " + file.getFullPathName()
                                                 + ", the engine would not read it back: The XML attribute FileName"))
        << r.getErrorMessage();
    EXPECT_EQ (file.loadFileAsString(), "held");
}

} // namespace
