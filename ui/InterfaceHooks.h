#pragma once

namespace taiv
{

/** Hands the layers below the makers that live in the interface: the JSON
    view of a debugger entry, the routing viewer of the routing manager's
    debugger popup, the JSON editor that widgets open and the controller's
    project documentation holder. Idempotent; the root tile and
    the content component call it when they are made, so the interface is
    wired whenever it shows. */
void registerInterfaceHooks();

} // namespace taiv
