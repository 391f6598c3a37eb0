#pragma once

#include "data/VariantBuffer.h"

namespace taiv
{

/** Makes every buffer answer the script methods of `Buffer` (normalise,
    detectPitch, ...). Idempotent. */
bool registerBufferScriptMethods();

// Whatever includes the script side of buffers has the methods installed
// before its first buffer is made.
inline const bool bufferScriptMethodsRegistered = registerBufferScriptMethods();

} // namespace taiv
