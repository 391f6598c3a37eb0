#pragma once

#include "ui/floating_tiles/WrapperWithMenuBarBase.h"
#include "ui/network_editor/DspNetworkGraph.h"

namespace scriptnode
{

/** The network editor: a bar of action buttons over the zoomable canvas of a
    network. The buttons act on the canvas shown at the time; when the view
    swaps in another canvas (an embedded network opened from its node), the bar
    is built again for it. Message thread. */
class DspNetworkEditorFrame : public taiv::WrapperWithMenuBarBase
{
public:
    static constexpr int barHeight = 28;
    static constexpr int buttonWidth = 64;

    /** The viewport's clock gives milliseconds; tests hand in their own. */
    explicit DspNetworkEditorFrame (DspNetwork* network, taiv::ZoomableViewport::Clock clock = {});
    ~DspNetworkEditorFrame() override;

    /** One button per canvas action, named by its text; none without a canvas. */
    void rebuildAfterContentChange() override;
    void zoomChanged (float newZoomFactor) override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** The canvas shown now (null while the view shows something else). */
    DspNetworkGraph* getGraph() const;
    taiv::ZoomableViewport& getViewport() noexcept { return viewport; }

    /** The bar's button with that text, or null. */
    juce::Button* findActionButton (const juce::String& text) const;

    /** The zoom as shown at the bar's right end ("100%"). */
    juce::String getZoomText() const { return zoomText; }

    /** The network of the canvas the bar was last built for. */
    DspNetwork* getBarNetwork() const noexcept { return barNetwork.get(); }

private:
    void addAction (const juce::String& text, std::function<bool (DspNetworkGraph&)> action);

    taiv::ZoomableViewport viewport;
    juce::WeakReference<DspNetwork> barNetwork;
    juce::String zoomText;
};

} // namespace scriptnode
