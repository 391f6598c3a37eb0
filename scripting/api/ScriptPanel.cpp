/*
 * Gives scripts a panel component: static wrapper functions turn loose script values into typed
 * arguments and forward them to panel methods, which hold the callbacks, images, animation and
 * child panels. A repaint request either posts a low-priority job to the script thread pool or,
 * from threads that may not post, goes into a deferred queue. The job calls the script's paint
 * routine with the panel's graphics object, and flushing that object's draw handler hands on what
 * was recorded. Fixed images and animations skip the script and flush the same handler directly.
 * Since a panel can die while work for it is waiting, pool jobs hold it weakly and check its
 * registration before they run script code.
 */
#include "scripting/api/ScriptPanel.h"
#include "core/util/CheckedNumber.h"

#include "controller/MainController.h"
#include "core/RLottieManager.h"
#include "core/threads/KillStateHandler.h"
#include "core/threads/LockHelpers.h"
#include "data/Base64Text.h"
#include "scripting/api/ScriptErrorReport.h"
#include "scripting/api/UndoableControlEvent.h"
#include "scripting/engine/FunctionObject.h"
#include "scripting/engine/InlineFunctionCalls.h"
#include "scripting/engine/RootObject.h"
#include "scripting/graphics/ApiHelpers.h"
#include "scripting/graphics/PathObject.h"
#include "scripting/graphics/ScriptedDrawActions.h"
#include "widgets/MouseCallbackComponent.h"
#include "widgets/ShownText.h"
#include "scripting/objects/ObjectDebugInformationWithCustomName.h"
#include "scripting/objects/ScriptFile.h"
#include "scripting/processors/JavascriptProcessor.h"
#include "scripting/processors/ProcessorWithScriptingContent.h"


namespace taiv
{
namespace ScriptingApi
{

using Panel = Content::ScriptPanel;
using KSH = MainController::KillStateHandler;

namespace PanelApi
{
using V = const juce::var&;

// Identifiers are pooled strings that compare by pointer, so making them once here spares a pool
// lookup at each property access and comparison further down.
const juce::Identifier visibleId ("visible"), widthId ("width"), heightId ("height"), defaultValueId ("defaultValue"),
    allowCallbacksId ("allowCallbacks"), isPopupPanelId ("isPopupPanel"), popupMenuItemsId ("popupMenuItems"),
    linkedToId ("linkedTo");

// The cast is unchecked: the wrappers below may be registered only on a table used by ScriptPanel
// objects, as another ApiClass would be read as a panel.
Panel* asPanel (ApiClass* o) { return static_cast<Panel*> (o); }
juce::var none() { return juce::var::undefined(); }

// Two kinds of script value can be called: function objects and inline functions. A value of
// neither kind counts as "no callback" for the callers, not as an error.
bool isScriptFunction (const juce::var& f)
{
    return TaivJavascriptEngine::RootObject::FunctionObject::fromVar (f) != nullptr || inlinecalls::isInlineFunction (f);
}

juce::var repaint (ApiClass* o) { asPanel (o)->repaintFromAnyThread(); return none(); }
juce::var setPaintRoutine (ApiClass* o, V f) { asPanel (o)->setPaintRoutine (f); return none(); }
juce::var setImage (ApiClass* o, V name, V x, V y) { asPanel (o)->setImage (numberText::toText (name), checkedInt (x, 0), checkedInt (y, 0)); return none(); }
juce::var setMouseCallback (ApiClass* o, V f) { asPanel (o)->setMouseCallback (f); return none(); }
juce::var setLoadingCallback (ApiClass* o, V f) { asPanel (o)->setLoadingCallback (f); return none(); }
juce::var setTimerCallback (ApiClass* o, V f) { asPanel (o)->setTimerCallback (f); return none(); }

juce::var setFileDropCallback (ApiClass* o, V level, V wildcard, V f)
{
    asPanel (o)->setFileDropCallback (numberText::toText (level), numberText::toText (wildcard), f);
    return none();
}

juce::var startTimer (ApiClass* o, V ms) { asPanel (o)->startTimer (checkedInt (ms, 0)); return none(); }
juce::var stopTimer (ApiClass* o) { asPanel (o)->stopTimer(); return none(); }
juce::var loadImage (ApiClass* o, V ref, V name) { asPanel (o)->loadImage (numberText::toText (ref), numberText::toText (name)); return none(); }
juce::var unloadAllImages (ApiClass* o) { asPanel (o)->unloadAllImages(); return none(); }
juce::var isImageLoaded (ApiClass* o, V name) { return asPanel (o)->isImageLoaded (numberText::toText (name)); }
juce::var setDraggingBounds (ApiClass* o, V area) { asPanel (o)->setDraggingBounds (area); return none(); }
juce::var setPopupData (ApiClass* o, V d, V pos) { asPanel (o)->setPopupData (d, pos); return none(); }

// The third script argument is accepted but has no effect. Which kind of undo event is made
// depends on the two values alone.
juce::var setValueWithUndo (ApiClass* o, V oldValue, V newValue, V /*ignored*/)
{
    asPanel (o)->setPanelValueWithUndo (oldValue, newValue);
    return none();
}

juce::var showAsPopup (ApiClass* o, V closeOthers) { asPanel (o)->showAsPopup ((bool) closeOthers); return none(); }
juce::var closeAsPopup (ApiClass* o) { asPanel (o)->closeAsPopup(); return none(); }
juce::var setIsModalPopup (ApiClass* o, V modal) { asPanel (o)->setIsModalPopup ((bool) modal); return none(); }
juce::var isVisibleAsPopup (ApiClass* o) { return asPanel (o)->isShownAsPopup(); }
// The var counts a reference, so a script that keeps the result owns the child together with the
// parent's childPanels list.
juce::var addChildPanel (ApiClass* o) { return juce::var (asPanel (o)->addChildPanel()); }
juce::var removeFromParent (ApiClass* o) { return asPanel (o)->removeFromParent(); }

// The array is built afresh for each call: a script may reorder or empty it without touching
// childPanels, but its entries are the panels themselves.
juce::var getChildPanelList (ApiClass* o)
{
    juce::Array<juce::var> list;

    for (int i = 0; i < asPanel (o)->getNumChildPanels(); ++i)
        list.add (juce::var (asPanel (o)->getChildPanel (i)));

    return list;
}

// A panel without a parent panel gives undefined rather than a null object, so the script can tell
// the top of a panel tree.
juce::var getParentPanel (ApiClass* o)
{
    if (auto* p = asPanel (o)->getParentPanel())
        return juce::var (p);

    return none();
}

juce::var setMouseCursor (ApiClass* o, V pathOrName, V colour, V hitPoint)
{
    asPanel (o)->setMouseCursor (pathOrName, colour, hitPoint);
    return none();
}

juce::var getAnimationData (ApiClass* o) { return asPanel (o)->getAnimationData(); }
juce::var setAnimation (ApiClass* o, V text) { asPanel (o)->setAnimation (numberText::toText (text)); return none(); }
juce::var setAnimationFrame (ApiClass* o, V frame) { asPanel (o)->setAnimationFrame (checkedInt (frame, 0)); return none(); }

// The result says whether there was at least one path to drag. True does not mean that a drag has
// begun, since that is settled later on the message thread.
juce::var startExternalFileDrag (ApiClass* o, V files, V /*moveFlag, not passed on*/, V completion)
{
    return asPanel (o)->startExternalFileDrag (files, completion);
}
} // namespace PanelApi

//==============================================================================
const juce::StringArray& Panel::getCursorNames()
{
    // The order is part of the contract: setMouseCursor stores a name's position in this list as
    // the cursor's number, and the positions match JUCE's standard cursor enum. "NormalCursor" has
    // to stay at 2, for example, so a name must not be inserted or moved.
    static const juce::StringArray names {
        "ParentCursor", "NoCursor", "NormalCursor", "WaitCursor", "IBeamCursor", "CrosshairCursor", "CopyingCursor",
        "PointingHandCursor", "DraggingHandCursor", "LeftRightResizeCursor", "UpDownResizeCursor",
        "UpDownLeftRightResizeCursor", "TopEdgeResizeCursor", "BottomEdgeResizeCursor", "LeftEdgeResizeCursor",
        "RightEdgeResizeCursor", "TopLeftCornerResizeCursor", "TopRightCornerResizeCursor",
        "BottomLeftCornerResizeCursor", "BottomRightCornerResizeCursor"
    };

    return names;
}

// The cap applies after both factors are multiplied. A global scale of 0.75 gives 1.5 with high
// resolution and 0.75 without it, while 1.5 with high resolution would be 3.0 and is held at 2.0.
float Panel::getPaintScale (double globalScaleFactor, bool useHighResolution)
{
    return juce::jmin (2.0f, (float) globalScaleFactor * (useHighResolution ? 2.0f : 1.0f));
}

// Cuts from a strip of pictures a piece with the panel's proportions. An x offset means a
// horizontal strip, cut at full image height; otherwise the strip is vertical and cut at full
// width. For a 100 x 50 panel and a 200 x 1000 image, yOffset 300 gives a clip height of 50 / 100
// * 200 = 100, so the clip is (0, 300, 200, 100). A yOffset of 950 is pulled back to 1000 - 100 =
// 900, the last full picture.
juce::Rectangle<int> Panel::getFixedImageClip (int w, int h, juce::Rectangle<int> imageBounds, int xOffset, int yOffset)
{
    if (xOffset != 0 && yOffset != 0)
    {
        reportScriptError ("Can't offset both dimensions. Either x or y must be 0");
        return { 0, yOffset, 0, 0 };
    }

    // A panel without height or width has no proportion to cut by.
    if (xOffset != 0)
    {
        const auto clipWidth = h != 0 ? checkedInt ((double) w / (double) h * (double) imageBounds.getHeight(), 0) : 0;
        const auto x = juce::jmin (xOffset, imageBounds.getWidth() - clipWidth);
        return { x, 0, clipWidth, imageBounds.getHeight() };
    }

    // Two zero offsets also end up here, so an image used without an offset is fitted by its
    // width. The division is done in double, because 50 / 100 in whole numbers would be 0 and
    // leave nothing to show.
    const auto clipHeight = w != 0 ? checkedInt ((double) h / (double) w * (double) imageBounds.getWidth(), 0) : 0;
    const auto y = juce::jmin (yOffset, imageBounds.getHeight() - clipHeight);
    return { 0, y, imageBounds.getWidth(), clipHeight };
}

//==============================================================================
Panel::ScriptPanel (Content& parent, const juce::Identifier& componentName, int x, int y, ScriptPanel* parentPanelToUse)
    : ScriptComponent (parent, componentName, 1),
      graphics (new ScriptingObjects::GraphicsObject (parent.getProcessor(), this)),
      timerRoutine (parent.getProcessor(), {}, 0),
      loadRoutine (parent.getProcessor(), {}, 1),
      mouseRoutine (parent.getProcessor(), {}, 1),
      fileDropRoutine (parent.getProcessor(), {}, 1),
      parentPanel (parentPanelToUse),
      registered (parentPanelToUse == nullptr)
{
    // Deferred paint requests are queued through deferredSelf, not through this. The destructor
    // resets it.
    deferredSelf = this;
    cursorBroadcaster.sendMessage (juce::dontSendNotification, cursorInfo);
    // A panel listens for preloading from the start, although preloadStateChanged does nothing
    // until a loading callback is set. Passing a non-function to setLoadingCallback ends the
    // registration.
    setPreloadRegistration (true);

    // Names and defaults made once for every panel.
    static const juce::Identifier ownProperties[] = {
        "borderSize", "borderRadius", "opaque", "allowDragging", "allowCallbacks", "popupMenuItems",
        "popupOnRightClick", "popupMenuAlign", "selectedPopupIndex", "stepSize", "enableMidiLearn",
        "holdIsRightClick", "isPopupPanel"
    };

    // The colour, saveInPreset and isPluginParameter entries have no counterpart in ownProperties:
    // they set a panel's defaults for ids that are not added here. The colours are cast so that
    // they are stored as 64-bit integers.
    static const std::pair<juce::Identifier, juce::var> defaults[] = {
        { "itemColour", (juce::int64) 0x30000000 },
        { "itemColour2", (juce::int64) 0x30000000 },
        { "textColour", (juce::int64) 0x23ffffff },
        { "saveInPreset", false },
        { "isPluginParameter", false },
        { "borderSize", 2.0 },
        { "borderRadius", 6.0 },
        { "opaque", false },
        { "allowDragging", 0 },
        { "allowCallbacks", "No Callbacks" },
        { "popupMenuItems", "" },
        { "popupOnRightClick", true },
        { "popupMenuAlign", false },
        { "selectedPopupIndex", -1 },
        { "stepSize", 0.0 },
        { "enableMidiLearn", false },
        { "holdIsRightClick", true },
        { "isPopupPanel", false },
    };

    for (const auto& id : ownProperties)
        addPropertyId (id);

    registerGeometry (x, y, 100, 50);

    for (const auto& [id, value] : defaults)
        registerDefaultValue (id, value);

    storeGeometry();

    // The call is qualified because virtual dispatch inside a constructor stops at this class: an
    // override in a subclass would not run at this point.
    Panel::updateDeactivatedProperties();

    // Binding makes the panel the "this" of its callbacks. It belongs to the holder object, so the
    // setters that assign a new holder have to bind again.
    for (auto* h : { &timerRoutine, &loadRoutine, &mouseRoutine, &fileDropRoutine })
        h->bindThisObject (this);

    // The member and the script constant "data" refer to one and the same object. What the script
    // writes into it is seen here, and clearDataAndPaintRoutine can empty it for both sides.
    data = juce::var (new juce::DynamicObject());
    storeConstant ("data", data);
    registerMethods();
}

// Sharing one table among panels works because the wrappers receive the panel as their first
// argument and the table keeps no pointer to the panel that built it. The lambda uses this only
// while it runs, during the first construction, so a method that depends on one panel's state must
// not be added here.
void Panel::registerMethods()
{
    using namespace PanelApi;

    // Every panel has the same methods: their table is made once, from the first panel.
    static const auto methods = [this]
    {
        auto t = copyMethods();
        t->addFunction ("repaint", &PanelApi::repaint);
        // Both script names lead to the same wrapper, so repaintImmediately goes through the same
        // thread check and pool as repaint and gives no earlier paint.
        t->addFunction ("repaintImmediately", &PanelApi::repaint);
        t->addFunction ("setPaintRoutine", &PanelApi::setPaintRoutine);
        t->addFunction ("setImage", &PanelApi::setImage);
        t->addFunction ("setMouseCallback", &PanelApi::setMouseCallback);
        t->addFunction ("setLoadingCallback", &PanelApi::setLoadingCallback);
        t->addFunction ("setTimerCallback", &PanelApi::setTimerCallback);
        t->addFunction ("setFileDropCallback", &PanelApi::setFileDropCallback);
        t->addFunction ("startTimer", &PanelApi::startTimer);
        t->addFunction ("stopTimer", &PanelApi::stopTimer);
        t->addFunction ("loadImage", &PanelApi::loadImage);
        t->addFunction ("unloadAllImages", &PanelApi::unloadAllImages);
        t->addFunction ("isImageLoaded", &PanelApi::isImageLoaded);
        t->addFunction ("setDraggingBounds", &PanelApi::setDraggingBounds);
        t->addFunction ("setPopupData", &PanelApi::setPopupData);
        t->addFunction ("setValueWithUndo", &PanelApi::setValueWithUndo);
        t->addFunction ("showAsPopup", &PanelApi::showAsPopup);
        t->addFunction ("closeAsPopup", &PanelApi::closeAsPopup);
        t->addFunction ("setIsModalPopup", &PanelApi::setIsModalPopup);
        t->addFunction ("isVisibleAsPopup", &PanelApi::isVisibleAsPopup);
        t->addFunction ("addChildPanel", &PanelApi::addChildPanel);
        t->addFunction ("removeFromParent", &PanelApi::removeFromParent);
        t->addFunction ("getChildPanelList", &PanelApi::getChildPanelList);
        t->addFunction ("getParentPanel", &PanelApi::getParentPanel);
        t->addFunction ("setMouseCursor", &PanelApi::setMouseCursor);
        t->addFunction ("getAnimationData", &PanelApi::getAnimationData);
        t->addFunction ("setAnimation", &PanelApi::setAnimation);
        t->addFunction ("setAnimationFrame", &PanelApi::setAnimationFrame);
        t->addFunction ("startExternalFileDrag", &PanelApi::startExternalFileDrag);
        return t;
    }();

    useMethods (methods);
}

Panel::~ScriptPanel()
{
    // When the last reference has just gone, the count is 0 here and the removal is sent by
    // pointer only. A weak reference to this panel would already be empty when the message
    // arrives.
    if (auto* parent = getParentPanel())
        parent->sendSubComponentChangeMessage (this, false);

    // The timer stops before the routines are cleared, so that no new tick is started for a
    // routine that is about to go.
    stopTimer();
    timerRoutine.clear();
    mouseRoutine.clear();
    loadRoutine.clear();
    paintRoutine = juce::var::undefined();
    loadedImages.clear();
    animation.set (nullptr);
    graphics = nullptr;
    setPreloadRegistration (false);
    deferredSelf = nullptr;

    // The sample manager's list held these weakly.
    MainController::SampleManager::PreloadListener::masterReference.clear();
}

juce::Identifier Panel::getObjectName() const
{
    static const juce::Identifier typeName ("ScriptPanel");
    return typeName;
}

juce::StringArray Panel::getOptionsForProperty (const juce::Identifier& id) const
{
    if (id == PanelApi::allowCallbacksId)
        return MouseCallbackComponent::getCallbackLevels();

    return ScriptComponent::getOptionsForProperty (id);
}

// The base class fills the list first. Adding with a duplicate check keeps linkedTo in it once,
// however often this runs.
void Panel::updateDeactivatedProperties()
{
    ScriptComponent::updateDeactivatedProperties();
    deactivatedProperties.addIfNotAlreadyThere (PanelApi::linkedToId);
}

// The list is built on the first call and then kept until releaseScriptReferences clears it, so
// later changes to the panel do not show up before that. While there is nothing to list it stays
// empty, and the next call tries again.
int Panel::getNumChildElements() const
{
    if (debugChildElements.isEmpty())
    {
        // Values are copied now: an entry shows what the panel held when it was built.
        auto addValue = [this] (const char* entryName, const juce::var& v)
        {
            debugChildElements.add (new LambdaValueInformation ([v] { return v; },
                                                                juce::Identifier (juce::String ("%PARENT%.") + entryName),
                                                                {}, 0, {}));
        };

        auto* dataObject = data.getDynamicObject();

        // An untouched data object has no properties and is left out, so the debug view does not
        // show an empty entry for it.
        if (dataObject == nullptr || dataObject->getProperties().size() > 0)
            addValue ("data", data);

        if (! childPanels.isEmpty())
        {
            // The copied array counts a reference to each child. A removed child can therefore
            // live on until the debug list is cleared.
            juce::Array<juce::var> list;

            for (auto* c : childPanels)
                list.add (juce::var (c));

            addValue ("childPanels", list);
        }

        // Both tests are needed: setImage leaves undefined in paintRoutine, while
        // clearDataAndPaintRoutine leaves a void value.
        if (! paintRoutine.isVoid() && ! paintRoutine.isUndefined())
            addValue ("paintRoutine", paintRoutine);

        const std::pair<const WeakCallbackHolder*, const char*> holders[] = {
            { &timerRoutine, "timerCallback" }, { &mouseRoutine, "mouseCallback" },
            { &loadRoutine, "loadingCallback" }, { &fileDropRoutine, "fileCallback" }
        };

        // For a callback that yields no entry, create returns null and the name is skipped, so
        // just the callbacks that can be described are listed.
        for (const auto& [holder, entryName] : holders)
            if (auto entry = ObjectDebugInformationWithCustomName::create (holder->getFunction(), entryName))
                debugChildElements.add (entry);
    }

    return debugChildElements.size();
}

// Asking for the count first fills the list if needed, so an element can be fetched without a
// prior call to getNumChildElements. An index outside the list gives null.
DebugInformationBase::Ptr Panel::getChildElement (int index)
{
    getNumChildElements();
    return debugChildElements[index];
}

// Treats the panel as a node with up to two links, to data and to popupData. Each value that can
// hold references is first recorded as a link from the panel and then walked itself. The first
// false from either step ends the check and is passed to the caller.
bool Panel::checkCyclicReferences (ReferenceCheckState& state, const juce::Identifier& id)
{
    const juce::var self (this);

    // Copies: the script may replace either value while the job walks them.
    const std::pair<juce::var, const char*> values[] = { { data, "data" }, { popupData, "popupData" } };

    for (const auto& [value, name] : values)
    {
        if (! holdsReferences (value))
            continue;

        const auto valueId = childIdentifier (id, name, true);

        if (! addReference (self, id, value, valueId, state) || ! checkValue (state, value, valueId))
            return false;
    }

    return true;
}

void Panel::releaseScriptReferences()
{
    // The cached entries hold copies of script values and child panels. Left in place, they would
    // keep alive the very objects that are being released here.
    debugChildElements.clear();
    ScriptComponent::releaseScriptReferences();
    timerRoutine.clear();
    loadRoutine.clear();
    mouseRoutine.clear();
    stopPendingCallbacks();
}

void Panel::stopPendingCallbacks()
{
    // While suspended the timer already stands: only the interval is forgotten.
    stopTimer();
}

void Panel::resetValueToDefault()
{
    // The default is loose script data, so it goes through sanitizeFloat and the panel receives a
    // plain number, even if its last value was an array or an object.
    setValue ((double) Content::sanitizeFloat (getScriptObjectProperty (PanelApi::defaultValueId)));
    repaintFromAnyThread();
}

void Panel::setScriptObjectPropertyWithChangeMessage (const juce::Identifier& id, const juce::var& value,
                                                      juce::NotificationType notify)
{
    // The base class has to store the value first, because the animation size below is read back
    // from the properties. With the order reversed, the animation would get the former width or
    // height.
    ScriptComponent::setScriptObjectPropertyWithChangeMessage (id, value, notify);

    if (id == PanelApi::widthId || id == PanelApi::heightId)
        if (auto a = animation.get())
            a->setSize (getPixelSize (PanelApi::widthId), getPixelSize (PanelApi::heightId));
}

int Panel::getPixelSize (const juce::Identifier& id) const
{
    // The layout's size: the images made for it (animation frames, paint
    // images) bound themselves by what shows or scale a capped one up.
    return checkedInt (getScriptObjectProperty (id), 0, 0, (int) ApiHelpers::maxCoordinate);
}

// With checkParents the question climbs the whole chain, and one hidden ancestor hides the panel.
// A popup panel has to pass the same tests and be open as well: visible = true with isPopupPanel =
// true still gives false until showAsPopup has set shownAsPopup.
bool Panel::isShowing (bool checkParents) const
{
    const bool visible = (bool) getScriptObjectProperty (PanelApi::visibleId);

    if (! visible)
        return false;

    if (checkParents)
    {
        // A child panel's parent is the panel that made it, else the parent component.
        if (auto* parent = getParentPanel())
        {
            if (! parent->isShowing (true))
                return false;
        }
        else if (auto* p = getParentScriptComponent(); p != nullptr && p != this && ! p->isShowing (true))
        {
            return false;
        }
    }

    if ((bool) getScriptObjectProperty (PanelApi::isPopupPanelId))
        return shownAsPopup;

    return true;
}

//==============================================================================
JavascriptThreadPool* Panel::getThreadPool() const
{
    auto* mc = getContent().getMainController();
    return mc != nullptr ? &mc->getJavascriptThreadPool() : nullptr;
}

KSH::TargetThread Panel::getThreadRole() const
{
    auto* mc = getContent().getMainController();
    // Without a controller the thread counts as OtherThread. That sends repaintFromAnyThread into
    // its default branch, where the missing pool ends the request quietly.
    return mc != nullptr ? mc->getKillStateHandler().getCurrentThread() : KSH::OtherThread;
}

// Sorts the request by calling thread. The three listed threads may post a paint job themselves;
// the others, the audio thread among them, just leave the panel in the pool's deferred queue.
void Panel::repaintFromAnyThread()
{
    switch (getThreadRole())
    {
        case KSH::SampleLoadingThread:
        case KSH::ScriptingThread:
        case KSH::MessageThread:
            internalRepaint();
            return;

        default:
            if (auto* pool = getThreadPool())
                pool->addDeferredPaintJob (deferredSelf.get());
            return;
    }
}

void Panel::internalRepaint()
{
    // Neither case has script code to run: a fixed image was already recorded and flushed by
    // setImage, and a value that is not a function cannot be called.
    if (usesClippedFixedImage || ! PanelApi::isScriptFunction (paintRoutine))
        return;

    auto* pool = getThreadPool();

    if (pool == nullptr)
        return;

    // The pool would drop a job posted here: the repaint waits in the queue instead.
    if (getThreadRole() == KSH::AudioThread)
    {
        pool->addDeferredPaintJob (deferredSelf.get());
        return;
    }

    // The job may wait while the script drops the panel. Capturing a weak reference instead of
    // this lets the job find that out and end with ok, having done nothing.
    juce::WeakReference<ScriptComponent> weakPanel (this);

    pool->addJob (JavascriptThreadPool::Task::LowPriority,
                  dynamic_cast<JavascriptProcessor*> (getContent().getProcessor()),
                  [weakPanel] (JavascriptProcessor*) -> juce::Result
                  {
                      if (auto* p = dynamic_cast<ScriptPanel*> (weakPanel.get()))
                          return p->runPaintJob();

                      return juce::Result::ok();
                  });
}

// Off the scripting thread the request itself first travels as a pool job. That job then calls
// repaintFromAnyThread, which decides anew by the thread it finds itself on, so the paint routine
// runs a pool pass later than with a direct repaint.
void Panel::repaintWrapped()
{
    if (getThreadRole() == KSH::ScriptingThread)
    {
        repaintFromAnyThread();
        return;
    }

    // An audio thread's job would be dropped by the pool.
    if (getThreadRole() == KSH::AudioThread)
    {
        if (auto* pool = getThreadPool())
            pool->addDeferredPaintJob (deferredSelf.get());

        return;
    }

    if (auto* pool = getThreadPool())
    {
        juce::WeakReference<ScriptComponent> weakPanel (this);

        pool->addJob (JavascriptThreadPool::Task::LowPriority,
                      dynamic_cast<JavascriptProcessor*> (getContent().getProcessor()),
                      [weakPanel] (JavascriptProcessor*)
                      {
                          if (auto* p = dynamic_cast<ScriptPanel*> (weakPanel.get()))
                              p->repaintFromAnyThread();

                          return juce::Result::ok();
                      });
    }
}

// Works down the tree, parent before children, with a separate request for each panel. Hidden
// panels need no test here, because runPaintJob leaves them out.
void Panel::repaintWithChildPanels()
{
    repaintFromAnyThread();

    for (auto* child : childPanels)
        child->repaintWithChildPanels();
}

bool Panel::isRegisteredInContent() const
{
    // A top-level panel counts if the content knows its name, or while the content is still being
    // built and may not list it yet. A child taken from its parent also comes through here, as its
    // registered flag is still true and its parent is gone.
    if (registered && parentPanel.get() == nullptr)
        return getContent().getComponentIndex (getName()) != -1 || getContent().isBuilding();

    // Child panels are found through their parent chain.
    if (auto* parent = getParentPanel())
        return registered && parent->isRegisteredInContent();

    return false;
}

// Each reason for not painting returns ok, since a hidden, empty or unregistered panel is no
// script error. A failed result can come only from the paint routine itself. The conditions are
// tested here and not when the job is posted, because they can change while it waits.
juce::Result Panel::runPaintJob()
{
    if (! isRegisteredInContent() || ! getContent().isInitialised())
        return juce::Result::ok();

    auto* jp = dynamic_cast<JavascriptProcessor*> (getContent().getProcessor());
    auto* engine = jp != nullptr ? jp->getScriptEngine() : nullptr;

    if (engine == nullptr || ! isShowing (true))
        return juce::Result::ok();

    auto* settings = dynamic_cast<GlobalSettingManager*> (getContent().getMainController());
    const auto scale = getPaintScale (settings != nullptr ? settings->getGlobalScaleFactor() : 1.0,
                                      getContent().useHighResolutionForPanels);

    // A panel without area stops here, before any script code runs: a width or height of 0 stays 0
    // at every scale.
    if (checkedInt (getPixelSize (PanelApi::widthId) * scale, 0) <= 0
        || checkedInt (getPixelSize (PanelApi::heightId) * scale, 0) <= 0)
        return juce::Result::ok();

    // The limit is set again before each paint run because the engine also runs other script code.
    // During a build its present limit is left alone.
    if (! getContent().isBuilding())
        engine->maximumExecutionTime = 0.2;

    // Both vars count a reference, so the graphics object and the panel outlive the call even if
    // the paint routine drops the script's last reference to the panel.
    juce::var graphicsValue (graphics.get());
    const juce::var thisObject (this);
    const juce::var::NativeFunctionArgs args (thisObject, &graphicsValue, 1);
    auto result = juce::Result::ok();
    engine->invokeFunctionObject (paintRoutine, args, &result);

    // What was recorded before an error still shows. A run on the message
    // thread (a wrapper's first paint, a timer's repaint) tells the component
    // at once rather than through a round trip of the system's queue.
    graphics->getDrawHandler().flush (juce::sendNotificationSync);
    return result;
}

// While the content is building, the routine is just stored. A value that is not a function is
// stored too, and internalRepaint then stops at its function test.
void Panel::setPaintRoutine (const juce::var& f)
{
    paintRoutine = f;

    if (! getContent().isBuilding())
        repaintFromAnyThread();
}

// Shows a cut of a loaded image without running script code. The paint routine is dropped, and one
// draw action that fills the panel's area replaces everything recorded before it. With xOffset = 0
// and yOffset = 0 the top of the image is shown.
void Panel::setImage (const juce::String& imageName, int xOffset, int yOffset)
{
    paintRoutine = juce::var::undefined();
    usesClippedFixedImage = true;

    const auto img = getLoadedImage (imageName);
    const auto w = getPixelSize (PanelApi::widthId);
    const auto h = getPixelSize (PanelApi::heightId);
    const auto clip = getFixedImageClip (w, h, img.isValid() ? img.getBounds() : juce::Rectangle<int>(), xOffset, yOffset);
    // An unknown name gives an invalid image, which is still recorded, so the former picture goes
    // away instead of staying. A valid clip shares its pixels with the loaded image and copies
    // none.
    const auto clipped = img.isValid() ? img.getClippedImage (clip) : juce::Image();

    auto& handler = graphics->getDrawHandler();
    // Without this, actions left from an earlier recording would be flushed along with the image.
    handler.clearRecordedActions();
    handler.addDrawAction (new ScriptedDrawActions::drawImageWithin (clipped, juce::Rectangle<float> (0.0f, 0.0f, (float) w, (float) h)));
    handler.flush();
}

// Keeps at most one entry for a pretty name. Loading the same reference as "icon" twice loads it
// once; loading a different reference as "icon" replaces the image in the existing entry. A new
// name is added only if its image turns out valid; otherwise the script gets the pool's reason or
// a "not found" message.
void Panel::loadImage (const juce::String& reference, const juce::String& prettyName)
{
    auto* mc = getContent().getMainController();
    const PoolHelpers::Reference ref (mc, reference, FileHandlerBase::Images);

    // An image that is there and refused is reported with the pool's reason.
    juce::String refusal;

    for (auto& entry : loadedImages)
    {
        if (entry.prettyName != prettyName)
            continue;

        // Comparing the references' hash codes shows whether the name already stands for this
        // file, which makes repeated calls from a script cheap.
        if (entry.image.getRef().getHashCode() != ref.getHashCode())
        {
            entry.image = getContent().loadImageReference (reference, &refusal);

            if (refusal.isNotEmpty())
                reportScriptError ("Image " + reference + " not loaded: " + refusal);
        }

        return;
    }

    auto handle = getContent().loadImageReference (reference, &refusal);

    if (handle.getData() != nullptr && handle.getData()->isValid())
        loadedImages.add ({ handle, prettyName });
    else if (refusal.isNotEmpty())
        reportScriptError ("Image " + reference + " not loaded: " + refusal);
    else
        reportScriptError ("Image " + reference + " not found. ");
}

void Panel::unloadAllImages()
{
    loadedImages.clear();
    loadedImages.minimiseStorageOverheads();
}

bool Panel::isImageLoaded (const juce::String& prettyName) const
{
    for (const auto& entry : loadedImages)
        if (entry.prettyName == prettyName)
            return true;

    return false;
}

// An unknown name and an entry without data both give an invalid image, so callers have to test
// isValid, as setImage does. The returned image shares its pixels with the loaded one.
juce::Image Panel::getLoadedImage (const juce::String& prettyName) const
{
    for (const auto& entry : loadedImages)
        if (entry.prettyName == prettyName)
            return entry.image.getData() != nullptr ? *entry.image.getData() : juce::Image();

    return {};
}

//==============================================================================
void Panel::setMouseCallback (const juce::var& f)
{
    // Assigning a new holder also discards the binding made in the constructor, so the settings
    // have to follow the assignment. A function written straight into the script call has no
    // variable that holds it, which is why the holder is told to keep it alive.
    mouseRoutine = WeakCallbackHolder (getContent().getProcessor(), f, 1);
    mouseRoutine.bindThisObject (this);
    mouseRoutine.keepFunctionAlive();
    mouseRoutine.markHighPriority();
}

void Panel::setTimerCallback (const juce::var& f)
{
    // The 0 is the number of arguments and matches the empty call in timerCallback. The other
    // three holders are made for one argument.
    timerRoutine = WeakCallbackHolder (getContent().getProcessor(), f, 0);
    timerRoutine.bindThisObject (this);
    timerRoutine.keepFunctionAlive();
}

void Panel::setPreloadRegistration (bool shouldBeRegistered)
{
    auto* mc = getContent().getMainController();

    // Without a sample manager to call, the flag keeps its former value, so registeredForPreload
    // changes only together with a real registration or removal.
    if (mc == nullptr)
        return;

    if (shouldBeRegistered)
        mc->getSampleManager().registerPreloadListener (this);
    else
        mc->getSampleManager().unregisterPreloadListener (this);

    registeredForPreload = shouldBeRegistered;
}

void Panel::setLoadingCallback (const juce::var& f)
{
    // A value that is not a function is the way to switch the callback off: the panel then stops
    // listening and holds an empty routine, which preloadStateChanged passes over.
    if (PanelApi::isScriptFunction (f))
    {
        setPreloadRegistration (true);
        loadRoutine = WeakCallbackHolder (getContent().getProcessor(), f, 1);
        loadRoutine.bindThisObject (this);
        loadRoutine.keepFunctionAlive();
        loadRoutine.markHighPriority();
    }
    else
    {
        setPreloadRegistration (false);
        loadRoutine = WeakCallbackHolder (getContent().getProcessor(), {}, 1);
    }
}

void Panel::setFileDropCallback (const juce::String& level, const juce::String& wildcard, const juce::var& f)
{
    fileDropLevel = level;
    fileDropExtension = wildcard;
    fileDropRoutine = WeakCallbackHolder (getContent().getProcessor(), f, 1);
    fileDropRoutine.bindThisObject (this);
    fileDropRoutine.keepFunctionAlive();
    fileDropRoutine.markHighPriority();
}

// Events that arrive before the content is initialised, or after the panel has left it, are
// dropped without an error.
void Panel::mouseCallback (const juce::var& eventObject)
{
    if (! isRegisteredInContent() || ! getContent().isInitialised() || getContent().getProcessor() == nullptr)
        return;

    if (mouseRoutine.isCallable())
    {
        // The call takes a pointer to a var it may change, while the event is const here. Copying
        // the var is cheap, as both copies refer to the same event object.
        juce::var copy (eventObject);
        mouseRoutine.call (&copy, 1);
    }
}

void Panel::fileDropCallback (const juce::var& eventObject)
{
    if (! isRegisteredInContent() || ! getContent().isInitialised() || getContent().getProcessor() == nullptr)
        return;

    if (fileDropRoutine.isCallable())
    {
        juce::var copy (eventObject);
        fileDropRoutine.call (&copy, 1);
    }
}

void Panel::timerCallback()
{
    auto* mc = getContent().getMainController();

    if (getContent().getProcessor() == nullptr || mc == nullptr)
        return;

    // A compile destroys the engine the routine names under the script lock:
    // looked at only within a hold, and a busy lock skips this tick, as a
    // script timer's does.
    const LockHelpers::ScopedLockByType sl (mc, LockHelpers::Type::ScriptLock, LockHelpers::tryOnly);

    // The try may have failed, so ownership is asked first. The order of the two tests matters:
    // timerRoutine is looked at only once the lock is known to be held.
    if (LockHelpers::ownsLockOfType (mc, LockHelpers::Type::ScriptLock) && timerRoutine.isCallable())
        timerRoutine.call (nullptr, 0);
}

// The script function receives true when preloading begins and false when it has ended.
void Panel::preloadStateChanged (bool isPreloading)
{
    if (loadRoutine.isCallable())
    {
        juce::var arg (isPreloading);
        loadRoutine.call (&arg, 1);
    }
}

void Panel::setPopupData (const juce::var& d, const juce::var& position)
{
    popupData = d;

    // The position is parsed into a local first, so a malformed one leaves popupBounds as it was.
    // The error leaves as a thrown juce::String, so a caller has to catch that type.
    auto r = juce::Result::ok();
    const auto bounds = ApiHelpers::intRectangleFromArray (position, &r);

    if (r.failed())
        throw r.getErrorMessage();

    popupBounds = bounds;
}

void Panel::showAsPopup (bool closeOtherPopups)
{
    // The flag has to be set before the repaint, because runPaintJob asks isShowing, which rejects
    // a popup panel that is not open. The children ask their parent in the same way, which is why
    // the whole tree is repainted once it opens.
    shownAsPopup = true;
    getContent().addPanelPopup (this, closeOtherPopups);
    repaintWithChildPanels();
    triggerAsyncUpdate();
}

void Panel::closeAsPopup()
{
    shownAsPopup = false;
    repaintWithChildPanels();
    triggerAsyncUpdate();
}

void Panel::setMouseCursor (const juce::var& pathOrName, const juce::var& colour, const juce::var& hitPoint)
{
    if (auto* pathObject = dynamic_cast<ScriptingObjects::PathObject*> (pathOrName.getObject()))
    {
        cursorInfo.path = pathObject->getPath();
        cursorInfo.colour = juce::Colour (ApiHelpers::colourValueFromVar (colour));

        if (auto* point = hitPoint.getArray(); point != nullptr && point->size() == 2)
        {
            cursorInfo.hitPoint = { checkedFloat ((*point)[0], 0.0f), checkedFloat ((*point)[1], 0.0f) };

            auto inside = [] (float v) { return v >= 0.0f && v < 1.0f; };

            if (! inside (cursorInfo.hitPoint.x) || ! inside (cursorInfo.hitPoint.y))
                juce::ignoreUnused (juce::String ("hitPoint must be within [0, 0, 1, 1] area"));
        }
        else
        {
            juce::ignoreUnused (juce::String ("hitPoint must be a [x, y] array"));
        }
    }
    else if (pathOrName.isString())
    {
        const auto index = getCursorNames().indexOf (numberText::toText (pathOrName));

        // The whole record is replaced, which also empties a path set by an earlier call.
        // "WaitCursor", for example, is stored as number 3 with no path and a white colour.
        if (index != -1)
            cursorInfo = { index, {}, juce::Colour (0xffffffff), {} };
        else
            juce::ignoreUnused (juce::String ("Unknown Cursor name. Use the JUCE enum as string"));
    }
    else
    {
        juce::ignoreUnused (juce::String ("pathIcon is not a path"));
    }

    cursorBroadcaster.sendMessage (juce::sendNotificationAsync, cursorInfo);
}

//==============================================================================
Panel* Panel::addChildPanel()
{
    // The child gets an empty name and this panel as its parent, so its registered flag starts as
    // false and it is found through the parent chain, not by name.
    auto* child = new ScriptPanel (getContent(), {}, 4, 5, this);
    childPanels.add (child);
    sendSubComponentChangeMessage (child, true);
    // Until this is set, isRegisteredInContent returns false for the child, and paint jobs or
    // mouse events meant for it do nothing.
    child->registered = true;
    return child;
}

// Returns false if there is no parent panel or if the parent no longer lists this one, so a second
// call does no harm and reports that nothing was removed.
bool Panel::removeFromParent()
{
    auto* parent = getParentPanel();

    if (parent == nullptr || ! parent->childPanels.contains (this))
        return false;

    // The parent's list may hold the last reference.
    Ptr keepAlive (this);
    parent->sendSubComponentChangeMessage (this, false);
    parent->childPanels.removeObject (this);

    parent->childPanels.minimiseStorageOverheads();

    // Reset after the last use of the parent. The destructor then finds no parent panel and does
    // not announce the removal a second time.
    parentPanel = nullptr;
    return true;
}

// Tells the listeners on the message thread, whichever thread the script runs on. A reference
// count of 0 marks a child that is inside its destructor; it takes the first route, and everything
// else goes through weak references.
void Panel::sendSubComponentChangeMessage (ScriptPanel* child, bool wasAdded)
{
    juce::WeakReference<ScriptComponent> weakParent (this), weakChild (child);

    // The child dies while this is posted: the message names it by pointer
    // only, and says "removed" for it in any case.
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();

    if (mm == nullptr)
        return;

    if (! wasAdded && child->getReferenceCount() == 0)
    {
        // The weak listener list is copied because the message must not depend on this parent
        // still being there. Listeners may compare the child pointer with those they hold but must
        // not follow it, as the object is gone by then.
        juce::Array<juce::WeakReference<SubComponentListener>> targets (subComponentListeners);

        juce::MessageManager::callAsync ([targets, child]
        {
            for (auto& l : targets)
                if (auto* listener = l.get())
                    listener->subComponentRemoved (child);
        });

        return;
    }

    // The listener list is read on delivery, not now, so a listener added in between is told as
    // well. If the parent or the child has died by then, the message is dropped.
    juce::MessageManager::callAsync ([weakParent, weakChild, wasAdded]
    {
        auto* parent = dynamic_cast<ScriptPanel*> (weakParent.get());
        auto* c = dynamic_cast<ScriptPanel*> (weakChild.get());

        if (parent == nullptr || c == nullptr)
            return;

        for (auto& l : parent->subComponentListeners)
            if (auto* listener = l.get())
                wasAdded ? listener->subComponentAdded (c) : listener->subComponentRemoved (c);
    });
}

//==============================================================================
void Panel::setAnimation (const juce::String& text)
{
    if (text.isNotEmpty())
    {
        auto* mc = getContent().getMainController();
        auto manager = mc != nullptr ? mc->obtainLottieManager() : juce::WeakReference<RLottieManager>();

        // Base-64 data whose stated size its characters cannot hold is no
        // animation; handed on, the decoder would first allocate that size.
        juce::MemoryBlock probe;
        // Text that begins with "{" is taken as JSON and needs no probe; anything else has to
        // decode as Base64. If it does not, an empty text goes to the animation, and the "active"
        // property then reports what its isValid says.
        const auto readable = text.startsWith ("{") || Base64Text::decode (text, probe) == Base64Text::Result::ok;
        // Made whole before it is published: a painter may take it at once,
        // and keeps the one it took alive until its paint ends.
        auto a = std::make_shared<RLottieAnimation> (manager.get(), readable ? text : juce::String());
        a->setFrameScale (2.0f);
        a->setSize (getPixelSize (PanelApi::widthId), getPixelSize (PanelApi::heightId));
        a->setFrame (0);
        animation.set (std::move (a));
        refreshAnimationData();
        graphics->getDrawHandler().flush();
    }
    else
    {
        // An empty text takes the animation away. A paint that has already fetched it keeps its
        // own shared pointer and can finish.
        animation.set (nullptr);
    }

    for (auto& l : animationListeners)
        if (auto* listener = l.get())
            listener->animationChanged();
}

void Panel::setAnimationFrame (int frame)
{
    // The local shared pointer keeps this animation alive to the end of the method, even if
    // setAnimation publishes another one meanwhile.
    auto a = animation.get();

    if (a == nullptr)
        return;

    a->setFrame (frame);
    refreshAnimationData();
    graphics->getDrawHandler().flush();
}

juce::var Panel::getAnimationData()
{
    refreshAnimationData();
    return animationData;
}

// The same object is updated in place once it exists. A script that stored the result of
// getAnimationData therefore sees currentFrame move after setAnimationFrame without asking again.
void Panel::refreshAnimationData()
{
    auto* o = animationData.getDynamicObject();

    if (o == nullptr)
    {
        o = new juce::DynamicObject();
        animationData = juce::var (o);
    }

    // Fetched once, so that all four properties describe the same animation even if it is replaced
    // while they are written.
    const auto a = animation.get();
    o->setProperty ("active", a != nullptr && a->isValid());
    o->setProperty ("currentFrame", a != nullptr ? a->getCurrentFrame() : 0);
    o->setProperty ("numFrames", a != nullptr ? a->getNumFrames() : 0);
    o->setProperty ("frameRate", a != nullptr ? juce::var (a->getFrameRate()) : juce::var (0));
}

// Does not set the value directly: performing the event applies the new value and records the way
// back. Without an undo manager nothing happens, and the value stays as it is.
void Panel::setPanelValueWithUndo (const juce::var& oldValue, const juce::var& newValue)
{
    auto* mc = getContent().getMainController();
    auto* undo = mc != nullptr ? mc->getControlUndoManager() : nullptr;

    if (undo == nullptr)
        return;

    const auto index = getContent().getComponentIndex (getName());
    auto isComplex = [] (const juce::var& v) { return v.isArray() || v.isObject(); };

    // One complex value is enough for the data event. A step from 0.5 to [1, 2] cannot be
    // expressed by the plain control event, which carries two floats.
    if (isComplex (oldValue) || isComplex (newValue))
    {
        // Deep copies, because arrays and objects are shared by reference: if the script changed
        // its array later, the stored undo step would change with it. The undo manager takes
        // ownership of the event.
        undo->perform (new PanelComplexDataUndoEvent (this, index, oldValue.clone(), newValue.clone()));
        return;
    }

    auto* p = getContent().getProcessor();

    if (p == nullptr)
        return;

    // The new value comes before the old one here, the reverse of this method's own parameters.
    undo->perform (new UndoableControlEvent (&p->getOwnerProcessor(), index, Content::sanitizeFloat (newValue),
                                             Content::sanitizeFloat (oldValue)));
}

// Accepts a string, a file object or an array of these. Other values are passed over, so
// ["/a.wav", 5] drags one file, and the result is false if no path is left.
bool Panel::startExternalFileDrag (const juce::var& files, const juce::var& completion)
{
    juce::StringArray paths;

    auto addPath = [&paths] (const juce::var& v)
    {
        if (v.isString())
            paths.add (numberText::toText (v));
        else if (auto* f = dynamic_cast<ScriptingObjects::ScriptFile*> (v.getObject()))
            paths.add (f->getFile().getFullPathName());
    };

    if (auto* list = files.getArray())
        for (const auto& v : *list)
            addPath (v);
    else
        addPath (files);

    if (paths.isEmpty())
        return false;

    std::function<void()> finished;

    if (PanelApi::isScriptFunction (completion))
    {
        // The holder has to outlive this call, since the drag ends much later. A shared pointer
        // also keeps the lambda copyable, which std::function requires, and all copies use the
        // same holder.
        auto holder = std::make_shared<WeakCallbackHolder> (getContent().getProcessor(), completion, 0);
        finished = [holder] { holder->callSynchronously (nullptr, 0); };
    }

    // A starter set from outside takes over the whole drag, including the duty to call finished.
    // The system's drag below is then not begun.
    if (externalDragStarter)
    {
        externalDragStarter (paths, finished);
        return true;
    }

    juce::MessageManager::callAsync ([paths, finished]
    {
        // JUCE drags from the component a pressed mouse is over and asserts
        // when there is none (no mouse down, nothing on the desktop): then
        // no drag starts, as when the system refuses one.
        auto* source = juce::Desktop::getInstance().getDraggingMouseSource (0);
        auto* under = source != nullptr ? source->getComponentUnderMouse() : nullptr;

        // The false lets the target copy the files but not move them, and the null source leaves
        // JUCE to find the component under the mouse. If the test fails, finished is not called
        // either.
        if (under != nullptr && under->getPeer() != nullptr)
            juce::DragAndDropContainer::performExternalDragDropOfFiles (paths, false, nullptr, finished);
    });

    return true;
}

// The property text is split again on each call, so a changed popupMenuItems takes effect at the
// next one.
juce::StringArray Panel::getPopupMenuItems() const
{
    return getPopupMenuLines().toArray();
}

TextLines Panel::getPopupMenuLines() const
{
    return TextLines (numberText::toText (getScriptObjectProperty (PanelApi::popupMenuItemsId)), false, isWhitespaceOnly);
}

// The timer is not stopped here: a tick that still arrives finds no callable routine and does
// nothing.
void Panel::clearCallbacks()
{
    timerRoutine.clear();
    mouseRoutine.clear();
    loadRoutine.clear();
    setPreloadRegistration (false);
}

void Panel::clearDataAndPaintRoutine()
{
    // The object is emptied in place because the script's "data" constant refers to it. A new
    // object here would leave the script writing into the former one.
    if (auto* o = data.getDynamicObject())
        o->clear();

    paintRoutine = juce::var();
}

} // namespace ScriptingApi
} // namespace taiv
