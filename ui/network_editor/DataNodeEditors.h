#pragma once

namespace scriptnode
{

/** Registers the slot editors of the nodes that hold a data object (tables,
    slider packs, audio files, filter curves and analyser buffers); called by
    registerNodeEditors(). */
void registerDataNodeEditors();

} // namespace scriptnode
