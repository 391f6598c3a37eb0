/*
 * Builds and keeps the live JUCE components for the components of a script module's Content.
 * Compile and rebuild notifications pass through the notifier to the message thread and end in
 * setNewContent, which drops all wrappers and makes new ones. Wrapper i belongs to component i of
 * the Content, with a null entry where there is nothing to show, and value messages and macro
 * cleanup rely on that match. Data the script owns is read under the script lock: rebuilding and
 * teardown wait for it, while layout, value updates and popup styles try briefly and otherwise
 * retry or use a fallback.
 */
#include "ui/interface/ScriptContentComponent.h"

#include "scripting/api/ScriptPanel.h"

#include "modules/MacroControlBroadcaster.h"
#include "controller/MainController.h"
#include "core/ids/Typefaces.h"
#include "core/threads/LockHelpers.h"
#include "scripting/processors/JavascriptProcessor.h"
#include "scripting/processors/ProcessorWithScriptingContent.h"
#include "ui/InterfaceHooks.h"
#include "ui/floating_tiles/FloatingTilePopup.h"
#include "ui/interface/InterfaceScreenshot.h"
#include "widgets/MacroControlledObject.h"

#include <algorithm>

namespace taiv
{

namespace
{

/** Keyboard focus stays where the user puts it: tab keys never move it between live components. */
struct ContentFocusTraverser : public juce::ComponentTraverser
{
    juce::Component* getDefaultComponent (juce::Component* parent) override
    {
        // Focus goes to the asking component itself or nowhere; it is never handed on to a child.
        return parent != nullptr && parent->getWantsKeyboardFocus() && parent->isEnabled() ? parent : nullptr;
    }

    juce::Component* getNextComponent (juce::Component*) override { return nullptr; }
    juce::Component* getPreviousComponent (juce::Component*) override { return nullptr; }
    std::vector<juce::Component*> getAllComponents (juce::Component*) override { return {}; }
};

} // namespace

//==============================================================================
ScriptContentComponent::ModalOverlay::ModalOverlay()
{
    // The first flag makes the overlay catch clicks itself, so they reach mouseDown and close the
    // popup and do not fall through to the components beneath it.
    setInterceptsMouseClicks (true, true);
}

// Both references are weak, since a rebuild can delete the panel or its live component while the
// overlay is up. A null panel hides the overlay. The overlay is raised before the panel's
// component, so among siblings the panel ends up on top of the dark layer.
void ScriptContentComponent::ModalOverlay::showFor (ScriptComponent* panel, juce::Component* panelComponent)
{
    currentModalPanel = panel;
    currentModalComponent = panelComponent;
    setVisible (panel != nullptr);
    toFront (false);

    if (panelComponent != nullptr)
    {
        panelComponent->setVisible (true);
        panelComponent->toFront (false);
    }
}

void ScriptContentComponent::ModalOverlay::closeModalPopup()
{
    auto* panel = currentModalPanel.get();

    if (panel == nullptr)
        return;

    if (auto* sp = dynamic_cast<ScriptingApi::Content::ScriptPanel*> (panel))
    {
        // The popup flag is cleared before the repaints below are requested, so whatever paints in
        // answer already sees the panel as closed.
        sp->setShownAsPopup (false);
        sp->repaintWithChildPanels();
    }

    // Sent synchronously: the wrapper's listener on this broadcaster repaints the live component
    // before the overlay is hidden.
    panel->repaintBroadcaster.sendMessage (juce::sendNotificationSync, true);
    panel->triggerAsyncUpdate();

    setVisible (false);

    if (auto* c = currentModalComponent.getComponent())
        c->setVisible (false);

    // Cleared last, so isShowingPanel() still answers true to listeners that run during the
    // synchronous message above.
    currentModalPanel = nullptr;
    currentModalComponent = nullptr;
}

//==============================================================================
void ScriptContentComponent::ContentRebuildNotifier::notify (ScriptingApi::Content* c)
{
    // One slot, not a queue: if three notifications arrive from another thread before the message
    // loop turns, one rebuild follows, for the Content named last.
    content = c;

    if (juce::MessageManager::getInstance()->isThisTheMessageThread())
        handleAsyncUpdate();
    else
        triggerAsyncUpdate();
}

void ScriptContentComponent::ContentRebuildNotifier::handleAsyncUpdate()
{
    // The Content is held weakly, so one deleted between notify() and this call leads to no
    // rebuild.
    if (auto* c = content.get())
        owner.setNewContent (c);
}

//==============================================================================
ScriptContentComponent::ScriptContentComponent (ProcessorWithScriptingContent* p)
    : processor (p)
{
    registerInterfaceHooks();
    // Added hidden and as the first child; components added later would cover it, which is why
    // setNewContent raises it again.
    addChildComponent (modalOverlay);
    // Clicks on the bare background pass through to what lies behind, while the live components
    // still get theirs.
    setInterceptsMouseClicks (false, true);
    setWantsKeyboardFocus (true);

    if (processor == nullptr)
        return;

    // The raw processor pointer says nothing about the module's lifetime. After construction it is
    // followed only where this weak reference has just been found alive, and new code has to keep
    // to that.
    processorRef = &processor->getOwnerProcessor();

    // A module without a Content yet leaves the interface empty; onScriptCompiled fetches the
    // Content once there is one.
    if (auto* content = processor->getScriptingContent())
    {
        content->addRebuildListener (this);
        setNewContent (content);
    }

    processorRef->addDeleteListener (this);
    processorRef->addChangeListener (this);

    if (auto* mc = getMainController())
        mc->addScriptCompileListener (this);
}

ScriptContentComponent::~ScriptContentComponent()
{
    // The wrappers leave the components' trees, which a compile on the road
    // writes and whose listeners it tells: under the script lock, as they
    // joined them.
    const LockHelpers::ScopedLockByType sl (getMainController(), LockHelpers::Type::ScriptLock);

    if (auto* content = contentData.get())
    {
        for (int i = 0; i < content->getNumComponents(); ++i)
            if (auto* sc = content->getComponent (i))
                sc->removeChangeListener (this);

        content->removeRebuildListener (this);
    }

    // The main controller is reached through the module, so both registrations are undone while
    // the weak reference still holds.
    if (auto* p = processorRef.get())
    {
        if (auto* mc = p->getMainController())
            mc->removeScriptCompileListener (this);

        p->removeChangeListener (this);
        p->removeDeleteListener (this);
    }

    // Done here and not left to the member destructors: those run after the lock above is
    // released, and the wrappers have to leave the script's components under it. deleteAllWrappers
    // takes the same lock again, so it must be one that its holder can enter twice.
    deleteAllWrappers();
    masterReference.clear();
    valuePopupProperties = nullptr;
}

ValuePopup::Properties* ScriptContentComponent::getValuePopupProperties()
{
    // The script sets the popup's data (a compile's onInit): taken within a
    // hold of the script lock, the engine's own look until it comes free.
    if (valuePopupProperties == nullptr)
    {
        if (auto* content = contentData.get())
        {
            // Declared outside the call that fills it, so the lock stays held until the popup data
            // has been read. Without a main controller there is nothing to lock and the read goes
            // ahead.
            std::optional<LockHelpers::ScopedLockByType> sl;
            auto* mc = getMainController();
            const auto held = mc == nullptr || LockHelpers::holdScriptLockWithin (mc, sl, LockHelpers::ScopedScriptStep::longestPauseMs);
            auto* properties = new ValuePopup::Properties (mc, held ? content->valuePopupData : juce::var::undefined());

            // The fallback is not stored, so the next popup tries to read the script's data again.
            // Nothing here keeps it alive: the caller has to take a reference.
            if (! held)
                return properties;

            valuePopupProperties = properties;
        }
    }

    return valuePopupProperties.get();
}

MainController* ScriptContentComponent::getMainController() const
{
    if (auto* p = processorRef.get())
        return asMainController (p->getMainController());

    return nullptr;
}

// Linear search by script name. Null entries and wrappers whose script component is gone are
// passed over, so the result has a script component at the time of the call.
ScriptCreatedComponentWrapper* ScriptContentComponent::getWrapperFor (const juce::Identifier& componentId) const
{
    for (auto* w : componentWrappers)
        if (w != nullptr && w->getScriptComponent() != nullptr && w->getScriptComponent()->getName() == componentId)
            return w;

    return nullptr;
}

void ScriptContentComponent::deleteAllWrappers()
{
    // Under the script lock, as in setNewContent: see the destructor.
    const LockHelpers::ScopedLockByType sl (getMainController(), LockHelpers::Type::ScriptLock);

    // Unregisters from the components of the Content in contentData, so a caller that switches
    // Contents has to call this before it assigns the new one.
    if (auto* content = contentData.get())
        for (int i = 0; i < content->getNumComponents(); ++i)
            if (auto* sc = content->getComponent (i))
                sc->removeChangeListener (this);

    // Last first: children go before the components that hold them.
    for (int i = componentWrappers.size(); --i >= 0;)
        componentWrappers.remove (i);

    componentWrappers.clear();
}

// Searches the shared list for a look-and-feel that already draws these frames and appends a new
// one if none does. Two knobs with the same image, strip count, direction and scale thus get the
// same object. Nothing is removed from the list here, so it grows by one entry per distinct
// combination.
std::shared_ptr<FilmstripLookAndFeel> ScriptContentComponent::getFilmstripLookAndFeel (const juce::Image& image, int numStrips,
                                                                                      bool vertical, float scale)
{
    auto* content = getContent();
    auto& shared = content != nullptr ? content->getSharedLookAndFeels() : ownLookAndFeels;

    // The list is typed by the base class and may hold other look-and-feels, hence the cast before
    // the comparison.
    for (const auto& l : shared)
        if (auto laf = std::dynamic_pointer_cast<FilmstripLookAndFeel> (l); laf != nullptr && laf->drawsFrames (image, numStrips, vertical, scale))
            return laf;

    auto laf = std::make_shared<FilmstripLookAndFeel>();
    laf->setFilmstripImage (image, numStrips, vertical);
    laf->setScaleFactor (scale);
    shared.push_back (laf);
    return laf;
}

void ScriptContentComponent::repaintLater()
{
    // The delay can outlast the component, so the callback holds a safe pointer and does nothing
    // once it is null.
    juce::Component::SafePointer<ScriptContentComponent> safeThis (this);
    juce::Timer::callAfterDelay (100, [safeThis]
                                 {
                                     if (safeThis != nullptr)
                                         safeThis->repaint();
                                 });
}

//==============================================================================
void ScriptContentComponent::setNewContent (ScriptingApi::Content* newContent)
{
    if (newContent == nullptr)
        return;

    // The wrappers read the components and the script objects they hold (a
    // look-and-feel, say), which the next compile on the road builds anew:
    // under the script lock, which the message thread waits for holding no
    // other lock, and which no holder waits for the message thread under.
    const LockHelpers::ScopedLockByType sl (getMainController(), LockHelpers::Type::ScriptLock);

    // Registration follows a change of Content. A recompile that keeps the same Content object
    // skips this block and just rebuilds the wrappers below.
    if (contentData.get() != newContent)
    {
        if (auto* old = contentData.get())
            old->removeRebuildListener (this);

        newContent->addRebuildListener (this);
        newContent->addScreenshotListener (this);
    }

    // Must come before the assignment: deleteAllWrappers reads contentData to find the components
    // this is still registered with.
    deleteAllWrappers();
    contentData = newContent;

    // The cached style came from the earlier script run; the next popup reads it anew.
    valuePopupProperties = nullptr;

    for (int i = 0; i < newContent->getNumComponents(); ++i)
    {
        auto* sc = newContent->getComponent (i);

        if (sc == nullptr)
        {
            // The null entry keeps the numbering: without it every later wrapper would answer for
            // the wrong component in changeListenerCallback and removeObsoleteMacroConnections.
            componentWrappers.add (nullptr);
            continue;
        }

        sc->addChangeListener (this);

        // The array takes over ownership from the unique_ptr. The result may be null or lack a
        // live component, and the loops over the wrappers check for it.
        auto* wrapper = componentWrappers.add (ScriptCreatedComponentWrapper::create (*this, i).release());
        auto* live = wrapper != nullptr ? wrapper->getComponent() : nullptr;

        if (live == nullptr)
            continue;

        juce::Component* parentLive = nullptr;

        if (auto* parentSc = sc->getParentScriptComponent())
        {
            // Only parents earlier in the list have a wrapper by now. For component 2 with its
            // parent at index 5, the array holds three entries, index 5 gives null and the
            // component starts at the top level. updateContent() below moves it once all wrappers
            // exist.
            const auto parentIndex = newContent->getComponentIndex (parentSc->getName());

            if (auto* parentWrapper = componentWrappers[parentIndex])
                parentLive = parentWrapper->getComponent();
        }

        if (auto* viewport = dynamic_cast<juce::Viewport*> (parentLive))
        {
            // False means the viewport does not delete the component, which its wrapper owns. A
            // viewport shows one content component, so a later child of the same viewport takes
            // the place of an earlier one.
            viewport->setViewedComponent (live, false);
            continue;
        }

        // A parent without a live component yet: the component shows at the top level.
        (parentLive != nullptr ? parentLive : this)->addChildComponent (live);
        live->setVisible (sc->isShowing (false));
    }

    removeObsoleteMacroConnections();

    // Before the first layout the width is 0 and the size is left to whoever places this
    // component; afterwards the width stays and the height follows the script.
    if (getWidth() > 0)
        setSize (getWidth(), newContent->height);

    // Second pass, once every wrapper is in the array: looking up a parent by name needs the full
    // list.
    updateContent();

    // The parent hears the mouse events of the live components and their children. Wrappers are
    // new after each rebuild, so the listener has to be added each time.
    if (auto* parent = getParentComponent())
        for (auto* w : componentWrappers)
            if (w != nullptr && w->getComponent() != nullptr)
                w->getComponent()->addMouseListener (parent, true);

    // The components just added lie above the overlay, so it is raised again; its visibility does
    // not change.
    modalOverlay.toFront (false);
    repaint();
}

// A macro connection stores both the index and the name of its parameter. When a changed script
// puts another component at that index, the macro would move the wrong control, so the connection
// is dropped. Example: a connection to index 3 named "Gain" goes if component 3 is now "Pan".
// Custom automation is exempt, and connections to indexes without a live component are left alone.
void ScriptContentComponent::removeObsoleteMacroConnections()
{
    auto* mc = getMainController();
    auto* p = processorRef.get();

    if (mc == nullptr || p == nullptr)
        return;

    auto* macros = mc->getMacroLearnState().macroOwner.get();

    if (macros == nullptr)
        return;

    bool changed = false;

    for (int i = 0; i < componentWrappers.size(); ++i)
    {
        auto* w = componentWrappers[i];

        if (w == nullptr || w->getComponent() == nullptr)
            continue;

        for (int m = 0; m < MacroControlBroadcaster::numMacros; ++m)
        {
            auto* slot = macros->getMacroControlData (m);

            if (slot == nullptr)
                continue;

            // Backwards, so that removing a connection does not shift those still to be looked at.
            for (int c = slot->getNumParameters(); --c >= 0;)
            {
                auto* d = slot->getParameter (c);

                if (d != nullptr && d->getProcessor() == p && d->parameterIndex == i && ! d->customAutomation
                    && d->parameterName != w->getComponent()->getName())
                {
                    slot->removeParameterByName (d->parameterName, p);
                    changed = true;
                }
            }
        }
    }

    // One message after all removals, and none when nothing was removed.
    if (changed)
        macros->getMacroOwner()->sendChangeMessage();
}

void ScriptContentComponent::updateContent()
{
    for (auto* w : componentWrappers)
    {
        if (w == nullptr || w->getComponent() == nullptr)
            continue;

        // The parent is settled before the position, because bounds are relative to the parent.
        ScriptCreatedComponentWrapper::updateComponentVisibility (*w);
        ScriptCreatedComponentWrapper::updateComponentParent (*w);
        ScriptCreatedComponentWrapper::updateComponentPosition (w->getComponent(), w->getScriptComponent());

        // Without notification, so that refreshing the display is not taken for a user's edit and
        // sent back to the script.
        if (auto* mco = w->getMacroControlledObject())
            mco->updateValue (juce::dontSendNotification);

        if (auto* slider = dynamic_cast<juce::Slider*> (w->getComponent());
            slider != nullptr && slider->getSliderStyle() == juce::Slider::TwoValueHorizontal)
        {
            auto* ss = dynamic_cast<ScriptingApi::Content::ScriptSlider*> (w->getScriptComponent());
            // A two-value slider whose script component is not in range style gets the full span
            // from 0 to 1.
            const bool rangeMode = ss != nullptr && ss->isRangeStyle();
            slider->setMinAndMaxValues (rangeMode ? ss->getRangeMinimum() : 0.0, rangeMode ? ss->getRangeMaximum() : 1.0,
                                        juce::dontSendNotification);
        }
    }
}

//==============================================================================
void ScriptContentComponent::changeListenerCallback (SafeChangeBroadcaster* b)
{
    auto* content = contentData.get();

    if (content == nullptr)
        return;

    // Without its module the interface stays visible but is greyed out and takes no input.
    if (processorRef.get() == nullptr)
    {
        setEnabled (false);
        return;
    }

    // The module is registered with in the constructor, but its own change messages carry no
    // component value and would otherwise trigger a full refresh below.
    if (b == static_cast<SafeChangeBroadcaster*> (processorRef.get()))
        return;

    auto* sc = dynamic_cast<ScriptComponent*> (b);

    // The wrappers read the components' properties, which a script task on
    // the road writes under the script lock: read within a hold, and asked
    // again later when a road task keeps the lock past a short try.
    std::optional<LockHelpers::ScopedLockByType> sl;

    if (auto* mc = getMainController(); mc != nullptr && ! LockHelpers::holdScriptLockWithin (mc, sl, LockHelpers::ScopedScriptStep::longestPauseMs))
    {
        b->sendChangeMessage();
        return;
    }

    // A sender that is no script component gives no hint of what changed, so everything is
    // refreshed.
    if (sc == nullptr)
    {
        updateContent();
        return;
    }

    const auto index = content->getComponentIndex (sc->getName());

    // The name alone is not enough: after a rebuild, a late message from an old component can
    // carry the name of a new one. The pointer comparison drops it.
    if (index < 0 || content->getComponent (index) != sc)
        return;

    // Between deleteAllWrappers and the next build the array is empty; the index then gives null
    // and the message is ignored.
    if (auto* w = componentWrappers[index])
        w->updateValue (sc->getValue());
}

void ScriptContentComponent::onScriptCompiled (JavascriptProcessor* p)
{
    // The module may be gone: only the weak reference says so.
    auto* module = processorRef.get();
    auto* mine = module != nullptr ? dynamic_cast<JavascriptProcessor*> (module) : nullptr;

    // The null test matters: with the module gone, a null p would equal mine and the stale
    // processor pointer would be followed. The Content is fetched anew because it may differ from
    // the one shown.
    if (mine != nullptr && p == mine)
        contentRebuildNotifier.notify (processor->getScriptingContent());
}

void ScriptContentComponent::contentWasRebuilt()
{
    contentRebuildNotifier.notify (contentData.get());
}

void ScriptContentComponent::contentRebuildStateChanged (bool isNowRebuilding)
{
    // The wrappers go before the components they refer to are rebuilt. The false state only lifts
    // the "Rebuilding..." veil; new wrappers come through contentWasRebuilt or onScriptCompiled.
    if (isNowRebuilding)
    {
        deleteAllWrappers();
        rebuilding = true;
    }
    else
    {
        rebuilding = false;
    }

    repaintLater();
}

void ScriptContentComponent::moduleDeleted (Processor*)
{
    if (auto* content = contentData.get())
        content->rebuildComponentsFromPropertyTree();

    // Runs after the Content's rebuild, so wrappers made in answer to a notification during it are
    // removed too.
    deleteAllWrappers();
}

//==============================================================================
void ScriptContentComponent::makeScreenshot (const juce::File& target, juce::Rectangle<float> area)
{
    juce::Component::SafePointer<ScriptContentComponent> safeThis (this);

    // Posted even from the message thread, so the file does not exist yet when the call returns.
    // Target and area are copied into the callback.
    juce::MessageManager::callAsync (
        [safeThis, target, area]
        {
            auto* self = safeThis.getComponent();

            if (self == nullptr)
                return;

            InterfaceScreenshot::write (*self, target, area);
        });
}

void ScriptContentComponent::prepareScreenshot()
{
    if (juce::MessageManager::getInstance()->isThisTheMessageThread())
    {
        repaint();
        return;
    }

    juce::Component::SafePointer<ScriptContentComponent> safeThis (this);
    juce::MessageManager::callAsync ([safeThis]
                                     {
                                         if (safeThis != nullptr)
                                             safeThis->repaint();
                                     });
}

void ScriptContentComponent::visualGuidesChanged()
{
    // The guides are read from the Content while painting, so a repaint is enough and nothing is
    // passed along.
    juce::Component::SafePointer<ScriptContentComponent> safeThis (this);
    juce::MessageManager::callAsync ([safeThis]
                                     {
                                         if (safeThis != nullptr)
                                             safeThis->repaint();
                                     });
}

//==============================================================================
void ScriptContentComponent::paint (juce::Graphics& g)
{
    // Inside a popup nothing is filled, so the popup's own background shows between the
    // components.
    if (findParentComponentOfClass<FloatingTilePopup>() == nullptr)
        g.fillAll (juce::Colour (backgroundColour));
}

void ScriptContentComponent::paintOverChildren (juce::Graphics& g)
{
    // Drawn before the veil, so the guides are darkened along with the components during a
    // rebuild.
    if (auto* content = contentData.get())
        InterfaceScreenshot::drawVisualGuides (g, content->getVisualGuides());

    if (! rebuilding)
        return;

    // 0xcc is 204 of 255, or 80 percent black. The cast picks the overload that takes a byte; a
    // plain int would be ambiguous between that one and the float version.
    g.fillAll (juce::Colours::black.withAlpha ((juce::uint8) 0xcc));
    g.setColour (juce::Colours::white);
    g.setFont (Typefaces::getBoldFont (14.0f));
    g.drawText ("Rebuilding...", getLocalBounds(), juce::Justification::centred, false);
}

void ScriptContentComponent::resized()
{
    // Ahead of the early returns, so the overlay covers the whole area even without a module or
    // while the lock is busy.
    modalOverlay.setBounds (getLocalBounds());

    // When the module already has another Content, the wrappers belong to the old one;
    // setNewContent lays out the new ones.
    if (processorRef.get() == nullptr || processor->getScriptingContent() != contentData.get())
        return;

    // The components' places, which a compile on the road writes: read
    // within a hold of the script lock, and laid out again later when
    // another thread holds it.
    std::optional<LockHelpers::ScopedLockByType> sl;

    if (auto* mc = getMainController(); mc != nullptr && ! LockHelpers::holdScriptLockWithin (mc, sl, 0.0))
    {
        juce::Component::SafePointer<ScriptContentComponent> safeThis (this);
        juce::Timer::callAfterDelay (UpdateDispatcher::intervalMs, [safeThis]
        {
            if (safeThis != nullptr)
                safeThis->resized();
        });

        return;
    }

    for (auto* w : componentWrappers)
        if (w != nullptr)
            ScriptCreatedComponentWrapper::updateComponentPosition (w->getComponent(), w->getScriptComponent());
}

std::unique_ptr<juce::ComponentTraverser> ScriptContentComponent::createKeyboardFocusTraverser()
{
    return std::make_unique<ContentFocusTraverser>();
}

} // namespace taiv
