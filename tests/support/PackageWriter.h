#pragma once

#include "codec/brik/BrikArchiver.h"
#include "codec/zstd/ZCompressor.h"
#include "pools/PoolReference.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <utility>
#include <vector>

namespace taiv::test
{

/** Sample archives as the extraction reads them: a metadata text, an optional
    header file and short FLAC entries. An expansion package is one whose
    metadata names the expansion and whose header becomes its "info.zqy". */
struct PackageWriter
{
    using Archiver = brik::BrikArchiver;

    static juce::MemoryBlock toFlac (int numSamples, float amplitude = 0.5f)
    {
        juce::AudioBuffer<float> audio (1, numSamples);

        for (int i = 0; i < numSamples; ++i)
            audio.setSample (0, i, (float) std::sin (i * 0.05) * amplitude);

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
        return createArchive (metadata, entryNames, juce::MemoryBlock (header.toRawUTF8(), header.getNumBytesAsUTF8()));
    }

    /** The same with a header of any bytes (none when it is empty) and
        entries of that many samples at that level. */
    static juce::MemoryBlock createArchive (const juce::String& metadata, const juce::StringArray& entryNames,
                                            const juce::MemoryBlock& header, int numEntrySamples = 300,
                                            float amplitude = 0.5f)
    {
        juce::MemoryOutputStream out;
        out.writeInt (Archiver::BeginMetadata);
        out.writeString (metadata);
        out.writeInt (Archiver::EndMetadata);

        if (header.getSize() > 0)
        {
            out.writeInt (Archiver::BeginHeaderFile);
            out.writeInt64 ((juce::int64) header.getSize());
            out.write (header.getData(), header.getSize());
            out.writeInt (Archiver::EndHeaderFile);
        }

        const auto flac = toFlac (numEntrySamples, amplitude);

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
        return createArchive ("{\"ZqyName\": \"" + name + "\"}", sampleNames (numSamples), juce::String ("header"));
    }

    static juce::StringArray sampleNames (int numSamples)
    {
        juce::StringArray names;

        for (int i = 0; i < numSamples; ++i)
            names.add ("Sample" + juce::String (i) + ".ch1");

        return names;
    }

    /** A pool's embedded stream holding these items (reference text, the
        item's bytes as the pool's compressor writes them), in order. */
    static juce::MemoryBlock createPoolStream (const std::vector<std::pair<juce::String, juce::MemoryBlock>>& items)
    {
        juce::ValueTree table ("PoolData");
        juce::MemoryOutputStream data;

        for (const auto& [id, bytes] : items)
        {
            juce::ValueTree item ("Item");
            item.setProperty ("ID", id, nullptr);
            item.setProperty ("HashCode", PoolHelpers::Reference::computeHashCode (id), nullptr);
            item.setProperty ("ChunkStart", (juce::int64) data.getDataSize(), nullptr);
            data.write (bytes.getData(), bytes.getSize());
            item.setProperty ("ChunkEnd", (juce::int64) data.getDataSize(), nullptr);
            table.addChild (item, -1, nullptr);
        }

        juce::MemoryBlock frame;
        zstd::ZCompressor<zstd::NoDictionaryProvider<void>>().compress (table, frame);

        juce::MemoryOutputStream out;
        out.writeInt64 ((juce::int64) frame.getSize());
        out.write (frame.getData(), frame.getSize());
        out.write (data.getData(), data.getDataSize());
        return out.getMemoryBlock();
    }

    /** A text item as the pool of data files stores it. */
    static juce::MemoryBlock textItem (const juce::String& text)
    {
        juce::MemoryOutputStream out;
        out.writeString (text);
        return out.getMemoryBlock();
    }

    /** A folder tree of presets: one "Bank" folder holding one preset per name. */
    static juce::ValueTree createPresetFolderTree (const juce::StringArray& presetNames)
    {
        juce::ValueTree bank ("Bank");
        bank.setProperty ("FileName", "Bank", nullptr);
        bank.setProperty ("isDirectory", true, nullptr);

        for (const auto& name : presetNames)
        {
            juce::ValueTree file ("PresetFile");
            file.setProperty ("FileName", name, nullptr);
            file.setProperty ("isDirectory", false, nullptr);
            file.addChild (juce::ValueTree ("Preset"), -1, nullptr);
            bank.addChild (file, -1, nullptr);
        }

        juce::ValueTree tree ("UserPresets");
        tree.addChild (bank, -1, nullptr);
        return tree;
    }

    /** The content of a packed expansion: its metadata, its presets (none
        for an invalid tree) and the embedded streams of its pools by the
        kind's folder name ("AdditionalSourceCode", "Images", ...). */
    static juce::ValueTree createContent (const juce::String& name, const juce::ValueTree& presetFolderTree,
                                          const std::vector<std::pair<juce::String, juce::MemoryBlock>>& poolStreams)
    {
        juce::ValueTree content ("Expansion");
        juce::ValueTree info ("ExpansionInfo");
        info.setProperty ("Name", name, nullptr);
        info.setProperty ("Version", "3.0.0", nullptr);
        content.addChild (info, -1, nullptr);

        if (presetFolderTree.isValid())
        {
            juce::MemoryBlock frame;
            zstd::ZCompressor<UserPresetDictionaryProvider>().compress (presetFolderTree, frame);
            juce::ValueTree presets ("UserPresets");
            presets.setProperty ("Data", frame.toBase64Encoding(), nullptr);
            content.addChild (presets, -1, nullptr);
        }

        for (const auto& [kind, stream] : poolStreams)
        {
            juce::ValueTree pool (kind);
            pool.setProperty ("Data", stream.toBase64Encoding(), nullptr);
            content.addChild (pool, -1, nullptr);
        }

        return content;
    }

    /** The bytes of "info.zqy" for a content tree. */
    static juce::MemoryBlock packContent (const juce::ValueTree& content)
    {
        juce::MemoryBlock frame;
        zstd::ZCompressor<zstd::NoDictionaryProvider<void>>().compress (content, frame);
        return frame;
    }

    /** An install package whose header is the packed content. */
    static juce::MemoryBlock createPacked (const juce::String& name, const juce::ValueTree& content, int numSamples)
    {
        const auto names = sampleNames (numSamples);
        return createArchive ("{\"ZqyName\": \"" + name + "\"}", names, packContent (content));
    }

    static juce::File write (const juce::File& file, const juce::MemoryBlock& bytes)
    {
        file.getParentDirectory().createDirectory();
        file.replaceWithData (bytes.getData(), bytes.getSize());
        return file;
    }
};

} // namespace taiv::test
