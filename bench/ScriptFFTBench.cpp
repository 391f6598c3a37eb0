// What a script pays for its FFT object: process() over 4096 samples (size
// 1024, overlap 0.5, a magnitude function that does nothing) against
// juce::dsp::FFT over the same windowed frames. "ratio" is the object's time
// over the bare transforms'; the target is at most 1.3.

#include "scripting/objects/ScriptFFT.h"
#include "scripting/processors/JavascriptMidiProcessor.h"
#include "tests/modules/synth/TestGenerator.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

#include <chrono>

namespace
{
constexpr int fftBenchSize = 1024;
constexpr int fftBenchSamples = 4096;
// Seconds per iteration from BareJuceFFTFrames, read by ScriptFFTProcess. Zero means not measured
// yet, and the ratio is then reported as 0.
double bareFFTSeconds = 0.0;

double fftBenchSeconds (std::chrono::steady_clock::time_point start, benchmark::State& state)
{
    const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    return state.iterations() > 0 ? seconds / (double) state.iterations() : 0.0;
}

/** A script processor whose onInit leaves a do-nothing function in Globals. */
struct FFTBenchRig
{
    // Order matters: compiling runs onInit, which has to fill Globals.f before the FFT object
    // fetches it. Window, overlap and size repeat those of the bare transform, or the ratio would
    // compare different work.
    FFTBenchRig()
    {
        mc.root = synth.get();
        processor = new taiv::JavascriptMidiProcessor (&mc, "Interface");
        synth->getMidiProcessorChain()->getHandler()->add (processor, nullptr);
        processor->getSnippet (taiv::JavascriptMidiProcessor::onInit)
            ->replaceContentWithoutUndo ("function onMagnitudes(data, offset) {}\nGlobals.f = onMagnitudes;\n");
        processor->compileScript ({});

        fft = new taiv::ScriptingObjects::ScriptFFT (processor);
        fft->setMagnitudeFunction (mc.getGlobalVariableObject()->getProperty ("f"), false);
        fft->setWindowType (taiv::FFTHelpers::Hann);
        fft->setOverlap (0.5);
        fft->prepare (fftBenchSize, 1);

        auto* b = new juce::VariantBuffer (fftBenchSamples);
        input = juce::var (b);

        for (int i = 0; i < fftBenchSamples; ++i)
            b->setSample (i, std::sin ((float) i * 0.05f));
    }

    // The FFT object goes before the synth and processor it was built on, and the root pointer is
    // cleared so that it does not dangle while the controller is destroyed.
    ~FFTBenchRig()
    {
        fft = nullptr;
        synth = nullptr;
        mc.root = nullptr;
    }

    // Declared first, so JUCE is running before the controller is built and until it is gone. The
    // synth's initialiser takes the controller's address, so mc must stay above it.
    const juce::ScopedJuceInitialiser_GUI runtime;
    taiv::test::RootController mc;
    std::unique_ptr<taiv::test::TestGenerator> synth = std::make_unique<taiv::test::TestGenerator> (&mc);
    taiv::JavascriptMidiProcessor* processor = nullptr;
    juce::ReferenceCountedObjectPtr<taiv::ScriptingObjects::ScriptFFT> fft;
    juce::var input;
};

void BareJuceFFTFrames (benchmark::State& state)
{
    // The order is a power of two: 2^10 = 1024, so it must change together with fftBenchSize.
    juce::dsp::FFT fft (10);
    // The transform works in place and needs twice its size in floats.
    juce::HeapBlock<float> window (fftBenchSize), work (fftBenchSize * 2);
    juce::dsp::WindowingFunction<float>::fillWindowingTables (window.get(), fftBenchSize, juce::dsp::WindowingFunction<float>::hann, false);
    std::vector<float> input (fftBenchSamples);

    for (int i = 0; i < fftBenchSamples; ++i)
        input[(size_t) i] = std::sin ((float) i * 0.05f);

    const auto start = std::chrono::steady_clock::now();

    for (auto _ : state)
    {
        // A hop of 512 gives eight frames, at offsets 0 to 3584. Only the last is short: 4096 -
        // 3584 = 512 samples, the rest zeros.
        for (int offset = 0; offset < fftBenchSamples; offset += fftBenchSize / 2)
        {
            const auto count = std::min (fftBenchSize, fftBenchSamples - offset);
            // Each transform leaves its magnitudes in work, so without clearing they would leak
            // into the short last frame.
            juce::FloatVectorOperations::clear (work.get(), fftBenchSize * 2);
            juce::FloatVectorOperations::copy (work.get(), input.data() + offset, count);
            juce::FloatVectorOperations::multiply (work.get(), window.get(), fftBenchSize);
            fft.performFrequencyOnlyForwardTransform (work.get());
            benchmark::DoNotOptimize (work[3]);
        }
    }

    bareFFTSeconds = fftBenchSeconds (start, state);
}

void ScriptFFTProcess (benchmark::State& state)
{
    FFTBenchRig rig;
    const auto start = std::chrono::steady_clock::now();

    for (auto _ : state)
        benchmark::DoNotOptimize (rig.fft->process (rig.input));

    const auto seconds = fftBenchSeconds (start, state);
    state.counters["ratio"] = bareFFTSeconds > 0.0 ? seconds / bareFFTSeconds : 0.0;
}
} // namespace

// Has to be registered first: benchmarks run in this order, and ScriptFFTProcess divides by the
// time this one stores.
BENCHMARK (BareJuceFFTFrames);
BENCHMARK (ScriptFFTProcess);
