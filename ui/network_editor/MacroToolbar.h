#pragma once

#include "dsp_network/NodeBase.h"
#include "widgets/PathFactory.h"
#include "widgets/TaivShapeButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace scriptnode
{

class NodeContainer;

/** The two buttons beside a container's macro sliders: "add" asks for a name
    and adds a macro parameter of that name, "drag" switches the strip's macro
    sliders into the mode where dragging one connects it. The strip it sits in
    (the first ancestor that is a Host) owns the sliders. Message thread; holds
    its container weakly, and prompts answered after it is gone do nothing. */
class MacroToolbar : public juce::Component,
                     public juce::Button::Listener
{
public:
    /** The parameter strip of a container editor, which switches its own macro
        sliders (not those of other containers). */
    struct Host
    {
        virtual ~Host() = default;
        virtual void setMacroDragMode (bool shouldBeOn) = 0;
    };

    /** The "add" and "drag" icons. */
    class Factory : public taiv::PathFactory
    {
    public:
        juce::String getId() const override { return "ParameterEditIcons"; }
        juce::Path createPath (const juce::String& name) const override;
    };

    explicit MacroToolbar (NodeContainer& container);
    ~MacroToolbar() override;

    void resized() override;
    void buttonClicked (juce::Button* b) override;

    taiv::TaivShapeButton& getAddButton() noexcept { return addButton; }
    taiv::TaivShapeButton& getDragButton() noexcept { return dragButton; }

private:
    void askForName (const juce::String& message);
    void nameEntered (const juce::String& name);

    juce::WeakReference<NodeBase> node;
    Factory factory;
    taiv::TaivShapeButton dragButton, addButton;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MacroToolbar)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MacroToolbar)
};

} // namespace scriptnode
