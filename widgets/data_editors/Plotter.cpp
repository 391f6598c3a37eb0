/*
 * Pulls queued values into a circular buffer on a timer, averages them into a filled path and
 * paints that path with range labels and a value box at the mouse. The path is read from the write
 * position on, so the oldest sample sits at the left edge. Stopping the timer is what freezes the
 * plot, as no values are popped until it runs again. The display mode lives in the queue and is
 * read anew for each mapping and paint.
 */
#include "widgets/data_editors/Plotter.h"

#include "core/ids/Typefaces.h"
#include "widgets/look_and_feel/PopupLookAndFeel.h"

#include <cmath>

namespace taiv
{

Plotter::Plotter()
    : font (Typefaces::getMonospaceFont (14.0f)), displayBuffer (1, 44100)
{
    setName ("Plotter");
    setColour (backgroundColour, juce::Colours::transparentBlack);
    setColour (pathColour1, juce::Colour (0x88ffffff));
    setColour (pathColour2, juce::Colour (0x44ffffff));
    setColour (textColour, juce::Colours::white);
    // A new AudioBuffer holds undefined samples, which the first path would show.
    displayBuffer.clear();
    valueToText = [] (float v) { return juce::String (v, 2); };
    setSize (380, 200);
    startTimer (30);
}

Plotter::~Plotter()
{
    stopTimer();
}

// Mode 1 is logarithmic: 0.5 maps to 0, 1 to 0.5 and 2 to 1. Mode 2 moves -1..1 to 0..1. log2 of a
// negative value is NaN, which passes through jlimit, so the finite check has to follow the clamp;
// log2 (0) is minus infinity and clamps to 0.
float Plotter::mapValue (float v) const noexcept
{
    switch (queue->getDisplayMode())
    {
        case 1: v = (std::log2 (v) + 1.0f) * 0.5f; break;
        case 2: v = (v + 1.0f) * 0.5f; break;
        default: break;
    }

    v = juce::jlimit (0.0f, 1.0f, v);
    return (std::isfinite (v) && std::fpclassify (v) != FP_SUBNORMAL) ? v : 0.0f;
}

void Plotter::timerCallback()
{
    float incoming[PlotterQueue::capacity];
    const int n = queue->pop (incoming, PlotterQueue::capacity);
    const int length = displayBuffer.getNumSamples();

    if (length > 0 && n > 0)
    {
        auto* d = displayBuffer.getWritePointer (0);

        for (int i = 0; i < n; ++i)
        {
            d[writePosition] = incoming[i];
            writePosition = (writePosition + 1) % length;
        }

        displayBuffer.setNotClear();
    }

    rebuildPath();
    repaint();
}

void Plotter::rebuildPath()
{
    path.clear();

    const int w = getWidth();
    const auto h = (float) getHeight();
    const int length = displayBuffer.getNumSamples();

    if (w <= 0 || length <= 0)
        return;

    const auto* d = displayBuffer.getReadPointer (0);
    const auto samplesPerPixel = (double) length / (double) w;
    path.startNewSubPath (0.0f, h);

    for (int x = 0; x < w; x += 2)
    {
        // At width 380 and 44100 samples, each step of two pixels averages 232 samples. A window
        // that reaches the end of the buffer is cut short there, not wrapped, so the read stays
        // inside the array.
        const int start = (juce::roundToInt (samplesPerPixel * x) + writePosition) % length;
        const int n = juce::jmin (juce::roundToInt (samplesPerPixel * 2.0), length - start);

        float sum = 0.0f;

        for (int i = 0; i < n; ++i)
            sum += d[start + i];

        const auto value = mapValue (n > 0 ? sum / (float) n : 0.0f);
        path.lineTo ((float) x, h - value * h);
    }

    // Back to the baseline, so that the closed shape fills the area under the curve.
    path.lineTo ((float) w, h);
    path.closeSubPath();
}

void Plotter::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();
    const int mode = queue->getDisplayMode();

    if (! findColour (backgroundColour).isTransparent())
        g.fillAll (findColour (backgroundColour));

    g.setColour (findColour (textColour));
    g.setFont (font);
    g.drawText (getTextForValue (1.0f), getLocalBounds(), juce::Justification::topRight, true);
    g.drawText (getTextForValue (mode != 0 ? -1.0f : 0.0f), getLocalBounds(), juce::Justification::bottomRight, true);

    if (mode != 0)
        g.fillRect (0, h / 2, w, 1);

    if (! path.isEmpty())
    {
        g.setGradientFill (juce::ColourGradient (findColour (pathColour1), 0.0f, 0.0f, findColour (pathColour2), 0.0f,
                                                 (float) h, false));
        g.fillPath (path);
    }

    // The origin stands for no mouse; mouseExit() sets it.
    if (! mousePosition.isOrigin() && h > 0)
    {
        const auto y = (float) mousePosition.y;
        // At height 200 and y 50 this gives 0.5 with a mode set and 0.75 in mode 0.
        const auto value = mode != 0 ? 1.0f - 2.0f * y / (float) h : 1.0f - y / (float) h;
        const auto text = getTextForValue (value);
        const int boxW = (int) std::ceil (font.getStringWidthFloat (text)) + 20;
        const int boxH = (int) font.getHeight() + 4;
        const int boxX = juce::jlimit (0, juce::jmax (0, w - boxW), mousePosition.x - boxW / 2);
        // The box sits 10 pixels above the mouse and moves to the top edge when there is no room.
        const int boxY = (mousePosition.y - boxH < 10) ? 0 : juce::jmin (h - boxH, mousePosition.y - boxH - 10);
        const juce::Rectangle<int> box (boxX, boxY, boxW, boxH);

        g.setColour (findColour (pathColour1));
        g.fillRect (box);
        g.setColour (findColour (textColour));
        g.drawText (text, box, juce::Justification::centred);
    }
}

void Plotter::mouseMove (const juce::MouseEvent& e)
{
    if (! hold)
    {
        mousePosition = e.getPosition();
        repaint();
    }
}

void Plotter::mouseExit (const juce::MouseEvent&)
{
    if (! hold)
    {
        mousePosition = {};
        repaint();
    }
}

juce::PopupMenu Plotter::createMenu() const
{
    juce::PopupMenu m;
    m.addItem (Freeze, "Freeze", true, ! isTimerRunning());
    m.addItem (OneSecond, "1 Second", true, getDisplayLength() == 44100);
    m.addItem (TwoSeconds, "2 Second", true, getDisplayLength() == 88200);
    m.addItem (FourSeconds, "4 Second", true, getDisplayLength() == 176400);
    return m;
}

void Plotter::performMenuItem (int id)
{
    if (id == Freeze)
    {
        if (isTimerRunning())
            stopTimer();
        else
            startTimer (30);

        return;
    }

    // The ids double as seconds, so 4 gives 176400, the length createMenu() ticks; changing an id
    // changes the length.
    if (id == OneSecond || id == TwoSeconds || id == FourSeconds)
        setDisplayLength (id * 44100);
}

void Plotter::setDisplayLength (int numSamples)
{
    // Reset along with the size: a position from a longer buffer could lie past the end of a
    // shorter one.
    writePosition = 0;
    displayBuffer.setSize (1, juce::jmax (1, numSamples));
    displayBuffer.clear();
    rebuildPath();
    repaint();
}

void Plotter::mouseDown (const juce::MouseEvent& e)
{
    // Any click but a right one pins or releases the value box; the plot itself goes on scrolling.
    if (! e.mods.isRightButtonDown())
    {
        hold = ! hold;
        return;
    }

    // Shown asynchronously; the choice is applied only while the plotter exists.
    auto menu = createMenu();
    menu.setLookAndFeel (&menuLookAndFeel);

    juce::Component::SafePointer<Plotter> safeThis (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this), [safeThis] (int result)
    {
        if (auto* p = safeThis.getComponent(); p != nullptr && result != 0)
            p->performMenuItem (result);
    });
}

} // namespace taiv
