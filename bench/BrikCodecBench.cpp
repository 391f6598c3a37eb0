// Encode and decode speed and compressed size of brik against FLAC (through
// JUCE's FLAC format, at its default level) on real recordings: the drum and
// loop FLACs of sonic-pi-samples (scripts/fetch-bench-samples). Both codecs
// store the same 16-bit samples. The summary prints the size and speed ratios.

#include "codec/brik/TaivLosslessAudioFormat.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

namespace
{

// Loads the recordings once, then encodes them to memory blocks and decodes them from there
// through JUCE's AudioFormat interface, so reading the sample files stays out of the measured
// passes. Encoded blocks and decode targets are built by walking the same corpus, so entry i of
// one belongs to entry i of the others. Each benchmark asks for the corpus before its timed loop,
// which triggers the loading there, and stops if it is empty, since the size ratios would divide
// by zero. The summary repeats the decoding with its own clock to set both codecs side by side.
struct Recording
{
    juce::String name;
    double sampleRate;
    juce::AudioBuffer<float> audio;   // already on the 16-bit grid
};

juce::File getSampleFolder()
{
    const auto fromEnvironment = juce::SystemStats::getEnvironmentVariable ("TAIV_BENCH_SAMPLES", {});
    return juce::File (fromEnvironment.isNotEmpty() ? fromEnvironment : "/usr/share/sonic-pi/samples");
}

const std::vector<Recording>& getCorpus()
{
    // A function-local static: the folder is read on the first call and later calls return the
    // same list. An empty result is kept too, so samples added while the process runs are not
    // seen.
    static const std::vector<Recording> corpus = []
    {
        std::vector<Recording> result;
        juce::FlacAudioFormat flac;
        auto files = getSampleFolder().findChildFiles (juce::File::findFiles, false, "*.flac");
        // Directory listings come in no promised order; sorting gives each run the same sequence
        // of recordings.
        files.sort();

        for (auto& file : files)
        {
            if (! (file.getFileName().startsWith ("drum_") || file.getFileName().startsWith ("loop_")))
                continue;

            // The reader takes over the released stream; the true flag has JUCE delete the stream
            // if no reader can be made.
            std::unique_ptr<juce::AudioFormatReader> reader (flac.createReaderFor (file.createInputStream().release(), true));

            if (reader == nullptr || reader->numChannels < 1 || reader->numChannels > 2)
                continue;

            Recording r { file.getFileName(), reader->sampleRate,
                          juce::AudioBuffer<float> ((int) reader->numChannels, (int) reader->lengthInSamples) };
            // The samples arrive as floats and are then clamped and rounded in place to steps of
            // 1/32767: 0.5 scales to 16383.5, rounds to 16384 and is stored as about 0.500015.
            // Full scale negative becomes -32767, so -32768 does not occur.
            reader->read (&r.audio, 0, (int) reader->lengthInSamples, 0, true, true);

            // Both codecs get the same 16-bit values.
            for (int ch = 0; ch < r.audio.getNumChannels(); ++ch)
                for (int i = 0; i < r.audio.getNumSamples(); ++i)
                    r.audio.setSample (ch, i, (float) std::round (juce::jlimit (-1.0f, 1.0f, r.audio.getSample (ch, i)) * 32767.0f) / 32767.0f);

            result.push_back (std::move (r));
        }

        return result;
    }();

    return corpus;
}

// Two bytes for each sample of each channel: one stereo second at 44.1 kHz counts 2 * 44100 * 2 =
// 176400. The cast on the first factor makes the whole product 64-bit.
juce::int64 getRawBytes()
{
    juce::int64 n = 0;
    for (auto& r : getCorpus())
        n += (juce::int64) r.audio.getNumChannels() * r.audio.getNumSamples() * 2;
    return n;
}

// Returns the finished file image, or an empty block when the format makes no writer for these
// settings.
juce::MemoryBlock encodeWith (juce::AudioFormat& format, const Recording& r)
{
    juce::MemoryBlock bytes;
    // A raw pointer, because ownership depends on the outcome: a writer deletes the stream with
    // itself, but when none is made the stream still belongs to this function.
    auto* stream = new juce::MemoryOutputStream (bytes, false);
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream, r.sampleRate,
                                                                            (unsigned) r.audio.getNumChannels(), 16, {}, 5));
    if (writer == nullptr)
    {
        delete stream;
        return bytes;
    }

    writer->writeFromAudioSampleBuffer (r.audio, 0, r.audio.getNumSamples());
    // Destroying the writer finishes the file and deletes the stream that refers to bytes. This
    // has to happen before the return, or the block could be handed over incomplete.
    writer.reset();
    return bytes;
}

std::vector<juce::MemoryBlock> encodeAll (juce::AudioFormat& format)
{
    std::vector<juce::MemoryBlock> encoded;
    for (auto& r : getCorpus())
        encoded.push_back (encodeWith (format, r));
    return encoded;
}

// Opens a new reader for each block, so parsing the header counts as decode time. The read length
// comes from the target, so targets needs an entry for each block, sized like its recording.
void decodeAll (juce::AudioFormat& format, const std::vector<juce::MemoryBlock>& encoded,
                std::vector<juce::AudioBuffer<float>>& targets)
{
    for (size_t i = 0; i < encoded.size(); ++i)
    {
        // The false flag makes the stream read the block in place instead of copying it, so
        // encoded must stay alive and unchanged while the reader exists.
        std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (
            new juce::MemoryInputStream (encoded[i].getData(), encoded[i].getSize(), false), true));
        auto& target = targets[i];
        reader->read (&target, 0, target.getNumSamples(), 0, true, true);
    }
}

// Allocated ahead of the decode passes and reused by them, so that allocating the output buffers
// is not measured.
std::vector<juce::AudioBuffer<float>> makeTargets()
{
    std::vector<juce::AudioBuffer<float>> targets;
    for (auto& r : getCorpus())
        targets.emplace_back (r.audio.getNumChannels(), r.audio.getNumSamples());
    return targets;
}

template <typename Format>
void encodeBenchmark (benchmark::State& state)
{
    if (getCorpus().empty())
    {
        state.SkipWithError ("No recordings: run scripts/fetch-bench-samples or set TAIV_BENCH_SAMPLES");
        return;
    }

    Format format;
    juce::int64 stored = 0;

    for (auto _ : state)
    {
        auto encoded = encodeAll (format);
        // Reset in each iteration, so that stored ends up as the size of one encoded corpus and
        // not a sum that grows with the iteration count.
        stored = 0;
        for (auto& e : encoded)
            stored += (juce::int64) e.getSize();
        benchmark::DoNotOptimize (stored);
    }

    // Speed is counted in raw bytes, not compressed ones, so both codecs are credited with the
    // same amount of work.
    state.SetBytesProcessed (state.iterations() * getRawBytes());
    // Compressed over raw, so lower is better: 30 MB from 50 MB of samples gives 0.6.
    state.counters["ratio"] = (double) stored / (double) getRawBytes();
}

template <typename Format>
void decodeBenchmark (benchmark::State& state)
{
    if (getCorpus().empty())
    {
        state.SkipWithError ("No recordings: run scripts/fetch-bench-samples or set TAIV_BENCH_SAMPLES");
        return;
    }

    Format format;
    // Encoded once outside the loop, so the timing below covers decoding alone.
    const auto encoded = encodeAll (format);
    auto targets = makeTargets();

    for (auto _ : state)
    {
        decodeAll (format, encoded, targets);
        // Makes the compiler assume the decoded samples are read, so the writes to the targets
        // cannot be dropped.
        benchmark::ClobberMemory();
    }

    state.SetBytesProcessed (state.iterations() * getRawBytes());
}

BENCHMARK_TEMPLATE (encodeBenchmark, brik::TaivLosslessAudioFormat)->Name ("BrikEncode")->Unit (benchmark::kMillisecond);
BENCHMARK_TEMPLATE (encodeBenchmark, juce::FlacAudioFormat)->Name ("FlacEncode")->Unit (benchmark::kMillisecond);
BENCHMARK_TEMPLATE (decodeBenchmark, brik::TaivLosslessAudioFormat)->Name ("BrikDecode")->Unit (benchmark::kMillisecond);
BENCHMARK_TEMPLATE (decodeBenchmark, juce::FlacAudioFormat)->Name ("FlacDecode")->Unit (benchmark::kMillisecond);

// The comparison the codec is held to: decode at least as fast as FLAC at no
// more than 5% larger files. Printed once, besides the timed runs above.
template <typename Format>
double timeDecode (int rounds, std::vector<juce::MemoryBlock>& encoded)
{
    // Hands the encoded blocks back through the reference, so the caller can add up their sizes
    // without encoding again.
    Format format;
    encoded = encodeAll (format);
    auto targets = makeTargets();
    // An untimed pass first, so that first-touch costs of the target memory do not fall into the
    // measurement.
    decodeAll (format, encoded, targets);
    const auto start = std::chrono::steady_clock::now();

    for (int i = 0; i < rounds; ++i)
        decodeAll (format, encoded, targets);

    // Seconds for one pass over the whole corpus: five rounds in 1.0 s give 0.2. rounds must be at
    // least 1.
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count() / rounds;
}

void BrikAgainstFlacSummary (benchmark::State& state)
{
    if (getCorpus().empty())
    {
        state.SkipWithError ("No recordings: run scripts/fetch-bench-samples or set TAIV_BENCH_SAMPLES");
        return;
    }

    std::vector<juce::MemoryBlock> brikFiles, flacFiles;
    double brikSeconds = 0, flacSeconds = 0;

    for (auto _ : state)
    {
        // Each call also encodes the corpus, so the time the benchmark reports for this loop is
        // not a decode time; the two returned values are.
        brikSeconds = timeDecode<brik::TaivLosslessAudioFormat> (5, brikFiles);
        flacSeconds = timeDecode<juce::FlacAudioFormat> (5, flacFiles);
    }

    juce::int64 brikBytes = 0, flacBytes = 0;
    for (auto& b : brikFiles) brikBytes += (juce::int64) b.getSize();
    for (auto& f : flacFiles) flacBytes += (juce::int64) f.getSize();

    const auto raw = (double) getRawBytes();
    state.counters["brik/flac size"] = (double) brikBytes / (double) flacBytes;
    // FLAC's time is on top, so a value above 1 means brik decodes faster: 0.30 s against 0.20 s
    // gives 1.5.
    state.counters["flac/brik decode time"] = flacSeconds / brikSeconds;

    std::printf ("\n%zu recordings, %.1f MB of 16-bit audio\n", getCorpus().size(), raw / 1.0e6);
    std::printf ("  brik: %.1f%% of raw, decode %.0f MB/s\n", 100.0 * (double) brikBytes / raw, raw / brikSeconds / 1.0e6);
    std::printf ("  FLAC: %.1f%% of raw, decode %.0f MB/s\n", 100.0 * (double) flacBytes / raw, raw / flacSeconds / 1.0e6);
    std::printf ("  brik size / FLAC size: %.3f; brik decode speed / FLAC decode speed: %.2f\n\n",
                 (double) brikBytes / (double) flacBytes, flacSeconds / brikSeconds);
}

// A single iteration, as the rounds are inside timeDecode.
BENCHMARK (BrikAgainstFlacSummary)->Iterations (1)->Unit (benchmark::kMillisecond);

} // namespace
