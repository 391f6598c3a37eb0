#include "core/audio/ChunkedRenderer.h"

#include "core/platform/CodeLayout.h"
#include "core/threads/KillStateHandler.h"

namespace taiv
{

MainControllerBase::ChunkedRenderer::ChunkedRenderer (MainControllerBase& owner)
    : mc (owner)
{
    chunkMidi.ensureSize (4096);
}

MainControllerBase::ChunkedRenderer::~ChunkedRenderer()
{
    chunkMidi.clear();
}

void MainControllerBase::ChunkedRenderer::prepareMidi (int maximumBlockSize)
{
    chunkMidi.ensureSize ((size_t) juce::jmax (4096, maximumBlockSize * 16));
}

void MainControllerBase::ChunkedRenderer::renderBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    if (suspended.load())
    {
        mc.getKillStateHandler().stepAudioBlock();
        return;
    }

    auto numSamples = buffer.getNumSamples();

    if (numSamples <= maxChunkSize)
    {
        mc.renderAudioBlock (buffer, midi);
        return;
    }

    // A host block above the chunk size: steady with such a host, off the
    // common block's code.
    [&] () TAIV_OUT_OF_LINE
    {
        const auto numChannels = buffer.getNumChannels();
        auto* const* channels = buffer.getArrayOfWritePointers();
        auto& handler = mc.getKillStateHandler();
        int offset = 0;

        handler.beginChunksOfOneHostBlock();

        while (numSamples > 0)
        {
            const auto chunkSize = juce::jmin (numSamples, maxChunkSize);

            // Refers to the host's memory; the channel pointers live in the
            // view's own storage for up to 31 channels.
            juce::AudioBuffer<float> chunk (channels, numChannels, offset, chunkSize);

            chunkMidi.clear();
            chunkMidi.addEvents (midi, offset, chunkSize, -offset);

            mc.renderAudioBlock (chunk, chunkMidi);

            offset += chunkSize;
            numSamples -= chunkSize;
        }

        handler.endChunksOfOneHostBlock();
    }();
}

} // namespace taiv
