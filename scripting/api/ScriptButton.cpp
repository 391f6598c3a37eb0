/*
 * Implements the scripted button: its filmstrip image, its popup data and the properties it adds
 * to the common ones. Property sets pass through an override that loads or clears the image for
 * the filmstrip id and then hands every id on to the base, which stores it. The constructor sends
 * the stored filmstrip through that same override, so a rebuilt button has its image without the
 * script naming it again. All buttons share one method table.
 */
#include "scripting/api/ScriptingApiContent.h"
#include "core/util/CheckedNumber.h"

namespace taiv
{
namespace ScriptingApi
{

using Button = Content::ScriptButton;

namespace
{
// The script's entry to the method of the same name; a text thrown there for a bad position passes
// through here to the caller.
juce::var setPopupData (ApiClass* o, const juce::var& data, const juce::var& position)
{
    static_cast<Button*> (o)->setPopupData (data, position);
    return juce::var::undefined();
}
} // namespace

Button::ScriptButton (Content& parent, const juce::Identifier& componentName, int x, int y)
    : ScriptComponent (parent, componentName)
{
    // The same names for every component of the type: made once.
    static const juce::Identifier propertyNames[] = { "filmstripImage", "numStrips", "isVertical", "scaleFactor", "radioGroup", "isMomentary",
        "enableMidiLearn" };

    for (const auto& id : propertyNames)
        addPropertyId (id);

    Button::updateDeactivatedProperties();

    registerGeometry (x, y, 128, 28);
    registerDefaultValue (filmstripImageId, "");
    registerDefaultValue ("numStrips", "2");
    registerDefaultValue ("isVertical", true);
    registerDefaultValue ("scaleFactor", 1.0);
    registerDefaultValue ("radioGroup", 0);
    registerDefaultValue ("isMomentary", 0);
    registerDefaultValue ("enableMidiLearn", true);
    storeGeometry();
    // Through the setter, since storing the name alone loads no image.
    initInternalPropertyFromValueTreeOrDefault (filmstripImageId);

    // Every button has the same methods: their table is made once, from the first button.
    static const auto methods = [this]
    {
        // The base table is shared by all components, so "setPopupData" goes into a copy. The
        // static runs this for the first button and the others take the finished table.
        auto t = copyMethods();
        t->addFunction ("setPopupData", &ScriptingApi::setPopupData);
        return t;
    }();

    useMethods (methods);
}

Button::~ScriptButton()
{
    popupData = juce::var();
}

juce::Identifier Button::getObjectName() const
{
    static const juce::Identifier typeName ("ScriptButton");
    return typeName;
}

void Button::resetValueToDefault()
{
    // The default may be stored as a number or a text; what gives no int counts as 0.
    setValue (checkedInt (getScriptObjectProperty (defaultValueId), 0));
}

void Button::updateDeactivatedProperties()
{
    static const juce::Identifier maxName ("max"), minName ("min"), pluginParameterName ("isPluginParameter");

    deactivatedProperties.addIfNotAlreadyThere (maxName);
    deactivatedProperties.addIfNotAlreadyThere (minName);
    // The base constructor put this name on the list. This override does not call the base
    // version, so the name stays off when the list is updated again, as at the end of a link.
    deactivatedProperties.removeAllInstancesOf (pluginParameterName);
}

juce::StringArray Button::getOptionsForProperty (const juce::Identifier& id) const
{
    if (id == filmstripImageId)
    {
        // These two fixed choices come before the project's images. The setter compares with the
        // exact text "Use default skin", so the two must be changed together.
        juce::StringArray choices { "Load new File", "Use default skin" };
        choices.addArray (getContent().getImageReferenceStrings());
        return choices;
    }

    return ScriptComponent::getOptionsForProperty (id);
}

void Button::setScriptObjectPropertyWithChangeMessage (const juce::Identifier& id, const juce::var& v,
                                                       juce::NotificationType notify)
{
    if (id == filmstripImageId)
    {
        const auto text = numberText::toText (v);

        // The property keeps what was given (the base stores it below); only a
        // real reference holds an image.
        if (text.isEmpty() || text == "Use default skin")
        {
            setScriptObjectProperty (getPropertyIndex (filmstripImageId), "", juce::dontSendNotification);
            filmstripImage.clear();
        }
        else
        {
            setScriptObjectProperty (getPropertyIndex (filmstripImageId), v, juce::dontSendNotification);
            filmstripImage.setReference (getContent(), text);
        }
    }

    ScriptComponent::setScriptObjectPropertyWithChangeMessage (id, v, notify);
}

void Button::setPopupData (const juce::var& data, const juce::var& position)
{
    popupData = data;

    const auto* area = position.getArray();
    auto isNumber = [] (const juce::var& v) { return v.isInt() || v.isInt64() || v.isDouble(); };

    // The tests run from left to right: the null test guards the size, and the size guards the
    // reads below. [0, 0, 200, 100] passes; [0, 0, 200] throws, and so does an array with a text
    // or a bool in it.
    if (area == nullptr || area->size() != 4 || ! std::all_of (area->begin(), area->end(), isNumber))
        throw juce::String ("position must be an array with this structure: [x, y, w, h]");

    popupPosition = { (float) (*area)[0], (float) (*area)[1], (float) (*area)[2], (float) (*area)[3] };
}

} // namespace ScriptingApi
} // namespace taiv
