#pragma once

#include "dsp_network/control/ComboBoxWithModeProperty.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace scriptnode
{

class NodeBase;

/** The block-size box of an adjustable fixed-block container: picks "8" to
    "256" into the node's "BlockSize" property, whose callback re-prepares the
    container. Message thread. */
class FixBlockXComponent : public juce::Component
{
public:
    explicit FixBlockXComponent (NodeBase* node);

    void resized() override;

    ComboBoxWithModeProperty& getBlockSizeBox() noexcept { return blockSizeSelector; }

private:
    ComboBoxWithModeProperty blockSizeSelector { "64", "BlockSize" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FixBlockXComponent)
};

} // namespace scriptnode
