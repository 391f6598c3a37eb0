/*
 * Turns an icon name into a path by finding its position in a fixed name list and loading the
 * drawing stored under that position. The drawings are made once, on the first request, and kept
 * as serialised path data; each request then builds a fresh path from them. The order of the names
 * and the case numbers of the drawing switch must match, since the index is their only link.
 */
#include "widgets/ChainBarPathFactory.h"

#include "widgets/markdown/MarkdownLink.h"

#include <cmath>

namespace taiv
{
namespace
{

/** Our own icon drawings on a 100 x 100 grid; stored as path data so the
    factory hands out the same bytes every time. */
juce::MemoryBlock makeIconData (int index)
{
    juce::Path p;
    p.setUsingNonZeroWinding (true);
    const auto pi = juce::MathConstants<float>::pi;

    switch (index)
    {
        case 0: // midi: a DIN socket
            p.addEllipse (0, 0, 100, 100);
            for (int i = 0; i < 5; ++i)
            {
                // The circles sit on a radius of 32, 45 degrees apart, and the 6 taken off turns a
                // centre into the corner of a 12 wide ellipse. For i = 2 the angle is pi: centre
                // (18, 50), corner (12, 44).
                const auto a = pi * (0.75f + 0.25f * (float) i);
                p.addEllipse (50 + 32 * std::cos (a) - 6, 50 + 32 * std::sin (a) - 6, 12, 12);
            }
            break;
        case 1: p.addTriangle (0, 100, 100, 100, 100, 0); break;                                  // gain
        case 2: p.addStar ({ 50, 50 }, 3, 20, 50); break;                                          // pitch
        case 3: p.addRoundedRectangle (0, 20, 100, 60, 15); p.addEllipse (30, 35, 40, 30); break; // fx
        case 4: p.addRectangle (0, 0, 15, 100); p.addTriangle (25, 20, 25, 80, 90, 50); break;   // sample-start
        case 5: p.addTriangle (0, 100, 50, 0, 50, 100); p.addTriangle (50, 0, 100, 100, 50, 100); break; // group-fade
        case 6: p.addRectangle (0, 30, 30, 40); p.addTriangle (30, 30, 80, 0, 80, 100); break;   // speaker
        case 7: for (int i = 0; i < 3; ++i) p.addRectangle (0, 35.0f * (float) i, 100, 25); break; // master-effects
        case 8: p.addRoundedRectangle (10, 0, 80, 100, 10); p.addRectangle (25, 20, 50, 8); p.addRectangle (25, 45, 40, 8); break; // script
        case 9: for (int i = 0; i < 4; ++i) p.addEllipse (25.0f * (float) i, 35, 25, 30); break; // polyphonic-effects
        case 10: p.addTriangle (0, 0, 0, 100, 100, 50); break;                                    // voice-start-modulator
        case 11: // time-variant-modulator: a sine band
            p.startNewSubPath (0, 50);
            for (int x = 0; x <= 100; x += 5)
                p.lineTo ((float) x, 50 - 40 * std::sin ((float) x / 100.0f * 2 * pi));
            // Walks back from right to left, 10 units lower, so the outline closes as a band and
            // does not cross itself; at x = 25 it spans y 10 to 20.
            for (int x = 100; x >= 0; x -= 5)
                p.lineTo ((float) x, 60 - 40 * std::sin ((float) x / 100.0f * 2 * pi));
            p.closeSubPath();
            break;
        case 12: // envelope: attack, decay, sustain, release
            p.startNewSubPath (0, 100);
            p.lineTo (20, 0);
            p.lineTo (40, 40);
            p.lineTo (75, 40);
            p.lineTo (100, 100);
            p.closeSubPath();
            break;
        default: break;
    }

    juce::MemoryOutputStream out;
    p.writePathToStream (out);
    return out.getMemoryBlock();
}

} // namespace

const juce::StringArray& ChainBarPathFactory::getIconNames()
{
    // A new name needs a case of the same index in makeIconData; without one it gets an empty
    // path.
    static const juce::StringArray names { "midi", "gain", "pitch", "fx", "sample-start", "group-fade", "speaker",
                                           "master-effects", "script", "polyphonic-effects", "voice-start-modulator",
                                           "time-variant-modulator", "envelope" };
    return names;
}

juce::Path ChainBarPathFactory::createPath (const juce::String& name) const
{
    static const auto data = []
    {
        juce::Array<juce::MemoryBlock> blocks;

        for (int i = 0; i < getIconNames().size(); ++i)
            blocks.add (makeIconData (i));

        return blocks;
    }();

    const auto key = DocLink::Helpers::toUrlSlug (name);
    juce::Path p;
    p.setUsingNonZeroWinding (true);

    for (int i = 0; i < getIconNames().size(); ++i)
    {
        const auto& iconName = getIconNames()[i];
        // Runs for the whole list, match or not, so the known names are complete after one
        // request; stopping the loop at a hit would leave the later names out.
        knownNames.addIfNotAlreadyThere (iconName);

        if (key == iconName)
            p.loadPathFromData (data.getReference (i).getData(), data.getReference (i).getSize());
    }

    return p;
}

} // namespace taiv
