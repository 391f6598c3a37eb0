// Voices rendered per second by the sine and the waveform generator (both
// oscillators, saw and pulse) at 48 kHz in 512-sample blocks with the default
// envelope, against a bare juce::Synthesiser whose voice reads the same
// 2048-point sine table with linear interpolation. "voices/s" counts one voice
// for one block; "realtime_voices" is how many voices one core keeps up with
// (48000 / 512 blocks per second for each).

#include "controller/MainController.h"
#include "core/events/TaivEventBuffer.h"
#include "modules/generators/SineSynth.h"
#include "modules/generators/WaveSynth.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace
{
constexpr double benchRate = 48000.0;
constexpr int benchBlock = 512;
// 48000 / 512 = 93.75 blocks make up one second of one voice.
constexpr double blocksPerSecond = benchRate / benchBlock;

void setCounters (benchmark::State& state, int numVoices)
{
    const auto voiceBlocks = (double) numVoices * (double) state.iterations();
    state.counters["voices/s"] = benchmark::Counter (voiceBlocks, benchmark::Counter::kIsRate);
    // Dividing by 93.75 turns voice blocks into seconds of voice audio: 64 voices over 1000
    // iterations are 64000 voice blocks or about 683 s, so a run of 0.5 s reads about 1365 voices.
    state.counters["realtime_voices"] = benchmark::Counter (voiceBlocks / blocksPerSecond, benchmark::Counter::kIsRate);
}

template <typename SynthType>
void renderGenerator (benchmark::State& state, std::function<void (SynthType&)> setUp)
{
    const auto numVoices = (int) state.range (0);
    taiv::MainController mc;
    // Room beyond the voices played, so that none is stolen at the start.
    auto synth = std::make_unique<SynthType> (&mc, "Bench", numVoices + 8);
    synth->setAttribute (taiv::ModulatorSynth::VoiceLimit, (float) (numVoices + 8), juce::dontSendNotification);
    synth->addDefaultGainEnvelope();
    synth->setAttribute (taiv::ModulatorSynth::Gain, 1.0f, juce::dontSendNotification);
    // The attributes are set before prepareToPlay(), so the generator is prepared in its final
    // configuration.
    setUp (*synth);
    synth->prepareToPlay (benchRate, benchBlock);

    taiv::TaivEventBuffer events, none;

    for (int i = 0; i < numVoices; ++i)
    {
        // Notes run from 30 to 93 and repeat after 64 voices; the event ids start at 1 and stay
        // distinct.
        taiv::TaivEvent e (taiv::TaivEvent::Type::NoteOn, 1, (uint8_t) (30 + i % 64), 100);
        e.setEventId ((uint16_t) (i + 1));
        // Starts are one sample apart, and the modulo keeps each inside the first block.
        e.setTimestamp (i % benchBlock);
        events.addEvent (e);
    }

    juce::AudioBuffer<float> out (2, benchBlock);
    out.clear();
    // This untimed block starts the notes. The timed loop passes an empty event buffer, so no
    // note-off arrives and the voices are held.
    synth->renderNextBlockWithModulators (out, events);

    for (auto _ : state)
    {
        out.clear();
        synth->renderNextBlockWithModulators (out, none);
        benchmark::DoNotOptimize (out.getReadPointer (0));
    }

    // The counters use the requested number of voices, so a voice that ended or was stolen would
    // inflate them; the run is reported as an error instead.
    if (synth->getNumActiveVoices() != numVoices)
        state.SkipWithError ("not every voice kept playing");

    setCounters (state, numVoices);
}

void BM_SineSynthVoices (benchmark::State& state)
{
    renderGenerator<taiv::SineSynth> (state, [] (taiv::SineSynth&) {});
}

void BM_WaveSynthVoices (benchmark::State& state)
{
    renderGenerator<taiv::WaveSynth> (state, [] (taiv::WaveSynth& w)
    {
        w.setAttribute (taiv::WaveSynth::WaveForm1, 3.0f, juce::dontSendNotification); // saw
        w.setAttribute (taiv::WaveSynth::WaveForm2, 4.0f, juce::dontSendNotification); // pulse
        w.setAttribute (taiv::WaveSynth::EnableSecondOscillator, 1.0f, juce::dontSendNotification);
    });
}

//==============================================================================
// The reference: JUCE's synthesiser with a table voice and nothing else.
struct TableSound : public juce::SynthesiserSound
{
    // With these and canPlaySound() returning true, a note on any channel can start on any free
    // voice.
    bool appliesToNote (int) override { return true; }
    bool appliesToChannel (int) override { return true; }
};

// The phase counts table points, from 0 up to but not including 2048, and is a double so that
// small steps add up accurately.
struct TableVoice : public juce::SynthesiserVoice
{
    explicit TableVoice (const float* t) : table (t) {}

    bool canPlaySound (juce::SynthesiserSound*) override { return true; }

    void startNote (int note, float, juce::SynthesiserSound*, int) override
    {
        phase = 0.0;
        // Table points per sample: note 69 at 48 kHz gives 440 / 48000 * 2048, about 18.77, and
        // note 81 twice that.
        delta = std::pow (2.0, (note - 69) / 12.0) * 440.0 / getSampleRate() * 2048.0;
    }

    // Frees the voice at once, without a release tail.
    void stopNote (float, bool) override { clearCurrentNote(); }
    void pitchWheelMoved (int) override {}
    void controllerMoved (int, int) override {}

    // Adds to the buffer, since all voices share it; start and num may cover part of a block, as
    // JUCE splits it at note events.
    void renderNextBlock (juce::AudioBuffer<float>& b, int start, int num) override
    {
        auto* l = b.getWritePointer (0);
        auto* r = b.getWritePointer (1);

        for (int i = start; i < start + num; ++i)
        {
            const auto index = (int) phase;
            const auto f = (float) (phase - index);
            // The mask wraps the neighbour at the table's end: phase 2047.25 mixes 0.75 of point
            // 2047 with 0.25 of point 0.
            const auto v = (1.0f - f) * table[index & 2047] + f * table[(index + 1) & 2047];
            l[i] += v;
            r[i] += v;

            phase += delta;

            // One subtraction is enough because delta is far below 2048; note 93 steps by about
            // 75.
            if (phase >= 2048.0)
                phase -= 2048.0;
        }
    }

    const float* table;
    double phase = 0.0, delta = 0.0;
};

void BM_JuceSynthesiserVoices (benchmark::State& state)
{
    const auto numVoices = (int) state.range (0);
    // The voices keep a bare pointer to the table, so it is declared before the synthesiser and
    // outlives them.
    taiv::SharedSineTable table;
    juce::Synthesiser synth;

    // The synthesiser takes ownership of the voices and the sound.
    for (int i = 0; i < numVoices; ++i)
        synth.addVoice (new TableVoice (table.get()));

    synth.addSound (new TableSound());
    // Needed before the first render, as startNote() divides by this rate.
    synth.setCurrentPlaybackSampleRate (benchRate);

    juce::MidiBuffer notes, none;

    // Same notes, velocity and offsets as in renderGenerator(). JUCE stops a ringing voice when
    // its note is struck again, so 64 voices is the most these 64 distinct notes can hold.
    for (int i = 0; i < numVoices; ++i)
        notes.addEvent (juce::MidiMessage::noteOn (1, 30 + i % 64, (juce::uint8) 100), i % benchBlock);

    juce::AudioBuffer<float> out (2, benchBlock);
    out.clear();
    synth.renderNextBlock (out, notes, 0, benchBlock);

    for (auto _ : state)
    {
        // Rendering adds to the buffer, so without the clear the blocks would pile up.
        out.clear();
        synth.renderNextBlock (out, none, 0, benchBlock);
        benchmark::DoNotOptimize (out.getReadPointer (0));
    }

    setCounters (state, numVoices);
}
} // namespace

// All three runs take the same voice count, which keeps their counters directly comparable.
BENCHMARK (BM_SineSynthVoices)->Arg (64);
BENCHMARK (BM_WaveSynthVoices)->Arg (64);
BENCHMARK (BM_JuceSynthesiserVoices)->Arg (64);
