# The zstd dictionaries that the plug-in carries are trained at build time by
# a small host program from sample data it makes itself, so that they are
# reproducible and need no binary files in the repository.

add_executable(taiv_zstd_dictionary_trainer
    "${CMAKE_SOURCE_DIR}/tools/zstd_dictionaries/DictionaryTrainer.cpp")
# It runs while the codec library builds, so it cannot link the shared engine.
if(TAIV_SHARED_ENGINE)
    target_link_libraries(taiv_zstd_dictionary_trainer PRIVATE taiv_build_flags_static PkgConfig::TAIV_ZSTD)
else()
    target_link_libraries(taiv_zstd_dictionary_trainer PRIVATE taiv_build_flags PkgConfig::TAIV_ZSTD)
endif()
target_compile_options(taiv_zstd_dictionary_trainer PRIVATE ${TAIV_WARNINGS})

set(TAIV_ZSTD_DICTIONARY_DIR "${CMAKE_BINARY_DIR}/generated/zstd")
set(_taiv_dictionary_source "${TAIV_ZSTD_DICTIONARY_DIR}/ZstdDictionaryData.cpp")

add_custom_command(
    OUTPUT "${_taiv_dictionary_source}"
    COMMAND taiv_zstd_dictionary_trainer "${TAIV_ZSTD_DICTIONARY_DIR}"
    DEPENDS taiv_zstd_dictionary_trainer
    COMMENT "Training the zstd dictionaries"
    VERBATIM)

target_sources(${TAIV_LAYER_TARGET_codec} PRIVATE "${_taiv_dictionary_source}")
