#include "core/platform/Platform.h"

#include "core/ProductInfo.h"

#include <mutex>

#if JUCE_LINUX || JUCE_MAC
 #include <sys/resource.h>
#endif

namespace taiv::platform
{

namespace
{
std::mutex revealLock;

std::function<void (const juce::File&)>& revealFunction()
{
    static std::function<void (const juce::File&)> f;
    return f;
}

juce::String readFirstLine (const juce::File& f)
{
    return f.existsAsFile() ? f.loadFileAsString().upToFirstOccurrenceOf ("\n", false, false).trim()
                            : juce::String();
}
} // namespace

juce::File getUserApplicationDataFolder()
{
    auto folder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);

   #if JUCE_MAC
    folder = folder.getChildFile ("Application Support");
   #endif

    return folder;
}

juce::File getProductDataFolder()
{
    auto folder = getUserApplicationDataFolder()
                      .getChildFile (ProductInfo::companyName)
                      .getChildFile (ProductInfo::productName);

    if (! folder.isDirectory())
        folder.createDirectory();

    return folder;
}

std::int64_t chooseOpenFileSoftLimit (std::int64_t currentSoft, std::int64_t hard)
{
    constexpr std::int64_t wanted = 200000;
    const auto ceiling = hard < 0 ? wanted : juce::jmin (wanted, hard);
    return juce::jmax (currentSoft, ceiling);
}

bool raiseOpenFileLimit()
{
   #if JUCE_LINUX || JUCE_MAC
    rlimit limits {};

    if (getrlimit (RLIMIT_NOFILE, &limits) != 0)
        return false;

    const auto hard = limits.rlim_max == RLIM_INFINITY ? std::int64_t (-1) : (std::int64_t) limits.rlim_max;
    const auto soft = limits.rlim_cur == RLIM_INFINITY ? std::numeric_limits<std::int64_t>::max()
                                                       : (std::int64_t) limits.rlim_cur;
    const auto newSoft = chooseOpenFileSoftLimit (soft, hard);

    if (newSoft == soft)
        return true;

    limits.rlim_cur = (rlim_t) newSoft;
    return setrlimit (RLIMIT_NOFILE, &limits) == 0;
   #else
    return true;
   #endif
}

juce::String getOperatingSystemDescription()
{
    juce::String name = juce::SystemStats::getOperatingSystemName();

   #if JUCE_LINUX
    juce::StringArray lines;
    lines.addLines (juce::File ("/etc/os-release").loadFileAsString());

    for (auto& line : lines)
    {
        if (line.startsWith ("PRETTY_NAME="))
        {
            name << " (" << line.fromFirstOccurrenceOf ("=", false, false).unquoted() << ")";
            break;
        }
    }
   #endif

    return name + (juce::SystemStats::isOperatingSystem64Bit() ? " 64bit" : " 32bit");
}

juce::String getDeviceModelName()
{
   #if JUCE_LINUX
    return readFirstLine (juce::File ("/sys/devices/virtual/dmi/id/product_name"));
   #else
    return juce::SystemStats::getDeviceDescription();
   #endif
}

bool isSandboxed()
{
    // macOS gives every sandboxed process this variable; elsewhere it is never set.
    return juce::SystemStats::getEnvironmentVariable ("APP_SANDBOX_CONTAINER_ID", {}).isNotEmpty();
}

void revealInFileBrowser (const juce::File& file)
{
    std::function<void (const juce::File&)> f;

    {
        std::lock_guard<std::mutex> sl (revealLock);
        f = revealFunction();
    }

    if (f)
        f (file);
    else if (file.exists())
        file.revealToUser();
    else
        file.getParentDirectory().startAsProcess();
}

void setRevealFunction (std::function<void (const juce::File&)> newFunction)
{
    std::lock_guard<std::mutex> sl (revealLock);
    revealFunction() = std::move (newFunction);
}

juce::String getMonospaceFontName()
{
   #if JUCE_MAC
    return "Menlo";
   #else
    // Installed by the setup script (fonts-dejavu-core); Menlo itself derives from it.
    return "DejaVu Sans Mono";
   #endif
}

} // namespace taiv::platform
