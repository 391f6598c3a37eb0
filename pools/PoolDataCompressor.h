#pragma once

#include "pools/PoolBase.h"
#include "pools/SharedFileReference.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_graphics/juce_graphics.h>

namespace taiv
{

/** The byte form of one pool item inside a pool stream: sample maps as zstd
    frames with the sample-map dictionary, audio as 24-bit FLAC, images as
    their own file or PNG, MIDI as a type-1 file, text as UTF-8 with a zero
    byte. Called on the thread that writes or restores the pool; read
    operations take over and delete their stream in every case. */
class PoolBase::DataProvider::Compressor
{
public:
    virtual ~Compressor() = default;

    virtual void writeValueTree (juce::OutputStream& output, const juce::ValueTree& tree) const;

    /** The source file's bytes when it is a readable image smaller than the
        PNG encoding; otherwise the PNG encoding. */
    virtual void writeImage (juce::OutputStream& output, const juce::Image& image, const juce::File& sourceFile) const;

    /** FLAC at the audio's real sample rate: the given rate, else the rate of
        the source file's header, else 44100 Hz. */
    virtual void writeAudioFile (juce::OutputStream& output, const juce::AudioBuffer<float>& buffer,
                                 const juce::File& sourceFile, double sampleRate = 0.0) const;

    virtual void writeMidiFile (juce::OutputStream& output, const SharedFileReference<juce::MidiFile>::SharedObject& midi) const;
    virtual void writeString (juce::OutputStream& output, const SharedFileReference<juce::String>::SharedObject& text) const;

    /** Sample maps are read one at a time through one shared compressor; a
        damaged item leaves the tree as it was (or invalid when its content
        is not a tree). */
    virtual void readValueTree (juce::InputStream* input, juce::ValueTree& tree) const;

    /** Through imageFile::decode: bytes of no image format leave the image
        as it was; an image that does not decode (broken, or more than the
        engine decodes) leaves none, with the reason. */
    virtual juce::Result readImage (juce::InputStream* input, juce::Image& image) const;

    /** The buffer is left as it was when the data is not FLAC; sampleRate,
        when given, receives the stored rate. */
    virtual void readAudioFile (juce::InputStream* input, juce::AudioBuffer<float>& buffer, double* sampleRate = nullptr) const;
    virtual void readMidiFile (juce::InputStream* input, SharedFileReference<juce::MidiFile>::SharedObject& midi) const;
    virtual void readString (juce::InputStream* input, SharedFileReference<juce::String>::SharedObject& text) const;
};

} // namespace taiv
