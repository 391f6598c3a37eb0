#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

namespace juce
{

/** The script value `Buffer`: one reference-counted channel of float samples, held in a
    `var` as an object. Used by whichever thread runs the script, without a lock;
    reading and writing never leave the samples. Slider packs hold and share one, so
    it lives below the script layer; its script methods come from one table the script
    layer sets for the process, which every buffer answers from without a copy of its
    own (a factory keeps a stack of 64 views per script). */
class VariantBuffer : public DynamicObject
{
public:
    using BufferPtr = ReferenceCountedObjectPtr<VariantBuffer>;

    /** The buffer a var holds, or nullptr: the one test for the buffer kind. */
    static VariantBuffer* fromVar (const var& v) noexcept;
    static bool isBuffer (const var& v) noexcept { return fromVar (v) != nullptr; }

    /** Owns numSamples zeroed samples (none for 0 or less). */
    explicit VariantBuffer (int numSamples);

    /** Refers to the given samples without copying them; the caller keeps them alive. */
    VariantBuffer (float* dataToReferTo, int numSamples);

    ~VariantBuffer() override;

    /** Points the buffer at outside samples (a null pointer empties it), dropping
        samples of its own. Allocates nothing, so audio callbacks may use it. */
    void referToData (float* dataToReferTo, int numSamples);

    /** Throws a String when the index is outside the buffer. */
    var getSample (int index) const;
    void setSample (int index, float value);
    float& operator[] (int index);

    String toDebugString() const;

    float* getWritePointer() noexcept { return size > 0 ? buffer.getWritePointer (0) : nullptr; }
    const float* getReadPointer() const noexcept { return size > 0 ? buffer.getReadPointer (0) : nullptr; }

    /** The base-64 text "Buffer<bytes>.<data>" of the samples. */
    String toBase64String() const;

    /** Reads a text made by toBase64String; false (and no change) when it is not one.
        Throws "Too big" for more than 44100 samples. */
    bool fromBase64String (const String& text);

    /** The script methods every buffer answers, by name (the set must live as long as
        the process); set once by the script layer. No object holds the set, so no
        script reaches it to write: what a script sets on a buffer is that buffer's. */
    static void setScriptMethods (const NamedValueSet* methods) noexcept;
    static const NamedValueSet* getScriptMethods() noexcept;

    /** A property of the buffer's own, else a script method, else void. */
    const var& getProperty (const Identifier& name) const override;
    var invokeMethod (Identifier method, const var::NativeFunctionArgs& args) override;

    DynamicObject::Ptr clone() override;
    void writeAsJSON (OutputStream&, int indentLevel, bool allOnOneLine, int maximumDecimalPlaces) override;

    /** Script factory registered as "Buffer": "create" makes buffers, "referTo" hands
        out views from a stack made in advance, so a view costs no allocation. Used by
        one script thread at a time. */
    class Factory : public DynamicObject
    {
    public:
        Factory();
        ~Factory() override;

        /** A free stack buffer made a view onto source; offset and count are clamped
            into the source, negatives and a full stack throw. */
        var referTo (const var& source, int offset, int numSamples);

        const int stackSize = 64;
        ReferenceCountedArray<VariantBuffer> bufferStack;

    private:
        static var create (const var::NativeFunctionArgs& args);
        static var referToMethod (const var::NativeFunctionArgs& args);

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Factory)
    };

    AudioBuffer<float> buffer;
    int size = 0;
    BufferPtr referencedBuffer;

    /** Largest byte count a base-64 text may carry (44100 samples and a little slack). */
    static constexpr int maxBase64Bytes = 176403;

private:
    /** Makes this a view onto count samples of source from offset (already validated). */
    void makeView (VariantBuffer& source, int offset, int count);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VariantBuffer)
};

} // namespace juce
