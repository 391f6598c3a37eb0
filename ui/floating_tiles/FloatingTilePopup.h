#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace taiv
{

/** A popup shown over the root tile. Least version: only its class exists, so
    tiles inside one take the popup's background. */
class FloatingTilePopup : public juce::Component
{
public:
    FloatingTilePopup() = default;
};

} // namespace taiv
