# Every build-system target defined in a directory and its subdirectories, for
# settings that apply project-wide once all targets exist.
function(taiv_collect_targets dir out)
    get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
    get_property(children DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)

    foreach(child IN LISTS children)
        taiv_collect_targets("${child}" child_targets)
        list(APPEND targets ${child_targets})
    endforeach()

    set(${out} ${targets} PARENT_SCOPE)
endfunction()
