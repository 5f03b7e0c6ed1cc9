# The Debian package: everything `cmake --install` installs, under /usr, with
# its dependencies computed from the binaries by dpkg-shlibdeps. `make deb`
# configures a tree of its own for it with the prefix /usr, so that the
# library and the GStreamer plug-in land in the multiarch directories.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tamzel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Tamzel developers")
set(CPACK_PACKAGE_CONTACT "Tamzel developers <tamzel@tamzel.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "player for Velmor modules, four-voice Amiga music")
# CPack writes the summary as the synopsis and indents these lines below it.
set(CPACK_PACKAGE_DESCRIPTION "Tamzel plays Velmor modules, a four-voice music format from the Amiga with
sampled and synthesised instruments, in all three versions of the format.

It comes as a desktop program (tamzel), a command-line program that plays
and renders modules to WAV, FLAC, Ogg Vorbis, Opus and MP3 (tamzel-cli), a C
library (libtamzel) and a GStreamer decoder (tamzeldec). Compressed, archived
and Amiga-crunched modules open directly.")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libtamzel's shlibs file, and the ldconfig trigger a shared library needs
# (CPack's own shlibs option would call ldconfig from maintainer scripts).
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/cmake/deb/shlibs ${PROJECT_SOURCE_DIR}/cmake/deb/triggers)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
include(CPack)
