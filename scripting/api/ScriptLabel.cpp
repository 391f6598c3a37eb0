#include "scripting/api/ScriptingApiContent.h"
#include "core/util/NumberText.h"

#include "controller/MainController.h"
#include "scripting/api/ApiHelpers.h"
#include "scripting/api/ScriptErrorReport.h"

namespace taiv
{
namespace ScriptingApi
{

using Label = Content::ScriptLabel;

namespace LabelApi
{
const juce::Identifier fontNameId ("fontName"), fontSizeId ("fontSize"), fontStyleId ("fontStyle"),
    alignmentId ("alignment"), editableId ("editable"), multilineId ("multiline"), enabledId ("enabled"),
    valueId ("value");

juce::var setEditable (ApiClass* o, const juce::var& shouldBeEditable)
{
    static_cast<Label*> (o)->setEditable ((bool) shouldBeEditable);
    return juce::var::undefined();
}
} // namespace LabelApi

Label::ScriptLabel (Content& parent, const juce::Identifier& componentName, int x, int y)
    : ScriptComponent (parent, componentName)
{
    // The same names for every component of the type: made once.
    static const juce::Identifier propertyNames[] = { "fontName", "fontSize", "fontStyle", "alignment", "editable", "multiline" };

    for (const auto& id : propertyNames)
        addPropertyId (id);

    registerGeometry (x, y, 128, 28);
    registerDefaultValue ("saveInPreset", false);
    registerDefaultValue (textId, componentName.toString());
    registerDefaultValue ("bgColour", (juce::int64) 0);
    registerDefaultValue ("itemColour", (juce::int64) 0);
    registerDefaultValue ("textColour", (juce::int64) 0xFFFFFFFF);
    registerDefaultValue (LabelApi::fontStyleId, "plain");
    registerDefaultValue (LabelApi::fontSizeId, 13.0);
    registerDefaultValue (LabelApi::fontNameId, "Arial");
    registerDefaultValue (LabelApi::alignmentId, "centred");
    registerDefaultValue (LabelApi::editableId, true);
    registerDefaultValue (LabelApi::multilineId, false);
    storeGeometry();

    Label::updateDeactivatedProperties();
    initInternalPropertyFromValueTreeOrDefault (textId);

    addFunction ("setEditable", &LabelApi::setEditable);
}

Label::~ScriptLabel() = default;

juce::Identifier Label::getObjectName() const
{
    static const juce::Identifier typeName ("ScriptLabel");
    return typeName;
}

void Label::restoreFromValueTree (const juce::ValueTree& v)
{
    // The label's own rule: a control without text empties it.
    setValue (v.getProperty (LabelApi::valueId, juce::String()));
}

void Label::resetValueToDefault()
{
    setValue (juce::String());
}

bool Label::isClickable() const
{
    return (bool) getScriptObjectProperty (LabelApi::editableId) && (bool) getScriptObjectProperty (LabelApi::enabledId);
}

void Label::updateDeactivatedProperties()
{
    // The same names for every component of the type: made once.
    static const juce::Identifier propertyNames[] = { "defaultValue", "min", "max", "automationID" };

    for (const auto& id : propertyNames)
        deactivatedProperties.addIfNotAlreadyThere (id);
}

void Label::setScriptObjectPropertyWithChangeMessage (const juce::Identifier& id, const juce::var& v,
                                                      juce::NotificationType notify)
{
    if (id == textId)
        setValue (numberText::toText (v));

    ScriptComponent::setScriptObjectPropertyWithChangeMessage (id, v, notify);
}

juce::var Label::getValue() const
{
    return getScriptObjectProperty (textId);
}

void Label::setValue (const juce::var& newValue)
{
    if (! newValue.isString())
        return;

    setScriptObjectProperty (getPropertyIndex (textId), newValue, juce::dontSendNotification);
    triggerAsyncUpdate();
}

void Label::setEditable (bool shouldBeEditable)
{
    if (! getContent().isBuilding())
    {
        reportScriptError ("the editable state of a label can't be changed after onInit()");
        return;
    }

    setScriptObjectProperty (getPropertyIndex (LabelApi::editableId), shouldBeEditable, juce::dontSendNotification);
}

juce::StringArray Label::getOptionsForProperty (const juce::Identifier& id) const
{
    if (id == LabelApi::fontNameId)
        return getFontNameChoices (getContent().getMainController());

    if (id == LabelApi::fontStyleId)
    {
        auto styles = getFontStyleChoices();
        styles.add ("Password");
        return styles;
    }

    if (id == LabelApi::alignmentId)
        return ApiHelpers::getJustificationNames();

    return ScriptComponent::getOptionsForProperty (id);
}

juce::StringArray Label::getFontNameChoices (const MainController* mc)
{
    juce::StringArray names { "Default", "Oxygen", "Source Code Pro" };

    if (mc != nullptr)
        for (const auto& customName : mc->getCustomFontNames())
            names.addIfNotAlreadyThere (customName);

    names.addArray (juce::Font::findAllTypefaceNames());
    return names;
}

juce::StringArray Label::getFontStyleChoices()
{
    return juce::Font::findAllTypefaceStyles (juce::Font ("Arial", 13.0f, juce::Font::plain).getTypefaceName());
}

} // namespace ScriptingApi
} // namespace taiv
