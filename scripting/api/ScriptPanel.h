#pragma once

#include "controller/MainController.h"
#include "controller/settings/GlobalSettingManager.h"
#include "core/threads/JavascriptThreadPool.h"
#include "controller/SampleManager.h"
#include "core/threads/SuspendableTimer.h"
#include "script_objects/DebugInformationBase.h"
#include "scripting/api/ScriptingApiContent.h"
#include "scripting/engine/CyclicReferenceCheck.h"
#include "scripting/graphics/GraphicsObject.h"
#include "scripting/graphics/RLottieAnimation.h"
#include "widgets/ShownText.h"
#include "scripting/objects/WeakCallbackHolder.h"

namespace taiv
{
namespace ScriptingApi
{

/** The free-form component: its picture is recorded by a script paint routine
    (run as a job on the scripting thread, never where the repaint was asked
    for), a cut-out of a loaded image or a Lottie frame; its mouse, timer,
    loading and file-drop events call script functions through the script
    thread pool. Owns its child panels; a child knows its parent weakly.
    Script methods run on the thread of the calling script; repaint requests
    come from any thread, the audio thread included, where they only queue
    the panel (no allocation). */
class Content::ScriptPanel : public ScriptComponent,
                             public SuspendableTimer,
                             public GlobalSettingManager::ScaleFactorListener,
                             public MainController::SampleManager::PreloadListener,
                             public TaivJavascriptEngine::CyclicReferenceCheckBase,
                             public DeferredPaintTarget,
                             public ScriptingObjects::GraphicsObject::ImageProvider
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<ScriptPanel>;

    /** The cursor of the live component: a standard cursor by index, or a
        path drawn in a colour with its hot spot as a fraction of its size. */
    struct MouseCursorInfo
    {
        int defaultCursorType = 2;
        juce::Path path;
        juce::Colour colour { 0xffffffff };
        juce::Point<float> hitPoint;
    };

    /** Told on the script's thread when the animation was set, replaced or removed. */
    struct AnimationListener
    {
        virtual ~AnimationListener() { masterReference.clear(); }
        virtual void animationChanged() = 0;
        JUCE_DECLARE_WEAK_REFERENCEABLE (AnimationListener)
    };

    /** Told on the message thread that a child panel was added or removed. */
    struct SubComponentListener
    {
        virtual ~SubComponentListener() { masterReference.clear(); }
        virtual void subComponentAdded (ScriptPanel* child) = 0;
        virtual void subComponentRemoved (ScriptPanel* child) = 0;
        JUCE_DECLARE_WEAK_REFERENCEABLE (SubComponentListener)
    };

    /** An image loaded with loadImage, found by its exact pretty name. */
    struct NamedImage
    {
        ImagePool::EntryHandle image;
        juce::String prettyName;
    };

    /** The 20 standard cursor names in JUCE's order. */
    static const juce::StringArray& getCursorNames();

    /** The paint scale: global × (2 with high-resolution panels), at most 2. */
    static float getPaintScale (double globalScaleFactor, bool useHighResolution);

    /** The clip rectangle setImage cuts from an image for a panel of w × h. */
    static juce::Rectangle<int> getFixedImageClip (int w, int h, juce::Rectangle<int> imageBounds, int xOffset, int yOffset);

    ScriptPanel (Content& parent, const juce::Identifier& name, int x, int y, ScriptPanel* parentPanel = nullptr);
    ~ScriptPanel() override;

    juce::Identifier getObjectName() const override;
    juce::StringArray getOptionsForProperty (const juce::Identifier& id) const override;
    void releaseScriptReferences() override;
    void resetValueToDefault() override;
    void setScriptObjectPropertyWithChangeMessage (const juce::Identifier& id, const juce::var& value,
                                                   juce::NotificationType notify = juce::sendNotification) override;
    bool isAutomatable() const override { return true; }
    void updateDeactivatedProperties() override;
    void stopPendingCallbacks() override;
    bool isShowing (bool checkParents = true) const override;

    /** The debugger's entries: "data" (when not an empty object),
        "childPanels", "paintRoutine" and the four callbacks that are set,
        built on the first query after a release. */
    int getNumChildElements() const override;
    DebugInformationBase::Ptr getChildElement (int index) override;

    /** The reference check walks "data" and the popup data below the name the
        panel was reached under; a script that stores the panel in its own data
        closes a cycle. */
    void prepareCyclicReferenceCheck() override {}
    bool checkCyclicReferences (ReferenceCheckState& state, const juce::Identifier& id) override;

    //==============================================================================
    // Repaints.

    /** Any thread: on an audio thread (and any thread the engine does not know)
        the panel is queued for the scripting thread; on the sample-loading,
        scripting or message thread the paint job is posted at once. */
    void repaintFromAnyThread() override;

    /** Posts the paint job (nothing with a fixed image or without a paint
        routine); an audio thread's request goes to the deferred queue. */
    void internalRepaint();

    /** The repaint after the panel's value went to a module parameter: in place
        on the scripting thread, else through a job of the pool (an audio
        thread's request goes to the deferred queue). */
    void repaintWrapped();

    /** This panel and every child below it. */
    void repaintWithChildPanels();

    /** The paint job's body on the scripting thread; the routine's error. */
    juce::Result runPaintJob();

    void setPaintRoutine (const juce::var& f);
    void setImage (const juce::String& imageName, int xOffset, int yOffset);
    void loadImage (const juce::String& reference, const juce::String& prettyName);
    void unloadAllImages();
    bool isImageLoaded (const juce::String& prettyName) const;
    juce::Image getLoadedImage (const juce::String& prettyName) const override;

    //==============================================================================
    // Callbacks, timer, popups, cursor.

    void setMouseCallback (const juce::var& f);
    void setTimerCallback (const juce::var& f);
    void setLoadingCallback (const juce::var& f);
    void setFileDropCallback (const juce::String& level, const juce::String& wildcard, const juce::var& f);

    /** Called by the live component with its event objects. */
    void mouseCallback (const juce::var& eventObject);
    void fileDropCallback (const juce::var& eventObject);

    void timerCallback() override;
    void preloadStateChanged (bool isPreloading) override;
    void globalScaleChanged (float) override {}

    /** Keeps the data, then reads [x, y, w, h]; throws "Rectangle data is not
        an array" or "Rectangle array needs 4 elements". */
    void setPopupData (const juce::var& data, const juce::var& position);
    void showAsPopup (bool closeOtherPopups);
    void closeAsPopup();
    void setShownAsPopup (bool shouldBeShown) { shownAsPopup = shouldBeShown; }
    void setIsModalPopup (bool shouldBeModal) { isModalPopup = shouldBeModal; }
    void setDraggingBounds (const juce::var& area) { dragBounds = area; }

    void setMouseCursor (const juce::var& pathOrName, const juce::var& colour, const juce::var& hitPoint);

    //==============================================================================
    // Child panels.

    ScriptPanel* addChildPanel();
    bool removeFromParent();
    ScriptPanel* getParentPanel() const { return dynamic_cast<ScriptPanel*> (parentPanel.get()); }
    int getNumChildPanels() const noexcept { return childPanels.size(); }
    ScriptPanel* getChildPanel (int index) const { return childPanels[index].get(); }

    void addSubComponentListener (SubComponentListener* l) { addWeakListener (subComponentListeners, l); }

    //==============================================================================
    // Animation, undo, file drag.

    void setAnimation (const juce::String& text);
    void setAnimationFrame (int frame);
    juce::var getAnimationData();
    /** The current animation, kept alive for the caller though the script replaces it. */
    RLottieAnimation::Ptr getAnimation() const { return animation.get(); }
    void addAnimationListener (AnimationListener* l) { addWeakListener (animationListeners, l); }
    int getNumAnimationListeners() const noexcept { return animationListeners.size(); }

    void setPanelValueWithUndo (const juce::var& oldValue, const juce::var& newValue);

    /** The paths of a path, a File object or an array of them; false when none. */
    bool startExternalFileDrag (const juce::var& files, const juce::var& completion);

    /** The lines of "popupMenuItems" without the blank ones. */
    juce::StringArray getPopupMenuItems() const;

    /** The same lines as places in the text, which a live menu holds. */
    TextLines getPopupMenuLines() const;

    //==============================================================================
    ScriptingObjects::GraphicsObject* getGraphics() const noexcept { return graphics.get(); }
    DrawActions::Handler& getDrawActionHandler() { return graphics->getDrawHandler(); }
    const juce::var& getPaintRoutine() const noexcept { return paintRoutine; }
    const juce::var& getData() const noexcept { return data; }
    const juce::var& getPopupData() const noexcept { return popupData; }
    juce::Rectangle<int> getPopupBounds() const noexcept { return popupBounds; }
    const juce::var& getDraggingBounds() const noexcept { return dragBounds; }
    const MouseCursorInfo& getMouseCursorInfo() const noexcept { return cursorInfo; }
    const juce::String& getFileDropLevel() const noexcept { return fileDropLevel; }
    const juce::String& getFileDropExtension() const noexcept { return fileDropExtension; }
    bool isShownAsPopup() const noexcept { return shownAsPopup; }
    bool isModal() const noexcept { return isModalPopup; }
    bool usesFixedImage() const noexcept { return usesClippedFixedImage; }
    bool isRegisteredAsPreloadListener() const noexcept { return registeredForPreload; }

    WeakCallbackHolder& getTimerRoutine() noexcept { return timerRoutine; }
    WeakCallbackHolder& getLoadRoutine() noexcept { return loadRoutine; }
    WeakCallbackHolder& getMouseRoutine() noexcept { return mouseRoutine; }
    WeakCallbackHolder& getFileDropRoutine() noexcept { return fileDropRoutine; }

    LambdaBroadcaster<MouseCursorInfo> cursorBroadcaster;

    /** Where the external drag goes; the default starts JUCE's drag on the
        message thread. Tests put a recorder here. */
    std::function<void (const juce::StringArray&, std::function<void()>)> externalDragStarter;

    /** Voids the timer, mouse and loading callbacks and leaves the preload
        listeners, as setting them to a non-function does; no new holder is
        made, so it is safe while the processor is being destroyed. */
    void clearCallbacks();

    /** Empties "data" and forgets the paint routine (before a recompile). */
    void clearDataAndPaintRoutine();

private:
    friend class Content;

    void registerMethods();
    void refreshAnimationData();

    /** The panel's width or height in whole pixels as its layout takes it,
        from 0 to the largest drawing coordinate. */
    int getPixelSize (const juce::Identifier& id) const;
    void sendSubComponentChangeMessage (ScriptPanel* child, bool wasAdded);
    bool isChildPanel() const noexcept { return parentPanel.get() != nullptr || ! registered; }
    JavascriptThreadPool* getThreadPool() const;
    MainController::KillStateHandler::TargetThread getThreadRole() const;
    bool isRegisteredInContent() const;
    void setPreloadRegistration (bool shouldBeRegistered);

    MouseCursorInfo cursorInfo;
    juce::String fileDropExtension, fileDropLevel;
    RLottieAnimation::Slot animation;
    juce::var animationData;
    juce::Array<juce::WeakReference<AnimationListener>> animationListeners;
    bool shownAsPopup = false, isModalPopup = false, usesClippedFixedImage = false;
    juce::var popupData;
    juce::Rectangle<int> popupBounds;
    ScriptingObjects::GraphicsObject::Ptr graphics;
    juce::var paintRoutine;
    WeakCallbackHolder timerRoutine, loadRoutine, mouseRoutine, fileDropRoutine;
    juce::var dragBounds;
    juce::WeakReference<ScriptComponent> parentPanel;
    juce::ReferenceCountedArray<ScriptPanel> childPanels;
    juce::Array<juce::WeakReference<SubComponentListener>> subComponentListeners;
    bool registered = true;
    bool registeredForPreload = false;
    juce::Array<NamedImage> loadedImages;
    juce::var data;
    mutable juce::ReferenceCountedArray<DebugInformationBase> debugChildElements;

    // Made at construction, so that queueing from an audio thread copies a
    // reference instead of creating the weak-reference master there.
    juce::WeakReference<DeferredPaintTarget> deferredSelf;

    JUCE_DECLARE_NON_COPYABLE (ScriptPanel)
};

/** The undo step of a panel value that is an object or an array: sets the
    value, then runs the panel's changed(). Fails once the panel is gone. */
class PanelComplexDataUndoEvent : public juce::UndoableAction
{
public:
    PanelComplexDataUndoEvent (Content::ScriptComponent* c, int index, const juce::var& oldValue, const juce::var& newValue)
        : oldValue (oldValue), newValue (newValue), component (c), componentIndex (index)
    {
    }

    bool perform() override { return apply (newValue); }
    bool undo() override { return apply (oldValue); }
    int getComponentIndex() const noexcept { return componentIndex; }

private:
    bool apply (const juce::var& v)
    {
        auto* c = component.get();

        if (c == nullptr)
            return false;

        c->setValue (v);
        c->changed();
        return true;
    }

    juce::var oldValue, newValue;
    juce::WeakReference<Content::ScriptComponent> component;
    int componentIndex = -1;
};

} // namespace ScriptingApi
} // namespace taiv
