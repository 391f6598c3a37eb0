/*
 * Passes preview buffers from the message thread to the audio thread through one atomic pointer,
 * pending, and mixes the current one into the output. play and stop exchange that pointer, and
 * render empties it before mixing. Ownership stays in owned throughout: the audio thread only sets
 * a preview's finished flag, and releaseFinished later erases the flagged entries.
 */
#include "core/audio/PreviewPlayer.h"

#include <algorithm>
#include <cmath>

namespace taiv
{

// Frees unfinished previews too, so no block may still be running.
PreviewPlayer::~PreviewPlayer() = default;

void PreviewPlayer::play (const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    if (buffer.getNumChannels() == 0 || buffer.getNumSamples() == 0)
    {
        stop();
        return;
    }

    auto p = std::make_unique<Preview>();
    p->data.makeCopyOf (buffer, true);
    p->sampleRate = sampleRate > 0.0 ? sampleRate : 0.0;

    // The release publishes the copied samples to the audio thread's acquire.
    auto* previous = pending.exchange (p.get(), std::memory_order_acq_rel);

    // Replaced before any block took it: the audio thread never saw it.
    if (previous != nullptr && previous != &stopRequest)
        previous->finished.store (true, std::memory_order_relaxed);

    // Moving the unique_ptr leaves the Preview at its address, so the pointer already published
    // stays valid even when the vector grows.
    owned.push_back (std::move (p));
    releaseFinished();
}

void PreviewPlayer::stop()
{
    // stopRequest serves only as an address to compare with; it is not in owned and is never
    // marked finished.
    auto* previous = pending.exchange (&stopRequest, std::memory_order_acq_rel);

    if (previous != nullptr && previous != &stopRequest)
        previous->finished.store (true, std::memory_order_relaxed);

    // Shown as stopped at once, also while no block runs to take the request.
    index.store (-1, std::memory_order_relaxed);
    releaseFinished();
}

void PreviewPlayer::releaseFinished()
{
    // The acquire pairs with the release in retireCurrent, so the audio thread's last reads come
    // before the free.
    owned.erase (std::remove_if (owned.begin(), owned.end(),
                                 [] (const std::unique_ptr<Preview>& p) { return p->finished.load (std::memory_order_acquire); }),
                 owned.end());
}

void PreviewPlayer::retireCurrent() noexcept
{
    // After this store the audio thread never touches the buffer again.
    if (current != nullptr)
        current->finished.store (true, std::memory_order_release);

    current = nullptr;
}

void PreviewPlayer::render (juce::AudioBuffer<float>& output, double outputRate) noexcept
{
    // The cheap load spares blocks without a hand-over the exchange.
    if (pending.load (std::memory_order_relaxed) != nullptr)
    {
        if (auto* next = pending.exchange (nullptr, std::memory_order_acquire))
        {
            // A stop request and a replacement both end the old preview here.
            retireCurrent();

            if (next != &stopRequest)
            {
                current = next;
                position = 0.0;
                index.store (0, std::memory_order_relaxed);
            }
            else
            {
                index.store (-1, std::memory_order_relaxed);
            }
        }
    }

    if (current == nullptr)
        return;

    const auto& data = current->data;
    const int length = data.getNumSamples();
    const int numIn = data.getNumChannels();
    const int numOut = juce::jmin (2, output.getNumChannels());
    const int numSamples = output.getNumSamples();
    // Source samples per output sample: 22050 Hz into 44100 Hz gives 0.5. An unknown rate on
    // either side gives 1.
    const double step = current->sampleRate > 0.0 && outputRate > 0.0 ? current->sampleRate / outputRate : 1.0;

    auto sourceOf = [numIn] (int outChannel) { return numIn == 1 ? 0 : outChannel; };

    // After a change of output rate the position can be fractional; interpolation then continues
    // even at step 1.
    if (step == 1.0 && position == std::floor (position))
    {
        // The same rate: a plain copy of the next samples.
        const int start = (int) position;
        const int count = juce::jmin (numSamples, length - start);

        for (int c = 0; c < numOut; ++c)
            if (sourceOf (c) < numIn)
                output.addFrom (c, 0, data, sourceOf (c), start, count);

        position += (double) count;
    }
    else
    {
        float* out[2] = { numOut > 0 ? output.getWritePointer (0) : nullptr, numOut > 1 ? output.getWritePointer (1) : nullptr };

        for (int i = 0; i < numSamples; ++i)
        {
            const int i0 = (int) position;

            if (i0 >= length)
                break;

            const float frac = (float) (position - (double) i0);

            for (int c = 0; c < numOut; ++c)
            {
                if (sourceOf (c) >= numIn)
                    continue;

                const auto* x = data.getReadPointer (sourceOf (c));
                const float s0 = x[i0];
                // Beyond the last sample the line runs to zero: position 9.5 of 10 samples gives
                // half the last one.
                const float s1 = i0 + 1 < length ? x[i0 + 1] : 0.0f;
                out[c][i] += s0 + frac * (s1 - s0);
            }

            position += step;
        }
    }

    if (position >= (double) length)
    {
        retireCurrent();
        index.store (-1, std::memory_order_relaxed);
    }
    else
    {
        index.store ((int) position, std::memory_order_relaxed);
    }
}

} // namespace taiv
