#pragma once

namespace taiv
{

/** Gives the expansions what only this layer can do for them: the root
    chain's exported state (the default a full-instrument project comes back
    to) and the writer of preset files (for presets unpacked from a package).
    Idempotent; every controller calls it when it is built. */
void registerExpansionHooks();

} // namespace taiv
