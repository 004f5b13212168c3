# What `cmake --install` lays out, with paths relative to the prefix so that the tree
# works wherever it lands. Each file belongs to a component, which the .deb makes a
# package of (packaging.cmake); the zip takes them all.
#
# Linux (prefix /usr for the .debs):
#   runtime (inetsource):
#     bin/inetsrc                         RUNPATH $ORIGIN/../lib/inetsource
#     lib/inetsource/libinetsource.so     the filter library (a COM server, found by path)
#     lib/inetsource/libplatform.so       its platform runtime, private to the package
#     share/man/man1/inetsrc.1.gz, share/doc/inetsource/ (copyright, changelog)
#   dev (inetsource-dev):
#     include/inetsource/                 the SDK header, its IDL and the platform headers
#     lib/cmake/inetsource/               inetsource-config.cmake, its version, the targets
#     lib/<arch>/pkgconfig/inetsource.pc
#     share/doc/inetsource-dev/           docs, examples, copyright, changelog
#   demo (inetsource-demo):
#     lib/inetsource/demo/libinetsrc_demo.so   the demo's module (libmicrohttpd, libvorbisfile)
#     share/doc/inetsource-demo/          copyright, changelog
# Windows (the .zip; a 32-bit and a 64-bit build install into the same tree):
#   x86/ or x64/                        inetsource.dll, inetsrc.exe of that width
#   include/inetsource/, docs/ (with inetsrc.txt, the manual page as text), examples/,
#   LICENSE, README.txt
set(INETSOURCE_SDK_HEADERS ${PROJECT_SOURCE_DIR}/include/inetsource/inetsource.h
                           ${PROJECT_SOURCE_DIR}/include/inetsource/inetsource.idl)
file(GLOB INETSOURCE_DOCS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md)
file(GLOB INETSOURCE_EXAMPLES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/examples/*.cpp
                                                ${PROJECT_SOURCE_DIR}/examples/*.md)

install(TARGETS inetsource_sdk EXPORT inetsource-targets COMPONENT dev)
install(EXPORT inetsource-targets NAMESPACE inetsource:: DESTINATION ${INETSOURCE_CMAKE_DIR} COMPONENT dev)
install(FILES ${PROJECT_SOURCE_DIR}/cmake/inetsource-config.cmake DESTINATION ${INETSOURCE_CMAKE_DIR}
        COMPONENT dev)
install(FILES ${INETSOURCE_SDK_HEADERS} DESTINATION include/inetsource COMPONENT dev)

if(WIN32)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(arch_dir x64)
  else()
    set(arch_dir x86)
  endif()
  install(PROGRAMS $<TARGET_FILE:inetsource> $<TARGET_FILE:inetsrc> DESTINATION ${arch_dir})
  install(FILES ${INETSOURCE_DOCS} DESTINATION docs)
  install(FILES ${INETSOURCE_EXAMPLES} DESTINATION examples)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION .)

  # For a reader on Windows, with CRLF line ends: a README at the top and the manual page
  # as plain text (docs/inetsrc.txt), rendered from docs/inetsrc.1 at build time.
  configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/README.txt.in ${PROJECT_BINARY_DIR}/README.txt @ONLY
                 NEWLINE_STYLE CRLF)
  install(FILES ${PROJECT_BINARY_DIR}/README.txt DESTINATION .)
  find_program(INETSOURCE_GROFF groff REQUIRED)
  set(man_text ${PROJECT_BINARY_DIR}/inetsrc.txt)
  add_custom_command(OUTPUT ${man_text}
    COMMAND ${INETSOURCE_GROFF} -man -Tascii -P-cbou -rHY=0 ${PROJECT_SOURCE_DIR}/docs/inetsrc.1 > ${man_text}.lf
    COMMAND ${CMAKE_COMMAND} -DIN=${man_text}.lf -DOUT=${man_text} -P ${PROJECT_SOURCE_DIR}/cmake/windows/crlf_text.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/docs/inetsrc.1 ${PROJECT_SOURCE_DIR}/cmake/windows/crlf_text.cmake VERBATIM)
  add_custom_target(inetsrc_man_text ALL DEPENDS ${man_text})
  install(FILES ${man_text} DESTINATION docs)
else()
  set(private_dir lib/inetsource)
  # Shared libraries are not programs: Debian ships them 0644.
  set(library_permissions OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  set_target_properties(inetsrc PROPERTIES INSTALL_RPATH "$ORIGIN/../${private_dir}")
  set_target_properties(inetsource platform_runtime PROPERTIES INSTALL_RPATH "$ORIGIN")
  install(TARGETS inetsrc RUNTIME DESTINATION bin COMPONENT runtime)
  install(TARGETS inetsource platform_runtime LIBRARY DESTINATION ${private_dir} NAMELINK_SKIP
          PERMISSIONS ${library_permissions} COMPONENT runtime)
  # The demo's module, which inetsrc looks for in ../lib/inetsource/demo/: a package of
  # its own, so that its libraries are needed only where the demo is wanted. A folder of
  # its own too: CPack gives a package with a library right below lib/inetsource/
  # maintainer scripts that run ldconfig, which has nothing to do in a private folder.
  set_target_properties(inetsrc_demo PROPERTIES INSTALL_RPATH "$ORIGIN/..")
  install(TARGETS inetsrc_demo LIBRARY DESTINATION ${private_dir}/demo PERMISSIONS ${library_permissions}
          COMPONENT demo)
  # The SDK header includes "platform/com.h" beside itself on Linux; the platform headers
  # include each other from include/inetsource, which the exported target adds.
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/platform/include/platform DESTINATION include/inetsource
          COMPONENT dev FILES_MATCHING PATTERN "*.h")
  target_include_directories(inetsource_sdk INTERFACE $<INSTALL_INTERFACE:include/inetsource>)
  # find_package(inetsource 1.0): any 1.x.
  include(CMakePackageConfigHelpers)
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/inetsource-config-version.cmake
                                   COMPATIBILITY SameMajorVersion)
  install(FILES ${PROJECT_BINARY_DIR}/inetsource-config-version.cmake DESTINATION ${INETSOURCE_CMAKE_DIR}
          COMPONENT dev)
  # pkg-config --cflags --libs inetsource. The runtime is private to its folder, so a
  # host finds it there through its run path.
  set(pkgconfig_dir lib/pkgconfig)
  if(CMAKE_LIBRARY_ARCHITECTURE)
    set(pkgconfig_dir lib/${CMAKE_LIBRARY_ARCHITECTURE}/pkgconfig)
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/cmake/inetsource.pc.in ${PROJECT_BINARY_DIR}/inetsource.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/inetsource.pc DESTINATION ${pkgconfig_dir} COMPONENT dev)

  # The manual page, compressed as Debian ships them.
  find_program(INETSOURCE_GZIP gzip REQUIRED)
  set(man_page ${PROJECT_BINARY_DIR}/inetsrc.1.gz)
  add_custom_command(OUTPUT ${man_page}
    COMMAND ${INETSOURCE_GZIP} -9n -c ${PROJECT_SOURCE_DIR}/docs/inetsrc.1 > ${man_page}
    DEPENDS ${PROJECT_SOURCE_DIR}/docs/inetsrc.1 VERBATIM)
  add_custom_target(inetsrc_man_page ALL DEPENDS ${man_page})
  install(FILES ${man_page} DESTINATION share/man/man1 COMPONENT runtime)
  # bash completion of the commands and options, found by bash-completion by the command's name.
  install(FILES ${PROJECT_SOURCE_DIR}/host/inetsrc-completion.bash DESTINATION share/bash-completion/completions
          RENAME inetsrc COMPONENT runtime)

  # Debian's changelog of the packages, compressed the same way.
  set(changelog ${PROJECT_BINARY_DIR}/changelog.Debian)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in ${changelog} @ONLY)
  add_custom_command(OUTPUT ${changelog}.gz
    COMMAND ${INETSOURCE_GZIP} -9n -c ${changelog} > ${changelog}.gz
    DEPENDS ${changelog} VERBATIM)
  add_custom_target(inetsource_changelog ALL DEPENDS ${changelog}.gz)

  # Each package has its folder of documentation, with the copyright and changelog.
  foreach(pair runtime:inetsource dev:inetsource-dev demo:inetsource-demo)
    string(REPLACE ":" ";" pair ${pair})
    list(GET pair 0 component)
    list(GET pair 1 package)
    install(FILES ${changelog}.gz DESTINATION share/doc/${package} COMPONENT ${component})
    install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright DESTINATION share/doc/${package}
            COMPONENT ${component})
  endforeach()
  install(FILES ${INETSOURCE_DOCS} DESTINATION share/doc/inetsource-dev COMPONENT dev)
  install(FILES ${INETSOURCE_EXAMPLES} DESTINATION share/doc/inetsource-dev/examples COMPONENT dev)
endif()
