#pragma once

#include "dsp_network/data/DataSlots.h"
#include "widgets/PathFactory.h"
#include "widgets/TaivShapeButton.h"
#include "widgets/data_editors/RingBufferComponentBase.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** The editor a display node shows under its node: its ring buffer's display,
    a button that picks the buffer (embedded or one of the network's external
    ones) and opens its properties, and a "#n" mark over the display while an
    external buffer is shown. Message thread only. */
namespace scriptnode::data::ui::pimpl
{

/** Where the editor's parts go at a size; the drag handle only in the editors
    of modulation nodes (empty otherwise). */
struct EditorLayout
{
    juce::Rectangle<int> display, button, dragHandle;
};

EditorLayout getEditorLayout (int width, int height, bool withDragHandle);

/** One entry of the slot menu. */
struct SlotMenuItem
{
    int id = 0;
    juce::String text;
    bool ticked = false;
};

/** "Embedded", the numbered external buffers and the add item (ids 1, 2, ...),
    the item of the current index ticked, then "Edit Properties" (9000).
    numExternal < 0: the network has no data holder (only "Embedded"). */
juce::Array<SlotMenuItem> getSlotMenuItems (int numExternal, int currentIndex);

static constexpr int EditPropertiesId = 9000;

class editor_base : public juce::Component,
                    public taiv::ComplexDataUIBase::SourceListener,
                    public juce::Button::Listener,
                    private taiv::PathFactory
{
public:
    editor_base (scriptnode::data::pimpl::dynamic_base* slot, taiv::PooledUIUpdater* updater);
    ~editor_base() override;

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
    taiv::TaivShapeButton& getExternalButton() noexcept { return externalButton; }
    const juce::Path& getOutline() const noexcept { return outline; }

protected:
    virtual juce::Component* createDisplay() = 0;

    /** Takes the display's defined size, 512 x 130 without one. */
    void setSizeFromDisplay();

private:
    juce::Path createPath (const juce::String&) const override { return {}; }

    juce::WeakReference<taiv::ComplexDataUIBase> currentData;
    scriptnode::data::pimpl::dynamic_base* slot;
    taiv::TaivShapeButton externalButton;
    juce::Path outline;
    taiv::PooledUIUpdater* updater;
    std::unique_ptr<juce::Component> display;
};

/** The editor for one display class (the analysers' spectrum, oscilloscope
    and goniometer displays). */
template <class DisplayClass> class editorT final : public editor_base
{
public:
    editorT (scriptnode::data::pimpl::dynamic_base* s, taiv::PooledUIUpdater* u) : editor_base (s, u)
    {
        rebuildDisplay();
        setSizeFromDisplay();
    }

private:
    juce::Component* createDisplay() override { return new DisplayClass(); }
};

} // namespace scriptnode::data::ui::pimpl
