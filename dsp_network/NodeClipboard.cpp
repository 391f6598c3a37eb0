/*
 * Turns clipboard text back into a node tree by base-64 decoding, inflating and parsing, and
 * returns an invalid tree at the first stage that fails.
 */
#include "dsp_network/NodeClipboard.h"

#include "core/ids/NetworkTreeIds.h"
#include "core/util/Base64.h"
#include "core/util/Inflate.h"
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

    // Decoding starts right after the ten-character prefix: found at index 0, it leaves the text
    // from character 10 on.
    if (! taiv::base64::decode (text.substring (start + (int) strlen (prefix)), compressed, maxTreeBytes))
        return {};

    juce::MemoryBlock inflated;

    if (! taiv::inflate::inflateBounded (compressed.getData(), compressed.getSize(), inflated, maxTreeBytes))
        return {};

    juce::ValueTree tree;

    if (taiv::ValueTreeStream::read (inflated.getData(), inflated.getSize(), tree, NetworkTreeIds::Node).failed())
        return {};

    return tree;
}

} // namespace scriptnode
