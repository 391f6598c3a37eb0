/*
 * Turns trees into compressed text or script properties, and script arrays into trees. The
 * functions share no state, and the trees are built without undo.
 */
#include "core/valuetree/TreeConversion.h"

namespace taiv::TreeConversion
{

juce::String treeToCompressedBase64 (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream mos (256);

    {
        // Flushing a GZIP compressor also ends its stream, so nothing can be written to it
        // afterwards. That must happen before the bytes in mos are encoded, or the text would hold
        // a cut-off stream.
        juce::GZIPCompressorOutputStream zipper (mos, 9);
        tree.writeToStream (zipper);
        zipper.flush();
    }

    return mos.getMemoryBlock().toBase64Encoding();
}

void copyTreePropertiesToObject (const juce::ValueTree& tree, juce::var& object)
{
    auto* o = object.getDynamicObject();

    if (o == nullptr)
        return;

    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto id = tree.getPropertyName (i);
        o->setProperty (id, tree[id]);
    }
}

juce::ValueTree objectArrayToTree (const juce::var& array, const juce::Identifier& treeType,
                                   const juce::Identifier& childType)
{
    juce::ValueTree result (treeType);

    if (auto* elements = array.getArray())
    {
        for (const auto& e : *elements)
        {
            juce::ValueTree child (childType);

            // An element that is no object still adds its child, so child i always matches element
            // i.
            if (auto* o = e.getDynamicObject())
                for (const auto& p : o->getProperties())
                    child.setProperty (p.name, p.value, nullptr);

            result.appendChild (child, nullptr);
        }
    }

    return result;
}

} // namespace taiv::TreeConversion
