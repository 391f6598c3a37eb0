#pragma once

#include "data/ExternalData.h"
#include "dsp_network/ParameterRange.h"
#include "dsp_network/ProcessData.h"

#include <new>
#include <type_traits>

namespace scriptnode
{

class NodeBase;

namespace data::pimpl
{
class dynamic_base;
}

/** A type-erased DSP object: the object lives inline (up to 128 bytes) or in a
    zero-filled heap block, always 16-byte aligned, and is reached through a table
    of plain function pointers. Built on the editing thread; the audio thread
    only calls through the table, which never changes after creation. */
class OpaqueNode
{
public:
    static constexpr int SmallObjectSize = 128;

    using EventFunc = void (*) (void*, taiv::TaivEvent&);
    using VoidFunc = void (*) (void*);
    using PrepareFunc = void (*) (void*, PrepareSpecs);
    using ProcessFunc = void (*) (void*, ProcessBlockData&);
    using FrameFunc = void (*) (void*, float*);
    using InitFunc = void (*) (void*, NodeBase*);
    using ModFunc = int (*) (void*, double&);
    using RecordFunc = void (*) (void*, ProcessBlockData&, double*, uint8_t*);
    using StreamFunc = void (*) (void*, ProcessBlockData&, const double*, const uint8_t*);
    using ExternalDataFunc = void (*) (void*, const snex::ExternalData&, int);

    OpaqueNode() = default;
    ~OpaqueNode();

    /** Builds a T in the storage and fills the table, flags, description and the
        sorted parameter descriptions. A previous object is destroyed first. */
    template <typename T, typename... Args> T* create (Args&&... args);

    /** Storage for an object of that size: the inline buffer up to 128 bytes, else
        a heap block; the same size reuses what is there. */
    void* allocateObjectSize (int numBytes);
    /** Destroys the object (when there is one) and clears the descriptions. */
    void destroyObject();

    void prepare (PrepareSpecs ps) { if (prepareFunc != nullptr) { prepareFunc (object, ps); resetFunc (object); } }
    void reset() { resetFunc (object); }
    void process (ProcessBlockData& d) { processFunc (object, d); }
    void processMonoFrame (float* f) { monoFrameFunc (object, f); }
    void processStereoFrame (float* f) { stereoFrameFunc (object, f); }
    void handleEvent (taiv::TaivEvent& e) { eventFunc (object, e); }
    int handleModulation (double& v) { return modFunc (object, v); }

    /** A block run as frames, with the modulation value after each recorded;
        only for objects that have it (recordFunc is null otherwise). */
    void processRecording (ProcessBlockData& d, double* values, uint8_t* sent) { recordFunc (object, d, values, sent); }
    /** A block run as frames with one parameter set before each frame where
        `sent` says so: what setting it and processing frame by frame would give.
        Only for objects that have it (streamFunc is null otherwise); the
        parameter is `streamedParameter`. */
    void processParameterStream (ProcessBlockData& d, const double* values, const uint8_t* sent) { streamFunc (object, d, values, sent); }
    void initialise (NodeBase* n) { if (initFunc != nullptr) initFunc (object, n); }

    /** Hands a data object to the object's slot of that index; nothing for
        objects without data slots. */
    void setExternalData (const snex::ExternalData& d, int index)
    {
        if (externalDataFunc != nullptr)
            externalDataFunc (object, d, index);
    }

    /** What a host reads of a whole compiled network: the channels it processes,
        its data slots per type and whether it rings on. Filled by the creator
        (a T's own `NumChannels`, `getNumDataObjects` and `HasTail` when it has
        them), changeable by a factory afterwards. */
    int getNumChannels() const noexcept { return numChannels; }
    void setNumChannels (int n) noexcept { numChannels = n; }
    int getNumDataObjects (snex::ExternalData::DataType t) const noexcept
    {
        return juce::isPositiveAndBelow ((int) t, (int) snex::ExternalData::DataType::numDataTypes) ? numDataObjects[(int) t] : 0;
    }
    void setNumDataObjects (snex::ExternalData::DataType t, int n) noexcept
    {
        if (juce::isPositiveAndBelow ((int) t, (int) snex::ExternalData::DataType::numDataTypes))
            numDataObjects[(int) t] = juce::jmax (0, n);
    }
    bool hasTail() const noexcept { return tail; }
    void setHasTail (bool shouldHaveTail) noexcept { tail = shouldHaveTail; }

    /** Sorts by index, copies them in and sets the parameter count. */
    void fillParameterList (juce::Array<ParameterSpec> descriptions);
    void clearParameterList() { parameters.clear(); numParameters = 0; }
    const juce::Array<ParameterSpec>& getParameterList() const noexcept { return parameters; }
    int getNumParameters() const noexcept { return numParameters; }

    void* getObjectPtr() const noexcept { return externalObject != nullptr ? externalObject : object; }
    void* getObject() const noexcept { return object; }
    int getObjectSize() const noexcept { return objectSize; }
    bool isUsingHeap() const noexcept { return heapBlock != nullptr && object == heapBlock; }

private:
    // What a block reads comes first: the object, its block entry and the inline
    // storage right behind them, so that with the bypass flag in front a small
    // object shares two lines with all of it.
    void* object = nullptr;

public:
    ProcessFunc processFunc = nullptr;

private:
    alignas (16) unsigned char inlineStorage[SmallObjectSize] = {};

public:
    RecordFunc recordFunc = nullptr;
    StreamFunc streamFunc = nullptr;
    FrameFunc monoFrameFunc = nullptr;
    FrameFunc stereoFrameFunc = nullptr;
    ModFunc modFunc = nullptr;
    juce::String description;
    void* externalObject = nullptr;

    /** The object's data slot when it is wrapped with one (its wrapped object is
        then the one getObjectPtr reports). */
    data::pimpl::dynamic_base* dataHandler = nullptr;

    bool isPolyphonic = false;
    bool isProcessingEvents = false;
    bool normalisedModulation = false;

    EventFunc eventFunc = nullptr;
    VoidFunc destructFunc = nullptr;
    PrepareFunc prepareFunc = nullptr;
    VoidFunc resetFunc = nullptr;
    InitFunc initFunc = nullptr;
    ExternalDataFunc externalDataFunc = nullptr;
    int streamedParameter = -1;

private:
    template <typename T, typename = void> struct HasModulation : std::false_type {};
    template <typename T> struct HasModulation<T, std::void_t<decltype (std::declval<T&>().handleModulation (std::declval<double&>()))>> : std::true_type {};
    template <typename T, typename = void> struct HasRecording : std::false_type {};
    template <typename T> struct HasRecording<T, std::void_t<decltype (std::declval<T&>().processRecording (std::declval<ProcessBlockData&>(), nullptr, nullptr))>> : std::true_type {};
    template <typename T, typename = void> struct HasStream : std::false_type {};
    template <typename T> struct HasStream<T, std::void_t<decltype (T::streamedParameter)>> : std::true_type {};
    template <typename T, typename = void> struct HasInitialise : std::false_type {};
    template <typename T> struct HasInitialise<T, std::void_t<decltype (std::declval<T&>().initialise (std::declval<NodeBase*>()))>> : std::true_type {};
    template <typename T, typename = void> struct HasEvents : std::false_type {};
    template <typename T> struct HasEvents<T, std::void_t<decltype (std::declval<T&>().handleEvent (std::declval<taiv::TaivEvent&>()))>> : std::true_type {};
    template <typename T, typename = void> struct HasDescription : std::false_type {};
    template <typename T> struct HasDescription<T, std::void_t<decltype (T::getDescription())>> : std::true_type {};

    template <typename T, typename = void> struct HasDataHandler : std::false_type {};
    template <typename T> struct HasDataHandler<T, std::void_t<decltype (std::declval<T&>().getWrappedObject())>> : std::true_type {};

    template <typename T, typename = void> struct HasExternalData : std::false_type {};
    template <typename T> struct HasExternalData<T, std::void_t<decltype (std::declval<T&>().setExternalData (std::declval<const snex::ExternalData&>(), 0))>> : std::true_type {};
    template <typename T, typename = void> struct HasChannelCount : std::false_type {};
    template <typename T> struct HasChannelCount<T, std::void_t<decltype (T::NumChannels)>> : std::true_type {};
    template <typename T, typename = void> struct HasDataCounts : std::false_type {};
    template <typename T> struct HasDataCounts<T, std::void_t<decltype (T::getNumDataObjects (snex::ExternalData::DataType::Table))>> : std::true_type {};
    template <typename T, typename = void> struct HasTailFlag : std::false_type {};
    template <typename T> struct HasTailFlag<T, std::void_t<decltype (T::HasTail)>> : std::true_type {};

    template <typename T, typename = void> struct HasNormalisedFlag : std::false_type {};
    template <typename T> struct HasNormalisedFlag<T, std::void_t<decltype (T::isNormalisedModulation())>> : std::true_type {};

    void freeHeap();

    void* heapBlock = nullptr;
    int objectSize = 0;
    int numChannels = 2;
    int numDataObjects[(int) snex::ExternalData::DataType::numDataTypes] = {};
    bool tail = true;
    juce::Array<ParameterSpec> parameters;
    int numParameters = 0;

    JUCE_DECLARE_NON_COPYABLE (OpaqueNode)
};

template <typename T, typename... Args>
T* OpaqueNode::create (Args&&... args)
{
    static_assert (alignof (T) <= 16, "node objects must not need more than 16-byte alignment");

    destroyObject();
    auto* mem = allocateObjectSize ((int) sizeof (T));
    auto* typed = new (mem) T (std::forward<Args> (args)...);
    object = typed;

    destructFunc = [] (void* o) { static_cast<T*> (o)->~T(); };
    prepareFunc = [] (void* o, PrepareSpecs ps) { static_cast<T*> (o)->prepare (ps); };
    resetFunc = [] (void* o) { static_cast<T*> (o)->reset(); };
    processFunc = [] (void* o, ProcessBlockData& d) { static_cast<T*> (o)->process (d); };
    monoFrameFunc = [] (void* o, float* f) { static_cast<T*> (o)->processFrame (f, 1); };
    stereoFrameFunc = [] (void* o, float* f) { static_cast<T*> (o)->processFrame (f, 2); };

    if constexpr (HasEvents<T>::value)
        eventFunc = [] (void* o, taiv::TaivEvent& e) { static_cast<T*> (o)->handleEvent (e); };
    else
        eventFunc = [] (void*, taiv::TaivEvent&) {};

    if constexpr (HasModulation<T>::value)
        modFunc = [] (void* o, double& v) { return (int) static_cast<T*> (o)->handleModulation (v); };
    else
        modFunc = [] (void*, double&) { return 0; };

    if constexpr (HasRecording<T>::value)
        recordFunc = [] (void* o, ProcessBlockData& d, double* v, uint8_t* s) { static_cast<T*> (o)->processRecording (d, v, s); };
    else
        recordFunc = nullptr;

    streamFunc = nullptr;
    streamedParameter = -1;

    if constexpr (HasStream<T>::value)
    {
        if constexpr (T::streamedParameter >= 0)
        {
            streamFunc = [] (void* o, ProcessBlockData& d, const double* v, const uint8_t* s) { static_cast<T*> (o)->processParameterStream (d, v, s); };
            streamedParameter = T::streamedParameter;
        }
    }

    if constexpr (HasInitialise<T>::value)
        initFunc = [] (void* o, NodeBase* n) { static_cast<T*> (o)->initialise (n); };
    else
        initFunc = nullptr;

    if constexpr (HasDescription<T>::value)
        description = T::getDescription();

    if constexpr (HasDataHandler<T>::value)
    {
        externalObject = &typed->getWrappedObject();
        dataHandler = typed->getDataHandler();
    }
    else
    {
        externalObject = nullptr;
        dataHandler = nullptr;
    }

    isPolyphonic = false;
    isProcessingEvents = HasEvents<T>::value;

    if constexpr (HasNormalisedFlag<T>::value)
        normalisedModulation = T::isNormalisedModulation();
    else
        normalisedModulation = false;

    if constexpr (HasExternalData<T>::value)
        externalDataFunc = [] (void* o, const snex::ExternalData& d, int index) { static_cast<T*> (o)->setExternalData (d, index); };
    else
        externalDataFunc = nullptr;

    if constexpr (HasChannelCount<T>::value)
        numChannels = (int) T::NumChannels;
    else
        numChannels = 2;

    for (int t = 0; t < (int) snex::ExternalData::DataType::numDataTypes; ++t)
    {
        if constexpr (HasDataCounts<T>::value)
            numDataObjects[t] = juce::jmax (0, (int) T::getNumDataObjects ((snex::ExternalData::DataType) t));
        else
            numDataObjects[t] = 0;
    }

    if constexpr (HasTailFlag<T>::value)
        tail = (bool) T::HasTail;
    else
        tail = true;

    juce::Array<ParameterSpec> specs;
    typed->createParameters (specs);
    fillParameterList (specs);
    return typed;
}

/** A wrapped object with a hard-bypass flag. */
namespace bypass
{
template <typename T> struct simple
{
    // Before the object: read every block with the object's first fields.
    std::atomic<bool> bypassed { false };
    T obj;

    bool isBypassed() const noexcept { return bypassed.load (std::memory_order_relaxed); }
};
} // namespace bypass

/** A wrapped object together with the holder that receives its modulation output. */
namespace wrap
{
template <typename H, typename T> struct mod
{
    T obj;
    H p;
};
} // namespace wrap

} // namespace scriptnode
