/*
 * Draws an oscillator's waveform by synthesising it afresh, without tapping the audio output. The
 * provider hands out a display object for its own class index; that object pins the ring buffer's
 * shape, fills it in transformReadBuffer and turns the stored samples into a path in createPath.
 * The fill reads the provider's shown settings, so a value still waiting for the audio thread is
 * already visible. Filling must come before the path, which only reads what the buffer holds.
 */
#include "dsp_network/core/OscillatorDisplayObject.h"

#include "dsp/oscillators/PolyBlep.h"

namespace taiv
{

SimpleRingBuffer::PropertyObject* OscillatorDisplayProvider::createPropertyObjectFor (int classIndex)
{
    if (classIndex == DisplayClassIndex)
        return new OscillatorDisplayObject (this);

    return nullptr;
}

// The cast gives null for a writer of another kind, and transformReadBuffer then leaves the buffer
// as it is.
OscillatorDisplayProvider::OscillatorDisplayObject::OscillatorDisplayObject (SimpleRingBuffer::WriterBase* w)
    : PropertyObject (w),
      provider (dynamic_cast<OscillatorDisplayProvider*> (w)),
      noise (juce::Random::getSystemRandom().nextInt64())
{
}

bool OscillatorDisplayProvider::OscillatorDisplayObject::validateInt (const juce::Identifier& id, int& v) const
{
    const auto force = [&v] (int fixed)
    {
        const bool changed = v != fixed;
        v = fixed;
        return changed;
    };

    if (id == SimpleRingBuffer::BufferLength)
        return force (numPoints);

    if (id == SimpleRingBuffer::NumChannels)
        return force (1);

    return true;
}

void OscillatorDisplayProvider::OscillatorDisplayObject::setRingBuffer (SimpleRingBuffer* b)
{
    PropertyObject::setRingBuffer (b);

    if (b != nullptr)
        b->resizeBuffer (1, numPoints, true);
}

void OscillatorDisplayProvider::OscillatorDisplayObject::transformReadBuffer (juce::AudioBuffer<float>& b)
{
    auto* p = provider.get();

    if (p == nullptr || b.getNumChannels() < 1 || b.getNumSamples() < numPoints)
        return;

    // With 2048 table units per cycle, 256 points of 8 units cover one cycle at ratio 1; ratio 2
    // shows two.
    constexpr double tableSize = (double) SineLookupTable::size;
    constexpr double step = 8.0;
    constexpr double dt = step / tableSize;

    const auto& state = p->getDisplayState();
    auto position = state.position;
    const auto multiplier = p->getShownRatio();
    const auto offset = p->getShownPhaseOffset();
    const auto* table = p->getSineTable();
    const auto mode = p->getShownMode();

    // Floor, unlike a cast, also wraps negative phases into 0 to 1: -0.25 becomes 0.75.
    const auto fraction = [] (double x) { return x - std::floor (x); };
    const auto saw = [&] (double pos)
    {
        const auto t = fraction ((pos + offset) / tableSize);
        return 2.0 * t - 1.0 - polyblep::blep (t, dt);
    };

    auto* d = b.getWritePointer (0);

    for (int i = 0; i < numPoints; ++i)
    {
        double v = 0.0;

        switch (mode)
        {
            case Sine:
            {
                if (table == nullptr)
                    break;

                // The mask wraps both neighbours: u = 2047.5 mixes entries 2047 and 0 equally.
                const auto u = position + offset;
                const auto k = (int) std::floor (u);
                const auto f = u - (double) k;
                v = f * table[(k + 1) & SineLookupTable::mask] + (1.0 - f) * table[k & SineLookupTable::mask];
                break;
            }

            case Saw: v = saw (position); break;

            case Triangle:
            {
                // t = 0.25, 0.5 and 0.75 give 1, 0 and -1. The two blamp terms round the corners,
                // the first at 0.75 and the second at 0.25.
                const auto t = fraction ((position + offset) / tableSize);
                const auto t4 = 4.0 * t;
                const auto naive = t4 >= 3.0 ? t4 - 4.0 : (t4 > 1.0 ? 2.0 - t4 : t4);
                v = naive + 4.0 * dt * (polyblep::blamp (fraction (t + 0.25), dt) - polyblep::blamp (fraction (t + 0.75), dt));
                break;
            }

            // The sign of the saw decides: t = 0.25 gives -1, t = 0.75 gives 1.
            case Square: v = saw (position) >= 0.0 ? 1.0 : -1.0; break;

            case Noise:
            {
                auto r = noise.nextFloat();

                // The cap keeps the noise strictly below 1.
                if (r >= 1.0f)
                    r = 1.0f - std::ldexp (1.0f, -23);

                v = 2.0 * r - 1.0;
                break;
            }

            default: break;
        }

        d[i] = (float) v;
        // Position may run past the table, since each waveform wraps it when reading.
        position += multiplier * step;
    }
}

juce::Path OscillatorDisplayProvider::OscillatorDisplayObject::createPath (juce::Range<int>, juce::Range<float>,
                                                                          juce::Rectangle<float> targetBounds) const
{
    juce::Path path;
    auto* rb = getRingBuffer();

    if (rb == nullptr)
        return path;

    const auto& b = rb->getReadBuffer();
    const auto n = juce::jmin (numPoints, b.getNumSamples());

    path.startNewSubPath (0.0f, 0.0f);

    // Values are negated because y grows downwards on screen.
    if (b.getNumChannels() > 0)
        for (int i = 0; i < n; ++i)
            path.lineTo ((float) i, -b.getSample (0, i));

    path.lineTo ((float) (numPoints - 1), 0.0f);

    const auto bounds = path.getBounds();

    // A zero width or height would make the scale factor a division by zero.
    if (bounds.getWidth() > 0.0f && bounds.getHeight() > 0.0f)
        path.scaleToFit (targetBounds.getX(), targetBounds.getY(), targetBounds.getWidth(), targetBounds.getHeight(), false);

    return path;
}

} // namespace taiv
