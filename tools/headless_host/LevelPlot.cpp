/*
 * Cuts a render and its source into 10 ms windows, turns each window into a level in decibels, and
 * reports the result as a line of text or a picture. LevelTrace::measure fills three arrays with
 * one entry per window; the text and the plot read those, not the audio. The -60 dB floor is
 * shared: input at or below it counts as silence, and the plot's axis ends there.
 */
#include "tools/headless_host/LevelPlot.h"

#include "tools/headless_host/ProgramMaterial.h"

namespace taiv::host
{

namespace
{
    constexpr float floorDb = -60.0f;

    // Takes the mean square over n samples of all channels together, so one loud channel of two
    // reads 3 dB lower than both. The range from start to start + n must lie inside the buffer.
    // Digital silence comes out as -200 dB and is raised to -80, still below the floor that
    // measure tests against.
    float windowRmsDb (const juce::AudioBuffer<float>& b, int start, int n)
    {
        double sum = 0.0;

        for (int ch = 0; ch < b.getNumChannels(); ++ch)
            for (int i = start; i < start + n; ++i)
                sum += (double) b.getSample (ch, i) * b.getSample (ch, i);

        const auto rms = std::sqrt (sum / juce::jmax (1, n * b.getNumChannels()));
        return juce::jmax (floorDb - 20.0f, juce::Decibels::gainToDecibels ((float) rms, -200.0f));
    }
}

LevelTrace LevelTrace::measure (const juce::String& name, const juce::AudioBuffer<float>& input,
                                const juce::AudioBuffer<float>& output, double sampleRate, double quietGainDb)
{
    LevelTrace t;
    t.name = name;
    t.sampleRate = sampleRate;

    // 480 samples at 48000 Hz; the minimum of 1 keeps the loop below advancing.
    const auto window = juce::jmax (1, juce::roundToInt (sampleRate * windowSeconds));
    const auto numSamples = juce::jmin (input.getNumSamples(), output.getNumSamples());

    // Samples after the last full window are dropped; audio shorter than one window leaves the
    // arrays empty.
    for (int start = 0; start + window <= numSamples; start += window)
    {
        // Both windows start at the same sample, so the buffers must be aligned in time. With a
        // quiet gain of 6 dB, input at -20 and output at -18 give 6 - 2 = 4 dB of reduction; more
        // gain than the quiet gain counts as 0.
        const auto in = windowRmsDb (input, start, window);
        const auto out = windowRmsDb (output, start, window);
        t.inputDb.add (in);
        t.outputDb.add (out);

        // Silence says nothing about the gain.
        t.reductionDb.add (in > floorDb ? juce::jmax (0.0f, (float) quietGainDb - (out - in)) : 0.0f);
    }

    return t;
}

float LevelTrace::getLargestReduction() const
{
    float largest = 0.0f;

    for (auto r : reductionDb)
        largest = juce::jmax (largest, r);

    return largest;
}

juce::String LevelTrace::toText() const
{
    // Averages power, not decibels: windows at 0 and -20 dB have a mean square of 0.505, which is
    // -2.97 dB rather than -10. Without windows the result is JUCE's default minimum, -100 dB.
    auto average = [] (const juce::Array<float>& values)
    {
        double sum = 0.0;

        for (auto v : values)
            sum += juce::Decibels::decibelsToGain ((double) v) * juce::Decibels::decibelsToGain ((double) v);

        return juce::Decibels::gainToDecibels (std::sqrt (sum / juce::jmax (1, values.size())));
    };

    juce::String s;
    s << name << ": input " << juce::String (average (inputDb), 2) << " dBFS RMS, output "
      << juce::String (average (outputDb), 2) << " dBFS RMS, largest gain reduction "
      << juce::String (getLargestReduction(), 2) << " dB\n";
    return s;
}

juce::Result writeLevelPlot (const juce::Array<LevelTrace>& traces, const juce::File& pngFile)
{
    constexpr int width = 1200, panelHeight = 260, margin = 48;
    const int height = juce::jmax (1, traces.size()) * panelHeight;

    juce::Image image (juce::Image::RGB, width, height, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colour (0xff15181c));

    for (int i = 0; i < traces.size(); ++i)
    {
        const auto& t = traces.getReference (i);
        const auto panel = juce::Rectangle<int> (0, i * panelHeight, width, panelHeight).reduced (margin, 28).toFloat();
        // At least 2 points, so that xOf never divides by zero.
        const auto numPoints = juce::jmax (2, t.inputDb.size());
        const auto seconds = numPoints * LevelTrace::windowSeconds;

        g.setColour (juce::Colour (0xff23282e));
        g.fillRect (panel);

        // Level axis: 0 dB at the top down to the floor; reduction from the top down.
        auto yOf = [&panel] (float db) { return panel.getY() + panel.getHeight() * juce::jlimit (0.0f, 1.0f, db / floorDb); };
        auto xOf = [&panel, numPoints] (int index) { return panel.getX() + panel.getWidth() * (float) index / (float) (numPoints - 1); };

        g.setFont (12.0f);

        for (float db = 0.0f; db >= floorDb; db -= 12.0f)
        {
            g.setColour (juce::Colour (0xff353b43));
            g.drawHorizontalLine (juce::roundToInt (yOf (db)), panel.getX(), panel.getRight());
            g.setColour (juce::Colours::grey);
            g.drawText (juce::String ((int) db), juce::Rectangle<float> (4.0f, yOf (db) - 7.0f, (float) margin - 8.0f, 14.0f),
                        juce::Justification::centredRight);
        }

        // 250 windows make 2.5 seconds: marks at 0, 1 and 2, the last at 80% of the width.
        for (int s = 0; s <= (int) seconds; ++s)
        {
            const auto x = panel.getX() + panel.getWidth() * (float) (s / seconds);
            g.setColour (juce::Colours::grey);
            g.drawText (juce::String (s) + " s", juce::Rectangle<float> (x - 20.0f, panel.getBottom() + 4.0f, 40.0f, 14.0f),
                        juce::Justification::centred);
        }

        auto drawCurve = [&] (const juce::Array<float>& values, juce::Colour colour, bool asReduction)
        {
            juce::Path p;

            for (int k = 0; k < values.size(); ++k)
            {
                // A reduction of 12 dB goes in as -12 and lands a fifth of the way down; levels
                // under -60 lie on the bottom edge.
                const auto y = asReduction ? yOf (-values[k]) : yOf (values[k]);

                if (k == 0)
                    p.startNewSubPath (xOf (k), y);
                else
                    p.lineTo (xOf (k), y);
            }

            g.setColour (colour);
            g.strokePath (p, juce::PathStrokeType (1.3f));
        };

        drawCurve (t.inputDb, juce::Colour (0xff6c8ebf), false);
        drawCurve (t.outputDb, juce::Colour (0xfff2b84b), false);
        drawCurve (t.reductionDb, juce::Colour (0xffe0605a), true);

        g.setColour (juce::Colours::white);
        g.setFont (14.0f);
        g.drawText (t.name + "  (blue: input level, yellow: output level, red: gain reduction; dB)",
                    juce::Rectangle<float> (panel.getX(), panel.getY() - 22.0f, panel.getWidth(), 18.0f),
                    juce::Justification::centredLeft);
    }

    pngFile.getParentDirectory().createDirectory();
    // FileOutputStream opens an existing file at its end, so without the rewind and truncation a
    // new PNG would follow the old one's bytes.
    juce::FileOutputStream out (pngFile);

    if (! out.openedOk() || ! out.setPosition (0) || ! out.truncate().wasOk())
        return juce::Result::fail ("Can't write " + pngFile.getFullPathName());

    juce::PNGImageFormat png;

    if (! png.writeImageToStream (image, out))
        return juce::Result::fail ("Can't encode " + pngFile.getFullPathName());

    return juce::Result::ok();
}

} // namespace taiv::host
