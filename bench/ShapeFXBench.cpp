// The "ShapeFX" effect in "Tanh" mode at four-times oversampling against the
// plainest JUCE chain that shapes the same way: juce::dsp::Oversampling (two
// half-band polyphase IIR stages) around juce::dsp::WaveShaper with std::tanh.
// The effect also runs its input filters, drive smoother, input limiter, 30 Hz
// high-pass, autogain and dry/wet mix, so the ratio shows what those cost on top.
// Reported: samples per second of each side and the ratio effect / reference
// time (1.0 = as fast). Stereo, 44.1 kHz, 512 samples per block.

#include "controller/MainController.h"
#include "modules/effects/ShapeFX.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

namespace
{
using Clock = std::chrono::steady_clock;

constexpr double shapeSampleRate = 44100.0;
constexpr int shapeBlockSize = 512;
constexpr int shapeRepeats = 32;

void fillSine (juce::AudioBuffer<float>& b)
{
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < shapeBlockSize; ++i)
            b.setSample (c, i, 0.8f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 441.0 * i / shapeSampleRate));
}

void ShapeFXTanhOversampled4VsJuceChain (benchmark::State& state)
{
    const juce::ScopedNoDenormals noDenormals;

    const juce::ScopedJuceInitialiser_GUI runtime;
    taiv::MainController mc;
    taiv::ShapeFX fx (&mc, "shape");
    fx.setAttribute (taiv::ShapeFX::Mode, taiv::ShapeFX::Tanh, juce::dontSendNotification);
    fx.setAttribute (taiv::ShapeFX::Oversampling, 4.0f, juce::dontSendNotification);
    fx.setAttribute (taiv::ShapeFX::Gain, 12.0f, juce::dontSendNotification);
    fx.prepareToPlay (shapeSampleRate, shapeBlockSize);

    juce::dsp::Oversampling<float> oversampling (2, 2, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, false, false);
    oversampling.initProcessing (shapeBlockSize);
    juce::dsp::WaveShaper<float, float (*) (float)> shaper { [] (float x) { return std::tanh (x); } };

    juce::AudioBuffer<float> a (2, shapeBlockSize), b (2, shapeBlockSize);
    double effectTime = 0.0, referenceTime = 0.0;

    for (auto _ : state)
    {
        fillSine (a);
        fillSine (b);
        const auto t0 = Clock::now();

        for (int i = 0; i < shapeRepeats; ++i)
            fx.applyEffect (a, 0, shapeBlockSize);

        const auto t1 = Clock::now();

        for (int i = 0; i < shapeRepeats; ++i)
        {
            juce::dsp::AudioBlock<float> block (b);
            auto up = oversampling.processSamplesUp (block);
            shaper.process (juce::dsp::ProcessContextReplacing<float> (up));
            oversampling.processSamplesDown (block);
        }

        const auto t2 = Clock::now();
        benchmark::DoNotOptimize (a.getReadPointer (0));
        benchmark::DoNotOptimize (b.getReadPointer (0));
        effectTime += std::chrono::duration<double> (t1 - t0).count();
        referenceTime += std::chrono::duration<double> (t2 - t1).count();
    }

    const auto samples = (double) state.iterations() * shapeRepeats * shapeBlockSize;
    state.counters["effect_samples_per_s"] = samples / effectTime;
    state.counters["juce_samples_per_s"] = samples / referenceTime;
    state.counters["ratio"] = effectTime / referenceTime;
}
} // namespace

BENCHMARK (ShapeFXTanhOversampled4VsJuceChain);
