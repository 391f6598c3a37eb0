/*
 * Gives three ring buffer displays their fixed colours and builds one by class index. The paint
 * methods here draw the frame or background first, then leave the data to the base class.
 */
#include "widgets/data_editors/AnalyserDisplays.h"

namespace scriptnode::analyse::ui
{

juce::Colour getAnalyserColour (int colourId)
{
    switch (colourId)
    {
        case taiv::RingBufferComponentBase::bgColour: return juce::Colour (0xff333333);
        case taiv::RingBufferComponentBase::fillColour: return juce::Colour (0xb2ffffff);
        case taiv::RingBufferComponentBase::lineColour: return juce::Colour (0xffffffff);
        default: return juce::Colour (0x00000000);
    }
}

double simple_fft_display::getDisplaySampleRate() const
{
    // Read from the buffer at each call, so a changed rate needs no notice here.
    return rb != nullptr ? rb->getSamplerate() : 44100.0;
}

void simple_fft_display::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (0xff717171));
    g.drawRect (getLocalBounds(), 1);
    paintSpectrum (g);
}

void simple_gon_display::paint (juce::Graphics& g)
{
    getRingBufferLookAndFeel().drawRingBufferBackground (g, *this, getLocalBounds().toFloat());
    paintGoniometer (g);
}

juce::Component* createAnalyserDisplay (int classIndex)
{
    switch (classIndex)
    {
        case simple_fft_display::ClassIndex: return new simple_fft_display();
        case simple_osc_display::ClassIndex: return new simple_osc_display();
        case simple_gon_display::ClassIndex: return new simple_gon_display();
        // An unknown index allocates nothing, so the caller has to test for null.
        default: return nullptr;
    }
}

} // namespace scriptnode::analyse::ui
