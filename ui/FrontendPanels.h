#pragma once

#include "core/notify/GlobalScriptCompileBroadcaster.h"
#include "controller/MainController.h"
#include "core/threads/LockFreeDispatcher.h"
#include "modules/Processor.h"
#include "ui/floating_tiles/FloatingTileContent.h"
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

private:
    MainController* getController() const;

    BlackTextButtonLookAndFeel buttonLookAndFeel;
    std::unique_ptr<ScriptContentComponent> content;
    juce::WeakReference<Processor> connectedProcessor;
    std::unique_ptr<juce::TextButton> refreshButton;
};

/** Covers the editor while any of its state bits is set, with a text for the
    highest one (state 8 shows the custom message). */
class DeactiveOverlay : public juce::Component
{
public:
    enum State
    {
        AppDataDirectoryNotFound = 0,
        CustomErrorMessage = 8,
        SamplesNotFound = 10
    };

    DeactiveOverlay();

    void setState (int state, bool on);
    bool check (int state) const noexcept { return (stateBits & (1u << (unsigned) state)) != 0; }
    void clearAllStates();
    juce::uint32 getStateBits() const noexcept { return stateBits; }

    void setCustomMessage (const juce::String& m) { customMessage = m; refresh(); }
    const juce::String& getText() const noexcept { return text; }

    void paint (juce::Graphics& g) override;

private:
    void refresh();

    juce::uint32 stateBits = 0;
    juce::String customMessage, text;
};

/** Background tasks: shows their progress, or a dialog, over the editor. */
struct ThreadWithQuasiModalProgressWindow
{
    class Overlay : public juce::Component
    {
    public:
        Overlay();

        /** Shows a dialog on the overlay, or none. */
        void setDialog (juce::Component* newDialog);
        juce::Component* getDialog() const noexcept { return dialog.getComponent(); }

        double progress = 0.0;

        void resized() override;

    private:
        juce::ProgressBar bar { progress };
        juce::Component::SafePointer<juce::Component> dialog;
    };
};

} // namespace taiv
