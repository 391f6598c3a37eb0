#pragma once

#include "core/notify/LambdaBroadcaster.h"
#include "core/threads/RelaxedAtomic.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_graphics/juce_graphics.h>

#include <memory>

namespace taiv
{

namespace FFTHelpers
{
/** The window types, numbered as scripts see them. */
enum WindowType
{
    Rectangle = 0,
    Triangle,
    Hamming,
    Hann,
    BlackmanHarris,
    Kaiser, ///< beta 15
    FlatTop,
    numWindowTypes
};

/** Multiplies the data by the window of that length (normalised when asked);
    any other type clears the data. */
void applyWindow (int windowType, float* data, int numSamples, bool normalise = true);

/** JUCE's FFT of one order behind a plain header: script-side code that
    includes it stays clear of the SIMD templates the DSP module declares. */
class Transform
{
public:
    explicit Transform (int order);
    ~Transform();

    int getSize() const noexcept;

    /** In place over 2 x size floats: interleaved real and imaginary after. */
    void forwardRealOnly (float* data, bool onlyNonNegative) const noexcept;
    void inverseRealOnly (float* data) const noexcept;

    /** Magnitudes in the first size floats of 2 x size. */
    void forwardMagnitudes (float* data) const noexcept;

private:
    struct Pimpl;
    std::unique_ptr<Pimpl> pimpl;
};
} // namespace FFTHelpers

/** A spectrogram of a buffer's first channel: time across, frequency up,
    level as colour. Made for one rendering on the thread that renders; its
    owner (the holder) gives the settings and the level and row mappings. */
class Spectrum2D
{
public:
    /** The 512 colours of a colour scheme, shared by every spectrogram of the
        process: made by the first settings record, gone with the last. */
    struct LookupTable
    {
        static constexpr int size = 512;

        LookupTable();

        /** 1 rainbow, 2 the engine's own, 3 green; any other plain black to white.
            The same scheme again changes nothing. */
        void setColourScheme (int newScheme);
        int getColourScheme() const noexcept { return scheme; }

        juce::PixelARGB getColour (int index) const noexcept { return table[juce::jlimit (0, size - 1, index)]; }

    private:
        int scheme = -1;
        juce::PixelARGB table[size];
    };

    /** The settings of a spectrogram; "All" announces a change of them all. */
    struct Parameters : public juce::ReferenceCountedObject
    {
        using Ptr = juce::ReferenceCountedObjectPtr<Parameters>;

        Parameters();
        ~Parameters() override;

        /** Order 11, "FFTSize" 2048, then ("All", -1) to the listeners. */
        void useDefaultFFTSize();

        LambdaBroadcaster<juce::Identifier, int> notifier;

        // Set by their owner's thread while a spectrogram is drawn on another
        // (a script FFT draws where it processes): whole words, relaxed.
        RelaxedAtomic<int> dynamicRange = 110; ///< "DynamicRange", in dB
        RelaxedAtomic<int> order = 0;
        RelaxedAtomic<int> oversampling = 4;   ///< "Oversampling": frames per FFT size
        RelaxedAtomic<int> fftSize = 0;        ///< "FFTSize"
        RelaxedAtomic<int> windowType = (int) FFTHelpers::BlackmanHarris; ///< "WindowType"
        std::shared_ptr<LookupTable> lookupTable;

        JUCE_DECLARE_WEAK_REFERENCEABLE (Parameters)
    };

    /** Whoever owns spectrograms: their settings and mappings. */
    struct Holder
    {
        virtual ~Holder();

        virtual Parameters::Ptr getParameters() const = 0;

        /** 0 dB gives 1, the dynamic range below it or less 0, squared between. */
        virtual float getIntensityForMagnitude (float magnitude) const;

        /** 1 - row^0.2: the top row shows the highest bin and the low
            frequencies take most of the height. */
        virtual float getBinPositionForRow (float rowFraction) const;

        JUCE_DECLARE_WEAK_REFERENCEABLE (Holder)
    };

    /** Fresh default settings at the default FFT size; the caller usually
        replaces them with its own. */
    Spectrum2D (Holder* holder, const juce::AudioBuffer<float>& source);

    /** One column per frame but the last, one channel per bin: the windowed
        frames' magnitudes scaled by 2 / FFT size. Empty below two frames. */
    juce::AudioBuffer<float> createSpectrumData() const;

    /** An opaque image as wide as the data has columns and half the FFT size
        high; all-zero data gives a black image. */
    juce::Image createSpectrumImage (const juce::AudioBuffer<float>& data) const;

    Parameters::Ptr parameters;

private:
    juce::WeakReference<Holder> holder;
    const juce::AudioBuffer<float>& source;
};

} // namespace taiv
