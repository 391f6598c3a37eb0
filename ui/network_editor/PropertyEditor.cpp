#include "ui/network_editor/PropertyEditor.h"

#include "core/ids/NetworkTreeIds.h"

namespace scriptnode
{

namespace ids = NetworkTreeIds;

PropertyEditor::PropertyEditor (NodeBase* node, bool connectionOnly, juce::ValueTree data,
                                const juce::Array<juce::Identifier>& hiddenIds, bool includeNodeProperties)
{
    auto* um = node != nullptr ? node->getUndoManager() : nullptr;
    juce::Array<juce::PropertyComponent*> rows;

    for (int i = 0; i < data.getNumProperties(); ++i)
    {
        const auto id = data.getPropertyName (i);

        if (! hiddenIds.contains (id))
            rows.add (new juce::TextPropertyComponent (data.getPropertyAsValue (id, um), id.toString(), 256, false));
    }

    if (includeNodeProperties && ! connectionOnly && node != nullptr)
        for (auto p : node->getValueTree().getChildWithName (ids::Properties))
            rows.add (new juce::TextPropertyComponent (p.getPropertyAsValue (ids::Value, um), p[ids::ID].toString(), 256, false));

    panel.addProperties (rows);
    addAndMakeVisible (panel);
    setSize (400, panel.getTotalContentHeight());
}

void PropertyEditor::resized()
{
    panel.setBounds (getLocalBounds());
}

juce::Path NodeComponentFactory::createPath (const juce::String& name) const
{
    juce::Path p;

    if (name == "delete")
    {
        p.addRectangle (2.0f, 3.0f, 12.0f, 2.0f);
        p.addRectangle (6.0f, 1.0f, 4.0f, 2.0f);
        p.addRoundedRectangle (3.5f, 6.0f, 9.0f, 10.0f, 1.5f);
    }
    else if (name == "goto")
    {
        p.startNewSubPath (2.0f, 8.0f);
        p.lineTo (11.0f, 8.0f);
        p.lineTo (11.0f, 4.0f);
        p.lineTo (16.0f, 9.0f);
        p.lineTo (11.0f, 14.0f);
        p.lineTo (11.0f, 10.0f);
        p.lineTo (2.0f, 10.0f);
        p.closeSubPath();
    }

    return p;
}

} // namespace scriptnode
