# What `cmake --install` lays out, with paths relative to the prefix so that the tree
# works wherever it lands.
#
# Linux (prefix /usr for the .deb):
#   bin/inetsrc                         RUNPATH $ORIGIN/../lib/inetsource
#   lib/inetsource/libinetsource.so     the filter library (a COM server, found by path)
#   lib/inetsource/libplatform.so       its platform runtime, private to the package
#   include/inetsource/                 the SDK header, its IDL and the platform headers
#   share/man/man1/inetsrc.1.gz, share/doc/inetsource/ (docs, example, copyright, changelog)
# Windows (the .zip; a 32-bit and a 64-bit build install into the same tree):
#   x86/ or x64/                        inetsource.dll, inetsrc.exe of that width
#   include/inetsource/, docs/ (with inetsrc.txt, the manual page as text), examples/,
#   LICENSE, README.txt
set(INETSOURCE_SDK_HEADERS ${PROJECT_SOURCE_DIR}/include/inetsource/inetsource.h
                           ${PROJECT_SOURCE_DIR}/include/inetsource/inetsource.idl)
file(GLOB INETSOURCE_DOCS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md)
file(GLOB INETSOURCE_EXAMPLES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/examples/*.cpp
                                                ${PROJECT_SOURCE_DIR}/examples/*.md)

install(TARGETS inetsource_sdk EXPORT inetsource-targets)
install(EXPORT inetsource-targets NAMESPACE inetsource:: DESTINATION ${INETSOURCE_CMAKE_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/cmake/inetsource-config.cmake DESTINATION ${INETSOURCE_CMAKE_DIR})
install(FILES ${INETSOURCE_SDK_HEADERS} DESTINATION include/inetsource)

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
  set_target_properties(inetsrc PROPERTIES INSTALL_RPATH "$ORIGIN/../${private_dir}")
  set_target_properties(inetsource platform_runtime PROPERTIES INSTALL_RPATH "$ORIGIN")
  install(TARGETS inetsrc RUNTIME DESTINATION bin)
  install(TARGETS inetsource platform_runtime LIBRARY DESTINATION ${private_dir} NAMELINK_SKIP)
  # The demo's module, which inetsrc looks for in ../lib/inetsource/.
  set_target_properties(inetsrc_demo PROPERTIES INSTALL_RPATH "$ORIGIN")
  install(TARGETS inetsrc_demo LIBRARY DESTINATION ${private_dir})
  # The SDK header includes "platform/com.h" beside itself on Linux; the platform headers
  # include each other from include/inetsource, which the exported target adds.
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/platform/include/platform DESTINATION include/inetsource
          FILES_MATCHING PATTERN "*.h")
  target_include_directories(inetsource_sdk INTERFACE $<INSTALL_INTERFACE:include/inetsource>)

  # The manual page, compressed as Debian ships them.
  find_program(INETSOURCE_GZIP gzip REQUIRED)
  set(man_page ${PROJECT_BINARY_DIR}/inetsrc.1.gz)
  add_custom_command(OUTPUT ${man_page}
    COMMAND ${INETSOURCE_GZIP} -9n -c ${PROJECT_SOURCE_DIR}/docs/inetsrc.1 > ${man_page}
    DEPENDS ${PROJECT_SOURCE_DIR}/docs/inetsrc.1 VERBATIM)
  add_custom_target(inetsrc_man_page ALL DEPENDS ${man_page})
  install(FILES ${man_page} DESTINATION share/man/man1)

  # Debian's changelog of the package, compressed the same way.
  set(changelog ${PROJECT_BINARY_DIR}/changelog.Debian)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in ${changelog} @ONLY)
  add_custom_command(OUTPUT ${changelog}.gz
    COMMAND ${INETSOURCE_GZIP} -9n -c ${changelog} > ${changelog}.gz
    DEPENDS ${changelog} VERBATIM)
  add_custom_target(inetsource_changelog ALL DEPENDS ${changelog}.gz)

  set(doc_dir share/doc/inetsource)
  install(FILES ${changelog}.gz DESTINATION ${doc_dir})
  install(FILES ${INETSOURCE_DOCS} DESTINATION ${doc_dir})
  install(FILES ${INETSOURCE_EXAMPLES} DESTINATION ${doc_dir}/examples)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${doc_dir} RENAME copyright)
endif()
