#pragma once

/** Where a function's code goes. A block's code should sit on as few pages as
    possible: after every host call the translation and cache state may be gone,
    so each extra page touched per block costs a walk. Paths that a block only
    takes on a change of settings or in another configuration are kept out of
    line, so the code a steady block runs stays dense.

    TAIV_COLD: rarely taken at all (a mode switch, a warning); compiled for size
    and placed with the other unlikely code.
    TAIV_OUT_OF_LINE: taken steadily in some configurations but not in the common
    one; kept at full speed, only moved out of its caller. */
#if defined (__GNUC__) || defined (__clang__)
 #define TAIV_COLD __attribute__ ((cold, noinline))
 #define TAIV_OUT_OF_LINE __attribute__ ((noinline))
#else
 #define TAIV_COLD
 #define TAIV_OUT_OF_LINE
#endif
