# The shipped package: Quivlet-<version>-win32.zip with the module, install
# notes and the licence, and a SHA-256 checksum file beside it. Built by the
# package target (CPack), from the install rules below. The module's debug
# info is split off by plugin/CMakeLists.txt and stays in the build tree.

if(NOT (WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 4))
  message(FATAL_ERROR "QUIVLET_RELEASE_PACKAGE packages the 32-bit Windows module only "
                      "(use the windows-release preset)")
endif()

# The notes and the licence as .txt files with Windows line ends, so that a
# double click opens them in a text editor.
set(_docs ${CMAKE_BINARY_DIR}/package-docs)
set(QUIVLET_PACKAGE_FILE_NAME "${PROJECT_NAME}-${PROJECT_VERSION}-win32")
configure_file(${PROJECT_SOURCE_DIR}/packaging/README.txt.in ${_docs}/README.txt
               @ONLY NEWLINE_STYLE CRLF)
configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${_docs}/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)

# Everything at the top of the archive: Windows' "Extract All" makes the
# folder itself.
install(TARGETS quivlet LIBRARY DESTINATION . RUNTIME DESTINATION .)
install(FILES ${_docs}/README.txt ${_docs}/LICENSE.txt DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR ${QUIVLET_COPYRIGHT_HOLDER})
set(CPACK_PACKAGE_FILE_NAME ${QUIVLET_PACKAGE_FILE_NAME})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_PACKAGE_CHECKSUM SHA256)
include(CPack)
