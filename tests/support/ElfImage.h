#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>
#include <vector>

namespace taiv::test
{

/** The bytes of a small ELF library written by hand, in either class and byte
    order: a header, a segment that loads the whole file, a dynamic section
    that needs `needed` and names `runPath` (as DT_RUNPATH, or as the older
    DT_RPATH), and its string table. The positions of its fields let a test
    break one of them. */
struct ElfImage
{
    bool wide = true, bigEndian = false, oldRunPath = false;
    std::vector<std::string> needed;
    std::string runPath;

    // Where the parts lie once written.
    std::uint64_t dynamicAt = 0, stringsAt = 0, entrySize = 0;
    juce::MemoryBlock bytes;

    static constexpr std::uint64_t base = 0x400000;

    std::uint64_t segmentsField() const { return wide ? 32 : 28; }
    std::uint64_t numSegmentsField() const { return wide ? 56 : 44; }
    std::uint64_t segmentSize() const { return wide ? 56 : 32; }
    std::uint64_t headerSize() const { return wide ? 64 : 52; }

    /** The file offset of the second segment's (the dynamic section's) file size. */
    std::uint64_t dynamicSizeField() const { return headerSize() + segmentSize() + (wide ? 32 : 16); }

    /** Writes a number into the bytes in the image's byte order. */
    void put (std::uint64_t at, int numBytes, std::uint64_t value)
    {
        if (bytes.getSize() < at + (std::uint64_t) numBytes)
            bytes.ensureSize ((size_t) (at + (std::uint64_t) numBytes), true);

        auto* data = static_cast<std::uint8_t*> (bytes.getData());

        for (int i = 0; i < numBytes; ++i)
            data[at + (std::uint64_t) (bigEndian ? numBytes - 1 - i : i)] = (std::uint8_t) (value >> (8 * i));
    }

    void putWord (std::uint64_t at, std::uint64_t value) { put (at, wide ? 8 : 4, value); }

    const juce::MemoryBlock& write()
    {
        entrySize = wide ? 16 : 8;
        std::string strings (1, '\0');
        std::vector<std::pair<std::uint64_t, std::uint64_t>> entries;

        for (const auto& name : needed)
        {
            entries.push_back ({ 1, strings.size() });
            strings += name + '\0';
        }

        if (! runPath.empty())
        {
            entries.push_back ({ oldRunPath ? 15u : 29u, strings.size() });
            strings += runPath + '\0';
        }

        entries.push_back ({ 5, 0 });   // the string table's address, set below
        entries.push_back ({ 10, strings.size() });
        entries.push_back ({ 0, 0 });

        dynamicAt = headerSize() + 2 * segmentSize();
        stringsAt = dynamicAt + entries.size() * entrySize;
        entries[entries.size() - 3].second = base + stringsAt;
        const auto total = stringsAt + strings.size();

        bytes.setSize ((size_t) total, true);
        bytes.copyFrom ("\x7f" "ELF", 0, 4);
        put (4, 1, wide ? 2 : 1);
        put (5, 1, bigEndian ? 2 : 1);
        put (6, 1, 1);
        put (16, 2, 3);   // a shared object
        put (wide ? 52 : 40, 2, headerSize());
        putWord (segmentsField(), headerSize());
        put (wide ? 54 : 42, 2, segmentSize());
        put (numSegmentsField(), 2, 2);

        const auto segment = [this] (int index, std::uint64_t type, std::uint64_t offset, std::uint64_t size)
        {
            const auto at = headerSize() + (std::uint64_t) index * segmentSize();
            put (at, 4, type);
            putWord (at + (wide ? 8 : 4), offset);
            putWord (at + (wide ? 16 : 8), base + offset);
            putWord (at + (wide ? 24 : 12), base + offset);
            putWord (at + (wide ? 32 : 16), size);
            putWord (at + (wide ? 40 : 20), size);
        };

        segment (0, 1, 0, total);
        segment (1, 2, dynamicAt, entries.size() * entrySize);

        for (size_t i = 0; i < entries.size(); ++i)
        {
            putWord (dynamicAt + i * entrySize, entries[i].first);
            putWord (dynamicAt + i * entrySize + entrySize / 2, entries[i].second);
        }

        bytes.copyFrom (strings.data(), (int) stringsAt, strings.size());
        return bytes;
    }
};

} // namespace taiv::test
