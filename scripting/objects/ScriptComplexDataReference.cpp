/*
 * Gives scripts handles on tables, slider packs, audio files and display buffers that sit in
 * numbered slots of a data holder. The base class fetches the slot's object, listens to its
 * updater and passes its events to a display or a content callback, while the subclasses register
 * the script functions that read and change that object. The object may be absent, so functions
 * that use it test for null first and then do nothing or return an empty or zero value. linkTo
 * exchanges the object beneath a handle, and the listener has to move along with it.
 */
#include "scripting/objects/ScriptComplexDataReference.h"

#include "core/util/CheckedNumber.h"
#include "modules/Processor.h"
#include "scripting/graphics/ApiHelpers.h"
#include "scripting/graphics/PathObject.h"
#include "scripting/processors/ProcessorWithScriptingContent.h"

namespace taiv::ScriptingObjects
{

namespace
{
using V = const juce::var&;

// These casts are unchecked. They hold because a subclass registers its lambdas in its own
// constructor, so each lambda meets an object of the class it casts to.
ScriptComplexDataReferenceBase* asReference (ApiClass* o) { return static_cast<ScriptComplexDataReferenceBase*> (o); }
ScriptTableData* asTable (ApiClass* o) { return static_cast<ScriptTableData*> (o); }
ScriptSliderPackData* asPack (ApiClass* o) { return static_cast<ScriptSliderPackData*> (o); }
ScriptAudioFile* asAudio (ApiClass* o) { return static_cast<ScriptAudioFile*> (o); }
ScriptRingBuffer* asRing (ApiClass* o) { return static_cast<ScriptRingBuffer*> (o); }

// Clamps to 0..1, so 1.7 gives 1 and -0.2 gives 0. The fallback is used for a value that is no
// number.
float clamped01 (const juce::var& v, float fallback = 0.0f) { return checkedFloat (v, fallback, 0.0f, 1.0f); }

// Each slider and each sample is a float of memory a script asks for: a count
// beyond these would take gigabytes, and gets a script error instead.
constexpr int maxNumSliders = 1 << 16;
// That is 4194304 samples or 16 MB of floats; the slider limit above is 65536.
constexpr int maxResizedLength = 1 << 22;

// Limits the count only upwards: 65536 sliders pass, 65537 throws before any memory is requested.
// Zero and negative counts come back unchanged, so the receiver has to deal with them, as
// getResizedBuffer does.
int checkedCount (const juce::var& n, int maxCount, const char* what)
{
    const auto count = checkedInt (n, 0);

    if (count > maxCount)
        throw juce::String ("Can't make more than " + juce::String (maxCount) + " " + what);

    return count;
}
} // namespace

ScriptComplexDataReferenceBase::ScriptComplexDataReferenceBase (ProcessorWithScriptingContent* owner, int slotIndex,
                                                                DataType type, snex::ExternalDataHolder* explicitHolder)
    : ConstScriptingObject (owner, 0),
      displayCallback (owner, {}, 1),
      contentCallback (owner, {}, 1),
      dataType (type),
      index (slotIndex)
{
    // An explicit holder takes precedence. Otherwise the script's own processor is used if it
    // holds such data, and if it doesn't, the handle stays without an object.
    auto* h = explicitHolder;

    if (h == nullptr && owner != nullptr)
        h = dynamic_cast<snex::ExternalDataHolder*> (&owner->getOwnerProcessor());

    holder = h;

    if (h != nullptr)
        listenTo (h->getComplexBaseType (type, slotIndex));
}

// The updater keeps a pointer to this listener, so the handle has to sign off before it goes, or
// the next event would reach a destroyed object.
ScriptComplexDataReferenceBase::~ScriptComplexDataReferenceBase()
{
    if (auto* d = dataObject.get())
        d->getUpdater().removeEventListener (this);

    // Turns weak references to this handle null while its members still exist.
    masterReference.clear();
}

juce::Identifier ScriptComplexDataReferenceBase::getObjectName() const
{
    return juce::Identifier (snex::ExternalData::getDataTypeName (dataType));
}

// Signs off from the old object before signing on to the new one, so the handle listens to one
// object at most. Null just detaches it, and passing the current object again leaves it registered
// once.
void ScriptComplexDataReferenceBase::listenTo (ComplexDataUIBase* newObject)
{
    if (auto* old = dataObject.get())
        old->getUpdater().removeEventListener (this);

    dataObject = newObject;

    if (newObject != nullptr)
        newObject->getUpdater().addEventListener (this);
}

void ScriptComplexDataReferenceBase::onComplexDataEvent (ComplexDataUIUpdaterBase::EventType t, const juce::var& value)
{
    // Never script code here: this may be an audio or the message thread.
    juce::var arg (value);

    // A display event goes to the display callback alone. If none is set, it falls through to the
    // content callback, which also gets the events of the other types.
    if (t == ComplexDataUIUpdaterBase::EventType::DisplayValue && displayCallback.isCallable())
    {
        displayCallback.call (&arg, 1);
        return;
    }

    if (contentCallback.isCallable())
        contentCallback.call (&arg, 1);
}

// The new function is tried out in a candidate first, so a value that is no function leaves the
// present callback in place instead of clearing it.
void ScriptComplexDataReferenceBase::setCallback (WeakCallbackHolder& target, const juce::var& f)
{
    WeakCallbackHolder candidate (getScriptProcessor(), f, 1);

    if (candidate.getFunction() == nullptr)
        return;

    target = std::move (candidate);
    // Done after the move, so that the binding and the hold on the function belong to the holder
    // that will be called. The hold matters for a function written inline in the script, which
    // nothing else may refer to.
    target.bindThisObject (this);
    target.keepFunctionAlive();
}

void ScriptComplexDataReferenceBase::setDisplayCallback (const juce::var& f) { setCallback (displayCallback, f); }
void ScriptComplexDataReferenceBase::setContentCallback (const juce::var& f) { setCallback (contentCallback, f); }

// Returns 0 without an object, which can't be told from a displayed position of 0.
float ScriptComplexDataReferenceBase::getCurrentlyDisplayedIndex() const noexcept
{
    auto* d = dataObject.get();
    return d != nullptr ? d->getUpdater().getLastDisplayValue() : 0.0f;
}

// Makes this handle's slot share the data of another handle's slot. Both must be of the same data
// type, both holders must still exist and the other slot must have an object; otherwise the
// present connection stays untouched, because all tests come before the first change.
void ScriptComplexDataReferenceBase::linkTo (const juce::var& other)
{
    auto* o = dynamic_cast<ScriptComplexDataReferenceBase*> (other.getObject());

    if (o == nullptr || o->dataType != dataType)
        return;

    auto* own = holder.get();
    auto* otherHolder = o->holder.get();

    if (own == nullptr || otherHolder == nullptr || otherHolder->getComplexBaseType (dataType, o->index) == nullptr)
        return;

    // The listener comes off before the link is made, since linking can replace the object in this
    // slot.
    if (auto* old = dataObject.get())
        old->getUpdater().removeEventListener (this);

    dataObject = nullptr;
    // The other slot's index goes before this one's: linking a handle of slot 0 to one of slot 2
    // passes 2, then 0. The object is then fetched again from the own holder, which may now give a
    // different one.
    own->linkTo (dataType, *otherHolder, o->index, index);
    listenTo (own->getComplexBaseType (dataType, index));
}

// Tables, slider packs and audio files take this group and the two below; the ring buffer
// registers none of them.
void ScriptComplexDataReferenceBase::addCallbackFunctions()
{
    addFunction ("setDisplayCallback", [] (ApiClass* o, V f) -> juce::var { asReference (o)->setDisplayCallback (f); return {}; });
    addFunction ("setContentCallback", [] (ApiClass* o, V f) -> juce::var { asReference (o)->setContentCallback (f); return {}; });
}

void ScriptComplexDataReferenceBase::addDisplayedIndexFunction()
{
    addFunction ("getCurrentlyDisplayedIndex", [] (ApiClass* o) -> juce::var
    {
        return (double) asReference (o)->getCurrentlyDisplayedIndex();
    });
}

void ScriptComplexDataReferenceBase::addLinkFunction()
{
    addFunction ("linkTo", [] (ApiClass* o, V other) -> juce::var { asReference (o)->linkTo (other); return {}; });
}

//==============================================================================
ScriptTableData::ScriptTableData (ProcessorWithScriptingContent* owner, int index, snex::ExternalDataHolder* holder)
    : ScriptComplexDataReferenceBase (owner, index, DataType::Table, holder)
{
    addFunction ("reset", [] (ApiClass* o) -> juce::var
    {
        if (auto* t = asTable (o)->getTable())
            t->reset();

        return {};
    });
    addFunction ("addTablePoint", [] (ApiClass* o, V x, V y) -> juce::var
    {
        if (auto* t = asTable (o)->getTable())
            t->addTablePoint (clamped01 (x), clamped01 (y));

        return {};
    });
    addFunction ("setTablePoint", [] (ApiClass* o, V i, V x, V y, V c) -> juce::var
    {
        // A curve that is no number becomes 0.5 here, whereas setTablePointsFromArray uses 0.
        if (auto* t = asTable (o)->getTable())
            t->setTablePoint (checkedInt (i, -1), clamped01 (x), clamped01 (y), clamped01 (c, 0.5f));

        return {};
    });
    addFunction ("getTableValueNormalised", [] (ApiClass* o, V x) -> juce::var
    {
        return (double) asTable (o)->getTableValueNormalised (clamped01 (x));
    });
    addDisplayedIndexFunction();
    addCallbackFunctions();
    addFunction ("setTablePointsFromArray", [] (ApiClass* o, V points) -> juce::var
    {
        asTable (o)->setTablePointsFromArray (points);
        return {};
    });
    addFunction ("getTablePointsAsArray", [] (ApiClass* o) -> juce::var { return asTable (o)->getTablePointsAsArray(); });
    addLinkFunction();
}

// Only a SampleLookupTable can be read this way; for another kind of table, or none, the result is
// 0. The input is clamped here as well as in the script function, so a direct caller gets the same
// range.
float ScriptTableData::getTableValueNormalised (double input)
{
    auto* t = dynamic_cast<SampleLookupTable*> (getDataObject());

    if (t == nullptr)
        return 0.0f;

    return t->getInterpolatedValue ((double) checkedFloat<float> (input, 0.0f, 0.0f, 1.0f));
}

// Replaces the points as a whole. Entries that are no arrays are skipped, and if fewer than two
// points remain the table is left as it was.
void ScriptTableData::setTablePointsFromArray (const juce::var& points)
{
    auto* t = getTable();

    if (t == nullptr || ! points.isArray())
        return;

    juce::Array<Table::GraphPoint> list;

    // Reading past the end of a JUCE array gives a void var, so missing fields turn into 0: [0.3]
    // becomes x 0.3, y 0, curve 0.
    for (const auto& p : *points.getArray())
        if (auto* a = p.getArray())
            list.add ({ clamped01 ((*a)[0]), clamped01 ((*a)[1]), clamped01 ((*a)[2]) });

    if (list.size() < 2)
        return;

    // Pins the ends so that the curve spans the whole input range: points at x 0.2 and 0.7 end up
    // at 0 and 1, with y and curve kept. The order is the script's own, as nothing is sorted here.
    list.getReference (0).x = 0.0f;
    list.getReference (list.size() - 1).x = 1.0f;
    t->setGraphPoints (list, list.size(), true);
}

juce::var ScriptTableData::getTablePointsAsArray() const
{
    auto* t = getTable();

    if (t == nullptr)
        return {};

    juce::Array<juce::var> result;

    // The fields come in the order that setTablePointsFromArray reads, so a script can change the
    // result and pass it back.
    for (const auto& p : t->getGraphPoints())
        result.add (juce::Array<juce::var> { p.x, p.y, p.curve });

    return result;
}

//==============================================================================
ScriptSliderPackData::ScriptSliderPackData (ProcessorWithScriptingContent* owner, int index, snex::ExternalDataHolder* holder)
    : ScriptComplexDataReferenceBase (owner, index, DataType::SliderPack, holder)
{
    addFunction ("setValue", [] (ApiClass* o, V i, V v) -> juce::var
    {
        if (auto* s = asPack (o)->getSliderPack())
            s->setValue (checkedInt (i, -1), checkedFloat (v, 0.0f), juce::sendNotification, false);

        return {};
    });
    addFunction ("setNumSliders", [] (ApiClass* o, V n) -> juce::var
    {
        if (auto* s = asPack (o)->getSliderPack())
            s->setNumSliders (checkedCount (n, maxNumSliders, "sliders"));

        return {};
    });
    addFunction ("getValue", [] (ApiClass* o, V i) -> juce::var
    {
        auto* s = asPack (o)->getSliderPack();
        // A missing slider pack reads as 0, like a slider that stands at 0.
        return s != nullptr ? (double) s->getValue (checkedInt (i, -1)) : 0.0;
    });
    addFunction ("getNumSliders", [] (ApiClass* o) -> juce::var
    {
        auto* s = asPack (o)->getSliderPack();
        return s != nullptr ? s->getNumSliders() : 0;
    });
    // The upper bound is raised to the lower one if needed, so setRange(5, 2, 1) gives 5 to 5 and
    // never an inverted range. A bound or step that is no finite number leaves the old range in
    // force.
    addFunction ("setRange", [] (ApiClass* o, V mn, V mx, V step) -> juce::var
    {
        // A bound that is no number would pass every limit after it.
        if (auto* s = asPack (o)->getSliderPack(); s != nullptr && isFiniteNumber (mn) && isFiniteNumber (mx) && isFiniteNumber (step))
            s->setRange (checkedDouble (mn, 0.0), juce::jmax (checkedDouble (mn, 0.0), checkedDouble (mx, 1.0)), checkedDouble (step, 0.0));

        return {};
    });
    addDisplayedIndexFunction();
    addCallbackFunctions();
    addLinkFunction();
}

//==============================================================================
ScriptAudioFile::ScriptAudioFile (ProcessorWithScriptingContent* owner, int index, snex::ExternalDataHolder* holder)
    : ScriptComplexDataReferenceBase (owner, index, DataType::AudioFile, holder)
{
    addFunction ("setRange", [] (ApiClass* o, V start, V end) -> juce::var
    {
        asAudio (o)->setRange (checkedInt (start, 0), checkedInt (end, 0));
        return {};
    });
    addFunction ("loadFile", [] (ApiClass* o, V reference) -> juce::var
    {
        if (auto* b = asAudio (o)->getBuffer())
            b->setFromString (numberText::toText (reference));

        return {};
    });
    addFunction ("getContent", [] (ApiClass* o) -> juce::var { return asAudio (o)->getContent(); });
    addFunction ("update", [] (ApiClass* o) -> juce::var
    {
        // Changes no data but tells the listeners that the content was edited. The event is
        // asynchronous, so the script function returns without waiting for them.
        if (auto* b = asAudio (o)->getBuffer())
            b->getUpdater().sendEvent (ComplexDataUIUpdaterBase::EventType::ContentEdit, -1, juce::sendNotificationAsync);

        return {};
    });
    addFunction ("getNumSamples", [] (ApiClass* o) -> juce::var
    {
        auto* b = asAudio (o)->getBuffer();
        return b != nullptr ? b->getBuffer().getNumSamples() : 0;
    });
    addFunction ("getSampleRate", [] (ApiClass* o) -> juce::var
    {
        auto* b = asAudio (o)->getBuffer();
        return b != nullptr ? b->getSampleRate() : 0.0;
    });
    addDisplayedIndexFunction();
    addCallbackFunctions();
    addLinkFunction();
}

// Limits the range to the current buffer: with 1000 samples, (-50, 5000) becomes 0 to 1000. An
// empty range, such as (300, 300), takes the setFromString path instead of reaching the buffer's
// own setRange.
void ScriptAudioFile::setRange (int start, int end)
{
    auto* b = getBuffer();

    if (b == nullptr)
        return;

    const auto& current = b->getBuffer();

    // A buffer without channels has no samples to choose a range from.
    if (current.getNumChannels() == 0)
    {
        b->setFromString ({});
        return;
    }

    start = juce::jmax (0, start);
    end = juce::jmin (end, current.getNumSamples());

    if (start == end)
    {
        b->setFromString ({});
        return;
    }

    // The end can still lie before the start: (400, 100) gets past the test above, and jmax turns
    // it into 400 to 400.
    b->setRange ({ start, juce::jmax (start, end) });
}

// Gives one buffer per channel, or an empty array without audio. The const_cast is there because
// the script buffers are built from write pointers.
juce::var ScriptAudioFile::getContent() const
{
    juce::Array<juce::var> channels;

    if (auto* b = getBuffer())
    {
        auto& current = const_cast<juce::AudioBuffer<float>&> (b->getBuffer());

        for (int c = 0; c < current.getNumChannels(); ++c)
            channels.add (juce::var (new juce::VariantBuffer (current.getWritePointer (c), current.getNumSamples())));
    }

    return channels;
}

//==============================================================================
ScriptRingBuffer::ScriptRingBuffer (ProcessorWithScriptingContent* owner, int index, snex::ExternalDataHolder* holder)
    : ScriptComplexDataReferenceBase (owner, index, DataType::DisplayBuffer, holder)
{
    // A script that holds the buffer reads it: it keeps what is written from here.
    if (auto* rb = getRingBuffer())
        rb->materialise();

    addFunction ("getReadBuffer", [] (ApiClass* o) -> juce::var { return asRing (o)->getReadBuffer(); });
    addFunction ("createPath", [] (ApiClass* o, V area, V source, V start) -> juce::var
    {
        return asRing (o)->createPath (area, source, start);
    });
    addFunction ("getResizedBuffer", [] (ApiClass* o, V length, V mode) -> juce::var
    {
        return asRing (o)->getResizedBuffer (checkedCount (length, maxResizedLength, "samples"), checkedInt (mode, 0));
    });
    addFunction ("setRingBufferProperties", [] (ApiClass* o, V properties) -> juce::var
    {
        asRing (o)->setRingBufferProperties (properties);
        return {};
    });
}

// Hands out the first channel only. Void means there is no ring buffer, while a buffer of length 0
// means there is one without channels.
juce::var ScriptRingBuffer::getReadBuffer() const
{
    auto* rb = getRingBuffer();

    if (rb == nullptr)
        return {};

    auto& b = rb->getReadBuffer();

    if (b.getNumChannels() == 0)
        return juce::var (new juce::VariantBuffer (0));

    return juce::var (new juce::VariantBuffer (b.getWritePointer (0), b.getNumSamples()));
}

juce::var ScriptRingBuffer::createPath (const juce::var& area, const juce::var& source, const juce::var&) const
{
    const auto bounds = ApiHelpers::rectangleFromArray (area);
    const auto src = ApiHelpers::rectangleFromArray (source);
    auto* p = new PathObject (getScriptProcessor());
    // The var takes ownership of the path at once, so the early return below hands out an empty
    // path and leaks nothing.
    juce::var result (p);

    auto* rb = getRingBuffer();

    if (rb == nullptr)
        return result;

    // The source rectangle's fields carry [min, max, first sample, unused].
    const auto first = checkedInt (src.getWidth(), 0, 0);
    // With 1024 samples, a source of x -2, y 0.5 and width 100 gives the samples 100 to 1024 and
    // the values -1 to 0.5. A first sample beyond the length, such as 2000, gives the empty range
    // 2000 to 2000.
    const auto length = rb->getReadBuffer().getNumSamples();
    const juce::Range<int> samples (first, juce::jmax (first, length));
    // The lower value is fixed first and the upper one held at or above it, so x 0.8 with y 0.2
    // gives 0.8 to 0.8.
    const auto low = juce::jmax (-1.0f, src.getX());
    const juce::Range<float> values (low, juce::jmax (low, juce::jmin (1.0f, src.getY())));

    auto& lock = rb->getDataLock();
    // Shared by both locking branches below. Without a property object the path stays empty.
    const auto build = [&]
    {
        if (auto po = rb->getPropertyObject())
            p->getPath() = po->createPath (samples, values, bounds);
    };

    // A thread that already holds the write lock must not wait for a read lock on the same lock,
    // as it would be waiting for itself. Other threads take the read lock, which keeps writers out
    // while the path is built.
    if (lock.isWriteLockedByCurrentThread())
    {
        build();
    }
    else
    {
        const ReadWriteSpinLock::ScopedReadLock sl (lock);
        build();
    }

    return result;
}

// Fits the first channel to the requested length, by picking samples for mild changes and by
// condensing spans for strong reductions. A length of 0 or less gives an empty buffer.
juce::var ScriptRingBuffer::getResizedBuffer (int length, int) const
{
    if (length <= 0)
        return juce::var (new juce::VariantBuffer (0));

    auto* rb = getRingBuffer();

    // With nothing to read, the script still gets a buffer of the length it asked for.
    if (rb == nullptr || rb->getReadBuffer().getNumChannels() == 0)
        return juce::var (new juce::VariantBuffer (length));

    auto& read = rb->getReadBuffer();
    const auto n = read.getNumSamples();
    auto* src = read.getWritePointer (0);

    if (length == n)
        return juce::var (new juce::VariantBuffer (src, n));

    auto* out = new juce::VariantBuffer (length);
    juce::var result (out);
    auto* dst = out->getWritePointer();

    // Source samples per output sample: 1500 samples into 1000 gives 1.5, and 1024 into 256 gives
    // 4.
    const auto ratio = (float) n / (float) length;
    float position = 0.0f;

    // Below 2 there is no span worth condensing, so each output takes the sample at or before its
    // position: a ratio of 1.5 reads 0, 1, 3, 4, and a ratio of 0.5 reads each sample twice.
    if (ratio < 2.0f)
    {
        // The position is a running float sum whose rounding errors add up, so the index is
        // clamped to stay inside the source.
        for (int i = 0; i < length; ++i, position += ratio)
            dst[i] = src[juce::jlimit (0, n - 1, (int) position)];
    }
    else
    {
        // From 2 upwards an output value is the midpoint between the lowest and highest sample of
        // its span. At a ratio of 4, output 1 covers the samples 4 to 7; with a minimum of -0.2
        // and a maximum of 0.6 it becomes 0.2.
        const auto span = juce::roundToInt (ratio);

        for (int i = 0; i < length; ++i, position += ratio)
        {
            // Rounding drift can carry the position up to the end of the source. The start is held
            // at n and the count cut to what is left, so no read goes past the end.
            const auto start = juce::jmin ((int) position, n);
            const auto count = juce::jmin (span, n - start);

            // No samples left to search, so the output is 0 and the minimum and maximum are not
            // computed.
            if (count <= 0)
            {
                dst[i] = 0.0f;
                continue;
            }

            const auto r = juce::FloatVectorOperations::findMinAndMax (src + start, count);
            dst[i] = r.getStart() + (r.getEnd() - r.getStart()) * 0.5f;
        }
    }

    return result;
}

// Does nothing without a ring buffer or when the argument is no plain object.
void ScriptRingBuffer::setRingBufferProperties (const juce::var& properties)
{
    auto* rb = getRingBuffer();
    auto* o = properties.getDynamicObject();

    if (rb == nullptr || o == nullptr || properties.isArray())
        return;

    // Names and values are passed on unfiltered in the object's order; what an unknown name or
    // unsuitable value does is up to the property object.
    if (auto po = rb->getPropertyObject())
        for (const auto& nv : o->getProperties())
            po->setProperty (nv.name, nv.value);
}

} // namespace taiv::ScriptingObjects
