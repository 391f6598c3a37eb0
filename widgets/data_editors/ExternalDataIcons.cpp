/*
 * Draws the icons of the complex data types as vector paths and finds them by name. Each icon
 * function builds its shape inside a shared 24-unit square and turns lines into outlines, so that
 * the result is one path to be filled. The order of getNames ties the parts together: createPath
 * switches on a name's position there, and getList offers the same names.
 */
#include "widgets/data_editors/ExternalDataIcons.h"

#include <cmath>

namespace snex
{

namespace
{
/** The frame every icon shares: a 24-unit square, so icons scale alike. */
void addFrame (juce::Path& p)
{
    // Two sub-paths without lines paint nothing but stretch the path's bounds to cover 0 to 24 on
    // both axes. Without them, icons fitted by their bounds would come out at different scales.
    p.startNewSubPath (0.0f, 0.0f);
    p.startNewSubPath (24.0f, 24.0f);
}

juce::Path strokeOf (const juce::Path& line, float width)
{
    juce::Path s;
    juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded).createStrokedPath (s, line);
    return s;
}

/** A curve through three points in a box. */
juce::Path tableIcon()
{
    juce::Path line;
    line.startNewSubPath (2.0f, 21.0f);
    line.quadraticTo (6.0f, 4.0f, 12.0f, 10.0f);
    line.quadraticTo (18.0f, 16.0f, 22.0f, 3.0f);

    auto p = strokeOf (line, 2.0f);
    p.addEllipse (10.0f, 8.0f, 4.0f, 4.0f);
    addFrame (p);
    return p;
}

/** Five bars of different heights. */
juce::Path sliderPackIcon()
{
    juce::Path p;
    const float heights[] = { 10.0f, 18.0f, 6.0f, 14.0f, 20.0f };

    // Bars stand on y = 22 at a pitch of 4.6, leaving gaps of 1.2; the last runs from 19.4 to
    // 22.8, inside the frame.
    for (int i = 0; i < 5; ++i)
        p.addRectangle (1.0f + (float) i * 4.6f, 22.0f - heights[i], 3.4f, heights[i]);

    addFrame (p);
    return p;
}

/** A waveform whose swing fades out. */
juce::Path audioFileIcon()
{
    juce::Path line;
    line.startNewSubPath (1.0f, 12.0f);

    for (int i = 0; i <= 44; ++i)
    {
        const float x = 1.0f + (float) i * 0.5f;
        // The swing shrinks from 10 units at the start to about 0.83 at i = 44, where x reaches
        // 23.
        const float amp = 10.0f * (1.0f - (float) i / 48.0f);
        line.lineTo (x, 12.0f - amp * std::sin ((float) i * 0.7f));
    }

    auto p = strokeOf (line, 1.5f);
    addFrame (p);
    return p;
}

/** A low-pass response: flat, a small peak, then falling away. */
juce::Path filterIcon()
{
    juce::Path line;
    line.startNewSubPath (1.0f, 10.0f);
    line.lineTo (10.0f, 10.0f);
    line.quadraticTo (14.0f, 4.0f, 16.0f, 12.0f);
    line.lineTo (22.0f, 22.0f);

    auto p = strokeOf (line, 2.0f);
    p.addRectangle (1.0f, 22.0f, 22.0f, 1.0f);
    addFrame (p);
    return p;
}

/** A screen with a trace on it. */
juce::Path displayBufferIcon()
{
    juce::Path screen;
    screen.addRoundedRectangle (1.0f, 3.0f, 22.0f, 16.0f, 2.0f);
    auto p = strokeOf (screen, 1.5f);

    juce::Path trace;
    trace.startNewSubPath (4.0f, 13.0f);
    trace.lineTo (8.0f, 7.0f);
    trace.lineTo (12.0f, 14.0f);
    trace.lineTo (16.0f, 9.0f);
    trace.lineTo (20.0f, 11.0f);
    p.addPath (strokeOf (trace, 1.5f));
    p.addRectangle (8.0f, 20.5f, 8.0f, 2.0f);
    addFrame (p);
    return p;
}
} // namespace

const juce::StringArray& ExternalDataFactory::getNames()
{
    static const juce::StringArray names { "table", "sliderpack", "audiofile", "filter", "displaybuffer" };
    return names;
}

juce::Path ExternalDataFactory::createPath (const juce::String& name) const
{
    // The match is case-sensitive, and an unknown name gives -1, which lands in default. The case
    // numbers are positions in getNames, so a new order there needs the same change here.
    switch (getNames().indexOf (name, false))
    {
        case 0:  return tableIcon();
        case 1:  return sliderPackIcon();
        case 2:  return audioFileIcon();
        case 3:  return filterIcon();
        case 4:  return displayBufferIcon();
        default: return {};
    }
}

std::vector<taiv::PathFactory::Description> ExternalDataFactory::getList() const
{
    std::vector<Description> list;

    for (auto& n : getNames())
        list.push_back ({ n, n });

    return list;
}

} // namespace snex
