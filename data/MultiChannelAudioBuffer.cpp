/*
 * Loads sample audio from reference text, keeps it with its ranges, and swaps it into place while
 * other threads may be reading. Setting a text either asks a data provider for one decoded file or
 * has a multi-sample provider, made through a registry shared by the process, parse a list of
 * zones. New content is prepared without the data lock, swapped in under its write side, and
 * announced only after release; the old content is freed last. The reference text and the used
 * range also sit behind a small spin lock, which is taken inside the data lock wherever both are
 * held.
 */
#include "data/MultiChannelAudioBuffer.h"
#include "core/audio/AudioFormats.h"

#include "core/platform/Platform.h"
#include "data/AudioFileLength.h"

#include <atomic>
#include <limits>
#include <thread>

namespace taiv
{

using EventType = ComplexDataUIUpdaterBase::EventType;

//==============================================================================
/** The one registry of multi-sample providers of the process: made by the first
    buffer, deleted with the last. Its creation, count and deletion are guarded by
    one global spin lock. */
struct MultiChannelAudioBuffer::ProviderRegistry
{
    struct Entry
    {
        juce::Identifier id;
        XYZProviderCreator creator;
    };

    // Guards the entries only; the lifetime of the registry itself is covered by the global spin
    // lock.
    juce::CriticalSection entryLock;
    juce::Array<Entry> entries;
};

namespace
{
std::atomic<bool> registryFlag { false };
MultiChannelAudioBuffer::ProviderRegistry* sharedRegistry = nullptr;
int registryUsers = 0;
std::atomic<int> numRegistryInstances { 0 };

struct RegistrySpinLock
{
    RegistrySpinLock()
    {
        // The exchange returns the previous flag, so the loop ends for the one thread that read
        // false. The first 20 failed tries spin, later ones yield so that a preempted holder can
        // run.
        for (int i = 0; registryFlag.exchange (true, std::memory_order_acquire); ++i)
            if (i >= 20)
                std::this_thread::yield();
    }

    ~RegistrySpinLock() { registryFlag.store (false, std::memory_order_release); }
};
} // namespace

struct MultiChannelAudioBuffer::RegistryHandle
{
    RegistryHandle()
    {
        // Held across the check, the creation and the count: two threads making their first
        // buffers at once would otherwise each create a registry.
        const RegistrySpinLock sl;

        if (sharedRegistry == nullptr)
        {
            sharedRegistry = new ProviderRegistry();
            numRegistryInstances.fetch_add (1);
        }

        ++registryUsers;
        registry = sharedRegistry;
    }

    ~RegistryHandle()
    {
        ProviderRegistry* toDelete = nullptr;

        {
            const RegistrySpinLock sl;

            // Counted off while still locked, so a registry made meanwhile on
            // another thread is never seen beside the one being let go.
            if (--registryUsers == 0)
            {
                toDelete = sharedRegistry;
                sharedRegistry = nullptr;
                numRegistryInstances.fetch_sub (1);
            }
        }

        // Runs after the spin lock is released, because destroying the stored creators runs code
        // of whatever they captured, which must not hold up or re-enter that lock.
        delete toDelete;
    }

    ProviderRegistry* registry = nullptr;
};

int MultiChannelAudioBuffer::getNumRegistryInstances()
{
    return numRegistryInstances.load();
}

//==============================================================================
MultiChannelAudioBuffer::SampleReference::SampleReference (bool ok, const juce::String& referenceText)
    : errorMessage (ok ? juce::String() : referenceText + " not found"), reference (referenceText)
{
}

MultiChannelAudioBuffer::SampleReference::Ptr
MultiChannelAudioBuffer::DataProvider::loadAbsoluteFile (juce::AudioFormatManager& formats, const juce::File& f,
                                                         const juce::String& referenceText)
{
    // Samples load from regular files only: a folder (a region without a sample
    // names the instrument's folder) or a device never ends the decoder's read.
    if (! f.exists())
        return new SampleReference (false, referenceText);

    std::unique_ptr<platform::RegularFileStream> stream;

    if (platform::openRegularFile (f, std::numeric_limits<juce::int64>::max(), stream).failed())
    {
        // Built with true so that the constructor adds no "not found" text; the message set next
        // is what makes isOk() return false.
        SampleReference::Ptr failed = new SampleReference (true, referenceText);
        failed->errorMessage = f.getFileName() + " can't be loaded";
        return failed;
    }

    // The size of what was opened, not of what the path names by now.
    const auto fileSize = stream->getTotalLength();
    std::unique_ptr<juce::AudioFormatReader> reader;

    for (int i = 0; i < formats.getNumKnownFormats() && reader == nullptr; ++i)
    {
        // A format that refused the stream may have read part of it, so each one starts at the
        // beginning.
        stream->setPosition (0);

        // Passing false keeps the stream alive when a format refuses it, so the next format can
        // try the same one.
        if (auto* r = formats.getKnownFormat (i)->createReaderFor (stream.get(), false))
        {
            stream.release(); // the reader owns it now
            reader.reset (r);
        }
    }

    // A length the buffer cannot hold is as unreadable as an unknown format.
    if (reader == nullptr || reader->lengthInSamples > std::numeric_limits<int>::max()
        || ! audioFile::hasReadableFrames (*reader, fileSize))
    {
        SampleReference::Ptr failed = new SampleReference (true, referenceText);
        failed->errorMessage = f.getFileName() + " can't be loaded";
        return failed;
    }

    // The loop range is left empty here, so a file loaded this way reaches the buffer with the
    // loop [0, 0).
    SampleReference::Ptr r = new SampleReference (true, referenceText);
    audioFile::readHeld (*reader, fileSize, (int) reader->numChannels, r->buffer);
    r->sampleRate = reader->sampleRate;
    return r;
}

//==============================================================================
MultiChannelAudioBuffer::SampleReference::Ptr MultiChannelAudioBuffer::XYZPool::loadFile (const juce::String& ref)
{
    const juce::ScopedLock sl (lock);

    // The first match wins. The caller gets a counted pointer, so the audio outlives a later
    // removal from the pool.
    for (auto* r : references)
        if (r->reference == ref)
            return r;

    return new SampleReference (false, ref);
}

void MultiChannelAudioBuffer::XYZPool::add (SampleReference::Ptr r)
{
    const juce::ScopedLock sl (lock);
    // Duplicates are not filtered: a reference added twice takes two entries and needs two
    // removals.
    references.add (r);
}

void MultiChannelAudioBuffer::XYZPool::remove (SampleReference* r)
{
    const juce::ScopedLock sl (lock);
    references.removeObject (r);
}

int MultiChannelAudioBuffer::XYZPool::getNumReferences() const
{
    const juce::ScopedLock sl (lock);
    return references.size();
}

void MultiChannelAudioBuffer::Listener::onComplexDataEvent (EventType t, const juce::var& value)
{
    switch (t)
    {
        case EventType::ContentReplaced: bufferWasLoaded(); break;
        case EventType::ContentEdit: bufferWasModified(); break;
        case EventType::DisplayValue: sampleIndexChanged (checkedInt (value, 0)); break;
        case EventType::Idle: break;
    }
}

//==============================================================================
MultiChannelAudioBuffer::MultiChannelAudioBuffer()
    : registry (std::make_unique<RegistryHandle>())
{
}

MultiChannelAudioBuffer::~MultiChannelAudioBuffer()
{
    // The multi-sample provider was created with a reference to this buffer, so the buffer's hold
    // on it ends while the other members still exist. The registry handle goes after the providers
    // and may delete the registry.
    xyzProvider = nullptr;
    xyzItems.clear();
    provider = nullptr;
    registry.reset();
    masterReference.clear();
}

juce::String MultiChannelAudioBuffer::getAsString() const
{
    const juce::SpinLock::ScopedLockType sl (referenceLock);
    return referenceString;
}

juce::Range<int> MultiChannelAudioBuffer::getSavedRange() const
{
    // Writers of the range hold both the data lock and this one, so holding either is enough to
    // read start and end as a pair.
    const juce::SpinLock::ScopedLockType sl (referenceLock);
    return currentRange;
}

void MultiChannelAudioBuffer::registerXYZProvider (const juce::Identifier& id, const XYZProviderCreator& creator)
{
    auto* r = registry->registry;
    const juce::ScopedLock sl (r->entryLock);

    // The first registration of an id stays; a later creator for the same id is ignored.
    for (const auto& e : r->entries)
        if (e.id == id)
            return;

    r->entries.add ({ id, creator });
}

juce::Array<juce::Identifier> MultiChannelAudioBuffer::getAvailableXYZProviders() const
{
    juce::Array<juce::Identifier> ids;
    auto* r = registry->registry;
    const juce::ScopedLock sl (r->entryLock);

    for (const auto& e : r->entries)
        if (! refusedProviders.contains (e.id))
            ids.add (e.id);

    return ids;
}

void MultiChannelAudioBuffer::setXYZProvider (const juce::Identifier& id)
{
    if (id.isNull() || id.toString() == "Single Sample" || refusedProviders.contains (id))
    {
        xyzProvider = nullptr;
        return;
    }

    // Selecting the same id again keeps the existing provider object, and with it the samples in
    // its pool.
    if (xyzProvider != nullptr && xyzProvider->getId() == id)
        return;

    // Copied out so that the creator runs without the entry lock: it may be slow or use the
    // registry itself.
    XYZProviderCreator creator;

    {
        auto* r = registry->registry;
        const juce::ScopedLock sl (r->entryLock);

        for (const auto& e : r->entries)
        {
            if (e.id == id)
            {
                creator = e.creator;
                break;
            }
        }
    }

    // An id that is not registered leaves the creator empty, which clears the previous provider
    // too.
    xyzProvider = creator ? creator (*this) : nullptr;
}

void MultiChannelAudioBuffer::sendReplaced()
{
    internalUpdater.sendEvent (EventType::ContentReplaced, {}, juce::sendNotificationSync, true);
}

// Both buffers are exchanged, not copied: during the event the caller's variables hold the old
// audio, and they come back empty.
void MultiChannelAudioBuffer::installLoaded (juce::AudioBuffer<float>& file, juce::AudioBuffer<float>& current,
                                             juce::Range<int> range, double rate, juce::Range<int> loop)
{
    {
        const ReadWriteSpinLock::ScopedWriteLock sl (dataLock);
        std::swap (originalBuffer, file);
        std::swap (currentBuffer, current);
        const juce::SpinLock::ScopedLockType rl (referenceLock);
        currentRange = range;
        sampleRate = rate;
        loopRange = loop;
    }

    // Listeners that keep pointers into the audio rebind during the event, so
    // the old audio lives until they have.
    sendReplaced();
    file = {};
    current = {};
}

bool MultiChannelAudioBuffer::setFromString (const juce::String& text)
{
    if (text == referenceString)
        return false;

    // Stored before loading, so a text that fails to load is remembered as well, and setting it
    // again returns at the check above without another try.
    setReference (text);

    // With a provider selected, the empty text drops only the zones and keeps the provider.
    // Without one it goes on to the data provider like other text.
    if (text.isEmpty() && xyzProvider != nullptr)
    {
        juce::Array<XYZItem> old;

        {
            const ReadWriteSpinLock::ScopedWriteLock sl (dataLock);
            xyzItems.swapWith (old);
        }

        sendReplaced();
        return true;
    }

    if (text.startsWith ("{XYZ::"))
    {
        // For "{XYZ::abc}rest" the head is "{XYZ::abc" and the id "abc". "{XYZ::}" gives an empty
        // id and is treated as an ordinary reference.
        const auto head = text.upToFirstOccurrenceOf ("}", false, false);
        const auto idText = head.fromLastOccurrenceOf (":", false, false);

        if (idText.isNotEmpty())
        {
            setXYZProvider (juce::Identifier (idText));

            if (xyzProvider == nullptr)
                return false;

            // Parsed into a local list without the lock, so a parser that throws leaves the
            // installed zones untouched.
            juce::Array<XYZItem> items;
            bool ok = false;

            try
            {
                ok = xyzProvider->parse (text, items);
            }
            catch (...)
            {
                return false;
            }

            {
                const ReadWriteSpinLock::ScopedWriteLock sl (dataLock);
                // Swapped in even when parse returned false; the caller learns of that from the
                // result. The old zones die on return, after the event.
                xyzItems.swapWith (items);
            }

            sendReplaced();
            return ok;
        }
    }

    xyzProvider = nullptr;

    if (provider == nullptr)
        return false;

    auto loaded = provider->loadFile (text);

    // A failed reference loads nothing, as a missing one does.
    if (loaded == nullptr || ! loaded->isOk())
    {
        juce::AudioBuffer<float> noFile, noCurrent;
        installLoaded (noFile, noCurrent, {}, sampleRate, {});
        return false;
    }

    // Built aside: displays and players keep reading the old audio until the swap.
    juce::AudioBuffer<float> file;
    // A deep copy, because the reference may be shared, as those from a pool are.
    file.makeCopyOf (loaded->buffer);

    const auto n = juce::jmax (0, file.getNumSamples());
    juce::AudioBuffer<float> current;
    // A second copy, so that narrowing the used range never loses audio: ranges are cut from the
    // file buffer each time.
    current.makeCopyOf (file);

    // The provider may answer with another spelling of the reference; that one is what gets saved
    // and compared from now on.
    setReference (loaded->reference);

    // With 1000 samples, a loop of [900, 1200) becomes [900, 1000), and [1500, 1800) collapses to
    // the empty [1000, 1000).
    auto start = juce::jmax (0, loaded->loopRange.getStart());
    auto end = juce::jmin (n, juce::jmax (loaded->loopRange.getEnd(), start));
    start = juce::jmin (start, end);

    installLoaded (file, current, { 0, n }, loaded->sampleRate, { start, end });
    return true;
}

void MultiChannelAudioBuffer::setReference (const juce::String& text)
{
    // The previous text dies outside the lock.
    juce::String previous (text);

    const juce::SpinLock::ScopedLockType sl (referenceLock);
    std::swap (referenceString, previous);
}

void MultiChannelAudioBuffer::loadBuffer (const juce::AudioBuffer<float>& b, double newSampleRate)
{
    // Setting "{INTERNAL}" as text afterwards matches the stored reference, so the audio handed
    // over here stays.
    setReference ("{INTERNAL}");

    juce::AudioBuffer<float> file (b.getNumChannels(), b.getNumSamples());

    // A newly sized AudioBuffer has undefined contents, so silence has to be written explicitly.
    if (b.hasBeenCleared())
        file.clear();
    else
        file.makeCopyOf (b);

    juce::AudioBuffer<float> current;
    current.makeCopyOf (file);

    // The previous loop is kept as far as it fits: [100, 5000) becomes [100, 2000) for 2000 new
    // samples.
    installLoaded (file, current, { 0, file.getNumSamples() }, newSampleRate,
                   loopRange.getIntersectionWith ({ 0, file.getNumSamples() }));
}

juce::AudioBuffer<float> MultiChannelAudioBuffer::createRangeBuffer (juce::Range<int> r)
{
    if (r.isEmpty())
        return {};

    // Takes the read side itself, so call it before taking the write side, as setRange() does.
    const ReadWriteSpinLock::ScopedReadLock sl (dataLock);

    r = r.getIntersectionWith ({ 0, originalBuffer.getNumSamples() });
    juce::AudioBuffer<float> b (originalBuffer.getNumChannels(), r.getLength());

    for (int c = 0; c < originalBuffer.getNumChannels(); ++c)
        b.copyFrom (c, 0, originalBuffer, c, r.getStart(), r.getLength());

    return b;
}

void MultiChannelAudioBuffer::setRange (juce::Range<int> r)
{
    // With 1000 samples, [-50, 1200) becomes [0, 1000), while [1500, 1600) ends as the empty
    // [1000, 1000).
    auto start = juce::jmax (0, r.getStart());
    auto end = juce::jmax (start, r.getEnd());
    end = juce::jmin (end, originalBuffer.getNumSamples());
    start = juce::jmin (start, end);

    const juce::Range<int> clamped (start, end);

    if (clamped == currentRange)
        return;

    // Copied before the write side is taken, which keeps readers from waiting for the copy.
    auto rangeBuffer = createRangeBuffer (clamped);

    {
        const ReadWriteSpinLock::ScopedWriteLock sl (dataLock);
        const juce::SpinLock::ScopedLockType rl (referenceLock);
        currentRange = clamped;
        std::swap (currentBuffer, rangeBuffer);
    }

    sendReplaced();
    rangeBuffer = {};
}

void MultiChannelAudioBuffer::applyNewBuffer (juce::AudioBuffer<float>& newBuffer)
{
    {
        const ReadWriteSpinLock::ScopedWriteLock sl (dataLock);
        // Only the current buffer changes; the file audio, the ranges and the sample rate stay,
        // and a later change of range replaces this buffer.
        std::swap (currentBuffer, newBuffer);
    }

    sendReplaced();
    newBuffer = {};
}

void MultiChannelAudioBuffer::setLoopRange (juce::Range<int> l)
{
    // Limits are those of the used range, not of the file: within [100, 500), a loop of [50, 800)
    // becomes [100, 500) and [600, 700) the empty [500, 500).
    auto start = juce::jmax (l.getStart(), currentRange.getStart());
    auto end = juce::jmax (l.getEnd(), start);
    end = juce::jmin (end, currentRange.getEnd());
    start = juce::jmin (start, end);

    const juce::Range<int> clamped (start, end);

    if (clamped == loopRange)
        return;

    const ReadWriteSpinLock::ScopedWriteLock sl (dataLock);
    // Start and end are two values, so the write side keeps a reader that holds the read side from
    // seeing one old and one new.
    loopRange = clamped;
}

//==============================================================================
AbsoluteFileDataProvider::AbsoluteFileDataProvider()
{
    taiv::audioformats::registerBasicFormats (formats);
}

MultiChannelAudioBuffer::SampleReference::Ptr AbsoluteFileDataProvider::loadFile (const juce::String& ref)
{
    // Null means the text is not a path this provider handles, while a missing file gives a failed
    // reference with a message. The buffer unloads in both cases.
    if (ref.isEmpty() || ! juce::File::isAbsolutePath (ref))
        return nullptr;

    const juce::File f (ref);

    // Stricter than the check in loadAbsoluteFile(): a folder is already reported as not found
    // here.
    if (! f.existsAsFile())
        return new MultiChannelAudioBuffer::SampleReference (false, ref);

    return loadAbsoluteFile (formats, f, ref);
}

} // namespace taiv
