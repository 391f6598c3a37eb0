#include "data/SimpleRingBuffer.h"
#include "core/valuetree/NumericProperty.h"

#include <cstring>
#include <map>
#include <optional>

namespace taiv
{

const juce::Identifier SimpleRingBuffer::BufferLength ("BufferLength");
const juce::Identifier SimpleRingBuffer::NumChannels ("NumChannels");

namespace
{
using EventType = ComplexDataUIUpdaterBase::EventType;

/** Zero and subnormal numbers become +0, infinities and NaN 0. */
inline float sanitised (float v) noexcept
{
    juce::uint32 bits;
    std::memcpy (&bits, &v, sizeof (bits));
    const auto exponent = bits & 0x7f800000u;
    return (exponent == 0 || exponent == 0x7f800000u) ? 0.0f : v;
}

// From this size on a store waits for someone to look, and its zeros come from
// the system's zeroed pages: a plotter's 65536 samples, often never shown nor
// written, then cost nothing. Smaller shapes would waste most of a page each.
constexpr std::size_t largeStoreBytes = 64 * 1024;

/** Takes the writing flag for a reader or a clear, waiting out a running write
    (writers only ever hold it for one copy and never wait themselves). */
struct ScopedWritingFlag
{
    explicit ScopedWritingFlag (std::atomic<bool>& f) noexcept : flag (f)
    {
        while (flag.exchange (true, std::memory_order_acquire))
            ReadWriteSpinLock::pause();
    }

    ~ScopedWritingFlag() noexcept { flag.store (false, std::memory_order_release); }

    std::atomic<bool>& flag;
};

bool rangeRule (int& v, int low, int high)
{
    const auto clamped = juce::jlimit (low, high, v);
    const bool ok = clamped == v;
    v = clamped;
    return ok;
}

/** Forcing rules report a change: true when the value had to be set. */
bool forceRule (int& v, int forced)
{
    const bool changed = v != forced;
    v = forced;
    return changed;
}
} // namespace

//==============================================================================
bool SimpleRingBuffer::PropertyObject::validateInt (const juce::Identifier& id, int& v) const
{
    if (id == BufferLength)
        return rangeRule (v, 512, 65536);

    if (id == NumChannels)
        return rangeRule (v, 1, 2);

    return false;
}

SimpleRingBuffer* SimpleRingBuffer::PropertyObject::getRingBuffer() const
{
    return dynamic_cast<SimpleRingBuffer*> (buffer.get());
}

juce::var SimpleRingBuffer::PropertyObject::getProperty (const juce::Identifier& id) const
{
    if (auto* b = getRingBuffer())
    {
        if (id == BufferLength)
            return b->getBufferLength();

        if (id == NumChannels)
            return b->getNumChannels();
    }

    return {};
}

void SimpleRingBuffer::PropertyObject::setProperty (const juce::Identifier& id, const juce::var& newValue)
{
    properties.set (id, newValue);

    if (auto* b = getRingBuffer())
    {
        const int v = checkedInt (newValue, 0);

        if (id == BufferLength && v > 0)
            b->resizeBuffer (b->getNumChannels(), v, true);
        else if (id == NumChannels && v > 0)
            b->resizeBuffer (v, b->getBufferLength(), true);
    }
}

juce::Array<juce::Identifier> SimpleRingBuffer::PropertyObject::getPropertyIds() const
{
    return { BufferLength, NumChannels };
}

juce::Path SimpleRingBuffer::PropertyObject::createPath (juce::Range<int> sampleRange, juce::Range<float> valueRange,
                                                          juce::Rectangle<float> targetBounds) const
{
    juce::Path p;
    auto* b = getRingBuffer();

    if (b == nullptr)
        return p;

    const auto& rb = b->getReadBuffer();

    if (rb.getNumChannels() == 0 || rb.getNumSamples() == 0)
        return p;

    const int start = sampleRange.getStart();
    const int n = juce::jmin (sampleRange.getLength(), rb.getNumSamples() - start);
    const int width = juce::jmax (1, (int) targetBounds.getWidth());
    const int samplesPerPixel = juce::jmax (1, juce::roundToInt ((double) n / width));
    const float low = valueRange.getStart(), high = valueRange.getEnd();
    const float* data = rb.getReadPointer (0);

    const float y0 = high - (high - low) * sanitised (data[0]);
    p.startNewSubPath (0.0f, low);
    p.startNewSubPath (0.0f, high);
    p.startNewSubPath (0.0f, y0);

    for (int i = start; i < n; i += samplesPerPixel)
    {
        const int num = juce::jmin (samplesPerPixel, n - i);
        const auto r = juce::FloatVectorOperations::findMinAndMax (data + i, num);
        const float peak = sanitised (std::abs (r.getStart()) > std::abs (r.getEnd()) ? r.getStart() : r.getEnd());
        p.lineTo ((float) i, high - juce::jlimit (low, high, peak));
    }

    p.lineTo ((float) n, y0);

    const auto bounds = p.getBounds();

    if (bounds.getWidth() > 0.0f && bounds.getHeight() > 0.0f)
        p.applyTransform (juce::AffineTransform::fromTargetPoints (bounds.getTopLeft(), targetBounds.getTopLeft(),
                                                                   bounds.getTopRight(), targetBounds.getTopRight(),
                                                                   bounds.getBottomLeft(), targetBounds.getBottomLeft()));

    return p;
}

//==============================================================================
void ModPlotterPropertyObject::transformReadBuffer (juce::AudioBuffer<float>& b)
{
    if (! transformFunction || b.getNumChannels() == 0)
        return;

    b.setNotClear();
    transformFunction (b.getWritePointer (0), b.getNumSamples());
}

bool ModPlotterPropertyObject::validateInt (const juce::Identifier& id, int& v) const
{
    if (id == SimpleRingBuffer::BufferLength)
        return forceRule (v, 65536);

    if (id == SimpleRingBuffer::NumChannels)
        return forceRule (v, 1);

    return false;
}

bool SizeRulePropertyObject::hasRules (int classIndex)
{
    switch (classIndex)
    {
        case 2001: case 2002: case 3001: case 3002: case 3003: case 9000: return true;
        default: return false;
    }
}

bool SizeRulePropertyObject::validateInt (const juce::Identifier& id, int& v) const
{
    const bool length = id == SimpleRingBuffer::BufferLength;
    const bool channels = id == SimpleRingBuffer::NumChannels;

    if (! length && ! channels)
        return index == 9000;

    switch (index)
    {
        case 2001: return length ? forceRule (v, 1024) : forceRule (v, 1);
        case 2002: return length ? forceRule (v, 9) : forceRule (v, 1);
        case 3001:
        {
            if (channels)
                return forceRule (v, 1);

            const int before = v;
            v = juce::nextPowerOfTwo (juce::jlimit (1024, 32768, v));
            return v != before;
        }
        case 3002: return length ? rangeRule (v, 128, 65536) : rangeRule (v, 1, 2);
        case 3003: return length ? rangeRule (v, 512, 32768) : forceRule (v, 2);
        case 9000: return length ? forceRule (v, 256) : forceRule (v, 1);
        default: return PropertyObject::validateInt (id, v);
    }
}

//==============================================================================
SimpleRingBuffer::SimpleRingBuffer()
{
    // The buffer is its own first listener: it refreshes its read buffer before
    // any display hears of an event.
    internalUpdater.addEventListener (this);
    setPropertyObject (new PropertyObject());
}

SimpleRingBuffer::~SimpleRingBuffer()
{
    internalUpdater.removeEventListener (this);
}

void SimpleRingBuffer::setCurrentWriter (WriterBase* w)
{
    currentWriter = w;
    currentWriterId.store (w, std::memory_order_release);
}

void SimpleRingBuffer::onComplexDataEvent (EventType t, const juce::var&)
{
    // Without a store nobody looks: only the count is taken, as a read would.
    if (! holdsStore())
    {
        if (t != EventType::ContentReplaced)
            numAvailable.exchange (0);

        return;
    }

    if (t == EventType::ContentReplaced)
    {
        // Told later on the message thread after a resize elsewhere: a resize
        // that holds the store now shapes the copy itself.
        ReadWriteSpinLock::ScopedTryReadLock sl (dataLock);

        if (! sl.ok())
            return;

        readBuffer.setSize (internalBuffer.getNumChannels(), internalBuffer.getNumSamples());

        if (! readBuffer.hasBeenCleared())
            readBuffer.clear();

        return;
    }

    readStore (readBuffer);

    if (properties != nullptr && getReferenceCount() > 1)
        properties->transformReadBuffer (readBuffer);
}

void SimpleRingBuffer::ZeroedChannels::allocate (juce::AudioBuffer<float>& view, int numChannels, int numSamples)
{
    const auto numValues = (std::size_t) juce::jmax (0, numChannels) * (std::size_t) juce::jmax (0, numSamples);
    std::unique_ptr<platform::ZeroedTable<float>> newPages;
    juce::HeapBlock<float> newHeap;
    juce::AudioBuffer<float> newView;

    // Everything is allocated before anything is replaced: when memory runs
    // out, the buffer keeps the store it had.
    if (numValues > 0)
    {
        float* values = nullptr;

        if (numValues * sizeof (float) >= largeStoreBytes)
        {
            newPages = std::make_unique<platform::ZeroedTable<float>> (numValues);
            values = newPages->data();
        }
        else
        {
            newHeap.calloc (numValues);

            if (newHeap == nullptr)
                throw std::bad_alloc();

            values = newHeap.get();
        }

        juce::HeapBlock<float*> channels ((size_t) numChannels);

        for (int c = 0; c < numChannels; ++c)
            channels[c] = values + (std::size_t) c * (std::size_t) numSamples;

        newView.setDataToReferTo (channels.get(), numChannels, numSamples);
    }

    view = std::move (newView);
    pages = std::move (newPages);
    std::swap (heap, newHeap);
}

void SimpleRingBuffer::allocateStore (int numChannels, int numSamples)
{
    // A cleared buffer allocates zeroed memory and stays marked clear.
    juce::AudioBuffer<float> zeros;
    zeros.clear();
    zeros.setSize (numChannels, numSamples);

    storeMemory.allocate (internalBuffer, numChannels, numSamples);
    readBuffer = std::move (zeros);
    storeIsClear = true;
}

bool SimpleRingBuffer::defersStore (int numChannels, int numSamples) noexcept
{
    return (std::size_t) juce::jmax (0, numChannels) * (std::size_t) juce::jmax (0, numSamples) * sizeof (float)
           >= largeStoreBytes;
}

void SimpleRingBuffer::materialise()
{
    // A store that is there is only kept from now on: no lock, so a look under
    // the data lock's read side is safe. Looked at only while still held: a
    // resize that gave the store back meanwhile leaves this to the lock below.
    for (auto state = storeState.load(); (state & storeHeld) != 0;)
        if ((state & lookedAt) != 0 || storeState.compare_exchange_weak (state, state | lookedAt))
            return;

    std::optional<ReadWriteSpinLock::ScopedWriteLock> sl;

    if (dataLock.isEnabled())
        sl.emplace (dataLock);

    // Another thread may have materialised it while this one waited.
    if (! holdsStore())
        allocateStore (shapeChannels, shapeLength);

    storeState.store (storeHeld | lookedAt);
}

const juce::AudioBuffer<float>& SimpleRingBuffer::getReadBuffer() const
{
    // Materialising changes no value anyone has seen: the shape stays.
    const_cast<SimpleRingBuffer*> (this)->materialise();
    return readBuffer;
}

const juce::AudioBuffer<float>& SimpleRingBuffer::getWriteBuffer() const
{
    const_cast<SimpleRingBuffer*> (this)->materialise();
    return internalBuffer;
}

juce::AudioBuffer<float>& SimpleRingBuffer::getReadBuffer()
{
    materialise();
    return readBuffer;
}

void SimpleRingBuffer::write (const float* const* data, int numChannels, int numSamples) noexcept
{
    ReadWriteSpinLock::ScopedTryReadLock sl (dataLock);

    if (! sl.ok() || shapeLength == 0 || isBeingWritten.exchange (true, std::memory_order_acquire))
        return;

    writeLocked (data, numChannels, numSamples);
    isBeingWritten.store (false, std::memory_order_release);
    internalUpdater.postDisplayValue ((float) numAvailable.load (std::memory_order_relaxed));
}

void SimpleRingBuffer::writeLocked (const float* const* data, int numChannels, int numSamples) noexcept
{
    if (numSamples <= 0)
        return;

    int offset = 0;
    int toWrite = numSamples;
    int w = writeIndex.load (std::memory_order_relaxed);

    // Only the last `length` samples of a longer block can survive: skip the rest.
    if (toWrite > shapeLength)
    {
        offset = toWrite - shapeLength;
        w = (w + offset) % shapeLength;
        toWrite = shapeLength;
    }

    const int first = juce::jmin (shapeLength - w, toWrite);
    const int rest = toWrite - first;

    if (holdsStore())
    {
        const int channels = juce::jmin (numChannels, shapeChannels);

        for (int c = 0; c < channels; ++c)
        {
            auto* dst = internalBuffer.getWritePointer (c);
            std::memcpy (dst + w, data[c] + offset, sizeof (float) * (size_t) first);

            if (rest > 0)
                std::memcpy (dst, data[c] + offset + first, sizeof (float) * (size_t) rest);
        }

        storeIsClear = storeIsClear && channels == 0;
    }

    writeIndex.store (rest > 0 ? rest : (w + first == shapeLength ? 0 : w + first), std::memory_order_relaxed);
    numAvailable.fetch_add (numSamples, std::memory_order_relaxed);
}

void SimpleRingBuffer::fillLocked (float value, int numSamples) noexcept
{
    const int count = juce::jmin (numSamples, shapeLength);
    const int w = writeIndex.load (std::memory_order_relaxed);
    const int first = juce::jmin (shapeLength - w, count);
    const int rest = count - first;

    if (holdsStore())
    {
        for (int c = 0; c < shapeChannels; ++c)
        {
            auto* dst = internalBuffer.getWritePointer (c);
            juce::FloatVectorOperations::fill (dst + w, value, first);

            if (rest > 0)
                juce::FloatVectorOperations::fill (dst, value, rest);
        }

        storeIsClear = storeIsClear && (count == 0 || shapeChannels == 0);
    }

    writeIndex.store (rest > 0 ? rest : (w + first == shapeLength ? 0 : w + first), std::memory_order_relaxed);
    numAvailable.fetch_add (numSamples, std::memory_order_relaxed);
}

void SimpleRingBuffer::writeValue (double value, int numSamples) noexcept
{
    ReadWriteSpinLock::ScopedTryReadLock sl (dataLock);

    if (! sl.ok() || shapeLength == 0 || numSamples < 0
        || isBeingWritten.exchange (true, std::memory_order_acquire))
        return;

    if (numSamples == 1)
    {
        const int w = writeIndex.load (std::memory_order_relaxed);

        if (holdsStore())
        {
            for (int c = 0; c < shapeChannels; ++c)
                internalBuffer.getWritePointer (c)[w] = (float) value;

            storeIsClear = storeIsClear && shapeChannels == 0;
        }

        writeIndex.store (w + 1 == shapeLength ? 0 : w + 1, std::memory_order_relaxed);
        const int available = numAvailable.fetch_add (1, std::memory_order_relaxed) + 1;
        isBeingWritten.store (false, std::memory_order_release);

        if (updateCounter++ >= 1024)
        {
            internalUpdater.postDisplayValue ((float) available);
            updateCounter = 0;
        }

        return;
    }

    fillLocked ((float) value, numSamples);
    isBeingWritten.store (false, std::memory_order_release);
    internalUpdater.postDisplayValue ((float) numAvailable.load (std::memory_order_relaxed));
}

void SimpleRingBuffer::writeFromBuffer (const juce::AudioBuffer<float>& b, int startSample) noexcept
{
    const float* pointers[2] = {};
    const int numChannels = juce::jmin (2, b.getNumChannels());
    const int numSamples = b.getNumSamples() - startSample;

    if (startSample < 0 || numSamples <= 0)
        return;

    for (int c = 0; c < numChannels; ++c)
        pointers[c] = b.getReadPointer (c, startSample);

    write (pointers, numChannels, numSamples);
}

int SimpleRingBuffer::read (juce::AudioBuffer<float>& target)
{
    materialise();
    return readStore (target);
}

int SimpleRingBuffer::readStore (juce::AudioBuffer<float>& target)
{
    ReadWriteSpinLock::ScopedTryReadLock sl (dataLock);

    if (! sl.ok())
        return 0;

    // Holding the writing flag for the copy: writes that meet it are dropped
    // instead of tearing the copy, and a write in progress is waited out.
    const ScopedWritingFlag copying (isBeingWritten);

    // Nothing written since the store was cleared and the target holds zeros:
    // the copy would change nothing (as after every resize) and would touch
    // store pages that nothing has written.
    if (storeIsClear && target.hasBeenCleared())
        return numAvailable.exchange (0);

    const int n = juce::jmin (internalBuffer.getNumSamples(), target.getNumSamples());
    const int channels = juce::jmin (internalBuffer.getNumChannels(), target.getNumChannels());
    const int w = juce::jmin (writeIndex.load (std::memory_order_relaxed), n);

    for (int c = 0; c < channels; ++c)
    {
        const auto* src = internalBuffer.getReadPointer (c);
        auto* dst = target.getWritePointer (c);

        if (n >= 4096)
        {
            std::memcpy (dst, src + w, sizeof (float) * (size_t) (n - w));
            std::memcpy (dst + (n - w), src, sizeof (float) * (size_t) w);
        }
        else
        {
            std::memcpy (dst, src, sizeof (float) * (size_t) n);
        }

        for (int i = 0; i < n; ++i)
            dst[i] = sanitised (dst[i]);
    }

    return numAvailable.exchange (0);
}

void SimpleRingBuffer::clear()
{
    ReadWriteSpinLock::ScopedTryReadLock sl (dataLock);

    if (! sl.ok())
        return;

    const ScopedWritingFlag clearing (isBeingWritten);

    if (holdsStore() && ! storeIsClear)
    {
        for (int c = 0; c < internalBuffer.getNumChannels(); ++c)
            juce::FloatVectorOperations::clear (internalBuffer.getWritePointer (c), internalBuffer.getNumSamples());

        storeIsClear = true;
    }

    numAvailable.store (0);
    writeIndex.store (0);
    updateCounter = 0;
}

void SimpleRingBuffer::resizeBuffer (int numChannels, int numSamples, bool acquireWriteLock)
{
    if (properties != nullptr)
    {
        properties->validateInt (BufferLength, numSamples);
        properties->validateInt (NumChannels, numChannels);
    }

    numChannels = juce::jmax (0, numChannels);
    numSamples = juce::jmax (0, numSamples);

    if (numChannels == shapeChannels && numSamples == shapeLength)
        return;

    {
        std::optional<ReadWriteSpinLock::ScopedWriteLock> sl;

        if (acquireWriteLock && dataLock.isEnabled())
            sl.emplace (dataLock);

        // A buffer someone has looked at keeps its store, at the new shape. A
        // look meanwhile (only a held store can be looked at outside the lock)
        // makes the word differ from what was read: then the store is made.
        const bool deferred = defersStore (numChannels, numSamples);

        for (auto state = storeState.load();;)
        {
            const bool withStore = (state & lookedAt) != 0 || ! deferred;

            if (withStore)
                allocateStore (numChannels, numSamples);
            else
                allocateStore (0, 0);

            if (storeState.compare_exchange_strong (state, (state & lookedAt) | (withStore ? storeHeld : 0)))
                break;
        }

        shapeChannels = numChannels;
        shapeLength = numSamples;

        numAvailable.store (0);
        writeIndex.store (0);
        updateCounter = 0;

        if (! resizeEventGuard)
        {
            // Displays are components: a resize elsewhere reaches them by the
            // hub's pooled timer, which takes no lock and never allocates here.
            // With none, the listeners hear at once where the resize ran, as a
            // network built off the message thread needs: its data slots must
            // not be told on the message thread while it is still being built.
            const bool byTimer = ! juce::MessageManager::existsAndIsLockedByCurrentThread()
                              && internalUpdater.hasComponentsToTellByTimer();
            const auto n = byTimer ? juce::sendNotificationAsync : juce::sendNotificationSync;
            const juce::ScopedValueSetter<bool> svs (resizeEventGuard, true);
            internalUpdater.sendEvent (EventType::ContentReplaced, {}, n, true);
        }
    }
}

void SimpleRingBuffer::setPropertyObject (PropertyObject* newObject)
{
    properties = newObject;

    if (properties == nullptr)
        return;

    properties->setRingBuffer (this);

    int c = getNumChannels();
    int n = getBufferLength();

    if (properties->validateInt (NumChannels, c) || properties->validateInt (BufferLength, n))
        resizeBuffer (c, n, true);

    internalUpdater.postDisplayValue (0.0f);
    clear();
}

namespace
{
struct PropertyObjectRegistry
{
    juce::CriticalSection lock;
    std::map<int, SimpleRingBuffer::PropertyObjectCreator> creators;
};

PropertyObjectRegistry& getPropertyObjectRegistry()
{
    static PropertyObjectRegistry r;
    return r;
}
} // namespace

void SimpleRingBuffer::registerPropertyObjectType (int classIndex, PropertyObjectCreator creator)
{
    auto& r = getPropertyObjectRegistry();
    const juce::ScopedLock sl (r.lock);
    r.creators[classIndex] = creator;
}

SimpleRingBuffer::PropertyObject* SimpleRingBuffer::createPropertyObject (int classIndex, WriterBase* writer)
{
    if (writer != nullptr)
        if (auto* own = writer->createPropertyObjectFor (classIndex))
            return own;

    {
        auto& r = getPropertyObjectRegistry();
        const juce::ScopedLock sl (r.lock);
        auto it = r.creators.find (classIndex);

        if (it != r.creators.end() && it->second != nullptr)
            return it->second (writer);
    }

    if (classIndex == ModPlotterPropertyObject::ClassIndex)
        return new ModPlotterPropertyObject (writer);

    if (SizeRulePropertyObject::hasRules (classIndex))
        return new SizeRulePropertyObject (classIndex, writer);

    return new PropertyObject (writer);
}

bool SimpleRingBuffer::isPropertyObjectTypeRegistered (int classIndex)
{
    auto& r = getPropertyObjectRegistry();
    const juce::ScopedLock sl (r.lock);
    auto it = r.creators.find (classIndex);
    return it != r.creators.end() && it->second != nullptr;
}

namespace
{
// A size-rule object made before its class was registered: shape only, no display.
bool isReplaceableStandIn (const SimpleRingBuffer::PropertyObject* p)
{
    return dynamic_cast<const SizeRulePropertyObject*> (p) != nullptr
           && SimpleRingBuffer::isPropertyObjectTypeRegistered (p->getClassIndex());
}
} // namespace

void SimpleRingBuffer::createPropertyObjectForType()
{
    if (properties == nullptr || properties->getClassIndex() != requestedClassIndex || isReplaceableStandIn (properties.get()))
        setPropertyObject (createPropertyObject (requestedClassIndex, currentWriter.get()));
}

void SimpleRingBuffer::replaceStandInPropertyObject()
{
    if (isReplaceableStandIn (properties.get()))
        setPropertyObject (createPropertyObject (properties->getClassIndex(), currentWriter.get()));
}

} // namespace taiv
