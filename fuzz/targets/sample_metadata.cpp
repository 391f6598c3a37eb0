// Sampler metadata of sample files: any bytes as a WAV or AIFF file, read
// into the "Metadata" tree (keys, velocities, root, loop points).
#include "fuzz/FuzzTarget.h"
#include "fuzz/WellFormedText.h"

#include "core/audio/AudioFormats.h"

#include "sampler/ModulatorSampler.h"

#include <juce_audio_formats/juce_audio_formats.h>

// Named after the target: the replay program compiles all targets together.
namespace fuzz_sample_metadata
{
int run (const uint8_t* data, size_t size)
{
    taiv::fuzz::initialiseJuce();

    if (size > 1 << 16)
        return 0;

    // The same bytes under both extensions: each reader claims its own kind.
    for (auto* name : { "input.wav", "input.aif" })
    {
        const auto file = taiv::fuzz::getPrivateFolder().getChildFile (name);
        taiv::fuzz::writeInputFile (file, data, size);

        const auto v = taiv::ModulatorSampler::parseSampleFile (nullptr, file);

        if (v.isValid() && ! v.hasType ("Metadata"))
            __builtin_trap();

        taiv::fuzz::requireWellFormed (v);

        // Every text of the file's metadata, as the readers give it.
        static juce::AudioFormatManager formats;

        if (formats.getNumKnownFormats() == 0)
            taiv::audioformats::registerBasicFormats (formats);

        if (std::unique_ptr<juce::AudioFormatReader> reader (taiv::audioformats::createReaderFor (formats, file)); reader != nullptr)
            taiv::fuzz::requireWellFormed (reader->metadataValues);
    }

    return 0;
}

void writeSeeds (const taiv::fuzz::SeedSink& sink)
{
    juce::AudioBuffer<float> b (1, 32);
    b.clear();

    auto write = [&] (juce::AudioFormat& format, const juce::String& name, const juce::StringPairArray& metadata)
    {
        auto* out = new juce::MemoryOutputStream();
        juce::MemoryBlock bytes;

        {
            std::unique_ptr<juce::AudioFormatWriter> w (format.createWriterFor (out, 44100.0, 1, 16, metadata, 0));

            if (w == nullptr)
            {
                delete out;
                return;
            }

            w->writeFromAudioSampleBuffer (b, 0, 32);
            w->flush();
            bytes = out->getMemoryBlock();
        }

        sink (name, bytes);
    };

    juce::StringPairArray loop;
    loop.set ("NumSampleLoops", "1");
    loop.set ("Loop0Start", "0");
    loop.set ("Loop0End", "16");
    loop.set ("Loop0Type", "0");
    loop.set ("MidiUnityNote", "60");

    juce::StringPairArray instrument;
    instrument.set ("MidiUnityNote", "64");
    instrument.set ("LowNote", "60");
    instrument.set ("HighNote", "70");
    instrument.set ("LowVelocity", "1");
    instrument.set ("HighVelocity", "127");
    instrument.set ("Loop0Type", "2");
    instrument.set ("NumCuePoints", "2");
    instrument.set ("Cue0Identifier", "1");
    instrument.set ("Cue0Offset", "4");
    instrument.set ("Cue1Identifier", "2");
    instrument.set ("Cue1Offset", "20");
    instrument.set ("Loop0StartIdentifier", "1");
    instrument.set ("Loop0EndIdentifier", "2");

    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    write (wav, "looped.wav", loop);
    write (wav, "plain.wav", {});
    write (aiff, "instrument.aif", instrument);
    write (aiff, "plain.aif", {});
}

TAIV_FUZZ_TARGET ("sample_metadata", run, writeSeeds)
} // namespace fuzz_sample_metadata
