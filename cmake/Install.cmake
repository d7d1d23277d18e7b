# A user's install: `cmake --install BUILD [--prefix DIR]` (prefix
# /usr/local unless given) puts each file where a Linux system keeps its
# kind, by GNUInstallDirs, whose base directories a packager may change
# (-DCMAKE_INSTALL_LIBDIR=... and the like):
#
#   bin/quivlet-host                  a program, on the PATH
#   LIBDIR/Quivlet/Quivlet.so         a module loaded at run time, not a
#                                     library to link: in a directory of
#                                     its own under LIBDIR (lib, or the
#                                     architecture's, e.g.
#                                     lib/x86_64-linux-gnu with prefix /usr)
#   share/Quivlet/patches/*.json      data the program reads, the same on
#                                     every architecture
#   share/doc/Quivlet/                README.md, LICENSE and docs/, so that
#                                     the README's links still resolve
#
# The release package (QUIVLET_RELEASE_PACKAGE) has its own flat layout,
# in cmake/Packaging.cmake, instead.
include(GNUInstallDirs)

set(QUIVLET_INSTALL_MODULEDIR "${CMAKE_INSTALL_LIBDIR}/${PROJECT_NAME}")
set(QUIVLET_INSTALL_PATCHDIR "${CMAKE_INSTALL_DATADIR}/${PROJECT_NAME}/patches")

install(TARGETS quivlet LIBRARY DESTINATION ${QUIVLET_INSTALL_MODULEDIR})
if(TARGET quivlet-host)
  install(TARGETS quivlet-host RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/patches/ DESTINATION ${QUIVLET_INSTALL_PATCHDIR}
        FILES_MATCHING PATTERN "*.json")
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
