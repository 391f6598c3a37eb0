// SFZ instruments as an audio-file slot opens them: the text read into a
// sample map and its samples loaded from the instrument's folder, where a
// mono WAV, a stereo FLAC and a folder lie.
#include "fuzz/FuzzTarget.h"

#include "sampler/MultiSampleProviders.h"

#include <cmath>

// Named after the target: the replay program compiles all targets together.
namespace fuzz_sfz_file
{
void writeSample (juce::AudioFormat& format, const juce::File& f, int numChannels, int numSamples)
{
    juce::AudioBuffer<float> audio (numChannels, numSamples);

    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            audio.setSample (c, i, (float) std::sin (i * 0.05 * (c + 1)) * 0.5f);

    f.deleteFile();
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (new juce::FileOutputStream (f), 44100.0, (unsigned) numChannels, 16, {}, 0));
    writer->writeFromAudioSampleBuffer (audio, 0, numSamples);
}

/** The instrument's folder, with its samples written once per process. */
const juce::File& getInstrumentFolder()
{
    static const auto folder = []
    {
        const auto f = taiv::fuzz::getPrivateFolder().getChildFile ("sfz");
        f.getChildFile ("Samples/Empty").createDirectory();
        juce::WavAudioFormat wav;
        juce::FlacAudioFormat flac;
        writeSample (wav, f.getChildFile ("Samples/a.wav"), 1, 300);
        writeSample (flac, f.getChildFile ("Samples/b.flac"), 2, 500);
        return f;
    }();

    return folder;
}

int run (const uint8_t* data, size_t size)
{
    taiv::fuzz::initialiseJuce();
    const auto sfz = getInstrumentFolder().getChildFile ("instrument.sfz");
    taiv::fuzz::writeInputFile (sfz, data, size);

    taiv::XYZSFZProvider provider (nullptr);
    juce::Array<taiv::MultiChannelAudioBuffer::XYZItem> items;

    try
    {
        juce::ignoreUnused (provider.parse (provider.getWildcard() + sfz.getFullPathName(), items));
    }
    catch (const juce::String&)
    {
        // A sample that cannot be loaded ends the load with its message, as the slot shows it.
    }

    return 0;
}

void writeSeeds (const taiv::fuzz::SeedSink& sink)
{
    const char* const instruments[][2] = {
        { "one_region", "<region> sample=Samples/a.wav lokey=60 hikey=64 pitch_keycenter=62\n" },
        { "groups",
          "// two groups below a global\n"
          "<control> default_path=Samples/\n"
          "<global> volume=-6 pan=20\n"
          "<group> group_label=Soft hivel=63 group_volume=-3\n"
          "<region> sample=a.wav key=c4 tune=25 offset=10 end=250\n"
          "<group> group_label=Loud lovel=64\n"
          "<region> sample=b.flac lokey=c#3 hikey=g5 loop_mode=loop_continuous loop_start=100 loop_end=400\n" },
        { "round_robin",
          "<group> seq_length=2\r\n"
          "<region> sample=Samples\\a.wav seq_position=1 lorand=0 hirand=0.5\r\n"
          "<region> sample=Samples\\b.flac seq_position=2 lorand=0.5 hirand=1\r\n" },
        { "spaces_in_values", "<region> sample=Samples/a.wav pitch_keycenter=60\n<region> sample=Samples/b.flac key=a-1 volume=+3\n" },
    };

    for (const auto& [name, text] : instruments)
        sink (juce::String (name) + ".sfz", juce::MemoryBlock (text, std::strlen (text)));
}

TAIV_FUZZ_TARGET ("sfz_file", run, writeSeeds)
} // namespace fuzz_sfz_file
