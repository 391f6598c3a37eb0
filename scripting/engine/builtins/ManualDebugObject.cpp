/*
 * Supplies the documentation entries that describe the mouse-event object to a user of the script
 * editor. One table holds type and description for each property, and a separate list fixes the
 * order in which they are offered. Access by index turns the index into a name through that list
 * and then searches the table by name, so the two may be ordered differently but must hold the
 * same names. Entries are built anew on each request.
 */
#include "scripting/engine/builtins/ManualDebugObject.h"

namespace taiv
{

// The base and ownedObject receive the same pointer, and ownedObject deletes it. The caller must
// therefore pass an object created with new and leave its deletion to the holder.
ManualDebugObject::Holder::Holder (DebugableObjectBase* newObject)
    : ObjectDebugInformation (newObject, -1), ownedObject (newObject)
{
}

namespace
{
struct PropertyDoc
{
    const char* name;
    const char* type;
    const char* description;
};

// Looked up in this order.
const PropertyDoc propertyDocs[] = {
    { "mouseDownX", "int", "The x - position of the mouse click" },
    { "mouseDownY", "int", "the y - position of the mouse click" },
    { "mouseUp", "bool", "true if the mouse was released" },
    { "x", "int", "the current mouse x - position" },
    { "y", "int", "the current mouse y - position" },
    { "clicked", "bool", "true if the mouse is currently clicked" },
    { "doubleClick", "bool", "true if the mouse is currently double clicked" },
    { "rightClick", "bool", "true if the mouse is currently right clicked" },
    { "drag", "bool", "true if the mouse is currently dragged" },
    { "dragX", "int", "the drag x - delta from the start" },
    { "dragY", "int", "the drag y - delta from the start" },
    { "insideDrag", "bool", "true if the mouse is being dragged inside the component" },
    { "hover", "bool", "true if the mouse is hovering the component" },
    { "result", "int", "the result of the popup menue" },
    { "itemText", "String", "the text of the popup menu" },
    { "shiftDown", "bool", "true if the shift modifier is pressed" },
    { "cmdDown", "bool", "true if the cmd modifier is pressed" },
    { "altDown", "bool", "true if the alt modifier is pressed" },
    { "ctrlDown", "bool", "true if the ctrl modifier is pressed" },
};
} // namespace

// Built on the first call and shared afterwards, so references to it stay valid. A name added here
// needs a row in propertyDocs too, or its index is counted but yields nullptr.
const juce::StringArray& ManualEventObject::getPropertyNames()
{
    static const juce::StringArray names { "mouseDownX", "mouseDownY", "x", "y", "clicked", "doubleClick", "rightClick",
                                           "mouseUp", "drag", "dragX", "dragY", "insideDrag", "hover", "result", "itemText",
                                           "shiftDown", "cmdDown", "altDown", "ctrlDown" };
    return names;
}

int ManualEventObject::getNumChildElements() const
{
    return getPropertyNames().size();
}

// An index below zero or past the last name gives nullptr.
juce::ReferenceCountedObjectPtr<DebugInformationBase> ManualEventObject::getChildElement (int index)
{
    const auto& names = getPropertyNames();

    if (! juce::isPositiveAndBelow (index, names.size()))
        return nullptr;

    return getChildElementByName (juce::Identifier (names[index]));
}

juce::ReferenceCountedObjectPtr<DebugInformationBase> ManualEventObject::getChildElementByName (const juce::Identifier& name)
{
    if (name.isNull())
        return nullptr;

    for (auto& doc : propertyDocs)
    {
        if (name.toString() != doc.name)
            continue;

        // The returned reference-counted pointer takes ownership of this entry. For dragX, both
        // its name and the inserted code read "event.dragX".
        auto* entry = new SettableDebugInfo();
        entry->kind = 2;
        entry->name = "event." + juce::String (doc.name);
        entry->codeToInsert = entry->name;
        entry->typeText = doc.type;
        entry->category = "Event Callback property";
        entry->description.append ("\n" + juce::String (doc.description), juce::Font (14.0f));
        entry->watchable = true;
        entry->autocompleteable = true;
        return entry;
    }

    return nullptr;
}

// Appends to the caller's array without clearing it.
void ManualEventObject::getAllConstants (juce::Array<juce::Identifier>& names) const
{
    for (auto& n : getPropertyNames())
        names.add (juce::Identifier (n));
}

} // namespace taiv
