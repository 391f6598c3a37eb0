/*
 * Supplies the test signals, the block loop and the attribute table check that the effect tests
 * share. Signals are stereo buffers returned by value, and processInBlocks changes them in place,
 * so a test reads its results from the buffer it passed in.
 */
#pragma once

#include "controller/MainController.h"
#include "modules/EffectProcessor.h"

#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

namespace taiv::test
{

// Writes the same sine to both channels. Passing the samples already made as offset continues the
// phase: offset 512 starts where a first buffer of 512 ended.
inline juce::AudioBuffer<float> stereoSine (double frequency, double sampleRate, int numSamples, float amplitude = 0.5f,
                                             int offset = 0)
{
    juce::AudioBuffer<float> b (2, numSamples);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto v = amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency * (i + offset) / sampleRate);
        b.setSample (0, i, v);
        b.setSample (1, i, v);
    }

    return b;
}

inline juce::AudioBuffer<float> constantBuffer (float left, float right, int numSamples)
{
    juce::AudioBuffer<float> b (2, numSamples);
    juce::FloatVectorOperations::fill (b.getWritePointer (0), left, numSamples);
    juce::FloatVectorOperations::fill (b.getWritePointer (1), right, numSamples);
    return b;
}

/** Runs the effect over the buffer in blocks of the given size, the way the
    chain calls it (chains first, then applyEffect over the block). */
inline void processInBlocks (MasterEffectProcessor& e, juce::AudioBuffer<float>& b, int blockSize)
{
    for (int start = 0; start < b.getNumSamples(); start += blockSize)
    {
        // The last block may be shorter: 44100 samples in blocks of 512 end with one of 68.
        const auto num = juce::jmin (blockSize, b.getNumSamples() - start);
        // The block only refers to the memory of b and copies nothing, so b needs at least two
        // channels.
        float* channels[2] = { b.getWritePointer (0, start), b.getWritePointer (1, start) };
        juce::AudioBuffer<float> block (channels, 2, num);
        e.renderAllChains (block, 0, num);
        e.applyEffect (block, 0, num);
    }
}

/** Every attribute id in index order, then its value and default. */
struct AttributeRow
{
    const char* id;
    float value;
    float defaultValue;
};

// The position of a row is its attribute index, so the order of the rows is part of the check.
inline void expectAttributes (const Processor& p, std::initializer_list<AttributeRow> rows, float tolerance = 1.0e-5f)
{
    int index = 0;

    for (const auto& r : rows)
    {
        EXPECT_EQ (p.getAttributeId (index).toString(), juce::String (r.id)) << index;
        EXPECT_NEAR (p.getAttribute (index), r.value, tolerance) << r.id;
        EXPECT_NEAR (p.getDefaultValue (index), r.defaultValue, tolerance) << r.id;
        ++index;
    }

    // Catches attributes that come after the last row.
    EXPECT_EQ (p.getNumAttributes(), index);
}

} // namespace taiv::test
