// Zip archives that a script extracts with File.extractZipFile, into a
// folder of this process. Nothing may land beside the target folder and no
// link may be made.
#include "fuzz/FuzzTarget.h"

#include "scripting/objects/ZipExtraction.h"

#include <cstdlib>

// Named after the target: the replay program compiles all targets together.
namespace fuzz_zip_archive
{
int run (const uint8_t* data, size_t size)
{
    taiv::fuzz::initialiseJuce();

    // Deflate packs tightly: a short input may still write a large file.
    if (size > 1 << 16)
        return 0;

    static const auto folder = taiv::fuzz::getPrivateFolder().getChildFile ("zip");
    static const auto target = folder.getChildFile ("target");
    static const auto archive = folder.getChildFile ("input.zip");

    taiv::fuzz::removeFolder (target);
    folder.createDirectory();
    taiv::fuzz::writeInputFile (archive, data, size);

    int numReports = 0;
    taiv::ScriptingObjects::ZipExtraction extraction (archive, target, true, [&] (const juce::var&) { ++numReports; });
    extraction.shouldStop = [] { return false; };
    extraction.run();

    if (numReports < 2 || folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*") > 2)
        std::abort();

    for (const auto& entry : juce::RangedDirectoryIterator (target, true, "*", juce::File::findFilesAndDirectories))
        if (entry.getFile().isSymbolicLink())
            std::abort();

    return 0;
}

void writeSeeds (const taiv::fuzz::SeedSink& sink)
{
    auto archiveOf = [] (const juce::StringArray& names, int compression)
    {
        juce::ZipFile::Builder builder;

        for (const auto& name : names)
        {
            const juce::String content ("content of " + name);
            builder.addEntry (new juce::MemoryInputStream (content.toRawUTF8(), content.getNumBytesAsUTF8(), true), compression, name, {});
        }

        juce::MemoryOutputStream out;
        builder.writeToStream (out, nullptr);
        return out.getMemoryBlock();
    };

    sink ("three_entries.zip", archiveOf ({ "a.txt", "sub/b.txt", "c.txt" }, 0));
    sink ("deflated.zip", archiveOf ({ "a.txt", "folder/", "folder/b.txt" }, 9));
    sink ("escaping.zip", archiveOf ({ "ok.txt", "../up.txt", "/abs.txt" }, 0));
}

TAIV_FUZZ_TARGET ("zip_archive", run, writeSeeds)
} // namespace fuzz_zip_archive
