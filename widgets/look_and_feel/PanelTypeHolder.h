#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace taiv
{

/** A component that holds one panel of a known type (a floating tile). Widgets'
    look-and-feels walk up to the nearest one to learn which panel they sit in,
    without knowing the tile classes. Message thread. */
class PanelTypeHolder
{
public:
    virtual ~PanelTypeHolder() = default;

    /** The type id of the held panel; empty when it holds none. */
    virtual juce::String getHeldPanelTypeId() const = 0;

    /** The type id of the nearest holder above c (c itself not counted); empty
        without one or when it holds no panel. */
    static juce::String findParentPanelTypeId (const juce::Component& c)
    {
        for (auto* p = c.getParentComponent(); p != nullptr; p = p->getParentComponent())
            if (auto* holder = dynamic_cast<const PanelTypeHolder*> (p))
                return holder->getHeldPanelTypeId();

        return {};
    }
};

} // namespace taiv
