#include "dsp_network/NodeClipboard.h"

#include "core/ids/NetworkTreeIds.h"
#include "core/util/Base64.h"
#include "core/valuetree/ValueTreeStream.h"

namespace scriptnode
{

juce::ValueTree NodeClipboard::read (const juce::String& text)
{
    if (text.length() > maxTextLength)
        return {};

    const auto start = text.indexOf (prefix);

    if (start < 0)
        return {};

    juce::MemoryBlock compressed;

    if (! taiv::base64::decode (text.substring (start + (int) strlen (prefix)), compressed, maxTreeBytes))
        return {};

    // Inflated in bounded steps: a small text may unpack to any size.
    juce::MemoryInputStream source (compressed, false);
    juce::GZIPDecompressorInputStream inflater (source);
    juce::MemoryOutputStream inflated;
    char buffer[16384];

    for (;;)
    {
        const auto n = inflater.read (buffer, (int) sizeof (buffer));

        if (n <= 0)
            break;

        if (inflated.getDataSize() + (size_t) n > maxTreeBytes)
            return {};

        inflated.write (buffer, (size_t) n);
    }

    juce::ValueTree tree;

    if (taiv::ValueTreeStream::read (inflated.getData(), inflated.getDataSize(), tree, NetworkTreeIds::Node).failed())
        return {};

    return tree;
}

} // namespace scriptnode
