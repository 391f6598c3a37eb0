#include "pools/PoolDataCompressor.h"
#include "core/audio/AudioFormats.h"

#include "codec/zstd/ZCompressor.h"
#include "core/platform/Platform.h"
#include "pools/SharedImageCache.h"
#include "core/util/ImageFileHeader.h"
#include "core/util/Utf8.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <mutex>

namespace taiv
{

namespace
{
using SampleMapCompressor = zstd::ZCompressor<SampleMapDictionaryProvider>;

// One compressor with prepared dictionaries serves every sample-map read of
// the process; it has no lock of its own, so reads take this one.
struct SharedSampleMapCompressor
{
    std::mutex lock;
    SampleMapCompressor compressor { 2, 19 };
};

SharedSampleMapCompressor& getSharedCompressor()
{
    static SharedSampleMapCompressor shared;
    return shared;
}

double readSampleRateOf (const juce::File& file)
{
    if (! file.existsAsFile())
        return 0.0;

    juce::AudioFormatManager manager;
    taiv::audioformats::registerBasicFormats (manager);
    std::unique_ptr<juce::AudioFormatReader> reader (taiv::audioformats::createReaderFor (manager, file));
    return reader != nullptr ? reader->sampleRate : 0.0;
}
} // namespace

void PoolBase::DataProvider::Compressor::writeValueTree (juce::OutputStream& output, const juce::ValueTree& tree) const
{
    SampleMapCompressor compressor (2, 19);
    juce::MemoryBlock frame;

    if (compressor.compress (tree, frame).wasOk())
        output.write (frame.getData(), frame.getSize());
}

void PoolBase::DataProvider::Compressor::writeImage (juce::OutputStream& output, const juce::Image& image,
                                                     const juce::File& sourceFile) const
{
    juce::MemoryOutputStream png;
    juce::PNGImageFormat().writeImageToStream (image, png);

    // The source's own bytes go in when they are an image smaller than the
    // PNG: nothing larger is read.
    juce::MemoryBlock source;
    juce::String error;

    if (sourceFile.existsAsFile() && png.getDataSize() > 0
        && platform::readRegularFile (sourceFile, (juce::int64) png.getDataSize() - 1, source).wasOk()
        && imageFile::decode (source.getData(), source.getSize(), error).isValid())
    {
        output.write (source.getData(), source.getSize());
        return;
    }

    output.write (png.getData(), png.getDataSize());
}

void PoolBase::DataProvider::Compressor::writeAudioFile (juce::OutputStream& output, const juce::AudioBuffer<float>& buffer,
                                                         const juce::File& sourceFile, double sampleRate) const
{
    if (sampleRate <= 0.0)
        sampleRate = readSampleRateOf (sourceFile);

    juce::FlacAudioFormat flac;

    for (double rate : { sampleRate, 44100.0 })
    {
        if (rate <= 0.0)
            continue;

        juce::MemoryBlock bytes;
        auto* stream = new juce::MemoryOutputStream (bytes, false);
        std::unique_ptr<juce::AudioFormatWriter> writer (flac.createWriterFor (stream, rate, (unsigned) buffer.getNumChannels(),
                                                                              24, {}, 9));

        if (writer == nullptr)
        {
            delete stream;
            continue;
        }

        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
        writer.reset();
        output.write (bytes.getData(), bytes.getSize());
        return;
    }
}

void PoolBase::DataProvider::Compressor::writeMidiFile (juce::OutputStream& output,
                                                        const SharedFileReference<juce::MidiFile>::SharedObject& midi) const
{
    midi.data.writeTo (output, 1);
}

void PoolBase::DataProvider::Compressor::writeString (juce::OutputStream& output,
                                                      const SharedFileReference<juce::String>::SharedObject& text) const
{
    output.writeString (text.data);
}

void PoolBase::DataProvider::Compressor::readValueTree (juce::InputStream* input, juce::ValueTree& tree) const
{
    std::unique_ptr<juce::InputStream> owned (input);

    if (owned == nullptr)
        return;

    juce::MemoryBlock frame;
    owned->readIntoMemoryBlock (frame);

    // The codec leaves an invalid tree behind a damaged content; the loaded
    // tree stays as it was instead.
    juce::ValueTree read;
    auto& shared = getSharedCompressor();
    const std::lock_guard<std::mutex> sl (shared.lock);

    if (shared.compressor.expand (frame, read).wasOk() && read.isValid())
        tree = read;
}

juce::Result PoolBase::DataProvider::Compressor::readImage (juce::InputStream* input, juce::Image& image) const
{
    std::unique_ptr<juce::InputStream> owned (input);

    if (owned == nullptr)
        return juce::Result::ok();

    // Every instance of the plug-in reads the same embedded images: the bytes
    // find the pixels another instance decoded, so each is decoded once.
    juce::MemoryBlock encoded;
    owned->readIntoMemoryBlock (encoded);

    // Bytes of no image format leave the image as it was.
    juce::MemoryInputStream in (encoded, false);
    imageFile::Header header;

    if (const auto r = imageFile::readHeader (in, header); r.wasOk() && header.format == nullptr)
        return r;

    juce::String error;
    image = SharedImageCache::getOrDecode (encoded, [&encoded, &error]
    {
        return imageFile::decode (encoded.getData(), encoded.getSize(), error);
    });

    return error.isEmpty() ? juce::Result::ok() : juce::Result::fail (error);
}

void PoolBase::DataProvider::Compressor::readAudioFile (juce::InputStream* input, juce::AudioBuffer<float>& buffer,
                                                        double* sampleRate) const
{
    std::unique_ptr<juce::InputStream> owned (input);

    if (owned == nullptr)
        return;

    juce::FlacAudioFormat flac;
    std::unique_ptr<juce::AudioFormatReader> reader (flac.createReaderFor (owned.get(), false));

    if (reader == nullptr)
        return;

    auto* stream = owned.release();   // the reader owns it now

    // The length is a claim of the stream's header: even silence takes a few
    // bytes per FLAC frame of at most 65535 samples, so a claim far beyond
    // the stream's size is damage, not audio, and must not size the buffer.
    const auto streamLength = stream->getTotalLength();

    if (reader->lengthInSamples > std::numeric_limits<int>::max() || reader->numChannels > 8
        || (streamLength >= 0 && reader->lengthInSamples > streamLength * 8192))
        return;

    buffer.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&buffer, 0, (int) reader->lengthInSamples, 0, true, true);

    if (sampleRate != nullptr)
        *sampleRate = reader->sampleRate;
}

void PoolBase::DataProvider::Compressor::readMidiFile (juce::InputStream* input,
                                                       SharedFileReference<juce::MidiFile>::SharedObject& midi) const
{
    std::unique_ptr<juce::InputStream> owned (input);

    if (owned != nullptr)
        midi.data.readFrom (*owned);
}

void PoolBase::DataProvider::Compressor::readString (juce::InputStream* input,
                                                     SharedFileReference<juce::String>::SharedObject& text) const
{
    std::unique_ptr<juce::InputStream> owned (input);

    if (owned != nullptr)
        text.data = utf8::readEntireStreamAsText (*owned);
}

} // namespace taiv
