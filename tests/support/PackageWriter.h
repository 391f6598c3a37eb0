#pragma once

#include "codec/brik/BrikArchiver.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace taiv::test
{

/** An expansion package as the installer reads it: the metadata naming the
    expansion, a header that becomes its "info.zqy", and short FLAC samples. */
struct PackageWriter
{
    using Archiver = brik::BrikArchiver;

    static juce::MemoryBlock toFlac (int numSamples)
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

    /** The package's bytes with that many samples named "Sample<i>.ch1". */
    static juce::MemoryBlock create (const juce::String& name, int numSamples, const juce::String& header = "header")
    {
        juce::MemoryOutputStream out;
        out.writeInt (Archiver::BeginMetadata);
        out.writeString ("{\"ZqyName\": \"" + name + "\"}");
        out.writeInt (Archiver::EndMetadata);
        out.writeInt (Archiver::BeginHeaderFile);
        out.writeInt64 ((juce::int64) header.getNumBytesAsUTF8());
        out.write (header.toRawUTF8(), header.getNumBytesAsUTF8());
        out.writeInt (Archiver::EndHeaderFile);

        const auto flac = toFlac (200);

        for (int i = 0; i < numSamples; ++i)
        {
            out.writeInt (Archiver::BeginName);
            out.writeString ("Sample" + juce::String (i) + ".ch1");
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

    static juce::File write (const juce::File& file, const juce::MemoryBlock& bytes)
    {
        file.getParentDirectory().createDirectory();
        file.replaceWithData (bytes.getData(), bytes.getSize());
        return file;
    }
};

} // namespace taiv::test
