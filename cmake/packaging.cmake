# Packages made by CPack from the same build.
# - DEB (cmake --workflow --preset deb): everything installed, under /usr,
#   dependencies computed from the binaries by dpkg-shlibdeps, with the
#   copyright and changelog Debian wants, man pages compressed.
# - ZIP (cmake --workflow --preset windows-zip): the mingw-w64 build, the
#   programs as .exe linked statically, trn-1.dll with its import library,
#   trn.h, the man pages as text and the README.
set(TRN_PACKAGE_NAME trn-tools)
set(TRN_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/${TRN_PACKAGE_NAME})

if(WIN32)
  # The zip's own README, about what the zip holds, with the CR LF line ends
  # Notepad and every Windows editor expect.
  file(READ ${CMAKE_SOURCE_DIR}/packaging/README-windows.txt windows_readme)
  string(REPLACE "\r\n" "\n" windows_readme "${windows_readme}")
  string(REPLACE "\n" "\r\n" windows_readme "${windows_readme}")
  file(WRITE ${CMAKE_BINARY_DIR}/README.txt "${windows_readme}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/packaging/README-windows.txt)
  install(FILES ${CMAKE_BINARY_DIR}/README.txt DESTINATION .)
  # The licence beside it, in CR LF too.
  file(READ ${CMAKE_SOURCE_DIR}/LICENSE licence_text)
  string(REPLACE "\n" "\r\n" licence_text "${licence_text}")
  file(WRITE ${CMAKE_BINARY_DIR}/LICENSE.txt "${licence_text}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/LICENSE)
  install(FILES ${CMAKE_BINARY_DIR}/LICENSE.txt DESTINATION .)
else()
  # Debian keeps a package's documents compressed, the copyright aside; the
  # copyright holds the licence's whole text, as Debian wants it.
  install_compressed(${CMAKE_SOURCE_DIR}/README.md ${TRN_DOC_DIR})
  install_compressed(${CMAKE_SOURCE_DIR}/packaging/changelog ${TRN_DOC_DIR})
  install(FILES packaging/copyright DESTINATION ${TRN_DOC_DIR})
  # The file type, for file managers (shared-mime-info reads the folder;
  # dpkg's trigger on it renews the database).
  install(FILES packaging/trn-tools.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
endif()

set(CPACK_PACKAGE_NAME ${TRN_PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR "the TRN toolkit authors")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION}.0)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "build, open and patch TRN packages of DOS-era programs")
set(CPACK_PACKAGE_CONTACT "TRN toolkit maintainers <maintainers@trn-tools.example.org>")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The Python module trn runs on the system's python3; trnmount mounts and
# unmounts through fuse3's fusermount3, which no library dependency brings.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "python3, fuse3")
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# libtrn.so.1 is in the package: the loader's cache is renewed by a trigger.
# The prerm removes the byte code python3 left beside the module.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/packaging/triggers ${CMAKE_SOURCE_DIR}/packaging/prerm)
set(CPACK_PACKAGE_DESCRIPTION
  "trunker builds a TRN package from a build script or a folder tree, and
changes one in place; untrunker lists, tests, extracts and checksums
packages and writes the script that rebuilds one byte for byte. dospatch
applies byte patch scripts; patchscript makes, checks, applies and undoes
them, and trades them as IPS, BPS and VCDIFF patches. libtrn reads and writes
packages from C, and the Python module trn from Python; a PhysicsFS
archiver and trnmount, a FUSE file system, stand on it.")
# The Debian package installs under /usr; the zip holds bin/, lib/, man/
# and include/ at its top.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/cpack_generator_options.cmake)
include(CPack)
