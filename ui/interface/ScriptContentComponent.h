#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace taiv
{

/** Shows the interface a script's Content builds. Least version: only its
    class exists, so tiles inside a script interface take their own background. */
class ScriptContentComponent : public juce::Component
{
public:
    ScriptContentComponent() = default;
};

} // namespace taiv
