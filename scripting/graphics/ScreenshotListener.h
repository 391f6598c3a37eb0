#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

namespace taiv
{

/** Takes part in interface screenshots and hears of visual-guide changes. The
    Content keeps weak references to its listeners: the content component that
    shows the interface and every shader object. Every operation has an empty
    default; the Content calls them on the thread of the script callback. */
class ScreenshotListener
{
public:
    /** The pixels of one shader area in physical pixels, top row first; shared by
        the shader's draw action and the shader object. */
    struct CachedImageBuffer : public juce::ReferenceCountedObject
    {
        using Ptr = juce::ReferenceCountedObjectPtr<CachedImageBuffer>;

        CachedImageBuffer (int width, int height) : data (juce::Image::ARGB, juce::jmax (1, width), juce::jmax (1, height), true) {}

        juce::Image data;
    };

    virtual ~ScreenshotListener() { masterReference.clear(); }

    /** Writes a screenshot of the area to the file. */
    virtual void makeScreenshot (const juce::File& target, juce::Rectangle<float> area)
    {
        juce::ignoreUnused (target, area);
    }

    virtual void prepareScreenshot() {}

    /** Waits until ready; the milliseconds waited. */
    virtual int blockWhileWaiting() { return 0; }

    virtual void visualGuidesChanged() {}

    /** Set while the content component paints the interface into a screenshot
        image: shader actions then draw their captured pixels instead. */
    static std::atomic<bool>& screenshotPaintInProgress() noexcept
    {
        static std::atomic<bool> flag { false };
        return flag;
    }

    /** Raises the process-wide flag for its lifetime. */
    struct ScopedScreenshotPaint
    {
        ScopedScreenshotPaint() { screenshotPaintInProgress() = true; }
        ~ScopedScreenshotPaint() { screenshotPaintInProgress() = false; }
    };

    JUCE_DECLARE_WEAK_REFERENCEABLE (ScreenshotListener)
};

} // namespace taiv
