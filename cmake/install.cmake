# SPDX-License-Identifier: GPL-3.0-or-later
# What an installation holds, and the Debian package made from it.
#
#   <prefix>/bin/dazi, <prefix>/bin/dazi-classroom, <prefix>/bin/dazi-upload-results,
#   <prefix>/bin/dazi-school-server
#   <prefix>/share/dazi/          the shipped program folder: each user's own folder
#                                 (~/.local/share/dazi) is laid out from it at the first start
#   <prefix>/share/applications/dazi.desktop, icons, AppStream metainfo, manual pages
include(GNUInstallDirs)

set(DAZI_SOURCE_DATA ${PROJECT_SOURCE_DIR}/data)
set(DAZI_SHIPPED_DIR ${CMAKE_INSTALL_DATADIR}/dazi)
set(DAZI_ICON_SIZES 16 24 32 48 64 128 256)
# The project has no mail address yet: whoever publishes the package sets theirs
# (-DDAZI_PACKAGE_MAINTAINER="Name <address>"); until then lintian reports bogus-mail-host.
set(DAZI_PACKAGE_MAINTAINER "dazi developers <dazi@localhost>" CACHE STRING
    "Maintainer of the Debian package, as Name <address>")

# Every window shows the icon: the program carries it in its resources, in the sizes a title bar
# and a window switcher draw. Launchers and docks take the larger ones from the icon theme.
set(icon_files)
foreach(size 16 24 32 48 64)
    list(APPEND icon_files ${DAZI_SOURCE_DATA}/icons/dazi-${size}.png)
endforeach()
qt_add_resources(dazi dazi_icons PREFIX /dazi BASE ${DAZI_SOURCE_DATA}
                 FILES ${icon_files} OUTPUT_TARGETS icon_resource_targets)

# dazi-upload-results brings a room's kept results into the school's server.
install(TARGETS dazi dazi-classroom dazi-upload-results RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# dazi-school-server makes a small school's results server in a folder of its own.
install(PROGRAMS ${PROJECT_SOURCE_DIR}/tools/school-server/dazi-school-server
        DESTINATION ${CMAKE_INSTALL_BINDIR})
# The modules the program loads when first needed: the beep's sound output, and the roles.
install(TARGETS dazi-beep dazi-roles LIBRARY DESTINATION ${DAZI_MODULE_INSTALL_DIR})

# The shipped program folder: taken from the sources (and the generated code table), never from
# build/program, which holds what a run of the program left there.
install(FILES
    ${DAZI_SOURCE_DATA}/default.txt
    ${DAZI_SOURCE_DATA}/dazi.ini
    ${DAZI_SOURCE_DATA}/help.chm
    ${DAZI_PROGRAM_DIR}/wbhelp.txt
    ${DAZI_PROGRAM_DIR}/wbwords.txt
    ${DAZI_PROGRAM_DIR}/pinyin.txt
    DESTINATION ${DAZI_SHIPPED_DIR})
install(DIRECTORY ${DAZI_SOURCE_DATA}/qvsource ${DAZI_SOURCE_DATA}/pictures
        DESTINATION ${DAZI_SHIPPED_DIR})

install(FILES ${DAZI_SOURCE_DATA}/desktop/dazi.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# The metainfo and the manual pages carry the version and the day it was made from the build
# (@PROJECT_VERSION@, @DAZI_RELEASE_DATE@ in their sources).
set(DAZI_GENERATED_DOCS ${CMAKE_BINARY_DIR}/install-docs)
configure_file(${DAZI_SOURCE_DATA}/desktop/dazi.metainfo.xml
               ${DAZI_GENERATED_DOCS}/dazi.metainfo.xml @ONLY)
install(FILES ${DAZI_GENERATED_DOCS}/dazi.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${DAZI_SOURCE_DATA}/icons/dazi.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size IN LISTS DAZI_ICON_SIZES)
    install(FILES ${DAZI_SOURCE_DATA}/icons/dazi-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME dazi.png)
endforeach()

# Manual pages and the Debian changelog are installed compressed, as Debian expects; -n keeps
# the result the same from one build to the next.
find_program(DAZI_GZIP gzip REQUIRED)
set(compressed)
foreach(page dazi.1 dazi-classroom.1 dazi-upload-results.1 dazi-school-server.1)
    configure_file(${DAZI_SOURCE_DATA}/man/${page} ${DAZI_GENERATED_DOCS}/${page} @ONLY)
    add_custom_command(OUTPUT ${DAZI_GENERATED_DOCS}/${page}.gz
        COMMAND ${DAZI_GZIP} -9nc ${DAZI_GENERATED_DOCS}/${page} > ${DAZI_GENERATED_DOCS}/${page}.gz
        DEPENDS ${DAZI_GENERATED_DOCS}/${page})
    list(APPEND compressed ${DAZI_GENERATED_DOCS}/${page}.gz)
    install(FILES ${DAZI_GENERATED_DOCS}/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
# The changelog's newest entry is the package's version: a release that changes the version
# adds its entry (lintian and apt read the version from there too).
file(STRINGS ${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in changelog_head LIMIT_COUNT 1)
if(NOT changelog_head MATCHES "^dazi \\(${PROJECT_VERSION}-1\\)")
    message(FATAL_ERROR "The newest entry of cmake/debian/changelog.in (${changelog_head}) is not "
                        "version ${PROJECT_VERSION}-1 of CMakeLists.txt: add the release's entry.")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in ${DAZI_GENERATED_DOCS}/changelog
               @ONLY)
add_custom_command(OUTPUT ${DAZI_GENERATED_DOCS}/changelog.Debian.gz
    COMMAND ${DAZI_GZIP} -9nc ${DAZI_GENERATED_DOCS}/changelog
            > ${DAZI_GENERATED_DOCS}/changelog.Debian.gz
    DEPENDS ${DAZI_GENERATED_DOCS}/changelog)
list(APPEND compressed ${DAZI_GENERATED_DOCS}/changelog.Debian.gz)
add_custom_target(install_docs ALL DEPENDS ${compressed})
# The README is the project's page the about window opens; the licence's text is Debian's own
# /usr/share/common-licenses/GPL-3, which the copyright file names.
install(FILES ${DAZI_GENERATED_DOCS}/changelog.Debian.gz ${PROJECT_SOURCE_DIR}/cmake/debian/copyright
              ${PROJECT_SOURCE_DIR}/README.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The Debian package: bash scripts/package.sh (cpack -G DEB in the build folder).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dazi)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "dazi developers")
set(CPACK_PACKAGE_CONTACT "${DAZI_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "classroom typing test and practice for Chinese text")
# CPack makes the synopsis from the summary and formats the rest for the control file.
set(CPACK_PACKAGE_DESCRIPTION
    "打字 (dazi) serves every role on the computers of a school computer room.
On a student machine pupils sign in, fetch the sample text from the teacher
machine and type it in a timed test with every wrong character marked; the
teacher machine prepares the text, starts and ends the test and gathers the
scores. Practice mode offers offline typing of the default or a chosen text
with speed figures and Wubi code hints.

The package also holds dazi-classroom, a command-line tool that checks the
teacher machine's ports before class or simulates a room of students, and
dazi-school-server, which makes a small school's results server.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION education)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Beside the libraries: Qt's platform plugins (without them no window opens) and Qt's Chinese
# translations (the standard buttons and file dialogs); libzip, which the board reads class
# lists' workbooks with; and Qt SQL's drivers, which are plugins the linker does not see: SQLite
# for the practice and result histories, PostgreSQL for the school's results server. Qt SQL
# itself only recommends one driver of several, and the PostgreSQL one alone would satisfy that:
# the SQLite one is named for itself.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qt6-qpa-plugins, qt6-translations-l10n, libzip4, libqt6sql6-sqlite, libqt6sql6-psql")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "fonts-noto-cjk | fonts-wqy-zenhei, xchm, fcitx5, fcitx5-chinese-addons, fcitx5-frontend-qt6")
# dazi-school-server runs PostgreSQL 15's own programs, on the one machine that is the server.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "postgresql-15")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
