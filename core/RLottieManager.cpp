#include "core/RLottieManager.h"

#include "core/util/ImageFileHeader.h"
#include "core/util/JsonParser.h"
#include "core/util/Utf8.h"

#include <juce_graphics/juce_graphics.h>

#include <rlottie.h>

namespace taiv
{

namespace
{
/** The PNG, as a data address, of an embedded picture read through the
    checked decode: the Lottie library reads it back to the same pixels, which
    it decodes with a reader of its own that trusts any size a file claims.
    Empty, with the reason, for a picture that is no such image or would take
    more than the pixels left. */
juce::String checkedPicture (const juce::String& picture, juce::int64& pixelsLeft, juce::String& error)
{
    // The library reads what follows the first comma as base 64, whatever the type before it says.
    juce::MemoryOutputStream bytes;

    if (! juce::Base64::convertFromBase64 (bytes, picture.fromFirstOccurrenceOf (",", false, false)))
    {
        error = "is no base-64 data";
        return {};
    }

    const auto pastThePixelsLeft = [&error] (juce::int64 width, juce::int64 height)
    {
        error = "is an image of " + juce::String (width) + " x " + juce::String (height) + " pixels, more than the animation's images have left of the "
                + juce::String (RLottieManager::maxImagePixels) + " they may have together";
        return juce::String();
    };

    // What the header claims is checked before the decode takes room for it.
    juce::MemoryInputStream in (bytes.getData(), bytes.getDataSize(), false);
    imageFile::Header header;

    if (imageFile::readHeader (in, header).wasOk() && (juce::int64) header.width * header.height > pixelsLeft)
        return pastThePixelsLeft (header.width, header.height);

    const auto image = imageFile::decode (bytes.getData(), bytes.getDataSize(), error);

    if (! image.isValid())
        return {};

    const auto pixels = (juce::int64) image.getWidth() * image.getHeight();

    if (pixels > pixelsLeft)
        return pastThePixelsLeft (image.getWidth(), image.getHeight());

    pixelsLeft -= pixels;
    juce::MemoryOutputStream png;

    if (! juce::PNGImageFormat().writeImageToStream (image, png))
    {
        error = "could not be written again";
        return {};
    }

    return "data:image/png;base64," + juce::Base64::toBase64 (png.getData(), png.getDataSize());
}

/** Every embedded picture of an image asset is the checked one, or none. The
    library decodes the picture "p" of an asset whose "e" is a number other
    than 0 when it is a data address; it reads no file, as it is given no
    folder. */
void checkImages (const juce::var& animation)
{
    const auto* assets = animation["assets"].getArray();

    if (assets == nullptr)
        return;

    auto pixelsLeft = RLottieManager::maxImagePixels;

    for (const auto& asset : *assets)
    {
        auto* o = asset.getDynamicObject();

        if (o == nullptr)
            continue;

        const auto embedded = o->getProperty ("e");
        const auto picture = o->getProperty ("p");

        if (! (embedded.isInt() || embedded.isInt64()) || (juce::int64) embedded == 0 || ! picture.isString()
            || ! picture.toString().startsWith ("data:"))
            continue;

        juce::String error;
        const auto checked = checkedPicture (picture.toString(), pixelsLeft, error);

        if (checked.isEmpty())
            juce::Logger::writeToLog ("The image " + o->getProperty ("id").toString().quoted() + " of an animation is left out: its picture " + error);

        // An embedded picture that is no data address loads nothing.
        o->setProperty ("p", checked);
    }
}
} // namespace

std::unique_ptr<rlottie::Animation> RLottieManager::createAnimation (const juce::String& json, const juce::String& cacheKey) const
{
    if (json.isEmpty())
        return nullptr;

    // The library reads the text written again from what was checked, so
    // that no name given twice and no text it reads otherwise brings back a
    // picture that was not.
    juce::var animation;
    juce::String checked;

    if (utf8::parseJson (json, animation).failed() || ! animation.isObject())
        return nullptr;

    checkImages (animation);

    if (json::write (animation, checked, true, 15).failed())
        return nullptr;

    // An empty key turns the renderer's cache off: edited data is never
    // served from an older parse.
    return rlottie::Animation::loadFromData (checked.toStdString(), cacheKey.toStdString(), "", cacheKey.isNotEmpty());
}

TaivRLottieManager::TaivRLottieManager (MainControllerBase* mc)
    : ControlledObject (mc)
{
}

} // namespace taiv
