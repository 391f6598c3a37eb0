#pragma once

#include "core/platform/Platform.h"
#include "data/ComplexDataUIBase.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <functional>
#include <memory>

namespace taiv
{

/** The stream of values that audio code hands to a display: the last N samples
    of one or two channels in a circular store. Writers (audio thread) never wait
    or allocate: they take the data lock's try-read side and drop their values
    while a resize holds it. Readers get an ordered, sanitised copy in the read
    buffer, refreshed by the buffer's own event handler on the message thread.
    What the values mean to a display (size rules, path) comes from an
    exchangeable property object chosen by the writer's class index.

    A large buffer nobody looks at takes no memory: it keeps its shape,
    position and count, but store and read buffer exist only from the first
    look on (a display, a script reference, the read buffer, the store or an
    outside read) and then for good. Until then a write advances the position
    and copies nothing, so a display that connects late starts from zeros. A
    small one (under 64 kB) takes them at once: several displays draw values
    written once, long before anyone looks, and they cost little. */
class SimpleRingBuffer : public ComplexDataUIBase,
                         public ComplexDataUIUpdaterBase::EventListener
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<SimpleRingBuffer>;

    class PropertyObject;

    /** The identity under which a buffer knows the object that writes it. */
    class WriterBase
    {
    public:
        virtual ~WriterBase() { masterReference.clear(); }

        /** A writer from a higher layer (an envelope, an oscillator) supplies
            the property object of its own display class; null leaves the
            choice to the buffer. */
        virtual PropertyObject* createPropertyObjectFor (int /*classIndex*/) { return nullptr; }

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (WriterBase)
    };

    /** What a buffer means to a display: its size rules and its path. Holds the
        buffer and its writer weakly; either may go first. */
    class PropertyObject : public juce::ReferenceCountedObject
    {
    public:
        using Ptr = juce::ReferenceCountedObjectPtr<PropertyObject>;

        explicit PropertyObject (WriterBase* w = nullptr) : writer (w) {}
        ~PropertyObject() override = default;

        virtual int getClassIndex() const { return 0; }

        /** Corrects an integer property in place. The range rule of the base
            returns true when the value was acceptable as it came. */
        virtual bool validateInt (const juce::Identifier& id, int& v) const;

        virtual bool isPlotterProperty() const { return false; }
        virtual void setRingBuffer (SimpleRingBuffer* b) { buffer = b; }

        /** "BufferLength" and "NumChannels" of the attached buffer; void otherwise. */
        virtual juce::var getProperty (const juce::Identifier& id) const;

        /** Stores the value; the two size properties also resize the buffer. */
        virtual void setProperty (const juce::Identifier& id, const juce::var& newValue);

        virtual void transformReadBuffer (juce::AudioBuffer<float>&) {}

        /** A line plot of channel 0 of the read buffer over the sample range,
            scaled to the value range and mapped onto the target rectangle. */
        virtual juce::Path createPath (juce::Range<int> sampleRange, juce::Range<float> valueRange,
                                       juce::Rectangle<float> targetBounds) const;

        /** The properties a display-buffer slot stores for this object. */
        virtual juce::Array<juce::Identifier> getPropertyIds() const;

        SimpleRingBuffer* getRingBuffer() const;
        WriterBase* getWriter() const { return writer.get(); }

    protected:
        juce::NamedValueSet properties;
        juce::WeakReference<WriterBase> writer;

    private:
        juce::WeakReference<ComplexDataUIBase> buffer;
    };

    static const juce::Identifier BufferLength;
    static const juce::Identifier NumChannels;

    SimpleRingBuffer();
    ~SimpleRingBuffer() override;

    /** No text form: accepts anything and changes nothing. */
    bool setFromString (const juce::String&) override { return true; }
    juce::String getAsString() const override { return {}; }

    void onComplexDataEvent (ComplexDataUIUpdaterBase::EventType t, const juce::var& value) override;

    /** Appends numSamples of the first min(numChannels, channels) channels; a
        block longer than the buffer keeps its last `length` samples. */
    void write (const float* const* data, int numChannels, int numSamples) noexcept;

    /** One value repeated numSamples times into every channel (bounded by the
        length). Single values notify once every 1025 writes. */
    void writeValue (double value, int numSamples) noexcept;

    void writeFromBuffer (const juce::AudioBuffer<float>& b, int startSample) noexcept;

    /** Copies the store into target (oldest first from 4096 samples on,
        denormals and non-finite values as 0) and returns the samples written
        since the previous read. A look at the buffer: gives it its store. */
    int read (juce::AudioBuffer<float>& target);

    /** Gives the buffer zeroed store and read buffer of its shape unless it has
        them, and keeps them from now on. Message, scripting or loading thread
        (it allocates). Only the first look at a buffer without a store takes
        the write side; a looked-at buffer holds its store through every resize,
        so a thread that looked before it entered the read side never waits
        here. A write meanwhile is dropped as during a resize. */
    void materialise();

    /** Whether store and read buffer exist (someone has looked, or the shape is small). */
    bool holdsStore() const noexcept { return (storeState.load() & storeHeld) != 0; }

    /** Whether a buffer of this shape waits for a look before taking its store. */
    static bool defersStore (int numChannels, int numSamples) noexcept;

    void clear();

    /** Validates the shape with the property object; a new shape clears both
        buffers and sends a content-replaced event: synchronously on the
        message thread, else to be delivered there by the pooled timer (the
        displays are components). Both buffers have the new shape on return. */
    void resizeBuffer (int numChannels, int numSamples, bool acquireWriteLock = true);

    void setPropertyObject (PropertyObject* newObject);
    PropertyObject::Ptr getPropertyObject() const { return properties; }

    /** Installs the property object of the requested class when it differs,
        or when the current one is a size-rule stand-in whose real class has
        been registered since. */
    void createPropertyObjectForType();

    /** Replaces a size-rule stand-in by the registered object of its class;
        anything else stays. Message thread (a display that connects). */
    void replaceStandInPropertyObject();

    static PropertyObject* createPropertyObject (int classIndex, WriterBase* writer);

    /** Lets a higher layer supply the property object of a class index (the
        analysers' displays live with their nodes); registered creators win over
        the size rules below. Any thread; a later registration replaces one. */
    using PropertyObjectCreator = PropertyObject* (*) (WriterBase*);
    static void registerPropertyObjectType (int classIndex, PropertyObjectCreator creator);
    static bool isPropertyObjectTypeRegistered (int classIndex);

    /** The display copy, and the ring itself for a flat data reference (read
        under the data lock). Each is a look: they materialise the buffer, so
        the threads of materialise() only. */
    const juce::AudioBuffer<float>& getReadBuffer() const;
    const juce::AudioBuffer<float>& getWriteBuffer() const;
    juce::AudioBuffer<float>& getReadBuffer();

    int getNumChannels() const noexcept { return shapeChannels; }
    int getBufferLength() const noexcept { return shapeLength; }
    int getWriteIndex() const noexcept { return writeIndex.load (std::memory_order_relaxed); }
    int getNumAvailable() const noexcept { return numAvailable.load (std::memory_order_relaxed); }

    double getSamplerate() const noexcept { return sampleRate.load (std::memory_order_relaxed); }
    void setSamplerate (double r) noexcept { sampleRate.store (r, std::memory_order_relaxed); }

    bool isActive() const noexcept { return active.load (std::memory_order_relaxed); }
    void setActive (bool a) noexcept { active.store (a, std::memory_order_relaxed); }

    /** The writer by weak reference (message thread) and by identity only (any thread). */
    WriterBase* getCurrentWriter() const { return currentWriter.get(); }
    bool isCurrentWriter (const WriterBase* w) const noexcept { return currentWriterId.load (std::memory_order_acquire) == w; }
    void setCurrentWriter (WriterBase* w);

    void setRequestedClassIndex (int i) noexcept { requestedClassIndex = i; }
    int getRequestedClassIndex() const noexcept { return requestedClassIndex; }

private:
    /** Zeros of one shape for the store to refer to: a large shape in the
        system's zeroed pages, which cost nothing until written. */
    class ZeroedChannels
    {
    public:
        /** The view refers to zeros of the shape afterwards (none for an empty one). */
        void allocate (juce::AudioBuffer<float>& view, int numChannels, int numSamples);

    private:
        std::unique_ptr<platform::ZeroedTable<float>> pages;
        juce::HeapBlock<float> heap;
    };

    void writeLocked (const float* const* data, int numChannels, int numSamples) noexcept;
    void fillLocked (float value, int numSamples) noexcept;
    int readStore (juce::AudioBuffer<float>& target);
    void allocateStore (int numChannels, int numSamples);

    int requestedClassIndex = 0;
    bool resizeEventGuard = false;
    juce::WeakReference<WriterBase> currentWriter;
    std::atomic<WriterBase*> currentWriterId { nullptr };
    PropertyObject::Ptr properties;
    std::atomic<double> sampleRate { -1.0 };
    std::atomic<bool> active { true };
    juce::AudioBuffer<float> readBuffer;
    std::atomic<bool> isBeingWritten { false };
    std::atomic<int> numAvailable { 0 };
    std::atomic<int> writeIndex { 0 };
    juce::AudioBuffer<float> internalBuffer;
    int updateCounter = 0;

    // The shape, also while there is no store; changed under the write side.
    int shapeChannels = 0, shapeLength = 0;

    // Whether the store exists and whether anyone has looked, in one word so
    // that a look and a resize cannot interleave between reading one and
    // setting the other: looked at always means held. A resize changes the
    // word under the write side, a look outside it only adds lookedAt to a
    // held store.
    static constexpr int storeHeld = 1, lookedAt = 2;
    std::atomic<int> storeState { 0 };

    // Whether the store holds nothing but zeros: it refers to zeroed memory,
    // which its buffer never counts as cleared by itself.
    bool storeIsClear = true;
    ZeroedChannels storeMemory;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SimpleRingBuffer)
};

/** The modulation plotter's side of a ring buffer: one channel of 65536 values,
    optionally transformed in the display copy. The plotter component itself is
    an interface widget (`ModPlotter`), which names this class as its own. */
class ModPlotterPropertyObject : public SimpleRingBuffer::PropertyObject
{
public:
    static constexpr int ClassIndex = 1000;

    using TransformFunction = std::function<void (float*, int)>;

    explicit ModPlotterPropertyObject (SimpleRingBuffer::WriterBase* w = nullptr) : PropertyObject (w) {}

    int getClassIndex() const override { return ClassIndex; }
    bool isPlotterProperty() const override { return true; }
    bool validateInt (const juce::Identifier& id, int& v) const override;

    /** Message thread: the display copy's first channel goes through it when set. */
    void setTransformFunction (const TransformFunction& f) { transformFunction = f; }
    void transformReadBuffer (juce::AudioBuffer<float>& b) override;

private:
    TransformFunction transformFunction;
};

/** The size rules of the display kinds whose property objects live above this
    layer or register later (envelopes 2001/2002, analysers 3001-3003,
    oscillator 9000), so that a writer asking for one gets a buffer of the
    right shape. */
class SizeRulePropertyObject : public SimpleRingBuffer::PropertyObject
{
public:
    SizeRulePropertyObject (int classIndex, SimpleRingBuffer::WriterBase* w) : PropertyObject (w), index (classIndex) {}

    /** Whether a class index has size rules here. */
    static bool hasRules (int classIndex);

    int getClassIndex() const override { return index; }
    bool validateInt (const juce::Identifier& id, int& v) const override;

private:
    const int index;
};

} // namespace taiv
