/*
 * Ties one script component to the live JUCE component that shows it. Property changes arrive
 * through the property tree listener and updateComponentProperty, which calls the static updaters
 * for visibility, position and parent; ScriptContentComponent calls these directly for a full
 * refresh. Repaint requests, z-levels and changes of the shown data are moved to the message
 * thread, while key presses and focus changes travel back to the script. A live component has to
 * be set with setComponent before initAllProperties has any effect. The rest builds mouse cursors,
 * shows and removes the value popup, and converts colours and font names.
 */
#include "ui/interface/ScriptCreatedComponentWrapper.h"

#include "core/threads/LockHelpers.h"

#include "scripting/api/ComplexDataScriptComponent.h"
#include "scripting/api/ScriptPanel.h"
#include "scripting/processors/ProcessorWithScriptingContent.h"
#include "ui/floating_tiles/FloatingTile.h"
#include "ui/interface/ScriptContentComponent.h"
#include "ui/interface/ShownAreaPainter.h"
#include "ui/interface/ValuePopup.h"
#include "widgets/MacroControlledObject.h"

#include <optional>

namespace taiv
{

namespace
{

using WrapperSC = ScriptingApi::Content::ScriptComponent;

WrapperSC* scriptComponentAtIndex (ScriptContentComponent& cc, int index)
{
    if (auto* content = cc.getContent())
        return content->getComponent (index);

    return nullptr;
}

// Null without a Content; the property listener base is then constructed without a dispatcher.
UpdateDispatcher* dispatcherOfContent (ScriptContentComponent& cc)
{
    if (auto* content = cc.getContent())
        return &content->getUpdateDispatcher();

    return nullptr;
}

juce::Rectangle<int> scriptPositionOf (WrapperSC* sc)
{
    using W = ScriptCreatedComponentWrapper;
    // A position that cannot be read as pixels becomes 0. Sizes are held between 0 and
    // largestLayoutPixels, so a scripted width of -20 gives 0 and no inverted rectangle.
    auto get = [sc] (int index) { return W::pixelsOf (sc->getScriptObjectProperty (index), 0); };

    // The script's sizes, however far beyond a screen (a scrolled list of
    // many rows): what a component paints is bounded by what shows of it
    // (ShownAreaPainter), not by its layout.
    auto size = [sc] (int index) { return checkedInt (sc->getScriptObjectProperty (index), 0, 0, largestLayoutPixels); };
    return { get (W::xIndex), get (W::yIndex), size (W::widthIndex), size (W::heightIndex) };
}

} // namespace

ScriptCreatedComponentWrapper::ScriptCreatedComponentWrapper (ScriptContentComponent& cc, int i)
    : ScriptCreatedComponentWrapper (cc, scriptComponentAtIndex (cc, i), i)
{
}

// Index -1 marks a wrapper without a place in the Content's list. updateComponentParent leaves
// such a component where it is.
ScriptCreatedComponentWrapper::ScriptCreatedComponentWrapper (ScriptContentComponent& cc, ScriptComponent* sc)
    : ScriptCreatedComponentWrapper (cc, sc, -1)
{
}

ScriptCreatedComponentWrapper::ScriptCreatedComponentWrapper (ScriptContentComponent& cc, ScriptComponent* sc, int i)
    : AsyncValueTreePropertyListener (sc != nullptr ? sc->getPropertyTree() : juce::ValueTree(), dispatcherOfContent (cc)),
      contentComponent (cc),
      scriptComponent (sc),
      index (i)
{
    // Without a script component nothing is registered, and the base listens to an empty tree. The
    // other methods check for this null.
    if (scriptComponent == nullptr)
        return;

    // The live component is looked up on each request, not captured here, because it is set only
    // after this constructor has run. The safe pointer covers the time between posting and
    // repainting.
    scriptComponent->repaintBroadcaster.addListener (
        *this,
        [] (ScriptCreatedComponentWrapper& w, bool)
        {
            // Scripts ask for repaints from their own thread.
            juce::Component::SafePointer<juce::Component> c (w.getComponent());

            if (juce::MessageManager::getInstance()->isThisTheMessageThread())
            {
                if (c != nullptr)
                    c->repaint();
            }
            else
            {
                juce::MessageManager::callAsync ([c]
                                                 {
                                                     if (c != nullptr)
                                                         c->repaint();
                                                 });
            }
        },
        false);

    scriptComponent->addZLevelListener (this);
}

ScriptCreatedComponentWrapper::~ScriptCreatedComponentWrapper()
{
    // The desktop keeps a plain pointer to its focus listeners, so leaving it registered would
    // have it call a deleted wrapper.
    if (listensToKeys)
        juce::Desktop::getInstance().removeFocusChangeListener (this);

    if (component != nullptr)
    {
        // JUCE expects no component to use a look-and-feel any more when that object is deleted,
        // so the component lets go here, well before localLookAndFeel is freed at the end.
        component->setLookAndFeel (nullptr);
        component->removeKeyListener (this);
    }

    if (scriptComponent != nullptr)
        scriptComponent->repaintBroadcaster.removeListener (*this);

    // The popup was built with a reference to this wrapper, so it and its timer go while the
    // wrapper and the live component are still whole.
    valuePopupHandler.stopTimer();
    currentPopup = nullptr;
    masterReference.clear();
    scriptComponent = nullptr;
    // This points into the object that component owns, so it is cleared first.
    macroControlled = nullptr;
    component = nullptr;
    localLookAndFeel = nullptr;
}

bool ScriptCreatedComponentWrapper::shouldIgnorePropertyChanges() const
{
    // While the script component writes silently, its property changes are not passed on to the
    // live component.
    return scriptComponent != nullptr && scriptComponent->isWritingSilently();
}

juce::var ScriptCreatedComponentWrapper::getProperty (int propertyIndex) const
{
    if (scriptComponent == nullptr)
        return {};

    return scriptComponent->getScriptObjectProperty (propertyIndex);
}

Processor* ScriptCreatedComponentWrapper::getScriptProcessor() const
{
    if (auto* p = contentComponent.getScriptProcessor())
        return &p->getOwnerProcessor();

    return nullptr;
}

// Takes ownership of the live component. macroControlled is a second view of the same object, null
// for widgets without that interface. The live component gets the script name, which
// updateComponentParent uses to find parents and the macro cleanup uses to spot replaced
// components, so it must not be renamed later.
void ScriptCreatedComponentWrapper::setComponent (std::unique_ptr<juce::Component> newComponent)
{
    component = std::move (newComponent);
    macroControlled = dynamic_cast<MacroControlledObject*> (component.get());

    if (component != nullptr && scriptComponent != nullptr)
        component->setName (scriptComponent->getName().toString());
}

//==============================================================================
void ScriptCreatedComponentWrapper::asyncValueTreePropertyChanged (juce::ValueTree& v, const juce::Identifier& id)
{
    // Tree listeners also hear of changes in subtrees. A child component's change must not be
    // applied to this one, so the tree has to be this component's own.
    if (scriptComponent == nullptr || v != scriptComponent->getPropertyTree())
        return;

    const auto propertyIndex = scriptComponent->getPropertyIndex (id);
    // A property that was removed from the tree has no value there; the script component's own
    // answer for it is used.
    updateComponentProperty (propertyIndex, v.getProperty (id, scriptComponent->getScriptObjectProperty (id)));
}

void ScriptCreatedComponentWrapper::valueTreeParentChanged (juce::ValueTree&)
{
    // Trees are moved by the script; the live components follow on the message thread.
    if (juce::MessageManager::getInstance()->isThisTheMessageThread())
        updateComponentParent (*this);
}

// Visibility, position and parent are read anew from the script component, so a delayed call
// applies the current state and not an outdated newValue. Just the automation id uses the value
// passed in.
void ScriptCreatedComponentWrapper::updateComponentProperty (int propertyIndex, const juce::var& newValue)
{
    switch (propertyIndex)
    {
        case visibleIndex:
        case enabledIndex:
            updateComponentVisibility (*this);
            break;

        case xIndex:
        case yIndex:
        case widthIndex:
        case heightIndex:
            updateComponentPosition (component.get(), scriptComponent.get());
            break;

        case automationIdIndex:
            if (auto* mco = macroControlled)
            {
                const auto text = numberText::toText (newValue);
                // An empty text clears the id. It has to become the null Identifier, because JUCE
                // asserts when one is built from an empty string.
                mco->setAutomationId (text.isEmpty() ? juce::Identifier() : juce::Identifier (text));
            }
            break;

        case parentComponentIndex:
            updateComponentParent (*this);
            break;

        default:
            break;
    }
}

void ScriptCreatedComponentWrapper::initAllProperties()
{
    if (component == nullptr || scriptComponent == nullptr)
        return;

    component->setComponentID (scriptComponent->getName().toString());

    // Key and focus listening is set up only for components with a key callback in the script.
    // hasFocus is therefore tracked for these alone, and listensToKeys tells the destructor to
    // unregister.
    if (! scriptComponent->getKeyPressCallback().isVoid() && ! scriptComponent->getKeyPressCallback().isUndefined())
    {
        component->addKeyListener (this);
        component->setWantsKeyboardFocus (true);
        juce::Desktop::getInstance().addFocusChangeListener (this);
        listensToKeys = true;
    }

    const auto numProperties = scriptComponent->getPropertyIds().size();

    // The parent is left out: setNewContent attaches the component, and updateComponentParent does
    // nothing for one that has no parent yet.
    for (int i = 0; i < numProperties; ++i)
        if (i != parentComponentIndex)
            updateComponentProperty (i, scriptComponent->getScriptObjectProperty (i));

    if (auto laf = scriptComponent->createLocalLookAndFeel())
    {
        // The component switches to the new look-and-feel before the assignment frees the old one,
        // so it never refers to a deleted object.
        component->setLookAndFeel (laf.get());
        localLookAndFeel = std::move (laf);
    }
    else if (localLookAndFeel != nullptr)
    {
        // With no local style any more, the component goes back to the look-and-feel of its
        // parents.
        component->setLookAndFeel (nullptr);
        localLookAndFeel = nullptr;
    }
}

//==============================================================================
void ScriptCreatedComponentWrapper::updateComponentVisibility (ScriptCreatedComponentWrapper& w)
{
    auto* c = w.getComponent();
    auto* sc = w.getScriptComponent();

    if (c == nullptr || sc == nullptr)
        return;

    const auto showing = sc->isShowing (false);
    c->setVisible (showing);

    // A hidden component keeps its old enabled and click state; both are brought up to date when
    // it is next shown.
    if (! showing)
        return;

    const bool enabled = (bool) sc->getScriptObjectProperty (enabledIndex);

    // Repainted only on a real change, so a refresh of all components does not redraw each of
    // them.
    if (enabled != c->isEnabled())
        c->repaint();

    c->setEnabled (enabled);
    // The second flag stays true: children of a component that is not clickable still get their
    // clicks.
    c->setInterceptsMouseClicks (sc->isClickable(), true);
}

void ScriptCreatedComponentWrapper::updateComponentPosition (juce::Component* c, ScriptComponent* sc)
{
    if (c == nullptr || sc == nullptr)
        return;

    const auto target = scriptPositionOf (sc);
    auto current = c->getBounds();

    // getBounds() leaves out the transform, whereas the script's rectangle is compared with what
    // is seen, so a transformed component is measured after its transform.
    if (! c->getTransform().isIdentity())
        current = current.transformedBy (c->getTransform());

    // Unchanged bounds cost nothing, which lets every refresh and resize call this for all
    // components.
    if (current == target)
        return;

    // A viewport places its content itself; only a new size reaches it.
    if (current.getWidth() == target.getWidth() && current.getHeight() == target.getHeight()
        && dynamic_cast<juce::Viewport*> (c->getParentComponent()) != nullptr)
        return;

    c->setBounds (target);
    ShownAreaPainter::updateFor (*c);
}

void ScriptCreatedComponentWrapper::updateComponentParent (ScriptCreatedComponentWrapper& w)
{
    auto* c = w.getComponent();
    auto* sc = w.getScriptComponent();

    // A child panel lives inside its parent panel's live component.
    if (c == nullptr || sc == nullptr || c->getParentComponent() == nullptr || w.getIndex() < 0)
        return;

    const auto target = scriptPositionOf (sc);
    const auto parentId = numberText::toText (sc->getScriptObjectProperty (parentComponentIndex));
    auto& cc = w.getContentComponent();

    // Already under the named parent. An empty id is excluded, since it would match any unnamed
    // parent.
    if (c->getParentComponent()->getName() == parentId && parentId.isNotEmpty())
        return;

    // A viewport's content lies in the viewport's own holder, which scrolls it.
    if (auto* viewport = dynamic_cast<juce::Viewport*> (c->getParentComponent()->getParentComponent());
        viewport != nullptr && viewport->getViewedComponent() == c && viewport->getName() == parentId && parentId.isNotEmpty())
        return;

    if (parentId.isEmpty())
    {
        // An empty id means the top level, where nothing has to move.
        if (c->getParentComponent() == &cc)
            return;

        c->getParentComponent()->removeChildComponent (c);
        cc.addChildComponent (c);
        c->setBounds (target);
    }
    else
    {
        juce::Component* newParent = nullptr;

        for (int i = 0; i < cc.getNumWrappers(); ++i)
            if (auto* other = cc.getWrapper (i); other != nullptr && other->getComponent() != nullptr
                                                  && other->getComponent()->getName() == parentId)
            {
                newParent = other->getComponent();
                break;
            }

        // With no live component of that name, the component stays under its present parent. This
        // also covers a parent that has no wrapper at the moment; a later refresh tries again.
        if (newParent == nullptr)
            return;

        c->getParentComponent()->removeChildComponent (c);
        newParent->addChildComponent (c);
        c->setBounds (target);
    }

    updateComponentPosition (c, sc);
    // Called here because the line above normally finds the bounds already equal to the target and
    // returns before its own update, although the new parent can change which area shows.
    ShownAreaPainter::updateFor (*c);
}

//==============================================================================
void ScriptCreatedComponentWrapper::zLevelChanged (int newLevel)
{
    juce::Component::SafePointer<juce::Component> c (component.get());

    auto apply = [c, newLevel]
    {
        if (c == nullptr)
            return;

        // Comes before the reordering: JUCE keeps always-on-top components above the others, so
        // toBack() on one that still had the flag would stop short of the real back.
        c->setAlwaysOnTop (newLevel == ScriptComponent::AlwaysOnTop);

        if (newLevel == ScriptComponent::Back)
            c->toBack();
        else if (newLevel == ScriptComponent::Front)
            c->toFront (false);
    };

    // Posted from any thread, so the new order takes effect after the caller has returned. The
    // level is copied; several changes are applied in the order they were made.
    juce::MessageManager::callAsync (apply);
}

void ScriptCreatedComponentWrapper::sourceHasChanged (ComplexDataUIBase*, ComplexDataUIBase*)
{
    // A weak reference, as the wrapper may be deleted before the message runs; its destructor
    // clears the master reference and the callback then finds null.
    juce::WeakReference<ScriptCreatedComponentWrapper> safeThis (this);

    juce::MessageManager::callAsync ([safeThis] { connectToTheShownDataWithinTheScriptLock (safeThis); });
}

// Static and handed the weak reference, so that it can post itself again and again without
// touching a wrapper that was deleted between two tries.
void ScriptCreatedComponentWrapper::connectToTheShownDataWithinTheScriptLock (juce::WeakReference<ScriptCreatedComponentWrapper> safeThis)
{
    auto* w = safeThis.get();

    if (w == nullptr)
        return;

    // The data a component shows is the script's (a compile's onInit sets
    // it): looked at within a hold of the script lock, and again a tick
    // later while another thread holds it.
    std::optional<LockHelpers::ScopedLockByType> sl;

    // A wait of 0.0 only tries the lock, so the message thread is not held up by a running
    // compile. Without a main controller the data is read directly.
    if (auto* mc = w->contentComponent.getMainController(); mc != nullptr && ! LockHelpers::holdScriptLockWithin (mc, sl, 0.0))
    {
        juce::Timer::callAfterDelay (UpdateDispatcher::intervalMs, [safeThis] { connectToTheShownDataWithinTheScriptLock (safeThis); });
        return;
    }

    w->updateComplexDataConnection();
}

void ScriptCreatedComponentWrapper::updateComplexDataConnection()
{
    auto* cd = dynamic_cast<ScriptingApi::Content::ComplexDataScriptComponent*> (scriptComponent.get());
    auto* editor = dynamic_cast<ComplexDataUIBase::EditorBase*> (component.get());

    // Both sides have to take part: a script component that offers data and a live component that
    // can edit it. For other pairs this does nothing.
    if (cd != nullptr && editor != nullptr)
        editor->setComplexDataUIBase (cd->getShownData());
}

void ScriptCreatedComponentWrapper::focusLossRequested()
{
    // Focus held by some other component is left alone. Giving it up here comes back through
    // globalFocusChanged, which resets hasFocus and tells the script.
    if (hasFocus && juce::Component::getCurrentlyFocusedComponent() != nullptr)
        juce::Component::unfocusAllComponents();
}

bool ScriptCreatedComponentWrapper::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    // True marks the key as used up; false lets JUCE offer it to the parent components.
    return scriptComponent != nullptr && scriptComponent->handleKeyPress (key);
}

void ScriptCreatedComponentWrapper::globalFocusChanged (juce::Component* focusedComponent)
{
    // Only the live component itself counts; when the focus moves to one of its children, the
    // script is told that it was lost.
    const bool nowFocused = focusedComponent != nullptr && focusedComponent == component.get();

    if (nowFocused != hasFocus)
    {
        // Set before the callback, so a focusLossRequested() made from within it sees the current
        // state. Focus moves between other components change nothing and the script does not hear
        // of them.
        hasFocus = nowFocused;

        if (scriptComponent != nullptr)
            scriptComponent->handleFocusChange (hasFocus);
    }
}

//==============================================================================
juce::MouseCursor ScriptCreatedComponentWrapper::createPathCursor (const juce::Path& path, juce::Colour colour,
                                                                   juce::Point<float> hitPoint, juce::Image* imageToFill)
{
    // The cursor is a transparent square of 30 by 30 pixels. The hit point is a proportion of it:
    // 0.5 lands on pixel 15, and 29 is the last pixel allowed. The graphics context lives in its
    // own block so that drawing is finished before the image is used.
    juce::Image image (juce::Image::ARGB, 30, 30, true);

    {
        juce::Graphics g (image);
        g.setColour (colour);
        auto p = path;
        const auto b = p.getBounds();

        // A path without width or height cannot be scaled to fit and is drawn as it is. Otherwise
        // it keeps its proportions: one of 60 by 30 is halved to 30 by 15 and centred, from y =
        // 7.5 to 22.5.
        if (b.getWidth() > 0.0f && b.getHeight() > 0.0f)
            p.applyTransform (p.getTransformToScaleToFit (0.0f, 0.0f, 30.0f, 30.0f, true, juce::Justification::centred));

        g.fillPath (p);
    }

    if (imageToFill != nullptr)
        *imageToFill = image;

    // The hot spot is a script's proportion of the cursor: it stays on the image.
    return juce::MouseCursor (image, checkedRoundToInt (hitPoint.x * 30.0f, 0, 0, 29), checkedRoundToInt (hitPoint.y * 30.0f, 0, 0, 29));
}

bool ScriptCreatedComponentWrapper::createMouseCursor (ScriptComponent* sc, juce::MouseCursor& result)
{
    constexpr int numStandardCursors = 20;

    // Walks from the component up through its parents, and the nearest panel with a cursor of its
    // own decides. Components that are no panels are skipped.
    for (auto* c = sc; c != nullptr; c = c->getParentScriptComponent())
    {
        auto* panel = dynamic_cast<ScriptingApi::Content::ScriptPanel*> (c);

        if (panel == nullptr)
            continue;

        const auto& info = panel->getMouseCursorInfo();
        bool hasSegments = false;

        // A path made up of just starting points and closings draws nothing, so it counts as no
        // path and the standard cursor is considered.
        for (juce::Path::Iterator it (info.path); it.next();)
            if (it.elementType != juce::Path::Iterator::startNewSubPath && it.elementType != juce::Path::Iterator::closePath)
                hasSegments = true;

        if (! hasSegments)
        {
            // Valid types run from 0 to 19. The value 20 stands for no choice here and passes the
            // question to the parent. Any other number is limited to the range, so 25 becomes 19
            // and -3 becomes 0.
            if (info.defaultCursorType == numStandardCursors)
                continue;

            result = juce::MouseCursor ((juce::MouseCursor::StandardCursorType) juce::jlimit (0, numStandardCursors - 1,
                                                                                               info.defaultCursorType));
            return true;
        }

        result = createPathCursor (info.path, info.colour, info.hitPoint);
        return true;
    }

    // No panel decided; result is left as the caller passed it.
    return false;
}

//==============================================================================
ValuePopup* ScriptCreatedComponentWrapper::showValuePopup()
{
    if (component == nullptr)
        return nullptr;

    // The popup is a child of the enclosing tile, so it can reach beyond the component's own
    // bounds. Without a tile there is no popup and the caller gets null.
    auto* tile = component->findParentComponentOfClass<FloatingTile>();

    if (tile == nullptr)
        return nullptr;

    // A removal still pending from the previous popup would otherwise take away the new one.
    valuePopupHandler.stopTimer();

    auto popup = std::make_unique<ValuePopup> (*this, contentComponent.getValuePopupProperties());
    popup->updateText();
    popup->startTimer (30);

    // An older popup is deleted by this assignment and leaves its parent as it goes, so there is
    // at most one per wrapper.
    currentPopup = std::move (popup);
    tile->addAndMakeVisible (*currentPopup);
    currentPopup->setAlwaysOnTop (true);

    // The component's bounds are relative to its parent; they are converted to the tile's
    // coordinates, in which the popup is placed.
    const auto bounds = tile->getLocalArea (component->getParentComponent(), component->getBounds());
    currentPopup->setTopLeftPosition (getValuePopupPosition (bounds));
    // The wrapper keeps ownership; the pointer is good until the popup is removed or replaced.
    return currentPopup.get();
}

void ScriptCreatedComponentWrapper::removeValuePopup()
{
    valuePopupHandler.stopTimer();

    if (currentPopup == nullptr)
        return;

    if (currentPopup->isShowing())
        juce::Desktop::getInstance().getAnimator().fadeOut (currentPopup.get(), 200);

    if (auto* parent = currentPopup->getParentComponent())
        parent->removeChildComponent (currentPopup.get());

    currentPopup = nullptr;
}

void ScriptCreatedComponentWrapper::ValuePopupHandler::timerCallback()
{
    // removeValuePopup() stops this timer, so it fires once per start. Without a live component it
    // just stops.
    if (wrapper.getComponent() != nullptr)
        wrapper.removeValuePopup();
    else
        stopTimer();
}

juce::Colour ScriptCreatedComponentWrapper::colourFromProperty (const juce::var& v)
{
    // Strings are read as hexadecimal with alpha in the top byte: "0xFF336699" is opaque, while
    // "336699" has alpha 0 and is invisible.
    if (v.isString())
        return juce::Colour ((juce::uint32) v.toString().getHexValue64());

    // A colour number is cut to 32 bits; what is no finite number is transparent.
    return juce::Colour ((juce::uint32) checkedInt64 (v, 0));
}

Typefaces::ProjectFontLookup ScriptCreatedComponentWrapper::projectFontLookup (MainControllerBase* mc, float size)
{
    if (mc == nullptr)
        return {};

    // The lookup keeps the plain controller pointer, so it must not outlive the controller.
    return [mc, size] (const juce::String& fontName) -> juce::Typeface::Ptr
    {
        // Names outside the project's own fonts give null and no substitute typeface, so the
        // caller can tell that the project lacks the font.
        if (! mc->getCustomFontNames().contains (fontName))
            return nullptr;

        return mc->findFontByName (fontName, size).getTypefacePtr();
    };
}

} // namespace taiv
