#pragma once

#include "core/notify/LambdaBroadcaster.h"
#include "data/VariantBuffer.h"
#include "dsp/math/Spectrum2D.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace taiv
{

/** The waveform view of the audio displays: one or two channels, given as
    buffers or read from a reader, turned into outlines (or bars) for the
    on-screen size by the "Thumbnail Generator" worker. Inputs and results are
    exchanged only under the thumbnail's lock; the worker computes without it.
    The look-and-feel decides how outlines are built and drawn. */
class TaivAudioThumbnail : public juce::Component,
                           public juce::AsyncUpdater,
                           public Spectrum2D::Holder
{
public:
    enum ColourIds
    {
        backgroundColourId = 0,
        outlineColourId = 1, // "textColour" to scripts
        fillColourId = 2,    // "itemColour" to scripts
        textColourId = 3
    };

    /** How the worker builds a channel; copied from the look-and-feel. */
    struct RenderOptions
    {
        int displayMode = 0;               // 1: downsampled buffer drawn as a line or bars
        float manualDownSampleFactor = -1.0f; // -1: chosen from the pixel count
        bool drawHorizontalLines = false;
        bool scaleVertically = false;      // outline bounded by the loudest sample
        float displayGain = 1.0f;
        bool useRectList = false;          // written by the build in display mode 1
        int forceSymmetry = 0;             // 2 always, 0 above 60 samples a block, else never

        bool operator== (const RenderOptions& o) const noexcept;
        bool operator!= (const RenderOptions& o) const noexcept { return ! (*this == o); }
    };

    /** The drawing of a thumbnail and of the audio displays around it. */
    class LookAndFeelMethods
    {
    public:
        virtual ~LookAndFeelMethods() = default;

        virtual void drawThumbnailBackground (juce::Graphics& g, TaivAudioThumbnail& th, bool areaIsEnabled,
                                              juce::Rectangle<int> area);
        virtual void drawThumbnailPath (juce::Graphics& g, TaivAudioThumbnail& th, bool areaIsEnabled,
                                        const juce::Path& path);
        virtual void drawThumbnailRectList (juce::Graphics& g, TaivAudioThumbnail& th, bool areaIsEnabled,
                                            const juce::RectangleList<int>& rectList);
        virtual void drawThumbnailText (juce::Graphics& g, TaivAudioThumbnail& th, const juce::String& text,
                                        juce::Rectangle<float> area);
        virtual void drawThumbnailRange (juce::Graphics& g, TaivAudioThumbnail& th, int areaIndex, juce::Colour c,
                                         bool areaEnabled, juce::Rectangle<float> area);
        virtual void drawThumbnailRuler (juce::Graphics& g, TaivAudioThumbnail& th, int xPosition);
        virtual RenderOptions getThumbnailRenderOptions (TaivAudioThumbnail& th, const RenderOptions& current);
    };

    class DefaultLookAndFeel : public juce::LookAndFeel_V3,
                               public LookAndFeelMethods
    {
    };

    TaivAudioThumbnail();
    ~TaivAudioThumbnail() override;

    /** Shows the buffers (VariantBuffers in vars; a right one makes it stereo).
        Any thread. Nothing changes when neither the new nor the shown left value
        holds samples. */
    void setBuffer (const juce::var& left, const juce::var& right = {});

    /** Reads the audio on the worker; numSamples -1 reads the whole reader. A
        null reader clears the thumbnail. */
    void setReader (juce::AudioFormatReader* r, juce::int64 numSamples = -1);

    /** Drops the shown data; nothing is painted until the next build. */
    void clear();

    double getTotalLength() const noexcept { return totalLength.load(); }
    void setSampleRate (double sr) noexcept { sampleRate = sr; }
    double getSampleRate() const noexcept { return sampleRate; }

    /** The nearest zero crossing of the left channel; the forward one on a tie. */
    int getNextZero (int index) const;

    /** The margins of the owner's range: outside it the waveform draws disabled. */
    void setRange (int newLeftMargin, int newRightMargin);
    int getLeftMargin() const noexcept { return leftMargin; }
    int getRightMargin() const noexcept { return rightMargin; }

    void setRebuildOnResize (bool shouldRebuild) noexcept { rebuildOnResize = shouldRebuild; }

    /** Squared by the default drawing, which multiplies the colours' alphas with it. */
    void setWaveformAlpha (float a);
    float getWaveformAlpha() const noexcept { return waveformAlpha; }

    /** Above 0 the worker also makes a spectrogram, drawn under the waveform. */
    void setSpectrumAlpha (float a);
    float getSpectrumAlpha() const noexcept { return spectrumAlpha; }

    RenderOptions getRenderOptions() const;

    /** Sets the options directly (for owners without a special look-and-feel)
        and rebuilds when they differ. */
    void setRenderOptions (const RenderOptions& o);

    /** The shown buffers, as announced when a reader was read. */
    LambdaBroadcaster<juce::var, juce::var>& getSampleBroadcaster() noexcept { return sampleBroadcaster; }
    juce::var getLeftBuffer() const;
    juce::var getRightBuffer() const;

    bool isEmpty() const;
    juce::Path getOutline (bool left) const;
    juce::Image getSpectrogram() const;

    /** Waits until the running build (if any) ends: for tests and owners that
        need the result at once. Message thread. */
    void waitForBuild();

    /** Starts a requested build at once and waits for it: for owners that
        need the picture now (a pool preview). Message thread. */
    void buildNow();
    bool isBuilding() const { return loadingThread.isThreadRunning(); }
    int getNumBuildsStarted() const noexcept { return numBuildsStarted; }
    juce::String getWorkerName() const { return loadingThread.getThreadName(); }

    Spectrum2D::Parameters::Ptr getParameters() const override { return spectrumParameters; }

    void paint (juce::Graphics& g) override;
    void resized() override;
    void lookAndFeelChanged() override;
    void handleAsyncUpdate() override;

    /** Draws all channels into the whole component. */
    void drawSection (juce::Graphics& g, bool enabled);

    //==========================================================================
    // The path builders, static so they can be checked on their own.

    /** Extra block factor: round(p / 1000) within 1..3, or the manual factor. */
    static int getExtraFactor (const RenderOptions& o, float numPixels);

    /** One channel's outline (or, in display mode 1, its downsampled values).
        shouldStop is asked between samples or blocks. */
    static void buildChannelOutline (const float* data, int n, float numPixels, bool isLeft, bool hasRight,
                                     RenderOptions& o, juce::Path& path, juce::AudioSampleBuffer& downsampled,
                                     const std::function<bool()>& shouldStop = {},
                                     juce::Range<float>* scannedRange = nullptr);

    /** Places an outline in its area; silence becomes a line through the middle. */
    static void fitOutline (juce::Path& path, const float* data, int n, juce::Rectangle<float> area);

    /** The same with the samples' lowest and highest value known (the long
        outline finds them on its way, sparing a second pass). */
    static void fitOutline (juce::Path& path, juce::Range<float> sampleRange, juce::Rectangle<float> area);

    /** Display mode 1: the visible part of a channel as a line or as bars. */
    static void buildVisibleChannel (const juce::AudioSampleBuffer& downsampled, bool isLeft, const RenderOptions& o,
                                     juce::Rectangle<int> area, juce::Range<int> visibleX, juce::Path& path,
                                     juce::RectangleList<int>& rects);

    static bool hasLines (const juce::Path& p);

private:
    class LoadingThread : public juce::Thread
    {
    public:
        explicit LoadingThread (TaivAudioThumbnail& t) : juce::Thread ("Thumbnail Generator"), parent (&t) {}
        void run() override;

    private:
        bool readFromReader (juce::AudioFormatReader& r, juce::int64 numSamples, juce::var& left, juce::var& right);

        TaivAudioThumbnail* parent;
        juce::AudioSampleBuffer downsampled;
    };

    /** Reads the look-and-feel's options; outside the lock, as a scripted
        look-and-feel runs script code for them. */
    RenderOptions queryOptions();
    void refreshOptions (bool rebuildOnlyWhenChanged);
    void requestRebuild();
    void drawChannel (juce::Graphics& g, bool enabled, bool left);
    juce::Range<int> getVisibleRange() const;

    DefaultLookAndFeel defaultLaf;
    LambdaBroadcaster<juce::var, juce::var> sampleBroadcaster;
    double sampleRate = 44100.0;
    bool rebuildOnResize = true;
    std::atomic<bool> repaintPending { false }, rebuildPending { false };
    float waveformAlpha = 1.0f, spectrumAlpha = 0.0f;
    std::atomic<bool> spectrumStale { true };
    int numBuildsStarted = 0;

    mutable std::recursive_mutex lock;

    // Guarded by the lock.
    RenderOptions options;
    std::unique_ptr<juce::AudioFormatReader> pendingReader;
    juce::int64 pendingLength = -1;
    juce::var leftBuffer, rightBuffer;
    bool empty = true;
    juce::Path leftPath, rightPath;
    juce::RectangleList<int> leftBars, rightBars;
    juce::AudioSampleBuffer downsampled;
    juce::Image spectrogram;
    int buildWidth = 0, buildHeight = 0;
    float buildScale = 1.0f;
    bool buildSpectrum = false;

    int leftMargin = -1, rightMargin = -1;
    std::atomic<double> totalLength { 0.0 };

    Spectrum2D::Parameters::Ptr spectrumParameters;
    LoadingThread loadingThread { *this };

    JUCE_DECLARE_NON_COPYABLE (TaivAudioThumbnail)
};

} // namespace taiv
