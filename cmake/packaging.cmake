# CPack: a .deb on Linux, a .zip on Windows. The Windows zip holds both widths: the
# 64-bit build packs the install tree of a 32-bit build too when
# INETSOURCE_PACKAGE_WIN32_BUILD names one (scripts/package sets it); that build also
# makes the setup program of both widths (target `installer`).
set(CPACK_PACKAGE_NAME inetsource)
set(CPACK_PACKAGE_VENDOR "The inetsource developers")
set(CPACK_PACKAGE_CONTACT "The inetsource developers <inetsource@example.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Internet source filter for DirectShow-style filter graphs")
set(CPACK_PACKAGE_DESCRIPTION
    "A media source filter, packaged as a COM in-process server, that fetches a URL with one HTTP GET and \
pushes the body downstream unparsed, with the command-line host inetsrc and the SDK header for hosts.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES OFF)  # the binaries are stripped at build time; their debug files stay in the build

if(WIN32)
  set(INETSOURCE_PACKAGE_WIN32_BUILD "" CACHE PATH
      "A configured and built 32-bit Windows build tree whose install tree joins this one in the zip")
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME inetsource-${PROJECT_VERSION}-windows)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};ALL;/")
  if(INETSOURCE_PACKAGE_WIN32_BUILD)
    list(PREPEND CPACK_INSTALL_CMAKE_PROJECTS "${INETSOURCE_PACKAGE_WIN32_BUILD};${PROJECT_NAME};ALL;/")
  endif()

  # The setup program (`cmake --build . --target installer`, into packages/ beside the
  # zip): the install trees of both widths staged in one folder, the installer's file
  # lists made from it, and makensis (Debian's nsis) run on cmake/windows/installer.nsi.
  find_program(INETSOURCE_MAKENSIS makensis)
  if(INETSOURCE_MAKENSIS AND INETSOURCE_PACKAGE_WIN32_BUILD)
    set(installer_dir ${PROJECT_BINARY_DIR}/installer)
    set(installer_stage ${installer_dir}/stage)
    add_custom_target(installer
      COMMAND ${CMAKE_COMMAND} -E rm -rf ${installer_stage}
      COMMAND ${CMAKE_COMMAND} --install ${INETSOURCE_PACKAGE_WIN32_BUILD} --prefix ${installer_stage}
      COMMAND ${CMAKE_COMMAND} --install ${PROJECT_BINARY_DIR} --prefix ${installer_stage}
      COMMAND ${CMAKE_COMMAND} -DSTAGE=${installer_stage} -DOUT=${installer_dir}
              -P ${PROJECT_SOURCE_DIR}/cmake/windows/installer_files.cmake
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CPACK_PACKAGE_DIRECTORY}
      COMMAND ${INETSOURCE_MAKENSIS} -V2 -DVERSION=${PROJECT_VERSION} -DLISTS=${installer_dir}
              -DLICENSE=${PROJECT_SOURCE_DIR}/LICENSE
              -DOUTFILE=${CPACK_PACKAGE_DIRECTORY}/inetsource-${PROJECT_VERSION}-setup.exe
              ${PROJECT_SOURCE_DIR}/cmake/windows/installer.nsi
      VERBATIM)
    add_dependencies(installer inetsource inetsrc inetsrc_man_text)
  endif()
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
  set(CPACK_DEBIAN_PACKAGE_SECTION video)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The Debian packages of the libraries it links (libcurl, SQLite, libstdc++, ...), found by
  # dpkg-shlibdeps; the platform runtime is the package's own, beside the filter library.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
endif()

include(CPack)
