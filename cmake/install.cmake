# What `cmake --install` puts in place, by the GNU directory layout: the program and the
# orbit tracer, their manual pages, and for the desktop program its video module, desktop
# entry, AppStream metadata and icons. `cpack -G DEB` (make deb) packs the same tree as a
# Debian package.
include(GNUInstallDirs)
# Both programs go where every user's PATH (root's too) finds them.

set(QUORVALE_DEBIAN_RELEASE 1)
set(QUORVALE_CONTACT "The quorvale developers <quorvale@users.noreply.github.com>")

# The Debian changelog names the package version; it must be the one being built.
file(STRINGS ${CMAKE_SOURCE_DIR}/packaging/debian/changelog changelog_head LIMIT_COUNT 1)
set(package_version ${PROJECT_VERSION}-${QUORVALE_DEBIAN_RELEASE})
if(NOT changelog_head MATCHES "^quorvale \\(${package_version}\\) ")
  message(FATAL_ERROR "packaging/debian/changelog does not start with version ${package_version}")
endif()

# Manual pages, stamped with the version and compressed as Debian installs them (no name
# or time stamp inside, so the build is reproducible).
set(manual_dir ${CMAKE_BINARY_DIR}/man)
set(manual_files)
foreach(manual quorvale.6 quorvale-trace.1)
  configure_file(${CMAKE_SOURCE_DIR}/man/${manual}.in ${manual_dir}/${manual} @ONLY)
  add_custom_command(
    OUTPUT ${manual_dir}/${manual}.gz
    COMMAND gzip -9nkf ${manual_dir}/${manual}
    DEPENDS ${manual_dir}/${manual}
    COMMENT "Compressing the manual page ${manual}"
    VERBATIM)
  list(APPEND manual_files ${manual_dir}/${manual}.gz)
endforeach()
add_custom_target(quorvale_manuals ALL DEPENDS ${manual_files})

set(debian_changelog ${CMAKE_BINARY_DIR}/packaging/changelog.Debian.gz)
add_custom_command(
  OUTPUT ${debian_changelog}
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/packaging/debian/changelog
          ${CMAKE_BINARY_DIR}/packaging/changelog.Debian
  COMMAND gzip -9nf ${CMAKE_BINARY_DIR}/packaging/changelog.Debian
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/debian/changelog
  COMMENT "Compressing the Debian changelog"
  VERBATIM)
add_custom_target(quorvale_debian_changelog ALL DEPENDS ${debian_changelog})

install(TARGETS quorvale-trace RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${manual_dir}/quorvale-trace.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
if(TARGET quorvale)
  install(TARGETS quorvale RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # The video module the program loads when it records a video: a private module, not a
  # library for others (no soname, not on the loader's path), read-only as a library is.
  install(TARGETS quorvale-video LIBRARY DESTINATION ${QUORVALE_MODULE_DIR}
          PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  install(FILES ${manual_dir}/quorvale.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
  install(FILES data/${QUORVALE_APPLICATION_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES data/${QUORVALE_APPLICATION_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  install(DIRECTORY ${QUORVALE_ICON_DIR}/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
endif()
install(FILES packaging/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The Debian changelog belongs in the package only.
install(FILES ${debian_changelog} DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT debian EXCLUDE_FROM_ALL)

# The Debian package: one package holding everything above.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvale)
set(CPACK_PACKAGE_VENDOR "The quorvale developers")
set(CPACK_PACKAGE_CONTACT ${QUORVALE_CONTACT})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Lorenz attractor drawn and sung as by an old PC demonstration")
# The default components, then the Debian-only one.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};quorvale;ALL;/;${CMAKE_BINARY_DIR};quorvale;debian;/")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${QUORVALE_DEBIAN_RELEASE})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${QUORVALE_CONTACT})
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://github.com/quorvale/quorvale)
# The run-time libraries the binaries link, found by dpkg-shlibdeps (for a cross build, run
# cpack with DEB_HOST_ARCH set to the package's architecture, so that it reads that
# architecture's libraries).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A cross build's package is of the architecture it was compiled for.
if(CMAKE_CROSSCOMPILING AND CMAKE_LIBRARY_ARCHITECTURE)
  find_program(QUORVALE_DPKG_ARCHITECTURE dpkg-architecture)
  if(QUORVALE_DPKG_ARCHITECTURE)
    execute_process(COMMAND ${QUORVALE_DPKG_ARCHITECTURE} -t ${CMAKE_LIBRARY_ARCHITECTURE} -qDEB_TARGET_ARCH
                    OUTPUT_VARIABLE QUORVALE_DEBIAN_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${QUORVALE_DEBIAN_ARCHITECTURE})
  endif()
endif()
# The synopsis line is the summary above; this is the extended description.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "A re-creation of an interactive PC demonstration of the Lorenz system: a
text-mode title screen with a flickering frame and a chime, two single-key
menus and three numeric prompts, then the orbit drawn point by point in a
640 x 480 picture of 16 colours, pass after pass in random bright colours.
In its singing setting every point is also sounded as a short square-wave
tone whose pitch follows x + y + z.
.
All arithmetic is done in the 80-bit extended format of the x87, so the
orbit is exactly the one the original machine drew. The package also holds
quorvale-trace, which prints that orbit point by point.")
include(CPack)
