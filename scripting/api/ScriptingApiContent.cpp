/*
 * Holds the interface a script builds: it registers the script methods, creates components by type
 * name, mirrors them as nodes of a property tree, and saves and restores their values. A build
 * runs between beginBuilding() and endBuilding(); addComponent(), setWidth() and setHeight()
 * refuse calls outside it, and the list that saves read is renewed at its end. Stored values pass
 * through readStoredValue(), which sorts texts, JSON and bad numbers before a control sees them.
 * Restores go through the components one at a time under the script lock. A rebuild makes the
 * components anew from the property tree, gives them back their values and then tells the
 * listeners.
 */
#include "scripting/api/ScriptingApiContent.h"
#include "core/valuetree/OneMomentRead.h"
#include "core/valuetree/ValueTreeConversion.h"
#include "core/threads/LockHelpers.h"
#include "core/threads/JavascriptThreadPool.h"

#include "modules/MacroControlBroadcaster.h"
#include "controller/MainController.h"
#include "controller/SampleManager.h"
#include "controller/UserPresetHandler.h"
#include "core/util/CheckedNumber.h"
#include "core/util/JsonParser.h"
#include "core/util/RegexMatch.h"
#include "core/util/Utf8.h"
#include "pools/ExpansionHandler.h"
#include "pools/PoolCollection.h"
#include "scripting/api/ComplexDataScriptComponent.h"
#include "scripting/api/ScriptErrorReport.h"
#include "scripting/api/ScriptFloatingTile.h"
#include "scripting/api/ScriptPanel.h"
#include "scripting/api/ScriptViewport.h"
#include "scripting/look_and_feel/ScriptedLookAndFeel.h"
#include "scripting/graphics/PathObject.h"
#include "scripting/graphics/ScriptShader.h"
#include "scripting/graphics/MarkdownObject.h"
#include "scripting/graphics/ApiHelpers.h"
#include "scripting/objects/ScriptFile.h"
#include "scripting/processors/JavascriptMidiProcessor.h"
#include "scripting/processors/ProcessorWithScriptingContent.h"
#include "core/valuetree/NumericProperty.h"
#include "core/platform/Platform.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <utility>

namespace taiv
{
namespace ScriptingApi
{

using SC = Content::ScriptComponent;

namespace
{
const juce::Identifier idId ("id"), typeId ("type"), xId ("x"), yId ("y"), saveInPresetId ("saveInPreset"),
    controlId ("Control"), valueId ("value"), contentId ("Content"),
    componentId ("Component"), parentComponentId ("parentComponent"), contentPropertiesId ("ContentProperties"),
    macroControlId ("macroControl"), processorId ("Processor"), presetId ("Preset"),
    fileNameId ("FileName");

/** The first child whose property is the text. A stored tree may hold any
    number there: compared as the project's text of it, since JUCE's
    comparison with a text converts a NaN without a defined result. */
juce::ValueTree findChildWith (const juce::ValueTree& tree, const juce::Identifier& property, const juce::String& text)
{
    for (const auto& child : tree)
        if (numberText::toText (child.getProperty (property)) == text)
            return child;

    // An invalid tree stands for "not found"; callers test isValid().
    return {};
}

juce::ValueTree findChildWithId (const juce::ValueTree& tree, const juce::Identifier& name)
{
    return findChildWith (tree, idId, name.toString());
}

/** The "type" of a stored control or component as text. */
juce::String storedType (const juce::ValueTree& v)
{
    return numberText::toText (v.getProperty (typeId));
}

/** The names of the content's script methods and of the component types
    they add: made when the library loads, so each new content registers its
    methods without looking every name up again. */
namespace ContentMethodIds
{
static const juce::Identifier addButton ("addButton"),
    addKnob ("addKnob"),
    addLabel ("addLabel"),
    addComboBox ("addComboBox"),
    addTable ("addTable"),
    addImage ("addImage"),
    addViewport ("addViewport"),
    addPanel ("addPanel"),
    addAudioWaveform ("addAudioWaveform"),
    addSliderPack ("addSliderPack"),
    addFloatingTile ("addFloatingTile"),
    setContentTooltip ("setContentTooltip"),
    setToolbarProperties ("setToolbarProperties"),
    setHeight ("setHeight"),
    setWidth ("setWidth"),
    createScreenshot ("createScreenshot"),
    addVisualGuide ("addVisualGuide"),
    makeFrontInterface ("makeFrontInterface"),
    makeFullScreenInterface ("makeFullScreenInterface"),
    setName ("setName"),
    getComponent ("getComponent"),
    getAllComponents ("getAllComponents"),
    setPropertiesFromJSON ("setPropertiesFromJSON"),
    setValuePopupData ("setValuePopupData"),
    storeAllControlsAsPreset ("storeAllControlsAsPreset"),
    restoreAllControlsFromPreset ("restoreAllControlsFromPreset"),
    setUseHighResolutionForPanels ("setUseHighResolutionForPanels"),
    setColour ("setColour"),
    clear ("clear"),
    createPath ("createPath"),
    createShader ("createShader"),
    createMarkdownRenderer ("createMarkdownRenderer"),
    getScreenBounds ("getScreenBounds"),
    getCurrentTooltip ("getCurrentTooltip"),
    createLocalLookAndFeel ("createLocalLookAndFeel"),
    isMouseDown ("isMouseDown"),
    getComponentUnderMouse ("getComponentUnderMouse");
}

namespace ComponentTypeIds
{
static const juce::Identifier ScriptButton ("ScriptButton"),
    ScriptSlider ("ScriptSlider"),
    ScriptLabel ("ScriptLabel"),
    ScriptComboBox ("ScriptComboBox"),
    ScriptTable ("ScriptTable"),
    ScriptImage ("ScriptImage"),
    ScriptedViewport ("ScriptedViewport"),
    ScriptPanel ("ScriptPanel"),
    ScriptAudioWaveform ("ScriptAudioWaveform"),
    ScriptSliderPack ("ScriptSliderPack"),
    ScriptFloatingTile ("ScriptFloatingTile");
}

/** Read from XML as text; made numbers by sanitiseNumericProperties. */
const juce::Array<juce::Identifier>& getNumericPropertyIds()
{
    // Identifiers are case-sensitive, which is why fontSize and FontSize are both listed.
    static const juce::Array<juce::Identifier> ids {
        "x", "y", "width", "height", "min", "max", "stepSize", "middlePosition", "defaultValue", "numStrips",
        "scaleFactor", "mouseSensitivity", "radioGroup", "fontSize", "FontSize", "sliderAmount", "alpha", "offset",
        "scale", "borderSize", "borderRadius"
    };

    return ids;
}

Content* contentOf (const juce::var::NativeFunctionArgs& a)
{
    // Null when a script calls the method on some other object than a Content.
    return dynamic_cast<Content*> (a.thisObject.getDynamicObject());
}

juce::var arg (const juce::var::NativeFunctionArgs& a, int index)
{
    // A missing argument becomes undefined, so the handlers can read any position without counting
    // the arguments first.
    return index < a.numArguments ? a.arguments[index] : juce::var::undefined();
}

} // namespace

//==============================================================================
Content::Content (ProcessorWithScriptingContent* owner)
    : processor (owner),
      mainController (owner != nullptr ? asMainController (owner->getOwnerProcessor().getMainController()) : nullptr),
      updateDispatcher (owner != nullptr ? owner->getOwnerProcessor().getMainController() : nullptr)
{
    // Ticks start only when the Content becomes the front interface.
    updateDispatcher.stopTimer();

    if (processor != nullptr)
        contentPropertyData = processor->getContentPropertyTree();

    // Without a processor, or with no valid tree from it, an empty root is made, so that
    // addComponent() has something to append its nodes to.
    if (! contentPropertyData.isValid())
        contentPropertyData = juce::ValueTree (contentPropertiesId);

    registerScriptMethods();
}

Content::~Content()
{
    stopFollowingScriptLock();
    // A pending rebuild message refers back to this Content and must not be delivered once it is
    // gone.
    rebuildBroadcaster.cancelPendingUpdate();
    releaseComponentScriptObjects();
    popupPanels.clear();
    components.clear();
    // Weak references to this Content turn null here, before its members are destroyed.
    masterReference.clear();
}

MainController* Content::getMainController() const
{
    return mainController;
}

void Content::registerScriptMethods()
{
    using Args = const juce::var::NativeFunctionArgs&;

    // Each handler is held as it is (no captures, or one identifier), so the
    // method's function keeps it inline instead of wrapping a second function.
    auto addMethod = [this] (const juce::Identifier& methodName, auto f)
    {
        // The Content is taken from the call's this object and not from a capture. A method called
        // on anything else returns undefined without running its handler.
        setMethod (methodName, [f] (Args a) -> juce::var
        {
            if (auto* c = contentOf (a))
                return f (*c, a);

            return juce::var::undefined();
        });
    };

    // Each row pairs the script method with the type name that createComponent() matches; a new
    // component type needs an entry in both places.
    const juce::Identifier* adders[][2] = {
        { &ContentMethodIds::addButton, &ComponentTypeIds::ScriptButton },
        { &ContentMethodIds::addKnob, &ComponentTypeIds::ScriptSlider },
        { &ContentMethodIds::addLabel, &ComponentTypeIds::ScriptLabel },
        { &ContentMethodIds::addComboBox, &ComponentTypeIds::ScriptComboBox },
        { &ContentMethodIds::addTable, &ComponentTypeIds::ScriptTable },
        { &ContentMethodIds::addImage, &ComponentTypeIds::ScriptImage },
        { &ContentMethodIds::addViewport, &ComponentTypeIds::ScriptedViewport },
        { &ContentMethodIds::addPanel, &ComponentTypeIds::ScriptPanel },
        { &ContentMethodIds::addAudioWaveform, &ComponentTypeIds::ScriptAudioWaveform },
        { &ContentMethodIds::addSliderPack, &ComponentTypeIds::ScriptSliderPack },
        { &ContentMethodIds::addFloatingTile, &ComponentTypeIds::ScriptFloatingTile }
    };

    for (auto& adder : adders)
    {
        // A copy for the lambda below, which outlives this local table.
        const juce::Identifier typeName (*adder[1]);

        addMethod (*adder[0], [typeName] (Content& c, Args a) -> juce::var
        {
            const auto componentName = numberText::toText (arg (a, 0));
            // A panel made without a position starts at (4, 5).
            const bool isPanel = typeName == juce::StringRef ("ScriptPanel");
            // A position counts only when both coordinates are given: with a name and one number,
            // a knob lands at (0, 0) and a panel at (4, 5). With both given, a coordinate that is
            // no number becomes 0, for a panel too.
            const auto x = a.numArguments >= 3 ? checkedInt (a.arguments[1], 0) : (isPanel ? 4 : 0);
            const auto y = a.numArguments >= 3 ? checkedInt (a.arguments[2], 0) : (isPanel ? 5 : 0);

            if (componentName.isEmpty())
                return {};

            // Null comes back once onInit() is over, or when the name already belongs to a
            // component of another type; the script then receives an empty value.
            if (auto* added = c.addComponent (typeName, componentName, x, y))
                return juce::var (added);

            return {};
        });
    }

    addMethod (ContentMethodIds::setContentTooltip, [] (Content& c, Args a) { c.tooltip = numberText::toText (arg (a, 0)); return juce::var::undefined(); });
    addMethod (ContentMethodIds::setToolbarProperties, [] (Content&, Args) { return juce::var::undefined(); });
    // What is no finite number is refused as a size above the limit is.
    addMethod (ContentMethodIds::setHeight, [] (Content& c, Args a) { c.setHeight (checkedInt (arg (a, 0), std::numeric_limits<int>::max())); return juce::var::undefined(); });
    addMethod (ContentMethodIds::setWidth, [] (Content& c, Args a) { c.setWidth (checkedInt (arg (a, 0), std::numeric_limits<int>::max())); return juce::var::undefined(); });
    addMethod (ContentMethodIds::createScreenshot, [] (Content& c, Args a)
    {
        c.createScreenshot (arg (a, 0), arg (a, 1), arg (a, 2));
        return juce::var::undefined();
    });
    addMethod (ContentMethodIds::addVisualGuide, [] (Content& c, Args a)
    {
        c.addVisualGuide (arg (a, 0), arg (a, 1));
        return juce::var::undefined();
    });

    addMethod (ContentMethodIds::makeFrontInterface, [] (Content& c, Args a)
    {
        // What is no finite number keeps the size the interface has.
        c.makeFrontInterface (checkedInt (arg (a, 0), c.width), checkedInt (arg (a, 1), c.height));
        return juce::var::undefined();
    });

    addMethod (ContentMethodIds::makeFullScreenInterface, [] (Content& c, Args)
    {
        c.makeFrontInterface (1024, 768);
        return juce::var::undefined();
    });

    addMethod (ContentMethodIds::setName, [] (Content& c, Args a) { c.name = numberText::toText (arg (a, 0)); return juce::var::undefined(); });

    addMethod (ContentMethodIds::getComponent, [] (Content& c, Args a) -> juce::var
    {
        // Any other number of arguments returns undefined without an error; a single name that is
        // not found does report one.
        if (a.numArguments != 1)
            return juce::var::undefined();

        const auto componentName = numberText::toText (a.arguments[0]);

        if (componentName.isNotEmpty())
            if (auto* found = c.getComponentWithName (componentName))
                return juce::var (found);

        reportScriptError ("Component with name " + componentName + " wasn't found.");
        return juce::var::undefined();
    });

    addMethod (ContentMethodIds::getAllComponents, [] (Content& c, Args a) -> juce::var
    {
        if (a.numArguments != 1)
            return juce::var::undefined();

        return c.getAllComponents (numberText::toText (a.arguments[0]));
    });

    addMethod (ContentMethodIds::setPropertiesFromJSON, [] (Content& c, Args a)
    {
        const auto componentName = numberText::toText (arg (a, 0));

        // An unknown name changes nothing and reports nothing.
        for (int i = 0; i < c.getNumComponents(); ++i)
            if (c.getComponent (i)->getName().toString() == componentName)
                c.getComponent (i)->setPropertiesFromObject (arg (a, 1));

        return juce::var::undefined();
    });

    addMethod (ContentMethodIds::setValuePopupData, [] (Content& c, Args a) { c.valuePopupData = arg (a, 0); return juce::var::undefined(); });
    addMethod (ContentMethodIds::storeAllControlsAsPreset, [] (Content& c, Args a)
    {
        if (const auto r = c.storeAllControlsAsPreset (numberText::toText (arg (a, 0))); r.failed())
            reportScriptError (r.getErrorMessage());

        return juce::var::undefined();
    });

    addMethod (ContentMethodIds::restoreAllControlsFromPreset, [] (Content& c, Args a)
    {
        // The front end offers no preset tree of its own yet: every name is unknown
        // and the saved controls return to their defaults.
        if (! c.restoreAllControlsFromPreset (numberText::toText (arg (a, 0)), juce::ValueTree()))
            reportScriptError ("Preset ID not found");

        return juce::var::undefined();
    });

    addMethod (ContentMethodIds::setUseHighResolutionForPanels, [] (Content& c, Args a)
    {
        c.useHighResolutionForPanels = (bool) arg (a, 0);
        return juce::var::undefined();
    });

    addMethod (ContentMethodIds::setColour, [] (Content&, Args) { return juce::var::undefined(); });

    addMethod (ContentMethodIds::clear, [] (Content& c, Args)
    {
        // Removes the methods of this table, this one included: they are kept
        // until the Content dies, since this call still runs inside one of them.
        c.removedMethods = std::move (c.getProperties());
        // What a move leaves behind is not to be relied on, so the set is emptied explicitly.
        c.getProperties().clear();
        return juce::var::undefined();
    });

    addMethod (ContentMethodIds::createPath, [] (Content& c, Args) -> juce::var
    {
        return new ScriptingObjects::PathObject (c.getProcessor());
    });
    addMethod (ContentMethodIds::createShader, [] (Content& c, Args a) -> juce::var
    {
        // The counting pointer keeps the shader alive until the returned var shares it, since the
        // listener list holds weak references only.
        ScriptingObjects::ScriptShader::Ptr shader = new ScriptingObjects::ScriptShader (c.getProcessor());
        c.addScreenshotListener (shader.get());

        if (const auto fileName = numberText::toText (arg (a, 0)); fileName.isNotEmpty())
            shader->setFragmentShader (fileName);

        return juce::var (shader.get());
    });
    addMethod (ContentMethodIds::createMarkdownRenderer, [] (Content& c, Args) -> juce::var
    {
        return new ScriptingObjects::MarkdownObject (c.getProcessor());
    });
    addMethod (ContentMethodIds::getScreenBounds, [] (Content& c, Args a) -> juce::var { return c.getScreenBounds ((bool) arg (a, 0)); });
    // The desktop's main mouse source, read without a lock; live components carry their script ids.
    addMethod (ContentMethodIds::getCurrentTooltip, [] (Content&, Args) -> juce::var
    {
        auto source = juce::Desktop::getInstance().getMainMouseSource();

        // Only a pointer that can hover is asked for a tooltip; a touch gives an empty text.
        if (! source.isTouch())
            if (auto* client = dynamic_cast<juce::TooltipClient*> (source.getComponentUnderMouse()))
                return client->getTooltip();

        return juce::String();
    });
    addMethod (ContentMethodIds::createLocalLookAndFeel, [] (Content& c, Args) -> juce::var
    {
        return new ScriptingObjects::ScriptedLookAndFeel (c.getProcessor(), false);
    });
    addMethod (ContentMethodIds::isMouseDown, [] (Content&, Args) -> juce::var
    {
        const auto mods = juce::Desktop::getInstance().getMainMouseSource().getCurrentModifiers();
        // The left button wins when both are down: 1 for left, 2 for right, 0 for neither.
        return mods.isLeftButtonDown() ? 1 : (mods.isRightButtonDown() ? 2 : 0);
    });
    addMethod (ContentMethodIds::getComponentUnderMouse, [] (Content&, Args) -> juce::var
    {
        if (auto* c = juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse())
            return c->getComponentID();

        return juce::String();
    });
}

//==============================================================================
SC* Content::getComponentWithName (const juce::Identifier& componentName) const
{
    for (auto* c : components)
        if (c->getName() == componentName)
            return c;

    return nullptr;
}

// The result is a position in components, the same number that restoreControlValues() uses as the
// processor's attribute index. -1 means there is no such component.
int Content::getComponentIndex (const juce::Identifier& componentName) const
{
    for (int i = 0; i < components.size(); ++i)
        if (components.getUnchecked (i)->getName() == componentName)
            return i;

    return -1;
}

// Maps the type name to its class, then numbers, lists and registers the new component. An unknown
// type returns null before anything is added. Both addComponent() and the rebuild from the
// property tree come through here, so what each component needs belongs in this method.
SC* Content::createComponent (const juce::Identifier& typeName, const juce::Identifier& componentName, int x, int y)
{
    SC* c = nullptr;

    if (typeName == juce::StringRef ("ScriptSlider"))
        c = new ScriptSlider (*this, componentName, x, y);
    else if (typeName == juce::StringRef ("ScriptButton"))
        c = new ScriptButton (*this, componentName, x, y);
    else if (typeName == juce::StringRef ("ScriptLabel"))
        c = new ScriptLabel (*this, componentName, x, y);
    else if (typeName == juce::StringRef ("ScriptComboBox"))
        c = new ScriptComboBox (*this, componentName, x, y);
    else if (typeName == juce::StringRef ("ScriptImage"))
        c = new ScriptImage (*this, componentName, x, y);
    else if (typeName == juce::StringRef ("ScriptPanel"))
        c = new ScriptPanel (*this, componentName, x, y);
    else if (typeName == juce::StringRef ("ScriptedViewport"))
        c = new ScriptedViewport (*this, componentName, x, y);
    else if (typeName == juce::StringRef ("ScriptFloatingTile"))
        c = new ScriptFloatingTile (*this, componentName, x, y);
    else if (typeName == juce::StringRef ("ScriptTable"))
        c = new ScriptTable (*this, componentName, x, y);
    else if (typeName == juce::StringRef ("ScriptSliderPack"))
        c = new ScriptSliderPack (*this, componentName, x, y);
    else if (typeName == juce::StringRef ("ScriptAudioWaveform"))
        c = new ScriptAudioWaveform (*this, componentName, x, y);
    else
        return nullptr;

    c->shareProperties();
    // Read before the component is added, so it is the place the component is about to take: 0 for
    // the first.
    c->indexInContent = components.size();

    // Every road that builds a face comes here: the record of the values
    // asked holds an entry for each component before any thread sets it.
    if (processor != nullptr)
        processor->componentMade (components.size());

    components.add (c);
    c->registerSavedValue();
    return c;
}

// The script's way to make a component: it looks for the name, writes a node into the property
// tree, creates the component and brings back a value restored earlier. The order lets a script
// that runs again meet its saved values while onInit() is still running.
SC* Content::addComponent (const juce::Identifier& typeName, const juce::Identifier& componentName, int x, int y)
{
    if (! onInitRunning)
    {
        reportScriptError ("Tried to add a component after onInit()");
        return nullptr;
    }

    // A name in use makes no second component: the given position is applied to the one that
    // exists. It is returned if it is of the type asked for.
    if (auto* existing = getComponentWithName (componentName))
    {
        existing->recordScriptChange (xId);
        existing->recordScriptChange (yId);
        existing->setScriptObjectProperty (existing->getPropertyIndex (xId), x, juce::dontSendNotification);
        existing->setScriptObjectProperty (existing->getPropertyIndex (yId), y, juce::dontSendNotification);
        return existing->getObjectName() == typeName ? existing : nullptr;
    }

    // These four properties are the ones rebuildComponentsFromPropertyTree() reads to create the
    // component again.
    juce::ValueTree node (componentId);
    node.setProperty (typeId, typeName.toString(), nullptr);
    node.setProperty (idId, componentName.toString(), nullptr);
    node.setProperty (xId, x, nullptr);
    node.setProperty (yId, y, nullptr);

    if (contentPropertyData.isValid())
        contentPropertyData.appendChild (node, nullptr);

    auto* c = createComponent (typeName, componentName, x, y);

    if (c == nullptr)
        return nullptr;

    // A value the module restored from its saved state comes back at once.
    if (processor != nullptr)
    {
        // The value may be read more than once below; within this scope its JSON text is parsed a
        // single time.
        const StoredValueParses parsedOnce;
        const auto saved = findChildWithId (processor->restoredContentValues, componentName);

        // A slider pack's value is its data, which it restores itself.
        if (saved.isValid() && ! saved.getProperty (valueId, juce::var::undefined()).isUndefined())
        {
            // A pack takes the whole stored node. Of the others, a slider, combo box or button
            // whose value decodes to undefined goes to its default, while the remaining types are
            // handed whatever was decoded.
            if (dynamic_cast<ScriptSliderPack*> (c) != nullptr)
                c->restoreFromValueTree (saved);
            else if (const auto value = c->decodeStoredValue (saved); value.isUndefined() && holdsOnlyNumbers (*c))
                c->resetValueToDefault();
            else
                c->setValue (value);
        }
    }

    return c;
}

// The pattern is run on each name in turn. A run that fails drops what was found before it, so the
// list is either complete or empty.
juce::Array<juce::var> Content::getAllComponents (const juce::String& pattern) const
{
    juce::Array<juce::var> list;

    // An invalid pattern, or one too long to search, matches nothing.
    for (auto* c : components)
    {
        const auto r = regexSearch (pattern, c->getName().toString());

        if (! r.ran())
            return {};

        if (r.found())
            list.add (juce::var (c));
    }

    return list;
}

juce::Array<juce::var> Content::getScreenBounds (bool totalArea) const
{
    // Four zeros are the answer wherever the desktop cannot be read: off the message thread
    // without its lock, or with no primary display.
    juce::Array<juce::var> bounds { 0, 0, 0, 0 };
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();

    // Waiting for the message thread could wait for a script thread that waits
    // for us: only a thread that already may touch the desktop reads it.
    if (mm == nullptr || ! (mm->isThisTheMessageThread() || mm->currentThreadHasLockedMessageManager()))
        return bounds;

    if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
    {
        // The user area leaves out the room that task bars and menu bars take; the total area
        // includes it.
        const auto area = totalArea ? display->totalArea : display->userArea;
        bounds = { area.getX(), area.getY(), area.getWidth(), area.getHeight() };
    }

    return bounds;
}

//==============================================================================
void Content::setHeight (int newHeight)
{
    // A refused height leaves the old one in place. 800 itself is still accepted, 801 is not.
    if (! onInitRunning)
        reportScriptError ("the height can't be changed after onInit()");
    else if (newHeight > 800)
        reportScriptError ("Go easy on the height! (" + juce::String (800) + "px is enough)");
    else
        height = newHeight;
}

void Content::setWidth (int newWidth)
{
    // Works as setHeight() does, with 1280 as the largest width accepted.
    if (! onInitRunning)
        reportScriptError ("the width can't be changed after onInit()");
    else if (newWidth > 1280)
        reportScriptError ("Go easy on the width! (1280px is enough)");
    else
        width = newWidth;
}

// Takes the size as given: the limits of setWidth() and setHeight() are not applied, and a call
// after onInit() is accepted. The front flag and the update timer, which the constructor stopped,
// are set only when the processor is a JavascriptMidiProcessor.
void Content::makeFrontInterface (int newWidth, int newHeight)
{
    width = newWidth;
    height = newHeight;

    if (dynamic_cast<JavascriptMidiProcessor*> (processor) != nullptr)
    {
        setFrontInterface (true);
        updateDispatcher.startTimer (UpdateDispatcher::intervalMs);
    }
}

void Content::setFrontInterface (bool shouldBeFront)
{
    // beginBuilding() resets this flag without telling the processor. If the script does not ask
    // for the front again, the processor hears of it in endBuilding(), which passes the flag on.
    frontRequested = shouldBeFront;

    if (processor != nullptr)
        processor->setIsFrontInterface (shouldBeFront);
}

//==============================================================================
juce::ValueTree Content::exportAsValueTree() const
{
    // A writer off the script lock: the components may be mid-step or
    // rebuilt by a compile, and every copy comes from one read.
    if (ScopedOneMomentRead::current() != nullptr)
        return exportSavedValues();

    juce::ValueTree v (contentId);

    // This path asks the live components themselves. One whose saveInPreset is off leaves no
    // child, so a later restore does not find it by name.
    for (auto* c : components)
        if ((bool) c->getScriptObjectProperty (saveInPresetId))
            v.appendChild (c->exportAsValueTree(), nullptr);

    return v;
}

// Reads the slots that updateSavedList() handed over last, not the component list, which another
// thread may be changing. Within a one-moment read the result comes through that read, under this
// Content as its key.
juce::ValueTree Content::exportSavedValues() const
{
    if (auto* read = ScopedOneMomentRead::current())
        return read->read (this, [this] { return savedState.exportWithoutLock(); });

    return savedState.exportWithoutLock();
}

void Content::updateSavedList()
{
    // The list shares each slot with its component by a counted pointer. A slot therefore outlives
    // a component that is removed, until the next list replaces this one.
    std::vector<SavedState::Slot::Ptr> list;
    list.reserve ((size_t) components.size());

    for (auto* c : components)
        list.push_back (c->getSavedSlot());

    savedState.setSlots (std::move (list));
}

void Content::stopFollowingScriptLock()
{
    savedState.stopFollowingScriptLock();
}

// Sets the components from a stored tree by name. A component without a stored node, or with a
// number that is none, takes its default; a node without a type leaves its component as it is. The
// processor is not told here: restoreControlValues() does that in a second pass.
void Content::restoreFromValueTree (const juce::ValueTree& v)
{
    // The test for bad numbers and the component's own restore may read the same JSON text; it is
    // parsed once for both.
    const StoredValueParses parsedOnce;

    // One component a step, each under the script lock (free within a hold
    // of this thread's own, a compile's): a script run elsewhere, a paint
    // above all, meets a restore only between two components, and the list
    // is read where a compile before the first block could change it.
    for (int i = 0;; ++i)
    {
        const LockHelpers::ScopedScriptStep step (getMainController());

        // The size is read again in each step, under the lock, because the list may have become
        // shorter since the last one. A restore that isOvertaken() reports as overtaken stops here
        // and leaves the remaining components alone.
        if (i >= components.size() || JavascriptThreadPool::ScopedWholeRestore::isOvertaken())
            break;

        // A counted pointer, so the component stays alive to the end of the step even if it leaves
        // the list.
        SC::Ptr c (components.getUnchecked (i));

        // A component that is not saved in presets keeps its current value.
        if (! (bool) c->getScriptObjectProperty (saveInPresetId))
            continue;

        const auto saved = findChildWithId (v, c->getName());

        // A number that is none (NaN, infinite, lost) counts as missing: the
        // control takes its default, as a host parameter does.
        if (! saved.isValid())
            c->resetValueToDefault();
        else if (storedType (saved).isEmpty())
            continue;
        else if (isNonFiniteNumber (saved))
            c->resetValueToDefault();
        else
            c->restoreFromValueTree (saved);
    }
}

// Restores in two passes: the first sets all the components, the second passes each value on to
// the processor, as an attribute or through the control callback, and to the macro the component
// is tied to. When a callback runs, the other components thus already hold their restored values.
void Content::restoreControlValues (const juce::ValueTree& v)
{
    // The same kind of object inside restoreFromValueTree() finds this one and stays passive, so
    // what the first pass parsed is still there for the second.
    const StoredValueParses parsedOnce;
    restoreFromValueTree (v);

    auto* mc = getMainController();
    juce::StringArray macroNames;

    {
        const LockHelpers::ScopedScriptStep step (mc);

        // The macro names are taken from the first component, so with none there is nothing to ask
        // and nothing to restore.
        if (components.isEmpty())
            return;

        macroNames = components.getFirst()->getOptionsForProperty (macroControlId);
    }

    // Null without a main controller, or when its main chain carries no macros; the components are
    // restored all the same.
    auto* macros = mc != nullptr ? dynamic_cast<MacroControlBroadcaster*> (mc->getMainSynthChain()) : nullptr;

    // Step by step, as above.
    for (int i = 0;; ++i)
    {
        const LockHelpers::ScopedScriptStep step (mc);

        if (i >= components.size() || JavascriptThreadPool::ScopedWholeRestore::isOvertaken())
            break;

        SC::Ptr c (components.getUnchecked (i));

        if (! (bool) c->getScriptObjectProperty (saveInPresetId))
            continue;

        const auto saved = findChildWithId (v, c->getName());

        // A number that is none, or a value a knob cannot hold, counts as
        // missing, as above.
        const auto decodes = saved.isValid() && ! isNonFiniteNumber (saved);
        // Undefined covers both a node that cannot be used and a value that does not decode; the
        // test below tells which components take their default for it.
        auto value = decodes ? c->decodeStoredValue (saved) : juce::var::undefined();

        if (! decodes || (value.isUndefined() && holdsOnlyNumbers (*c)))
        {
            c->resetValueToDefault();
            // Read back after the reset, so the processor and the macro receive the default the
            // component now holds.
            value = c->getValue();
        }

        // Texts and objects are no attribute values: they reach the callback as
        // they are. A slider pack restored itself from its data above: its value
        // is that data, which no attribute holds. Set in the component above,
        // either is kept as a number is where values set here are kept (a
        // script's restore while a preset's load is on its way).
        if (processor != nullptr)
        {
            const auto isPack = dynamic_cast<ScriptSliderPack*> (c.get()) != nullptr;

            if (isPack || value.isString() || value.isObject() || value.isArray())
            {
                const auto set = isPack ? c->getValue() : value;

                // When the processor keeps the value itself, the callback is not called from here.
                if (! processor->keepChangedValue (i, set))
                    processor->controlCallback (c.get(), set);
            }
            else
                processor->getOwnerProcessor().setAttribute (i, sanitizeFloat (value), juce::sendNotificationAsync);
        }

        // The first option stands for no macro: option 1 drives macro 0, option 2 macro 1. Option
        // 0 and a text that is not in the list, which gives -1, drive none.
        const auto macroIndex = macroNames.indexOf (numberText::toText (c->getScriptObjectProperty (macroControlId)));

        if (macroIndex >= 1 && macros != nullptr)
        {
            const auto min = sanitizeFloat (c->getScriptObjectProperty (minId));
            const auto max = sanitizeFloat (c->getScriptObjectProperty (maxId));
            const auto current = sanitizeFloat (c->getValue());
            // Places the value within its range, then scales it to 0..127. With a range of -100 to
            // 0, a value of -25 gives 0.75 and the macro gets 95.25. An empty range gives 0
            // instead of a division by zero, and a value outside the range is held at its end.
            const auto normalised = max != min ? juce::jlimit (0.0f, 1.0f, (current - min) / (max - min)) : 0.0f;
            macros->setMacroControl (macroIndex - 1, normalised * 127.0f, juce::sendNotificationSync);
        }
    }
}

// For these types an undefined value means "take the default". The other components may hold texts
// or objects, so the callers do not reset them for it.
bool Content::holdsOnlyNumbers (const ScriptComponent& c)
{
    return dynamic_cast<const ScriptSlider*> (&c) != nullptr || dynamic_cast<const ScriptComboBox*> (&c) != nullptr
           || dynamic_cast<const ScriptButton*> (&c) != nullptr;
}

// The strict reader: a finite double, or undefined for all else. A number stored as such goes
// straight to readStoredValue(); a text has to prove first that all of it is a number. A label's
// text comes back from there as text and therefore gives undefined.
juce::var Content::decodeStoredNumber (const juce::ValueTree& control)
{
    const auto raw = control.getProperty (valueId);

    // A text stands for a number only where all of it is one: "0x10" and
    // "5 dB" are none, though a reader of their first digits takes them for 0 and 5.
    if (raw.isString())
    {
        const auto text = raw.toString();

        if (text.startsWith ("JSON"))
        {
            juce::var parsed;

            // "JSON12" holds the number 12 and goes on; JSON that holds a bool, a text, an object
            // or an array is refused, as is JSON that does not parse.
            if (! parseStoredJson (control, text, parsed)
                || ! (parsed.isInt() || parsed.isInt64() || parsed.isDouble()))
                return juce::var::undefined();
        }
        else if (! numberText::isNumber (text))
        {
            return juce::var::undefined();
        }
    }

    const auto stored = readStoredValue (control);

    if (! stored.isDouble() || ! std::isfinite ((double) stored))
        return juce::var::undefined();

    return stored;
}

// Tells a lost or unusable number from the values a restore may use. The texts of a label, objects
// and arrays are no doubles, so they give false whatever they contain.
bool Content::isNonFiniteNumber (const juce::ValueTree& control)
{
    const auto stored = control.getProperty (valueId, juce::var::undefined());

    // A reader that met NaN leaves no value at all.
    if (stored.isVoid() || stored.isUndefined())
        return true;

    const auto value = readStoredValue (control);
    return value.isDouble() && ! std::isfinite ((double) value);
}

namespace
{
// The outermost live StoredValueParses of this thread, or null. As each thread has its own
// pointer, the parsed values need no lock.
thread_local Content::StoredValueParses* storedValueParses = nullptr;
} // namespace

Content::StoredValueParses::StoredValueParses() : outer (storedValueParses)
{
    // Only the outermost object registers itself. A nested one leaves the pointer alone, and the
    // results go on collecting in the outer one.
    if (outer == nullptr)
        storedValueParses = this;
}

Content::StoredValueParses::~StoredValueParses()
{
    // The mirror of the constructor: the object that registered takes itself out. It has to end on
    // the thread that made it, and after those nested in it, as local variables do.
    if (outer == nullptr)
        storedValueParses = nullptr;
}

// Parses the text after the "JSON" mark, and inside a StoredValueParses scope remembers the
// outcome for that control and text. Repeated reads of a control then get the same parsed object,
// as a var shares objects by reference.
bool Content::parseStoredJson (const juce::ValueTree& control, const juce::String& stored, juce::var& result)
{
    auto parse = [&stored] (juce::var& value)
    {
        json::ParseOptions options;
        // Lets plain values through as well as objects and arrays: "JSON0.5" is a number.
        options.anyValue = true;
        // Skips the four letters of the mark: "JSON[1,2]" is parsed as "[1,2]".
        return json::parse (stored.substring (4), value, options).wasOk();
    };

    auto* parses = storedValueParses;

    // Without a scope on this thread nothing is remembered, and each call parses afresh.
    if (parses == nullptr)
        return parse (result);

    for (const auto& p : parses->parsed)
    {
        // Trees compare by identity, so two controls that store the same text each get an object
        // of their own, and a change to one does not reach the other.
        if (p.control == control && p.stored == stored)
        {
            result = p.value;
            return p.ok;
        }
    }

    StoredValueParses::Parsed p { control, stored, false, {} };
    p.ok = parse (p.value);
    result = p.value;
    // A failure is recorded too, with ok false, so a broken text is not parsed again. The result
    // is read from the list below because p has been moved from.
    parses->parsed.push_back (std::move (p));
    return parses->parsed.back().ok;
}

// Gives one of four things: an object or array from JSON, a label's text, a double, or undefined
// for JSON that does not parse. Whatever yields no number becomes NaN, so that callers can tell it
// from a stored 0.
juce::var Content::readStoredValue (const juce::ValueTree& control)
{
    auto stored = control.getProperty (valueId, juce::var::undefined());

    if (stored.isString() && stored.toString().startsWith ("JSON"))
    {
        // Text that does not parse gives undefined.
        juce::var parsed;

        if (! parseStoredJson (control, stored.toString(), parsed))
            return juce::var::undefined();

        if (parsed.isObject() || parsed.isArray())
            return parsed;

        // A plain value out of JSON takes the same way as one stored directly: a text stays a text
        // for a label, and for other types it is turned into a number.
        stored = parsed;
    }

    if (stored.isString() && storedType (control) == "ScriptLabel")
        return stored;

    return checkedDouble (stored, std::numeric_limits<double>::quiet_NaN());
}

juce::var Content::decodeControlValue (const juce::ValueTree& control)
{
    const auto value = readStoredValue (control);
    // Numbers are rounded to float precision: 0.1 comes back as about 0.10000000149. NaN,
    // infinities and values beyond the float range, such as 1e39, become 0; texts and objects pass
    // unchanged.
    return value.isDouble() ? juce::var ((double) sanitizeFloat (value)) : value;
}

//==============================================================================
juce::File Content::getControlPresetFile (const juce::String& fileName) const
{
    // A name that starts with one of these is a path of its own; others are looked up in the user
    // preset folder. Without a main controller or such a folder the result is an empty File, which
    // the caller has to test for.
    if (fileName.startsWith ("~") || fileName.startsWith ("/"))
        return platform::fileOfAbsolutePath (fileName);

    auto* mc = getMainController();
    const auto folder = mc != nullptr ? mc->getUserPresetHandler().getPresetFolder() : juce::File();

    if (folder == juce::File())
        return {};

    return folder.getChildFile (fileName);
}

// The file holds one document with an entry for each processor that stored into it. The document
// is read, this processor's entry replaced or added, and the whole written back. Each failure
// before the write leaves the file as it was.
juce::Result Content::storeAllControlsAsPreset (const juce::String& fileName)
{
    const auto file = getControlPresetFile (fileName);

    if (file == juce::File())
        return juce::Result::fail ("There is no user preset folder for " + fileName);

    auto entry = exportAsValueTree();

    if (processor != nullptr)
        entry.setProperty (processorId, processor->getOwnerProcessor().getId(), nullptr);

    juce::ValueTree document (presetId);

    if (file.existsAsFile())
    {
        const auto xml = utf8::parseXmlFile (file);

        // Anything but XML stays as it is.
        if (xml == nullptr)
            return juce::Result::fail (file.getFullPathName() + " is not a valid .xml file");

        document = ValueTreeConversion::fromXml (*xml);

        if (! document.isValid())
            return juce::Result::fail (file.getFullPathName() + " is not a valid .xml file");

        // Entries are told apart by the processor's id. The own entry is overwritten in place;
        // those of other processors stay in the file.
        if (auto existing = findChildWith (document, processorId, numberText::toText (entry.getProperty (processorId))); existing.isValid())
            existing.copyPropertiesAndChildrenFrom (entry, nullptr);
        else
            document.appendChild (entry, nullptr);
    }
    else
    {
        document.appendChild (entry, nullptr);
    }

    const auto xml = ValueTreeConversion::createXml (document);
    const auto folder = file.getParentDirectory();

    if (! folder.isDirectory() && folder.createDirectory().failed())
        return juce::Result::fail ("Can't create " + folder.getFullPathName());

    juce::XmlElement::TextFormat format;
    // JUCE's default ends lines with a carriage return and a line feed.
    format.newLineChars = "\n";

    // A preset its reader would refuse is not written over the file.
    if (xml != nullptr)
        if (const auto r = utf8::checkXmlReadsBack (*xml, format, utf8::maxXmlFileBytes); r.failed())
            return juce::Result::fail ("Can't write " + file.getFullPathName() + ", the engine would not read it back: " + r.getErrorMessage());

    // A null XML skipped the check above and is turned into an error here.
    if (xml == nullptr || ! xml->writeTo (file, format))
        return juce::Result::fail ("Can't write " + file.getFullPathName());

    return juce::Result::ok();
}

bool Content::restoreAllControlsFromPreset (const juce::String& fileName, const juce::ValueTree& presets)
{
    // Stays invalid until a match is found. The search runs on after one, so of several matching
    // entries the last counts. Walking an invalid presets tree does nothing.
    juce::ValueTree entry;
    const auto ownId = processor != nullptr ? processor->getOwnerProcessor().getId() : juce::String();

    for (const auto& preset : presets)
        if (numberText::toText (preset.getProperty (fileNameId)) == fileName)
            if (auto match = findChildWith (preset, processorId, ownId); match.isValid())
                entry = match;

    // Without an entry an empty tree is restored: each saved control is missing from it and takes
    // its default, and false tells the caller that the name was not found.
    restoreControlValues (entry.isValid() ? entry : juce::ValueTree (contentId));
    return entry.isValid();
}

// Cuts what the components hold of the script, such as paint routines, callbacks and references,
// while the components themselves stay in the list. It has to run before they are removed, as the
// destructor, setPropertyTree() and the rebuild do.
void Content::releaseComponentScriptObjects()
{
    // Stays false until the next endBuilding().
    initialised = false;

    for (auto* c : components)
    {
        if (auto* panel = dynamic_cast<ScriptPanel*> (c))
        {
            // Cleared first, so that the repaint below finds no routine of the old script to run.
            panel->clearDataAndPaintRoutine();
            panel->stopPendingCallbacks();

            // With a void routine the repaint posts nothing; it is asked for
            // so that the panel takes the same route as every other request.
            if (! onInitRunning)
                panel->repaintFromAnyThread();

            panel->clearCallbacks();
        }

        // Done for every component, the panels included.
        c->stopPendingCallbacks();
        c->releaseScriptReferences();
    }
}

void Content::suspendPanelTimers (bool shouldBeSuspended)
{
    // Held in a std::function so that it can call itself: child panels may have children of their
    // own, and the whole tree below each panel is covered.
    std::function<void (ScriptPanel&)> suspend = [&] (ScriptPanel& p)
    {
        p.suspendTimer (shouldBeSuspended);

        for (int i = 0; i < p.getNumChildPanels(); ++i)
            suspend (*p.getChildPanel (i));
    };

    for (auto* c : components)
        if (auto* panel = dynamic_cast<ScriptPanel*> (c))
            suspend (*panel);
}

void Content::addPanelPopup (ScriptPanel* panel, bool closeOthers)
{
    if (closeOthers)
    {
        for (auto* c : popupPanels)
        {
            // The panel being opened is not hidden. It does leave the list with the others and is
            // added again at the end, so it stands there once.
            if (c == panel)
                continue;

            // The list is filled below, from ScriptPanel pointers, which is what makes this
            // unchecked cast valid.
            auto* other = static_cast<ScriptPanel*> (c);
            other->setShownAsPopup (false);
            other->repaintWithChildPanels();
            other->triggerAsyncUpdate();
        }

        popupPanels.clear();
    }

    popupPanels.add (panel);
}

SC* Content::getPopupPanel (int index) const
{
    // JUCE's arrays give null for an index out of range, so the index needs no check.
    return popupPanels[index].get();
}

void Content::AsyncRebuildMessageBroadcaster::handleAsyncUpdate()
{
    auto& listeners = content.rebuildListeners;

    // The index moves on only past a live listener. When a dead one is removed, its successor
    // slides into the same place and is looked at next.
    for (int i = 0; i < listeners.size();)
    {
        if (auto* l = listeners.getReference (i).get())
        {
            l->contentWasRebuilt();
            ++i;
        }
        else
        {
            listeners.remove (i);
        }
    }

    // After this Content's own listeners come those registered at the controller, told only of the
    // processor that was rebuilt.
    if (auto* mc = content.getMainController())
        if (content.processor != nullptr)
            notifyRebuildListeners (*mc, content.processor->getOwnerProcessor());
}

//==============================================================================
namespace
{
/** The controller's share of the script interfaces, kept in its state slot. */
struct ControllerInterfaceState : public juce::ReferenceCountedObject
{
    struct Entry
    {
        // Both sides are weak: an entry keeps neither its processor nor its listener alive, and
        // notifyRebuildListeners() sweeps out those that have lost one.
        juce::WeakReference<Processor> processor;
        juce::WeakReference<Content::RebuildListener> listener;
    };

    juce::Array<Entry> rebuildListeners;
    juce::Array<juce::WeakReference<Content::ScriptComponent>> componentReferences;

    // The state is made at the first registration. Callers that only read or remove pass false and
    // take null as "nobody registered yet".
    static ControllerInterfaceState* get (MainController& mc, bool createIfMissing)
    {
        if (auto* existing = dynamic_cast<ControllerInterfaceState*> (mc.getScriptInterfaceState()))
            return existing;

        if (! createIfMissing)
            return nullptr;

        auto* created = new ControllerInterfaceState();
        mc.setScriptInterfaceState (created);
        return created;
    }
};
} // namespace

void Content::addControllerRebuildListener (MainController& mc, Processor& p, RebuildListener* l)
{
    // The lists have no lock of their own: the static functions that use them all belong to the
    // message thread.
    JUCE_ASSERT_MESSAGE_THREAD

    if (l == nullptr)
        return;

    auto& list = ControllerInterfaceState::get (mc, true)->rebuildListeners;

    // The same pair is kept once, so the listener is told once. One listener may still be
    // registered for several processors.
    for (const auto& e : list)
        if (e.processor.get() == &p && e.listener.get() == l)
            return;

    list.add ({ &p, l });
}

void Content::removeControllerRebuildListener (MainController& mc, RebuildListener* l)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (auto* state = ControllerInterfaceState::get (mc, false))
        state->rebuildListeners.removeIf ([l] (const auto& e) { return e.listener.get() == l; });
}

void Content::addComponentReference (MainController& mc, ScriptComponent* c)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (c != nullptr)
        ControllerInterfaceState::get (mc, true)->componentReferences.addIfNotAlreadyThere (c);
}

juce::Array<Content::ScriptComponent*> Content::getComponentReferences (MainController& mc)
{
    // Plain pointers for use at once: the state holds the components weakly, so nothing here keeps
    // them alive for longer.
    juce::Array<ScriptComponent*> live;

    if (auto* state = ControllerInterfaceState::get (mc, false))
        for (const auto& c : state->componentReferences)
            if (auto* sc = c.get())
                live.add (sc);

    return live;
}

void Content::notifyRebuildListeners (MainController& mc, Processor& p)
{
    JUCE_ASSERT_MESSAGE_THREAD

    auto* state = ControllerInterfaceState::get (mc, false);

    if (state == nullptr)
        return;

    // Emptied before the listeners are told, so the references they add while being told remain.
    state->componentReferences.clear();

    // The gone go first; a listener told below may add or remove entries.
    state->rebuildListeners.removeIf ([] (const auto& e) { return e.processor.get() == nullptr || e.listener.get() == nullptr; });
    const auto entries = state->rebuildListeners;

    // The listener is looked up at the moment of its call, as one told earlier may have deleted
    // it.
    for (const auto& e : entries)
        if (e.processor.get() == &p)
            if (auto* l = e.listener.get())
                l->contentWasRebuilt();
}

// Notes what to load without loading it; the first get() does the work. An empty reference counts
// as loaded, so no load is tried for it.
void Content::PooledImage::setReference (const Content& c, const juce::String& newReference)
{
    const juce::ScopedLock sl (lock);
    // A plain pointer: the Content has to outlive this image as long as get() may still load.
    content = &c;
    reference = newReference;
    handle.clear();
    loaded = newReference.isEmpty();
}

void Content::PooledImage::clear()
{
    const juce::ScopedLock sl (lock);
    reference = {};
    handle.clear();
    // Marks the empty handle as the final answer, so get() returns it without going to the
    // Content.
    loaded = true;
}

const ImagePool::EntryHandle& Content::PooledImage::get() const
{
    const juce::ScopedLock sl (lock);

    if (! loaded)
    {
        // Set whatever the load brings: a failed one is not tried again until setReference() is
        // called.
        loaded = true;
        handle = content->loadImageReference (reference);
    }

    return handle;
}

ImagePool::EntryHandle Content::loadImageReference (const juce::String& reference, juce::String* refusal) const
{
    auto* mc = getMainController();
    const PoolHelpers::Reference r (mc, reference, FileHandlerBase::Images);
    return ExpansionHandler::loadImageReference (mc, r, PoolHelpers::ReuseOrLoadWeak, refusal);
}

juce::StringArray Content::getImageReferenceStrings() const
{
    auto* mc = getMainController();
    auto* pools = mc != nullptr ? mc->getSampleManager().getProjectHandler().getPoolCollection() : nullptr;

    // Without a main controller, a pool collection or an image pool the list is empty.
    if (pools == nullptr || pools->getImagePool() == nullptr)
        return {};

    return PoolHelpers::getImageReferenceStrings (*pools->getImagePool());
}

void Content::beginBuilding()
{
    // Guides belong to one compile of the script.
    clearVisualGuides();
    // From here addComponent(), setWidth() and setHeight() accept calls, until endBuilding()
    // closes the build again.
    onInitRunning = true;
    frontRequested = false;
}

void Content::endBuilding()
{
    onInitRunning = false;
    initialised = true;

    // Until here a state request and the host's parameters still find the
    // interface the last build made.
    setFrontInterface (frontRequested);

    // The components a compile made are saved from here on (from the end of
    // its hold, when it holds the script lock).
    updateSavedList();
}

// Swaps in another property tree and drops all components made from the old one. An invalid tree
// is replaced by an empty one. Both ways out renew the saved list, so that saves stop reading the
// slots of the removed components.
void Content::setPropertyTree (const juce::ValueTree& tree, bool rebuildComponents)
{
    contentPropertyData = tree.isValid() ? tree : juce::ValueTree (contentPropertiesId);
    releaseComponentScriptObjects();
    popupPanels.clear();
    components.clear();

    if (rebuildComponents)
        rebuildComponentsFromPropertyTree();
    else
        updateSavedList();
}

void Content::rebuildComponentsFromPropertyTree()
{
    // A rebuild that is set off from within a rebuild is ignored; the running one goes on. The
    // setter below clears the flag on every way out.
    if (rebuildInProgress)
        return;

    const juce::ScopedValueSetter<bool> svs (rebuildInProgress, true);
    // Taken while the old components still exist, and matched by name at the end. Components with
    // saveInPreset off are not in it when it comes from the live list, so they start at their
    // defaults.
    const auto savedValues = exportAsValueTree();

    // Live interfaces drop their wrappers before the components they show go.
    sendRebuildStateMessage (true);
    releaseComponentScriptObjects();

    popupPanels.clear();

    // From the end, so that the indices of those still to go do not shift.
    for (int i = components.size(); --i >= 0;)
        components.remove (i);

    // Creating a component may move its node under the parent it names
    // (parentComponent), which changes the child arrays the walk is inside:
    // each level is walked over a snapshot, and a node moved ahead of the
    // walk is not made twice.
    juce::Array<juce::ValueTree> visited;

    std::function<void (const juce::ValueTree&)> visit = [&] (const juce::ValueTree& node)
    {
        if (visited.contains (node))
            return;

        visited.add (node);

        // A node of another type makes no component, but its children are still visited.
        if (node.hasType (componentId))
        {
            const auto idText = numberText::toText (node.getProperty (idId));
            const auto typeText = storedType (node);
            // JUCE does not allow an empty Identifier, so a dash takes its place. As a type name
            // it matches nothing, and no component is made.
            const juce::Identifier componentName (idText.isEmpty() ? juce::String ("-") : idText);
            const juce::Identifier typeName (typeText.isEmpty() ? juce::String ("-") : typeText);

            auto* c = createComponent (typeName, componentName, readIntProperty (node, xId, 0),
                                       readIntProperty (node, yId, 0));

            // An unknown type ends the visit here, so the nodes below it are not built either.
            if (c == nullptr)
                return;

            auto* properties = new juce::DynamicObject();
            juce::var object (properties);
            const auto parentNode = node.getParent();
            // The parent follows from where the node sits; a top-level component gets an empty
            // one. The loop below runs afterwards, so a parentComponent stored in the node itself
            // wins.
            properties->setProperty (parentComponentId, parentNode.hasType (componentId)
                                                            ? numberText::toText (parentNode.getProperty (idId))
                                                            : juce::String());

            for (int i = 0; i < node.getNumProperties(); ++i)
                properties->setProperty (node.getPropertyName (i), node.getProperty (node.getPropertyName (i)));

            c->setPropertiesFromObject (object);
            // Properties that come from the tree are not changes made by the script, so the record
            // starts empty.
            c->scriptChangedProperties.clear();
        }

        juce::Array<juce::ValueTree> children;

        for (const auto& child : node)
            children.add (child);

        for (const auto& child : children)
            visit (child);
    };

    juce::Array<juce::ValueTree> topLevel;

    for (const auto& child : contentPropertyData)
        topLevel.add (child);

    for (const auto& child : topLevel)
        visit (child);

    // Values return in a pass of their own, once all the components exist, so a component that
    // reacts to its value can already find the others.
    for (auto* c : components)
    {
        const auto saved = findChildWithId (savedValues, c->getName());

        if (saved.isValid())
            c->restoreFromValueTree (saved);
        else
            c->resetValueToDefault();
    }

    // The saved list comes first, so listeners told below meet saves that already read the new
    // components. The broadcast arrives later on the message thread, also when the rebuild ran on
    // another one.
    updateSavedList();
    rebuildBroadcaster.triggerAsyncUpdate();
    sendRebuildStateMessage (false);
}

void Content::sendRebuildStateMessage (bool isRebuilding)
{
    // Off the message thread this message is dropped; the asynchronous broadcast of the rebuild
    // still goes out.
    if (! juce::MessageManager::existsAndIsCurrentThread())
        return;

    // A listener may leave the list while it is told.
    const auto listeners = rebuildListeners;

    // The copy holds weak references, so a listener deleted by one told before it is skipped.
    for (const auto& l : listeners)
        if (auto* live = l.get())
            live->contentRebuildStateChanged (isRebuilding);
}

//==============================================================================
float Content::sanitizeFloat (const juce::var& v)
{
    // Beyond the float range is infinite as a float: 0 as well.
    const auto d = checkedDouble (v, 0.0);

    // Tested before the cast, because converting a double beyond the float range has no defined
    // result. 1e39 gives 0 here.
    if (std::abs (d) > (double) std::numeric_limits<float>::max())
        return 0.0f;

    const auto f = (float) d;
    // Denormals are flushed to 0: 1e-40 fits a float only as a denormal, so it gives 0, while 0.5
    // passes unchanged.
    return std::fpclassify (f) == FP_SUBNORMAL ? 0.0f : f;
}

// The tree is passed by value, but a ValueTree is a handle to shared data: the caller's tree is
// changed, and through the recursion all the nodes below it.
void Content::sanitiseNumericProperties (juce::ValueTree v)
{
    const auto& numericIds = getNumericPropertyIds();

    for (int i = 0; i < v.getNumProperties(); ++i)
    {
        const auto id = v.getPropertyName (i);

        if (! numericIds.contains (id))
            continue;

        const auto value = v.getProperty (id);
        const auto number = value.isString() ? numberText::readDouble (value.toString()) : (double) value;
        // Replacing a property that exists changes neither the number nor the order of the
        // properties, so the loop index stays valid.
        v.setProperty (id, (double) sanitizeFloat (number), nullptr);
    }

    for (auto child : v)
        sanitiseNumericProperties (child);
}

//==============================================================================
void Content::addScreenshotListener (ScreenshotListener* l)
{
    if (l == nullptr)
        return;

    // guideLock covers the listener list as well as the guides.
    const juce::ScopedLock sl (guideLock);

    addWeakListener (screenshotListeners, l);
}

int Content::getNumScreenshotListeners() const
{
    const juce::ScopedLock sl (guideLock);
    return screenshotListeners.size();
}

juce::Array<Content::VisualGuide> Content::getVisualGuides() const
{
    const juce::ScopedLock sl (guideLock);
    // Returns a copy, which the caller can walk without holding the lock.
    return visualGuides;
}

void Content::clearVisualGuides()
{
    const juce::ScopedLock sl (guideLock);
    // Unlike addVisualGuide(), this does not tell the listeners.
    visualGuides.clear();
}

// An array adds a guide: two numbers make a line, four a rectangle. Any value that is no array
// removes all the guides. The listeners are told in either case.
void Content::addVisualGuide (const juce::var& guide, const juce::var& colour)
{
    juce::Array<juce::WeakReference<ScreenshotListener>> listeners;

    {
        const juce::ScopedLock sl (guideLock);

        if (auto* a = guide.getArray())
        {
            VisualGuide g;
            g.colour = ApiHelpers::colourValueFromVar (colour);

            if (a->size() == 2)
            {
                const auto x = sanitizeFloat (a->getUnchecked (0));
                const auto y = sanitizeFloat (a->getUnchecked (1));

                // The zero names the axis the line runs along: [0, 50] is a horizontal line at y
                // 50 over the full width, [50, 0] a vertical one at x 50 over the full height. x
                // is tested first, so [0, 0] is horizontal at the top.
                if (x == 0.0f)
                    g.area = { 0.0f, y, (float) width, 1.0f };
                else if (y == 0.0f)
                {
                    g.area = { x, 0.0f, 1.0f, (float) height };
                    g.kind = VisualGuide::VerticalLine;
                }
            }
            else if (a->size() == 4)
            {
                g.area = ApiHelpers::rectangleFromArray (guide);
                g.kind = VisualGuide::Rectangle;
            }

            visualGuides.add (g);
        }
        else
        {
            visualGuides.clear();
        }

        // Copied under the lock and called after it is released, so a listener's work does not
        // keep other threads waiting for the guides.
        listeners = screenshotListeners;
    }

    for (auto& l : listeners)
        if (auto* listener = l.get())
            listener->visualGuidesChanged();
}

// Has the listeners write a picture of an area into a folder. The area is a script component or an
// array of four numbers, and the folder must be a ScriptFile object. If there is no listener or no
// usable folder, the call ends without an error.
void Content::createScreenshot (const juce::var& area, const juce::var& directory, const juce::var& fileName)
{
    juce::Array<juce::WeakReference<ScreenshotListener>> listeners;

    {
        const juce::ScopedLock sl (guideLock);
        listeners = screenshotListeners;
    }

    if (listeners.isEmpty())
        return;

    auto* folderObject = dynamic_cast<ScriptingObjects::ScriptFile*> (directory.getObject());

    if (folderObject == nullptr)
        return;

    const auto folder = folderObject->getFile();

    if (! folder.exists())
        folder.createDirectory();

    // Asked again after the attempt to create it: this catches a failed creation and a plain file
    // that bears the folder's name.
    if (! folder.isDirectory())
        return;

    // The extension is replaced, not appended: "shot.jpg" becomes "shot.png", and "v1.2" becomes
    // "v1.png".
    const auto target = folder.getChildFile (numberText::toText (fileName)).withFileExtension ("png");

    juce::Rectangle<float> r;

    if (auto* sc = dynamic_cast<ScriptComponent*> (area.getObject()))
    {
        juce::Point<float> position;

        // A component's position is relative to its parent, so the positions are added up to the
        // top: one at (10, 20) in a panel at (100, 50) gives (110, 70). The size is that of the
        // component itself.
        for (auto* c = sc; c != nullptr; c = c->getParentScriptComponent())
            position += { sanitizeFloat (c->getScriptObjectProperty (xId)), sanitizeFloat (c->getScriptObjectProperty (yId)) };

        r = { position.x, position.y, sanitizeFloat (sc->getScriptObjectProperty ("width")),
              sanitizeFloat (sc->getScriptObjectProperty ("height")) };
    }
    else
    {
        r = ApiHelpers::rectangleFromArray (area);
    }

    // Three separate rounds: all the listeners prepare before the first is waited for, and all the
    // waits are over before the first picture is made. A listener deleted in between is skipped.
    for (auto& l : listeners)
        if (auto* listener = l.get())
            listener->prepareScreenshot();

    for (auto& l : listeners)
        if (auto* listener = l.get())
            listener->blockWhileWaiting();

    for (auto& l : listeners)
        if (auto* listener = l.get())
            listener->makeScreenshot (target, r);
}

} // namespace ScriptingApi
} // namespace taiv
