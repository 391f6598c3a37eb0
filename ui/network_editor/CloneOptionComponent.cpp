/*
 * Handles the three buttons beside a clone container by editing the container's value tree. "Hide"
 * writes a property, "delete" strips the container down to its first clone, and "duplicate" does
 * the same before it asks for a number and copies the first clone. The number arrives in a
 * callback, possibly after this component or its container has gone, so both are held weakly and
 * looked up again before use.
 */
#include "ui/network_editor/CloneOptionComponent.h"

#include "core/ids/NetworkTreeIds.h"
#include "core/util/CheckedNumber.h"
#include "dsp_network/DspNetwork.h"
#include "dsp_network/containers/CloneNode.h"
#include "ui/frontend/PresetHandler.h"

namespace scriptnode
{

namespace ids = NetworkTreeIds;

CloneOptionComponent::CloneOptionComponent (CloneNode& node)
    : cloneNode (&node),
      hideButton ("hide", this, *this),
      duplicateButton ("duplicate", this, *this),
      deleteButton ("delete", this, *this)
{
    hideButton.setClickingTogglesState (true);
    // A container without the property counts as showing its clones.
    hideButton.setToggleStateAndUpdateIcon ((bool) node.getValueTree().getProperty (ids::ShowClones, true), true);

    addAndMakeVisible (hideButton);
    addAndMakeVisible (duplicateButton);
    addAndMakeVisible (deleteButton);

    setSize (24, 90);
}

CloneOptionComponent::~CloneOptionComponent() = default;

CloneNode* CloneOptionComponent::getCloneNode() const
{
    return dynamic_cast<CloneNode*> (cloneNode.get());
}

juce::Path CloneOptionComponent::createPath (const juce::String& name) const
{
    juce::Path p;

    if (name == "duplicate")
    {
        // Two overlapping frames.
        p.addRectangle (0.0f, 3.0f, 7.0f, 7.0f);
        p.addRectangle (3.0f, 0.0f, 7.0f, 7.0f);
    }
    else if (name == "hide")
    {
        // An eye.
        p.addEllipse (0.0f, 2.0f, 10.0f, 6.0f);
        p.addEllipse (3.5f, 3.5f, 3.0f, 3.0f);
    }
    else if (name == "delete")
    {
        // A cross.
        p.addLineSegment ({ 0.0f, 0.0f, 10.0f, 10.0f }, 2.0f);
        p.addLineSegment ({ 10.0f, 0.0f, 0.0f, 10.0f }, 2.0f);
    }

    return p;
}

void CloneOptionComponent::resized()
{
    auto area = getLocalBounds();

    for (auto* b : { &duplicateButton, &hideButton, &deleteButton })
    {
        // The buttons are squares stacked from the top: in the 24 by 90 strip each takes 24 pixels
        // and is drawn 20 wide after the inset, with 18 pixels left over at the bottom.
        const int side = juce::jmin (area.getWidth(), area.getHeight());
        b->setBounds (area.removeFromTop (side).reduced (2));
    }
}

void CloneOptionComponent::buttonClicked (juce::Button* b)
{
    auto* node = getCloneNode();

    if (node == nullptr)
        return;

    if (b == &hideButton)
    {
        // The click has already flipped the toggle state, so the icon and the property just follow
        // it.
        hideButton.setToggleStateAndUpdateIcon (hideButton.getToggleState(), true);
        node->getValueTree().setProperty (ids::ShowClones, hideButton.getToggleState(), node->getUndoManager());
    }
    else if (b == &deleteButton)
    {
        deleteAllButFirst();
    }
    else if (b == &duplicateButton)
    {
        // Only the first clone is copied, so the others go first.
        deleteAllButFirst();

        auto* network = node->getRootNetwork();
        // The answer may come after the strip was deleted; the weak reference turns the callback
        // into nothing then.
        juce::WeakReference<CloneOptionComponent> safeThis (this);

        taiv::PresetHandler::askForCustomName (network != nullptr ? network->getMainController() : nullptr, "NumClones",
                                               "Enter the number of clones you want to create",
                                               [safeThis] (const juce::String& text)
        {
            if (safeThis != nullptr)
                safeThis->fillWithClones (text);
        });
    }
}

void CloneOptionComponent::deleteAllButFirst()
{
    auto* node = getCloneNode();

    if (node == nullptr)
        return;

    auto* network = node->getRootNetwork();
    // The stored range names clones by number, and most of those numbers are about to lose their
    // clone.
    node->getValueTree().removeProperty (ids::DisplayedClones, node->getUndoManager());

    juce::StringArray removedIds;

    {
        // The scope covers the tree edit alone and ends before the deletion is posted.
        NetworkWriteScope scope (network);
        auto nodes = node->getNodesTree();

        // Index 1 is removed until one child is left, so the later clones move up into it. The ID
        // is read first, because the child can't be reached by index after its removal.
        while (nodes.getNumChildren() > 1)
        {
            removedIds.add (nodes.getChild (1)[ids::ID].toString());
            nodes.removeChild (1, nullptr);
        }
    }

    if (removedIds.isEmpty() || network == nullptr)
        return;

    // The nodes die later: the editor may still hold their components now.
    juce::WeakReference<DspNetwork> weakNetwork (network);

    juce::MessageManager::callAsync ([weakNetwork, removedIds]
    {
        if (auto* n = weakNetwork.get())
            for (auto& id : removedIds)
                n->deleteIfUnused (id);
    });
}

void CloneOptionComponent::fillWithClones (const juce::String& enteredNumber)
{
    auto* node = getCloneNode();
    auto* network = node != nullptr ? node->getRootNetwork() : nullptr;

    if (network == nullptr)
        return;

    // Entering 500 gives 128. A result below 2 leaves the container with its first clone.
    const int n = juce::jmin (taiv::numberText::readInt (enteredNumber), maxNumClones);

    if (n < 2)
        return;

    NetworkWriteScope scope (network);
    auto nodes = node->getNodesTree();

    // Counting starts at 1 because the first clone is already there: an entry of 4 adds three
    // copies.
    for (int i = 1; i < n; ++i)
    {
        auto first = nodes.getChild (0);

        if (! first.isValid())
            return;

        juce::Array<DspNetwork::IdChange> changes;
        // Each copy gets new IDs, and its node is created before the tree joins the container.
        auto copy = network->cloneValueTreeWithNewIds (first, changes, true);
        network->createNodeFromTree (network->isPolyphonic(), copy, true);
        nodes.addChild (copy, -1, node->getUndoManager());
    }
}

} // namespace scriptnode
