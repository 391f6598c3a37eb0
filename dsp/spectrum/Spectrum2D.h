#pragma once

#include "core/notify/LambdaBroadcaster.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_graphics/juce_graphics.h>

#include <array>

namespace taiv
{

/** Turns the first channel of a sample buffer into a spectrogram: a buffer of
    magnitude frames (one channel per bin, one sample per frame) and a coloured
    image of its lower half. Runs on whichever thread asks; the holder must
    outlive the rendering. */
class Spectrum2D
{
public:
    /** The settings of a spectrogram, shared by reference; every change is
        announced with the parameter's id and its new value. */
    struct Parameters : public juce::ReferenceCountedObject
    {
        using Ptr = juce::ReferenceCountedObjectPtr<Parameters>;
        using ColourMap = std::array<juce::PixelARGB, 512>;

        Parameters();

        /** "FFTSize" (the order, 7..15), "DynamicRange", "Oversampling",
            "ColourScheme", "WindowType"; unknown ids are ignored. */
        void set (const juce::Identifier& id, int value, juce::NotificationType n = juce::sendNotificationSync);

        static juce::StringArray getParameterIds();

        /** The default map: black through blue, red and yellow to white. */
        static const ColourMap& getDefaultColourMap();

        int dynamicRange = 110;
        int order = 11;
        int oversamplingFactor = 4;
        int fftSize = 2048;
        int windowType = 4;
        int colourScheme = 0;
        const ColourMap* colourMap = &getDefaultColourMap();

        LambdaBroadcaster<juce::Identifier, int> notifier;
    };

    /** Owns spectrogram parameters and shapes the image. */
    struct Holder
    {
        virtual ~Holder() { masterReference.clear(); }

        virtual Parameters::Ptr getParameters() const = 0;

        /** Level 0..1 to 0..1: a decibel scale over the dynamic range, squared. */
        virtual float mapMagnitude (float level) const;

        /** Row fraction (0 top) to bin fraction: 1 - x^0.2. */
        virtual float mapRowToBin (float rowFraction) const;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (Holder)
    };

    Spectrum2D (Holder* h, const juce::AudioSampleBuffer& source);

    /** Frames of FFT size hopping by FFT size / oversampling; empty under two frames. */
    juce::AudioSampleBuffer makeMagnitudeBuffer();

    /** The lower half of the bins, highest at the top; transparent when silent. */
    juce::Image renderSpectrogramImage (const juce::AudioSampleBuffer& magnitudes);

    Parameters::Ptr parameters;

private:
    juce::WeakReference<Holder> holder;
    const juce::AudioSampleBuffer& source;
};

} // namespace taiv
