#pragma once

#include "widgets/PathFactory.h"
#include "widgets/TaivShapeButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace scriptnode
{

class CloneNode;
class NodeBase;

/** The strip beside a clone container: "duplicate" asks for a count and fills
    the container with copies of the first clone, "hide" shows or hides the
    clones ("ShowClones"), "delete" keeps only the first clone. Structural
    edits happen inside the network's write scope, so audio skips those blocks;
    the removed nodes are deleted later on the message thread. Message thread;
    holds its container weakly. */
class CloneOptionComponent : public juce::Component,
                             public taiv::PathFactory,
                             public juce::Button::Listener
{
public:
    explicit CloneOptionComponent (CloneNode& node);
    ~CloneOptionComponent() override;

    juce::Path createPath (const juce::String& name) const override;

    void resized() override;
    void paint (juce::Graphics&) override {}
    void buttonClicked (juce::Button* b) override;

    taiv::TaivShapeButton& getHideButton() noexcept { return hideButton; }
    taiv::TaivShapeButton& getDuplicateButton() noexcept { return duplicateButton; }
    taiv::TaivShapeButton& getDeleteButton() noexcept { return deleteButton; }

    /** The most copies "duplicate" makes, whatever is entered. */
    static constexpr int maxNumClones = 128;

private:
    void deleteAllButFirst();
    void fillWithClones (const juce::String& enteredNumber);

    CloneNode* getCloneNode() const;

    juce::WeakReference<NodeBase> cloneNode;
    taiv::TaivShapeButton hideButton, duplicateButton, deleteButton;

    JUCE_DECLARE_WEAK_REFERENCEABLE (CloneOptionComponent)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CloneOptionComponent)
};

} // namespace scriptnode
