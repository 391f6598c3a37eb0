/*
 * Checks how SFZ text becomes a samplemap ValueTree: note parsing, inheritance between headers,
 * volumes, round robin numbers, and the errors that malformed text raises. Most tests write their
 * text into a temporary folder through SfzFile, call convert() and read the children of the
 * result, which follow the order of the regions in the text. Sample names are expected as full
 * paths below that folder. An SfzFile has a folder of its own and deletes it at the end of its
 * scope, so no files pass from one test to the next.
 */
#include "core/ids/SampleIds.h"
#include "sampler/SfzImporter.h"
#include "tests/support/JuceAssertionTrap.h"

#include <gtest/gtest.h>

using namespace taiv;
namespace ids = SampleEntryIds;

namespace
{

/** A temporary folder holding one SFZ file. */
struct SfzFile
{
    explicit SfzFile (const juce::String& text)
    {
        // createTempFile only picks an unused path, so the folder must be created before the text
        // can be written into it.
        folder.createDirectory();
        file.replaceWithText (text);
    }

    ~SfzFile() { folder.deleteRecursively(); }

    juce::ValueTree convert() { return SfzImporter (file).convertToSampleMap(); }

    // Must stay above file: members are initialised in declaration order, and file is derived from
    // folder.
    juce::File folder = juce::File::createTempFile ("sfz");
    juce::File file = folder.getChildFile ("instrument.sfz");
};

// The number is (octave + 2) * 12 plus the semitone, so c#4 gives 6 * 12 + 1 = 73. Text without a
// note name is read as a number and is not clamped at 0, which is why "-5" stays -5.
TEST (SfzImporter, NotesAreNamesOrNumbers)
{
    struct Case
    {
        const char* text;
        int note;
    };

    // C3 is 60; flats are not names, so "Db4" is read by the B4 it contains.
    for (const auto& c : { Case { "c#4", 73 }, Case { "60", 60 }, Case { "G8", 127 }, Case { "Db4", 83 },
                           Case { "C-2", 0 }, Case { "C3", 60 }, Case { "x", 0 }, Case { "-5", -5 } })
        EXPECT_EQ (SfzImporter::parseNote (c.text), c.note) << c.text;

    // Reading stops at the first character that is not a digit, so the fraction is cut and not
    // rounded. Numbers too large for an int are clamped instead of wrapping.
    EXPECT_EQ (SfzImporter::parseInteger ("  -6.5"), -6);
    EXPECT_EQ (SfzImporter::parseInteger ("+12abc"), 12);
    EXPECT_EQ (SfzImporter::parseInteger ("abc"), 0);
    EXPECT_EQ (SfzImporter::parseInteger ("99999999999"), std::numeric_limits<int>::max());
    EXPECT_EQ (SfzImporter::getOpcode ("pitch_keycenter"), SfzImporter::pitch_keycenter);
    EXPECT_EQ (SfzImporter::getOpcode ("Lokey"), -1);
}

TEST (SfzImporter, ConvertsRegionsWithTheirOpcodes)
{
    // Line endings are mixed on purpose of coverage: the first line ends in CRLF, the others in
    // LF. Paths use backslashes, doubled here only for the C++ literal.
    SfzFile sfz ("// a small instrument\r\n"
                 "<control> default_path=samples\\piano\n"
                 "<global> volume=-3\n"
                 "<group> group_label=Soft lokey=48 hivel=63\n"
                 "<region> sample=\\c4.wav lokey=60 hikey=62 pitch_keycenter=c4 tune=50 pan=-100 offset=10 end=900\n"
                 "<region> sample=d4.wav key=C4 loop_mode=loop_continuous loop_start=100 loop_end=800 // comment\n"
                 "<region> sample=my  file.wav volume=-6.5 group_volume=-3 lokey=61 lokey=64 unknown=1\n");

    const auto map = sfz.convert();
    EXPECT_TRUE (map.hasType ("samplemap"));
    EXPECT_EQ ((int) map["RelativePath"], 0);
    EXPECT_EQ (map["FileName"].toString(), sfz.file.getFullPathName());
    EXPECT_EQ ((int) map["SaveMode"], 1);
    EXPECT_EQ ((int) map["RRGroupAmount"], 1);
    ASSERT_EQ (map.getNumChildren(), 3);

    const auto a = map.getChild (0);
    EXPECT_EQ ((int) a[ids::ID], 1);
    EXPECT_EQ (a[ids::FileName].toString(), sfz.folder.getChildFile ("samples/piano/c4.wav").getFullPathName());
    EXPECT_EQ ((int) a[ids::LoKey], 60) << "the region's own value wins over the group's";
    EXPECT_EQ ((int) a[ids::HiKey], 62);
    EXPECT_EQ ((int) a[ids::LoVel], 0);
    EXPECT_EQ ((int) a[ids::HiVel], 63) << "inherited from the group";
    // c4 is one octave above C3: 60 + 12.
    EXPECT_EQ ((int) a[ids::Root], 72);
    EXPECT_EQ ((int) a[ids::Pitch], 50);
    EXPECT_EQ ((int) a[ids::Pan], -100);
    EXPECT_EQ ((int) a[ids::SampleStart], 10);
    EXPECT_EQ ((int) a[ids::SampleEnd], 900);
    EXPECT_EQ ((int) a[ids::Volume], -3) << "inherited from the global";
    EXPECT_EQ ((int) a[ids::RRGroup], 1);

    const auto b = map.getChild (1);
    EXPECT_EQ ((int) b[ids::ID], 2);
    // C4 has no leading digits, so it reads as 0. That 0 goes to the root and both ends of the key
    // range, where it also replaces the group's lokey=48.
    EXPECT_EQ ((int) b[ids::Root], 0) << "key is read as a number only";
    EXPECT_EQ ((int) b[ids::LoKey], 0);
    EXPECT_EQ ((int) b[ids::HiKey], 0);
    EXPECT_EQ ((int) b[ids::LoopEnabled], 1);
    EXPECT_EQ ((int) b[ids::LoopStart], 100);
    EXPECT_EQ ((int) b[ids::LoopEnd], 800);

    const auto c = map.getChild (2);
    // The two blanks inside the name arrive as one.
    EXPECT_EQ (c[ids::FileName].toString(), sfz.folder.getChildFile ("samples/piano/my file.wav").getFullPathName());
    // The region's volume replaces the global's -3, and group_volume is then added: -6 + -3 = -9.
    // Adding the global as well would give -12.
    EXPECT_EQ ((int) c[ids::Volume], -9);
    EXPECT_EQ ((int) c[ids::LoKey], 64) << "an opcode given twice keeps the last value";
}

// A sample path whose ".." steps climb above the root names no file: JUCE
// took what was left of it as a path below the working folder.
TEST (SfzImporter, ASamplePathThatClimbsAboveTheRootNamesNoFile)
{
    // The second region shows that ".." itself is accepted: a/../b.wav resolves to b.wav although
    // no folder a exists.
    SfzFile sfz ("<region> sample=a/../../../../../../../../../../../../../../../../../../../../x.wav key=60\n"
                 "<region> sample=a/../b.wav key=61\n");
    // Has to be in place before convert(), or checks fired during the conversion would not be
    // recorded.
    taiv::test::JuceAssertionTrap assertions;
    const auto map = sfz.convert();

    ASSERT_EQ (map.getNumChildren(), 2);
    // The region stays in the map with an empty name, so the indices of later regions do not
    // shift.
    EXPECT_EQ (map.getChild (0)[ids::FileName].toString(), "");
    EXPECT_EQ (map.getChild (1)[ids::FileName].toString(), sfz.folder.getChildFile ("b.wav").getFullPathName());

    const auto fired = assertions.takeFired();
    EXPECT_TRUE (fired.isEmpty()) << "JUCE's checks fired: " << fired.joinIntoString (", ");
}

TEST (SfzImporter, VolumesAddUp)
{
    struct Case
    {
        const char* opcodes;
        int volume;
    };

    for (const auto& c : { Case { "volume=-6.5", -6 }, Case { "group_volume=-3", -3 },
                           Case { "volume=-6 group_volume=-3", -9 }, Case { "", 0 } })
    {
        SfzFile sfz (juce::String ("<region> sample=a.wav ") + c.opcodes + "\n");
        EXPECT_EQ ((int) sfz.convert().getChild (0)[ids::Volume], c.volume) << c.opcodes;
    }
}

TEST (SfzImporter, RoundRobinGroups)
{
    {
        SfzFile sfz ("<region> sample=a.wav\n");
        const auto map = sfz.convert();
        EXPECT_EQ ((int) map.getChild (0)[ids::RRGroup], 1) << "a first region makes one implicit group";
        EXPECT_EQ ((int) map["RRGroupAmount"], 1);
    }

    {
        SfzFile sfz ("<group>\n<region> sample=a.wav\n<group>\n<region> sample=b.wav\n");
        const auto map = sfz.convert();
        EXPECT_EQ ((int) map.getChild (0)[ids::RRGroup], 1);
        EXPECT_EQ ((int) map.getChild (1)[ids::RRGroup], 2);
        EXPECT_EQ ((int) map["RRGroupAmount"], 2);
    }

    {
        SfzFile sfz ("<group>\n"
                     "<region> sample=a.wav lorand=0.0 hirand=0.25\n"
                     "<region> sample=a.wav lorand=0.25 hirand=0.5\n"
                     "<region> sample=a.wav lorand=0.5 hirand=0.75\n"
                     "<region> sample=a.wav lorand=0.75 hirand=1.0\n"
                     "<region> sample=a.wav seq_length=6 seq_position=6\n"
                     "<region> sample=a.wav seq_length=0 seq_position=3\n");
        const auto map = sfz.convert();

        // A range 0.25 wide makes four slots, and lorand picks one: 0.5 / 0.25 + 1 = 3. A
        // seq_position of 6 gives group 6 directly. With seq_length=0 the position is ignored and
        // the region falls back to its own group, 1.
        const int expected[] = { 1, 2, 3, 4, 6, 1 };

        for (int i = 0; i < 6; ++i)
            EXPECT_EQ ((int) map.getChild (i)[ids::RRGroup], expected[i]) << i;

        // The amount reaches up to the highest number, although no region here uses group 5.
        EXPECT_EQ ((int) map["RRGroupAmount"], 6);
    }
}

TEST (SfzImporter, RefusedFilesSayWhereAndWhy)
{
    struct Case
    {
        const char* text;
        int line;
        const char* message;
    };

    for (const auto& c : {
             Case { "<region> lokey = 60\n", 1, "Invalid token!" },
             Case { "// first\n\n<region> sample=a=b\n", 3, "No opcode found" },
             Case { "lokey=60\n", 1, "No Region for opcode" },
             Case { "<region> group_label=x\n", 0, "type mismatch" },
             Case { "<global>\n<region> sample=a.wav\n", 2, "no valid parent for group" },
             Case { "<global>\n<group>", 2, "Empty Group" },
             Case { "<group> <region> sample=a.wav\n<region>\n", 1, "Invalid token!" },
         })
    {
        SfzFile sfz (c.text);

        try
        {
            sfz.convert();
            // Reached only when convert() did not throw; without it, a text wrongly accepted would
            // pass unnoticed.
            ADD_FAILURE() << c.text;
        }
        catch (const SfzImporter::SfzParsingError& e)
        {
            EXPECT_EQ (e.lineNumber, c.line) << c.text;
            EXPECT_EQ (e.message, c.message) << c.text;
            EXPECT_EQ (e.toString(), "Line " + juce::String (c.line) + ": " + c.message);
        }
    }
}

TEST (SfzImporter, FilesWithoutRegionsGiveAnEmptyMap)
{
    // An unknown opcode ahead of the first header is skipped, whereas a known one such as lokey is
    // refused there.
    for (const auto* text : { "", "// only a comment\n", "unknown_opcode=3\n<control> default_path=x\n" })
    {
        SfzFile sfz (text);
        const auto map = sfz.convert();
        EXPECT_TRUE (map.hasType ("samplemap")) << text;
        EXPECT_EQ (map.getNumChildren(), 0) << text;
    }

    // Only a path is chosen here and no file is created, so the importer meets a missing file and
    // returns an empty map.
    const auto missing = juce::File::createTempFile ("none.sfz");
    EXPECT_EQ (SfzImporter (missing).convertToSampleMap().getNumChildren(), 0);
}

TEST (SfzImporter, AGroupOrRegionAfterAControlGetsAGlobalOfItsOwn)
{
    SfzFile sfz ("<control> default_path=drums/\n<region> sample=kick.wav\n<group> lokey=36\n<region> sample=snare.wav\n");
    const auto map = sfz.convert();
    ASSERT_EQ (map.getNumChildren(), 2) << "both groups hang below the one global made for them";
    EXPECT_EQ (map.getChild (0)[ids::FileName].toString(), sfz.folder.getChildFile ("drums/kick.wav").getFullPathName());
    EXPECT_EQ ((int) map.getChild (1)[ids::LoKey], 36);
    // The kick's implicit group is number 1, so the written group becomes number 2.
    EXPECT_EQ ((int) map.getChild (1)[ids::RRGroup], 2);
    EXPECT_EQ (map.getChild (1)[ids::FileName].toString(), sfz.folder.getChildFile ("drums/snare.wav").getFullPathName())
        << "the control's values reach every region";
}

TEST (SfzImporter, TextThatIsNotUtf8IsReadAsLatin1)
{
    SfzFile sfz ("");
    // The byte 0xe9 followed by a dot is not valid UTF-8. It is written as raw data because a
    // juce::String would be saved as UTF-8; the length leaves out the literal's closing zero.
    const char bytes[] = "<region> sample=caf\xe9.wav\n";
    sfz.file.replaceWithData (bytes, sizeof (bytes) - 1);

    const auto map = sfz.convert();
    ASSERT_EQ (map.getNumChildren(), 1);
    EXPECT_TRUE (map.getChild (0)[ids::FileName].toString().endsWith (juce::String (juce::CharPointer_UTF8 ("caf\xc3\xa9.wav"))));
}

} // namespace
