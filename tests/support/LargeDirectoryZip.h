#pragma once

#include <juce_core/juce_core.h>

namespace taiv::test
{
/** A valid zip archive of numEntries stored entries of one byte ("x"), named
    e0.txt, e1.txt, ..., each with an entry comment of commentBytes zero bytes.
    The comments are left as holes of the file, so that an archive whose
    directory runs to many megabytes takes no room on the disk. Every entry
    shares the one local record at the start, as the format allows. */
inline bool writeLargeDirectoryZip (const juce::File& f, int numEntries, int commentBytes)
{
    f.deleteFile();
    juce::FileOutputStream out (f);

    if (! out.openedOk())
        return false;

    const juce::uint32 crc = 0x8cdc1683; // CRC-32 of "x"
    const juce::String localName ("a.txt");

    // The fields both records share: flags, method, time, CRC, sizes, name length, extra length.
    const auto writeEntryFields = [&out, crc] (const juce::String& name)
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

    out.writeInt (0x04034b50);
    out.writeShort (10);
    writeEntryFields (localName);
    out.write (localName.toRawUTF8(), (size_t) localName.length());
    out.writeByte ('x');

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
        out.writeInt (0);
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
