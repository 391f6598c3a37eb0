// Zip archives read by the engine's own reader against JUCE's reader of the
// same bytes. Where the engine's reader takes an archive of the 16-bit form
// whose names are all text, and the file holds one end record, both read the
// same directory: the same number of entries with the same names, sizes,
// times and kinds, and what the engine's reader writes of an entry is what
// JUCE's stream of it gives.
#include "fuzz/FuzzTarget.h"
#include "fuzz/ZipSeeds.h"

#include "scripting/objects/ZipArchive.h"

#include <cstdlib>
#include <cstring>

// Named after the target: the replay program compiles all targets together.
namespace fuzz_zip_directory
{
using taiv::ScriptingObjects::ZipArchive;

juce::uint32 littleEndian32 (const uint8_t* p)
{
    return (juce::uint32) p[0] | ((juce::uint32) p[1] << 8) | ((juce::uint32) p[2] << 16) | ((juce::uint32) p[3] << 24);
}

/** Whether both readers take the same end record: the only one in the last
    megabyte (JUCE looks for it in steps of its own and may take another of
    several), whole within the file, with no 64-bit locator before it, which
    JUCE does not read. */
bool hasOneEndRecord (const uint8_t* data, size_t size)
{
    const auto from = size > (1u << 20) ? size - (1u << 20) : 0;
    int found = 0;
    size_t at = 0;

    for (auto i = from; i + 4 <= size; ++i)
        if (littleEndian32 (data + i) == 0x06054b50)
            ++found, at = i;

    return found == 1 && at + 22 <= size && ! (at >= 20 && littleEndian32 (data + at - 20) == 0x07064b50);
}

int run (const uint8_t* data, size_t size)
{
    taiv::fuzz::initialiseJuce();

    // Deflate packs tightly: a short input may still state large entries.
    if (size > 1 << 16)
        return 0;

    static const auto file = taiv::fuzz::getPrivateFolder().getChildFile ("directory.zip");
    taiv::fuzz::writeInputFile (file, data, size);

    std::unique_ptr<ZipArchive> ours;

    if (ZipArchive::open (file, ours).failed() || ! hasOneEndRecord (data, size))
        return 0;

    // JUCE asserts the names are text, and reads a malformed one past its end.
    for (int i = 0; i < ours->getNumEntries(); ++i)
        if (! ours->getEntry (i)->hasValidName)
            return 0;

    juce::ZipFile theirs (new juce::MemoryInputStream (data, size, false), true);

    if (theirs.getNumEntries() != ours->getNumEntries())
        std::abort();

    juce::int64 compared = 0;

    for (int i = 0; i < ours->getNumEntries(); ++i)
    {
        const auto& e = *ours->getEntry (i);
        const auto& j = *theirs.getEntry (i);

        // A name without the UTF-8 flag that is no UTF-8 is ours in the DOS
        // code page, where JUCE's holds a replacement for its bytes: the two
        // agree on the name's ASCII.
        const auto ascii = [] (const juce::String& name)
        {
            juce::String kept;

            for (auto c : name)
                if (c < 0x80)
                    kept += c;

            return kept;
        };

        const auto readAsCodePage = (e.flags & 0x800) == 0 && j.filename.containsChar (0xfffd)
                                 && ! e.name.containsChar (0xfffd) && ascii (e.name) == ascii (j.filename);

        if ((e.name != j.filename && ! readAsCodePage) || e.isSymbolicLink != j.isSymbolicLink || e.fileTime != j.fileTime)
            std::abort();

        // A 32-bit field of all ones stands for a 64-bit one, which JUCE takes as it is.
        constexpr juce::int64 in64BitField = 0xffffffff;

        if (e.uncompressedSize >= in64BitField || e.compressedSize >= in64BitField || e.headerOffset >= in64BitField)
            continue;

        if (e.uncompressedSize != j.uncompressedSize)
            std::abort();

        // What ours writes whole, JUCE reads alike; a few megabytes of it.
        if (e.uncompressedSize > (1 << 20) || (compared += e.uncompressedSize) > (4 << 20))
            continue;

        juce::MemoryOutputStream written;
        std::atomic<double> fraction { 0.0 };

        if (ours->writeEntry (i, written, fraction).failed())
            continue;

        std::unique_ptr<juce::InputStream> stream (theirs.createStreamForEntry (i));
        juce::MemoryBlock read;

        if (stream == nullptr)
            std::abort();

        stream->readIntoMemoryBlock (read, (ssize_t) e.uncompressedSize);

        if (read.getSize() != written.getDataSize()
            || (read.getSize() > 0 && std::memcmp (read.getData(), written.getData(), read.getSize()) != 0))
            std::abort();
    }

    return 0;
}

void writeSeeds (const taiv::fuzz::SeedSink& sink)
{

    sink ("stored.zip", taiv::fuzz::zipOf ({ "a.txt", "sub/b.txt", "c.txt" }, 0, 20));
    sink ("deflated.zip", taiv::fuzz::zipOf ({ "a.txt", "folder/", "folder/b.txt" }, 9, 20));
    sink ("empty.zip", taiv::fuzz::zipOf ({}, 0, 20));

    // Some writers place the directory's offset just past its first signature.
    auto pastSignature = taiv::fuzz::zipOf ({ "x.txt", "y.txt" }, 9, 20);
    auto* p = static_cast<uint8_t*> (pastSignature.getData());

    for (size_t i = pastSignature.getSize() - 22;; --i)
    {
        if (littleEndian32 (p + i) == 0x06054b50)
        {
            const auto offset = littleEndian32 (p + i + 16) + 4;

            for (int b = 0; b < 4; ++b)
                p[i + 16 + (size_t) b] = (uint8_t) (offset >> (8 * b));

            break;
        }

        if (i == 0)
            break;
    }

    sink ("offset_past_signature.zip", pastSignature);
}

TAIV_FUZZ_TARGET ("zip_directory", run, writeSeeds)
} // namespace fuzz_zip_directory
