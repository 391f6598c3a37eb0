#pragma once

#include "core/debug/DebugLoggerComponent.h"
#include "core/notify/OverlayMessageBroadcaster.h"
#include "controller/settings/GlobalSettingManager.h"
#include "ui/FrontendPanels.h"
#include "ui/GlContextHolder.h"
#include "ui/frontend/ModalBaseWindow.h"
#include "ui/floating_tiles/FloatingTile.h"
#include "core/platform/QueuedWindowEvents.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_opengl/juce_opengl.h>

namespace taiv
{

class FrontendProcessor;

/** The plug-in's window: the interface inside one root tile, with the
    overlays for missing resources, background tasks and the debug log on top,
    zoomed by the global scale factor. Message thread; lays out without a
    desktop window. */
class FrontendProcessorEditor : public juce::AudioProcessorEditor,
                                public ModalBaseWindow,
                                public OverlayMessageBroadcaster::Listener,
                                public GlobalSettingManager::ScaleFactorListener
{
public:
    explicit FrontendProcessorEditor (FrontendProcessor& p);
    ~FrontendProcessorEditor() override;

    /** Zooms to scale (ignored unless above 0.2); the same scale again only
        with force. The editor keeps its position. */
    void applyInterfaceScale (bool force, float scale);

    void globalScaleChanged (float newScale) override { applyInterfaceScale (false, newScale); }
    void overlayMessageSent (int state, const juce::String& message) override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** The zoom to open with: 0.85 on a scale-1.0 display whose user area is at
        most 39 pixels taller than the editor, else the stored zoom. */
    static float chooseInitialScale (int userAreaHeight, double displayScale, int editorHeight, float storedScale) noexcept;

    float getScaleFactor() const noexcept { return scaleFactor; }
    int getBaseWidth() const noexcept { return baseWidth; }
    int getBaseHeight() const noexcept { return baseHeight; }
    bool isUsingOpenGL() const noexcept { return glHolder != nullptr; }
    GlContextHolder* getGlContextHolder() const noexcept { return glHolder.get(); }

    juce::Component& getContainer() noexcept { return container; }
    FloatingTile& getRootTile() noexcept { return *rootTile; }
    DeactiveOverlay& getDeactiveOverlay() noexcept { return *deactiveOverlay; }
    ThreadWithQuasiModalProgressWindow::Overlay& getLoaderOverlay() noexcept { return *loaderOverlay; }
    DebugLoggerComponent& getDebugLoggerComponent() noexcept { return *debugLoggerComponent; }

private:
    FrontendProcessor& owner;
    juce::Component container;
    std::unique_ptr<FloatingTile> rootTile;
    std::unique_ptr<DeactiveOverlay> deactiveOverlay;
    std::unique_ptr<ThreadWithQuasiModalProgressWindow::Overlay> loaderOverlay;
    std::unique_ptr<DebugLoggerComponent> debugLoggerComponent;
    std::unique_ptr<GlContextHolder> glHolder;
    QueuedWindowEvents queuedWindowEvents { *this };

    float scaleFactor = 1.0f;
    int baseWidth = 0, baseHeight = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FrontendProcessorEditor)
};

} // namespace taiv
