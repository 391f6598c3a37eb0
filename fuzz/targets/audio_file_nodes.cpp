// Audio files as the file player and the granulator play them: any bytes become
// an audio buffer (channels, length, rate, sample range and loop range) bound to
// both nodes, which then play it in every mode with notes, positions and
// parameters from the bytes. Reads must stay inside the audio (the address
// sanitizer checks), and audio of samples within -1 ... 1 must give finite output.
#include "fuzz/FuzzTarget.h"

#include "data/MultiChannelAudioBuffer.h"
#include "dsp_network/core/FilePlayerNode.h"
#include "dsp_network/core/GranulatorNode.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

// Named after the target: the replay program compiles all targets together.
namespace fuzz_audio_file_nodes
{
/** Reads the input front to back; past its end every read gives 0. */
struct ByteReader
{
    const uint8_t* data;
    size_t size, pos = 0;

    uint8_t byte() noexcept { return pos < size ? data[pos++] : 0; }
    int word() noexcept { return byte() | (byte() << 8); }
    size_t remaining() const noexcept { return pos < size ? size - pos : 0; }
};

constexpr int headerSize = 16;

struct Input
{
    int numChannels = 1, numSamples = 0, mode = 0, blockSize = 64;
    double fileRate = 44100.0, playRate = 44100.0, ratio = 1.0;
    juce::Range<int> sampleRange, loopRange;
    uint8_t noteBase = 60, flags = 0;
};

Input readHeader (ByteReader& r)
{
    static const double rates[] = { 8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 11025.0, 192000.0, 1.0 };
    static const int blockSizes[] = { 1, 7, 64, 256 };

    Input in;
    in.numChannels = 1 + r.byte() % 3;
    in.numSamples = r.word() % 4097;
    in.fileRate = rates[r.byte() % 8];
    in.playRate = rates[r.byte() % 7];
    in.sampleRange = { r.word() % 5000, r.word() % 5000 };
    in.loopRange = { r.word() % 5000, r.word() % 5000 };
    const auto modeAndBlock = r.byte();
    in.mode = modeAndBlock % 3;
    in.blockSize = blockSizes[(modeAndBlock >> 2) % 4];
    in.ratio = r.byte() / 64.0;
    in.noteBase = r.byte();
    in.flags = r.byte();
    return in;
}

/** The audio: 8-bit samples from the bytes (repeated to the length), or raw
    floats (any bit pattern) when flag 1 is set. */
juce::AudioBuffer<float> readAudio (ByteReader& r, const Input& in)
{
    juce::AudioBuffer<float> b (in.numChannels, in.numSamples);
    const bool rawFloats = (in.flags & 1) != 0;
    const size_t available = r.remaining();

    for (int c = 0; c < in.numChannels; ++c)
    {
        for (int i = 0; i < in.numSamples; ++i)
        {
            float v = 0.0f;

            if (available > 0)
            {
                const size_t at = r.pos + ((size_t) (c * in.numSamples + i) * (rawFloats ? 4 : 1)) % available;

                if (rawFloats && at + 4 <= r.size)
                    std::memcpy (&v, r.data + at, 4);
                else
                    v = ((int) r.data[at] - 128) / 128.0f;
            }

            b.setSample (c, i, v);
        }
    }

    return b;
}

/** Binds the file as its slot would: the record taken, then handed over under the write side. */
void bind (scriptnode::data::base& node, taiv::MultiChannelAudioBuffer& file)
{
    const snex::ExternalData d (&file);
    const taiv::ReadWriteSpinLock::ScopedWriteLock sl (file.getDataLock());
    node.attachExternalData (d, 0);
}

bool isFinite (const juce::AudioBuffer<float>& b)
{
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (! std::isfinite (b.getSample (c, i)))
                return false;

    return true;
}

bool allFinite (const juce::AudioBuffer<float>& b) { return isFinite (b); }

int run (const uint8_t* data, size_t size)
{
    taiv::fuzz::initialiseJuce();

    ByteReader r { data, size };
    const auto in = readHeader (r);
    const auto audio = readAudio (r, in);
    // Raw floats may be finite and still overflow once summed: only audio of
    // bounded samples must give finite output.
    const bool finiteAudio = (in.flags & 1) == 0 && allFinite (audio);

    taiv::MultiChannelAudioBuffer::Ptr file (new taiv::MultiChannelAudioBuffer());
    file->loadBuffer (audio, in.fileRate);
    file->setRange (in.sampleRange);
    file->setLoopRange (in.loopRange);

    scriptnode::PrepareSpecs ps;
    ps.sampleRate = in.playRate;
    ps.blockSize = in.blockSize;
    ps.numChannels = 2;

    juce::AudioBuffer<float> block (2, in.blockSize);
    auto fillInput = [&] (int round)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < in.blockSize; ++i)
                block.setSample (c, i, ((round * 37 + i * 11 + c) % 41) / 13.0f - 1.5f);
    };

    auto processBlock = [&] (auto& node, int numChannels)
    {
        float* ch[2] = { block.getWritePointer (0), block.getWritePointer (1) };
        scriptnode::ProcessBlockData d { ch, nullptr, in.blockSize, 0, numChannels };
        node.process (d);
    };

    {
        auto player = std::make_unique<scriptnode::core::file_player<1>>();
        player->prepare (ps);
        bind (*player, *file);
        player->setPlaybackMode (in.mode);
        player->setFreqRatio (in.ratio);
        player->setRootFrequency (20.0 + in.noteBase * 10.0);

        for (int round = 0; round < 12; ++round)
        {
            taiv::TaivEvent on (taiv::TaivEvent::Type::NoteOn, 1, (uint8_t) ((in.noteBase + round * 5) % 128), 100);
            on.setTransposeAmount ((int) (int8_t) in.flags);
            player->handleEvent (on);
            player->reset();
            fillInput (round);
            processBlock (*player, 1 + round % 2);

            float frame[2] = { block.getSample (0, 0), block.getSample (1, 0) };
            player->processFrame (frame, 1 + round % 2);

            if (finiteAudio && ! isFinite (block))
                std::abort();
        }
    }

    {
        auto grains = std::make_unique<scriptnode::core::granulator>();
        grains->setRandomSeed (in.flags);
        grains->prepare (ps);
        bind (*grains, *file);
        grains->setGrainSize (20.0 + in.noteBase);
        grains->setDensity (0.99);
        grains->setPosition (in.ratio / 4.0);
        grains->setSpread ((in.flags >> 4) / 15.0);
        grains->setDetune ((in.flags & 0x0f) / 15.0);
        grains->setPitch (0.5 + in.ratio / 2.7);

        for (int n = 0; n < 3; ++n)
        {
            taiv::TaivEvent on (taiv::TaivEvent::Type::NoteOn, 1, (uint8_t) ((in.noteBase + n * 7) % 128), 100);
            grains->handleEvent (on);
        }

        // Enough frames for grains to start at the smallest spacing.
        for (int round = 0; round * in.blockSize < 1500 && round < 1500; ++round)
        {
            fillInput (round);
            processBlock (*grains, 2);

            if (finiteAudio && ! isFinite (block))
                std::abort();
        }
    }

    return 0;
}

void writeSeeds (const taiv::fuzz::SeedSink& sink)
{
    auto add = [&sink] (const char* name, std::initializer_list<int> header, int numBytes)
    {
        juce::MemoryBlock bytes;

        for (int v : header)
        {
            const auto b = (uint8_t) v;
            bytes.append (&b, 1);
        }

        for (int i = 0; i < numBytes; ++i)
        {
            const auto b = (uint8_t) (128 + 100 * std::sin (i * 0.05));
            bytes.append (&b, 1);
        }

        sink (name, bytes);
    };

    // channels, length (2), file rate, play rate, range (2 + 2), loop (2 + 2), mode | block << 2, ratio, note, flags
    add ("static_stereo", { 1, 0xe8, 0x03, 2, 2, 0, 0, 0xe8, 0x03, 0, 0, 0, 0, 0 | (2 << 2), 64, 64, 0 }, 300);
    add ("signal_in_mono", { 0, 0x00, 0x01, 3, 2, 0, 0, 0x00, 0x01, 0, 0, 0, 0, 1 | (1 << 2), 64, 60, 0x10 }, 256);
    add ("midi_loop_outside", { 2, 0x00, 0x02, 1, 3, 0x10, 0, 0xf0, 0x01, 0x00, 0x01, 0x88, 0x13, 2 | (3 << 2), 200, 90, 0x35 }, 512);
    add ("inverted_loop_half_speed", { 1, 0x90, 0x01, 2, 2, 0, 0, 0x90, 0x01, 0x40, 0x01, 0x20, 0, 0 | (0 << 2), 32, 10, 0xf4 }, 400);
    add ("empty_file", { 0, 0, 0, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 2, 64, 64, 0 }, 0);
    add ("one_sample_raw_floats", { 1, 1, 0, 7, 6, 0, 0, 1, 0, 0, 0, 1, 0, 1 | (2 << 2), 255, 127, 0x81 }, 16);
}

TAIV_FUZZ_TARGET ("audio_file_nodes", run, writeSeeds)
} // namespace fuzz_audio_file_nodes
