// Script path data from outside: the path byte stream (as bytes and as base-64
// text) and the path text form, imported as scripts and markdown do, then
// stroked and replayed as the Graphics object would draw them.
#include "fuzz/FuzzTarget.h"

#include "core/util/Utf8.h"
#include "scripting/graphics/PathObject.h"
#include "scripting/graphics/ScriptedDrawActions.h"

// Named after the target: the replay program compiles all targets together.
namespace fuzz_path_data
{
void drawAndStroke (taiv::ScriptingObjects::PathObject& p)
{
    juce::ignoreUnused (p.getPath().toString(), p.getBounds (2.0), p.getDebugValue());

    // Fitted into a small image, filled and stroked as the recorded actions do.
    auto fitted = p.getPath();

    if (taiv::ScriptedDrawActions::mapPathOntoArea (fitted, { 1.0f, 1.0f, 30.0f, 30.0f }))
    {
        juce::Image image (juce::Image::ARGB, 32, 32, true);
        juce::Graphics g (image);
        taiv::ScriptedDrawActions::fillPath (fitted).perform (g);
        taiv::ScriptedDrawActions::drawPath (fitted, juce::PathStrokeType (1.5f)).perform (g);
    }

    juce::ignoreUnused (p.createStrokedPath (1.0, juce::Array<juce::var> { 2.0, 1.0 }));
}

int run (const uint8_t* data, size_t size)
{
    taiv::fuzz::initialiseJuce();
    taiv::ScriptingObjects::PathObject::Ptr p = new taiv::ScriptingObjects::PathObject (nullptr);

    juce::Array<juce::var> bytes;

    for (size_t i = 0; i < size; ++i)
        bytes.add ((int) data[i]);

    taiv::ApiHelpers::loadPathFromData (p->getPath(), bytes);
    drawAndStroke (*p);

    juce::String text;

    if (taiv::utf8::toString (data, size, text))
    {
        taiv::ApiHelpers::loadPathFromData (p->getPath(), text);
        drawAndStroke (*p);

        p->fromString (text);
        drawAndStroke (*p);
    }

    return 0;
}

void writeSeeds (const taiv::fuzz::SeedSink& sink)
{
    juce::Path shape;
    shape.startNewSubPath (1, 2);
    shape.lineTo (30, 40);
    shape.quadraticTo (5, 5, 10, 50);
    shape.cubicTo (0, 0, 20, 20, 5, 10);
    shape.closeSubPath();
    shape.addEllipse (3, 3, 8, 8);

    juce::MemoryOutputStream stream;
    shape.writePathToStream (stream);
    sink ("path_bytes", stream.getMemoryBlock());

    const auto base64 = stream.getMemoryBlock().toBase64Encoding();
    sink ("path_base64", juce::MemoryBlock (base64.toRawUTF8(), base64.getNumBytesAsUTF8()));

    const auto textForm = shape.toString();
    sink ("path_text", juce::MemoryBlock (textForm.toRawUTF8(), textForm.getNumBytesAsUTF8()));

    // Numbers that are no coordinates, and a forged base-64 byte count.
    juce::MemoryOutputStream odd;
    odd.writeByte ('m');
    odd.writeFloat (std::numeric_limits<float>::quiet_NaN());
    odd.writeFloat (std::numeric_limits<float>::infinity());
    odd.writeByte ('l');
    odd.writeFloat (1.0e30f);
    odd.writeFloat (-1.0e30f);
    sink ("path_not_finite", odd.getMemoryBlock());

    const juce::String forged ("-1.AAAAAAAA");
    sink ("path_forged_count", juce::MemoryBlock (forged.toRawUTF8(), forged.getNumBytesAsUTF8()));

    const juce::String hugeText ("m 1e38 -1e38 l nan inf q 1 2 3");
    sink ("path_text_extremes", juce::MemoryBlock (hugeText.toRawUTF8(), hugeText.getNumBytesAsUTF8()));
}

TAIV_FUZZ_TARGET ("path_data", run, writeSeeds)
} // namespace fuzz_path_data
