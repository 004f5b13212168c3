# find_package(inetsource): the SDK header as the INTERFACE target inetsource::sdk.
include(${CMAKE_CURRENT_LIST_DIR}/inetsource-targets.cmake)
