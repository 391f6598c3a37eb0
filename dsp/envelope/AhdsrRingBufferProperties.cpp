/*
 * Pins a ring buffer to one channel of nine samples, refills its display copy from the envelope
 * model, and turns that copy into a drawable outline. The outline is built from the buffer's read
 * copy and not from the model, so it shows the values as they were last written there.
 */
#include "dsp/envelope/AhdsrRingBufferProperties.h"

#include <cmath>

namespace scriptnode::envelope::pimpl
{

// Returns true only if the value had to change: a requested length of 512 becomes 9 and gives
// true, while 9 gives false.
bool ahdsr_base::AhdsrRingBufferProperties::validateInt (const juce::Identifier& id, int& v) const
{
    const auto force = [&v] (int fixed)
    {
        const bool changed = v != fixed;
        v = fixed;
        return changed;
    };

    if (id == taiv::SimpleRingBuffer::BufferLength)
        return force (numValues);

    if (id == taiv::SimpleRingBuffer::NumChannels)
        return force (1);

    return false;
}

void ahdsr_base::AhdsrRingBufferProperties::transformReadBuffer (juce::AudioBuffer<float>& b)
{
    auto* model = getModel();

    if (model == nullptr || b.getNumChannels() < 1 || b.getNumSamples() < numValues)
        return;

    // Writing through the pointer marks the copy as holding data.
    auto* d = b.getWritePointer (0);

    for (int i = 0; i < numValues; ++i)
        d[i] = model->getGraphValue (i);
}

juce::Path ahdsr_base::AhdsrRingBufferProperties::createPath (juce::Range<int>, juce::Range<float>,
                                                              juce::Rectangle<float> targetBounds) const
{
    juce::Path p;
    auto* rb = getRingBuffer();

    if (rb == nullptr || rb->getReadBuffer().getNumSamples() != numValues || rb->getReadBuffer().getNumChannels() < 1)
        return p;

    const auto* e = rb->getReadBuffer().getReadPointer (0);
    const auto w = targetBounds.getWidth();
    const auto h = targetBounds.getHeight();

    // Attack, hold and release get up to one unit each for times up to 20 seconds. With w = 106, a
    // unit is 20 pixels.
    const auto unit = (w - 6.0f) * 0.2f;
    const auto ih = h - 6.0f;

    // 0 at 0 dB, 1 at -100 dB; the peak sits at the higher of the two levels.
    const auto levelTerm = [] (float db) { return std::pow (1.0f - (db + 100.0f) / 100.0f, 0.4f); };
    const auto a1 = levelTerm (e[1]);
    const auto s1 = levelTerm (e[4]);
    const auto py = juce::jmin (a1, s1) * ih;

    // 20 seconds take one unit.
    const auto timeTerm = [] (float ms) { return std::pow (ms / 20000.0f, 0.2f); };
    // The fifth root widens short times: 625 ms is 1/32 of the range but takes half a unit.
    const auto pa = timeTerm (e[0]);
    const auto ph = timeTerm (e[2]);
    const auto pd = timeTerm (e[3]);
    const auto pr = timeTerm (e[5]);

    // A lone point fixes the top left of the bounds.
    p.startNewSubPath (3.0f, 3.0f);
    p.startNewSubPath (3.0f, h - 3.0f);

    const auto ax = pa * unit + 3.0f;
    // e[6] bends the attack: 0 pulls the control point to peak height, 1 to the floor, and 0.5
    // gives a straight line.
    p.quadraticTo ((ax + 3.0f) / 2.0f, (ih - py) * e[6] + py + 3.0f, ax, py + 3.0f);

    const auto hx = ax + ph * unit;
    p.lineTo (hx, py + 3.0f);

    const auto sustainStart = 0.8f * (w - 6.0f);
    const auto sy = ih * s1 + 3.0f;
    // Decay is stretched fourfold, then capped at the sustain's end. With w = 106 and attack, hold
    // and decay at 625 ms, hx is 23 and dx is 63.
    const auto dx = juce::jmin (sustainStart, hx + 4.0f * pd * unit);
    p.quadraticTo (hx, sy, dx, sy);

    p.lineTo (sustainStart, sy);
    p.quadraticTo (sustainStart, h - 3.0f, sustainStart + pr * unit, h - 3.0f);

    p.setUsingNonZeroWinding (true);
    return p;
}

} // namespace scriptnode::envelope::pimpl
