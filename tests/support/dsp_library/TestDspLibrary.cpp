// A DSP library as a user would build one: the four entry points and one
// module "gain" that multiplies by its parameter. Loaded by the tests of the
// script DSP objects; it counts what it made and destroyed.
#include "scripting/objects/DspBaseObject.h"

#include <juce_core/juce_core.h>

#include <string>

namespace
{
struct GainModule : public taiv::DspBaseObject
{
    void prepareToPlay (double, int) override {}

    void processBlock (float** data, int numChannels, int numSamples) override
    {
        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < numSamples; ++i)
                data[c][i] *= gain;
    }

    int getNumParameters() const override { return 1; }
    float getParameter (int) const override { return gain; }
    void setParameter (int, float v) override { gain = v; }

    // One text, a path as a library keeps one: its bytes as the system has
    // them, here a Latin-1 name's to begin with.
    const char* getStringParameter (int, size_t& textLength) override
    {
        textLength = text.size();
        return text.data();
    }

    void setStringParameter (int, const char* newText, size_t textLength) override { text.assign (newText, textLength); }

    float gain = 2.0f;
    std::string text = "/Samples\xe9";
};

int numLive = 0;
} // namespace

extern "C" __attribute__ ((visibility ("default"))) int initialise()
{
    return 0;
}

extern "C" __attribute__ ((visibility ("default"))) taiv::DspBaseObject* createDspObject (const char* name)
{
    if (juce::String::fromUTF8 (name) != "gain")
        return nullptr;

    ++numLive;
    return new GainModule();
}

extern "C" __attribute__ ((visibility ("default"))) void destroyDspObject (taiv::DspBaseObject* object)
{
    --numLive;
    delete object;
}

extern "C" __attribute__ ((visibility ("default"))) const juce::StringArray* getModuleList()
{
    static const juce::StringArray names { "gain" };
    return &names;
}

/** For the tests: modules made and not yet destroyed. */
extern "C" __attribute__ ((visibility ("default"))) int getNumLiveModules()
{
    return numLive;
}
