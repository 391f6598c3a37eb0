// Audio files that a script loads with File.loadAsAudioFile, and that the
// audio-file pool reads (also from a stream that reports more bytes than it
// holds, as a file of /sys does): any bytes, tried as WAV, AIFF, FLAC and Ogg
// Vorbis.
#include "fuzz/FuzzTarget.h"

#include "core/audio/AudioFormats.h"
#include "data/VariantBuffer.h"
#include "pools/PoolHelpers.h"
#include "scripting/objects/ScriptFile.h"
#include "tests/support/ShortStream.h"

#include <juce_audio_formats/juce_audio_formats.h>

// Named after the target: the replay program compiles all targets together.
namespace fuzz_audio_file
{
int run (const uint8_t* data, size_t size)
{
    taiv::fuzz::initialiseJuce();

    // Compressed formats may decode to a thousand times their size.
    if (size > 1 << 14)
        return 0;

    static const auto file = taiv::fuzz::getPrivateFolder().getChildFile ("input.wav");
    taiv::fuzz::writeInputFile (file, data, size);

    juce::ReferenceCountedObjectPtr<taiv::ScriptingObjects::ScriptFile> f (new taiv::ScriptingObjects::ScriptFile (nullptr, file));

    try
    {
        juce::ignoreUnused (f->loadAsAudioFile());
    }
    catch (const juce::String&)
    {
        // "can not be opened" is the script error for bytes of no format.
    }

    juce::AudioFormatManager formats;
    taiv::audioformats::registerBasicFormats (formats);

    auto load = [&formats] (std::unique_ptr<juce::InputStream> stream)
    {
        juce::AudioBuffer<float> audio;
        juce::var metadata;
        taiv::PoolHelpers::loadData (formats, std::move (stream), audio, metadata);
    };

    std::unique_ptr<taiv::platform::RegularFileStream> opened;

    if (taiv::platform::openRegularFile (file, 1 << 14, opened).wasOk())
        load (std::move (opened));

    load (std::make_unique<taiv::test::ShortStream> (data, size, (juce::int64) size * 4 + 4096));
    return 0;
}

void writeSeeds (const taiv::fuzz::SeedSink& sink)
{
    juce::AudioBuffer<float> b (2, 64);

    for (int i = 0; i < 64; ++i)
    {
        b.setSample (0, i, (float) i / 64.0f);
        b.setSample (1, i, -(float) i / 64.0f);
    }

    auto write = [&] (juce::AudioFormat& format, const juce::String& name, int channels, int bits)
    {
        auto* out = new juce::MemoryOutputStream();
        juce::MemoryBlock bytes;

        {
            std::unique_ptr<juce::AudioFormatWriter> w (format.createWriterFor (out, 44100.0, (unsigned int) channels, bits, {}, 0));

            if (w == nullptr)
            {
                delete out;
                return;
            }

            w->writeFromAudioSampleBuffer (b, 0, 64);
            w->flush();
            bytes = out->getMemoryBlock();
        }

        sink (name, bytes);
    };

    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    write (wav, "stereo_24.wav", 2, 24);
    write (wav, "mono_16.wav", 1, 16);
    write (wav, "float_32.wav", 2, 32);
    write (aiff, "stereo_16.aiff", 2, 16);
    write (flac, "mono_16.flac", 1, 16);
}

TAIV_FUZZ_TARGET ("audio_file", run, writeSeeds)
} // namespace fuzz_audio_file
