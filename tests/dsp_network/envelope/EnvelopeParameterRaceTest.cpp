// Every parameter of every node of the "envelope" family set from another thread
// while the node's network renders. Under the thread sanitizer this shows
// that no parameter change writes what a block reads meanwhile.
#include "tests/dsp_network/support/ParameterRace.h"

TEST (EnvelopeParameterRace, EveryParameterSetFromAnotherThreadWhileRendering)
{
    scriptnode::test::raceEveryNodeOfFamily ("envelope");
}
