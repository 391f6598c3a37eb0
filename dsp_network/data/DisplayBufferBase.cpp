/*
 * Writes a node's signal and modulation values into a display ring buffer that can be exchanged
 * while the node is processing. One atomic flag, busy, guards the exchange and the writes:
 * attaching waits for it, whereas the writing methods try once and drop their data if it is taken.
 * The last specs are kept so that a buffer attached after prepare is sized as well.
 */
#include "dsp_network/data/DisplayBufferBase.h"

namespace scriptnode::data
{

// Attaching an empty record gives up the writer role and waits for a running write before the
// buffer is let go.
display_buffer_base<true>::~display_buffer_base()
{
    attachExternalData (nullptr, -1);
}

void display_buffer_base<true>::attachExternalData (const snex::ExternalData& d, int index)
{
    data::base::attachExternalData (d, index);
    taiv::SimpleRingBuffer::Ptr newBuffer (dynamic_cast<taiv::SimpleRingBuffer*> (d.obj));
    taiv::SimpleRingBuffer::Ptr released;

    // Clears the role only if it is still held here, so another writer that took over stays
    // registered.
    if (rb != nullptr && rb->isCurrentWriter (this))
        rb->setCurrentWriter (nullptr);

    if (newBuffer != rb)
    {
        // Wait out a write in progress, so the old buffer is never written after
        // it is released; it is released outside the swap.
        while (busy.exchange (true, std::memory_order_acquire))
            taiv::ReadWriteSpinLock::pause();

        released = rb;
        rb = newBuffer;
        busy.store (false, std::memory_order_release);
    }

    if (rb == nullptr)
        return;

    rb->setCurrentWriter (this);
    // Only requests the display kind; setExternalDataKeepingRingBuffer creates the matching
    // property object after the attachment.
    registerPropertyObject (rb);

    // Only the buffer's side of a prepare: the node may be processing meanwhile.
    if (lastSpecs.sampleRate > 0.0)
        prepareRingBuffer (lastSpecs);
}

void display_buffer_base<true>::prepare (PrepareSpecs specs)
{
    lastSpecs = specs;
    numGathered = 0;
    prepareRingBuffer (specs);
}

void display_buffer_base<true>::prepareRingBuffer (const PrepareSpecs& specs)
{
    if (rb != nullptr)
    {
        int channels = specs.numChannels;
        int length = rb->getBufferLength();

        // The property object may adjust both numbers; without one they are used as they are.
        if (auto p = rb->getPropertyObject())
        {
            p->validateInt (taiv::SimpleRingBuffer::NumChannels, channels);
            p->validateInt (taiv::SimpleRingBuffer::BufferLength, length);
        }

        rb->resizeBuffer (channels, length, true);
        rb->setSamplerate (specs.sampleRate);
    }
}

void display_buffer_base<true>::registerPropertyObject (taiv::SimpleRingBuffer::Ptr& buffer)
{
    buffer->setRequestedClassIndex (taiv::ModPlotterPropertyObject::ClassIndex);
}

void display_buffer_base<true>::flushDisplayValues() noexcept
{
    if (numGathered == 0)
        return;

    const int n = numGathered;
    // Reset before the flag is tried, so gathering restarts at zero even if these values are
    // dropped.
    numGathered = 0;

    if (busy.exchange (true, std::memory_order_acquire))
        return;

    if (auto* b = rb.get())
        if (b->isActive() || b->isCurrentWriter (this))
        {
            // One gathered signal is shown on both channels.
            const float* channels[2] = { gathered, gathered };
            b->write (channels, 2, n);
        }

    busy.store (false, std::memory_order_release);
}

void display_buffer_base<true>::writeAudioToRingBuffer (const float* const* data, int numChannels, int numSamples) noexcept
{
    if (busy.exchange (true, std::memory_order_acquire))
        return;

    if (auto* b = rb.get())
        if (b->isActive())
            b->write (data, numChannels, numSamples);

    busy.store (false, std::memory_order_release);
}

void display_buffer_base<true>::clearRingBuffer() noexcept
{
    if (busy.exchange (true, std::memory_order_acquire))
        return;

    if (auto* b = rb.get())
        b->clear();

    busy.store (false, std::memory_order_release);
}

double display_buffer_base<true>::getRingBufferSampleRate() noexcept
{
    // Zero means either no buffer or one being exchanged, so callers must not divide by it
    // unchecked.
    if (busy.exchange (true, std::memory_order_acquire))
        return 0.0;

    const double r = rb != nullptr ? rb->getSamplerate() : 0.0;
    busy.store (false, std::memory_order_release);
    return r;
}

void display_buffer_base<true>::writeBlock (double value, int numSamples) noexcept
{
    // Puts earlier gathered values ahead of this block. It must precede taking the flag, which is
    // not recursive: inside, the flush would find it taken and drop them.
    flushDisplayValues();

    if (busy.exchange (true, std::memory_order_acquire))
        return;

    if (auto* b = rb.get())
        if (b->isActive() || b->isCurrentWriter (this))
            b->writeValue (value, numSamples);

    busy.store (false, std::memory_order_release);
}

} // namespace scriptnode::data
