// Pool files (images, audio, sample maps, MIDI) as a project or an expansion
// ships them: the stream restored from memory and every listed entry opened.
#include "fuzz/FuzzTarget.h"

#include "pools/PoolBase.h"

namespace
{
int run (const uint8_t* data, size_t size)
{
    taiv::fuzz::initialiseJuce();
    taiv::PoolBase::DataProvider::readPoolStream (data, size);
    return 0;
}

// The pools' writer needs a pool with loaded items; until a seed is made with
// it, the fuzzer starts from the checked-in corpus alone.
void writeSeeds (const taiv::fuzz::SeedSink&) {}
} // namespace

TAIV_FUZZ_TARGET ("pool_stream", run, writeSeeds)
