#include "scripting/api/ScriptingApiContent.h"
#include "core/util/CheckedNumber.h"

#include "core/util/ImageEffects.h"
#include "widgets/MouseCallbackComponent.h"

#include <limits>

namespace taiv
{
namespace ScriptingApi
{

using ImageComponent = Content::ScriptImage;

namespace ImageApi
{
const juce::Identifier alphaId ("alpha"), fileNameId ("fileName"), offsetId ("offset"), scaleId ("scale"),
    blendModeId ("blendMode"), allowCallbacksId ("allowCallbacks"), popupMenuItemsId ("popupMenuItems"),
    popupOnRightClickId ("popupOnRightClick"), widthId ("width"), heightId ("height");

ImageComponent* asImage (ApiClass* o) { return static_cast<ImageComponent*> (o); }

juce::var setImageFile (ApiClass* o, const juce::var& reference, const juce::var& /*unused flag*/)
{
    asImage (o)->setImageFile (numberText::toText (reference));
    return juce::var::undefined();
}

juce::var setAlpha (ApiClass* o, const juce::var& alpha)
{
    asImage (o)->setScriptObjectPropertyWithChangeMessage (alphaId, (double) checkedFloat (alpha, 1.0f),
                                                           juce::sendNotification);
    return juce::var::undefined();
}
} // namespace ImageApi

ImageComponent::ScriptImage (Content& parent, const juce::Identifier& componentName, int x, int y)
    : ScriptComponent (parent, componentName)
{
    // The same names for every component of the type: made once.
    static const juce::Identifier propertyNames[] = { "alpha", "fileName", "offset", "scale", "blendMode", "allowCallbacks", "popupMenuItems",
        "popupOnRightClick" };

    for (const auto& id : propertyNames)
        addPropertyId (id);

    // The image has to exist before the properties that draw it arrive.
    priorityProperties.add (ImageApi::fileNameId);

    registerGeometry (x, y, 50, 50);
    registerDefaultValue ("saveInPreset", false);
    registerDefaultValue (ImageApi::blendModeId, "Normal");
    registerDefaultValue (ImageApi::alphaId, 1.0);
    registerDefaultValue (ImageApi::fileNameId, "");
    registerDefaultValue (ImageApi::offsetId, 0);
    registerDefaultValue (ImageApi::scaleId, 1.0);
    registerDefaultValue (ImageApi::allowCallbacksId, false);
    registerDefaultValue (ImageApi::popupMenuItemsId, "");
    registerDefaultValue (ImageApi::popupOnRightClickId, true);
    storeGeometry();

    ImageComponent::updateDeactivatedProperties();
    initInternalPropertyFromValueTreeOrDefault (ImageApi::fileNameId);

    // Every image has the same methods: their table is made once, from the first image.
    static const auto methods = [this]
    {
        auto t = copyMethods();
        t->addFunction ("setImageFile", &ImageApi::setImageFile);
        t->addFunction ("setAlpha", &ImageApi::setAlpha);
        return t;
    }();

    useMethods (methods);
}

ImageComponent::~ScriptImage()
{
    image.clear();
    blendedImage = {};
}

juce::Identifier ImageComponent::getObjectName() const
{
    static const juce::Identifier typeName ("ScriptImage");
    return typeName;
}

juce::String ImageComponent::getDebugValue() const
{
    return numberText::toText (getScriptObjectProperty (ImageApi::fileNameId));
}

void ImageComponent::updateDeactivatedProperties()
{
    // The same names for every component of the type: made once.
    static const juce::Identifier propertyNames[] = { "bgColour", "itemColour", "itemColour2", "max", "min", "defaultValue", "textColour",
        "macroControl", "automationID", "linkedTo" };

    for (const auto& id : propertyNames)
        deactivatedProperties.addIfNotAlreadyThere (id);
}

juce::StringArray ImageComponent::getOptionsForProperty (const juce::Identifier& id) const
{
    if (id == ImageApi::fileNameId)
    {
        juce::StringArray choices ("Load new File");
        choices.addArray (getContent().getImageReferenceStrings());
        return choices;
    }

    if (id == ImageApi::blendModeId)
        return ImageEffects::getBlendModeNames();

    if (id == ImageApi::allowCallbacksId)
        return MouseCallbackComponent::getCallbackLevels();

    return ScriptComponent::getOptionsForProperty (id);
}

void ImageComponent::setScriptObjectPropertyWithChangeMessage (const juce::Identifier& id, const juce::var& v,
                                                      juce::NotificationType notify)
{
    if (id == ImageApi::fileNameId)
    {
        setImageFile (numberText::toText (v));
    }
    else if (id == ImageApi::blendModeId)
    {
        blendModeIndex = ImageEffects::getBlendModeIndex (numberText::toText (v));
        updateBlendedImage();
    }

    ScriptComponent::setScriptObjectPropertyWithChangeMessage (id, v, notify);
}

void ImageComponent::setImageFile (const juce::String& reference)
{
    if (reference.isEmpty())
    {
        // A copy of the released image would still show through a blend mode.
        image.clear();
        blendedImage = {};
        setScriptObjectProperty (getPropertyIndex (ImageApi::fileNameId), "", juce::sendNotification);
        return;
    }

    image.setReference (getContent(), reference);
    updateBlendedImage();
    setScriptObjectProperty (getPropertyIndex (ImageApi::fileNameId), reference, juce::sendNotification);
}

void ImageComponent::updateBlendedImage()
{
    if (blendModeIndex == 0)
        return;

    const auto* pooled = image.get().getData();

    // Without an image (none loaded, or a reference nothing could load) no
    // copy of an earlier one may stay on show.
    if (pooled == nullptr || ! pooled->isValid())
    {
        blendedImage = {};
        return;
    }

    juce::Image blended (juce::Image::ARGB, pooled->getWidth(), pooled->getHeight(), true);

    // An unknown mode has no blend: its copy stays transparent.
    if (juce::isPositiveAndBelow (blendModeIndex, ImageEffects::getBlendModeNames().size()))
        ImageEffects::applyBlend (blended, *pooled, blendModeIndex, 1.0f);

    blendedImage = blended;
}

juce::Image ImageComponent::getImage() const
{
    juce::Image shown;

    if (blendModeIndex != 0)
        shown = blendedImage;
    else if (const auto* pooled = image.get().getData())
        shown = *pooled;

    if (shown.isNull())
    {
        // Drawn scaled over the component: a layout beyond any screen gets a
        // capped image, not one of gigabytes.
        const auto w = checkedInt (getScriptObjectProperty (ImageApi::widthId), 1, 1, std::numeric_limits<int>::max());
        const auto h = checkedInt (getScriptObjectProperty (ImageApi::heightId), 1, 1, std::numeric_limits<int>::max());
        const auto scale = DrawActions::getImageScale (w, h);
        shown = juce::Image (juce::Image::ARGB, juce::jmax (1, (int) (w * scale)), juce::jmax (1, (int) (h * scale)), true);
    }

    return shown;
}

} // namespace ScriptingApi
} // namespace taiv
