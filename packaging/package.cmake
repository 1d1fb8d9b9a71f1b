# Installing the game the Debian games way, and its .deb through CPack:
#   /usr/games/redkora                 the launcher (the player's own folder)
#   /usr/lib/games/redkora/redkora     the game
#   /usr/share/games/redkora/data/     the data file
# with its manual page, menu entry, icons, AppStream data, copyright and changelog.

# The package installs under /usr, and the launcher names those places.
set(PACKAGE_PREFIX /usr)

# The version text v2.0-250302 gives the package version 2.0.250302.
file(STRINGS ${CMAKE_SOURCE_DIR}/game.h VERSION_LINE REGEX "VERSION_TEXT = \"v[0-9.]+-[0-9]+\"")
string(REGEX REPLACE ".*\"v([0-9.]+)-([0-9]+)\".*" "\\1.\\2" PACKAGE_VERSION "${VERSION_LINE}")
if(NOT PACKAGE_VERSION MATCHES "^[0-9.]+$")
  message(FATAL_ERROR "no version text found in game.h")
endif()

# One time for every date in the package: SOURCE_DATE_EPOCH when the caller
# sets it, else the date of the changelog's newest entry.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/changelog CHANGELOG_TRAILER REGEX "^ -- .*  " LIMIT_COUNT 1)
string(REGEX REPLACE "^ -- .*  " "" CHANGELOG_DATE "${CHANGELOG_TRAILER}")
execute_process(COMMAND date -u -d "${CHANGELOG_DATE}" +%s
                OUTPUT_VARIABLE CHANGELOG_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE date_failed)
if(date_failed OR NOT CHANGELOG_EPOCH MATCHES "^[0-9]+$")
  message(FATAL_ERROR "the changelog's newest entry has no date that date(1) reads: '${CHANGELOG_DATE}'")
endif()
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(PACKAGE_EPOCH $ENV{SOURCE_DATE_EPOCH})
else()
  set(PACKAGE_EPOCH ${CHANGELOG_EPOCH})
endif()
# The manual page carries the date of the release it describes.
execute_process(COMMAND date -u -d "@${CHANGELOG_EPOCH}" +%Y-%m-%d
                OUTPUT_VARIABLE MANUAL_DATE OUTPUT_STRIP_TRAILING_WHITESPACE)

set(GAME_DIR ${PACKAGE_PREFIX}/lib/games/redkora)
set(DATA_DIR ${PACKAGE_PREFIX}/share/games/redkora/data)
set(GAME_BINARY ${GAME_DIR}/redkora)
set(PACKAGED ${CMAKE_BINARY_DIR}/packaging)
configure_file(${CMAKE_CURRENT_LIST_DIR}/redkora.sh ${PACKAGED}/redkora @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/redkora.6 ${PACKAGED}/redkora.6 @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/redkora.metainfo.xml ${PACKAGED}/net.tarnik.redkora.metainfo.xml @ONLY)

# Debian wants these compressed with gzip -9n: no name, no time stamp.
foreach(doc redkora.6 changelog)
  if(doc STREQUAL "redkora.6")
    set(source ${PACKAGED}/redkora.6)
  else()
    set(source ${CMAKE_CURRENT_LIST_DIR}/${doc})
  endif()
  add_custom_command(
    OUTPUT ${PACKAGED}/${doc}.gz
    COMMAND sh -c "gzip -9n < \"$1\" > \"$2\"" sh ${source} ${PACKAGED}/${doc}.gz
    DEPENDS ${source}
    VERBATIM)
endforeach()
add_custom_target(package_files ALL DEPENDS ${PACKAGED}/redkora.6.gz ${PACKAGED}/changelog.gz)
add_dependencies(package_files icons datafile)

install(TARGETS redkora RUNTIME DESTINATION lib/games/redkora)
install(PROGRAMS ${PACKAGED}/redkora DESTINATION games)
install(FILES ${DATA_FILE} DESTINATION share/games/redkora/data)
install(FILES ${PACKAGED}/redkora.6.gz DESTINATION share/man/man6)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/redkora.desktop DESTINATION share/applications)
foreach(size ${ICON_SIZES})
  install(FILES ${ICON_DIR}/redkora-${size}.png DESTINATION share/icons/hicolor/${size}x${size}/apps
          RENAME redkora.png)
endforeach()
install(FILES ${PACKAGED}/net.tarnik.redkora.metainfo.xml DESTINATION share/metainfo)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright ${PACKAGED}/changelog.gz DESTINATION share/doc/redkora)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME redkora)
set(CPACK_PACKAGE_VERSION ${PACKAGE_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_PACKAGING_INSTALL_PREFIX ${PACKAGE_PREFIX})
set(CPACK_STRIP_FILES ON)
# CPack dates the archive and every file in it from SOURCE_DATE_EPOCH, read
# as it runs: this file, run by cpack, sets it.
configure_file(${CMAKE_CURRENT_LIST_DIR}/cpack_options.cmake.in ${PACKAGED}/cpack_options.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${PACKAGED}/cpack_options.cmake)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "the RED KORA crew <crew@redkora.games>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "naval battle against the computer")
# CPack puts the summary first and indents these lines.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "RED KORA is a naval battle for one player against the computer. Each side
has a sea of 10 x 10 cells with three one-cell ships and two isles of five
cells in an X. Place yours, then fire in turns: a miss passes the turn, a
hit lets you fire again, and an isle sinks when all five of its cells are
hit. Whoever first has nothing left afloat loses.

The best ten scores are kept, for each player in a folder of their own.
The game is played with the keyboard and shows its 320 x 240 picture
sharply scaled to the desktop.")
include(CPack)
