/*
 * Reads a whole audio file into a float buffer and writes such a buffer out as WAV. Both ways hand
 * a failure back as a juce::Result with the file's full path in its text.
 */
#include "tools/headless_host/AudioFiles.h"

namespace taiv::host
{

juce::Result AudioFiles::readWav (const juce::File& file, juce::AudioBuffer<float>& buffer, double& sampleRate)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    if (reader == nullptr)
        return juce::Result::fail ("Can't read audio from " + file.getFullPathName());

    // The reader counts in 64 bits, the buffer in int, so this check has to come before the casts
    // below. At 48 kHz the limit of 2147483647 samples is a little over 12 hours.
    if (reader->lengthInSamples > std::numeric_limits<int>::max())
        return juce::Result::fail ("The file is too long: " + file.getFullPathName());

    buffer.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&buffer, 0, (int) reader->lengthInSamples, 0, true, true);
    sampleRate = reader->sampleRate;
    return juce::Result::ok();
}

juce::Result AudioFiles::writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    file.getParentDirectory().createDirectory();
    // A JUCE file output stream opens an existing file at its end; without this the new WAV would
    // follow the old bytes.
    file.deleteFile();

    auto stream = file.createOutputStream();

    if (stream == nullptr)
        return juce::Result::fail ("Can't write " + file.getFullPathName());

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::OutputStream> out (stream.release());
    // The writer takes over the stream only when it is created. Until then `out` keeps it, so the
    // failure return below still closes the file.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (out.get(), sampleRate, (unsigned int) buffer.getNumChannels(), 32, {}, 0));

    if (writer == nullptr)
        return juce::Result::fail ("Can't write WAV data to " + file.getFullPathName());

    out.release(); // the writer owns the stream now

    if (! writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()))
        return juce::Result::fail ("Writing failed: " + file.getFullPathName());

    return juce::Result::ok();
}

} // namespace taiv::host
