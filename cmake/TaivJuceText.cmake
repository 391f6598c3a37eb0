# Reading JUCE's files for the fixes made at configure time, and checking that
# each fix still meets the text it was written for. JUCE_MODULES_DIR names
# the modules folder.

# The text of a file of JUCE's modules in text_var when it holds the fault's
# text, else empty. Configuring runs again when the file changes.
function(_taiv_read_juce_file path fault text_var)
    set(file "${JUCE_MODULES_DIR}/${path}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${file}")
    file(READ "${file}" text)
    string(FIND "${text}" "${fault}" at)

    if(at EQUAL -1)
        set(text "")
    endif()

    set(${text_var} "${text}" PARENT_SCOPE)
endfunction()

# Stops the configure where a file of JUCE's holds neither a fault's text nor
# the text of its fixed form: a fix whose text JUCE spells otherwise now
# would otherwise vanish without a word.
function(_taiv_require_juce_text path fault fixed what)
    set(file "${JUCE_MODULES_DIR}/${path}")
    file(READ "${file}" text)
    string(FIND "${text}" "${fault}" at_fault)
    string(FIND "${text}" "${fixed}" at_fixed)

    if(at_fault EQUAL -1 AND at_fixed EQUAL -1)
        message(FATAL_ERROR "JUCE's ${path} holds neither the fault its fix expects (${what}) "
            "nor the fixed text: the fix must be made again")
    endif()
endfunction()

# In the text in text_var, the fault's text replaced by the fixed one; a text
# that holds neither stops the configure.
function(_taiv_replace_juce_text text_var fault fixed what)
    string(FIND "${${text_var}}" "${fault}" at_fault)
    string(FIND "${${text_var}}" "${fixed}" at_fixed)

    if(at_fault EQUAL -1 AND at_fixed EQUAL -1)
        message(FATAL_ERROR "JUCE's text holds neither the fault its fix expects (${what}) nor the fixed text: "
            "the fix must be made again")
    endif()

    string(REPLACE "${fault}" "${fixed}" replaced "${${text_var}}")
    set(${text_var} "${replaced}" PARENT_SCOPE)
endfunction()

# Written only when it changes, so that configuring again rebuilds nothing.
function(_taiv_write_if_changed file text)
    file(WRITE "${file}.new" "${text}")
    file(COPY_FILE "${file}.new" "${file}" ONLY_IF_DIFFERENT)
    file(REMOVE "${file}.new")
endfunction()
