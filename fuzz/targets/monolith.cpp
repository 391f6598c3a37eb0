// Monolith sample maps: a map tree plus the bytes of its channel file, read as
// the sampler reads them (file names, sample records, sub-section readers and
// the preload of each sample's streaming sound).
#include "fuzz/FuzzTarget.h"

#include "core/util/Utf8.h"
#include "core/valuetree/ValueTreeConversion.h"

#include "sampler/MonolithFileReference.h"
#include "sampler/StreamingSamplerSound.h"

// Named after the target: the replay program compiles all targets together.
namespace fuzz_monolith
{
// Input: two bytes of map length (little endian), the map as XML, then the
// bytes of the channel file.
int run (const uint8_t* data, size_t size)
{
    taiv::fuzz::initialiseJuce();

    // The map length takes two bytes. With fewer, the reads of data[0] and data[1] and the
    // unsigned size - 2 below would go wrong.
    if (size < 2)
        return 0;

    // The stated length is capped at the bytes that follow it, so size - 2 - mapLength below
    // cannot wrap. In an input of 100 bytes that states 65535, the map gets 98 and the channel
    // file none.
    const size_t mapLength = juce::jmin (size - 2, (size_t) (data[0] | (data[1] << 8)));
    // The map as the sampler reads a map file: checked text, guarded XML.
    juce::String mapText;

    if (! taiv::utf8::toString (data + 2, mapLength, mapText))
        return 0;

    const auto xml = taiv::utf8::parseXml (mapText);

    if (xml == nullptr)
        return 0;

    const auto map = taiv::ValueTreeConversion::fromXml (*xml);
    const auto folder = taiv::fuzz::getPrivateFolder().getChildFile ("monolith");
    folder.createDirectory();
    const auto channelFile = folder.getChildFile ("Fuzz.ch1");

    if (! taiv::fuzz::writeInputFile (channelFile, data + 2 + mapLength, size - 2 - mapLength))
        return 0;

    // One file is handed over whatever the map says of channels and parts, so the two may
    // disagree.
    juce::Array<juce::File> files { channelFile };

    try
    {
        taiv::MonolithFileReference reference (map);
        // The root and both limits must be set before getAllFiles(). The counts come from the
        // input's map, and the limits keep the work for one input small.
        reference.sampleRoots.add (folder);
        reference.numParts = juce::jlimit (0, 4, reference.numParts);
        reference.numChannels = juce::jlimit (1, 4, reference.numChannels);
        reference.getAllFiles();
    }
    catch (const juce::Result&)
    {
    }

    try
    {
        auto info = taiv::BrikMonolithInfo::create (map, files);
        // At most eight samples are read, however many the map lists.
        const int numSamples = juce::jmin (8, info->getNumSamples());
        juce::AudioBuffer<float> buffer (2, 4096);

        for (int i = 0; i < numSamples; ++i)
        {
            for (int c = 0; c < 2; ++c)
            {
                std::unique_ptr<juce::AudioFormatReader> reader (info->createSubsectionReader (i, c));

                // The buffer has two channels of 4096 samples, so wider readers are passed over.
                if (reader != nullptr && reader->numChannels >= 1 && reader->numChannels <= 2)
                    reader->read (&buffer, 0, 4096, 0, true, true);
            }

            taiv::StreamingSamplerSound::Ptr sound (new taiv::StreamingSamplerSound (info, 0, i));

            // A LoadingError caught here ends only this sample and the loop goes on, while the
            // outer catch would end them all.
            try
            {
                sound->setPreloadSize (4096);
                brik::HybridSampleBuffer target (false, 2, 4096);
                sound->increaseVoiceCount();
                sound->fillSampleBuffer (target, 4096, 5000);
                sound->decreaseVoiceCount();
            }
            catch (const taiv::StreamingSamplerSound::LoadingError&)
            {
            }
        }
    }
    catch (const taiv::StreamingSamplerSound::LoadingError&)
    {
    }

    return 0;
}

void writeSeeds (const taiv::fuzz::SeedSink& sink)
{
    brik::TaivLosslessAudioFormat format;

    for (int numChannels : { 1, 2 })
    {
        constexpr int total = 9000;
        juce::AudioBuffer<float> audio (numChannels, total);

        // A ramp from -1000 to 999 in 16-bit steps, rising by 3 in the first channel and by 4 in
        // the second so that they differ. For c = 0 and i = 700, 2100 % 2000 - 1000 gives -900.
        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < total; ++i)
                audio.setSample (c, i, (float) ((i * (c + 3)) % 2000 - 1000) / 32767.0f);

        juce::MemoryBlock channelBytes;
        {
            // The writer owns the stream. Both must be gone at the end of this block, so that
            // channelBytes is complete when it is appended below.
            std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (
                new juce::MemoryOutputStream (channelBytes, false), 44100.0, (unsigned) numChannels, 16, {}, 0));

            if (writer == nullptr)
                continue;

            writer->writeFromAudioSampleBuffer (audio, 0, total);
        }

        juce::ValueTree map ("samplemap");
        map.setProperty ("ID", "Fuzz", nullptr).setProperty ("SaveMode", 2, nullptr);

        // The two samples lie end to end and fill the file: 0 + 3000 = 3000, and 3000 + 6000 =
        // 9000, which is total.
        for (auto [offset, length] : { std::pair<int, int> { 0, 3000 }, { 3000, 6000 } })
        {
            juce::ValueTree s ("sample");
            s.setProperty ("FileName", "s" + juce::String (offset) + ".wav", nullptr);
            s.setProperty ("MonolithOffset", offset, nullptr).setProperty ("MonolithLength", length, nullptr);
            s.setProperty ("SampleRate", 44100.0, nullptr);
            map.appendChild (s, nullptr);
        }

        const auto xml = map.toXmlString().toStdString();
        juce::MemoryBlock input;
        // Low byte first, as run() joins them: a map of 300 bytes gives 44 and 1, and 44 + 256 is
        // 300. The XML must stay within 65535 bytes to fit.
        const uint8_t header[] = { (uint8_t) (xml.size() & 0xff), (uint8_t) ((xml.size() >> 8) & 0xff) };
        input.append (header, 2);
        input.append (xml.data(), xml.size());
        input.append (channelBytes.getData(), channelBytes.getSize());
        sink ("monolith_" + juce::String (numChannels) + "ch", input);
    }
}

TAIV_FUZZ_TARGET ("monolith", run, writeSeeds)
} // namespace fuzz_monolith
