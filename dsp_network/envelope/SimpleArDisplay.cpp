/*
 * Draws the attack-release graph by running a local simple_ar_state through one note, so the curve
 * comes from the same tick() as the audio and no playing voice is touched.
 */
#include "dsp_network/envelope/SimpleArNode.h"

namespace scriptnode::envelope::pimpl
{

bool simple_ar_base::PropertyObject::validateInt (const juce::Identifier& id, int& v) const
{
    const auto force = [&v] (int fixed)
    {
        // True reports that v was altered: 512 becomes 1024 and returns true, 1024 returns false.
        const bool changed = v != fixed;
        v = fixed;
        return changed;
    };

    if (id == taiv::SimpleRingBuffer::BufferLength)
        return force (numPoints);

    if (id == taiv::SimpleRingBuffer::NumChannels)
        return force (1);

    return false;
}

double simple_ar_base::PropertyObject::getDisplaySampleRate (float attackMs, float releaseMs) noexcept
{
    // With both times 0 the 0.1 keeps the divisor above zero, giving 5120 Hz.
    return 512.0 / ((double) (attackMs + releaseMs) * 0.001 + 0.1);
}

void simple_ar_base::PropertyObject::simulate (float attackMs, float releaseMs, float curve, float* dest, int numValues) noexcept
{
    simple_ar_state s;
    s.attackTime = attackMs;
    s.releaseTime = releaseMs;
    s.curve = curve;
    s.sampleRate = getDisplaySampleRate (attackMs, releaseMs);
    s.updateTimes();

    s.follower = 0.0;
    s.ramp = 0.0;
    s.target = 1.0f;
    // Without this, tick() would return the target at once and skip the attack.
    s.moving = true;
    s.active = false;

    int phase = 1;

    for (int i = 0; i < numValues; ++i)
    {
        dest[i] = s.tick();

        if (phase == 1)
        {
            // Settling within 0.0001 takes about twice the attack time, so 1000 ms each way needs
            // roughly 976 of the 1024 points.
            if (! s.moving)
                phase = 2;
        }
        else if (phase == 2)
        {
            s.target = 0.0f;
            s.moving = true;
            phase = 3;
        }
    }
}

void simple_ar_base::PropertyObject::transformReadBuffer (juce::AudioBuffer<float>& b)
{
    auto* model = getModel();

    if (model == nullptr || b.getNumChannels() < 1 || b.getNumSamples() < 1)
        return;

    simulate ((float) model->getShownValue (AttackIndex), (float) model->getShownValue (ReleaseIndex),
              (float) model->getShownValue (CurveIndex), b.getWritePointer (0), b.getNumSamples());
}

} // namespace scriptnode::envelope::pimpl
