#pragma once

#include <juce_core/juce_core.h>

namespace taiv::test
{
/** A valid zip archive of numEntries stored entries of one byte ("x"), named
    e0.txt, e1.txt, ..., each with an entry comment of commentBytes zero bytes.
    The comments are left as holes of the file, so that an archive whose
    directory runs to many megabytes takes no room on the disk. Each entry
    has its own local record and byte. */
inline bool writeLargeDirectoryZip (const juce::File& f, int numEntries, int commentBytes)
{
    f.deleteFile();
    juce::FileOutputStream out (f);

    if (! out.openedOk())
        return false;

    constexpr juce::uint32 crc = 0x8cdc1683; // CRC-32 of "x"

    // The fields both records share: flags, method, time, CRC, sizes, name length, extra length.
    const auto writeEntryFields = [&out] (const juce::String& name)
    {
        out.writeShort (0);
        out.writeShort (0);
        out.writeInt (0);
        out.writeInt ((int) crc);
        out.writeInt (1);
        out.writeInt (1);
        out.writeShort ((short) name.length());
        out.writeShort (0);
    };

    juce::Array<juce::int64> places;

    for (int i = 0; i < numEntries; ++i)
    {
        const auto name = "e" + juce::String (i) + ".txt";
        places.add (out.getPosition());
        out.writeInt (0x04034b50);
        out.writeShort (10);
        writeEntryFields (name);
        out.write (name.toRawUTF8(), (size_t) name.length());
        out.writeByte ('x');
    }

    const auto directoryStart = out.getPosition();

    for (int i = 0; i < numEntries; ++i)
    {
        const auto name = "e" + juce::String (i) + ".txt";
        out.writeInt (0x02014b50);
        out.writeShort (20);
        out.writeShort (10);
        writeEntryFields (name);
        out.writeShort ((short) commentBytes);
        out.writeShort (0);
        out.writeShort (0);
        out.writeInt (0);
        out.writeInt ((int) places[i]);
        out.write (name.toRawUTF8(), (size_t) name.length());
        out.flush();

        if (! out.setPosition (out.getPosition() + commentBytes))
            return false;
    }

    const auto directoryEnd = out.getPosition();
    out.writeInt (0x06054b50);
    out.writeShort (0);
    out.writeShort (0);
    out.writeShort ((short) numEntries);
    out.writeShort ((short) numEntries);
    out.writeInt ((int) (directoryEnd - directoryStart));
    out.writeInt ((int) directoryStart);
    out.writeShort (0);
    out.flush();
    return out.getStatus().wasOk();
}
} // namespace taiv::test

namespace taiv::test
{
/** A zip archive in the format's 64-bit form of numEntries entries: all but
    the last are the folder "d/", the last is the file "last.txt" of one byte
    ("x"), whose sizes and place its record keeps in the 64-bit extra field.
    The end record counts 0xffff entries of unknown place, as a writer of the
    64-bit form leaves it; the 64-bit end record, which a locator points to,
    holds the count and the place. */
inline bool writeZip64Archive (const juce::File& f, int numEntries)
{
    f.deleteFile();
    juce::FileOutputStream out (f);

    if (! out.openedOk() || numEntries < 1)
        return false;

    const int crc = (int) 0x8cdc1683; // CRC-32 of "x"
    const juce::String lastName ("last.txt"), folderName ("d/");
    const short version = 45, date = (1 << 5) | 1;

    out.writeInt (0x04034b50);
    out.writeShort (version);
    out.writeShort (0);                       // flags
    out.writeShort (0);                       // stored
    out.writeShort (0);
    out.writeShort (date);
    out.writeInt (crc);
    out.writeInt (1);
    out.writeInt (1);
    out.writeShort ((short) lastName.length());
    out.writeShort (0);
    out.write (lastName.toRawUTF8(), (size_t) lastName.length());
    out.writeByte ('x');

    const auto directoryStart = out.getPosition();

    const auto writeRecord = [&] (const juce::String& name, int entryCrc, int size32, int offset32, short extraLength)
    {
        out.writeInt (0x02014b50);
        out.writeShort (version);
        out.writeShort (version);
        out.writeShort (0);
        out.writeShort (0);
        out.writeShort (0);
        out.writeShort (date);
        out.writeInt (entryCrc);
        out.writeInt (size32);
        out.writeInt (size32);
        out.writeShort ((short) name.length());
        out.writeShort (extraLength);
        out.writeShort (0);                   // comment
        out.writeShort (0);                   // disk
        out.writeShort (0);                   // internal attributes
        out.writeInt (0);                     // external attributes
        out.writeInt (offset32);
        out.write (name.toRawUTF8(), (size_t) name.length());
    };

    for (int i = 0; i < numEntries - 1; ++i)
        writeRecord (folderName, 0, 0, 0, 0);

    writeRecord (lastName, crc, -1, -1, 28);
    out.writeShort (0x0001);
    out.writeShort (24);
    out.writeInt64 (1);                       // uncompressed
    out.writeInt64 (1);                       // compressed
    out.writeInt64 (0);                       // the local record's place

    const auto directoryEnd = out.getPosition();

    out.writeInt (0x06064b50);
    out.writeInt64 (44);
    out.writeShort (version);
    out.writeShort (version);
    out.writeInt (0);
    out.writeInt (0);
    out.writeInt64 (numEntries);
    out.writeInt64 (numEntries);
    out.writeInt64 (directoryEnd - directoryStart);
    out.writeInt64 (directoryStart);

    out.writeInt (0x07064b50);
    out.writeInt (0);
    out.writeInt64 (directoryEnd);
    out.writeInt (1);

    out.writeInt (0x06054b50);
    out.writeShort (0);
    out.writeShort (0);
    out.writeShort (-1);
    out.writeShort (-1);
    out.writeInt (-1);
    out.writeInt (-1);
    out.writeShort (0);
    out.flush();
    return out.getStatus().wasOk();
}
} // namespace taiv::test
