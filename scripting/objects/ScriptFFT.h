#pragma once

#include "core/threads/PooledUIUpdater.h"
#include "core/threads/ReadWriteSpinLock.h"
#include "core/threads/RelaxedAtomic.h"
#include "data/VariantBuffer.h"
#include "dsp/math/Spectrum2D.h"
#include "script_objects/ComponentForDebugInformation.h"
#include "script_objects/ScriptingObject.h"
#include "scripting/objects/WeakCallbackHolder.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace taiv::ScriptingObjects
{

/** "FFT": cuts a script signal (a Buffer, or an array of them, one per
    channel) into overlapping windowed frames, hands each frame's magnitudes
    and phases to script functions, can rebuild the signal by an inverse
    transform with overlap-add, and can draw spectrograms of input and output.
    Everything runs on the thread that calls process; failures are quiet: the
    text is kept (getLastError) and the script goes on. The settings that a
    script may change while another thread processes (overlap, window, the
    two switches) are relaxed atomics, read once per process call; the debug
    view reads the switches on the message thread. */
class ScriptFFT : public ConstScriptingObject,
                  public Spectrum2D::Holder
{
public:
    static constexpr int maxChannels = 16;
    static constexpr int numNamedWindows = FFTHelpers::numWindowTypes;

    explicit ScriptFFT (ProcessorWithScriptingContent* owner);
    ~ScriptFFT() override;

    juce::Identifier getObjectName() const override;

    Spectrum2D::Parameters::Ptr getParameters() const override { return parameters; }

    void setWindowType (int type);
    void prepare (int size, int numChannels);
    void setOverlap (double newOverlap);
    juce::var process (const juce::var& data);
    void setMagnitudeFunction (const juce::var& f, bool convertToDecibels);
    void setPhaseFunction (const juce::var& f);
    void setEnableSpectrum2D (bool shouldBeEnabled) { enableSpectrum2D = shouldBeEnabled; }
    void setEnableInverseFFT (bool shouldBeEnabled);

    /** The debugger's view of the spectrograms. */
    std::unique_ptr<juce::Component> createPopupComponent() override;

    /** Shows the input spectrogram, or input above output while the inverse
        runs; "Spectrum is disabled" otherwise. Repaints on the pooled
        interface timer; holds the object weakly, follows it to the object of
        the same expression after a recompile and shows "no object" while
        there is none. Message thread. */
    class FFTDebugComponent : public juce::Component,
                              public ComponentForDebugInformation,
                              public PooledUIUpdater::SimpleTimer
    {
    public:
        FFTDebugComponent (ScriptFFT& object, ApiProviderBase::Holder* holder, PooledUIUpdater* updater);
        ~FFTDebugComponent() override;

        void timerCallback() override { updateDebugView(); }
        void paint (juce::Graphics& g) override;
        void resized() override;

    private:
        juce::ResizableCornerComponent resizer { this, nullptr };
    };

    const juce::String& getLastError() const noexcept { return lastError; }
    int getFFTSize() const noexcept { return fftSize; }
    int getNumPreparedChannels() const noexcept { return channelBuffers.size(); }
    double getOverlap() const noexcept { return overlap; }
    bool isSpectrum2DEnabled() const noexcept { return enableSpectrum2D; }
    bool isInverseEnabled() const noexcept { return enableInverse; }

    /** The last spectrograms; null until drawn. Copies share the pixels and
        stay valid however long a reader holds them. */
    juce::Image getInputSpectrum() const;
    juce::Image getOutputSpectrum() const;

private:
    struct ChannelBuffers
    {
        juce::var work, output, magnitudes, phases;
    };

    void fail (const juce::String& text) { lastError = text; }
    void prepareAgainIfPrepared();
    juce::Image renderSpectrum (const juce::AudioBuffer<float>& source);
    juce::var callbackData (juce::var ChannelBuffers::*member, int numChannels);
    void copyFrame (const juce::var& data, int& channel, int offset, bool nested);

    juce::AudioBuffer<float> windowBuffer;
    bool useDecibels = false;
    double sampleRate = 0.0;
    int requestedSize = 0, requestedChannels = 0;
    RelaxedAtomic<bool> enableInverse = false, enableSpectrum2D = false;
    juce::AudioBuffer<float> spectrumInput;
    juce::Image inputSpectrumImage, outputSpectrumImage;
    Spectrum2D::Parameters::Ptr parameters;
    mutable ReadWriteSpinLock lock;
    mutable juce::SpinLock imageLock;
    juce::Array<ChannelBuffers> channelBuffers;
    juce::Array<juce::var> outputBuffers;
    std::unique_ptr<FFTHelpers::Transform> fft;
    WeakCallbackHolder magnitudeFunction, phaseFunction;
    RelaxedAtomic<int> windowType = (int) FFTHelpers::Rectangle;
    RelaxedAtomic<double> overlap = 0.0;
    int fftSize = 0;
    juce::String lastError;
};

} // namespace taiv::ScriptingObjects
