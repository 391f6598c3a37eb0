#pragma once

#include "modules/Processor.h"
#include "modules/ProcessorChangeHandler.h"
#include "ui/floating_tiles/FloatingTileContent.h"
#include "widgets/PathFactory.h"
#include "widgets/TaivShapeButton.h"
#include "widgets/look_and_feel/GlobalTaivLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace taiv
{

class MainController;

/** A panel bound to one module of the module tree by id, and optionally to a
    numbered sub-object of it by index. The subclass says which modules and
    indexes exist and builds the content for the connected module; this base
    looks the module up, shows the content over its whole area and drops it
    when the module goes. Its connection bar (workspace button, module and
    index selectors) is never shown but carries the connection state.
    Message thread; modules are held only by weak reference. */
class PanelWithProcessorConnection : public FloatingTileContent,
                                     public juce::Component,
                                     public juce::ComboBox::Listener,
                                     public Processor::DeleteListener,
                                     public ProcessorChangeHandler::Listener
{
public:
    enum SpecialPanelIds
    {
        ProcessorId = FloatingTileContent::numPropertyIds,
        Index,
        FollowWorkspace,
        numSpecialPanelIds
    };

    /** The icon of the workspace button. */
    struct Factory : public PathFactory
    {
        juce::Path createPath (const juce::String& name) const override;
    };

    /** One change of the connection; performed at once, never kept for undo. */
    class ProcessorConnection : public juce::UndoableAction
    {
    public:
        ProcessorConnection (PanelWithProcessorConnection* panel, Processor* newProcessor, int newIndex, const juce::var& extra);

        bool perform() override;
        bool undo() override;
        int getSizeInUnits() override { return 10; }

    private:
        juce::Component::SafePointer<PanelWithProcessorConnection> panel;
        juce::WeakReference<Processor> oldProcessor, newProcessor;
        int oldIndex = -1, newIndex = -1;
        juce::var extra;
    };

    explicit PanelWithProcessorConnection (FloatingTile* parent);
    ~PanelWithProcessorConnection() override;

    juce::var toDynamicObject() const override;
    void fromDynamicObject (const juce::var& object) override;
    juce::var getDefaultProperty (int index) const override;
    int getNumDefaultableProperties() const override { return numSpecialPanelIds; }
    juce::Identifier getDefaultablePropertyId (int index) const override;
    bool showTitleInPresentationMode() const override { return true; }

    void paint (juce::Graphics&) override {}
    void resized() override;

    void moduleListChanged (Processor* changedProcessor, ProcessorChangeHandler::EventType type) override;
    void comboBoxChanged (juce::ComboBox* box) override;
    void moduleDeleted (Processor* deletedProcessor) override;
    void rebuildChildList (bool) override {}

    /** The module type id the panel follows. */
    virtual juce::Identifier getAcceptedTypeId() const { return "unsupported"; }
    virtual juce::var getConnectionExtra() const { return juce::var::undefined(); }
    virtual void restoreConnectionExtra (const juce::var&) {}

    /** The content for the connected module and the index; may be null. */
    virtual juce::Component* createContentForIndex (int index) = 0;
    virtual void onContentRebuilt() {}
    virtual void listConnectableModules (juce::StringArray& list) = 0;
    virtual void listIndexNames (juce::StringArray&) {}
    virtual bool usesIndex() const { return false; }
    virtual bool acceptsWorkspaceModule (Processor* p, const juce::Identifier& typeId) const;

    /** The one way to change the connection. */
    void connectTo (Processor* p, int index = -1);

    void rebuildContent();
    void rebuildIndexList();
    void rebuildModuleList();
    void setConnectedProcessor (Processor* p);

    Processor* getConnectedProcessor() const noexcept { return connectedProcessor.get(); }
    int getCurrentIndex() const noexcept { return currentIndex; }
    juce::Component* getContent() const noexcept { return content.get(); }

    juce::ComboBox& getModuleSelector() noexcept { return moduleSelector; }
    juce::ComboBox& getIndexSelector() noexcept { return indexSelector; }
    TaivShapeButton& getWorkspaceButton() noexcept { return *workspaceButton; }
    bool isFollowingWorkspace() const noexcept { return workspaceButton->getToggleState(); }

protected:
    MainController* getMainController() const;

    /** The root container of the controller, or null. */
    Processor* getRootProcessor() const;

    /** The ids of every module of type T below the root, depth first. */
    template <class T>
    void listModulesOfType (juce::StringArray& list) const;

private:
    Processor* findModule (const juce::String& id) const;
    void setupSelector (juce::ComboBox& box);

    Factory factory;
    std::unique_ptr<TaivShapeButton> workspaceButton;
    GlobalTaivLookAndFeel lookAndFeel;
    juce::ComboBox moduleSelector, indexSelector;

    int currentIndex = -1;
    juce::WeakReference<Processor> connectedProcessor;
    std::unique_ptr<juce::Component> content;

    JUCE_DECLARE_NON_COPYABLE (PanelWithProcessorConnection)
};

} // namespace taiv

#include "modules/ModuleTreeWalker.h"

namespace taiv
{

template <class T>
void PanelWithProcessorConnection::listModulesOfType (juce::StringArray& list) const
{
    ModuleTreeWalker<T> walker (getRootProcessor());

    while (auto* m = walker.getNextProcessor())
        list.add (dynamic_cast<Processor*> (m)->getId());
}

} // namespace taiv
