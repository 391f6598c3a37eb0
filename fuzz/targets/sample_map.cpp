// Sample-map files: the XML of a "samplemap" read as the sampler reads it (map
// properties, mic positions, monolith file names), one streaming sound
// built and preloaded for each sample whose file resolves, and the whole map
// parsed into a sampler's sample map.
#include "fuzz/FuzzTarget.h"

#include "core/util/Utf8.h"

#include "controller/MainController.h"
#include "sampler/ModulatorSampler.h"

#include "sampler/MonolithFileReference.h"
#include "sampler/SampleMapFormat.h"
#include "sampler/StreamingSamplerSound.h"

// Named after the target: the replay program compiles all targets together.
namespace fuzz_sample_map
{
/** A short WAV in the private folder that "sample" entries may name. */
const juce::File& getSampleMapFixture()
{
    static const juce::File file = []
    {
        const auto f = taiv::fuzz::getPrivateFolder().getChildFile ("sample_map_fixture.wav");
        juce::AudioBuffer<float> audio (2, 3000);

        for (int i = 0; i < 3000; ++i)
            audio.setSample (0, i, (float) (i % 100) / 100.0f), audio.setSample (1, i, -(float) (i % 50) / 50.0f);

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (f.createOutputStream().release(), 44100.0, 2, 16, {}, 0));
        writer->writeFromAudioSampleBuffer (audio, 0, 3000);
        return f;
    }();

    return file;
}

int run (const uint8_t* data, size_t size)
{
    taiv::fuzz::initialiseJuce();
    juce::ValueTree map;

    // Map text reaches the reader as a checked string (a file through the
    // guarded reader, a script's text through the script's).
    juce::String text;

    if (! taiv::utf8::toString (data, size, text) || ! taiv::SampleMapFormat::readFromText (text, map).wasOk())
        return 0;

    taiv::SampleMapFormat::addMissingDefaults (map);
    taiv::SampleMapFormat::isMonolith (map);
    taiv::SampleMapFormat::getNumMicPositions (map);

    taiv::MonolithFileReference reference (map);
    reference.fileNotFoundOk = true;
    reference.numParts = juce::jlimit (0, 8, reference.numParts);
    reference.numChannels = juce::jlimit (1, 8, reference.numChannels);
    reference.getAllFiles();

    static taiv::StreamingSamplerSoundPool pool;
    const auto fixture = getSampleMapFixture();
    int built = 0;

    for (const auto& sample : map)
    {
        if (++built > 16)
            break;

        taiv::MonolithFileReference::getBasicMappingData (sample);
        const auto name = sample.getProperty ("FileName").toString();
        // Only names of the fixture resolve; other paths stay text.
        taiv::StreamingSamplerSound::Ptr sound (name == "fixture" ? new taiv::StreamingSamplerSound (fixture, &pool)
                                                                  : new taiv::StreamingSamplerSound (name, &pool));

        try
        {
            sound->setSampleStart (juce::jlimit (0, 1 << 20, (int) sample.getProperty ("SampleStart")));

            if (sample.hasProperty ("SampleEnd"))
                sound->setSampleEnd (juce::jlimit (0, 1 << 20, (int) sample.getProperty ("SampleEnd")));

            sound->setReversed ((bool) sample.getProperty ("Reversed"));
            sound->setPreloadSize (juce::jlimit (-1, 8192, (int) sample.getProperty ("Preload", 4096)));
            sound->setLoopStart ((int) sample.getProperty ("LoopStart"));
            sound->setLoopEnd ((int) sample.getProperty ("LoopEnd"));
            sound->setLoopCrossfade (juce::jlimit (0, 1 << 16, (int) sample.getProperty ("LoopXFade")));
            sound->setLoopEnabled ((bool) sample.getProperty ("LoopEnabled"));
            sound->setCrossfadeGamma ((float) (double) map.getProperty ("CrossfadeGamma"));
            sound->loopChanged();

            brik::HybridSampleBuffer target (true, 2, 2048);
            sound->increaseVoiceCount();
            sound->fillSampleBuffer (target, 2048, 1000);
            sound->decreaseVoiceCount();
        }
        catch (const taiv::StreamingSamplerSound::LoadingError&)
        {
        }
    }

    // The sampler's own parse: every child becomes a sound, a monolith map
    // looks for its channel files in the (private) sample folder.
    if (map.getNumChildren() <= 16)
    {
        taiv::MainController mc;
        taiv::ModulatorSampler sampler (&mc, "Fuzz", 2);
        sampler.setPreloadSize (2048);
        sampler.getSampleMap()->loadFromValueTree (map);
        sampler.getSampleMap()->clear();
    }

    return 0;
}

void writeSeeds (const taiv::fuzz::SeedSink& sink)
{
    const char* maps[] = {
        "<samplemap ID=\"Piano/Soft\" SaveMode=\"0\" MicPositions=\";\">"
        "<sample FileName=\"fixture\" Root=\"60\" LoKey=\"0\" HiKey=\"127\" LoVel=\"0\" HiVel=\"127\" SampleStart=\"100\""
        " LoopEnabled=\"1\" LoopStart=\"500\" LoopEnd=\"1500\" LoopXFade=\"200\"/>"
        "<sample FileName=\"fixture\" Reversed=\"1\" SampleEnd=\"2500\" Preload=\"-1\"/>"
        "<sample FileName=\"C:\\Samples\\Piano\\C3.wav\"/></samplemap>",
        "<samplemap ID=\"Strings/Legato\" SaveMode=\"2\" MicPositions=\"Close;Room;\" MonolithSplitAmount=\"2\">"
        "<sample MonolithOffset=\"0\" MonolithLength=\"4096\"><file FileName=\"a\"/><file FileName=\"b\"/></sample>"
        "</samplemap>",
        // Stored key and velocity bounds far outside MIDI: each must load at once.
        "<samplemap ID=\"Hostile\" SaveMode=\"0\">"
        "<sample FileName=\"fixture\" Root=\"60\" LoKey=\"-5\" HiKey=\"2147483647\" LoVel=\"100000000\" HiVel=\"nan\"/>"
        "<sample FileName=\"fixture\" Root=\"2147483647\" LoKey=\"100000000\" HiKey=\"-2147483648\" LoVel=\"-5\""
        " HiVel=\"99999999999999999999\"/></samplemap>",
    };

    int index = 0;

    for (auto* text : maps)
    {
        juce::MemoryBlock bytes (text, strlen (text));
        sink ("map_" + juce::String (index++), bytes);
    }
}

TAIV_FUZZ_TARGET ("sample_map", run, writeSeeds)
} // namespace fuzz_sample_map
