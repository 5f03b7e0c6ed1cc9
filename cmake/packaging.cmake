# The Debian packages, split by use from this one tree: `make deb` configures a
# tree of its own with the prefix /usr (so that the library and the plug-ins
# land in the multiarch directories) and CPack writes one package for each
# install component, its dependencies computed from its binaries by
# dpkg-shlibdeps. So installing the programs brings neither Audacious nor VLC.
#
#   component  package                  holds
#   tamzel     tamzel                   the desktop program, tamzel-cli, desktop files
#   lib        libtamzel1               libtamzel.so.1 (the SONAME)
#   dev        libtamzel-dev            header, static library, tamzel.pc, CMake package
#   gstreamer  gstreamer1.0-tamzel      tamzeldec
#   audacious  audacious-plugin-tamzel  the Audacious input plug-in
#   vlc        vlc-plugin-tamzel        the VLC module
set(tamzel_deb_components tamzel lib dev)
if(TARGET gsttamzel)
  list(APPEND tamzel_deb_components gstreamer)
endif()
if(TARGET audacious_tamzel)
  list(APPEND tamzel_deb_components audacious)
endif()
if(TARGET vlc_tamzel)
  list(APPEND tamzel_deb_components vlc)
endif()

set(tamzel_deb_package_tamzel tamzel)
set(tamzel_deb_package_lib libtamzel1)
set(tamzel_deb_package_dev libtamzel-dev)
set(tamzel_deb_package_gstreamer gstreamer1.0-tamzel)
set(tamzel_deb_package_audacious audacious-plugin-tamzel)
set(tamzel_deb_package_vlc vlc-plugin-tamzel)

# Every package carries the licence and the change log in its own doc folder,
# as Debian policy asks (the programs' package gets them from data/).
foreach(component IN LISTS tamzel_deb_components)
  if(component STREQUAL tamzel)
    continue()
  endif()
  set(doc ${CMAKE_INSTALL_DATADIR}/doc/${tamzel_deb_package_${component}})
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${doc} RENAME copyright COMPONENT ${component})
  install(FILES ${PROJECT_BINARY_DIR}/data/changelog.gz DESTINATION ${doc} COMPONENT ${component})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tamzel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Tamzel developers")
set(CPACK_PACKAGE_CONTACT "Tamzel developers <tamzel@tamzel.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${tamzel_deb_components})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(version ${PROJECT_VERSION})

# CPack writes the summary as the synopsis and the rest, indented, below it.
set(tamzel_about "Velmor modules are a four-voice music format from the Amiga with sampled
and synthesised instruments; Tamzel plays all three versions of the format.
Compressed, archived and Amiga-crunched modules open directly.")

set(CPACK_DEBIAN_TAMZEL_PACKAGE_NAME tamzel)
set(CPACK_COMPONENT_TAMZEL_DESCRIPTION "player for Velmor modules, four-voice Amiga music
${tamzel_about}

This package holds the desktop program (tamzel) and the command-line
program that plays and renders modules to WAV, FLAC, Ogg Vorbis, Opus
and MP3 (tamzel-cli).")

set(CPACK_DEBIAN_LIB_PACKAGE_NAME libtamzel1)
set(CPACK_DEBIAN_LIB_PACKAGE_SECTION libs)
# libtamzel's shlibs file and the ldconfig trigger a shared library needs.
# (CPack adds maintainer scripts that call ldconfig as well, whenever a
# package holds a library under /usr/lib; `make deb` takes them out again.)
set(CPACK_DEBIAN_LIB_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/cmake/deb/shlibs ${PROJECT_SOURCE_DIR}/cmake/deb/triggers)
set(CPACK_COMPONENT_LIB_DESCRIPTION "library for playing Velmor modules, four-voice Amiga music
${tamzel_about}

libtamzel loads modules from files or memory and renders them into the
caller's buffers, as the Tamzel player plays them.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libtamzel-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "libtamzel1 (= ${version})")
set(CPACK_COMPONENT_DEV_DESCRIPTION "library for playing Velmor modules - development files
${tamzel_about}

This package holds the C header, the static library, the pkg-config file
and the CMake package of libtamzel.")

set(CPACK_DEBIAN_GSTREAMER_PACKAGE_NAME gstreamer1.0-tamzel)
set(CPACK_DEBIAN_GSTREAMER_PACKAGE_ENHANCES "gstreamer1.0-plugins-base")
set(CPACK_COMPONENT_GSTREAMER_DESCRIPTION "GStreamer decoder for Velmor modules, four-voice Amiga music
${tamzel_about}

This package holds tamzeldec and the module type finder, so that every
GStreamer player (Rhythmbox, Totem and the others) plays modules.")

set(CPACK_DEBIAN_AUDACIOUS_PACKAGE_NAME audacious-plugin-tamzel)
set(CPACK_DEBIAN_AUDACIOUS_PACKAGE_ENHANCES "audacious")
set(CPACK_COMPONENT_AUDACIOUS_DESCRIPTION "Audacious input plug-in for Velmor modules, four-voice Amiga music
${tamzel_about}

This package lets Audacious play modules, with their names, lengths and
seeks to the sample.")

set(CPACK_DEBIAN_VLC_PACKAGE_NAME vlc-plugin-tamzel)
# The module is built against VLC 3.0's plug-in interface.
set(CPACK_DEBIAN_VLC_PACKAGE_DEPENDS "vlc-plugin-abi-3-0-0f")
set(CPACK_DEBIAN_VLC_PACKAGE_ENHANCES "vlc-bin")
set(CPACK_COMPONENT_VLC_DESCRIPTION "VLC module for Velmor modules, four-voice Amiga music
${tamzel_about}

This package lets VLC play modules (its demuxer \"tamzel\"), with their
names, lengths and seeks to the sample.")
include(CPack)
