/*
 * Hands generated audio to the file analyser node and checks what it sends for each mode.
 * Attaching data triggers the measurement, so the tests need neither prepare nor process: they set
 * a mode, attach a GeneratedFile and read the captured values. Mode and last value persist between
 * attachments, which makes the order of steps in the first test matter. The other tests cover the
 * pitch window length and the request a mode change posts to the data object.
 */
#include "dsp_network/WrapperNode.h"
#include "dsp_network/control/FileAnalyser.h"
#include "tests/dsp_network/control/ControlSourceHarness.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace scriptnode;
using namespace scriptnode::test;

namespace file_analyser_test
{
/** A generated file handed to the node as its slot would. */
struct GeneratedFile
{
    GeneratedFile (int numChannels, int numSamples, double rate) : buffer (numChannels, numSamples), sampleRate (rate)
    {
        // AudioBuffer does not initialise its samples, so silence has to be written.
        buffer.clear();
    }

    // The returned data points into this buffer without owning it, so the GeneratedFile must
    // outlive each use of it.
    snex::ExternalData data()
    {
        snex::ExternalData d;
        d.dataType = snex::ExternalData::DataType::AudioFile;
        d.numSamples = buffer.getNumSamples();
        d.numChannels = buffer.getNumChannels();
        d.data = const_cast<float**> (buffer.getArrayOfWritePointers());
        d.sampleRate = sampleRate;
        return d;
    }

    void sine (double hz, float gain = 0.7f)
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (c, i, gain * (float) std::sin (juce::MathConstants<double>::twoPi * hz * (double) i / sampleRate));
    }

    juce::AudioBuffer<float> buffer;
    double sampleRate;
};
} // namespace file_analyser_test

using file_analyser_test::GeneratedFile;

TEST (FileAnalyser, MeasuresPeakLengthAndPitch)
{
    ControlSourceHarness h ("file_analyser");
    auto& node = *h.object<control::file_analyser>();
    h.connectOnly();
    // Length and pitch go out in milliseconds and hertz, such as 500.0 and 440.0, so the target
    // must not treat them as 0 to 1.
    EXPECT_FALSE (dynamic_cast<ModulationSourceNode*> (h.node())->usesNormalisedModulation());

    // Clearing first means the result holds what this one attachment sent.
    auto send = [&] (GeneratedFile& f)
    {
        h.target->values.clear();
        node.attachExternalData (f.data(), 0);
        return h.target->values;
    };

    GeneratedFile peak (2, 1000, 44100.0);
    // The peak is the largest magnitude over all channels: -0.8 in the left channel beats 0.5 in
    // the right and is sent as a positive 0.8.
    peak.buffer.setSample (0, 10, -0.8f);
    peak.buffer.setSample (1, 20, 0.5f);
    auto sent = send (peak);
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_FLOAT_EQ ((float) sent[0], 0.8f);

    // Silence measures 0, which is never sent.
    GeneratedFile silent (1, 1000, 44100.0);
    EXPECT_TRUE (send (silent).empty());

    h.setMode ("Length");

    struct LengthCase
    {
        int numSamples;
        double rate, ms;
    };

    // Length is samples / rate * 1000, so 22050 samples at 44100 Hz give 500 ms.
    for (auto c : { LengthCase { 44100, 44100.0, 1000.0 }, LengthCase { 48000, 48000.0, 1000.0 }, LengthCase { 22050, 44100.0, 500.0 } })
    {
        GeneratedFile f (1, c.numSamples, c.rate);
        sent = send (f);
        ASSERT_EQ (sent.size(), 1u);
        EXPECT_DOUBLE_EQ (sent[0], c.ms);
    }

    h.setMode ("Pitch");

    for (double rate : { 44100.0, 88200.0 })
    {
        // Two seconds at either rate, far longer than one pitch window, and the same pitch is
        // expected from both.
        GeneratedFile f (1, (int) (2.0 * rate), rate);
        f.sine (440.0);
        sent = send (f);
        ASSERT_EQ (sent.size(), 1u) << rate;
        EXPECT_NEAR (sent[0], 440.0, 5.0) << rate;
    }

    // A mode that names none re-sends the last value.
    h.setMode ("Loudness");
    // This file's peak is 0.8, so a result near 440 shows that nothing was measured.
    sent = send (peak);
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_NEAR (sent[0], 440.0, 5.0);

    // A file shorter than one window measures no pitch.
    h.setMode ("Pitch");
    // 3000 samples are fewer than the 4096 of a window at 44100 Hz.
    GeneratedFile shortFile (1, 3000, 44100.0);
    shortFile.sine (440.0);
    EXPECT_TRUE (send (shortFile).empty());

    // No samples: nothing is sent and the value stays.
    EXPECT_TRUE (send (*std::make_unique<GeneratedFile> (1, 0, 44100.0)).empty());
}

TEST (FileAnalyser, PitchWindowsFollowTheRateAndNeverDivideByZero)
{
    struct Case
    {
        double rate;
        int length;
    };

    // The length grows in powers of two with the rate, 4096 at 48000 Hz and 8192 at 96000 Hz, and
    // stops at 262144, which both extreme rates reach.
    for (auto c : { Case { 44100.0, 4096 }, Case { 48000.0, 4096 }, Case { 96000.0, 8192 }, Case { 3.0e6, 262144 },
                    Case { 1.0e12, 262144 } })
        EXPECT_EQ (file_analysers::dynamic::getPitchWindowLength (c.rate), c.length) << c.rate;
}

TEST (FileAnalyser, AModeChangeAsksTheDataObjectToHandTheFileInAgain)
{
    ControlSourceHarness h ("file_analyser");
    auto* file = h.embeddedData<taiv::MultiChannelAudioBuffer>();
    ASSERT_NE (file, nullptr);
    auto& node = *h.object<control::file_analyser>();

    GeneratedFile f (1, 44100, 44100.0);
    auto d = f.data();
    // Linking the data to the embedded object gives the node something to notify; the samples
    // still come from f.
    d.obj = file;
    node.attachExternalData (d, 0);

    h.setMode ("Length");
    // The request is read while still pending, so no messages may be pumped before this line.
    EXPECT_EQ (file->getUpdater().getPendingEvent(), taiv::ComplexDataUIUpdaterBase::EventType::ContentEdit);
    EXPECT_EQ ((int) file->getUpdater().getLastValue(), 90);
}
