/*
 * Keeps a row of slider values in a reference-counted buffer and reports changes to listeners.
 * Single values are read and written under the read side of dataLock with relaxed loads and
 * stores, while setNumSliders, setFromString and setFromVar build a new buffer aside and exchange
 * it through swapBuffer on the write side. With an undo manager, setValue wraps the change in a
 * SliderPackAction, which comes back to setValue for the actual write. Events leave through
 * internalUpdater once the data lock is released, and Listener turns them into callbacks.
 */
#include "data/SliderPackData.h"

#include "data/Base64Text.h"
#include "data/SafeFloat.h"
#include "data/RelaxedFloat.h"

#include <cstring>
#include <limits>

namespace taiv
{

using EventType = ComplexDataUIUpdaterBase::EventType;

namespace
{
float* samplesOf (const juce::VariantBuffer& b) noexcept
{
    // The sample memory itself: writing through the buffer's own write pointer
    // would also mark it not clear, a plain write that two writers race on.
    return const_cast<float*> (b.getReadPointer());
}
} // namespace

void SliderPackData::Listener::onComplexDataEvent (EventType t, const juce::var& value)
{
    // Null when no pack was set or the pack is gone; the callbacks still run then, so an
    // implementation has to check the pointer.
    auto* p = pack.get();

    switch (t)
    {
        case EventType::ContentEdit: sliderPackChanged (p, checkedInt (value, -1)); break;
        case EventType::ContentReplaced: sliderAmountChanged (p); break;
        case EventType::DisplayValue: displayedIndexChanged (p, checkedInt (value, -1)); break;
        case EventType::Idle: break;
    }
}

//==============================================================================
SliderPackData::SliderPackAction::SliderPackAction (SliderPackData* data, int i, float oldV, float newV,
                                                    juce::NotificationType n)
    : pack (data), index (i), oldValue (oldV), newValue (newV), notification (n)
{
}

bool SliderPackData::SliderPackAction::perform()
{
    if (auto* p = pack.get())
    {
        // The last argument is false so that setValue writes directly; true would create another
        // action from inside this one.
        p->setValue (index, newValue, notification, false);
        return true;
    }

    return false;
}

bool SliderPackData::SliderPackAction::undo()
{
    if (auto* p = pack.get())
    {
        p->setValue (index, oldValue, notification, false);
        return true;
    }

    return false;
}

//==============================================================================
SliderPackData::SliderPackData (PooledUIUpdater* updater)
    : SafeChangeBroadcaster (juce::String())
{
    // Made now so that editors and actions referring to the pack never allocate it later.
    masterReference.getSharedPointer (this);
    setNumSliders (16);

    if (updater != nullptr)
        setGlobalUIUpdater (updater);
}

SliderPackData::~SliderPackData()
{
    // From here on the weak references in listeners and undo actions read null, before any member
    // is destroyed.
    masterReference.clear();
}

juce::VariantBuffer::BufferPtr SliderPackData::makeBuffer (int numValues)
{
    juce::VariantBuffer::BufferPtr b (new juce::VariantBuffer (numValues));
    // The VariantBuffer constructor clears its samples, which flags the buffer as clear. Writes
    // through samplesOf leave that flag alone, so it is dropped here; otherwise clone and
    // toDebugString would treat the filled buffer as silence.
    b->buffer.setNotClear();
    return b;
}

juce::VariantBuffer::BufferPtr SliderPackData::getDataArray() const
{
    // The lock covers copying the pointer. The returned reference keeps this buffer alive after a
    // later swap, but the pack may by then be using another one.
    const ReadWriteSpinLock::ScopedReadLock sl (const_cast<ReadWriteSpinLock&> (dataLock));
    return dataBuffer;
}

int SliderPackData::getNumSliders() const
{
    const ReadWriteSpinLock::ScopedReadLock sl (const_cast<ReadWriteSpinLock&> (dataLock));
    return dataBuffer != nullptr ? dataBuffer->size : 0;
}

float SliderPackData::getValue (int index) const
{
    const ReadWriteSpinLock::ScopedReadLock sl (const_cast<ReadWriteSpinLock&> (dataLock));

    if (dataBuffer == nullptr || ! juce::isPositiveAndBelow (index, dataBuffer->size))
        return 0.0f;

    // Relaxed, because setValue may be storing to the same slider while it also holds the read
    // side.
    return loadRelaxed (samplesOf (*dataBuffer) + index);
}

void SliderPackData::setValue (int index, float value, juce::NotificationType n, bool useUndoManager)
{
    if (useUndoManager)
    {
        if (auto* um = getUndoManager())
        {
            // UndoManager runs the action straight away, which calls setValue again without undo,
            // so returning here avoids a second write and a second event. The old value has to be
            // read before that.
            um->perform (new SliderPackAction (this, index, getValue (index), value, n));
            return;
        }
    }

    value = sanitisedFloat (value);

    {
        // The read side is enough for a write: the lock guards which buffer is in use, and the
        // sample itself is stored atomically.
        const ReadWriteSpinLock::ScopedReadLock sl (dataLock);

        if (dataBuffer != nullptr && juce::isPositiveAndBelow (index, dataBuffer->size))
            storeRelaxed (samplesOf (*dataBuffer) + index, value);
    }

    // Sent after the lock is released, so a synchronous listener may replace the buffer, which
    // needs the write side.
    internalUpdater.sendEvent (EventType::ContentEdit, index, n, true);
}

void SliderPackData::setNumSliders (int numSliders)
{
    const auto current = getNumSliders();

    // Clamped before the comparison, so asking for 100000 sliders in a pack that already has 65536
    // changes nothing.
    numSliders = juce::jmin (numSliders, maxNumSliders);

    if (numSliders <= 0 || numSliders == current)
        return;

    auto newBuffer = makeBuffer (numSliders);
    auto* dst = samplesOf (*newBuffer);

    {
        const ReadWriteSpinLock::ScopedReadLock sl (dataLock);
        // The size is read again under the lock, since the buffer may have changed since
        // getNumSliders. Going from 4 to 6 sliders copies 4 values and gives indices 4 and 5 the
        // default; going from 6 to 4 drops the last two.
        const auto numToCopy = dataBuffer != nullptr ? juce::jmin (numSliders, dataBuffer->size) : 0;

        for (int i = 0; i < numToCopy; ++i)
            dst[i] = loadRelaxed (samplesOf (*dataBuffer) + i);

        for (int i = numToCopy; i < numSliders; ++i)
            dst[i] = defaultValue;
    }

    swapBuffer (newBuffer, true);
}

void SliderPackData::swapBuffer (juce::VariantBuffer::BufferPtr& otherBuffer, bool notify)
{
    {
        const ReadWriteSpinLock::ScopedWriteLock sl (dataLock);
        // Exchanging two pointers keeps the write side short. The old buffer passes to the caller,
        // so if this was its last reference it is freed outside the lock.
        std::swap (dataBuffer, otherBuffer);
    }

    if (notify)
        internalUpdater.sendEvent (EventType::ContentReplaced, {}, juce::sendNotificationSync, true);
}

juce::Array<float> SliderPackData::decodeValues (const juce::String& text)
{
    juce::MemoryBlock block;

    if (Base64Text::decode (text, block) != Base64Text::Result::ok)
        return {};

    // Integer division drops trailing bytes: 10 bytes give 2 values, and fewer than 4 give an
    // empty array.
    const auto n = (int) (block.getSize() / sizeof (float));
    juce::Array<float> values;
    values.ensureStorageAllocated (n);

    for (int i = 0; i < n; ++i)
    {
        float v;
        std::memcpy (&v, static_cast<const char*> (block.getData()) + i * (int) sizeof (float), sizeof (float));
        values.add (sanitisedFloat (juce::ByteOrder::swapIfBigEndian (v)));
    }

    return values;
}

bool SliderPackData::setFromString (const juce::String& text)
{
    // An empty text leaves the values as they are and succeeds as long as there are sliders.
    if (text.isEmpty())
        return getNumSliders() > 0;

    const auto values = decodeValues (text);

    if (values.isEmpty())
        return false;

    auto newBuffer = makeBuffer (values.size());
    std::memcpy (samplesOf (*newBuffer), values.begin(), sizeof (float) * (size_t) values.size());
    swapBuffer (newBuffer, true);

    return getNumSliders() > 0;
}

juce::String SliderPackData::getAsString() const
{
    juce::MemoryBlock block;

    {
        const ReadWriteSpinLock::ScopedReadLock sl (const_cast<ReadWriteSpinLock&> (dataLock));

        if (dataBuffer != nullptr && dataBuffer->size > 0)
        {
            // Size and values are taken under one lock, so they belong to the same buffer; 16
            // sliders make 64 bytes.
            block.setSize (sizeof (float) * (size_t) dataBuffer->size);
            auto* dst = static_cast<float*> (block.getData());

            for (int i = 0; i < dataBuffer->size; ++i)
                dst[i] = juce::ByteOrder::swapIfBigEndian (loadRelaxed (samplesOf (*dataBuffer) + i));
        }
    }

    return block.toBase64Encoding();
}

void SliderPackData::setFromVar (const juce::var& value)
{
    juce::VariantBuffer::BufferPtr newBuffer;

    if (auto* shared = juce::VariantBuffer::fromVar (value))
    {
        // Shared, not copied: later writes by the script show up in the pack, and setValue writes
        // into the script's buffer.
        newBuffer = shared;
    }
    else if (auto* list = value.getArray())
    {
        newBuffer = makeBuffer (list->size());

        for (int i = 0; i < list->size(); ++i)
            samplesOf (*newBuffer)[i] = sanitisedFloat (checkedFloat (list->getReference (i), 0.0f));
    }
    else
    {
        return;
    }

    swapBuffer (newBuffer, false);
}

void SliderPackData::setRange (double newMin, double newMax, double newStepSize)
{
    // A bound that is no finite number keeps the present one.
    constexpr auto top = std::numeric_limits<double>::max();
    minValue = checkedFloat<double> (newMin, minValue, -top, top);
    // Uses the minimum just set, so the range cannot turn around. From 0..1, a new minimum of 2
    // with a NaN maximum gives 2..2. Stored slider values are not clamped to the range.
    maxValue = juce::jmax (minValue, checkedFloat<double> (newMax, maxValue, -top, top));
    stepSize = checkedFloat<double> (newStepSize, stepSize, 0.0, top);
}

void SliderPackData::setDisplayedIndex (int index)
{
    // Stored before the event is posted, so a listener asking getDisplayedIndex finds the new
    // index.
    displayedIndex.store (index);
    internalUpdater.sendEvent (EventType::DisplayValue, index, juce::sendNotificationAsync);
}

} // namespace taiv
