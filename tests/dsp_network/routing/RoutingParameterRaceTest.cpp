// Every parameter of every node of the "routing" family set from another thread
// while the node's network renders. Under the thread sanitizer this shows
// that no parameter change writes what a block reads meanwhile.
#include "tests/dsp_network/support/ParameterRace.h"

TEST (RoutingParameterRace, EveryParameterSetFromAnotherThreadWhileRendering)
{
    scriptnode::test::raceEveryNodeOfFamily ("routing");
}
