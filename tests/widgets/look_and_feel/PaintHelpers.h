#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace taiv::test
{

/** Paints a component (off the desktop) with its children into a clear image. */
inline juce::Image paintComponent (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, c.getWidth()), juce::jmax (1, c.getHeight()), true);
    juce::Graphics g (image);
    c.paintEntireComponent (g, false);
    return image;
}

/** Runs a drawing call into a clear image of this size. */
inline juce::Image paintInto (int w, int h, const std::function<void (juce::Graphics&)>& draw)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Graphics g (image);
    draw (g);
    return image;
}

/** Whether two colours differ by at most `tolerance` in every channel. */
inline bool closeTo (juce::Colour a, juce::Colour b, int tolerance = 2)
{
    return std::abs ((int) a.getAlpha() - (int) b.getAlpha()) <= tolerance
           && std::abs ((int) a.getRed() - (int) b.getRed()) <= tolerance
           && std::abs ((int) a.getGreen() - (int) b.getGreen()) <= tolerance
           && std::abs ((int) a.getBlue() - (int) b.getBlue()) <= tolerance;
}

/** Whether every pixel of the area is (close to) this colour. */
inline bool areaIs (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 2)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (! closeTo (image.getPixelAt (x, y), colour, tolerance))
                return false;

    return true;
}

/** Whether any pixel of the area has a non-zero alpha. */
inline bool anyPainted (const juce::Image& image, juce::Rectangle<int> area)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt (x, y).getAlpha() != 0)
                return true;

    return false;
}

inline bool sameImages (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;

    return true;
}

/** The first descendant of that type, depth first. */
template <typename T>
T* findBelow (juce::Component& c)
{
    for (auto* child : c.getChildren())
    {
        if (auto* t = dynamic_cast<T*> (child))
            return t;

        if (auto* t = findBelow<T> (*child))
            return t;
    }

    return nullptr;
}

/** A property row that holds nothing. */
struct BlankPropertyComponent : public juce::PropertyComponent
{
    BlankPropertyComponent() : juce::PropertyComponent ("Row", 30) {}
    void refresh() override {}
};

} // namespace taiv::test
