#include "scripting/api/ApiHelpers.h"

#include "core/util/NumberText.h"

namespace taiv
{
namespace ApiHelpers
{

juce::StringArray getJustificationNames()
{
    static const juce::StringArray names { "left",          "right",   "top",      "bottom",     "centred",
                                           "centredTop",    "centredBottom", "topLeft", "topRight", "bottomLeft",
                                           "bottomRight" };
    return names;
}

bool base64BlockFits (const juce::String& text)
{
    const auto dot = text.indexOfChar ('.');

    if (dot < 0)
        return true;

    const auto count = text.substring (0, dot);

    // Ten digits hold every count the reader's int can; the characters after
    // the dot give six bits each.
    if (count.length() > 10 || ! count.containsOnly ("0123456789"))
        return false;

    const auto capacity = ((juce::int64) (text.length() - dot - 1) * 6 + 7) / 8;
    return numberText::readInt64 (count) <= capacity;
}

} // namespace ApiHelpers
} // namespace taiv
