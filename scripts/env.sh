# Shared by the build scripts: where builds go and how ccache is set up.
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="${TAIV_JOBS:-$(nproc)}"

# One cache for every build folder of this checkout.
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/taiv-ccache}"
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-10G}"
# Files built with a precompiled header are cached only with these.
export CCACHE_SLOPPINESS="pch_defines,time_macros,include_file_mtime,include_file_ctime"

# configure_and_build <dir> <type> [cmake options]; with build_target set, only
# that target (and what it needs) is built.
configure_and_build() {
    local dir="$1" type="$2"; shift 2
    cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" "$@" >/dev/null
    cmake --build "$dir" --parallel "$jobs" ${build_target:+--target "$build_target"}
}
