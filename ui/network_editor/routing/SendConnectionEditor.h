#pragma once

#include "core/threads/PooledUIUpdater.h"
#include "dsp_network/routing/LocalRouting.h"
#include "widgets/data_editors/VuMeter.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace scriptnode::cable
{

/** Under a local send or receive: drag it onto an editor of the other kind to
    connect the two, right-click or double-click a connected receive to detach
    it. Shows the connection's level, or a hint while unconnected, and tells
    the graph where the cable between a send and its receives ends
    ("circleOffsetX", "circleOffsetY"). Message thread; the levels are read
    from the cable's samples, only to be shown. */
struct dynamic::editor : public juce::Component,
                         public taiv::PooledUIUpdater::SimpleTimer,
                         public juce::DragAndDropTarget
{
    editor (routing::base* nodeObject, taiv::PooledUIUpdater* updater);
    ~editor() override;

    void mouseEnter (const juce::MouseEvent&) override { repaint(); }
    void mouseExit (const juce::MouseEvent&) override { repaint(); }
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;

    bool isInterestedInDragSource (const SourceDetails& details) override;
    void itemDragEnter (const SourceDetails& details) override;
    void itemDragExit (const SourceDetails& details) override;
    void itemDropped (const SourceDetails& details) override;

    void timerCallback() override;

    /** Shows the meter while connected, else the hint. */
    void refresh();

    /** The picture a drag from here carries: the modulation drag picture
        without its icon, the cursor showing the icon. */
    static juce::Image createDragImage();

    bool isSend() const;
    bool isConnected() const;
    /** "Drag to receive" under a send, "Drag to send" under a receive. */
    juce::String getHintText() const;

    /** What the meter shows of a channel (-100 .. 0). */
    float getShownLevel (int channel) const noexcept { return shown[juce::jlimit (0, 1, channel)]; }

    routing::send<dynamic>* getSend() const;
    routing::receive<dynamic>* getReceive() const;

    bool isDragHovering = false;
    bool isDropCandidate = false;
    juce::Path icon;
    taiv::VuMeter meter { taiv::VuMeter::StereoHorizontal };
    Error dragCheck;

    static constexpr juce::uint32 hoverColour = 0xFF90FFB1;

private:
    /** Detaches a connected receive from its send; false for anything else. */
    bool detachReceive();
    void repaintGraph();
    juce::Component* findDragContainer();
    void markDropCandidates (bool dragStarting);

    juce::WeakReference<routing::base> node;
    float shown[2] = { -100.0f, -100.0f };
};

} // namespace scriptnode::cable
