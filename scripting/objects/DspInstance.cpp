#include "scripting/objects/DspInstance.h"

#include "core/platform/SystemNames.h"
#include "core/util/CheckedNumber.h"
#include "data/VariantBuffer.h"
#include "modules/Processor.h"
#include "scripting/objects/DspModuleOperator.h"

#include <cstring>

namespace taiv
{

namespace
{
using DspArg = const juce::var&;

DspInstance* asDspInstance (ApiClass* o) { return static_cast<DspInstance*> (o); }

/** Bytes up to the length or the first zero, each one Latin-1 character. */
juce::String latin1Text (const char* bytes, size_t length)
{
    juce::String s;

    for (size_t i = 0; i < length && bytes[i] != 0; ++i)
        s += (juce::juce_wchar) (unsigned char) bytes[i];

    return s;
}

/** The gain of a ramp from a towards b at sample k of n. */
float rampGain (float a, float b, int k, int n) noexcept
{
    return a + (float) k * (b - a) / (float) n;
}
} // namespace

DspInstance::DspInstance (DspFactory* f, const juce::String& name)
    : ConstScriptingObject (maxConstants), moduleName (name), factory (f)
{
    factory->addInstance (this);
}

DspInstance::~DspInstance()
{
    factory->removeInstance (this);
    destroyModule();
    factory = nullptr;
}

juce::Identifier DspInstance::getObjectName() const
{
    static const juce::Identifier name ("DspModule");
    return name;
}

void DspInstance::initialise()
{
    const YieldingSpinLock::ScopedLock sl (lock);

    if (auto* dynamicFactory = dynamic_cast<DynamicDspFactory*> (factory.get()))
    {
        if ((int) dynamicFactory->getErrorCode() != 0)
        {
            module = nullptr;
            throw juce::String ("Library is not correctly loaded. Error code: " + dynamicFactory->getErrorCode().toString());
        }
    }

    module = factory->createDspObject (moduleName);

    if (module == nullptr)
        throw juce::String ("The module " + moduleName + " wasn't found in the Library.");

    addFunction ("processBlock", [] (ApiClass* o, DspArg d) -> juce::var { asDspInstance (o)->processBlock (d); return juce::var::undefined(); });
    addFunction ("prepareToPlay", [] (ApiClass* o, DspArg r, DspArg b) -> juce::var
    {
        auto* self = asDspInstance (o);
        const auto sampleRate = checkedDouble (r, 0.0);
        const auto blockSize = checkedInt (b, 0);

        // The module sizes its buffers from both: refused before they take gigabytes.
        if (sampleRate > maxSampleRate || blockSize > maxBlockSize)
            throw juce::String (self->getDebugValue() + ": prepareToPlay takes a sample rate up to " + juce::String ((int) maxSampleRate)
                                + " and a block size up to " + juce::String (maxBlockSize));

        self->prepareToPlay (sampleRate, blockSize);
        return juce::var::undefined();
    });
    addFunction ("setParameter", [] (ApiClass* o, DspArg i, DspArg v) -> juce::var
    {
        asDspInstance (o)->setParameter (checkedInt (i, -1), checkedDouble (v, std::numeric_limits<double>::quiet_NaN()));
        return juce::var::undefined();
    });
    addFunction ("getParameter", [] (ApiClass* o, DspArg i) -> juce::var { return asDspInstance (o)->getParameter (checkedInt (i, -1)); });
    addFunction ("setStringParameter", [] (ApiClass* o, DspArg i, DspArg t) -> juce::var
    {
        asDspInstance (o)->setStringParameter (checkedInt (i, -1), numberText::toText (t));
        return juce::var::undefined();
    });
    addFunction ("getStringParameter", [] (ApiClass* o, DspArg i) -> juce::var { return asDspInstance (o)->getStringParameter (checkedInt (i, -1)); });
    addFunction ("isBypassed", [] (ApiClass* o) -> juce::var { return asDspInstance (o)->isBypassed(); });
    addFunction ("setBypassed", [] (ApiClass* o, DspArg b) -> juce::var { asDspInstance (o)->setBypassed ((bool) b); return juce::var::undefined(); });
    addFunction ("getInfo", [] (ApiClass* o) -> juce::var { return asDspInstance (o)->getInfo(); });
    addFunction ("getNumParameters", [] (ApiClass* o) -> juce::var
    {
        auto* m = asDspInstance (o)->getModule();
        return m != nullptr ? m->getNumParameters() : 0;
    });
    addFunction ("getNumConstants", [] (ApiClass* o) -> juce::var
    {
        auto* m = asDspInstance (o)->getModule();
        return m != nullptr ? m->getNumConstants() : 0;
    });
    addFunction ("getConstant", [] (ApiClass* o, DspArg i) -> juce::var
    {
        const auto index = checkedInt (i, -1);

        if (asDspInstance (o)->getModule() == nullptr)
            return 0;

        return juce::isPositiveAndBelow (index, maxConstants) ? asDspInstance (o)->getConstant (index).value : juce::var::undefined();
    });
    addFunction ("getConstantId", [] (ApiClass* o, DspArg i) -> juce::var
    {
        const auto index = checkedInt (i, -1);

        if (asDspInstance (o)->getModule() == nullptr || ! juce::isPositiveAndBelow (index, maxConstants))
            return juce::String();

        return asDspInstance (o)->getConstant (index).id.toString();
    });

    for (int i = 0; i < module->getNumConstants(); ++i)
    {
        char nameBuffer[64] = {};
        int nameLength = 0;
        module->getConstantId (i, nameBuffer, nameLength);
        const auto name = latin1Text (nameBuffer, (size_t) juce::jlimit (0, 64, nameLength));

        juce::var value;
        int intValue = 0;
        float floatValue = 0.0f;
        char text[512] = {};
        size_t textLength = 0;
        float* data = nullptr;
        int size = 0;

        if (module->getConstant (i, intValue))
            value = intValue;
        else if (module->getConstant (i, floatValue))
            value = (double) floatValue;
        else if (module->getConstant (i, text, textLength))
            value = latin1Text (text, juce::jmin ((size_t) 512, textLength));
        else if (module->getConstant (i, &data, size))
            value = juce::var (new juce::VariantBuffer (data, size));
        else
            continue;

        // Identifiers can't be empty; a full table drops the rest.
        if (name.isNotEmpty())
            storeConstant (name, value);
    }
}

int DspInstance::resolveIndex (const juce::var& key) const
{
    const auto index = checkedInt (key, -1);
    return juce::isPositiveAndBelow (index, maxConstants) ? checkedInt (getConstant (index).value, -1) : -1;
}

void DspInstance::destroyModule()
{
    if (module != nullptr)
    {
        // No script value may keep pointing into the module's memory.
        for (int i = 0; i < module->getNumConstants() && i < maxConstants; ++i)
            if (auto* b = juce::VariantBuffer::fromVar (getConstant (i).value))
                b->referToData (nullptr, 0);
    }

    const YieldingSpinLock::ScopedLock sl (lock);

    if (module != nullptr && factory != nullptr)
        factory->destroyDspObject (module);

    module = nullptr;
}

void DspInstance::refreshBufferConstants()
{
    for (int i = 0; i < module->getNumConstants() && i < maxConstants; ++i)
    {
        if (auto* b = juce::VariantBuffer::fromVar (getConstant (i).value))
        {
            float* data = nullptr;
            int size = 0;

            if (module->getConstant (i, &data, size) && data != nullptr)
                b->referToData (data, size);
            else
                b->referToData (nullptr, 0);
        }
    }
}

void DspInstance::prepareToPlay (double sampleRate, int blockSize)
{
    if (sampleRate <= 0.0 || blockSize <= 0 || module == nullptr)
        return;

    const YieldingSpinLock::ScopedLock sl (lock);
    module->prepareToPlay (sampleRate, blockSize);
    bypassBuffer.setSize (2, blockSize);
    refreshBufferConstants();
    prepared = true;
}

void DspInstance::sanitise (float* data, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        juce::uint32 bits;
        std::memcpy (&bits, data + i, 4);
        const auto exponent = bits & 0x7f800000u;

        if (exponent == 0 || exponent == 0x7f800000u)
            data[i] = 0.0f;
    }
}

void DspInstance::processChannels (float** channels, int numChannels, int numSamples)
{
    for (int c = 0; c < numChannels; ++c)
        sanitise (channels[c], numSamples);

    module->processBlock (channels, numChannels, numSamples);

    for (int c = 0; c < numChannels; ++c)
        sanitise (channels[c], numSamples);
}

void DspInstance::processBlock (const juce::var& data)
{
    if (! prepared)
        throw juce::String (moduleName + ": prepareToPlay must be called before processing buffers.");

    const YieldingSpinLock::ScopedLock sl (lock);

    if (module == nullptr || (bypassed.load() && ! bypassChangePending))
        return;

    if (auto* array = data.getArray())
    {
        float* channels[maxChannels];
        const int numChannels = array->size();

        if (numChannels > maxChannels)
            throw juce::String ("processBlock can't process more than " + juce::String (maxChannels) + " buffers");

        int numSamples = 0;

        for (int c = 0; c < numChannels; ++c)
        {
            auto* b = juce::VariantBuffer::fromVar (array->getReference (c));

            if (b == nullptr)
                throw juce::String ("processBlock must be called on array of buffers");

            if (c == 0)
                numSamples = b->size;
            else if (b->size != numSamples)
                throw juce::String ("Buffer size mismatch");

            channels[c] = b->getWritePointer();
        }

        if (numSamples == 0)
            return;

        if (! bypassChangePending)
        {
            processChannels (channels, numChannels, numSamples);
            return;
        }

        if (numChannels < 2)
            throw juce::String ("Array wasn't initialized correctly");

        // The dry copy lives in the bypass buffer, sized by prepareToPlay.
        if (numSamples > bypassBuffer.getNumSamples())
            throw juce::String ("Buffer size mismatch");

        sanitise (channels[0], numSamples);
        sanitise (channels[1], numSamples);
        bypassBuffer.copyFrom (0, 0, channels[0], numSamples);
        bypassBuffer.copyFrom (1, 0, channels[1], numSamples);

        module->processBlock (channels, numChannels, numSamples);

        const bool nowBypassed = bypassed.load();
        const float dryFrom = nowBypassed ? 0.0f : 1.0f, dryTo = 1.0f - dryFrom;

        for (int c = 0; c < 2; ++c)
        {
            auto* dry = bypassBuffer.getWritePointer (c);

            for (int k = 0; k < numSamples; ++k)
                dry[k] = dry[k] * rampGain (dryFrom, dryTo, k, numSamples) + channels[c][k] * rampGain (dryTo, dryFrom, k, numSamples);

            juce::FloatVectorOperations::copy (channels[c], dry, numSamples);
        }

        bypassChangePending = false;
        return;
    }

    if (auto* b = juce::VariantBuffer::fromVar (data))
    {
        float* channels[1] = { b->getWritePointer() };

        if (b->size > 0)
            processChannels (channels, 1, b->size);

        return;
    }

    throw juce::String ("Data Buffer is not valid");
}

void DspInstance::setParameter (int index, double value)
{
    // A value that is no number is none a parameter can take.
    if (module == nullptr || index >= module->getNumParameters() || index < 0 || ! std::isfinite (value))
        return;

    const YieldingSpinLock::ScopedLock sl (lock);
    module->setParameter (index, checkedFloat<float> (value, 0.0f, -std::numeric_limits<float>::max(), std::numeric_limits<float>::max()));
}

juce::var DspInstance::getParameter (int index) const
{
    if (module == nullptr)
        return juce::var::undefined();

    return (double) module->getParameter (index);
}

void DspInstance::setStringParameter (int index, const juce::String& text)
{
    if (module == nullptr)
        return;

    // The bytes the module's text read as (getStringParameter) go back as they were.
    const platform::SystemName bytes (text);
    const YieldingSpinLock::ScopedLock sl (lock);
    module->setStringParameter (index, bytes.get(), bytes.size());
}

juce::String DspInstance::getStringParameter (int index) const
{
    if (module == nullptr)
        return {};

    size_t length = 0;
    const auto* text = module->getStringParameter (index, length);

    // A library's text may hold a path of the system's, whose bytes need not be UTF-8.
    return text != nullptr ? platform::textOfSystemName (text, length) : juce::String();
}

void DspInstance::setBypassed (bool shouldBeBypassed)
{
    const YieldingSpinLock::ScopedLock sl (lock);
    bypassed.store (shouldBeBypassed);
    bypassChangePending = true;
}

juce::String DspInstance::getInfo() const
{
    if (module == nullptr)
        return "No module loaded";

    juce::String s;
    s << "Name: " << moduleName << "\n";
    s << "Parameters: " << module->getNumParameters() << "\n";

    for (int i = 0; i < module->getNumParameters(); ++i)
    {
        const auto value = (double) module->getParameter (i);
        s << "Parameter #" << i << ": current value: " << (std::isfinite (value) ? juce::String (value) : numberText::toText (value)) << "\n";
    }

    s << "\n";
    s << "Constants: " << module->getNumConstants() << "\n";

    for (int i = 0; i < module->getNumConstants(); ++i)
        {
        const auto& c = i < maxConstants ? getConstant (i) : Constant();
        s << "Constant #" << i << ": " << c.id.toString() << " = " << c.value.toString() << "\n";
    }

    return s;
}

bool runDspModuleOperator (const juce::var& a, const juce::var& b)
{
    auto* module = dynamic_cast<DspInstance*> (a.getObject());

    if (module == nullptr)
        return false;

    if (juce::VariantBuffer::isBuffer (b) || b.isArray())
        module->processBlock (b);

    return true;
}

} // namespace taiv
