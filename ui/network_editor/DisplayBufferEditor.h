#pragma once

#include "core/threads/PooledUIUpdater.h"
#include "dsp_network/data/DataSlots.h"
#include "widgets/TaivShapeButton.h"
#include "widgets/data_editors/ExternalDataIcons.h"
#include "widgets/data_editors/RingBufferComponentBase.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** The editor a node with a data slot shows under the node: the editor of the
    slot's data object (table, slider pack, audio file, filter curve or ring
    buffer display), a button that picks the object (embedded or one of the
    network's external ones; ring buffers also open their properties there), a
    "#n" mark and a dashed outline while an external object is shown, and in
    modulation nodes the output's drag handle. Message thread only. */
namespace scriptnode::data::ui::pimpl
{

/** Where the editor's parts go at a size; the drag handle only in the editors
    of modulation nodes (empty otherwise). */
struct EditorLayout
{
    juce::Rectangle<int> display, button, dragHandle;
};

/** hostedAtMargin: the hosted editor keeps a 28-pixel margin on the left as
    well (every data type but ring-buffer displays, which span to the left edge). */
EditorLayout getEditorLayout (int width, int height, bool withDragHandle, bool hostedAtMargin = false);

/** One entry of the slot menu. */
struct SlotMenuItem
{
    int id = 0;
    juce::String text;
    bool ticked = false;
};

/** "Embedded", the numbered external objects and the add item (ids 1, 2, ...),
    the item of the current index ticked, then for ring buffers "Edit
    Properties" (9000). numExternal < 0: the network has no data holder (only
    "Embedded"). */
juce::Array<SlotMenuItem> getSlotMenuItems (int numExternal, int currentIndex,
                                            snex::ExternalData::DataType type = snex::ExternalData::DataType::DisplayBuffer);

static constexpr int EditPropertiesId = 9000;

class editor_base : public juce::Component,
                    public taiv::PooledUIUpdater::SimpleTimer,
                    public taiv::ComplexDataUIBase::SourceListener,
                    public juce::Button::Listener
{
public:
    /** The colour id the engine's look-and-feels read as a component's accent. */
    static constexpr int NodeColourId = 0xFF123532;

    editor_base (scriptnode::data::pimpl::dynamic_base* slot, taiv::PooledUIUpdater* updater, bool withDragHandle = false);
    ~editor_base() override;

    /** The display scale of a component: the product of the scales of its own
        transform and of every parent's. */
    static float getDisplayScale (const juce::Component* c);

    /** Passes the node's colour to the hosted editor (and the drag handle) and
        lays the hosted editor out again when the display scale changed. */
    void timerCallback() override;

    void paint (juce::Graphics&) override {}
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;

    /** Shows the slot menu through the controller's dialog service. */
    void buttonClicked (juce::Button*) override;

    /** What a picked menu item does (0: dismissed). */
    void handleMenuResult (int id);

    void sourceHasChanged (taiv::ComplexDataUIBase* oldSource, taiv::ComplexDataUIBase* newSource) override;

    /** The slot's "Index": -1 for the embedded buffer. */
    int getSlotIndex() const;

    /** Makes the display for the current data object again (none without one). */
    void rebuildDisplay();

    juce::Component* getDisplay() const noexcept { return display.get(); }
    juce::Component* getDragHandle() const noexcept { return extraComponent.get(); }
    scriptnode::data::pimpl::dynamic_base* getSlot() const noexcept { return slot; }
    float getScale() const noexcept { return scale; }
    taiv::TaivShapeButton& getExternalButton() noexcept { return externalButton; }
    const juce::Path& getOutline() const noexcept { return outline; }

protected:
    virtual juce::Component* createDisplay() = 0;

    /** Where the button, the hosted editor and the drag handle go at the current size. */
    virtual EditorLayout computeLayout() const;

    /** Where the "#n" mark sits in the hosted editor. */
    juce::Justification labelJustification = juce::Justification::topLeft;

    /** Takes the display's defined size, 512 x 130 without one. */
    void setSizeFromDisplay();

private:
    juce::WeakReference<taiv::ComplexDataUIBase> currentData;
    scriptnode::data::pimpl::dynamic_base* slot;
    snex::ExternalDataFactory iconFactory;
    taiv::TaivShapeButton externalButton;
    juce::Path outline;
    taiv::PooledUIUpdater* updater;
    std::unique_ptr<juce::Component> display;
    std::unique_ptr<juce::Component> extraComponent;
    float scale = 1.0f;
    bool hostedAtMargin = false;
};

/** The editor for one hosted editor class: the analysers' displays, the
    table, slider-pack, audio-file and filter editors; WithDragHandle adds the
    output's drag handle along the bottom (modulation nodes). */
template <class DisplayClass, bool WithDragHandle = false> class editorT final : public editor_base
{
public:
    editorT (scriptnode::data::pimpl::dynamic_base* s, taiv::PooledUIUpdater* u) : editor_base (s, u, WithDragHandle)
    {
        rebuildDisplay();
        setSizeFromDisplay();
    }

private:
    juce::Component* createDisplay() override { return new DisplayClass(); }
};

} // namespace scriptnode::data::ui::pimpl
