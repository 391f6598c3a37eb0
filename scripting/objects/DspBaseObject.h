#pragma once

#include <cstddef>

namespace taiv
{

/** The native interface of a script DSP module: a block processor with float
    parameters, optional text parameters and named constants. Built-in
    modules and those of dynamic libraries implement it; it knows nothing of
    scripts. processBlock runs on the audio thread and never allocates. */
class DspBaseObject
{
public:
    virtual ~DspBaseObject() = default;

    virtual void prepareToPlay (double sampleRate, int samplesPerBlock) = 0;
    /** Works in place on the channels. */
    virtual void processBlock (float** data, int numChannels, int numSamples) = 0;

    virtual int getNumParameters() const = 0;
    virtual float getParameter (int index) const = 0;
    virtual void setParameter (int index, float newValue) = 0;

    /** Not terminated; null for none. */
    virtual const char* getStringParameter (int /*index*/, size_t& /*textLength*/) { return nullptr; }
    virtual void setStringParameter (int /*index*/, const char* /*text*/, size_t /*textLength*/) {}

    virtual int getNumConstants() const { return 0; }
    /** Writes at most 64 bytes of the name and its length. */
    virtual void getConstantId (int /*index*/, char* /*name*/, int& /*size*/) const {}
    virtual bool getConstant (int /*index*/, float& /*value*/) const { return false; }

    /** By default constant i of the parameters is worth i. */
    virtual bool getConstant (int index, int& value) const
    {
        if (index < getNumParameters())
        {
            value = index;
            return true;
        }

        return false;
    }

    /** Writes at most 512 bytes. */
    virtual bool getConstant (int /*index*/, char* /*text*/, size_t& /*size*/) const { return false; }
    /** Memory owned by the module. */
    virtual bool getConstant (int /*index*/, float** /*data*/, int& /*size*/) { return false; }
};

} // namespace taiv
