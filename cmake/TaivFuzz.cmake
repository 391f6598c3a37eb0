# TAIV_FUZZ=ON builds the libFuzzer targets under fuzz/: every target of the
# engine gets clang's coverage instrumentation and the address and
# undefined-behaviour sanitizers, so a fault anywhere below a reader is found.
option(TAIV_FUZZ "Build the libFuzzer targets (clang only)" OFF)

if(TAIV_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "TAIV_FUZZ needs clang (-DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang)")
    endif()

    if(NOT TAIV_SANITIZE STREQUAL "")
        message(FATAL_ERROR "TAIV_FUZZ brings its own sanitizers: leave TAIV_SANITIZE empty")
    endif()

    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                        -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()
