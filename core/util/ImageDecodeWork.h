#pragma once

#include <algorithm>
#include <cstdint>

/** The work of a JPEG decode, which its pixels bound only once its scans are
    bounded: libjpeg goes over every block of the components a scan holds,
    however few bytes the scan takes (an empty scan of an 8192 x 8192 image is
    70 bytes), so a small file of many scans took minutes. JUCE's JPEG reader
    (its fixed copy) counts each step libjpeg tells it of here and stops the
    decode past maxJpegScans. Header-only, for that copy too; a count of each
    thread's own. */
namespace taiv::imageFile
{

/** The most scans of a JPEG image that are read: a progressive image of an
    encoder has about ten (libjpeg's own progression six for grey, ten for
    colour), a sequential one at most one a component. */
constexpr int maxJpegScans = 100;

/** What the JPEG decodes on a thread did: the most scans one began, the steps
    libjpeg told of (a row of blocks of a scan read, a scan begun, a row of
    pixels made: each as long as the image is wide), and whether one stopped
    at maxJpegScans. */
struct JpegWork
{
    int scans = 0;
    std::int64_t steps = 0;
    bool stoppedAtScans = false;
};

/** This thread's count; imageFile::decode starts it again for each image. */
inline JpegWork& jpegWork() noexcept
{
    static thread_local JpegWork work;
    return work;
}

/** A step of a decode that has begun scansBegun scans: false where the decode
    stops, past maxJpegScans. */
inline bool jpegStep (int scansBegun) noexcept
{
    auto& work = jpegWork();
    ++work.steps;
    work.scans = std::max (work.scans, scansBegun);

    if (scansBegun <= maxJpegScans)
        return true;

    work.stoppedAtScans = true;
    return false;
}

} // namespace taiv::imageFile
