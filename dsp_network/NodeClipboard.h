#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace scriptnode
{

/** Reads the node text on the clipboard: "ScriptNode" followed by the
    base-64 text of a GZIP-compressed binary node tree. The text comes from
    outside, so its size, its inflated size and the tree are checked before
    anything is built from it. Any thread. */
struct NodeClipboard
{
    static constexpr const char* prefix = "ScriptNode";

    /** Longer clipboard texts are not read. */
    static constexpr int maxTextLength = 8 * 1024 * 1024;

    /** The most bytes the compressed or the inflated tree may take. */
    static constexpr size_t maxTreeBytes = 16 * 1024 * 1024;

    /** Whether the text is meant as a node (it begins with "ScriptNode"). */
    static bool isNodeText (const juce::String& text) { return text.startsWith (prefix); }

    /** The "Node" tree of a node text, or an invalid tree when it is none or
        breaks a limit. */
    static juce::ValueTree read (const juce::String& text);
};

} // namespace scriptnode
