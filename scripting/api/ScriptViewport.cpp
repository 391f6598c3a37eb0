/*
 * Registers a viewport's properties and script methods, and turns what the script sets into the
 * state its wrapper works from. Property changes pass through
 * setScriptObjectPropertyWithChangeMessage, which updates the split item lines or broadcasts the
 * position pair before the base class gets the value. The four table methods share one table
 * model: setTableMode makes it, and the other three report a script error and change nothing until
 * it exists. Table mode, columns and callback are accepted only while the content is building,
 * whereas rows may follow at any time.
 */
#include "scripting/api/ScriptViewport.h"
#include "core/util/CheckedNumber.h"

#include "controller/MainController.h"
#include "scripting/api/ApiHelpers.h"
#include "scripting/api/ScriptErrorReport.h"
#include "scripting/graphics/ApiHelpers.h"

namespace taiv
{
namespace ScriptingApi
{

using Viewport = Content::ScriptedViewport;

namespace ViewportApi
{
const juce::Identifier scrollBarThicknessId ("scrollBarThickness"), autoHideId ("autoHide"), useListId ("useList"),
    viewPositionXId ("viewPositionX"), viewPositionYId ("viewPositionY"), itemsId ("items"), fontNameId ("fontName"),
    fontSizeId ("fontSize"), fontStyleId ("fontStyle"), alignmentId ("alignment");

// The cast is unchecked: it relies on these functions being registered by the viewport's own
// constructor, so that the object they are called with is a Viewport.
Viewport* self (ApiClass* o) { return static_cast<Viewport*> (o); }

// Script calls need a return value, so these adapters give undefined; a refused call shows only
// through the error the method itself reports.
juce::var setTableMode (ApiClass* o, const juce::var& v) { self (o)->setTableMode (v); return juce::var::undefined(); }
juce::var setTableColumns (ApiClass* o, const juce::var& v) { self (o)->setTableColumns (v); return juce::var::undefined(); }
juce::var setTableRowData (ApiClass* o, const juce::var& v) { self (o)->setTableRowData (v); return juce::var::undefined(); }
juce::var setTableCallback (ApiClass* o, const juce::var& v) { self (o)->setTableCallback (v); return juce::var::undefined(); }
} // namespace ViewportApi

Viewport::ScriptedViewport (Content& parent, const juce::Identifier& componentName, int x, int y)
    : ScriptComponent (parent, componentName)
{
    using namespace ViewportApi;

    // The position may be set from a script callback on the audio thread.
    if (auto* mc = parent.getMainController())
        positionBroadcaster.enableLockFreeUpdate (mc->getGlobalUIUpdater());

    deactivatedProperties.add ("macroControl");

    for (const auto& id : { scrollBarThicknessId, autoHideId, useListId, viewPositionXId, viewPositionYId, itemsId,
                            fontNameId, fontSizeId, fontStyleId, alignmentId })
        addPropertyId (id);

    registerGeometry (x, y, 200, 100);
    registerDefaultValue (viewPositionXId, 0.0);
    registerDefaultValue (viewPositionYId, 0.0);
    registerDefaultValue (scrollBarThicknessId, 16.0);
    registerDefaultValue (autoHideId, true);
    registerDefaultValue (useListId, false);
    registerDefaultValue (itemsId, juce::String());
    registerDefaultValue (defaultValueId, 0);
    registerDefaultValue (fontStyleId, "plain");
    registerDefaultValue (fontSizeId, 13.0);
    registerDefaultValue (fontNameId, "Arial");
    registerDefaultValue (alignmentId, "centred");
    storeGeometry();

    // Virtual dispatch in a constructor stops at this class, and the qualified name makes that
    // plain: an override in a subclass would not run here.
    Viewport::updateDeactivatedProperties();
    initInternalPropertyFromValueTreeOrDefault (itemsId);

    addFunction ("setTableMode", &ViewportApi::setTableMode);
    addFunction ("setTableColumns", &ViewportApi::setTableColumns);
    addFunction ("setTableRowData", &ViewportApi::setTableRowData);
    addFunction ("setTableCallback", &ViewportApi::setTableCallback);
}

Viewport::~ScriptedViewport()
{
    // The model is reference-counted, so clearing the pointer drops only this viewport's share;
    // another holder of a Ptr keeps it alive.
    itemLines.clear();
    tableModel = nullptr;
    positionBroadcaster.removeAllListeners();
}

juce::Identifier Viewport::getObjectName() const
{
    static const juce::Identifier typeName ("ScriptedViewport");
    return typeName;
}

juce::StringArray Viewport::getOptionsForProperty (const juce::Identifier& id) const
{
    if (id == ViewportApi::fontNameId)
        return ScriptLabel::getFontNameChoices (getContent().getMainController());

    if (id == ViewportApi::fontStyleId)
        return ScriptLabel::getFontStyleChoices();

    if (id == ViewportApi::alignmentId)
        return ApiHelpers::getJustificationNames();

    return ScriptComponent::getOptionsForProperty (id);
}

void Viewport::resetValueToDefault()
{
    setValue (checkedInt (getScriptObjectProperty (defaultValueId), 0));
}

void Viewport::updateDeactivatedProperties()
{
    // The constructor already ran this once, so plain adds would pile up duplicates on later
    // calls.
    deactivatedProperties.addIfNotAlreadyThere (maxId);
    deactivatedProperties.addIfNotAlreadyThere (minId);
}

juce::Array<std::pair<int, juce::var>> Viewport::getLinkProperties() const
{
    auto pairs = ScriptComponent::getLinkProperties();
    pairs.add ({ getPropertyIndex (ViewportApi::itemsId), juce::var::undefined() });
    pairs.add ({ getPropertyIndex (ViewportApi::useListId), juce::var::undefined() });
    return pairs;
}

// Walks the text once and cuts at each break. "a\r\nb\n" gives "a", "b" and "": the pair after a
// counts as one break, and the final line feed leaves an empty last line. "a\n\rb" has two breaks
// and gives "a", "" and "b".
juce::StringArray Viewport::splitItemLines (const juce::String& text)
{
    juce::StringArray lines;

    // Without this exit the loop would meet the terminator at once and add one empty line, where
    // an empty text must give none.
    if (text.isEmpty())
        return lines;

    auto p = text.getCharPointer();
    auto lineStart = p;

    for (;;)
    {
        const auto c = *p;

        if (c == 0)
        {
            // Added even when empty, which is what gives a text ending in a break its last empty
            // line.
            lines.add (juce::String (lineStart, p));
            return lines;
        }

        if (c == '\r' || c == '\n')
        {
            lines.add (juce::String (lineStart, p));
            ++p;

            // At worst p stands on the terminating null here, so looking one character ahead stays
            // inside the string.
            if (c == '\r' && *p == '\n')
                ++p;

            lineStart = p;
            continue;
        }

        ++p;
    }
}

void Viewport::setScriptObjectPropertyWithChangeMessage (const juce::Identifier& id, const juce::var& v,
                                                         juce::NotificationType notify)
{
    using namespace ViewportApi;

    // The stored property still holds the old value at this point, so the changed coordinate comes
    // from v and only the other one is read back. With (0.25, 0.5) stored, setting viewPositionX
    // to 0.75 sends (0.75, 0.5).
    if (id == itemsId)
        itemLines = splitItemLines (numberText::toText (v));
    // What is no finite number is the default position, 0.
    else if (id == viewPositionXId)
        positionBroadcaster.sendMessage (juce::sendNotificationAsync, checkedDouble (v, 0.0),
                                         checkedDouble (getScriptObjectProperty (viewPositionYId), 0.0));
    else if (id == viewPositionYId)
        positionBroadcaster.sendMessage (juce::sendNotificationAsync,
                                         checkedDouble (getScriptObjectProperty (viewPositionXId), 0.0), checkedDouble (v, 0.0));

    // The base class gets v as it came, not the checked number that was broadcast, so readers of
    // the stored position must check it again, as the branches above do.
    ScriptComponent::setScriptObjectPropertyWithChangeMessage (id, v, notify);
}

juce::Justification Viewport::getJustification() const
{
    // The lookup reports an unknown name through r, and its returned value is then ignored in
    // favour of centred.
    auto r = juce::Result::ok();
    const auto j = ApiHelpers::justificationFromName (numberText::toText (getScriptObjectProperty (ViewportApi::alignmentId)), &r);
    return r.wasOk() ? j : juce::Justification (juce::Justification::centred);
}

//==============================================================================
void Viewport::setTableMode (const juce::var& metadata)
{
    if (! getContent().isBuilding())
    {
        reportScriptError ("Table Metadata must be set in the onInit callback");
        return;
    }

    // A second call replaces the model, and the columns, rows and callback given to the former one
    // are not carried over. A script therefore has to call this before the other table methods.
    tableModel = new ScriptTableListModel (getContent().getProcessor(), metadata);
}

void Viewport::setTableColumns (const juce::var& columns)
{
    if (! getContent().isBuilding())
    {
        reportScriptError ("Table Metadata must be set in the onInit callback");
        return;
    }

    if (tableModel == nullptr)
    {
        reportScriptError ("You need to call setTableMode first");
        return;
    }

    tableModel->setColumnMetadata (columns);
}

void Viewport::setTableRowData (const juce::var& rows)
{
    // There is no building check here because rows may change at run time; the model publishes
    // them as a whole snapshot and tells the tables on the message thread.
    if (tableModel == nullptr)
    {
        reportScriptError ("You need to call setTableMode first");
        return;
    }

    tableModel->setRowData (rows);
}

void Viewport::setTableCallback (const juce::var& function)
{
    // The model is tested before the building state, the reverse of setTableColumns, so a late
    // call without a model reports the missing setTableMode rather than the wrong moment.
    if (tableModel == nullptr)
    {
        reportScriptError ("You need to call setTableMode first");
        return;
    }

    if (! getContent().isBuilding())
    {
        reportScriptError ("Table callback must be set in the onInit callback");
        return;
    }

    tableModel->setCallback (function);
}

} // namespace ScriptingApi
} // namespace taiv
