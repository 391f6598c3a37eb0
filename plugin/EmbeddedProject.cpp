#include "plugin/EmbeddedProject.h"

#include "codec/zstd/EmbeddedFrame.h"

#include <cstring>
#include <mutex>
#include <vector>

namespace taiv
{

namespace EmbeddedData
{
    extern const unsigned char moduleTree[], imagePool[], audioPool[], sampleMapPool[], midiPool[],
                               scriptTree[], userPresets[];
    extern const std::size_t moduleTreeSize, imagePoolSize, audioPoolSize, sampleMapPoolSize, midiPoolSize,
                             scriptTreeSize, userPresetsSize;
}

EmbeddedProject EmbeddedProject::getBuiltIn()
{
    EmbeddedProject p;
    p.moduleTree = { EmbeddedData::moduleTree, EmbeddedData::moduleTreeSize };
    p.imagePool = { EmbeddedData::imagePool, EmbeddedData::imagePoolSize };
    p.audioPool = { EmbeddedData::audioPool, EmbeddedData::audioPoolSize };
    p.sampleMapPool = { EmbeddedData::sampleMapPool, EmbeddedData::sampleMapPoolSize };
    p.midiPool = { EmbeddedData::midiPool, EmbeddedData::midiPoolSize };
    p.scriptTree = { EmbeddedData::scriptTree, EmbeddedData::scriptTreeSize };
    p.userPresets = { EmbeddedData::userPresets, EmbeddedData::userPresetsSize };
    return p;
}

namespace
{
/** The block of one kind that this process expanded last, with its tree. Every
    instance expands the same constant blocks, and copying the tree (or sharing
    it where it is only read) costs a fraction of decompressing and reading the
    block again; the bytes are kept to compare, so a block with other content
    is expanded afresh. The tree itself is never changed. */
template <typename DictionaryProvider>
struct LastExpansion
{
    static std::mutex& getLock()
    {
        static std::mutex lock;
        return lock;
    }

    static std::vector<char>& getBlock()
    {
        static std::vector<char> block;
        return block;
    }

    // First asked for once a tree has been read, after JUCE's own statics: at
    // exit it goes before their leak counts are taken.
    static juce::ValueTree& getTree()
    {
        static juce::ValueTree tree;
        return tree;
    }

    static bool holds (const EmbeddedProject::Block& b)
    {
        const auto& kept = getBlock();
        return b.data != nullptr && ! kept.empty() && kept.size() == b.size
               && std::memcmp (kept.data(), b.data, b.size) == 0;
    }
};

/** The last expansion's tree, or a new one: a copy for a caller that changes
    its tree, the tree itself for one that only reads it. */
template <typename DictionaryProvider>
juce::Result expandOrReuse (const EmbeddedProject::Block& block, const juce::String& name, juce::ValueTree& tree,
                            bool shareTree)
{
    using Last = LastExpansion<DictionaryProvider>;

    tree = {};
    const std::lock_guard<std::mutex> sl (Last::getLock());

    if (Last::holds (block))
    {
        tree = shareTree ? Last::getTree() : Last::getTree().createCopy();
        return juce::Result::ok();
    }

    juce::ValueTree expanded;
    auto result = zstd::expandEmbeddedFrame<DictionaryProvider> (block.data, block.size, name, expanded);

    if (result.failed())
    {
        juce::Logger::writeToLog (result.getErrorMessage());
        return result;
    }

    const auto* bytes = static_cast<const char*> (block.data);
    Last::getBlock().assign (bytes, bytes + block.size);
    Last::getTree() = expanded;
    tree = shareTree ? expanded : expanded.createCopy();
    return result;
}
} // namespace

template <typename DictionaryProvider>
juce::Result expandProjectBlock (const EmbeddedProject::Block& block, const juce::String& name, juce::ValueTree& tree)
{
    // Each instance gets a tree of its own: the modules keep and change theirs.
    return expandOrReuse<DictionaryProvider> (block, name, tree, false);
}

template <typename DictionaryProvider>
juce::Result getSharedProjectBlock (const EmbeddedProject::Block& block, const juce::String& name, juce::ValueTree& tree)
{
    return expandOrReuse<DictionaryProvider> (block, name, tree, true);
}

template juce::Result expandProjectBlock<PresetDictionaryProvider> (const EmbeddedProject::Block&, const juce::String&, juce::ValueTree&);
template juce::Result expandProjectBlock<JavascriptDictionaryProvider> (const EmbeddedProject::Block&, const juce::String&, juce::ValueTree&);
template juce::Result expandProjectBlock<UserPresetDictionaryProvider> (const EmbeddedProject::Block&, const juce::String&, juce::ValueTree&);
template juce::Result getSharedProjectBlock<JavascriptDictionaryProvider> (const EmbeddedProject::Block&, const juce::String&, juce::ValueTree&);

} // namespace taiv
