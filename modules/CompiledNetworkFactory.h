#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace scriptnode
{
class OpaqueNode;
}

namespace taiv
{

/** The networks a build compiled into the program, by id: the hosts of compiled
    networks ask it for the list and let it set up (and tear down) the
    type-erased node of one. This plug-in compiles none, so its hook gives no
    factory. Used on the thread that changes a host's network. */
class CompiledNetworkFactory
{
public:
    virtual ~CompiledNetworkFactory() = default;

    virtual int getNumNodes() const = 0;
    virtual juce::String getId (int index) const = 0;

    /** Sets up a fresh node for the network at that index, in its per-voice form
        when asked; false when that fails. */
    virtual bool initOpaqueNode (scriptnode::OpaqueNode& node, int index, bool polyphonic) = 0;

    /** Called for every node this factory set up, before the host deletes it. */
    virtual void deinitOpaqueNode (scriptnode::OpaqueNode& node) = 0;

    using Creator = std::unique_ptr<CompiledNetworkFactory> (*)();

    /** The build's factory, asked once by every host it constructs; none here.
        A creator installed with setCreator (tests) takes its place. */
    static std::unique_ptr<CompiledNetworkFactory> createForBuild();

    /** Installs the function that createForBuild calls (null for the build's own). */
    static void setCreator (Creator c) noexcept;
};

} // namespace taiv
