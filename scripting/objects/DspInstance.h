#pragma once

#include "core/threads/YieldingSpinLock.h"
#include "core/util/CheckedNumber.h"
#include "script_objects/ScriptingObject.h"
#include "scripting/objects/DspBaseObject.h"
#include "scripting/objects/DspFactory.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

namespace taiv
{

/** "DspModule": one module of a factory, run over script buffers. Non-finite
    and denormal samples are zeroed before and after the module; a bypass
    change crossfades over the next two-buffer call. processBlock may run on
    the audio thread while parameters change elsewhere: both take the lock. */
class DspInstance : public ConstScriptingObject,
                    public AssignableObject
{
public:
    static constexpr int maxConstants = 60;

    /** The largest rate and block prepareToPlay takes from a script. */
    static constexpr double maxSampleRate = 1536000.0;
    static constexpr int maxBlockSize = 65536;
    static constexpr int maxChannels = 16;

    DspInstance (DspFactory* factory, const juce::String& moduleName);
    ~DspInstance() override;

    /** Makes the module; throws a text when it can't. */
    void initialise();

    juce::Identifier getObjectName() const override;
    juce::String getDebugName() const override { return "DSP object"; }
    juce::String getDebugValue() const override { return moduleName; }

    void assign (int index, const juce::var& newValue) override { setParameter (index, checkedDouble (newValue, std::numeric_limits<double>::quiet_NaN())); }
    juce::var getAssignedValue (int index) const override { return getParameter (index); }
    int resolveIndex (const juce::var& key) const override;

    void prepareToPlay (double sampleRate, int blockSize);
    /** Throws the texts of a refused call. */
    void processBlock (const juce::var& data);
    void setParameter (int index, double value);
    juce::var getParameter (int index) const;
    void setStringParameter (int index, const juce::String& text);
    juce::String getStringParameter (int index) const;
    bool isBypassed() const noexcept { return bypassed.load(); }
    void setBypassed (bool shouldBeBypassed);
    juce::String getInfo() const;

    bool isPrepared() const noexcept { return prepared; }
    DspBaseObject* getModule() const noexcept { return module; }

    /** Destroys the module now (its library is about to close); the object stays, empty. */
    void destroyModule();

    /** Zeroes denormals, infinities and NaN. */
    static void sanitise (float* data, int numSamples) noexcept;

private:
    void refreshBufferConstants();
    void processChannels (float** channels, int numChannels, int numSamples);

    const juce::String moduleName;
    DspFactory::Ptr factory;
    DspBaseObject* module = nullptr;
    YieldingSpinLock lock;
    juce::AudioBuffer<float> bypassBuffer;
    std::atomic<bool> bypassed { false };
    bool bypassChangePending = false;
    bool prepared = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (DspInstance)
};

} // namespace taiv
