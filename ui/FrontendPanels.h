#pragma once

#include "core/notify/GlobalScriptCompileBroadcaster.h"
#include "controller/MainController.h"
#include "controller/settings/GlobalSettingManager.h"
#include "core/threads/LockFreeDispatcher.h"
#include "modules/Processor.h"
#include "pools/ExpansionHandler.h"
#include "ui/floating_tiles/FloatingTileContent.h"
#include "ui/frontend/DeactiveOverlay.h"
#include "ui/frontend/ThreadWithQuasiModalProgressWindow.h"
#include "ui/interface/ScriptContentComponent.h"
#include "widgets/look_and_feel/BlackTextButtonLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace taiv
{

/** The panel "InterfacePanel": shows the interface of the module tree's
    front-interface script, or "No interface found" with a button to look
    again. A whole-tree preset load connects it anew; a recompile is followed
    by the content component itself. Message thread. */
class InterfaceContentPanel : public juce::Component,
                              public FloatingTileContent,
                              public GlobalScriptCompileListener,
                              public juce::Button::Listener,
                              public GlobalSettingManager::ScaleFactorListener,
                              public ExpansionHandler::Listener,
                              public MainController::LockFreeDispatcher::PresetLoadListener
{
public:
    explicit InterfaceContentPanel (FloatingTile* parent);
    ~InterfaceContentPanel() override;

    TAIV_TILE_TYPE_ID ("InterfacePanel")

    /** Makes the content component unless there is one; false without a front interface. */
    bool connectToScript();

    /** The size the shown interface declares; empty without one. */
    juce::Rectangle<int> getInterfaceBounds() const;

    ScriptContentComponent* getContentComponent() const noexcept { return content.get(); }
    juce::TextButton* getRefreshButton() const noexcept { return refreshButton.get(); }
    Processor* getConnectedProcessor() const noexcept { return connectedProcessor.get(); }

    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;
    void presetLoaded() override;
    void onScriptCompiled (JavascriptProcessor*) override {}

    // The editor follows a zoom, the content component a recompile; a whole
    // new module tree from an expansion arrives as a preset load.
    void globalScaleChanged (float) override {}
    void expansionPackLoaded (Expansion*) override {}

private:
    MainController* getController() const;

    std::unique_ptr<ScriptContentComponent> content;
    juce::WeakReference<Processor> connectedProcessor;

    // Made only without an interface; the look outlives its button.
    std::unique_ptr<BlackTextButtonLookAndFeel> buttonLookAndFeel;
    std::unique_ptr<juce::TextButton> refreshButton;
};

} // namespace taiv
