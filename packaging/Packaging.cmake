# The Debian package: kelvo_<version>_<arch>.deb with the three programs, the scanner's udev
# rule, the desktop entry and its icon, and the documentation. Built with `make package`
# (mk/package.mk); the programs' own install() rules put them in bin/.
if(WIN32)
  return()
endif()

set(KELVO_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(KELVO_PACKAGING_OUT ${PROJECT_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${KELVO_PACKAGING_OUT})

# The udev rule file, written by a tiny program from the very rule the installer's script uses.
add_executable(kelvo_udev_rule_file ${KELVO_PACKAGING_DIR}/udev_rule_file.cpp)
target_include_directories(kelvo_udev_rule_file PRIVATE ${PROJECT_SOURCE_DIR}/src/core)
target_link_libraries(kelvo_udev_rule_file PRIVATE kelvo_warnings)
set(KELVO_UDEV_RULE_FILE ${KELVO_PACKAGING_OUT}/70-kelvo.rules)
add_custom_command(
  OUTPUT ${KELVO_UDEV_RULE_FILE}
  COMMAND kelvo_udev_rule_file ${KELVO_UDEV_RULE_FILE}
  DEPENDS kelvo_udev_rule_file
  COMMENT "Writing the udev rule 70-kelvo.rules")
add_custom_target(kelvo_udev_rule ALL DEPENDS ${KELVO_UDEV_RULE_FILE})

# The copyright file names the licences of what is built into the programs.
function(kelvo_licence_text var file fallback)
  if(EXISTS ${file})
    file(READ ${file} text)
  else()
    set(text "${fallback}\n(${file} was not found when this package was built.)\n")
  endif()
  set(${var} "${text}" PARENT_SCOPE)
endfunction()
kelvo_licence_text(KELVO_FONT_COPYRIGHT /usr/share/doc/fonts-dejavu-core/copyright
  "Copyright (c) 2003 by Bitstream, Inc. All Rights Reserved. Bitstream Vera is a trademark of Bitstream, Inc. DejaVu changes are in public domain. Licence: Bitstream Vera Fonts licence.")
kelvo_licence_text(KELVO_STB_COPYRIGHT /usr/share/doc/libstb-dev/copyright
  "Copyright 2014-2022 Sean Barrett. Licence: public domain or MIT (Expat).")
configure_file(${KELVO_PACKAGING_DIR}/copyright.in ${KELVO_PACKAGING_OUT}/copyright @ONLY)

include(GNUInstallDirs)
install(FILES ${KELVO_UDEV_RULE_FILE} DESTINATION lib/udev/rules.d)
install(FILES ${KELVO_PACKAGING_DIR}/kelvo-transmision.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${KELVO_PACKAGING_DIR}/kelvo-transmision.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
file(GLOB KELVO_DOC_PAGES ${PROJECT_SOURCE_DIR}/docs/*.md)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${KELVO_DOC_PAGES} ${KELVO_PACKAGING_OUT}/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kelvo)
if(EXISTS ${PROJECT_SOURCE_DIR}/docs/screenshots)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/screenshots DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kelvo)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kelvo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Kelvo transfer developers")
set(CPACK_PACKAGE_CONTACT "Kelvo transfer developers <kelvo@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "fetch the stored images and cine loops of a Kelvo ultrasound scanner")
set(CPACK_PACKAGE_DESCRIPTION
  "Kelvo_transmision (a window) and kelvo (a command-line tool) read the images and cine loops a Kelvo ultrasound scanner has stored over USB and save them as annotated bitmaps and videos. A simulated scanner is built in for training and demonstrations. The package installs a udev rule that gives the logged-in user access to the scanner (USB 04b4:8613); driver_installer writes and runs the same rule's scripts by hand.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT) # kelvo_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries (libusb, Qt 6, the C++ runtime) come from the binaries through dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# ffmpeg encodes the cines' videos; pkexec runs driver_installer's scripts with root rights.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ffmpeg, pkexec")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${KELVO_PACKAGING_DIR}/debian/postinst ${KELVO_PACKAGING_DIR}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
