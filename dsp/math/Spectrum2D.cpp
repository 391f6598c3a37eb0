/*
 * Turns audio into a spectrogram in two steps: createSpectrumData cuts the buffer's first channel
 * into overlapping windowed frames and stores their FFT magnitudes, then createSpectrumImage maps
 * those to rows and colours. Both read the FFT size from the settings record, so it should not
 * change between the two calls. The holder supplies the level and row mappings, and the defaults
 * here step in once it is gone. Settings records share one colour table, found through a weak
 * pointer under a spin lock.
 */
#include "dsp/math/Spectrum2D.h"

#include "core/threads/YieldingSpinLock.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>

namespace taiv
{

void FFTHelpers::applyWindow (int windowType, float* data, int numSamples, bool normalise)
{
    using W = juce::dsp::WindowingFunction<float>;

    if (numSamples <= 0)
        return;

    W::WindowingMethod method;

    switch (windowType)
    {
        case Rectangle:      method = W::rectangular; break;
        case Triangle:       method = W::triangular; break;
        case Hamming:        method = W::hamming; break;
        case Hann:           method = W::hann; break;
        case BlackmanHarris: method = W::blackmanHarris; break;
        case Kaiser:         method = W::kaiser; break;
        case FlatTop:        method = W::flatTop; break;
        default:
            juce::FloatVectorOperations::clear (data, numSamples);
            return;
    }

    // The table is built anew on each call, at a cost of one allocation. Normalising scales it so
    // that its values average 1, which keeps a tone's level the same whichever window is chosen;
    // the last argument matters to the Kaiser window alone.
    juce::HeapBlock<float> window ((size_t) numSamples);
    W::fillWindowingTables (window.get(), (size_t) numSamples, method, normalise, 15.0f);
    juce::FloatVectorOperations::multiply (data, window.get(), numSamples);
}

//==============================================================================
struct FFTHelpers::Transform::Pimpl
{
    explicit Pimpl (int order) : fft (order) {}
    juce::dsp::FFT fft;
};

FFTHelpers::Transform::Transform (int order) : pimpl (std::make_unique<Pimpl> (order)) {}
FFTHelpers::Transform::~Transform() = default;

int FFTHelpers::Transform::getSize() const noexcept { return pimpl->fft.getSize(); }

void FFTHelpers::Transform::forwardRealOnly (float* data, bool onlyNonNegative) const noexcept
{
    pimpl->fft.performRealOnlyForwardTransform (data, onlyNonNegative);
}

void FFTHelpers::Transform::inverseRealOnly (float* data) const noexcept
{
    pimpl->fft.performRealOnlyInverseTransform (data);
}

void FFTHelpers::Transform::forwardMagnitudes (float* data) const noexcept
{
    pimpl->fft.performFrequencyOnlyForwardTransform (data);
}

//==============================================================================
namespace
{
// Maps a magnitude to 0 .. 1 through decibels. With a range of 110, a magnitude of 0.01 is -40 dB,
// so v = 70 / 110 = 0.636 and the result is about 0.405. Zero skips the logarithm and lands on the
// floor; a magnitude above 1 gives more than 1, so callers clamp.
float defaultIntensity (const Spectrum2D::Parameters* p, float magnitude)
{
    const auto range = (float) (p != nullptr ? p->dynamicRange.get() : 110);
    auto db = magnitude > 0.0f ? 20.0f * std::log10 (magnitude) : -range;

    if (db <= -range)
        db = -range;

    // A range of 0 would divide by zero, so it gives 0 for any level.
    const auto v = range > 0.0f ? (db + range) / range : 0.0f;
    return v * v;
}

float defaultBinPosition (float row)
{
    // The exponential of 0.2 times the logarithm is row^0.2; row 0 is answered directly because
    // its logarithm is infinite. Row 0.5 gives about 0.129, so the lower half of the image covers
    // roughly the lowest eighth of the bins.
    return row <= 0.0f ? 1.0f : 1.0f - std::exp (0.2f * std::log (row));
}

YieldingSpinLock& tableLock()
{
    static YieldingSpinLock lock;
    return lock;
}

// Weak, so that this static does not keep the table alive by itself; read and write it with
// tableLock held.
std::weak_ptr<Spectrum2D::LookupTable>& sharedTable()
{
    static std::weak_ptr<Spectrum2D::LookupTable> table;
    return table;
}
} // namespace

Spectrum2D::LookupTable::LookupTable()
{
    // The scheme starts at -1, so this call passes the equality test and fills the table.
    setColourScheme (2);
}

void Spectrum2D::LookupTable::setColourScheme (int newScheme)
{
    if (newScheme == scheme)
        return;

    // An unknown number is stored too, so getColourScheme returns it although the plain gradient
    // is in use.
    scheme = newScheme;

    juce::ColourGradient g (juce::Colour (0xff000000), 0.0f, 0.0f, juce::Colour (0xffffffff), 1.0f, 0.0f, false);

    const auto add = [&g] (float position, juce::Colour c) { g.addColour ((double) position, c); };

    switch (newScheme)
    {
        case 1:
            add (0.2f, juce::Colour (0xff0000ff));
            add (0.4f, juce::Colour (0xff008000));
            add (0.6f, juce::Colour (0xffffff00));
            add (0.8f, juce::Colour (0xffffa500));
            add (0.9f, juce::Colour (0xffff0000));
            break;
        case 2:
            add (0.2f, juce::Colour (0xff537374).withMultipliedSaturation (0.5f));
            add (0.4f, juce::Colour (0xff57339d).withMultipliedSaturation (0.8f));
            add (0.6f, juce::Colour (0xffb35259).withMultipliedSaturation (0.9f));
            add (0.8f, juce::Colour (0xffff8c00));
            add (0.9f, juce::Colour (0xffc0a252));
            break;
        case 3:
            add (0.33f, juce::Colour (0xff3a6666));
            add (0.66f, juce::Colour (0xff90ffb1));
            break;
        default:
            break;
    }

    g.createLookupTable (table, size);
}

//==============================================================================
Spectrum2D::Parameters::Parameters()
{
    // Held from the lookup to the store: otherwise two records made at once could both find no
    // table and each create their own.
    const YieldingSpinLock::ScopedLock sl (tableLock());
    lookupTable = sharedTable().lock();

    if (lookupTable == nullptr)
    {
        lookupTable = std::make_shared<LookupTable>();
        sharedTable() = lookupTable;
    }
}

Spectrum2D::Parameters::~Parameters()
{
    // Cleared first, so that weak references read null before any member goes.
    masterReference.clear();

    // Releasing under the lock orders this against the constructor: a new record finds either a
    // live table or none.
    const YieldingSpinLock::ScopedLock sl (tableLock());
    lookupTable.reset();
}

void Spectrum2D::Parameters::useDefaultFFTSize()
{
    // Both values are stored before the message goes out, so a listener that reads them back sees
    // the new size.
    order = 11;
    fftSize = 1 << order;
    notifier.sendMessage (juce::sendNotificationAsync, juce::Identifier ("All"), -1);
}

//==============================================================================
Spectrum2D::Holder::~Holder()
{
    masterReference.clear();
}

float Spectrum2D::Holder::getIntensityForMagnitude (float magnitude) const
{
    // The counted pointer keeps the settings alive during the call; a null one falls back to a
    // range of 110 dB.
    const auto p = getParameters();
    return defaultIntensity (p.get(), magnitude);
}

float Spectrum2D::Holder::getBinPositionForRow (float rowFraction) const
{
    return defaultBinPosition (rowFraction);
}

//==============================================================================
Spectrum2D::Spectrum2D (Holder* h, const juce::AudioBuffer<float>& s)
    : parameters (new Parameters()),
      holder (h),
      source (s)
{
    // A new record has an FFT size of 0, for which createSpectrumData returns an empty buffer.
    parameters->useDefaultFFTSize();
}

juce::AudioBuffer<float> Spectrum2D::createSpectrumData() const
{
    // Each setting read once: the owner may change them while this runs.
    const int fftSize = parameters->fftSize;
    const int oversampling = juce::jmax (1, parameters->oversampling.get());
    const int windowType = parameters->windowType;

    if (fftSize <= 0 || source.getNumChannels() == 0 || ! juce::isPowerOfTwo (fftSize))
        return {};

    // An oversampling above the FFT size would give a hop of 0 and a division by zero below. With
    // 2048 and 4 the hop is 512, so 4096 samples make 8 frames and 7 columns.
    const auto hop = juce::jmax (1, fftSize / oversampling);
    const auto numFrames = source.getNumSamples() / hop;

    if (numFrames < 2)
        return {};

    juce::AudioBuffer<float> data (fftSize, numFrames - 1);
    // Twice the FFT size, because the transform works in place and needs the second half as
    // workspace.
    juce::HeapBlock<float> frame ((size_t) fftSize * 2);
    juce::dsp::FFT fft (juce::roundToInt (std::log2 ((double) fftSize)));
    const auto* src = source.getReadPointer (0);
    // A full-scale sine centred on a bin has a magnitude of half the FFT size after the normalised
    // window, so this factor brings it to 1.
    const auto gain = 2.0f / (float) fftSize;

    for (int column = 0; column < numFrames - 1; ++column)
    {
        const auto offset = column * hop;
        // Late frames run past the end of the source: at offset 3072 of 4096 samples just 1024 are
        // copied, and the rest stays zero.
        const auto count = juce::jmin (fftSize, source.getNumSamples() - offset);

        // Needed for each column, since the transform left the previous frame's magnitudes here.
        juce::FloatVectorOperations::clear (frame.get(), fftSize * 2);
        juce::FloatVectorOperations::copy (frame.get(), src + offset, juce::jmax (0, count));
        FFTHelpers::applyWindow (windowType, frame.get(), fftSize, true);
        fft.performFrequencyOnlyForwardTransform (frame.get());

        for (int bin = 0; bin < fftSize; ++bin)
            data.setSample (bin, column, frame[bin] * gain);
    }

    return data;
}

juce::Image Spectrum2D::createSpectrumImage (const juce::AudioBuffer<float>& data) const
{
    const auto width = data.getNumSamples();
    // Half the bins are enough: for real input the upper half mirrors the lower.
    const auto height = parameters->fftSize / 2;

    // The FFT size may have grown since the data was made; without the channel test the row loop
    // would read bins that do not exist.
    if (width <= 0 || height <= 0 || data.getNumChannels() < height)
        return {};

    juce::Image img (juce::Image::ARGB, width, height, true);

    // Levels are drawn relative to the loudest value in the data, so the source's overall gain
    // does not change the picture.
    float maxLevel = 0.0f;

    for (int c = 0; c < data.getNumChannels(); ++c)
        maxLevel = juce::jmax (maxLevel, data.getMagnitude (c, 0, width));

    // This copy of the shared pointer keeps the table alive until drawing ends.
    auto table = parameters->lookupTable;
    const auto* h = holder.get();
    const auto* p = parameters.get();
    const juce::Image::BitmapData bd (img, juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < height; ++y)
    {
        const auto row = (float) y / (float) height;
        const auto position = h != nullptr ? h->getBinPositionForRow (row) : defaultBinPosition (row);
        // The top row has position 1, which would be one past the last bin used; the clamp makes
        // it height - 1.
        const auto bin = juce::jlimit (0, height - 1, (int) (position * (float) height));
        const auto* levels = data.getReadPointer (bin);

        for (int x = 0; x < width; ++x)
        {
            auto v = maxLevel > 0.0f ? juce::jlimit (0.0f, 1.0f, levels[x] / maxLevel) : 0.0f;
            v = h != nullptr ? h->getIntensityForMagnitude (v) : defaultIntensity (p, v);
            // Clamped again because a holder's own mapping may leave 0 .. 1. The power softens the
            // default's square to an overall exponent of 1.2: at -40 dB and a range of 110, 0.405
            // becomes about 0.58, which picks colour 297.
            v = std::pow (juce::jlimit (0.0f, 1.0f, v), 0.6f);

            auto colour = table != nullptr ? table->getColour ((int) (v * (float) LookupTable::size)) : juce::PixelARGB (255, 0, 0, 0);
            // Dims quiet levels beyond what the table does: full brightness at v = 1, falling
            // towards 30 percent at 0.
            const auto scale = 0.3f + 0.7f * v;
            colour.setARGB (255, (juce::uint8) ((float) colour.getRed() * scale),
                            (juce::uint8) ((float) colour.getGreen() * scale),
                            (juce::uint8) ((float) colour.getBlue() * scale));
            bd.setPixelColour (x, y, juce::Colour (colour.getNativeARGB()));
        }
    }

    return img;
}

} // namespace taiv
