#pragma once

#include "dsp_network/envelope/AhdsrNode.h"
#include "dsp_network/envelope/SimpleArNode.h"
#include "ui/network_editor/DisplayBufferEditor.h"
#include "ui/network_editor/DynamicListEditor.h"
#include "ui/network_editor/SimpleVisualiser.h"

namespace scriptnode
{

/** Registers the displays of the envelope nodes; called by registerNodeEditors(). */
void registerEnvelopeDisplays();

namespace envelope::dynamic
{

/** What both envelope displays share: the drag handles "CV" and "GT" of the
    node's two outputs. Message thread. */
class envelope_display_base : public ScriptnodeExtraComponent<pimpl::envelope_base<parameter::dynamic_list>>
{
public:
    using ObjectType = pimpl::envelope_base<parameter::dynamic_list>;

    envelope_display_base (ObjectType* o, taiv::PooledUIUpdater* updater);
    ~envelope_display_base() override;

    void paint (juce::Graphics&) override {}
    void timerCallback() override {}

    parameter::ui::dynamic_list_editor::DragComponent cvHandle, gtHandle;
};

/** The AHDSR node's display: its graph in a slot editor (the slot mark at
    the top right) beside the two handles. */
class ahdsr_display : public envelope_display_base
{
public:
    /** The slot editor of the graph: no margins, the button in the bottom-right cell. */
    class DisplayType : public data::ui::pimpl::editor_base
    {
    public:
        DisplayType (data::pimpl::dynamic_base* slot, taiv::PooledUIUpdater* updater);

    private:
        juce::Component* createDisplay() override;
        data::ui::pimpl::EditorLayout computeLayout() const override;
    };

    ahdsr_display (ObjectType* o, data::pimpl::dynamic_base* slot, taiv::PooledUIUpdater* updater);
    ~ahdsr_display() override;

    void resized() override;

    DisplayType graph;
};

/** The attack-release node's display: the simulated curve with a marker where
    the current value stands, beside the two handles. */
class env_display : public envelope_display_base
{
public:
    class visualiser : public simple_visualiser
    {
    public:
        visualiser (env_display& parent, taiv::PooledUIUpdater* updater);
        void buildCurve (juce::Path& curve) override;

        env_display& parent;
    };

    /** The curve through the buffer's samples and the marker at value a (gate g). */
    static void createCurve (juce::Path& p, const float* samples, int numSamples, float a, float g);

    env_display (ObjectType* o, pimpl::simple_ar_base* model, data::display_buffer_base<true>* displayBuffer,
                 taiv::PooledUIUpdater* updater);
    ~env_display() override;

    void resized() override;

    juce::WeakReference<ObjectType> node;
    pimpl::simple_ar_base* model = nullptr;
    data::display_buffer_base<true>* displayBuffer = nullptr;
    visualiser curve;
};

} // namespace envelope::dynamic
} // namespace scriptnode
