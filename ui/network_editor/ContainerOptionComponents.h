#pragma once

namespace scriptnode
{

/** Lets containers build the macro toolbar and the clone strip for the network
    editor (the container layer cannot make them itself). Message thread; the
    editor calls it before asking a container for its option component. */
void installContainerOptionComponents();

} // namespace scriptnode
