/*
 * Follows an ELF image in memory from its header to the program headers, on to the dynamic section
 * and from there to the string table, and hands back the library names and run path. The dynamic
 * entries are collected first and turned into text afterwards, since a name's entry may come
 * before the one that says where the strings lie. ElfBytes::read() checks nothing itself, so each
 * table's range is tested before it is read. The caller's result is emptied at the start and
 * filled only in the last step.
 */
#include "core/platform/LibraryNeeds.h"

#include "core/util/Utf8.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace taiv::platform
{
namespace
{
// The few numbers of the ELF format this reads; <elf.h> exists on Linux only.
constexpr std::uint64_t loadSegment = 1, dynamicSegment = 2;
constexpr std::uint64_t tagEnd = 0, tagNeeded = 1, tagStrings = 5, tagStringsSize = 10, tagOldRunPath = 15, tagRunPath = 29;

/** The bytes of the file, read field by field in its class and byte order;
    every read is checked against the end by the caller. */
struct ElfBytes
{
    const std::uint8_t* data;
    std::size_t size;
    bool wide, bigEndian;

    /** Whether `length` bytes at `at` lie within the file, without overflow. */
    bool holds (std::uint64_t at, std::uint64_t length) const noexcept
    {
        // at + length could wrap for 64-bit fields; size - at can't once the first test has
        // passed. With size 100, at 96 and length 8 the second test compares 8 with 4 and refuses.
        return at <= size && length <= size - at;
    }

    std::uint64_t read (std::uint64_t at, int numBytes) const noexcept
    {
        std::uint64_t value = 0;

        for (int i = 0; i < numBytes; ++i)
        {
            // Takes the most significant byte first in either order. The little-endian bytes 34 12
            // (hex) are read from the back, 0x12 and then 0x34, and give 0x1234.
            const auto byte = (std::uint64_t) data[at + (std::uint64_t) (bigEndian ? i : numBytes - 1 - i)];
            value = (value << 8) | byte;
        }

        return value;
    }

    /** A field that is 8 bytes wide in a 64-bit file and 4 in a 32-bit one. */
    std::uint64_t word (std::uint64_t at) const noexcept { return read (at, wide ? 8 : 4); }
};

// The fields needed of one program header, widened to 64 bits so that the code after the table is
// the same for both classes.
struct Segment
{
    std::uint64_t type, offset, address, fileSize;
};

juce::Result fail (const juce::String& what)
{
    return juce::Result::fail ("Not a readable library: " + what);
}
} // namespace

juce::Result readLibraryNeeds (const void* data, std::size_t size, LibraryNeeds& result)
{
    result = {};

    const auto* bytes = static_cast<const std::uint8_t*> (data);

    // The literal is in two parts because 'E' is a hex digit and would be read into the escape. 16
    // bytes also cover the class and byte order tested next.
    if (size < 16 || std::memcmp (bytes, "\x7f" "ELF", 4) != 0)
        return fail ("no ELF header");

    if ((bytes[4] != 1 && bytes[4] != 2) || (bytes[5] != 1 && bytes[5] != 2))
        return fail ("an unknown ELF class or byte order");

    const ElfBytes elf { bytes, size, bytes[4] == 2, bytes[5] == 2 };
    const std::uint64_t headerSize = elf.wide ? 64 : 52, segmentSize = elf.wide ? 56 : 32, entrySize = elf.wide ? 16 : 8;

    if (! elf.holds (0, headerSize))
        return fail ("the header is cut short");

    const auto tableAt = elf.word (elf.wide ? 32 : 28);
    const auto tableStride = elf.read (elf.wide ? 54 : 42, 2);
    const auto numSegments = elf.read (elf.wide ? 56 : 44, 2);

    // A larger stride is stepped over. A smaller one would let the last header be read past the
    // range checked below: with 32 in a 64-bit file, its size field ends at byte 40.
    if (numSegments > 0 && tableStride < segmentSize)
        return fail ("program headers of " + juce::String ((int) tableStride) + " bytes");

    // Both at most 65535: the product cannot overflow.
    if (! elf.holds (tableAt, numSegments * tableStride))
        return fail ("the program headers reach past the end");

    std::vector<Segment> segments;
    segments.reserve ((size_t) numSegments);

    for (std::uint64_t i = 0; i < numSegments; ++i)
    {
        const auto at = tableAt + i * tableStride;
        // The 64-bit layout has its flags right after the type, so its offset starts at 8, not 4.
        segments.push_back (elf.wide ? Segment { elf.read (at, 4), elf.read (at + 8, 8), elf.read (at + 16, 8), elf.read (at + 32, 8) }
                                     : Segment { elf.read (at, 4), elf.read (at + 4, 4), elf.read (at + 8, 4), elf.read (at + 16, 4) });
    }

    const Segment* dynamic = nullptr;

    for (const auto& s : segments)
    {
        if (s.type == dynamicSegment)
        {
            dynamic = &s;
            break;
        }
    }

    if (dynamic == nullptr)
        return juce::Result::ok();

    if (! elf.holds (dynamic->offset, dynamic->fileSize))
        return fail ("the dynamic section reaches past the end");

    // The flags tell an absent entry from one whose value is 0.
    std::uint64_t stringsAddress = 0, stringsSize = 0;
    bool hasStrings = false, hasStringsSize = false;
    std::vector<std::uint64_t> needed;
    std::uint64_t runPath = 0, oldRunPath = 0;
    bool hasRunPath = false, hasOldRunPath = false;

    // holds() has shown that the sum stays within the file, so it can't wrap. A last entry cut
    // short is left unread: of 40 bytes with 16-byte entries, two are taken.
    for (std::uint64_t at = dynamic->offset; at + entrySize <= dynamic->offset + dynamic->fileSize; at += entrySize)
    {
        const auto tag = elf.word (at);
        const auto value = elf.word (at + entrySize / 2);

        if (tag == tagEnd)
            break;

        if (tag == tagNeeded)
        {
            if (needed.size() >= (size_t) maxNeededLibraries)
                return fail ("it needs more than " + juce::String (maxNeededLibraries) + " libraries");

            needed.push_back (value);
        }
        else if (tag == tagRunPath)
        {
            runPath = value;
            hasRunPath = true;
        }
        else if (tag == tagOldRunPath)
        {
            oldRunPath = value;
            hasOldRunPath = true;
        }
        else if (tag == tagStrings)
        {
            stringsAddress = value;
            hasStrings = true;
        }
        else if (tag == tagStringsSize)
        {
            stringsSize = value;
            hasStringsSize = true;
        }
    }

    const bool hasPath = hasRunPath || hasOldRunPath;

    // With no name to look up, a missing string table is no failure.
    if (needed.empty() && ! hasPath)
        return juce::Result::ok();

    if (! hasStrings)
        return fail ("names without a string table");

    // The string table is named by its address once loaded: the segment
    // loaded there holds it in the file.
    std::uint64_t stringsAt = 0, stringsEnd = 0;
    bool found = false;

    for (const auto& s : segments)
    {
        // Subtracting after the comparison avoids a sum that could wrap. The size in the file
        // counts here, as only those bytes can be read.
        if (s.type == loadSegment && stringsAddress >= s.address && stringsAddress - s.address < s.fileSize
            && elf.holds (s.offset, s.fileSize))
        {
            // With a segment at address 0x1000 and offset 0x200, strings at address 0x1040 start
            // at 0x240 in the file.
            stringsAt = s.offset + (stringsAddress - s.address);
            stringsEnd = s.offset + s.fileSize;
            found = true;
            break;
        }
    }

    if (! found)
        return fail ("the string table lies in no loaded part of the file");

    // The declared size can only shorten the table; one that reaches past the segment is ignored.
    if (hasStringsSize && stringsSize < stringsEnd - stringsAt)
        stringsEnd = stringsAt + stringsSize;

    LibraryNeeds read;

    const auto stringAt = [&] (std::uint64_t offset, juce::String& text)
    {
        if (offset >= stringsEnd - stringsAt)
            return fail ("a name past the end of its table");

        const auto* start = reinterpret_cast<const char*> (bytes + stringsAt + offset);
        // One byte more than the longest name leaves room for its terminator. If no 0 turns up, a
        // full room means the name is too long, a smaller one that the table ended first.
        const auto room = (std::size_t) juce::jmin (stringsEnd - stringsAt - offset, (std::uint64_t) maxLibraryNameBytes + 1);
        const auto* end = static_cast<const char*> (std::memchr (start, 0, room));

        if (end == nullptr)
            return fail (room > maxLibraryNameBytes ? "a name longer than " + juce::String ((juce::int64) maxLibraryNameBytes) + " bytes"
                                                    : juce::String ("a name that runs past the end of its table"));

        // JUCE walks past the end of malformed UTF-8.
        if (! utf8::toString (start, (size_t) (end - start), text))
            return fail ("a name that is not UTF-8");

        return juce::Result::ok();
    };

    for (const auto offset : needed)
    {
        juce::String name;

        if (const auto r = stringAt (offset, name); r.failed())
            return r;

        read.needed.add (name);
    }

    if (hasPath)
    {
        juce::String path;

        if (const auto r = stringAt (hasRunPath ? runPath : oldRunPath, path); r.failed())
            return r;

        // "$ORIGIN/../lib::/opt/x" gives two folders; the empty entry between the colons goes.
        read.runPath = juce::StringArray::fromTokens (path, ":", "");
        read.runPath.removeEmptyStrings();
    }

    result = std::move (read);
    return juce::Result::ok();
}

} // namespace taiv::platform
