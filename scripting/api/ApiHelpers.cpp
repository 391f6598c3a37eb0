/*
 * Returns a copy of one shared static list of alignment names, so a caller may change its result
 * without affecting later calls.
 */
#include "scripting/api/ApiHelpers.h"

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

} // namespace ApiHelpers
} // namespace taiv
