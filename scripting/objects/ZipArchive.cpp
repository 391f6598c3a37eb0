#include "scripting/objects/ZipArchive.h"

#include "core/util/Utf8.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace taiv::ScriptingObjects
{

namespace
{
constexpr juce::uint32 localRecordSignature = 0x04034b50, recordSignature = 0x02014b50, endRecordSignature = 0x06054b50,
                       endRecord64Signature = 0x06064b50, endLocator64Signature = 0x07064b50;
constexpr int localRecordBytes = 30, recordBytes = 46, endRecordBytes = 22, endRecord64Bytes = 56, endLocator64Bytes = 20;

// A 32-bit field of this value stands for one of 64 bits in the record's extra field.
constexpr juce::uint32 in64BitField = 0xffffffff;
constexpr juce::uint16 extra64BitId = 0x0001;

constexpr int copyBlockSize = 32768;

// Bit 11 of an entry's flags: its name is UTF-8. Without it the name is in
// the DOS code page 437, as older tools wrote it.
constexpr int utf8NameFlag = 0x800;

constexpr juce::juce_wchar codePage437High[128] = {
    0x00c7, 0x00fc, 0x00e9, 0x00e2, 0x00e4, 0x00e0, 0x00e5, 0x00e7,
    0x00ea, 0x00eb, 0x00e8, 0x00ef, 0x00ee, 0x00ec, 0x00c4, 0x00c5,
    0x00c9, 0x00e6, 0x00c6, 0x00f4, 0x00f6, 0x00f2, 0x00fb, 0x00f9,
    0x00ff, 0x00d6, 0x00dc, 0x00a2, 0x00a3, 0x00a5, 0x20a7, 0x0192,
    0x00e1, 0x00ed, 0x00f3, 0x00fa, 0x00f1, 0x00d1, 0x00aa, 0x00ba,
    0x00bf, 0x2310, 0x00ac, 0x00bd, 0x00bc, 0x00a1, 0x00ab, 0x00bb,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255d, 0x255c, 0x255b, 0x2510,
    0x2514, 0x2534, 0x252c, 0x251c, 0x2500, 0x253c, 0x255e, 0x255f,
    0x255a, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256c, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256b,
    0x256a, 0x2518, 0x250c, 0x2588, 0x2584, 0x258c, 0x2590, 0x2580,
    0x03b1, 0x00df, 0x0393, 0x03c0, 0x03a3, 0x03c3, 0x00b5, 0x03c4,
    0x03a6, 0x0398, 0x03a9, 0x03b4, 0x221e, 0x03c6, 0x03b5, 0x2229,
    0x2261, 0x00b1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00f7, 0x2248,
    0x00b0, 0x2219, 0x00b7, 0x221a, 0x207f, 0x00b2, 0x25a0, 0x00a0,
};

/** A name of the DOS code page; below 0x80 it is ASCII. */
juce::String fromCodePage437 (const unsigned char* bytes, size_t numBytes)
{
    juce::String result;
    result.preallocateBytes (numBytes * 3);

    for (size_t i = 0; i < numBytes; ++i)
        result += bytes[i] < 0x80 ? (juce::juce_wchar) bytes[i] : codePage437High[bytes[i] - 0x80];

    return result;
}

juce::uint32 littleEndian16 (const unsigned char* p) { return (juce::uint32) p[0] | ((juce::uint32) p[1] << 8); }
juce::uint32 littleEndian32 (const unsigned char* p) { return littleEndian16 (p) | (littleEndian16 (p + 2) << 16); }

/** A 64-bit field; beyond what a file position holds it names no place in any file. */
juce::int64 littleEndian64 (const unsigned char* p)
{
    const auto v = (juce::uint64) littleEndian32 (p) | ((juce::uint64) littleEndian32 (p + 4) << 32);
    return (juce::int64) juce::jmin (v, (juce::uint64) std::numeric_limits<juce::int64>::max());
}

/** Up to numBytes of the file at `at`, as many as it holds there. */
int readAt (platform::RegularFileStream& in, juce::int64 at, void* dest, int numBytes)
{
    in.setPosition (at);
    int got = 0;

    while (got < numBytes)
    {
        const auto n = in.read (static_cast<char*> (dest) + got, numBytes - got);

        if (n <= 0)
            break;

        got += n;
    }

    return got;
}

/** The position of the directory's end record, searched backwards through the
    last megabyte as JUCE searches it; -1 when there is none. */
juce::int64 findEndRecord (platform::RegularFileStream& in, juce::int64 length, juce::Result& result)
{
    const auto tail = (int) juce::jmin (length, (juce::int64) 1 << 20);
    juce::HeapBlock<unsigned char> bytes ((size_t) juce::jmax (1, tail));
    const auto tailStart = length - tail;

    if (readAt (in, tailStart, bytes.get(), tail) != tail)
    {
        result = in.getStatus().failed() ? in.getStatus() : juce::Result::fail ("Can't read " + in.getFile().getFullPathName().quoted());
        return -1;
    }

    for (int i = tail - endRecordBytes; i >= 0; --i)
        if (littleEndian32 (bytes + i) == endRecordSignature)
            return tailStart + i;

    return -1;
}

/** The time of an entry as JUCE reads it (local time). */
juce::Time fileTimeOf (juce::uint32 time, juce::uint32 date)
{
    return { (int) (1980 + (date >> 9)), (int) (((date >> 5) & 15) - 1), (int) (date & 31),
             (int) time >> 11, (int) ((time >> 5) & 63), (int) ((time & 31) << 1) };
}

/** The 64-bit sizes and offset of an entry whose 32-bit fields say they are
    there, in the order the format keeps them. */
void read64BitFields (const unsigned char* extra, int extraLength, juce::uint32 uncompressed, juce::uint32 compressed,
                      juce::uint32 offset, ZipArchive::Entry& entry)
{
    for (int p = 0; p + 4 <= extraLength;)
    {
        const auto id = littleEndian16 (extra + p);
        const auto size = (int) littleEndian16 (extra + p + 2);
        const auto end = p + 4 + size;

        if (end > extraLength)
            return;

        if (id == extra64BitId)
        {
            auto at = p + 4;

            for (auto [field, value] : { std::pair { &entry.uncompressedSize, uncompressed },
                                         std::pair { &entry.compressedSize, compressed },
                                         std::pair { &entry.headerOffset, offset } })
            {
                if (value != in64BitField)
                    continue;

                if (at + 8 > end)
                    return;

                *field = littleEndian64 (extra + at);
                at += 8;
            }

            return;
        }

        p = end;
    }
}

/** zlib's inflater for raw deflate data, ended however the copy ends. */
struct Inflater
{
    Inflater() { ok = inflateInit2 (&stream, -MAX_WBITS) == Z_OK; }
    ~Inflater()
    {
        if (ok)
            inflateEnd (&stream);
    }

    z_stream stream {};
    bool ok = false;

    JUCE_DECLARE_NON_COPYABLE (Inflater)
};
} // namespace

juce::Result ZipArchive::open (const juce::File& file, std::unique_ptr<ZipArchive>& result)
{
    bool isFile = false;
    return open (file, result, isFile);
}

juce::Result ZipArchive::open (const juce::File& file, std::unique_ptr<ZipArchive>& result, bool& isFile)
{
    result.reset (new ZipArchive());
    std::unique_ptr<platform::RegularFileStream> in;
    isFile = false;

    if (const auto r = platform::openRegularFile (file, std::numeric_limits<juce::int64>::max(), in); r.failed())
        return r;

    isFile = true;

    const auto name = file.getFullPathName().quoted();
    const auto length = in->getTotalLength();
    auto r = juce::Result::ok();
    const auto endAt = findEndRecord (*in, length, r);

    // A file without a directory is an archive without entries, unless it
    // begins as an archive does: then it was cut short.
    if (endAt < 0)
    {
        unsigned char start[4] = {};

        if (r.wasOk() && readAt (*in, 0, start, 4) == 4
            && (littleEndian32 (start) == localRecordSignature || littleEndian32 (start) == endRecordSignature))
            return juce::Result::fail ("The archive " + name + " is cut short: it ends before its directory does");

        return r;
    }

    unsigned char end[endRecordBytes] = {};
    readAt (*in, endAt, end, endRecordBytes);
    juce::int64 numStated = littleEndian16 (end + 10);
    juce::int64 at = littleEndian32 (end + 16);

    // An archive of more entries than 16 bits count, or of more than 4 GB,
    // keeps its count and its directory's place in a 64-bit end record,
    // which a locator just before the end record points to.
    unsigned char locator[endLocator64Bytes] = {}, end64[endRecord64Bytes] = {};

    if (endAt >= endLocator64Bytes
        && readAt (*in, endAt - endLocator64Bytes, locator, endLocator64Bytes) == endLocator64Bytes
        && littleEndian32 (locator) == endLocator64Signature
        && readAt (*in, littleEndian64 (locator + 8), end64, endRecord64Bytes) == endRecord64Bytes
        && littleEndian32 (end64) == endRecord64Signature)
    {
        numStated = littleEndian64 (end64 + 32);
        at = littleEndian64 (end64 + 48);
    }

    unsigned char record[recordBytes];

    // Some writers store the offset just past the first record's signature.
    if (at >= 4 && (readAt (*in, at, record, 4) != 4 || littleEndian32 (record) != recordSignature)
        && readAt (*in, at - 4, record, 4) == 4 && littleEndian32 (record) == recordSignature)
        at -= 4;

    std::vector<Entry> entries;
    juce::int64 directoryBytes = 0;
    juce::HeapBlock<unsigned char> text (65536);

    for (juce::int64 found = 0; found < numStated; ++found)
    {
        if (readAt (*in, at, record, recordBytes) != recordBytes || littleEndian32 (record) != recordSignature)
            break;

        const auto nameLength = (int) littleEndian16 (record + 28);
        const auto extraLength = (int) littleEndian16 (record + 30);
        const auto commentLength = (int) littleEndian16 (record + 32);
        const auto compressed = littleEndian32 (record + 20), uncompressed = littleEndian32 (record + 24),
                   offset = littleEndian32 (record + 42);
        const bool has64BitFields = compressed == in64BitField || uncompressed == in64BitField || offset == in64BitField;

        directoryBytes += recordBytes + nameLength + (has64BitFields ? extraLength : 0);

        if (directoryBytes > maxDirectoryBytes)
            return juce::Result::fail ("The directory of " + name + " holds more than "
                                       + juce::File::descriptionOfSizeInBytes (maxDirectoryBytes) + " of names");

        if (readAt (*in, at + recordBytes, text.get(), nameLength) != nameLength)
            break;

        Entry e;
        e.flags = (int) littleEndian16 (record + 8);
        e.method = (int) littleEndian16 (record + 10);
        e.fileTime = fileTimeOf (littleEndian16 (record + 12), littleEndian16 (record + 14));
        e.crc = littleEndian32 (record + 16);
        e.compressedSize = compressed;
        e.uncompressedSize = uncompressed;
        e.headerOffset = offset;
        e.isSymbolicLink = ((littleEndian32 (record + 38) >> 28) & 0xf) == 0xa;

        // JUCE makes a text of the name's bytes as they are, asserting they
        // are UTF-8; malformed ones must never reach juce::File either, whose
        // path walks then never end. A zero byte would cut the name short.
        // Many writers leave the flag off for UTF-8 names too: a name without
        // it is in the code page only where it is no UTF-8.
        e.hasValidName = std::memchr (text.get(), 0, (size_t) nameLength) == nullptr
                      && utf8::toString (text.get(), (size_t) nameLength, e.name);

        if (! e.hasValidName && (e.flags & utf8NameFlag) == 0 && std::memchr (text.get(), 0, (size_t) nameLength) == nullptr)
        {
            e.name = fromCodePage437 (text.get(), (size_t) nameLength);
            e.hasValidName = true;
        }

        if (has64BitFields)
        {
            if (readAt (*in, at + recordBytes + nameLength, text.get(), extraLength) != extraLength)
                break;

            read64BitFields (text.get(), extraLength, uncompressed, compressed, offset, e);
        }

        entries.push_back (std::move (e));
        at += recordBytes + nameLength + extraLength + commentLength;
    }

    if (in->getStatus().failed())
        return in->getStatus();

    if ((juce::int64) entries.size() < numStated)
        return juce::Result::fail ("The directory of " + name + " holds " + juce::String ((juce::int64) entries.size()) + " of the "
                                   + juce::String (numStated) + " entries its end record states");

    for (auto& e : entries)
        e.dataStart = findData (*in, e);

    if (in->getStatus().failed())
        return in->getStatus();

    if (const auto checked = checkData (entries, length, name); checked.failed())
        return checked;

    result->entries = std::move (entries);
    result->source = std::move (in);
    return juce::Result::ok();
}

juce::int64 ZipArchive::totalSize (const std::vector<Entry>& entries) noexcept
{
    juce::int64 total = 0;

    for (const auto& e : entries)
        total = e.uncompressedSize > std::numeric_limits<juce::int64>::max() - total ? std::numeric_limits<juce::int64>::max()
                                                                                      : total + e.uncompressedSize;

    return total;
}

juce::Result ZipArchive::checkData (const std::vector<Entry>& entries, juce::int64 archiveBytes, const juce::String& name)
{
    // Entries whose data overlaps are one piece of data written many times:
    // no writer makes them. Each entry's record and data, which start after
    // its local record's own name and extra field, end before the next
    // entry's record starts; entries of no data (folders, empty files) may
    // share a record, as they write nothing.
    std::vector<const Entry*> byPlace;

    for (const auto& e : entries)
        if (e.compressedSize > 0)
            byPlace.push_back (&e);

    std::sort (byPlace.begin(), byPlace.end(), [] (auto* a, auto* b) { return a->headerOffset < b->headerOffset; });

    for (size_t i = 1; i < byPlace.size(); ++i)
    {
        const auto& before = *byPlace[i - 1];
        // Without a local record the data is taken to start right after one;
        // the entry fails when it is written.
        const auto start = before.dataStart >= 0 ? before.dataStart : before.headerOffset + localRecordBytes;
        const auto end = before.compressedSize > std::numeric_limits<juce::int64>::max() - start
                             ? std::numeric_limits<juce::int64>::max()
                             : start + before.compressedSize;

        if (end > byPlace[i]->headerOffset)
            return juce::Result::fail ("The entries " + before.name.quoted() + " and " + byPlace[i]->name.quoted() + " of " + name
                                       + " share their data");
    }

    // Deflate packs at most about a thousand bytes into one.
    const auto total = totalSize (entries);
    const auto most = archiveBytes > std::numeric_limits<juce::int64>::max() / maxPackingRatio ? std::numeric_limits<juce::int64>::max()
                                                                                              : archiveBytes * maxPackingRatio;

    if (total > most)
        return juce::Result::fail ("The entries of " + name + " state " + juce::File::descriptionOfSizeInBytes (total)
                                   + ", more than an archive of " + juce::File::descriptionOfSizeInBytes (archiveBytes) + " can hold");

    return juce::Result::ok();
}

const ZipArchive::Entry* ZipArchive::getEntry (int index) const noexcept
{
    return juce::isPositiveAndBelow (index, getNumEntries()) ? &entries[(size_t) index] : nullptr;
}

juce::int64 ZipArchive::findData (platform::RegularFileStream& in, const Entry& entry)
{
    unsigned char local[localRecordBytes];

    if (entry.headerOffset > in.getTotalLength() - localRecordBytes
        || readAt (in, entry.headerOffset, local, localRecordBytes) != localRecordBytes
        || littleEndian32 (local) != localRecordSignature)
        return -1;

    return entry.headerOffset + localRecordBytes + littleEndian16 (local + 26) + littleEndian16 (local + 28);
}

juce::Result ZipArchive::writeEntry (int index, juce::OutputStream& out, std::atomic<double>& fraction)
{
    const auto* entry = getEntry (index);

    if (entry == nullptr || source == nullptr)
        return juce::Result::fail ("Failed to open the zip file for reading");

    const auto failure = [entry] (const juce::String& why) { return juce::Result::fail ("Failed to read " + entry->name + ": " + why); };
    const auto stated = entry->uncompressedSize;

    if ((entry->flags & 1) != 0)
        return failure ("it is encrypted");

    if (entry->method != 0 && entry->method != Z_DEFLATED)
        return failure ("it is packed by an unknown method (" + juce::String (entry->method) + ")");

    // Where the directory was checked to place it.
    const auto start = entry->dataStart;

    if (start < 0)
        return failure ("its data lies outside the archive");

    if (entry->compressedSize > source->getTotalLength() - start)
        return failure ("its data runs past the end of the archive");

    if (entry->method == 0 && entry->compressedSize != stated)
        return failure ("its data is not of the size it states");

    juce::HeapBlock<unsigned char> packed (copyBlockSize), unpacked (copyBlockSize);
    auto position = start;
    auto remaining = entry->compressedSize;
    juce::int64 written = 0;
    auto crc = crc32 (0, Z_NULL, 0);

    /** Reads the next block of the entry's data; -1 when the file ends early. */
    const auto readNext = [&] (unsigned char* dest) -> int
    {
        const auto n = readAt (*source, position, dest, (int) juce::jmin ((juce::int64) copyBlockSize, remaining));

        if (n <= 0)
            return -1;

        position += n;
        remaining -= n;
        return n;
    };

    const auto write = [&] (const unsigned char* data, int n)
    {
        if (! out.write (data, (size_t) n))
            return false;

        crc = crc32 (crc, data, (uInt) n);
        written += n;
        fraction.store (stated > 0 ? juce::jmin (1.0, (double) written / (double) stated) : 1.0);
        return true;
    };

    const auto writeFailed = juce::Result::fail ("Failed to write the data of " + entry->name);

    if (entry->method == 0)
    {
        while (remaining > 0)
        {
            const auto n = readNext (unpacked);

            if (n < 0)
                return failure ("its data runs past the end of the archive");

            if (! write (unpacked, n))
                return writeFailed;
        }
    }
    else
    {
        Inflater inflater;
        auto& z = inflater.stream;

        if (! inflater.ok)
            return failure ("its data does not inflate");

        for (;;)
        {
            if (z.avail_in == 0 && remaining > 0)
            {
                const auto n = readNext (packed);

                if (n < 0)
                    return failure ("its data runs past the end of the archive");

                z.next_in = packed;
                z.avail_in = (uInt) n;
            }

            z.next_out = unpacked;
            z.avail_out = (uInt) copyBlockSize;
            const auto status = inflate (&z, Z_NO_FLUSH);
            const auto produced = copyBlockSize - (int) z.avail_out;

            if (produced > stated - written)
                return failure ("its data inflates to more than the " + juce::String (stated) + " bytes it states");

            if (produced > 0 && ! write (unpacked, produced))
                return writeFailed;

            if (status == Z_STREAM_END)
                break;

            // Damaged data, or data that ends before its stream does.
            if ((status != Z_OK && status != Z_BUF_ERROR) || (produced == 0 && z.avail_in == 0 && remaining == 0))
                return failure ("its data does not inflate");
        }
    }

    if (written != stated)
        return failure ("its data comes to " + juce::String (written) + " bytes, not the " + juce::String (stated) + " it states");

    if ((juce::uint32) crc != entry->crc)
        return failure ("its data does not match its check sum");

    return juce::Result::ok();
}

} // namespace taiv::ScriptingObjects
