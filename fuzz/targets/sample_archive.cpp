// Sample archives (".pz1" parts of FLAC entries) extracted as the sample
// installer extracts them, into a folder of this process that holds a file
// of the user's, a link to a folder beside it and a folder that a thread
// swaps for such a link and back while the extraction runs. Nothing may land
// beside the target folder or through either link, no link may be made, no
// temporary file may stay, and the user's file is as it was or a whole brik
// file.
#include "fuzz/FuzzTarget.h"

#include "codec/brik/BrikArchiver.h"
#include "codec/brik/TaivLosslessAudioFormat.h"
#include "tests/support/SwappedFolder.h"

#include <cmath>
#include <cstdlib>

// Named after the target: the replay program compiles all targets together.
namespace fuzz_sample_archive
{
using brik::BrikArchiver;

int run (const uint8_t* data, size_t size)
{
    taiv::fuzz::initialiseJuce();
    // Named once: JUCE parses a path again for every File it makes.
    static const auto folder = taiv::fuzz::getPrivateFolder().getChildFile ("archive");
    static const auto source = folder.getChildFile ("source");
    static const auto target = folder.getChildFile ("target");
    static const auto archive = source.getChildFile ("Samples.pz1");
    static const auto outside = folder.getChildFile ("outside");
    static const auto kept = target.getChildFile ("kept.ch1");
    static const juce::String usersText ("the user's own");

    // The source folder holds only the one part, rewritten for each input;
    // what the last input extracted goes.
    taiv::fuzz::removeFolder (target);
    taiv::fuzz::removeFolder (outside);

    if (! source.isDirectory())
        source.createDirectory();

    outside.createDirectory();
    target.createDirectory();
    kept.replaceWithText (usersText);
    outside.createSymbolicLink (target.getChildFile ("linked"), true);
    taiv::fuzz::writeInputFile (archive, data, size);

    // One archiver for every input, as the installer keeps one for all parts;
    // it carries nothing from one archive to the next but its scratch table.
    static BrikArchiver archiver;
    BrikArchiver::DecompressData d;
    d.option = BrikArchiver::ForceOverwrite;
    d.sourceFile = archive;
    d.targetDirectory = target;
    // An entry of a few hundred bytes may claim millions of samples, which its
    // bytes can carry (silence packs tightly); decoded and encoded in full they
    // would cost a second each, while every path of the reader runs on short ones.
    d.maxSamplesPerEntry = 1 << 16;

    {
        // Back at its place, its link gone, once the extraction has run.
        taiv::test::SwappedFolder swapped (target.getChildFile ("swapped"), outside);

        if (! swapped.isReady())
            std::abort();

        archiver.extractSampleData (d);
    }

    // Hidden names too: a temporary file's is.
    if (outside.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*") > 0
        || folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*") > 3)
        std::abort();

    for (const auto& entry : juce::RangedDirectoryIterator (target, true, "*", juce::File::findFilesAndDirectories,
                                                            juce::File::FollowSymlinks::no))
    {
        const auto f = entry.getFile();

        if (f != target.getChildFile ("linked") && (f.isSymbolicLink() || f.getFileName().startsWith (".taiv-")))
            std::abort();
    }

    if (kept.loadFileAsString() != usersText)
    {
        static brik::TaivLosslessAudioFormat brik;
        std::unique_ptr<juce::AudioFormatReader> reader (brik.createReaderFor (kept.createInputStream().release(), true));

        if (reader == nullptr)
            std::abort();
    }

    return 0;
}

juce::MemoryBlock toFlac (int numChannels, int numSamples)
{
    juce::AudioBuffer<float> audio (numChannels, numSamples);

    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            audio.setSample (c, i, (float) std::sin (i * 0.02 * (c + 1)) * 0.5f);

    juce::MemoryBlock bytes;
    juce::FlacAudioFormat flac;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        flac.createWriterFor (new juce::MemoryOutputStream (bytes, false), 44100.0, (unsigned) numChannels, 16, {}, 5));
    writer->writeFromAudioSampleBuffer (audio, 0, numSamples);
    writer.reset();
    return bytes;
}

void writeSeeds (const taiv::fuzz::SeedSink& sink)
{
    struct Entry { const char* name; int numChannels, numSamples; };
    const std::vector<std::vector<Entry>> archives = { { { "A.ch1", 1, 200 } },
                                                       { { "Strings/B.ch1", 2, 500 }, { "C.ch2", 1, 50 } },
                                                       // A name climbing out of the target, then a good one.
                                                       { { "../Escape.ch1", 1, 100 }, { "D.ch1", 1, 50 } },
                                                       // The user's file, the swapped folder and the link.
                                                       { { "kept.ch1", 1, 100 }, { "swapped/E.ch1", 1, 50 }, { "swapped/deeper/F.ch1", 1, 50 },
                                                         { "linked/G.ch1", 1, 50 } } };
    int index = 0;

    for (auto& entries : archives)
    {
        juce::MemoryOutputStream out;
        out.writeInt (BrikArchiver::BeginMetadata);
        out.writeString ("{\"Name\": \"Seed\"}");
        out.writeInt (BrikArchiver::EndMetadata);

        for (auto& e : entries)
        {
            const auto flac = toFlac (e.numChannels, e.numSamples);
            out.writeInt (BrikArchiver::BeginName);
            out.writeString (e.name);
            out.writeInt (BrikArchiver::EndName);
            out.writeInt (BrikArchiver::BeginTime);
            out.writeString (juce::Time (2026, 0, 1, 12, 0).toISO8601 (true));
            out.writeInt (BrikArchiver::EndTime);
            out.writeInt (BrikArchiver::BeginMonolithLength);
            out.writeInt64 ((juce::int64) flac.getSize());
            out.writeInt (BrikArchiver::EndMonolithLength);
            out.writeInt (BrikArchiver::BeginMonolith);
            out.write (flac.getData(), flac.getSize());
            out.writeInt (BrikArchiver::EndMonolith);
        }

        out.writeInt (BrikArchiver::EndOfArchive);
        sink ("archive_" + juce::String (index++), out.getMemoryBlock());
    }
}

TAIV_FUZZ_TARGET ("sample_archive", run, writeSeeds)
} // namespace fuzz_sample_archive
