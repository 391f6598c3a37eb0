// Impulse responses as the convolution reverb takes them: any bytes read as an
// audio file by the file slot, made into an impulse at some processing rate and
// block size, and one block convolved with it. The output must stay finite.
#include "fuzz/FuzzTarget.h"

#include "data/MultiChannelAudioBuffer.h"
#include "dsp/convolution/ConvolutionEffectBase.h"

#include <cmath>
#include <cstdlib>

// Named after the target: the replay program compiles all targets together.
namespace fuzz_impulse_response
{
struct Engine : public taiv::ConvolutionEffectBase
{
    Engine() : file (new taiv::MultiChannelAudioBuffer()) { file->setProvider (new taiv::AbsoluteFileDataProvider()); }

    taiv::MultiChannelAudioBuffer* getImpulseBuffer() override { return file.get(); }

    taiv::MultiChannelAudioBuffer::Ptr file;
};

/** Files whose header claims more audio than this are left out: the file
    loader takes the claimed length at its word, which is not this target's
    business. */
bool claimsReasonableLength (const uint8_t* data, size_t size)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    for (int i = 0; i < formats.getNumKnownFormats(); ++i)
    {
        auto* stream = new juce::MemoryInputStream (data, size, false);

        if (std::unique_ptr<juce::AudioFormatReader> r { formats.getKnownFormat (i)->createReaderFor (stream, true) })
            return r->lengthInSamples <= (1 << 18) && r->numChannels <= 8;
    }

    return true;
}

int run (const uint8_t* data, size_t size)
{
    taiv::fuzz::initialiseJuce();

    if (size < 2 || ! claimsReasonableLength (data + 2, size - 2))
        return 0;

    const double rates[] = { 8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 };
    const int blockSizes[] = { 2, 16, 64, 333, 512, 4096 };
    const auto rate = rates[data[0] % 6];
    const auto blockSize = blockSizes[data[1] % 6];

    const auto f = taiv::fuzz::getPrivateFolder().getChildFile ("impulse.wav");
    taiv::fuzz::writeInputFile (f, data + 2, size - 2);

    Engine e;
    e.setDampingGain ((data[0] & 0x80) != 0 ? 0.25f : 1.0f);
    e.setHiCut ((data[1] & 0x80) != 0 ? 1000.0 : 20000.0);
    juce::ignoreUnused (e.file->setFromString (f.getFullPathName()));
    e.prepareConvolution (blockSize, rate);
    e.resetConvolution();

    juce::AudioBuffer<float> block (2, blockSize);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < blockSize; ++i)
            block.setSample (c, i, i == 0 ? 1.0f : 0.0f);

    e.processConvolution (block.getArrayOfWritePointers(), blockSize, 2);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < blockSize; ++i)
            if (! std::isfinite (block.getSample (c, i)))
                std::abort();

    return 0;
}

juce::MemoryBlock encode (juce::AudioFormat& format, double rate, int numChannels, int numSamples, int bits)
{
    juce::AudioBuffer<float> audio (numChannels, numSamples);

    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            audio.setSample (c, i, (float) (std::exp (-0.01 * i) * std::sin (i * 0.3 * (c + 1))));

    juce::MemoryBlock bytes;

    {
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (new juce::MemoryOutputStream (bytes, false), rate, (unsigned) numChannels, bits, {}, 0));

        if (writer != nullptr)
            writer->writeFromAudioSampleBuffer (audio, 0, numSamples);
    }

    return bytes;
}

void writeSeeds (const taiv::fuzz::SeedSink& sink)
{
    juce::WavAudioFormat wav;
    juce::FlacAudioFormat flac;

    auto add = [&sink] (const char* name, uint8_t rateIndex, uint8_t blockIndex, const juce::MemoryBlock& file)
    {
        const uint8_t head[2] = { rateIndex, blockIndex };
        juce::MemoryBlock bytes (head, 2);
        bytes.append (file.getData(), file.getSize());
        sink (name, bytes);
    };

    add ("mono_wav", 2, 2, encode (wav, 44100.0, 1, 300, 16));
    add ("stereo_wav_resampled_damped", 0x83, 4, encode (wav, 22050.0, 2, 2000, 24));
    add ("long_tail_flac_high_cut", 4, 0x82, encode (flac, 48000.0, 2, 20000, 16));
    add ("float_wav_small_blocks", 5, 0, encode (wav, 96000.0, 1, 700, 32));
    add ("not_audio", 1, 1, juce::MemoryBlock ("RIFF....WAVEfmt ", 16));

    // Finite float samples near the largest float: convolved, they overflow.
    juce::AudioBuffer<float> huge (1, 64);
    juce::FloatVectorOperations::fill (huge.getWritePointer (0), 2.5e38f, 64);
    juce::MemoryBlock hugeFile;

    {
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::MemoryOutputStream (hugeFile, false), 44100.0, 1, 32, {}, 0));

        if (writer != nullptr)
            writer->writeFromAudioSampleBuffer (huge, 0, 64);
    }

    add ("huge_float_samples", 2, 2, hugeFile);
}

TAIV_FUZZ_TARGET ("impulse_response", run, writeSeeds)
} // namespace fuzz_impulse_response
