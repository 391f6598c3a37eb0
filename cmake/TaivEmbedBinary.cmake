# Script mode (cmake -P): writes OUTPUT, a C++ source that defines the bytes of
# INPUT as `const unsigned char NAME[]` and their count as `NAMESize`, in
# namespace NAMESPACE. Used for the data that the plug-in carries built in.

file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hexLength)
math(EXPR byteCount "${hexLength} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){24})" "\\1\n    " bytes "${bytes}")

file(WRITE "${OUTPUT}.tmp"
"// Generated from ${INPUT} at build time; do not edit.
#include <cstddef>

namespace ${NAMESPACE}
{
extern const unsigned char ${NAME}[];
extern const std::size_t ${NAME}Size;

const unsigned char ${NAME}[] = {
    ${bytes}
};
const std::size_t ${NAME}Size = ${byteCount};
}
")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
