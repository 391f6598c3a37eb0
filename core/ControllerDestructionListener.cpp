/*
 * Pairs each controller with its listeners in one process-wide list, so a dying controller can
 * reach them without keeping pointers of its own. A constructor adds the entry; an early
 * unregister, the destructor or the notification takes it out, whichever comes first. A null
 * controller field marks a listener that is not listed, and one lock guards the list.
 */
#include "core/ControllerDestructionListener.h"

#include <mutex>
#include <vector>

namespace taiv
{

namespace
{
struct Registry
{
    // Recursive: a hook may destroy another listener, which unregisters.
    std::recursive_mutex lock;
    std::vector<std::pair<MainControllerBase*, ControllerDestructionListener*>> entries;
};

Registry& registry()
{
    static Registry r;
    return r;
}
} // namespace

ControllerDestructionListener::ControllerDestructionListener (MainControllerBase* mc) : controller (mc)
{
    if (controller == nullptr)
        return;

    auto& r = registry();
    const std::lock_guard<std::recursive_mutex> sl (r.lock);
    r.entries.emplace_back (controller, this);
}

ControllerDestructionListener::~ControllerDestructionListener()
{
    // Only a fallback: the derived part is already gone here, and so is its hook. After an early
    // unregister the null controller makes this call do nothing.
    unregisterFromController();
}

void ControllerDestructionListener::unregisterFromController()
{
    auto& r = registry();
    const std::lock_guard<std::recursive_mutex> sl (r.lock);

    if (controller == nullptr)
        return;

    for (auto it = r.entries.begin(); it != r.entries.end(); ++it)
    {
        if (it->second == this)
        {
            r.entries.erase (it);
            break;
        }
    }

    controller = nullptr;
}

void ControllerDestructionListener::notifyControllerDestroyed (MainControllerBase* mc)
{
    auto& r = registry();
    const std::lock_guard<std::recursive_mutex> sl (r.lock);

    // One at a time under the lock, so a listener being destroyed elsewhere
    // waits for its hook to finish instead of racing it.
    for (;;)
    {
        ControllerDestructionListener* next = nullptr;

        for (auto it = r.entries.begin(); it != r.entries.end(); ++it)
        {
            if (it->first == mc)
            {
                next = it->second;
                // Erased before the hook runs, and each round searches from the front again,
                // because a hook may add or remove entries and so invalidate an iterator.
                r.entries.erase (it);
                break;
            }
        }

        if (next == nullptr)
            return;

        next->controller = nullptr;
        next->controllerIsBeingDestroyed();
    }
}

int ControllerDestructionListener::getNumListeners (MainControllerBase* mc)
{
    auto& r = registry();
    const std::lock_guard<std::recursive_mutex> sl (r.lock);
    int n = 0;

    for (auto& e : r.entries)
        n += e.first == mc ? 1 : 0;

    return n;
}

} // namespace taiv
