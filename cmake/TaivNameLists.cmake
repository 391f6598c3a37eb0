# taiv_require_known_names(<what> NAMES <name>... KNOWN <name>...): a list that
# picks programs, layers or targets by name (for a label, say) names only ones
# that exist; a name that is none of them stops the configure, as it would
# otherwise pick nothing without a word.
function(taiv_require_known_names what)
    cmake_parse_arguments(ARG "" "" "NAMES;KNOWN" ${ARGN})
    set(unknown "")
    foreach(name IN LISTS ARG_NAMES)
        if(NOT name IN_LIST ARG_KNOWN)
            list(APPEND unknown "${name}")
        endif()
    endforeach()
    if(unknown)
        list(JOIN unknown ", " names)
        message(FATAL_ERROR "${what} names what does not exist: ${names}")
    endif()
endfunction()
