# The engine's interface faces (Oxygen Bold and Regular) are carried inside the
# plug-in. They are taken at build time from Debian's fonts-oxygen, which the
# setup script installs, and turned into sources by TaivEmbedBinary.cmake.

find_file(TAIV_OXYGEN_BOLD Oxygen-Sans-Bold.ttf
    PATHS /usr/share/fonts/truetype/oxygen NO_DEFAULT_PATH REQUIRED)
find_file(TAIV_OXYGEN_REGULAR Oxygen-Sans.ttf
    PATHS /usr/share/fonts/truetype/oxygen NO_DEFAULT_PATH REQUIRED)

set(_taiv_font_dir "${CMAKE_BINARY_DIR}/generated/fonts")

function(_taiv_embed_font input name)
    set(output "${_taiv_font_dir}/${name}.cpp")
    add_custom_command(
        OUTPUT "${output}"
        COMMAND ${CMAKE_COMMAND} -E make_directory "${_taiv_font_dir}"
        COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${output}
                -DNAME=${name} -DNAMESPACE=taiv::EmbeddedFonts
                -P "${CMAKE_SOURCE_DIR}/cmake/TaivEmbedBinary.cmake"
        DEPENDS "${input}" "${CMAKE_SOURCE_DIR}/cmake/TaivEmbedBinary.cmake"
        COMMENT "Embedding ${name}"
        VERBATIM)
    target_sources(${TAIV_LAYER_TARGET_core} PRIVATE "${output}")
endfunction()

_taiv_embed_font("${TAIV_OXYGEN_BOLD}" oxygenBold)
_taiv_embed_font("${TAIV_OXYGEN_REGULAR}" oxygenRegular)
