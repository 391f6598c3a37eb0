/*
 * Stores two lambdas in the factories that NodeContainer hands out by reference, so containers can
 * create these components without knowing their types.
 */
#include "ui/network_editor/ContainerOptionComponents.h"

#include "dsp_network/containers/CloneNode.h"
#include "ui/network_editor/CloneOptionComponent.h"
#include "ui/network_editor/MacroToolbar.h"

namespace scriptnode
{

void installContainerOptionComponents()
{
    auto& f = NodeContainer::getOptionComponentFactories();

    f.macroToolbar = [] (NodeContainer& c) -> juce::Component* { return new MacroToolbar (c); };
    f.cloneOptions = [] (NodeContainer& c) -> juce::Component*
    {
        // A container without a node also lands here, since dynamic_cast of null gives null.
        if (auto* clone = dynamic_cast<CloneNode*> (c.asNode()))
            return new CloneOptionComponent (*clone);

        return nullptr;
    };
}

} // namespace scriptnode
