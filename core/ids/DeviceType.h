#pragma once

#include <juce_core/juce_core.h>

namespace taiv
{

/** The kinds of device an interface can be laid out for; this program is always Desktop. */
enum DeviceType
{
    NotGiven = -1, ///< counts as Desktop
    Desktop = 0,
    iPad,
    iPadAUv3,
    iPhone,
    iPhoneAUv3
};

/** "Desktop" for -1 and 0, the device's name for 1 to 4, empty for anything else. */
juce::String getDeviceTypeName (int deviceType);

} // namespace taiv
