#pragma once

#include "core/threads/PooledUIUpdater.h"
#include "dsp_network/WrapperNode.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace scriptnode
{

/** The drag handle of a node's modulation output: a 256 × 28 pill that is
    dragged onto parameter knobs to connect them, and opens the list of the
    output's targets on a right click. Publishes "circleOffsetX" and
    "circleOffsetY", where the graph starts the output's cables. Message thread. */
class ModulationSourceBaseComponent : public juce::Component,
                                      public taiv::PooledUIUpdater::SimpleTimer
{
public:
    explicit ModulationSourceBaseComponent (taiv::PooledUIUpdater* updater);
    ~ModulationSourceBaseComponent() override;

    /** The drag picture: the target icon at 28 points in the main display's
        density, or a transparent image of that size. */
    static juce::Image makeDragIcon (bool withIcon);

    /** The target icon (a ring with cross hairs) in a 28 × 28 box. */
    static juce::Path createDragPath();

    /** The modulation source of the nearest node component above, kept once found. */
    ModulationSourceNode* findSourceNode();

    /** {ID, Automated: true} of the source node. */
    juce::var createDragDescription();

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override {}

    juce::Path dragPath;
    juce::Path unscaledPath;
    juce::WeakReference<ModulationSourceNode> sourceNode;
};

} // namespace scriptnode
