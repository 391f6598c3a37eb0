/*
 * Turns a device number into its name with one switch; since a plain int comes in, numbers without
 * an enumerator reach the default branch.
 */
#include "core/ids/DeviceType.h"

namespace taiv
{

juce::String getDeviceTypeName (int deviceType)
{
    switch (deviceType)
    {
        case NotGiven:
        case Desktop:    return "Desktop";
        case iPad:       return "iPad";
        case iPadAUv3:   return "iPadAUv3";
        case iPhone:     return "iPhone";
        case iPhoneAUv3: return "iPhoneAUv3";
        default:         return {};
    }
}

} // namespace taiv
