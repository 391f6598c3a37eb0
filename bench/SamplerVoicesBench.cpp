// The sampler's voices and note-ons. Render: 64 two-mic voices at 48 kHz in
// 512-sample blocks (samples held whole in memory, so the disk is not
// measured), reported as voices per second and as "sine_ratio", the time of
// one sampler block over the time of one block of 64 sine voices as
// GeneratorVoicesBench plays them. Note-on: choosing the sounds of one note
// among 1000 sounds in 8 round-robin groups, with and without the grouped
// collector.

#include "controller/MainController.h"
#include "core/events/TaivEventBuffer.h"
#include "modules/generators/SineSynth.h"
#include "sampler/ModulatorSampler.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

// Named: the benchmarks build as one unit.
namespace sampler_voices_bench
{
constexpr double benchRate = 48000.0;
constexpr int benchBlock = 512;
constexpr int numBenchVoices = 64;

/** Sample files in a temporary folder for the whole run. */
struct BenchSamples
{
    BenchSamples()
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("taiv_sampler_bench_" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
        folder.createDirectory();
    }

    ~BenchSamples() { folder.deleteRecursively(); }

    juce::File write (const juce::String& name, int length)
    {
        const auto f = folder.getChildFile (name);

        if (f.existsAsFile())
            return f;

        juce::AudioBuffer<float> audio (2, length);

        for (int i = 0; i < length; ++i)
        {
            const auto v = 0.25f * (float) std::sin (0.01 * i);
            audio.setSample (0, i, v);
            audio.setSample (1, i, -v);
        }

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> w (wav.createWriterFor (f.createOutputStream().release(), benchRate, 2, 16, {}, 0));
        w->writeFromAudioSampleBuffer (audio, 0, length);
        return f;
    }

    juce::File folder;
};

BenchSamples& samples()
{
    static BenchSamples s;
    return s;
}

/** Notes within an octave of the root, so that no voice reaches the end of its sample. */
taiv::TaivEventBuffer makeNoteOns (int numVoices)
{
    taiv::TaivEventBuffer events;

    for (int i = 0; i < numVoices; ++i)
    {
        taiv::TaivEvent e (taiv::TaivEvent::Type::NoteOn, 1, (uint8_t) (54 + i % 12), 100);
        e.setEventId ((uint16_t) (i + 1));
        e.setTimestamp (i % benchBlock);
        events.addEvent (e);
    }

    return events;
}

std::unique_ptr<taiv::ModulatorSampler> makeTwoMicSampler (taiv::MainController& mc)
{
    auto s = std::make_unique<taiv::ModulatorSampler> (&mc, "Bench", numBenchVoices + 8);
    s->setAttribute (taiv::ModulatorSynth::VoiceLimit, (float) (numBenchVoices + 8), juce::dontSendNotification);
    s->addDefaultGainEnvelope();
    s->prepareToPlay (benchRate, benchBlock);

    // Twenty seconds per mic: no voice reaches its end while measured. Repeated
    // notes play on side by side.
    const auto close = samples().write ("close.wav", 960000), room = samples().write ("room.wav", 960000);
    s->setAttribute (taiv::ModulatorSampler::SamplerRepeatMode, 2.0f, juce::dontSendNotification);
    juce::ValueTree map ("samplemap");
    map.setProperty ("MicPositions", "Close;Room;", nullptr);
    juce::ValueTree entry ("sample");
    entry.setProperty ("Root", 60, nullptr).setProperty ("LoKey", 0, nullptr).setProperty ("HiKey", 127, nullptr);
    entry.setProperty ("LoVel", 0, nullptr).setProperty ("HiVel", 127, nullptr);

    for (const auto& f : { close, room })
        entry.appendChild (juce::ValueTree ("file").setProperty ("FileName", f.getFullPathName(), nullptr), nullptr);

    map.appendChild (entry, nullptr);
    s->setPreloadSize (-1);
    s->getSampleMap()->loadFromValueTree (map);
    s->prepareToPlay (benchRate, benchBlock);
    return s;
}

std::unique_ptr<taiv::SineSynth> makeSine (taiv::MainController& mc)
{
    auto synth = std::make_unique<taiv::SineSynth> (&mc, "Sine", numBenchVoices + 8);
    synth->setAttribute (taiv::ModulatorSynth::VoiceLimit, (float) (numBenchVoices + 8), juce::dontSendNotification);
    synth->addDefaultGainEnvelope();
    synth->setAttribute (taiv::ModulatorSynth::Gain, 1.0f, juce::dontSendNotification);
    synth->setShouldKillRetriggeredNote (false); // the same notes as the sampler's, all sounding
    synth->prepareToPlay (benchRate, benchBlock);
    return synth;
}

void BM_SamplerTwoMicVoices (benchmark::State& state)
{
    taiv::MainController mc;
    auto sampler = makeTwoMicSampler (mc);
    auto sine = makeSine (mc);

    juce::AudioBuffer<float> out (2, benchBlock);
    taiv::TaivEventBuffer none;
    sampler->renderNextBlockWithModulators (out, makeNoteOns (numBenchVoices));
    sine->renderNextBlockWithModulators (out, makeNoteOns (numBenchVoices));

    double samplerSeconds = 0.0, sineSeconds = 0.0;

    for (auto _ : state)
    {
        const auto t0 = std::chrono::steady_clock::now();
        out.clear();
        sampler->renderNextBlockWithModulators (out, none);
        benchmark::DoNotOptimize (out.getReadPointer (0));
        const auto t1 = std::chrono::steady_clock::now();
        out.clear();
        sine->renderNextBlockWithModulators (out, none);
        benchmark::DoNotOptimize (out.getReadPointer (0));
        const auto t2 = std::chrono::steady_clock::now();

        samplerSeconds += std::chrono::duration<double> (t1 - t0).count();
        sineSeconds += std::chrono::duration<double> (t2 - t1).count();
    }

    if (sampler->getNumActiveVoices() != 2 * numBenchVoices || sine->getNumActiveVoices() != numBenchVoices)
        state.SkipWithError ("not every voice kept playing");

    const auto voiceBlocks = (double) numBenchVoices * (double) state.iterations();
    state.counters["sampler_voices/s"] = benchmark::Counter (voiceBlocks / juce::jmax (1.0e-12, samplerSeconds));
    state.counters["sine_ratio"] = benchmark::Counter (samplerSeconds / juce::jmax (1.0e-12, sineSeconds));
}

void BM_SamplerNoteOnSoundChoice (benchmark::State& state)
{
    const bool useCollector = state.range (0) != 0;
    taiv::MainController mc;
    taiv::ModulatorSampler sampler (&mc, "Bench", 16);
    sampler.prepareToPlay (benchRate, benchBlock);

    // 1000 sounds in 8 groups over the keyboard; eight files shared among them.
    juce::ValueTree map ("samplemap");
    map.setProperty ("RRGroupAmount", 8, nullptr);

    for (int i = 0; i < 1000; ++i)
    {
        const int key = 24 + (i / 8) % 80;
        juce::ValueTree s ("sample");
        s.setProperty ("FileName", samples().write ("shared" + juce::String (i % 8) + ".wav", 4000).getFullPathName(), nullptr);
        s.setProperty ("Root", key, nullptr).setProperty ("LoKey", key, nullptr).setProperty ("HiKey", key, nullptr);
        s.setProperty ("LoVel", 0, nullptr).setProperty ("HiVel", 127, nullptr).setProperty ("RRGroup", 1 + i % 8, nullptr);
        map.appendChild (s, nullptr);
    }

    sampler.getSampleMap()->loadFromValueTree (map);
    sampler.setSortByRRGroup (useCollector);

    if (auto* c = sampler.getRoundRobinCollector())
        c->handleUpdateNowIfNeeded();

    int note = 0;

    for (auto _ : state)
    {
        const taiv::TaivEvent e (taiv::TaivEvent::Type::NoteOn, 1, (uint8_t) (24 + (note++ % 80)), 100);
        sampler.dispatchEventToChains (e);
        benchmark::DoNotOptimize (sampler.collectSoundsToBeStarted (e));
    }

    state.SetLabel (useCollector ? "with collector" : "without collector");
}
} // namespace sampler_voices_bench

BENCHMARK (sampler_voices_bench::BM_SamplerTwoMicVoices)->Unit (benchmark::kMicrosecond);
BENCHMARK (sampler_voices_bench::BM_SamplerNoteOnSoundChoice)->Arg (0)->Arg (1)->Unit (benchmark::kNanosecond);
