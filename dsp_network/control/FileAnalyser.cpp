/*
 * Reduces an audio file to one number and sends it to the node's output. The entry is
 * attachExternalData: it stores the data, lets analyse pick the measure by modeIndex and sends a
 * result other than 0. A mode change does not measure by itself; it posts an event on the data
 * object, which brings the file back through attachExternalData.
 */
#include "dsp_network/control/FileAnalyser.h"

#include "dsp_network/NodeBase.h"
#include "modules/effects/dsp/PitchDetection.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace scriptnode
{

namespace file_analysers
{

const juce::StringArray& dynamic::getModeNames()
{
    static const juce::StringArray names { "Peak", "Pitch", "Length" };
    return names;
}

void dynamic::initialise (NodeBase* n)
{
    node = n;
    mode.initialise (n);
    mode.setChangeCallback ([this] (juce::Identifier id, juce::var v) { setMode (id, v); }, true);
}

void dynamic::setMode (const juce::Identifier&, const juce::var& newValue)
{
    // The match is case-sensitive; an unknown text gives -1, for which analyse returns the last
    // value.
    modeIndex.store (getModeNames().indexOf (newValue.toString(), false));

    // The slot hands the file in again when the object delivers this event.
    if (auto* o = data.obj)
        o->getUpdater().sendEvent (taiv::ComplexDataUIUpdaterBase::EventType::ContentEdit, 90, juce::sendNotificationAsync);
}

double dynamic::getPeak (const snex::ExternalData& d) noexcept
{
    auto* const* channels = static_cast<float* const*> (d.data);
    double peak = 0.0;

    for (int c = 0; c < d.numChannels; ++c)
    {
        if (channels[c] == nullptr)
            continue;

        // Both ends count, so samples between -0.9 and 0.4 give a peak of 0.9.
        const auto r = juce::FloatVectorOperations::findMinAndMax (channels[c], d.numSamples);
        peak = juce::jmax (peak, (double) std::abs (r.getStart()), (double) std::abs (r.getEnd()));
    }

    return peak;
}

double dynamic::getLength (const snex::ExternalData& d) noexcept
{
    return d.sampleRate > 0.0 ? (double) d.numSamples * 1000.0 / d.sampleRate : 0.0;
}

int dynamic::getPitchWindowLength (double sampleRate) noexcept
{
    // At least 1: above 2.205 MHz the integer part is 0.
    const auto divisor = juce::jmax (1, (int) juce::jlimit (0.0, 1.0e6, 44100.0 / sampleRate * 50.0));
    // The window grows with the rate to span about the same time: 44100 Hz gives 132300 / 50 =
    // 2646, so 4096 samples, and 88200 Hz gives 5292, so 8192. The floor of 2 keeps the hop in
    // getPitch above 0, without which its loop would not advance.
    return juce::jmax (2, juce::nextPowerOfTwo (132300 / divisor));
}

double dynamic::getPitch (const snex::ExternalData& d)
{
    if (d.sampleRate <= 0.0 || d.numChannels < 1)
        return 0.0;

    const auto length = getPitchWindowLength (d.sampleRate);

    // The file has to be longer than one window, which also ensures that the loop stores a result
    // for the median.
    if (length >= d.numSamples)
        return 0.0;

    const auto* samples = static_cast<float* const*> (d.data)[0];

    if (samples == nullptr)
        return 0.0;

    const int hop = length / 2;
    std::vector<double> results;
    double previous = -1.0;
    // Runs from 0 to 5: it rises while windows agree and falls while a stray or unpitched one is
    // bridged with the previous pitch.
    int confidence = 0;

    auto within = [] (double a, double b) { return std::abs (a - b) / b < 0.2; };

    for (int start = 0; start == 0 || start + length < d.numSamples; start += hop)
    {
        auto estimate = taiv::estimateWaveletPitch (samples, start, length);

        if (estimate == 0.0)
            estimate = -1.0;

        double out;
        bool corrected = false;

        if (estimate > 0.0)
        {
            if (previous <= 0.0)
            {
                out = estimate;
                confidence = 1;
            }
            else if (within (previous, estimate))
            {
                out = estimate;
                confidence = juce::jmin (5, confidence + 1);
            }
            else if (confidence < 3)
            {
                if (confidence > 0)
                {
                    out = previous;
                    --confidence;
                }
                else
                {
                    out = estimate;
                    confidence = 1;
                }
            }
            else if (within (previous, estimate * 2.0))
            {
                // A steady 440 followed by an estimate of 220 counts as an octave slip and stays
                // at 440, with confidence unchanged.
                out = estimate * 2.0;
                corrected = true;
            }
            else if (within (previous, estimate * 0.5))
            {
                out = estimate * 0.5;
                corrected = true;
            }
            else
            {
                // A lasting jump wins slowly: from confidence 5, five windows use up the old pitch
                // before the sixth takes the new one.
                out = previous;
                --confidence;
            }
        }
        else if (previous > 0.0 && confidence > 0)
        {
            out = previous;
            --confidence;
        }
        else
        {
            out = -1.0;
            confidence = 0;
        }

        previous = out;

        if (confidence <= 0 && ! corrected)
            out = -1.0;

        // The estimator gets no sample rate, so its result is read as being for 44100 Hz: 440
        // becomes 880 at 88200 Hz.
        results.push_back (out == -1.0 ? 0.0 : out * (d.sampleRate / 44100.0));
    }

    std::sort (results.begin(), results.end());
    // Windows without a pitch were stored as 0 and sort first, so the median is 0 once they are
    // more than half.
    return results[results.size() / 2];
}

double dynamic::analyse (const snex::ExternalData& d)
{
    switch (modeIndex.load())
    {
        case Peak:   return getPeak (d);
        case Pitch:  return getPitch (d);
        case Length: return getLength (d);
        default:     return value;
    }
}

} // namespace file_analysers

namespace control
{

file_analyser::file_analyser()
    : pimpl::templated_mode (getStaticId(), "file_analysers"),
      pimpl::parameter_node_base<parameter::dynamic_base_holder> (getStaticId())
{
    pimpl::no_mod_normalisation::registerNode (getStaticId(), {});
}

void file_analyser::attachExternalData (const snex::ExternalData& d, int index)
{
    data::base::attachExternalData (d, index);

    if (d.numSamples <= 0 || d.data == nullptr)
        return;

    obj.data = d;
    obj.value = obj.analyse (d);

    // A 0 means no result, as for a silent file or one too short for a pitch, and is not sent.
    if (obj.value != 0.0)
        p.call (obj.value);
}

} // namespace control
} // namespace scriptnode
