#pragma once

#include <cstdint>

/** A private interface between the plug-in and the headless host: the editor
    drawn off-screen as PNG, without a display. It is laid out as a VST3
    COM interface (the three methods of FUnknown first, no destructor in the
    table), so a host asks the plug-in's component for it with queryInterface
    and needs none of the engine's headers. */
namespace taiv::snapshot
{

/** The first three slots of every VST3 interface. */
struct UnknownInterface
{
    virtual int32_t queryInterface (const char* iid, void** object) = 0;
    virtual uint32_t addRef() = 0;
    virtual uint32_t release() = 0;
};

struct EditorSnapshotInterface : public UnknownInterface
{
    using WriteFunction = void (*) (void* context, const void* data, int64_t numBytes);

    /** Opens the editor at that zoom, waits until its scripts have painted,
        hands the PNG bytes to write and closes the editor. Call from any thread
        but the plug-in's message thread. Returns resultOk or resultFailed. */
    virtual int32_t renderEditorSnapshot (float zoom, void* context, WriteFunction write) = 0;
};

inline constexpr int32_t resultOk = 0;       // kResultOk
inline constexpr int32_t resultFailed = 1;   // kResultFalse
inline constexpr int32_t noInterface = -1;   // kNoInterface

/** The interface's id, as the sixteen bytes of a VST3 TUID. */
inline constexpr char interfaceId[16] = { 't', 'a', 'i', 'v', '-', 'e', 'd', 'i',
                                          't', 'o', 'r', '-', 'p', 'n', 'g', '1' };

inline bool isInterfaceId (const char* iid) noexcept
{
    for (int i = 0; i < 16; ++i)
        if (iid[i] != interfaceId[i])
            return false;

    return true;
}

} // namespace taiv::snapshot
