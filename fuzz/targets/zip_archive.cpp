// Zip archives that a script extracts with File.extractZipFile, into a
// folder of this process that holds a file of the user's, a link to a folder
// beside it and a folder that a thread swaps for such a link and back while
// the extraction runs. Nothing may land beside the target folder or through
// either link and no link may be made; a failed entry leaves no part of
// itself and the user's file either replaced whole or as it was; an
// extraction that reports no error wrote each file entry whole, of the size
// its record states.
#include "fuzz/FuzzTarget.h"
#include "fuzz/ZipSeeds.h"

#include "scripting/objects/ZipExtraction.h"
#include "tests/support/LargeDirectoryZip.h"
#include "tests/support/SwappedFolder.h"

#include <cstdlib>
#include <map>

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
    static const auto outside = folder.getChildFile ("outside");
    static const juce::String usersText ("the user's own");

    taiv::fuzz::removeFolder (target);
    taiv::fuzz::removeFolder (outside);
    folder.createDirectory();
    outside.createDirectory();
    target.createDirectory();
    target.getChildFile ("kept.txt").replaceWithText (usersText);
    outside.createSymbolicLink (target.getChildFile ("linked"), true);
    taiv::fuzz::writeInputFile (archive, data, size);

    int numReports = 0;
    juce::var last;
    taiv::ScriptingObjects::ZipExtraction extraction (archive, target, true, [&] (const juce::var& status)
    {
        ++numReports;
        last = status;
    });
    extraction.shouldStop = [] { return false; };

    {
        // Back at its place, its link gone, once the extraction has run.
        taiv::test::SwappedFolder swapped (target.getChildFile ("swapped"), outside);

        if (! swapped.isReady())
            std::abort();

        extraction.run();
    }

    // Hidden names too: a part file's is.
    if (numReports < 2 || folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*") > 3
        || outside.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*") > 0)
        std::abort();

    std::unique_ptr<taiv::ScriptingObjects::ZipArchive> zip;
    const auto opened = taiv::ScriptingObjects::ZipArchive::open (archive, zip).wasOk();
    std::map<juce::String, juce::int64> sizes;

    // The size each file was last given, by the entries of its name.
    for (int i = 0; opened && i < zip->getNumEntries(); ++i)
        if (const auto* e = zip->getEntry (i); ! e->name.replaceCharacter ('\\', '/').endsWithChar ('/'))
            sizes[target.getChildFile (e->name.replaceCharacter ('\\', '/')).getFullPathName()] = e->uncompressedSize;

    for (const auto& entry : juce::RangedDirectoryIterator (target, true, "*", juce::File::findFilesAndDirectories,
                                                            juce::File::FollowSymlinks::no))
    {
        const auto f = entry.getFile();

        if (f == target.getChildFile ("linked"))
            continue;

        if (f.isSymbolicLink())
            std::abort();

        // What a failed entry wrote beside its target goes with it, in every folder.
        if (f.getFileName().contains (".part") && sizes.count (f.getFullPathName()) == 0)
            std::abort();
    }

    // The user's file is whole: its own text, or an entry's, of the size that entry states.
    const auto kept = target.getChildFile ("kept.txt");

    if (kept.existsAsFile() && kept.loadFileAsString() != usersText)
        if (const auto stated = sizes.find (kept.getFullPathName()); stated == sizes.end() || stated->second != kept.getSize())
            std::abort();

    if (last["Error"].toString().isEmpty() && opened)
    {
        for (const auto& [path, size] : sizes)
            if (const juce::File f (path); f.existsAsFile() && f.getSize() != size)
                std::abort();
    }

    return 0;
}

void writeSeeds (const taiv::fuzz::SeedSink& sink)
{

    sink ("three_entries.zip", taiv::fuzz::zipOf ({ "a.txt", "sub/b.txt", "c.txt" }, 0));

    // The 64-bit form, and an entry that states fewer bytes than it inflates to.
    const auto zip64 = taiv::fuzz::getPrivateFolder().getChildFile ("seed64.zip");

    if (juce::MemoryBlock bytes; taiv::test::writeZip64Archive (zip64, 4) && zip64.loadFileAsData (bytes))
        sink ("zip64.zip", bytes);

    auto understated = taiv::fuzz::zipOf ({ "long.txt" }, 9);

    for (size_t i = 0; i + 46 <= understated.getSize(); ++i)
        if (auto* p = static_cast<juce::uint8*> (understated.getData()) + i; juce::ByteOrder::littleEndianInt (p) == 0x02014b50)
            p[24] = 5, p[25] = p[26] = p[27] = 0;

    sink ("understated.zip", understated);
    sink ("deflated.zip", taiv::fuzz::zipOf ({ "a.txt", "folder/", "folder/b.txt" }, 9));
    sink ("escaping.zip", taiv::fuzz::zipOf ({ "ok.txt", "../up.txt", "/abs.txt" }, 0));
    sink ("swapped.zip", taiv::fuzz::zipOf ({ "swapped/a.txt", "swapped/deeper/b.txt", "swapped/c.txt", "linked/d.txt" }, 9));
}

TAIV_FUZZ_TARGET ("zip_archive", run, writeSeeds)
} // namespace fuzz_zip_archive
