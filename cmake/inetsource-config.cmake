# find_package(inetsource 1.0): the SDK as the target inetsource::sdk, the header (C and
# C++) and, on Linux, the platform headers beside it and the platform's COM and media
# runtime that a host links. inetsource::inetsource_sdk is the same under its old name.
include(${CMAKE_CURRENT_LIST_DIR}/inetsource-targets.cmake)
if(NOT TARGET inetsource::inetsource_sdk)
  add_library(inetsource::inetsource_sdk INTERFACE IMPORTED)
  set_target_properties(inetsource::inetsource_sdk PROPERTIES INTERFACE_LINK_LIBRARIES inetsource::sdk)
endif()
