/*
 * Implements the scripted combo box, whose choices are one text with a line for each item. The
 * number of lines is written to "max" whenever the items are set, and the value is the number of
 * the chosen line, counted from 1. Reads split the stored text anew, so no second list can differ
 * from it. Setting the whole text recounts the lines, while addItem appends one and raises "max"
 * by one.
 */
#include "scripting/api/ScriptingApiContent.h"
#include "core/util/CheckedNumber.h"
#include "widgets/ShownText.h"

#include <algorithm>

namespace taiv
{
namespace ScriptingApi
{

using ComboBox = Content::ScriptComboBox;

namespace ComboBoxApi
{
const juce::Identifier itemsId ("items"), fontNameId ("fontName"), fontSizeId ("fontSize"), fontStyleId ("fontStyle"),
    enableMidiLearnId ("enableMidiLearn");

ComboBox* asComboBox (ApiClass* o) { return static_cast<ComboBox*> (o); }

juce::var addItem (ApiClass* o, const juce::var& itemText)
{
    // The item may be any script value; it is added as the project's text of it.
    asComboBox (o)->addItem (numberText::toText (itemText));
    return juce::var::undefined();
}

juce::var getItemText (ApiClass* o)
{
    return asComboBox (o)->getItemText();
}

/** Only spaces, tabs, line and page breaks between the two. */
bool isBlank (const char* line, const char* lineEnd)
{
    // The second range takes in the characters 9 to 13: tab, line feed, vertical tab, form feed
    // and carriage return. An empty line counts as blank, since all_of is true for no characters.
    return std::all_of (line, lineEnd, [] (char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
}
} // namespace ComboBoxApi

ComboBox::ScriptComboBox (Content& parent, const juce::Identifier& componentName, int x, int y)
    : ScriptComponent (parent, componentName)
{
    // The same names for every component of the type: made once.
    static const juce::Identifier propertyNames[] = { "items", "fontName", "fontSize", "fontStyle", "enableMidiLearn" };

    for (const auto& id : propertyNames)
        addPropertyId (id);

    // setPropertiesFromObject sets priority properties before the others. Setting the items writes
    // "max" from their count, so a "max" given in the same object comes after it and is the one
    // that stays.
    priorityProperties.add (ComboBoxApi::itemsId);

    registerGeometry (x, y, 128, 32);
    registerDefaultValue (ComboBoxApi::itemsId, "");
    registerDefaultValue (ComboBoxApi::fontStyleId, "plain");
    registerDefaultValue (ComboBoxApi::fontSizeId, 13.0);
    registerDefaultValue (ComboBoxApi::fontNameId, "Default");
    // Values count from 1, so the default chooses the first item.
    registerDefaultValue (defaultValueId, 1);
    registerDefaultValue (minId, 1.0);
    registerDefaultValue (ComboBoxApi::enableMidiLearnId, false);
    storeGeometry();

    ComboBox::updateDeactivatedProperties();

    // Through the setter, so "max" holds the stored item count from the start.
    initInternalPropertyFromValueTreeOrDefault (ComboBoxApi::itemsId);

    addFunction ("addItem", &ComboBoxApi::addItem);
    addFunction ("getItemText", &ComboBoxApi::getItemText);
}

ComboBox::~ScriptComboBox() = default;

juce::Identifier ComboBox::getObjectName() const
{
    static const juce::Identifier typeName ("ScriptComboBox");
    return typeName;
}

void ComboBox::resetValueToDefault()
{
    setValue (checkedInt (getScriptObjectProperty (defaultValueId), 0));
}

void ComboBox::updateDeactivatedProperties()
{
    // "min" and "max" follow from the items, so they are not offered as properties to edit.
    deactivatedProperties.addIfNotAlreadyThere (maxId);
    deactivatedProperties.addIfNotAlreadyThere (minId);
    deactivatedProperties.removeAllInstancesOf ("isPluginParameter");
}

juce::StringArray ComboBox::getOptionsForProperty (const juce::Identifier& id) const
{
    if (id == ComboBoxApi::fontNameId)
        return ScriptLabel::getFontNameChoices (getContent().getMainController());

    if (id == ComboBoxApi::fontStyleId)
        return ScriptLabel::getFontStyleChoices();

    return ScriptComponent::getOptionsForProperty (id);
}

juce::Array<std::pair<int, juce::var>> ComboBox::getLinkProperties() const
{
    auto pairs = ScriptComponent::getLinkProperties();
    // Undefined tells setLinkTarget to copy the target's own items. They go through the setter
    // below, so the linked box gets its "max" from them too.
    pairs.add ({ getPropertyIndex (ComboBoxApi::itemsId), juce::var::undefined() });
    return pairs;
}

void ComboBox::setScriptObjectPropertyWithChangeMessage (const juce::Identifier& id, const juce::var& v,
                                                         juce::NotificationType notify)
{
    if (id == ComboBoxApi::itemsId)
    {
        // The items are stored before they are counted, because getItemLines reads the stored
        // property; the other way round "max" would hold the count of the old list. "A\nB\nC"
        // gives 3.
        setScriptObjectProperty (getPropertyIndex (ComboBoxApi::itemsId), v, juce::sendNotification);
        setScriptObjectProperty (getPropertyIndex (maxId), getItemLines().size(), juce::sendNotification);
    }

    ScriptComponent::setScriptObjectPropertyWithChangeMessage (id, v, notify);
}

juce::StringArray ComboBox::getItemList() const
{
    return getItemLines().toArray();
}

TextLines ComboBox::getItemLines() const
{
    return TextLines (numberText::toText (getScriptObjectProperty (ComboBoxApi::itemsId)), false, ComboBoxApi::isBlank);
}

void ComboBox::addItem (const juce::String& itemText)
{
    // The new item starts its own line at the end, cut to maxItemLength characters, so the numbers
    // of the items before it stay as they were.
    const auto items = numberText::toText (getScriptObjectProperty (ComboBoxApi::itemsId)) + "\n" + itemText.substring (0, maxItemLength);
    const auto previousMax = checkedInt (getScriptObjectProperty (maxId), 0);

    // The items are written with a notification and the two limits without one. The count goes up
    // by one without splitting the text: a "max" of 3 becomes 4.
    setScriptObjectProperty (getPropertyIndex (ComboBoxApi::itemsId), items, juce::sendNotification);
    setScriptObjectProperty (getPropertyIndex (minId), 1, juce::dontSendNotification);
    setScriptObjectProperty (getPropertyIndex (maxId), previousMax + 1, juce::dontSendNotification);
}

juce::String ComboBox::getItemText() const
{
    return getItemLines().getLine (checkedInt (getValue(), 0, 0) - 1);
}

} // namespace ScriptingApi
} // namespace taiv
