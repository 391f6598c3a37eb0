// An expansion package installed as a script installs it: the metadata that
// names the expansion, the header that becomes its "info.zqy" and the
// samples, unpacked into a sample folder of this process.
#include "fuzz/FuzzTarget.h"
#include "fuzz/ProductInstance.h"

#include "codec/brik/BrikArchiver.h"
#include "pools/ExpansionHandler.h"

#include <cmath>

// Named after the target: the replay program compiles all targets together.
namespace fuzz_expansion_package
{
using brik::BrikArchiver;

int run (const uint8_t* data, size_t size)
{
    static auto& mc = taiv::fuzz::makeKeptController();
    static const auto folder = taiv::fuzz::getPrivateFolder().getChildFile ("expansion_package");
    static const auto root = folder.getChildFile ("Expansions");
    static const auto samples = folder.getChildFile ("Samples");
    static const auto package = folder.getChildFile ("package.pz1");

    // What the last input installed goes.
    taiv::fuzz::removeFolder (root);
    taiv::fuzz::removeFolder (samples);
    root.createDirectory();

    if (! taiv::fuzz::writeInputFile (package, data, size))
        return 0;

    {
        taiv::ExpansionHandler handler (&mc);
        handler.setExpansionType<taiv::Expansion>();
        handler.setExpansionRootFolder (root);

        const auto target = handler.getInstallTargetFolder (package);

        if (target != juce::File() && target.getParentDirectory() != root)
            __builtin_trap();

        handler.installFromResourceFile (package, samples);

        // Nothing of an install lands beside the root but in the sample folder.
        if (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories) > 3)
            __builtin_trap();
    }

    taiv::fuzz::deliverPostedMessages();
    return 0;
}

juce::MemoryBlock toFlac (int numSamples)
{
    juce::AudioBuffer<float> audio (1, numSamples);

    for (int i = 0; i < numSamples; ++i)
        audio.setSample (0, i, (float) std::sin (i * 0.02) * 0.5f);

    juce::MemoryBlock bytes;
    juce::FlacAudioFormat flac;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        flac.createWriterFor (new juce::MemoryOutputStream (bytes, false), 44100.0, 1, 16, {}, 5));
    writer->writeFromAudioSampleBuffer (audio, 0, numSamples);
    writer.reset();
    return bytes;
}

void writeSeeds (const taiv::fuzz::SeedSink& sink)
{
    const auto flac = toFlac (100);
    int index = 0;

    for (auto* name : { "Pads", "../Up" })
    {
        juce::MemoryOutputStream out;
        out.writeInt (BrikArchiver::BeginMetadata);
        out.writeString (juce::String ("{\"ZqyName\": \"") + name + "\"}");
        out.writeInt (BrikArchiver::EndMetadata);
        out.writeInt (BrikArchiver::BeginHeaderFile);
        out.writeInt64 (6);
        out.write ("header", 6);
        out.writeInt (BrikArchiver::EndHeaderFile);
        out.writeInt (BrikArchiver::BeginName);
        out.writeString ("Sample.ch1");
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
        out.writeInt (BrikArchiver::EndOfArchive);

        auto whole = out.getMemoryBlock();
        sink ("package_" + juce::String (index++), whole);

        // The same, cut in its sample.
        whole.setSize (whole.getSize() - flac.getSize() / 2);
        sink ("package_" + juce::String (index++), whole);
    }
}

TAIV_FUZZ_TARGET ("expansion_package", run, writeSeeds)
} // namespace fuzz_expansion_package
