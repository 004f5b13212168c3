# inetsource_version_resource(TARGET FILE_NAME NAME DESCRIPTION TEXT TYPE DLL|APP): a
# VERSIONINFO resource for a Windows binary, from the project's one version number,
# compiled by the cross toolchain's windres. Nothing on other platforms.
set(INETSOURCE_PRODUCT_NAME "inetsource")
set(INETSOURCE_COMPANY "The inetsource developers")
set(INETSOURCE_COPYRIGHT "Copyright (c) 2026 The inetsource developers. MIT licence.")

function(inetsource_version_resource target)
  if(NOT WIN32)
    return()
  endif()
  cmake_parse_arguments(V "" "FILE_NAME;DESCRIPTION;TYPE" "" ${ARGN})
  set(INETSOURCE_RC_FILE_NAME ${V_FILE_NAME})
  get_filename_component(INETSOURCE_RC_INTERNAL_NAME ${V_FILE_NAME} NAME_WE)
  set(INETSOURCE_RC_DESCRIPTION ${V_DESCRIPTION})
  set(INETSOURCE_RC_FILE_TYPE VFT_${V_TYPE})
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()
