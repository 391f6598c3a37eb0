#include "widgets/keyboard/MPEKeyboard.h"

namespace taiv
{

MPEKeyboard::MPEKeyboard (MainControllerBase* mc)
    : controller (mc)
{
    setColour (bgColour, juce::Colour (0xff333333));
    setColour (keyOnColour, juce::Colours::white);
    setColour (dragColour, juce::Colour (0xff90ffb1));
    setColour (waveColour, juce::Colour (0x80ffffff));
}

int MPEKeyboard::takeNextChannel()
{
    const auto c = nextChannelToUse;
    nextChannelToUse = c >= channelRange.getEnd() ? channelRange.getStart() : c + 1;
    return c;
}

} // namespace taiv
