#pragma once

#include "codec/brik/BrikArchiver.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace taiv::test
{

/** Sample archives as the extraction reads them: a metadata text, an optional
    header file and short FLAC entries. An expansion package is one whose
    metadata names the expansion and whose header becomes its "info.zqy". */
struct PackageWriter
{
    using Archiver = brik::BrikArchiver;

    static juce::MemoryBlock toFlac (int numSamples)
    {
        juce::AudioBuffer<float> audio (1, numSamples);

        for (int i = 0; i < numSamples; ++i)
            audio.setSample (0, i, (float) std::sin (i * 0.05) * 0.5f);

        juce::MemoryBlock bytes;
        juce::FlacAudioFormat flac;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            flac.createWriterFor (new juce::MemoryOutputStream (bytes, false), 44100.0, 1, 16, {}, 5));
        writer->writeFromAudioSampleBuffer (audio, 0, numSamples);
        writer.reset();
        return bytes;
    }

    /** An archive with this metadata and one entry of 300 samples per name;
        without a header text it has no header file. */
    static juce::MemoryBlock createArchive (const juce::String& metadata, const juce::StringArray& entryNames,
                                            const juce::String& header = {})
    {
        juce::MemoryOutputStream out;
        out.writeInt (Archiver::BeginMetadata);
        out.writeString (metadata);
        out.writeInt (Archiver::EndMetadata);

        if (header.isNotEmpty())
        {
            out.writeInt (Archiver::BeginHeaderFile);
            out.writeInt64 ((juce::int64) header.getNumBytesAsUTF8());
            out.write (header.toRawUTF8(), header.getNumBytesAsUTF8());
            out.writeInt (Archiver::EndHeaderFile);
        }

        const auto flac = toFlac (300);

        for (const auto& name : entryNames)
        {
            out.writeInt (Archiver::BeginName);
            out.writeString (name);
            out.writeInt (Archiver::EndName);
            out.writeInt (Archiver::BeginTime);
            out.writeString (juce::Time (2026, 0, 1, 12, 0).toISO8601 (true));
            out.writeInt (Archiver::EndTime);
            out.writeInt (Archiver::BeginMonolithLength);
            out.writeInt64 ((juce::int64) flac.getSize());
            out.writeInt (Archiver::EndMonolithLength);
            out.writeInt (Archiver::BeginMonolith);
            out.write (flac.getData(), flac.getSize());
            out.writeInt (Archiver::EndMonolith);
        }

        out.writeInt (Archiver::EndOfArchive);
        return out.getMemoryBlock();
    }

    /** The package of the expansion of that name with that many samples named
        "Sample<i>.ch1". */
    static juce::MemoryBlock create (const juce::String& name, int numSamples)
    {
        juce::StringArray names;

        for (int i = 0; i < numSamples; ++i)
            names.add ("Sample" + juce::String (i) + ".ch1");

        return createArchive ("{\"ZqyName\": \"" + name + "\"}", names, "header");
    }

    static juce::File write (const juce::File& file, const juce::MemoryBlock& bytes)
    {
        file.getParentDirectory().createDirectory();
        file.replaceWithData (bytes.getData(), bytes.getSize());
        return file;
    }
};

} // namespace taiv::test
