/*
 * Keeps one process-wide creator function in an atomic pointer: setCreator swaps it, and
 * createForBuild loads it once, so the null test and the call see the same function.
 */
#include "modules/CompiledNetworkFactory.h"

#include <atomic>

namespace taiv
{

namespace
{
std::atomic<CompiledNetworkFactory::Creator>& installedNetworkFactoryCreator()
{
    static std::atomic<CompiledNetworkFactory::Creator> c { nullptr };
    return c;
}
} // namespace

std::unique_ptr<CompiledNetworkFactory> CompiledNetworkFactory::createForBuild()
{
    if (auto c = installedNetworkFactoryCreator().load())
        return c();

    // The product compiles no networks into itself.
    return nullptr;
}

void CompiledNetworkFactory::setCreator (Creator c) noexcept
{
    installedNetworkFactoryCreator().store (c);
}

} // namespace taiv
