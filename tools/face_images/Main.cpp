// Draws the product's images into a folder the packer reads.
//
//   taiv_face_images <font file> <output folder>

#include "core/platform/SystemNames.h"
#include "tools/face_images/FaceImages.h"

#include <juce_events/juce_events.h>

#include <iostream>

namespace
{
int drawImages (int argc, char* argv[])
{
    if (argc != 3)
    {
        std::cerr << "usage: taiv_face_images <font file> <output folder>\n";
        return 2;
    }

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    auto face = taiv::face::loadTypeface (cwd.getChildFile (taiv::platform::textOfSystemName (argv[1])));

    if (face == nullptr)
    {
        std::cerr << "taiv_face_images: no font in " << argv[1] << "\n";
        return 1;
    }

    const auto result = taiv::face::writeImages (cwd.getChildFile (taiv::platform::textOfSystemName (argv[2])), face);

    if (result.failed())
    {
        std::cerr << "taiv_face_images: " << result.getErrorMessage() << "\n";
        return 1;
    }

    return 0;
}
} // namespace

int main (int argc, char* argv[])
{
    // Font caches are singletons that go with the initialiser.
    juce::ScopedJuceInitialiser_GUI juce;
    return drawImages (argc, argv);
}
