#pragma once

#include "core/notify/GlobalScriptCompileBroadcaster.h"
#include "core/notify/SafeChangeBroadcaster.h"
#include "modules/Processor.h"
#include "scripting/api/ScriptingApiContent.h"
#include "scripting/graphics/ScreenshotListener.h"
#include "ui/interface/ScriptCreatedComponentWrapper.h"
#include "ui/interface/ValuePopup.h"
#include "widgets/look_and_feel/FilmstripLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace taiv
{

class ProcessorWithScriptingContent;

/** The live interface of one script module: one wrapper per component of its
    Content, their live components nested as "parentComponent" says. Follows
    recompiles and rebuilds of the Content, routes the components' change
    messages to their wrappers, darkens itself behind a modal panel and renders
    screenshots. Message thread; notifications from other threads are moved
    there. Without a module it is an empty background. */
class ScriptContentComponent : public juce::Component,
                               public SafeChangeListener,
                               public GlobalScriptCompileListener,
                               public ScriptingApi::Content::RebuildListener,
                               public Processor::DeleteListener,
                               public ScreenshotListener
{
public:
    using ScriptComponent = ScriptingApi::Content::ScriptComponent;

    static constexpr juce::uint32 backgroundColour = 0xff252525;
    static constexpr juce::uint32 overlayColour = 0x99000000;

    /** The darkened layer behind a panel shown as a modal popup; a click on it closes the popup. */
    class ModalOverlay : public juce::Component
    {
    public:
        ModalOverlay();

        /** Shows the overlay behind this live component of a modal panel. */
        void showFor (ScriptComponent* panel, juce::Component* panelComponent);

        /** Nothing while no panel is shown. */
        void closeModalPopup();

        bool isShowingPanel() const noexcept { return currentModalPanel != nullptr; }
        ScriptComponent* getCurrentModalPanel() const noexcept { return currentModalPanel.get(); }

        void mouseDown (const juce::MouseEvent&) override { closeModalPopup(); }
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (overlayColour)); }

    private:
        juce::WeakReference<ScriptComponent> currentModalPanel;
        juce::Component::SafePointer<juce::Component> currentModalComponent;
    };

    explicit ScriptContentComponent (ProcessorWithScriptingContent* p = nullptr);
    ~ScriptContentComponent() override;

    /** Drops every wrapper and builds one per component of the Content. */
    void setNewContent (ScriptingApi::Content* newContent);

    /** Visibility, parent and position of every live component; widget values. */
    void updateContent();

    //==============================================================================
    void changeListenerCallback (SafeChangeBroadcaster* b) override;
    void onScriptCompiled (JavascriptProcessor* p) override;
    void contentWasRebuilt() override;

    /** True deletes every wrapper and shows "Rebuilding..." until false comes. */
    void contentRebuildStateChanged (bool isRebuilding) override;

    void moduleDeleted (Processor* deletedProcessor) override;
    void rebuildChildList (bool) override {}

    //==============================================================================
    /** Writes a PNG of this area of the interface; on the message thread
        later, nothing when the component is gone by then. */
    void makeScreenshot (const juce::File& target, juce::Rectangle<float> area) override;

    /** Repaints before a screenshot; from another thread the repaint is posted
        (waiting for the message thread there could deadlock with it). */
    void prepareScreenshot() override;

    void visualGuidesChanged() override;

    //==============================================================================
    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override { return false; }
    std::unique_ptr<juce::ComponentTraverser> createKeyboardFocusTraverser() override;

    //==============================================================================
    ScriptingApi::Content* getContent() const noexcept { return contentData.get(); }
    /** Null once the module is gone. */
    ProcessorWithScriptingContent* getScriptProcessor() const noexcept { return processorRef.get() != nullptr ? processor : nullptr; }
    Processor* getProcessor() const noexcept { return processorRef.get(); }
    MainController* getMainController() const;

    int getNumWrappers() const noexcept { return componentWrappers.size(); }
    ScriptCreatedComponentWrapper* getWrapper (int index) const noexcept { return componentWrappers[index]; }

    /** The wrapper of the component with this id, or null. */
    ScriptCreatedComponentWrapper* getWrapperFor (const juce::Identifier& componentId) const;

    ModalOverlay& getModalOverlay() noexcept { return modalOverlay; }
    bool isRebuilding() const noexcept { return rebuilding; }

    /** The value-popup style of the Content shown (null before a Content),
        read from it when a popup first needs it. */
    ValuePopup::Properties* getValuePopupProperties();

    /** The look-and-feel for knobs that show these frames: one for all of
        them, since each builds the whole engine style. The Content keeps it
        for the next opening of the editor. */
    std::shared_ptr<FilmstripLookAndFeel> getFilmstripLookAndFeel (const juce::Image& image, int numStrips,
                                                                   bool vertical, float scale);

private:
    struct ContentRebuildNotifier : public juce::AsyncUpdater
    {
        explicit ContentRebuildNotifier (ScriptContentComponent& o) : owner (o) {}
        ~ContentRebuildNotifier() override { cancelPendingUpdate(); }

        /** At once on the message thread, else at the next message loop turn. */
        void notify (ScriptingApi::Content* c);
        void handleAsyncUpdate() override;

        juce::WeakReference<ScriptingApi::Content> content;
        ScriptContentComponent& owner;
    };

    void deleteAllWrappers();
    void repaintLater();
    void removeObsoleteMacroConnections();

    ModalOverlay modalOverlay;
    ContentRebuildNotifier contentRebuildNotifier { *this };
    bool rebuilding = false;
    juce::WeakReference<ScriptingApi::Content> contentData;
    ProcessorWithScriptingContent* processor = nullptr;
    juce::WeakReference<Processor> processorRef;
    juce::OwnedArray<ScriptCreatedComponentWrapper> componentWrappers;
    ValuePopup::Properties::Ptr valuePopupProperties;
    std::vector<std::shared_ptr<juce::LookAndFeel>> ownLookAndFeels; // without a Content

    JUCE_DECLARE_WEAK_REFERENCEABLE (ScriptContentComponent)
    JUCE_DECLARE_NON_COPYABLE (ScriptContentComponent)
};

} // namespace taiv
