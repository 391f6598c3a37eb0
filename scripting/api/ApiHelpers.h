#pragma once

#include <juce_core/juce_core.h>

namespace taiv
{
namespace ApiHelpers
{

/** The alignment names that labels and viewports offer, in their fixed order:
    "left", "right", "top", "bottom", "centred", "centredTop", "centredBottom",
    "topLeft", "topRight", "bottomLeft", "bottomRight". Built once; any thread. */
juce::StringArray getJustificationNames();

} // namespace ApiHelpers
} // namespace taiv
