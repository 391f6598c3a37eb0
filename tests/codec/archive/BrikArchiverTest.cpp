/*
 * Builds small archives flag by flag, extracts them with BrikArchiver and checks the files and
 * messages that come out. toFlac makes an entry's data, writeArchive wraps it into part files
 * under source, extract or extractWith unpacks them into target, and readBrik decodes a result for
 * comparison with the audio it began as. Messages add up in the fixture's listener until a test
 * assigns a fresh one, which matters wherever errors are counted. Several tests patch bytes at
 * offsets that follow from the order in which writeArchive writes, so a change there must be
 * carried into them.
 */
#include "codec/brik/BrikArchiver.h"
#include "codec/brik/TaivLosslessAudioFormat.h"

#include "tests/support/EndlessPipe.h"
#include "tests/support/LongestNames.h"
#include "tests/support/PrivateTempFolder.h"
#include "tests/support/SwappedFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <thread>

namespace
{

using brik::BrikArchiver;

// Keeps the messages of each kind in the order they arrive, so that a test can count errors or
// look for one exact line. Assigning {} empties all three lists. Nothing is locked, so two
// extractions running at once need a listener each.
struct RecordingListener : BrikArchiver::Listener
{
    void logStatusMessage (const juce::String& m) override { status.add (m); }
    void logVerboseMessage (const juce::String& m) override { verbose.add (m); }
    void reportCriticalError (const juce::String& m) override { errors.add (m); }
    juce::StringArray status, verbose, errors;
};

// Gives a sine whose samples are whole steps of 1/32767, with a peak near 0.244. The seed shifts
// the phase by 100 samples and channel ch runs at ch + 1 times the base frequency, so mixed up
// entries or channels differ. Seed 1 at sample 0: channel 0 is sin (1) * 8000, rounded to 6732,
// channel 1 is sin (2) * 8000, rounded to 7274.
juce::AudioBuffer<float> makeAudio (int numChannels, int numSamples, int seed)
{
    juce::AudioBuffer<float> b (numChannels, numSamples);
    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            b.setSample (ch, i, (float) std::lround (8000.0 * std::sin ((i + seed * 100) * 0.01 * (ch + 1))) / 32767.0f);
    return b;
}

// Encodes at 24 bits, where a step of 1/32767 has no exact value. This is why the tests compare
// decoded samples within 1.0e-6 and not for equality.
juce::MemoryBlock toFlac (const juce::AudioBuffer<float>& audio, double rate = 44100.0)
{
    juce::MemoryBlock bytes;
    juce::FlacAudioFormat flac;
    std::unique_ptr<juce::AudioFormatWriter> writer (flac.createWriterFor (new juce::MemoryOutputStream (bytes, false), rate,
                                                                          (unsigned) audio.getNumChannels(), 24, {}, 5));
    writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    // The writer has to go before bytes is returned: its destructor ends the FLAC stream and
    // deletes the memory stream, which cuts the block to the length really written.
    writer.reset();
    return bytes;
}

/** The date the entries below carry where it plays no part: a given one, so
    that no run depends on the day it runs. */
const juce::Time anEntrysDate (2024, 0, 1, 12, 0);

// One file of an archive. The data is written as it stands, so a test can pass damaged FLAC. With
// splitAt at -1 the entry stays in one part; a value from 0 up to the data's size is allowed, and
// the size itself makes no split.
struct Entry
{
    juce::String name;
    juce::Time time;
    juce::MemoryBlock data;
    int splitAt = -1;   // bytes in the first part when the entry is split
};

/** Writes an archive of the given entries as part files in a folder. */
juce::File writeArchive (const juce::File& folder, const std::vector<Entry>& entries, const juce::MemoryBlock* header = nullptr)
{
    // Held by pointer, so that out stays valid while the vector grows. All parts stay open until
    // the function returns, which closes them before the caller can read the archive.
    std::vector<std::unique_ptr<juce::FileOutputStream>> parts;
    auto open = [&] (int index)
    {
        auto file = folder.getChildFile ("Samples.pz" + juce::String (index));
        // A FileOutputStream opens an existing file at its end. Without the deletion, a second
        // archive in the same folder would be appended to the first.
        file.deleteFile();
        parts.push_back (std::make_unique<juce::FileOutputStream> (file));
    };

    open (1);
    auto* out = parts.back().get();
    // Flags are four byte little endian integers, strings end with a zero byte and lengths take
    // eight bytes. The tests that damage an archive count on these sizes.
    out->writeInt (BrikArchiver::BeginMetadata);
    out->writeString ("{\"Name\": \"Test\"}");
    out->writeInt (BrikArchiver::EndMetadata);

    if (header != nullptr)
    {
        out->writeInt (BrikArchiver::BeginHeaderFile);
        out->writeInt64 ((juce::int64) header->getSize());
        out->write (header->getData(), header->getSize());
        out->writeInt (BrikArchiver::EndHeaderFile);
    }

    for (auto& e : entries)
    {
        out->writeInt (BrikArchiver::BeginName);
        out->writeString (e.name);
        out->writeInt (BrikArchiver::EndName);
        out->writeInt (BrikArchiver::BeginTime);
        out->writeString (e.time.toISO8601 (true));
        out->writeInt (BrikArchiver::EndTime);

        // Each length covers the bytes in its own part only. With 900 bytes and splitAt 300, the
        // first part holds length 300, the data and SplitMonolith; the next one holds length 600,
        // ResumeMonolith, the other 600 bytes and then EndMonolith.
        const size_t first = e.splitAt >= 0 ? (size_t) e.splitAt : e.data.getSize();
        out->writeInt (BrikArchiver::BeginMonolithLength);
        out->writeInt64 ((juce::int64) first);
        out->writeInt (BrikArchiver::EndMonolithLength);
        out->writeInt (BrikArchiver::BeginMonolith);
        out->write (e.data.getData(), first);

        if (first < e.data.getSize())
        {
            out->writeInt (BrikArchiver::SplitMonolith);
            // The new part's number is one above the count of open parts: with Samples.pz1 open,
            // the size is 1 and Samples.pz2 follows. The entries after this one go on in the new
            // part, since out now points there.
            open ((int) parts.size() + 1);
            out = parts.back().get();
            out->writeInt (BrikArchiver::BeginMonolithLength);
            out->writeInt64 ((juce::int64) (e.data.getSize() - first));
            out->writeInt (BrikArchiver::EndMonolithLength);
            out->writeInt (BrikArchiver::ResumeMonolith);
            out->write (static_cast<const char*> (e.data.getData()) + first, e.data.getSize() - first);
        }

        out->writeInt (BrikArchiver::EndMonolith);
    }

    // The last four bytes of the archive, with the EndMonolith of the last entry in the four
    // before them. Tests cut or overwrite the end of the file by these distances.
    out->writeInt (BrikArchiver::EndOfArchive);
    return folder.getChildFile ("Samples.pz1");
}

// Takes the channel count from the file and the length from the caller. The reader owns the input
// stream, and createReaderFor deletes it if the file can't be opened as this format.
juce::AudioBuffer<float> readBrik (const juce::File& file, int numSamples)
{
    brik::TaivLosslessAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (file.createInputStream().release(), true));
    juce::AudioBuffer<float> b ((int) reader->numChannels, numSamples);
    reader->read (&b, 0, numSamples, 0, true, true);
    return b;
}

/** The brik file holds the audio's samples of one channel, each within rounding. */
void expectHolds (const juce::File& file, const juce::AudioBuffer<float>& audio, int channel)
{
    const auto read = readBrik (file, audio.getNumSamples());

    // ASSERT_NEAR leaves this helper at the first sample that is off, so a wrong file gives one
    // message and not thousands. The calling test goes on.
    for (int i = 0; i < audio.getNumSamples(); ++i)
        ASSERT_NEAR (read.getSample (channel, i), audio.getSample (channel, i), 1.0e-6) << file.getFileName() << " " << i;
}

// Gives each test a root folder with source for the archives and target for the results, side by
// side. Root itself is where tests put files and folders that an extraction must leave alone.
class ArchiveTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = folder.get();
        source = root.getChildFile ("source");
        target = root.getChildFile ("target");
        // Target is not made here, so a plain extraction has to create it. Tests that need
        // something in it beforehand create it themselves.
        source.createDirectory();
    }


    // Uses a new archiver for each call, so nothing but the shared listener and the progress
    // values carries over from one extraction to the next.
    bool extract (const juce::File& archive, BrikArchiver::OverwriteOption option = BrikArchiver::ForceOverwrite,
                  bool dryRun = false)
    {
        BrikArchiver archiver (&listener);
        return extractWith (archiver, archive, option, dryRun);
    }

    // Takes the archiver from the caller, for tests that reuse one or run two on separate threads.
    // A maxSamplesPerEntry of 0 sets no limit.
    bool extractWith (BrikArchiver& archiver, const juce::File& archive,
                      BrikArchiver::OverwriteOption option = BrikArchiver::ForceOverwrite, bool dryRun = false,
                      juce::int64 maxSamplesPerEntry = 0)
    {
        BrikArchiver::DecompressData data;
        data.option = option;
        data.sourceFile = archive;
        data.targetDirectory = target;
        data.progress = &progress;
        data.partProgress = &partProgress;
        data.totalProgress = &totalProgress;
        data.dryRun = dryRun;
        data.maxSamplesPerEntry = maxSamplesPerEntry;
        return archiver.extractSampleData (data);
    }

    taiv::test::PrivateTempFolder folder { "brik_archive" };
    juce::File root, source, target;
    RecordingListener listener;
    // Atomic, as two extractions on different threads may write them at once. They start at -1, so
    // a total of 1.0 after an extraction can't be left from the start.
    std::atomic<double> progress { -1 }, partProgress { -1 }, totalProgress { -1 };
};

// Covers a stereo and a mono entry, a subfolder that has to be made, and the header block, which
// comes out as header.dat. The count at the end looks at the top level only: header.dat and
// Piano.ch1 make two, while sub/Piano.ch2 lies one level deeper.
TEST_F (ArchiveTest, ExtractsMonolithsIntoBrikFiles)
{
    const auto a = makeAudio (2, 10000, 1), b = makeAudio (1, 70000, 2);
    const juce::MemoryBlock header ("HEADER", 6);
    const auto archive = writeArchive (source, { { "Piano.ch1", anEntrysDate, toFlac (a, 48000.0) },
                                                 { "sub/Piano.ch2", anEntrysDate, toFlac (b) } }, &header);

    ASSERT_TRUE (extract (archive)) << listener.errors.joinIntoString ("; ");
    EXPECT_TRUE (listener.errors.isEmpty());
    EXPECT_TRUE (listener.status.contains ("Extracting Piano.ch1"));
    EXPECT_TRUE (listener.status.contains ("Decompressing sub/Piano.ch2"));
    EXPECT_TRUE (listener.verbose.contains ("    Samplerate: 48000.0"));
    EXPECT_EQ (target.getChildFile ("header.dat").loadFileAsString(), "HEADER");

    // Compares the second channel of the stereo entry: it runs at twice the frequency of the
    // first, so a file with its channels swapped would fail here.
    expectHolds (target.getChildFile ("Piano.ch1"), a, 1);
    expectHolds (target.getChildFile ("sub/Piano.ch2"), b, 0);

    EXPECT_EQ (totalProgress.load(), 1.0);

    // Nothing is left in the target folder but the results.
    EXPECT_EQ (target.getNumberOfChildFiles (juce::File::findFiles, "*"), 2);
}

TEST_F (ArchiveTest, EntrySplitOverTwoParts)
{
    const auto a = makeAudio (1, 20000, 3), b = makeAudio (1, 3000, 4);
    const auto flac = toFlac (a);
    // A third of the FLAC bytes falls inside the stream, so the decoder has to read across the
    // change of part. B lies wholly in the second part and shows that reading goes on there after
    // the split entry.
    const auto archive = writeArchive (source, { { "A.ch1", juce::Time(), flac, (int) flac.getSize() / 3 },
                                                 { "B.ch1", juce::Time(), toFlac (b) } });

    ASSERT_TRUE (extract (archive)) << listener.errors.joinIntoString ("; ");
    EXPECT_TRUE (listener.verbose.contains ("New Part Samples.pz2"));

    const auto ra = readBrik (target.getChildFile ("A.ch1"), 20000);
    for (int i = 0; i < 20000; i += 7)
        ASSERT_NEAR (ra.getSample (0, i), a.getSample (0, i), 1.0e-6);

    EXPECT_TRUE (target.getChildFile ("B.ch1").existsAsFile());
}

TEST_F (ArchiveTest, OverwriteRules)
{
    const auto entryTime = juce::Time (2024, 0, 1, 12, 0);
    const auto flac = toFlac (makeAudio (1, 5000, 5));

    // The offset is the existing file's time minus the entry's, in milliseconds. The first case
    // keeps a file 100 seconds older than the entry, the last replaces one 100 seconds newer, so
    // neither option looks at the time. OverwriteIfNewer keeps a file of equal time and replaces
    // one that is a single millisecond older.
    struct Case { BrikArchiver::OverwriteOption option; juce::int64 fileTimeOffset; bool replaced; };
    const Case cases[] = {
        { BrikArchiver::LeaveExistingFiles, -100000, false },
        { BrikArchiver::OverwriteIfNewer, 0, false },
        { BrikArchiver::OverwriteIfNewer, -1, true },
        { BrikArchiver::ForceOverwrite, 100000, true },
    };

    for (auto& c : cases)
    {
        // A fresh target in each round, so that Y.ch1 below can only come from this round's
        // extraction.
        target.deleteRecursively();
        target.createDirectory();
        const auto existing = target.getChildFile ("X.ch1");
        existing.replaceWithText ("old");
        existing.setLastModificationTime (juce::Time (entryTime.toMilliseconds() + c.fileTimeOffset));

        // Split, so that skipping must also pass over the second part.
        const auto archive = writeArchive (source, { { "X.ch1", entryTime, flac, 100 }, { "Y.ch1", entryTime, flac } });
        listener = {};
        ASSERT_TRUE (extract (archive, c.option)) << listener.errors.joinIntoString ("; ");
        // A replaced file holds encoded audio, so its text no longer reads "old".
        EXPECT_EQ (existing.loadFileAsString() != "old", c.replaced) << (int) c.option << " " << c.fileTimeOffset;
        EXPECT_TRUE (target.getChildFile ("Y.ch1").existsAsFile());
    }
}

// Entry names must never reach outside the target folder.
TEST_F (ArchiveTest, CraftedNamesNeverLeaveTheTargetFolder)
{
    const auto flac = toFlac (makeAudio (1, 1000, 6));
    // Lies beside target, exactly where "../outside.ch1" and "sub/../../outside.ch1" lead. Its
    // text tells whether an extraction wrote there.
    const auto outside = root.getChildFile ("outside.ch1");
    outside.replaceWithText ("keep me");

    // Steps upward with either slash, absolute paths, a drive letter and names that start with a
    // tilde. Each one has to fail the whole extraction with a single error, not be bent into some
    // name inside the target.
    const juce::String names[] = { "../outside.ch1", "sub/../../outside.ch1", "..\\outside.ch1", outside.getFullPathName(),
                                   "/tmp/brik_absolute.ch1", "C:/x.ch1", "..", "~/brik_home.ch1", "~A!:!!!/x.ch1" };

    for (auto& name : names)
    {
        listener = {};
        const auto archive = writeArchive (source, { { name, anEntrysDate, flac } });
        EXPECT_FALSE (extract (archive)) << name;
        EXPECT_EQ (listener.errors.size(), 1) << name;
        EXPECT_EQ (outside.loadFileAsString(), "keep me") << name;
        EXPECT_FALSE (juce::File ("/tmp/brik_absolute.ch1").exists());
    }

    juce::String deep, deepest, longName;

    // The file counts as a level too. With a limit of 4, deep would be d/d/d/x.ch1, which is just
    // allowed, and deepest d/d/d/d/x.ch1, which is one level too many.
    for (int i = 0; i < BrikArchiver::maxEntryDepth - 1; ++i)
        deep << "d/";

    deep << "x.ch1";
    deepest = "d/" + deep;
    // The ending takes four bytes, so the name has exactly maxEntryNameBytes bytes and passes. The
    // table adds one "x" to get the shortest name that is refused.
    longName = juce::String::repeatedString ("n", BrikArchiver::maxEntryNameBytes - 4) + ".ch1";

    struct Case { juce::String name; juce::File expected; };
    // An empty File stands for a refused name. Single dots and doubled slashes drop out of a path,
    // but a name with nothing else in it is refused. Two dots count as a step upward only when
    // they are the whole step, so "b..c.ch1" is a plain name.
    const Case cases[] = {
        { "a/./b..c.ch1", target.getChildFile ("a/b..c.ch1") },
        { "a//b/.//c.ch1", target.getChildFile ("a/b/c.ch1") },
        { "", {} },
        { "./", {} },
        { deep, target.getChildFile (deep) },
        { deepest, {} },
        { longName, target.getChildFile (longName) },
        { longName + "x", {} },
    };

    for (auto& c : cases)
        EXPECT_EQ (BrikArchiver::resolveEntryName (target, c.name), c.expected) << c.name;
}

TEST_F (ArchiveTest, DamagedArchivesFailWithoutPartialOutput)
{
    const auto flac = toFlac (makeAudio (2, 30000, 7));
    const auto good = writeArchive (source, { { "A.ch1", juce::Time(), flac } });
    juce::MemoryBlock bytes;
    good.loadFileAsData (bytes);

    // Each damage gets its own copy of the good archive. filesLeft is the number of files that may
    // remain in target, 0 unless the entry was complete before the damage.
    struct Case { const char* name; std::function<void (juce::MemoryBlock&)> damage; int filesLeft = 0; };
    const Case cases[] = {
        { "wrong first flag", [] (juce::MemoryBlock& b) { b[0] = 5; } },
        { "truncated in the data", [] (juce::MemoryBlock& b) { b.setSize (b.getSize() / 2); } },
        // The entry before the damage is complete and stays.
        { "truncated before the end flag", [] (juce::MemoryBlock& b) { b.setSize (b.getSize() - 4); }, 1 },
        { "length beyond the file", [] (juce::MemoryBlock& b)
          {
              // The int64 length follows the BeginMonolithLength flag.
              for (size_t i = 0; i + 4 < b.getSize(); ++i)
                  if (juce::ByteOrder::littleEndianInt (static_cast<char*> (b.getData()) + i) == BrikArchiver::BeginMonolithLength)
                  {
                      // The length starts at i + 4, lowest byte first, so i + 10 is its seventh
                      // byte. The value 0x7f there adds 127 * 2^48 bytes, far beyond the file, and
                      // the number stays positive because the top byte is still 0.
                      b[i + 10] = 0x7f;
                      break;
                  }
          } },
        { "missing continuation part", [] (juce::MemoryBlock& b)
          {
              // EndMonolith becomes SplitMonolith, and there is no second part.
              const int split = BrikArchiver::SplitMonolith;
              // EndMonolith and EndOfArchive are the last eight bytes, so the first of them starts
              // at size - 8. The entry's data is all there, yet the archive now says that more
              // follows in a next part.
              b.copyFrom (&split, b.getSize() - 8, 4);
          } },
        { "not FLAC", [] (juce::MemoryBlock& b)
          {
              for (size_t i = 0; i + 4 < b.getSize(); ++i)
                  if (memcmp (static_cast<char*> (b.getData()) + i, "fLaC", 4) == 0)
                  {
                      // Spoils the first byte of the FLAC marker alone. The archive's own
                      // structure stays valid, so the failure has to come from opening the entry's
                      // audio.
                      b[i] = 'x';
                      break;
                  }
          } },
    };

    for (auto& c : cases)
    {
        target.deleteRecursively();
        // The case with a missing continuation needs a folder without a second part.
        source.getChildFile ("Samples.pz2").deleteFile();
        auto damaged = bytes;
        c.damage (damaged);
        const auto archive = source.getChildFile ("Samples.pz1");
        archive.replaceWithData (damaged.getData(), damaged.getSize());
        listener = {};

        EXPECT_FALSE (extract (archive)) << c.name;
        EXPECT_EQ (listener.errors.size(), 1) << c.name;
        // The count takes in hidden files as well, so a temporary file whose name starts with a
        // dot would be noticed.
        EXPECT_EQ (target.getNumberOfChildFiles (juce::File::findFiles, "*"), c.filesLeft) << c.name;
    }
}

TEST_F (ArchiveTest, EntriesNoSampleCanComeFromFailWithAClearError)
{
    // Changes the bytes at the first match. Names stand before the data in an archive, so "A.ch1"
    // is found in the entry's name. The assertion ends only this lambda, but it marks the test as
    // failed if the text is not there.
    auto patch = [] (juce::MemoryBlock& b, const char* find, std::function<void (uint8_t*)> change)
    {
        auto* bytes = static_cast<uint8_t*> (b.getData());
        auto* hit = std::search (bytes, bytes + b.getSize(), find, find + std::strlen (find));
        ASSERT_NE (hit, bytes + b.getSize()) << find;
        change (hit);
    };

    struct Case { const char* what; int numChannels; std::function<void (juce::MemoryBlock&)> damage; };
    // In UTF-8, 0xc3 opens a sequence of two bytes, but the "." after it can't continue one. In
    // the second case 0xe2 takes the place of the last character and opens a sequence of three,
    // which the string's closing zero cuts off.
    const Case cases[] = {
        // Malformed UTF-8 made the "is a child of" check recurse until the stack ran out.
        { "malformed name", 1, [&] (juce::MemoryBlock& b) { patch (b, "A.ch1", [] (uint8_t* p) { p[0] = 0xc3; }); } },
        { "name cut inside a sequence", 1, [&] (juce::MemoryBlock& b) { patch (b, "A.ch1", [] (uint8_t* p) { p[4] = 0xe2; }); } },
        // Three channels: the encoder refuses them, which leaked its stream.
        { "three channels", 3, [] (juce::MemoryBlock&) {} },
        // The FLAC header claims 2^31 samples for a block of a few kilobytes.
        { "claimed length", 1, [&] (juce::MemoryBlock& b)
          {
              patch (b, "fLaC", [] (uint8_t* p)
              {
                  // Skips the four bytes of the marker and the four of the block header.
                  auto* info = p + 8;   // the stream information after the block header
                  // The sample count has 36 bits: the low half of byte 13 and the bytes 14 to 17,
                  // highest first. Clearing that half and writing 80 00 00 00 in hex gives 2^31.
                  // The upper half of byte 13 belongs to the sample format and has to stay.
                  info[13] &= 0xf0;
                  info[14] = 0x80; info[15] = 0; info[16] = 0; info[17] = 0;
              });
          } },
    };

    for (auto& c : cases)
    {
        target.deleteRecursively();
        const auto archive = writeArchive (source, { { "A.ch1", juce::Time(), toFlac (makeAudio (c.numChannels, 2000, 8)) } });
        juce::MemoryBlock bytes;
        archive.loadFileAsData (bytes);
        c.damage (bytes);
        archive.replaceWithData (bytes.getData(), bytes.getSize());
        listener = {};

        EXPECT_FALSE (extract (archive)) << c.what;
        EXPECT_EQ (listener.errors.size(), 1) << c.what;
        EXPECT_EQ (target.getNumberOfChildFiles (juce::File::findFiles, "*"), 0) << c.what;
    }
}

// The limit counts samples per channel and includes its own value. The stereo entry of 9000
// samples is refused at 8000 and passes at 9000, though its two channels hold 18000 values
// together. A limit of 0 lets it pass as well.
TEST_F (ArchiveTest, OneArchiverExtractsArchivesInTurnWithinItsEntryLimit)
{
    BrikArchiver archiver (&listener);
    const auto a = makeAudio (2, 9000, 9), b = makeAudio (1, 4000, 10);
    // Both archives get the same file name from writeArchive, so each needs a folder of its own or
    // the second would replace the first.
    source.getChildFile ("1").createDirectory();
    source.getChildFile ("2").createDirectory();
    const auto first = writeArchive (source.getChildFile ("1"), { { "A.ch1", juce::Time(), toFlac (a) } });
    const auto second = writeArchive (source.getChildFile ("2"), { { "B.ch1", juce::Time(), toFlac (b) } });

    // Longer than the limit: refused before anything is decoded.
    EXPECT_FALSE (extractWith (archiver, first, BrikArchiver::ForceOverwrite, false, 8000));
    EXPECT_EQ (listener.errors.size(), 1);
    EXPECT_FALSE (target.getChildFile ("A.ch1").exists());

    // The same archiver, its block table used before, writes each file whole.
    for (auto limit : { (juce::int64) 9000, (juce::int64) 0 })
    {
        listener = {};
        ASSERT_TRUE (extractWith (archiver, first, BrikArchiver::ForceOverwrite, false, limit))
            << listener.errors.joinIntoString ("; ");
        ASSERT_TRUE (extractWith (archiver, second)) << listener.errors.joinIntoString ("; ");

        expectHolds (target.getChildFile ("A.ch1"), a, 1);
        expectHolds (target.getChildFile ("B.ch1"), b, 0);
    }
}

// The user's file stays as it was unless an entry's audio comes out whole:
// FLAC data garbled after its first half decoded, frames lost and all, and
// replaced the file with no error.
TEST_F (ArchiveTest, FailedRewriteKeepsTheOldFile)
{
    const auto flac = toFlac (makeAudio (1, 30000, 8));

    struct Case { const char* what; std::function<juce::File()> write; };
    // The two cases fail at different points: in the first the archive ends inside the entry, in
    // the second it is well formed and only the audio in it is bad.
    const Case cases[] = {
        { "data and archive cut short", [&]
          {
              auto cut = flac;
              cut.setSize (cut.getSize() / 2);   // the FLAC stream ends early; the reader still opens it
              const auto archive = writeArchive (source, { { "A.ch1", anEntrysDate, cut } });
              juce::MemoryBlock bytes;
              archive.loadFileAsData (bytes);
              // Eight of the 100 bytes are the two closing flags, so 92 bytes of the entry's data
              // are missing against the length written before it.
              bytes.setSize (bytes.getSize() - 100);   // and the archive is cut inside it
              archive.replaceWithData (bytes.getData(), bytes.getSize());
              return archive;
          } },
        { "data garbled after its first half", [&]
          {
              auto garbled = flac;
              auto* bytes = static_cast<uint8_t*> (garbled.getData());

              // Alters every byte it touches: 0 becomes 13, 1 becomes 20 and 255 becomes 6. No
              // value maps to itself, since 6 * x + 13 is odd and so can't be a multiple of 256.
              // The first half keeps the FLAC header, so the stream still opens.
              for (size_t i = garbled.getSize() / 2; i < garbled.getSize(); ++i)
                  bytes[i] = (uint8_t) (bytes[i] * 7 + 13);

              return writeArchive (source, { { "A.ch1", anEntrysDate, garbled } });
          } },
    };

    for (const auto& c : cases)
    {
        target.deleteRecursively();
        target.createDirectory();
        const auto existing = target.getChildFile ("A.ch1");
        existing.replaceWithText ("old");
        // The archive is written here and not when the table is built, because both cases use the
        // same part file and the second would replace the first.
        const auto archive = c.write();
        listener = {};

        EXPECT_FALSE (extract (archive)) << c.what;
        EXPECT_EQ (listener.errors.size(), 1) << c.what << ": " << listener.errors.joinIntoString ("; ");
        EXPECT_EQ (existing.loadFileAsString(), "old") << c.what;
        // The one item is the old file itself, so no temporary file or folder may be left beside
        // it.
        EXPECT_EQ (target.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1) << c.what;
    }
}

// A folder link in the target is the user's (an archive makes none): an
// entry below it is not written through it, every other entry is, and one
// error names the link once the archive is read to its end.
TEST_F (ArchiveTest, AFolderLinkInTheTargetIsNotWrittenThroughAndTheRestIsExtracted)
{
    const auto elsewhere = root.getChildFile ("elsewhere");
    ASSERT_TRUE (elsewhere.createDirectory());
    ASSERT_TRUE (target.createDirectory());
    const auto link = target.getChildFile ("linked");
    // Makes target/linked point to root/elsewhere. An entry below it that was written after all
    // would turn up in elsewhere, which has to stay empty.
    ASSERT_TRUE (elsewhere.createSymbolicLink (link, true));
    const auto flac = toFlac (makeAudio (1, 1000, 6));

    // The second name has a further folder below the link. The count of elsewhere includes
    // directories, so creating "deeper" there would fail the test even if no file followed.
    for (auto* name : { "linked/A.ch1", "linked/deeper/A.ch1" })
    {
        listener = {};
        const auto archive = writeArchive (source, { { "first.ch1", juce::Time(), flac }, { name, juce::Time(), flac },
                                                     { "third.ch1", juce::Time(), flac }, { "linked/B.ch1", juce::Time(), flac } });
        // Left out entries don't fail the extraction: it returns true and still reports one error.
        // That error counts two entries, the one under test and linked/B.ch1, which comes last to
        // show that they are gathered into one message.
        EXPECT_TRUE (extract (archive)) << name;
        ASSERT_EQ (listener.errors.size(), 1) << name;
        EXPECT_EQ (listener.errors[0], "The folder link " + link.getFullPathName().quoted()
                                           + " in the target is not written through: 2 entries below it are left out");
        EXPECT_TRUE (target.getChildFile ("first.ch1").existsAsFile()) << name;
        EXPECT_TRUE (target.getChildFile ("third.ch1").existsAsFile()) << name;
        EXPECT_TRUE (link.isSymbolicLink());
        EXPECT_EQ (elsewhere.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0) << name;
    }
}

// A writer cut off mid-write (a crash) leaves its part file; the next
// extraction into that folder removes it, and nothing else.
TEST_F (ArchiveTest, AnExtractionRemovesThePartFilesAnEarlierOneLeftInItsFolders)
{
    ASSERT_TRUE (target.getChildFile ("sub").createDirectory());
    // A leftover is known by its whole name: ".taiv-", sixteen hex digits and ".part". The kept
    // files each miss a piece of this, one the prefix and the other half of the digits, so a
    // looser match would delete a user's file.
    const char* leftovers[] = { ".taiv-0123456789abcdef.part", "sub/.taiv-fedcba9876543210.part" };
    const char* kept[] = { "mine.part", "sub/.taiv-01234567.part" };

    for (auto* name : leftovers)
        ASSERT_TRUE (target.getChildFile (name).replaceWithText ("cut off"));

    for (auto* name : kept)
        ASSERT_TRUE (target.getChildFile (name).replaceWithText ("the user's"));

    // One entry for the top folder and one for sub, since an extraction clears leftovers from the
    // folders it writes into.
    const auto flac = toFlac (makeAudio (1, 100, 6));
    ASSERT_TRUE (extract (writeArchive (source, { { "A.ch1", juce::Time(), flac }, { "sub/B.ch1", juce::Time(), flac } })))
        << listener.errors.joinIntoString ("; ");

    for (auto* name : leftovers)
        EXPECT_FALSE (target.getChildFile (name).exists()) << name;

    for (auto* name : kept)
        EXPECT_EQ (target.getChildFile (name).loadFileAsString(), "the user's") << name;
}

// Another program swaps a folder of the target for a link to a folder beside
// it and back, again and again, while archives are extracted: whatever each
// extraction reports, nothing is ever written where the link leads, and no
// temporary file stays anywhere.
TEST_F (ArchiveTest, AFolderSwappedForALinkIsNeverWrittenThrough)
{
    const auto outside = root.getChildFile ("outside");
    ASSERT_TRUE (outside.createDirectory());
    ASSERT_TRUE (target.getChildFile ("sub").createDirectory());
    const auto flac = toFlac (makeAudio (1, 200, 6));
    const auto archive = writeArchive (source, { { "sub/A.ch1", juce::Time(), flac }, { "sub/deeper/B.ch1", juce::Time(), flac },
                                                 { "sub/C.ch1", juce::Time(), flac } });

    {
        // Lives in a block of its own, so that it is gone before the checks below look at the
        // folders.
        taiv::test::SwappedFolder swapped (target.getChildFile ("sub"), outside);
        ASSERT_TRUE (swapped.isReady());

        // At least until one extraction found the folder at its place: the
        // swapper may sit in either state for a while.
        for (int i = 0; i < 60 || (! target.getChildFile ("sub/A.ch1").existsAsFile() && i < 20000); ++i)
        {
            listener = {};
            // The result is dropped on purpose, because it depends on where the swapping stands at
            // that moment. At least 60 rounds run, and up to 20000 if sub/A.ch1 has not been seen
            // by then.
            extract (archive);
        }

        // Without a single swap the loop would have extracted into a plain folder and the checks
        // below would prove nothing.
        EXPECT_GT (swapped.getNumSwaps(), 0);
    }

    EXPECT_EQ (outside.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0)
        << outside.findChildFiles (juce::File::findFilesAndDirectories, true, "*").getFirst().getFullPathName();

    // Looks through all of root, which holds source, target and outside. The archive's part is the
    // one kind of file that may lack the .ch1 ending, and only in source; a temporary file
    // anywhere else fails here.
    for (const auto& f : root.findChildFiles (juce::File::findFiles, true, "*"))
        EXPECT_TRUE (f.getFileName().endsWith (".ch1") || f.getParentDirectory() == source) << f.getFullPathName();

    EXPECT_TRUE (target.getChildFile ("sub/A.ch1").existsAsFile());
}

// Two extractions into one folder at once: neither fails on a folder the
// other has just made.
TEST_F (ArchiveTest, TwoExtractionsIntoOneFolderAtOnceBothComplete)
{
    const auto flac = toFlac (makeAudio (1, 100, 6));
    std::vector<Entry> entries;

    // The folders share the beginnings "a" and "a/b", so both extractions have to create the same
    // levels. The entries hold equal data, so it makes no difference which thread writes a file
    // last.
    for (auto* folderName : { "a/b/c/", "a/b/d/", "a/e/", "f/" })
        entries.push_back ({ juce::String (folderName) + "X.ch1", juce::Time(), flac });

    source.getChildFile ("1").createDirectory();
    source.getChildFile ("2").createDirectory();
    const juce::File archives[] = { writeArchive (source.getChildFile ("1"), entries), writeArchive (source.getChildFile ("2"), entries) };

    for (int round = 0; round < 40; ++round)
    {
        // Removes the folders before each round. Otherwise they would exist from the second round
        // on and the race to create them would be run just once.
        target.deleteRecursively();
        RecordingListener listeners[2];
        // Each thread writes its own element, and the test reads them after the joins, so no lock
        // is needed.
        bool done[2] = { false, false };
        std::thread threads[2];

        // The index is captured by value, as the loop changes t while the thread may still be
        // starting.
        for (int t = 0; t < 2; ++t)
            threads[t] = std::thread ([&, t]
            {
                BrikArchiver archiver (&listeners[t]);
                done[t] = extractWith (archiver, archives[t]);
            });

        // Both threads are joined before anything is asserted. A failed ASSERT leaves the test,
        // and destroying a thread that was not joined would end the whole program.
        for (auto& t : threads)
            t.join();

        for (int t = 0; t < 2; ++t)
            ASSERT_TRUE (done[t]) << "round " << round << ": " << listeners[t].errors.joinIntoString ("; ");
    }

    EXPECT_TRUE (target.getChildFile ("a/b/c/X.ch1").existsAsFile());
}

// A name that the file system takes (255 bytes per level) is extracted: the
// temporary file beside it got a name longer than that.
TEST_F (ArchiveTest, AnEntryOfTheLongestNameAFolderTakesIsExtracted)
{
    // The limit of 255 applies to bytes and to a single folder level, so "sub/" doesn't count
    // towards it. With 253 bytes taken, a temporary name made by adding more than two bytes to
    // this one would be refused by the file system.
    const auto name = taiv::test::japaneseNameOf253Bytes (".ch1");
    ASSERT_EQ (name.getNumBytesAsUTF8(), (size_t) 253);
    const auto audio = makeAudio (1, 1000, 6);
    const auto archive = writeArchive (source, { { "sub/" + name, juce::Time(), toFlac (audio) }, { "B.ch1", juce::Time(), toFlac (audio) } });

    ASSERT_TRUE (extract (archive)) << listener.errors.joinIntoString ("; ");
    expectHolds (target.getChildFile ("sub").getChildFile (name), audio, 0);
    EXPECT_TRUE (target.getChildFile ("B.ch1").existsAsFile());
}

// A pipe in the place of a part, the first or a later one, is no part: the
// extraction fails at once with one error, where it waited in the pipe's open
// or read it on, and the entry the part would finish is not written.
TEST_F (ArchiveTest, APipeInAPartsPlaceFailsTheExtraction)
{
    using taiv::test::EndlessPipe;
    const auto flac = toFlac (makeAudio (1, 20000, 3));

    // The entry is split so that both parts exist. With the first part piped, the extraction fails
    // at the start; with the second, a third of the FLAC data has already been read when the pipe
    // turns up.
    for (const int pipedPart : { 1, 2 })
    {
        for (const auto kind : { EndlessPipe::Kind::feeding, EndlessPipe::Kind::silent })
        {
            const auto what = "part " + juce::String (pipedPart) + " a pipe "
                              + (kind == EndlessPipe::Kind::feeding ? "that feeds zeros" : "nobody writes");
            target.deleteRecursively();
            const auto archive = writeArchive (source, { { "A.ch1", juce::Time(), flac, (int) flac.getSize() / 3 } });
            const auto part = source.getChildFile ("Samples.pz" + juce::String (pipedPart));
            // Makes room for the pipe at the part's path. The assertion also shows that the
            // archive really has a part of this number.
            ASSERT_TRUE (part.deleteFile());

            EndlessPipe pipe (part, kind);
            ASSERT_TRUE (pipe.isReady()) << what;
            listener = {};
            // Starts as true, so that a callback that never gets to its assignment can't pass for
            // a failed extraction below.
            bool extracted = true;

            EXPECT_TRUE (pipe.returnsInTime ([&] { extracted = extract (archive); })) << what << " holds the extraction";
            EXPECT_FALSE (extracted) << what;
            EXPECT_EQ (listener.errors.size(), 1) << what << ": " << listener.errors.joinIntoString ("; ");
            EXPECT_FALSE (target.getChildFile ("A.ch1").exists()) << what;
        }
    }
}

TEST_F (ArchiveTest, EmptyArchiveAndDryRun)
{
    // Without entries, EndOfArchive follows the metadata directly, which is a valid archive and
    // not an error.
    auto archive = writeArchive (source, {});
    EXPECT_TRUE (extract (archive));
    EXPECT_TRUE (listener.errors.isEmpty());

    archive = writeArchive (source, { { "A.ch1", juce::Time(), toFlac (makeAudio (1, 100, 9)) } });
    // A dry run still reads the entry and reports its length of 100 samples, but writes no file
    // for it.
    EXPECT_TRUE (extract (archive, BrikArchiver::ForceOverwrite, true));
    EXPECT_FALSE (target.getChildFile ("A.ch1").exists());
    EXPECT_TRUE (listener.verbose.contains ("    Length: 100"));
}

TEST (BrikArchiverFlags, NamesAndReading)
{
    // Flags count up from 0 without a gap at the end: 12 is the last one, and 13 already gives the
    // name for an unknown value.
    EXPECT_EQ (BrikArchiver::getFlagName (0), "BeginMetadata");
    EXPECT_EQ (BrikArchiver::getFlagName (12), "EndOfArchive");
    EXPECT_EQ (BrikArchiver::getFlagName (13), "Undefined");

    juce::MemoryOutputStream out;
    out.writeInt (BrikArchiver::EndName);
    out.writeInt (BrikArchiver::BeginTime);
    // Reads the bytes of out without copying them, so out has to outlive this stream.
    juce::MemoryInputStream in (out.getData(), out.getDataSize(), false);
    RecordingListener listener;
    BrikArchiver archiver (&listener);
    EXPECT_EQ (archiver.readFlag (in), BrikArchiver::EndName);
    EXPECT_TRUE (BrikArchiver::checkFlag (&listener, &in, BrikArchiver::BeginTime));
    // Without a stream there is nothing to compare, so the check fails, but it still logs the flag
    // it was asked for. This gives the third line in the list below.
    EXPECT_FALSE (BrikArchiver::checkFlag (&listener, nullptr, BrikArchiver::BeginTime));
    EXPECT_EQ (listener.verbose, juce::StringArray ({ "    R EndName", "    R BeginTime", "    R BeginTime" }));
}

} // namespace
