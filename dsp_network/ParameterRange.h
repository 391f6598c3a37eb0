#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace scriptnode
{

namespace parameter
{
class dynamic_base;
}

/** The value range of a parameter: JUCE's range plus an inversion, with a
    cached flag for the plain 0..1 range so conversions can pass values through. */
struct ParameterRange
{
    ParameterRange() = default;
    ParameterRange (double start, double end, double interval = 0.0, double skew = 1.0, bool inverted = false);

    /** Recomputed after every change of the range or the inversion. */
    void updateIdentityFlag() noexcept;

    double convertFrom0to1 (double normalised) const noexcept;
    double convertTo0to1 (double value) const noexcept;

    bool operator== (const ParameterRange& other) const noexcept;

    juce::NormalisableRange<double> rng { 0.0, 1.0 };
    bool inverted = false;
    bool identity = false;
};

/** Reading and writing the range properties of a tree (a Parameter element or any
    element that carries a source range). An inverted range is stored with its
    MinValue above its MaxValue; there is no stored inversion flag. */
namespace RangeHelpers
{
    juce::Array<juce::Identifier> getRangePropertyIds (bool withValue);
    bool isInvertedRange (const juce::ValueTree& tree);
    void storeDoubleRange (juce::ValueTree tree, const ParameterRange& range, juce::UndoManager* undoManager);
    ParameterRange getDoubleRange (const juce::ValueTree& tree);
} // namespace RangeHelpers

/** The description of one node parameter, filled by a node type's creation
    function: plain fields, copied with the value names. */
struct ParameterSpec
{
    using Callback = void (*) (void* object, double value);

    static constexpr int MaxIdLength = 31;

    ParameterSpec() = default;
    /** An id longer than the 31 bytes of its field is left empty. */
    ParameterSpec (int index, const juce::String& id, float start, float end, float defaultValue,
                   float skew = 1.0f, float interval = 0.0f, bool inverted = false);

    void setId (const juce::String& id) noexcept;
    juce::String getId() const { return juce::String (id); }

    /** Told on the thread whose value starts to wait for the next entry into
        the nodes (see parameter::dynamic_base::tellWhenWaiting), with the
        callback that holds it: what the node shows may follow it at once. */
    using WaitingCallback = void (*) (void* object, const parameter::dynamic_base& waiting);

    ParameterRange getRange() const;
    void setCallback (void* object, Callback function) noexcept { callbackObject = object; callbackFunction = function; }
    void setWaitingCallback (WaitingCallback f) noexcept { waitingCallback = f; }

    /** Skew that puts the centre value at the middle of the range. */
    void setSkewForCentre (float centre) noexcept;

    /** A Parameter element with the range, the id and the default as Value. */
    juce::ValueTree createValueTree() const;

    int32_t index = -1;
    char id[MaxIdLength + 1] = {};
    float start = 0.0f, end = 1.0f;
    float defaultValue = 0.0f;
    float skew = 1.0f;
    float interval = 0.0f;
    bool inverted = false;
    void* callbackObject = nullptr;
    Callback callbackFunction = nullptr;
    /** The callback keeps blocks out by itself (it takes the network's write
        scope, or a lock a block only tries): it runs on the calling thread at
        once and is never handed over to the rendering thread. */
    bool guardsItself = false;
    WaitingCallback waitingCallback = nullptr;
    juce::StringArray valueNames;
};

} // namespace scriptnode
