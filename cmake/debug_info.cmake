# inetsource_split_debug_info(TARGET): in an optimised build the binary keeps no debug
# information and no symbols beyond what it exports; its debug information goes to a
# file beside it (TARGET_FILE.debug) that a .gnu_debuglink section names, where
# debuggers look for it. Sanitizer and debug builds keep everything in the binary.
find_program(INETSOURCE_OBJCOPY NAMES ${CMAKE_OBJCOPY} objcopy REQUIRED)

function(inetsource_split_debug_info target)
  if(INETSOURCE_SANITIZE OR NOT CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
    return()
  endif()
  set(binary $<TARGET_FILE:${target}>)
  # The compilers' .comment (their version strings) goes with the symbols on Linux.
  set(strip_comment "")
  if(NOT WIN32)
    set(strip_comment --remove-section=.comment)
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${INETSOURCE_OBJCOPY} --only-keep-debug ${binary} ${binary}.debug
    COMMAND ${INETSOURCE_OBJCOPY} --strip-unneeded --remove-section=.gnu_debuglink ${strip_comment}
            --add-gnu-debuglink=${binary}.debug ${binary}
    WORKING_DIRECTORY $<TARGET_FILE_DIR:${target}>
    COMMENT "Keeping the debug information of ${target} in $<TARGET_FILE_NAME:${target}>.debug"
    VERBATIM)
  set_property(TARGET ${target} APPEND PROPERTY ADDITIONAL_CLEAN_FILES ${binary}.debug)
endfunction()
