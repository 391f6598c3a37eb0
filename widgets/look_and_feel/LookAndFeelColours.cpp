#include "widgets/look_and_feel/LookAndFeelColours.h"

#include <mutex>
#include <unordered_map>

namespace taiv
{

namespace
{
/** colourChanged() is protected: its member pointer, taken through a class
    derived from Component, calls it on any component as setColour does. */
struct ColourChangeAccess : juce::Component
{
    static void notify (juce::Component& c) { (c.*&ColourChangeAccess::colourChanged)(); }
};
} // namespace

const juce::Identifier& LookAndFeelColours::propertyId (int colourId)
{
    static std::mutex lock;
    static std::unordered_map<int, juce::Identifier> ids;

    const std::lock_guard<std::mutex> sl (lock);

    if (auto it = ids.find (colourId); it != ids.end())
        return it->second;

    // The name juce::Component gives it: a prefix and the id in lower-case hex.
    const auto name = "jcclr_" + juce::String::toHexString ((juce::uint32) colourId);
    return ids.emplace (colourId, juce::Identifier (name)).first->second;
}

void LookAndFeelColours::set (juce::Component& c, int colourId, juce::Colour colour)
{
    if (c.getProperties().set (propertyId (colourId), (int) colour.getARGB()))
        ColourChangeAccess::notify (c);
}

std::optional<juce::Colour> LookAndFeelColours::findOwn (const juce::Component& c, int colourId)
{
    if (const auto* v = c.getProperties().getVarPointer (propertyId (colourId)))
        return juce::Colour ((juce::uint32) static_cast<int> (*v));

    return std::nullopt;
}

} // namespace taiv
