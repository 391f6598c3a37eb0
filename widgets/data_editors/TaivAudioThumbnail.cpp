/*
 * Turns sample data into a waveform or spectrogram picture and paints it as a JUCE component.
 * Setters store their input under a shared lock and ask for a rebuild; the message thread gathers
 * such requests, stops a build still running and starts the worker with a snapshot of size and
 * options. The worker loads samples if a reader is waiting, computes outlines or peak values,
 * swaps them in under the same lock and asks for a repaint. In display mode 1 the worker delivers
 * only reduced peak values, and painting turns the part in view into a path or bars. The lock must
 * not be held while waiting for the worker, because the worker needs it to finish.
 */
#include "widgets/data_editors/TaivAudioThumbnail.h"

#include "core/ids/Typefaces.h"
#include "core/util/CheckedNumber.h"
#include "widgets/data_editors/PixelSnapHelper.h"

#include <cmath>
#include <vector>

namespace taiv
{
namespace thumbnail_helpers
{



// The returned pointer belongs to the buffer inside v, so the caller must keep a var that refers
// to that buffer for as long as it reads the samples. A var without a buffer gives null and a
// count of zero. Callers test the count as well, since a buffer may exist and have no samples.
const float* samplesOf (const juce::var& v, int& n)
{
    if (auto* b = juce::VariantBuffer::fromVar (v))
    {
        n = b->size;
        return b->getReadPointer();
    }

    n = 0;
    return nullptr;
}

bool holdsSamples (const juce::var& v)
{
    auto* b = juce::VariantBuffer::fromVar (v);
    return b != nullptr && b->size > 0;
}

/** Scales an alpha (0..255), rounded and limited to 255. */
juce::uint8 scaleAlpha (juce::uint8 alpha, float factor)
{
    // The limits apply after rounding and before the narrowing cast, so a large factor cannot wrap
    // around: 200 * 0.3 gives 60, and 200 * 2 stops at 255.
    return (juce::uint8) juce::jlimit (0, 255, juce::roundToInt ((float) alpha * factor));
}

// Replaces NaN, infinities and subnormal numbers with zero, so that a bad sample cannot spoil the
// bounds of a path or the integer size of a bar.
float sanitised (float v)
{
    return (std::isfinite (v) && std::fpclassify (v) != FP_SUBNORMAL) ? v : 0.0f;
}

} // namespace thumbnail_helpers

//==============================================================================
bool TaivAudioThumbnail::RenderOptions::operator== (const RenderOptions& o) const noexcept
{
    // A new option has to be compared here too. setRenderOptions and refreshOptions detect changes
    // through this operator, so a field left out could change without starting a rebuild.
    return displayMode == o.displayMode && manualDownSampleFactor == o.manualDownSampleFactor
           && drawHorizontalLines == o.drawHorizontalLines && scaleVertically == o.scaleVertically
           && displayGain == o.displayGain && useRectList == o.useRectList && forceSymmetry == o.forceSymmetry;
}

//==============================================================================
void TaivAudioThumbnail::LookAndFeelMethods::drawThumbnailBackground (juce::Graphics& g, TaivAudioThumbnail& th,
                                                                      bool areaIsEnabled, juce::Rectangle<int> area)
{
    auto bg = th.findColour (backgroundColourId);

    // A disabled area keeps 30 percent of its opacity; the path and bar drawing below use the same
    // factor.
    if (! areaIsEnabled)
        bg = bg.withAlpha (thumbnail_helpers::scaleAlpha (bg.getAlpha(), 0.3f));

    if (bg.getAlpha() != 0)
    {
        g.setColour (bg);
        g.fillRect (area);
    }

    const auto a = th.getWaveformAlpha();
    // Squaring makes the guide lines fade faster than linearly with the waveform alpha. At 1.0 the
    // result is 0.15, or 38 of 255; at 0.5 it is 0.0375, or 10 of 255.
    const auto lineAlpha = a * a * 0.15f;
    const auto alpha = lineAlpha <= 0.0f ? 0 : (lineAlpha >= 1.0f ? 255 : juce::roundToInt (255.0f * lineAlpha));

    if (th.getRenderOptions().drawHorizontalLines && th.getWidth() > 0)
    {
        // The cast selects the withAlpha overload that takes 0 to 255. A float argument would be
        // read as a proportion from 0 to 1.
        g.setColour (th.findColour (fillColourId).withAlpha ((juce::uint8) alpha));
        g.drawHorizontalLine (area.getY() + area.getHeight() / 4, 0.0f, (float) th.getWidth());
        g.drawHorizontalLine (area.getY() + 3 * area.getHeight() / 4, 0.0f, (float) th.getWidth());
    }
}

void TaivAudioThumbnail::LookAndFeelMethods::drawThumbnailPath (juce::Graphics& g, TaivAudioThumbnail& th,
                                                                bool areaIsEnabled, const juce::Path& path)
{
    const auto a2 = th.getWaveformAlpha() * th.getWaveformAlpha();
    auto fill = th.findColour (fillColourId);
    auto outline = th.findColour (outlineColourId);
    // Three factors multiply: the colour's own alpha, the squared waveform alpha and the dimming.
    // A fill alpha of 200 with waveform alpha 0.5 in a disabled area gives 200 * 0.25 * 0.3 = 15.
    fill = fill.withAlpha (thumbnail_helpers::scaleAlpha (fill.getAlpha(), a2 * (areaIsEnabled ? 1.0f : 0.3f)));
    outline = outline.withAlpha (thumbnail_helpers::scaleAlpha (outline.getAlpha(), a2 * (areaIsEnabled ? 1.0f : 0.3f)));

    // A path made only of start points encloses nothing, so hasLines spares the fill in that case.
    if (fill.getAlpha() != 0 && ! g.getClipBounds().isEmpty() && hasLines (path))
    {
        g.setColour (fill);
        g.fillPath (path);
    }

    if (outline.getAlpha() != 0)
    {
        g.setColour (outline);
        g.strokePath (path, juce::PathStrokeType (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    }
}

void TaivAudioThumbnail::LookAndFeelMethods::drawThumbnailRectList (juce::Graphics& g, TaivAudioThumbnail& th,
                                                                    bool areaIsEnabled,
                                                                    const juce::RectangleList<int>& rectList)
{
    const auto a2 = th.getWaveformAlpha() * th.getWaveformAlpha();
    // Bars have one flat colour and no separate stroke, so display mode 1 takes the outline colour
    // for them.
    auto c = th.findColour (th.getRenderOptions().displayMode == 1 ? outlineColourId : fillColourId);
    c = c.withAlpha (thumbnail_helpers::scaleAlpha (c.getAlpha(), a2 * (areaIsEnabled ? 1.0f : 0.3f)));

    if (c.getAlpha() != 0)
    {
        g.setColour (c);
        g.fillRectList (rectList);
    }
}

void TaivAudioThumbnail::LookAndFeelMethods::drawThumbnailText (juce::Graphics& g, TaivAudioThumbnail&,
                                                                const juce::String& text, juce::Rectangle<float> area)
{
    g.setFont (Typefaces::getBoldFont (14.0f));
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x80));
    g.fillRect (area);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x80));
    g.drawRect (area, 1.0f);
    g.drawText (text, area, juce::Justification::centred, true);
}

void TaivAudioThumbnail::LookAndFeelMethods::drawThumbnailRange (juce::Graphics& g, TaivAudioThumbnail& th, int,
                                                                 juce::Colour c, bool areaEnabled,
                                                                 juce::Rectangle<float> area)
{
    g.setColour (c.withAlpha ((juce::uint8) (areaEnabled ? 0x1a : 0x05)));
    // The tint covers the bounds of the current clip region, while only the frame follows area.
    // The caller's clip therefore decides how far the tint reaches.
    g.fillRect (g.getClipBounds());
    g.setColour (c.withAlpha ((juce::uint8) 0x4c));

    // The graphics draws on the calling area, which shares the thumbnail's scale.
    PixelSnapHelper (g, th, false).drawRect (area);
}

void TaivAudioThumbnail::LookAndFeelMethods::drawThumbnailRuler (juce::Graphics& g, TaivAudioThumbnail& th, int x)
{
    g.setColour (juce::Colour (0x0dd3d3d3));
    g.fillRect (x, 0, x == 0 ? 5 : 10, th.getHeight());
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x99));
    g.drawLine ((float) x, 0.0f, (float) x, (float) th.getHeight(), 0.5f);
}

TaivAudioThumbnail::RenderOptions TaivAudioThumbnail::LookAndFeelMethods::getThumbnailRenderOptions (
    TaivAudioThumbnail&, const RenderOptions& current)
{
    // The default accepts the options unchanged. An override can return others, which
    // refreshOptions then stores as the component's own options.
    return current;
}

//==============================================================================
TaivAudioThumbnail::TaivAudioThumbnail()
    : spectrumParameters (new Spectrum2D::Parameters())
{
    spectrumParameters->useDefaultFFTSize();

    // The Holder base pointer identifies this listener, and the destructor has to pass the same
    // pointer to remove it. New spectrum parameters make the stored image out of date, so the
    // rebuild is requested even if no render option changed.
    spectrumParameters->notifier.addListener (*static_cast<Spectrum2D::Holder*> (this),
                                              [this] (Spectrum2D::Holder&, const juce::Identifier&, int)
                                              {
                                                  spectrumStale = true;
                                                  refreshOptions (false);
                                              },
                                              false);

    setLookAndFeel (&defaultLaf);
    setColour (backgroundColourId, juce::Colours::transparentBlack);
    setColour (fillColourId, juce::Colour (0xffcccccc));
    setColour (outlineColourId, juce::Colour (0xa2181818));
    setInterceptsMouseClicks (false, false);
    // Painting is cached in an image, so a setter that changes only the look still has to call
    // repaint before the change can be seen.
    setBufferedToImage (true);
}

TaivAudioThumbnail::~TaivAudioThumbnail()
{
    cancelPendingUpdate();
    spectrumParameters->notifier.removeListener (*static_cast<Spectrum2D::Holder*> (this));
    // JUCE requires a look-and-feel to be detached before it is destroyed, and defaultLaf is part
    // of this object.
    setLookAndFeel (nullptr);

    // The worker checks for the exit request between blocks: join it, never
    // kill it (a killed worker could die holding the lock).
    loadingThread.signalThreadShouldExit();
    loadingThread.stopThread (-1);
}

//==============================================================================
TaivAudioThumbnail::RenderOptions TaivAudioThumbnail::queryOptions()
{
    const auto current = getRenderOptions();

    if (auto* laf = dynamic_cast<LookAndFeelMethods*> (&getLookAndFeel()))
        return laf->getThumbnailRenderOptions (*this, current);

    return current;
}

// Painting already holds the lock when the look-and-feel calls this, so the mutex has to be
// recursive. A plain mutex would block the message thread on itself.
TaivAudioThumbnail::RenderOptions TaivAudioThumbnail::getRenderOptions() const
{
    std::lock_guard<std::recursive_mutex> sl (lock);
    return options;
}

void TaivAudioThumbnail::setRenderOptions (const RenderOptions& o)
{
    {
        std::lock_guard<std::recursive_mutex> sl (lock);

        if (options == o)
            return;

        options = o;
    }

    // Called after the inner scope has released the lock. Equal options return earlier, so setting
    // the same values again costs no build.
    requestRebuild();
}

// Asks the look-and-feel for its options and stores them. Pass true if only a change in options
// justifies a build, as after a look-and-feel change; pass false if the samples, the size or the
// spectrum settings have changed.
void TaivAudioThumbnail::refreshOptions (bool rebuildOnlyWhenChanged)
{
    // The look-and-feel is called before the lock is taken here, so a slow override does not hold
    // up the worker.
    const auto newOptions = queryOptions();
    bool changed;

    {
        std::lock_guard<std::recursive_mutex> sl (lock);
        changed = newOptions != options;
        options = newOptions;
    }

    if (changed || ! rebuildOnlyWhenChanged)
        requestRebuild();
}

void TaivAudioThumbnail::requestRebuild()
{
    // The flag must be set before the update is triggered, since the handler starts a build only
    // if it finds the flag set. Several requests made before the handler runs end in a single
    // build.
    rebuildPending = true;
    triggerAsyncUpdate();
}

//==============================================================================
void TaivAudioThumbnail::setBuffer (const juce::var& left, const juce::var& right)
{
    {
        std::lock_guard<std::recursive_mutex> sl (lock);
        // The latest source wins: a reader that no build has picked up yet is dropped, or the next
        // build would load it over these samples.
        pendingReader.reset();

        // Going from no samples to no samples changes nothing and needs no build. An empty left
        // buffer still passes if samples were held before, so the old waveform is replaced.
        if (! thumbnail_helpers::holdsSamples (left) && ! thumbnail_helpers::holdsSamples (leftBuffer))
            return;

        leftBuffer = left;
        rightBuffer = right;
        spectrumStale = true;

        // The length is in seconds: 96000 samples at a sampleRate of 48000 give 2.0.
        if (auto* b = juce::VariantBuffer::fromVar (left))
            totalLength = (double) b->size / sampleRate;
    }

    refreshOptions (false);
}

void TaivAudioThumbnail::setReader (juce::AudioFormatReader* r, juce::int64 numSamples)
{
    // Ownership is taken on entry, so the reader is freed on whichever path does not pass it on.
    std::unique_ptr<juce::AudioFormatReader> owned (r);

    if (owned == nullptr)
    {
        clear();
        return;
    }

    {
        std::lock_guard<std::recursive_mutex> sl (lock);
        // A count of -1 stands for the reader's full length. A reader that reports no sample rate
        // gets a length of zero seconds instead of a division by zero.
        const auto length = numSamples == -1 ? owned->lengthInSamples : numSamples;
        totalLength = owned->sampleRate > 0.0 ? (double) length / owned->sampleRate : 0.0;
        pendingLength = length;

        // The same reader may be passed again while it is still waiting. In that case owned lets
        // go of it, since two unique_ptrs would delete it twice.
        if (pendingReader.get() != owned.get())
            pendingReader = std::move (owned);
        else
            owned.release();

        spectrumStale = true;
    }

    refreshOptions (false);
}

void TaivAudioThumbnail::clear()
{
    {
        std::lock_guard<std::recursive_mutex> sl (lock);
        leftBuffer = juce::var();
        rightBuffer = juce::var();
        leftPath.clear();
        rightPath.clear();
        leftBars.clear();
        rightBars.clear();
        spectrogram = {};
        // This flag makes paint return at once, so the reduced samples, which are not cleared
        // here, are not drawn.
        empty = true;
        pendingReader.reset();
    }

    if (juce::MessageManager::getInstance()->isThisTheMessageThread())
        repaint();
    else
    {
        // repaint belongs to the message thread. From another thread the wish is recorded in a
        // flag and handled by handleAsyncUpdate.
        repaintPending = true;
        triggerAsyncUpdate();
    }
}

void TaivAudioThumbnail::setRange (int newLeftMargin, int newRightMargin)
{
    {
        std::lock_guard<std::recursive_mutex> sl (lock);
        leftMargin = newLeftMargin;
        rightMargin = newRightMargin;
    }

    repaint();
}

void TaivAudioThumbnail::setWaveformAlpha (float a)
{
    waveformAlpha = a;
    repaint();
}

void TaivAudioThumbnail::setSpectrumAlpha (float a)
{
    const auto wasOn = spectrumAlpha > 0.0f;
    spectrumAlpha = a;

    // The image is computed only while the spectrum is visible, so crossing zero needs a build: 0
    // to 0.5 rebuilds, whereas 0.5 to 0.8 only repaints.
    if ((a > 0.0f) != wasOn)
        requestRebuild();
    else
        repaint();
}

juce::var TaivAudioThumbnail::getLeftBuffer() const
{
    std::lock_guard<std::recursive_mutex> sl (lock);
    return leftBuffer;
}

juce::var TaivAudioThumbnail::getRightBuffer() const
{
    std::lock_guard<std::recursive_mutex> sl (lock);
    return rightBuffer;
}

bool TaivAudioThumbnail::isEmpty() const
{
    std::lock_guard<std::recursive_mutex> sl (lock);
    return empty;
}

juce::Path TaivAudioThumbnail::getOutline (bool left) const
{
    std::lock_guard<std::recursive_mutex> sl (lock);
    return left ? leftPath : rightPath;
}

juce::Image TaivAudioThumbnail::getSpectrogram() const
{
    std::lock_guard<std::recursive_mutex> sl (lock);
    return spectrogram;
}

int TaivAudioThumbnail::getNextZero (int index) const
{
    // The local var keeps the samples alive during the search, even if another buffer is set
    // meanwhile.
    const auto left = getLeftBuffer();
    int n = 0;
    const auto* d = thumbnail_helpers::samplesOf (left, n);

    if (d == nullptr || index < 0 || index >= n)
        return index;

    // A sample of exactly zero counts as not positive here, while the searches skip zeros and go
    // on to the next sample that has a sign.
    const auto positive = d[index] > 0.0f;
    int forward = -1, backward = -1;

    for (int p = index + 1; p < n; ++p)
    {
        if (d[p] != 0.0f && (d[p] > 0.0f) != positive)
        {
            forward = std::abs (d[p]) <= std::abs (d[p - 1]) ? p : p - 1;
            break;
        }
    }

    for (int i = index; i >= 0; --i)
    {
        if (d[i] != 0.0f && (d[i] > 0.0f) != positive)
        {
            const auto next = juce::jmin (i + 1, n - 1);
            backward = std::abs (d[i]) > std::abs (d[next]) ? next : i;
            break;
        }
    }

    if (forward == -1 && backward == -1)
        return index;

    if (forward == -1)
        return backward;

    if (backward == -1)
        return forward;

    // At equal distance the forward position wins, because the comparison is strict.
    return std::abs (index - backward) < std::abs (forward - index) ? backward : forward;
}

void TaivAudioThumbnail::waitForBuild()
{
    loadingThread.waitForThreadToExit (-1);
}

void TaivAudioThumbnail::buildNow()
{
    // Runs a waiting update on the spot. Waiting alone could return before the requested build had
    // been started. The repaint that the worker asks for still arrives later as a message.
    handleUpdateNowIfNeeded();
    waitForBuild();
}

//==============================================================================
void TaivAudioThumbnail::resized()
{
    if (rebuildOnResize)
        refreshOptions (false);
    else
        repaint();
}

void TaivAudioThumbnail::lookAndFeelChanged()
{
    refreshOptions (true);
}

void TaivAudioThumbnail::handleAsyncUpdate()
{
    if (rebuildPending.exchange (false))
    {
        // The previous worker must have ended before the thread object can start again. The lock
        // is not held here, because a worker about to publish its result needs it and the join
        // would never return.
        loadingThread.signalThreadShouldExit();
        loadingThread.stopThread (-1);

        {
            // The worker reads the size from here: components are message-thread state.
            std::lock_guard<std::recursive_mutex> sl (lock);
            buildWidth = getWidth();
            buildHeight = getHeight();
            buildScale = PixelSnapHelper::getApproximateScale (*this);
            // The spectrum is the costly part, so it is computed only if it is visible and its
            // source or parameters changed since the last image.
            buildSpectrum = spectrumAlpha > 0.0f && spectrumStale;
        }

        ++numBuildsStarted;
        loadingThread.startThread (juce::Thread::Priority::normal);
        repaint();
    }

    if (repaintPending.exchange (false))
        repaint();
}

//==============================================================================
bool TaivAudioThumbnail::LoadingThread::readFromReader (juce::AudioFormatReader& r, juce::int64 numSamples,
                                                        juce::var& left, juce::var& right)
{
    // The sample count has to fit an int, so longer sources are cut at the largest int and a
    // negative count takes the reader's own length.
    const auto n = (int) juce::jlimit ((juce::int64) 0, (juce::int64) std::numeric_limits<int>::max(),
                                       numSamples < 0 ? r.lengthInSamples : numSamples);
    // The var takes shared ownership at once, so the raw pointer stays valid inside this function
    // and an early return leaks nothing.
    auto* l = new juce::VariantBuffer (n);
    juce::var lv (l), rv;
    juce::VariantBuffer* rb = nullptr;

    if (r.numChannels >= 2)
    {
        rb = new juce::VariantBuffer (n);
        rv = juce::var (rb);
    }

    constexpr int blockSize = 65536;

    for (int pos = 0; pos < n; pos += blockSize)
    {
        // Checked once per block, so a stop request waits for at most one read. With 150000
        // samples the blocks hold 65536, 65536 and 18928.
        if (threadShouldExit())
            return false;

        const auto num = juce::jmin (blockSize, n - pos);
        float* dest[2] = { l->getWritePointer() + pos, rb != nullptr ? rb->getWritePointer() + pos : nullptr };
        r.read (dest, rb != nullptr ? 2 : 1, pos, num);
    }

    // The results are handed over only after the last block, so a stopped read leaves the caller's
    // vars untouched. A mono source leaves right without a buffer, which selects the
    // single-channel layout.
    left = lv;
    right = rv;
    return true;
}

void TaivAudioThumbnail::LoadingThread::run()
{
    auto& th = *parent;

    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::int64 readerLength = -1;
    juce::var left, right;
    RenderOptions o;
    int w = 0, h = 0;
    float scale = 1.0f;
    bool makeSpectrum = false;

    {
        // Everything the build needs is copied in one locked step, so the long work below can run
        // without blocking paint or the setters. The reader is moved out and then belongs to this
        // build alone.
        std::lock_guard<std::recursive_mutex> sl (th.lock);
        w = th.buildWidth;
        h = th.buildHeight;
        scale = th.buildScale;
        makeSpectrum = th.buildSpectrum;
        o = th.options; // the build's own copy: it writes useRectList into it
        reader = std::move (th.pendingReader);
        readerLength = th.pendingLength;

        if (reader == nullptr)
        {
            left = th.leftBuffer;
            right = th.rightBuffer;
        }
    }

    if (reader != nullptr)
    {
        if (! readFromReader (*reader, readerLength, left, right))
            return;

        th.sampleBroadcaster.sendMessage (juce::sendNotificationAsync, left, right);

        // The samples are stored because the reader is gone after this build; later rebuilds work
        // from these buffers.
        std::lock_guard<std::recursive_mutex> sl (th.lock);
        th.leftBuffer = left;
        th.rightBuffer = right;
    }

    // The outline is computed for physical pixels, so it gains detail on scaled displays. Fitting
    // it to the component afterwards uses the unscaled size.
    const auto p = (float) w * scale;
    auto stop = [this] { return threadShouldExit(); };
    juce::Path lp, rp;
    // These vars own the samples behind ld and rd, so they have to outlive the calls below, even
    // if a setter replaces the component's buffers.
    const auto hasRight = juce::VariantBuffer::isBuffer (right);
    int nl = 0, nr = 0;
    const auto* ld = thumbnail_helpers::samplesOf (left, nl);
    const auto* rd = thumbnail_helpers::samplesOf (right, nr);

    juce::Range<float> lr, rr;

    if (ld != nullptr && nl > 0)
        buildChannelOutline (ld, nl, p, true, hasRight, o, lp, downsampled, stop, &lr);

    // The left channel must come first: in display mode 1 its call sizes the reduced buffer for
    // both channels, and this one only writes into it.
    if (rd != nullptr && nr > 0)
        buildChannelOutline (rd, nr, p, false, hasRight, o, rp, downsampled, stop, &rr);

    auto fit = [] (juce::Path& path, const float* d, int n, juce::Range<float> known, juce::Rectangle<float> area)
    {
        // An empty range at zero means that no range was recorded, so the samples are scanned
        // here. True silence takes this route as well and gives the same flat line.
        if (known.isEmpty() && known.getStart() == 0.0f)
            fitOutline (path, d, n, area);
        else
            fitOutline (path, known, area);
    };

    // With lines in the right path each channel gets half the height, otherwise the left one gets
    // all of it. In display mode 1 both paths are empty and fitting leaves them so.
    if (hasLines (rp))
    {
        fit (lp, ld, nl, lr, { 0.0f, 0.0f, (float) w, (float) h / 2.0f });
        fit (rp, rd, nr, rr, { 0.0f, (float) h / 2.0f, (float) w, (float) h / 2.0f });
    }
    else
        fit (lp, ld, nl, lr, { 0.0f, 0.0f, (float) w, (float) h });

    juce::Image spectrumImage;

    if (makeSpectrum && ld != nullptr && nl > 0 && ! threadShouldExit())
    {
        // The buffer refers to the left channel's samples without copying them, and its
        // constructor wants non-const pointers, hence the cast.
        float* channels[1] = { const_cast<float*> (ld) };
        juce::AudioSampleBuffer src (channels, 1, nl);
        Spectrum2D s (&th, src);
        s.parameters = th.getParameters();
        const auto magnitudes = s.createSpectrumData();

        if (magnitudes.getNumSamples() > 0)
            spectrumImage = s.createSpectrumImage (magnitudes);
    }

    {
        // Publishing is mostly swaps, so paint waits only briefly and does not see a half-built
        // outline. The old paths are freed with the locals, after the lock is released.
        std::lock_guard<std::recursive_mutex> sl (th.lock);
        th.leftPath.swapWithPath (lp);
        th.rightPath.swapWithPath (rp);
        th.leftBars.clear();
        th.rightBars.clear();
        std::swap (th.downsampled, downsampled);
        // Only this field goes back, since the build chose it. Copying all options would overwrite
        // changes made while the build ran.
        th.options.useRectList = o.useRectList;

        // Without a valid image the spectrum stays marked as stale, so the next build tries again.
        if (makeSpectrum && spectrumImage.isValid())
        {
            th.spectrogram = spectrumImage;
            th.spectrumStale = false;
        }

        th.empty = false;
    }

    // The worker must not touch the component itself, so it leaves a flag for the message thread.
    th.repaintPending = true;
    th.triggerAsyncUpdate();
}

//==============================================================================
juce::Range<int> TaivAudioThumbnail::getVisibleRange() const
{
    // Inside a viewport only the scrolled-in part counts. The view area's x values are used
    // directly as the thumbnail's own.
    if (auto* vp = findParentComponentOfClass<juce::Viewport>())
    {
        const auto area = vp->getViewArea();
        return { area.getX(), area.getRight() };
    }

    return { 0, getWidth() };
}

// The caller must hold the lock, since the paths and bars are used by reference. A path with lines
// takes precedence over bars.
void TaivAudioThumbnail::drawChannel (juce::Graphics& g, bool enabled, bool left)
{
    auto* laf = dynamic_cast<LookAndFeelMethods*> (&getLookAndFeel());

    if (laf == nullptr)
        return;

    auto& path = left ? leftPath : rightPath;
    auto& bars = left ? leftBars : rightBars;

    if (hasLines (path))
        laf->drawThumbnailPath (g, *this, enabled, path);
    else if (! bars.isEmpty())
        laf->drawThumbnailRectList (g, *this, enabled, bars);
}

void TaivAudioThumbnail::drawSection (juce::Graphics& g, bool enabled)
{
    auto* laf = dynamic_cast<LookAndFeelMethods*> (&getLookAndFeel());

    if (laf == nullptr)
        return;

    const auto w = getWidth(), h = getHeight();
    const auto visible = getVisibleRange();

    if (spectrogram.isValid() && spectrumAlpha > 0.0f)
    {
        g.setOpacity (juce::jlimit (0.0f, 1.0f, spectrumAlpha));
        g.drawImage (spectrogram, getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
        g.setOpacity (1.0f);
    }

    if (juce::VariantBuffer::isBuffer (rightBuffer))
    {
        // An odd height gives the spare row to the upper half: for 101 the upper part has 51 rows
        // and the lower one 50, starting at 51.
        const auto h2 = h / 2;
        const juce::Rectangle<int> upper (0, 0, w, h - h2), lower (0, h - h2, w, h2);
        laf->drawThumbnailBackground (g, *this, enabled, upper);

        // These shapes depend on the scroll position, so they are rebuilt for every paint instead
        // of in the worker.
        if (options.displayMode == 1)
        {
            buildVisibleChannel (downsampled, true, options, upper, visible, leftPath, leftBars);
            buildVisibleChannel (downsampled, false, options, lower, visible, rightPath, rightBars);
        }

        drawChannel (g, enabled, true);
        laf->drawThumbnailBackground (g, *this, enabled, lower);
        drawChannel (g, enabled, false);
    }
    else
    {
        laf->drawThumbnailBackground (g, *this, enabled, { 0, 0, w, h });

        if (options.displayMode == 1)
            buildVisibleChannel (downsampled, true, options, { 0, 0, w, h }, visible, leftPath, leftBars);

        drawChannel (g, enabled, true);
    }
}

void TaivAudioThumbnail::paint (juce::Graphics& g)
{
    // Held for the whole paint, because the worker may swap the paths, image and reduced samples
    // at any moment.
    std::lock_guard<std::recursive_mutex> sl (lock);

    if (empty)
        return;

    const auto w = getWidth(), h = getHeight();

    if (leftMargin <= 0 && rightMargin <= 0)
    {
        drawSection (g, true);
        return;
    }

    const auto a = juce::jmin (leftMargin, w);
    // The left margin is limited first and the right one gets what remains, so they cannot
    // overlap. With a width of 500 and margins of 100 and 450, the right one becomes 400 and no
    // enabled part is left.
    const auto b = juce::jmin (rightMargin, w - a);

    {
        juce::Graphics::ScopedSaveState ss (g);
        g.excludeClipRegion ({ 0, 0, a, h });
        g.excludeClipRegion ({ w - b, 0, b, h });
        drawSection (g, true);
    }

    {
        juce::Graphics::ScopedSaveState ss (g);
        // The second pass draws the same content dimmed, clipped to the two margins only.
        g.excludeClipRegion ({ a, 0, w - a - b, h });
        drawSection (g, false);
    }
}

//==============================================================================
bool TaivAudioThumbnail::hasLines (const juce::Path& p)
{
    juce::Path::Iterator it (p);

    while (it.next())
        if (it.elementType == juce::Path::Iterator::lineTo || it.elementType == juce::Path::Iterator::quadraticTo
            || it.elementType == juce::Path::Iterator::cubicTo)
            return true;

    return false;
}

int TaivAudioThumbnail::getExtraFactor (const RenderOptions& o, float numPixels)
{
    // In automatic mode wide displays get coarser steps, limited to 1 to 3: 400 pixels give 1,
    // 1600 give 2 and 5000 give 3.
    if (o.manualDownSampleFactor == -1.0f)
        return juce::jlimit (1, 3, (int) std::nearbyint (numPixels / 1000.0f));

    // A look-and-feel function may set any number here.
    return checkedInt (o.manualDownSampleFactor, 0);
}

// Reduces one channel to something drawable. Display mode 1 fills ds with one value per step and
// leaves the path empty; otherwise the path becomes a closed shape with x in samples or blocks,
// which fitOutline must still map to pixels. scannedRange is filled only by the symmetric branch,
// which visits every block anyway, and stays empty otherwise.
void TaivAudioThumbnail::buildChannelOutline (const float* data, int n, float numPixels, bool isLeft, bool hasRight,
                                              RenderOptions& o, juce::Path& path, juce::AudioSampleBuffer& ds,
                                              const std::function<bool()>& shouldStop, juce::Range<float>* scannedRange)
{
    if (scannedRange != nullptr)
        *scannedRange = {};

    auto stopRequested = [&] { return shouldStop != nullptr && shouldStop(); };
    path.clear();

    const auto p = juce::jmax (1.0f, numPixels);
    const auto spp = (int) std::nearbyint ((float) n / p);
    const auto factor = getExtraFactor (o, p);
    // The loops below advance by this step, so it has to be at least 1. With fewer samples than
    // pixels spp can round to 0.
    const auto f = checkedInt ((double) spp * (double) factor, 1, 1);

    if (o.displayMode == 1)
    {
        auto g = juce::jmax (1, spp);

        // Dense data is shown as bars, with half the step and windows that overlap by half. 100000
        // samples on 1000 pixels give spp 100, a step of 50, windows of 100 samples and 2000
        // values.
        if (g > 20)
        {
            o.useRectList = true;
            g /= 2;
        }
        else
            o.useRectList = false;

        const auto len = n / g;

        if (isLeft)
        {
            ds.setSize (hasRight ? 2 : 1, len, false, true, false);
            ds.clear();
            ds.setNotClear();
        }

        if (n < 1 || ds.getNumChannels() == 0)
            return;

        const auto w = o.useRectList ? 2 * g : g;
        const auto channel = isLeft ? 0 : juce::jmin (1, ds.getNumChannels() - 1);

        // The product is formed in 64 bits, so the end test cannot overflow near the largest int.
        for (int k = 0; (juce::int64) k * g < n; ++k)
        {
            const auto start = k * g;
            const auto r = juce::FloatVectorOperations::findMinAndMax (data + start, juce::jmin (w, n - start));
            float v;

            // From 10 samples per step on, maxima and minima alternate, so neighbouring values
            // span the full swing. Below that, the extreme with the larger magnitude keeps its
            // sign.
            if (g >= 10)
                v = (k % 2 == 0) ? r.getEnd() : r.getStart();
            else
                v = std::abs (r.getStart()) > std::abs (r.getEnd()) ? r.getStart() : r.getEnd();

            // A rest shorter than one step falls on the last entry: with 100030 samples and a step
            // of 50 there are 2000 entries, and window 2000 writes to index 1999.
            const auto index = juce::jmin (k, len - 1);

            if (index >= 0 && index < ds.getNumSamples())
                ds.setSample (channel, index, juce::jlimit (-1.0f, 1.0f, v));
        }

        return;
    }

    if (n == 0)
        return;

    auto L = 1.0f;

    if (o.scaleVertically)
    {
        const auto r = juce::FloatVectorOperations::findMinAndMax (data, n);
        L = juce::jmax (std::abs (r.getStart()), std::abs (r.getEnd()));
    }

    // These start points draw nothing but extend the path's bounds to full scale. Without them
    // fitOutline would stretch a quiet signal to the full height. With scaleVertically, L is the
    // signal's own peak, which allows that stretch on purpose.
    path.startNewSubPath (0.0f, -L);
    path.startNewSubPath (0.0f, L);
    path.startNewSubPath (0.0f, 0.0f);

    const auto gain = o.displayGain;
    auto level = [gain] (float v) { return juce::jlimit (-1.0f, 1.0f, v * gain); };

    // A value of 2 forces the mirrored shape, and 0 selects it only for blocks of more than 60
    // samples, where single waves can no longer be told apart.
    if (o.forceSymmetry == 2 || (o.forceSymmetry == 0 && f > 60))
    {
        std::vector<juce::Point<float>> points;
        points.reserve ((size_t) (n / f + 1));
        auto lowest = data[0], highest = data[0];

        for (int k = 0; (juce::int64) k * f < n; ++k)
        {
            if (stopRequested())
            {
                path.clear();
                path.startNewSubPath (0.0f, -L);
                path.startNewSubPath (0.0f, L);
                return;
            }

            const auto start = k * f;
            const auto r = juce::FloatVectorOperations::findMinAndMax (data + start, juce::jmin (f, n - start));
            const auto peak = juce::jmax (std::abs (r.getStart()), std::abs (r.getEnd()));
            points.push_back ({ (float) k, 10.0f * level (juce::jmin (1.0f, peak)) });
            lowest = juce::jmin (lowest, r.getStart());
            highest = juce::jmax (highest, r.getEnd());
        }

        if (scannedRange != nullptr)
            *scannedRange = { lowest, highest };

        if (points.size() > 2)
        {
            bool removedInRun = false;

            for (size_t i = 1; i + 1 < points.size();)
            {
                const auto prev = points[i - 1].y, cur = points[i].y, next = points[i + 1].y;

                // Thins out silence by removing points between two zeros. Heights 5, 0, 0, 0, 0, 5
                // at x 0 to 5 lose x 2 and 3; the zero at x 4 is then doubled below, leaving x 0,
                // 1, 4, 4, 5. The index stays put after the removal, because the next point has
                // moved into its place.
                if (cur <= 0.0f && prev == 0.0f && next == 0.0f)
                {
                    points.erase (points.begin() + (std::ptrdiff_t) i);
                    removedInRun = true;
                    continue;
                }

                if ((prev + next) * 0.5f < 0.0f)
                {
                    points.erase (points.begin() + (std::ptrdiff_t) i);
                    ++i;
                    continue;
                }

                if (removedInRun && cur == 0.0f && prev == 0.0f)
                {
                    // The run's last point: doubled, so the silence ends in a corner.
                    points.insert (points.begin() + (std::ptrdiff_t) i, points[i]);
                    i += 2;
                    removedInRun = false;
                    continue;
                }

                removedInRun = false;
                ++i;
            }
        }

        for (const auto& pt : points)
            path.lineTo (pt.x, pt.y);

        // Walking back with negated heights adds the mirrored half, so closing the path gives one
        // fillable shape.
        for (auto it = points.rbegin(); it != points.rend(); ++it)
            path.lineTo (it->x, -it->y);

        path.closeSubPath();
        return;
    }

    // With no more samples than pixels there is nothing to reduce, so samples are joined directly.
    // Levels are negated because y grows downwards on screen.
    if ((float) n / p <= 1.0f)
    {
        for (int i = 1; i < n; ++i)
        {
            if (stopRequested())
                return;

            path.lineTo ((float) i, -level (data[i]));
        }

        path.lineTo ((float) n, 0.0f);
        path.closeSubPath();
        return;
    }

    // The upper edge runs left to right through block maxima. Values are held at zero or above, so
    // this edge does not dip below the centre line before gain is applied.
    if (f < n)
    {
        for (int pos = f; pos < n; pos += f)
        {
            if (stopRequested())
                return;

            const auto r = juce::FloatVectorOperations::findMinAndMax (data + pos, juce::jmin (f, n - pos));
            path.lineTo ((float) pos, -level (juce::jmax (0.0f, r.getEnd())));
        }
    }

    // The lower edge returns right to left through block minima, held at zero or below. For 1000
    // samples in blocks of 100 it visits 999, 899 and so on down to 99.
    for (int pos = n - 1; pos >= 0; pos -= f)
    {
        if (stopRequested())
            return;

        const auto r = juce::FloatVectorOperations::findMinAndMax (data + pos, juce::jmin (f, n - pos));
        path.lineTo ((float) pos, -level (juce::jmin (0.0f, r.getStart())));
    }

    path.closeSubPath();
}

void TaivAudioThumbnail::fitOutline (juce::Path& path, const float* data, int n, juce::Rectangle<float> area)
{
    if (! hasLines (path) || data == nullptr || n <= 0)
        return;

    fitOutline (path, juce::FloatVectorOperations::findMinAndMax (data, n), area);
}

void TaivAudioThumbnail::fitOutline (juce::Path& path, juce::Range<float> r, juce::Rectangle<float> area)
{
    if (! hasLines (path))
        return;

    // A constant signal has no height to scale, so it becomes a flat line through the middle of
    // the area.
    if (r.getStart() == r.getEnd())
    {
        path.clear();
        path.startNewSubPath (area.getX(), area.getCentreY());
        path.lineTo (area.getRight(), area.getCentreY());
        path.closeSubPath();
        return;
    }

    const auto b = path.getBounds();

    // Zero-height bounds (silence scaled to its own peak) cannot be mapped.
    if (b.getWidth() <= 0.0f || b.getHeight() <= 0.0f)
        return;

    // The order matters: move the bounds to the origin, scale, then move to the area. With y from
    // -1 to 1 and an area 100 high at 0, a level of 0 lands at 50.
    path.applyTransform (juce::AffineTransform::translation (-b.getX(), -b.getY())
                             .scaled (area.getWidth() / b.getWidth(), area.getHeight() / b.getHeight())
                             .translated (area.getX(), area.getY()));
}

void TaivAudioThumbnail::buildVisibleChannel (const juce::AudioSampleBuffer& ds, bool isLeft, const RenderOptions& o,
                                              juce::Rectangle<int> area, juce::Range<int> visible, juce::Path& path,
                                              juce::RectangleList<int>& rects)
{
    path.clear();
    rects.clear();

    const auto len = ds.getNumSamples();

    if (len == 0 || ds.getNumChannels() == 0 || area.getWidth() <= 0)
        return;

    const auto channel = isLeft ? 0 : juce::jmin (1, ds.getNumChannels() - 1);
    const auto* d = ds.getReadPointer (channel);
    const auto vx = (float) visible.getStart(), vw = (float) visible.getLength();
    const auto aw = (float) area.getWidth();

    // Converts visible pixels into entries of the reduced buffer. For an area 1000 wide, pixels
    // 200 to 400 in view and 2000 entries, a is 400 and b is 800.
    const auto a = juce::jlimit (0, len - 1, (int) std::nearbyint (vx / aw * (float) len));
    const auto b = juce::jlimit (0, len - 1, (int) std::nearbyint (juce::jmax (vx + vw, vx) / aw * (float) len));
    auto value = [&] (int i) { return thumbnail_helpers::sanitised (juce::jlimit (-1.0f, 1.0f, d[i] * o.displayGain)); };

    if (o.useRectList)
    {
        if (a >= b)
            return;

        // c is the pixel distance between entries, here 200 / 400 = 0.5. Bars are half as wide
        // again, so that rounding leaves no gaps: 0.75 becomes 1.
        const auto c = vw / (float) (b - a);
        const auto barWidth = juce::roundToInt (1.5f * c);

        if (barWidth <= 0)
            return;

        const auto centre = area.getY() + area.getHeight() / 2;

        for (int i = 0; i < b - a; ++i)
        {
            // A bar is centred, and its full height follows the magnitude alone: 0.5 in an area
            // 100 high gives 50 rows from 25 to 75. Bars under one pixel are left out.
            const auto K = std::abs (value (a + i)) * (float) area.getHeight();

            if ((int) K >= 1)
                rects.addWithoutMerging ({ (int) ((float) i * c + vx), (int) ((float) centre - K / 2.0f), barWidth, (int) K });
        }

        return;
    }

    // The two corner points fix the bounds at full scale and at the visible entries, so the
    // transform below keeps quiet passages small.
    path.startNewSubPath ((float) a, -1.0f);
    path.startNewSubPath ((float) b, 1.0f);
    path.startNewSubPath ((float) a, -value (a));

    for (int i = a + 1; i < b; ++i)
        path.lineTo ((float) i, -value (i));

    const auto bounds = path.getBounds();

    if (bounds.getWidth() > 0.0f && bounds.getHeight() > 0.0f)
        path.applyTransform (juce::AffineTransform::translation (-bounds.getX(), -bounds.getY())
                                 .scaled (vw / bounds.getWidth(), (float) area.getHeight() / bounds.getHeight())
                                 .translated (vx, (float) area.getY()));
}

} // namespace taiv
