# Installing the game the Debian games way (debian/ packs it):
#   /usr/games/redkora                 the launcher (the player's own folder)
#   /usr/lib/games/redkora/redkora     the game
#   /usr/share/games/redkora/data/     the data file
# with its menu entry, icons and AppStream data. debhelper adds the manual
# page (build/packaging/redkora.6), the copyright and the changelog.

# The package installs under /usr, and the launcher names those places.
set(PACKAGE_PREFIX /usr)

# The version text v2.0-250302 gives the package version 2.0.250302.
file(STRINGS ${CMAKE_SOURCE_DIR}/game.h VERSION_LINE REGEX "VERSION_TEXT = \"v[0-9.]+-[0-9]+\"")
string(REGEX REPLACE ".*\"v([0-9.]+)-([0-9]+)\".*" "\\1.\\2" PACKAGE_VERSION "${VERSION_LINE}")
if(NOT PACKAGE_VERSION MATCHES "^[0-9.]+$")
  message(FATAL_ERROR "no version text found in game.h")
endif()

# The manual page carries the date of the changelog's newest entry, the
# release it describes.
file(STRINGS ${CMAKE_SOURCE_DIR}/debian/changelog CHANGELOG_TRAILER REGEX "^ -- .*  " LIMIT_COUNT 1)
string(REGEX REPLACE "^ -- .*  " "" CHANGELOG_DATE "${CHANGELOG_TRAILER}")
execute_process(COMMAND date -u -d "${CHANGELOG_DATE}" +%s
                OUTPUT_VARIABLE CHANGELOG_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE date_failed)
if(date_failed OR NOT CHANGELOG_EPOCH MATCHES "^[0-9]+$")
  message(FATAL_ERROR "the changelog's newest entry has no date that date(1) reads: '${CHANGELOG_DATE}'")
endif()
execute_process(COMMAND date -u -d "@${CHANGELOG_EPOCH}" +%Y-%m-%d
                OUTPUT_VARIABLE MANUAL_DATE OUTPUT_STRIP_TRAILING_WHITESPACE)

set(GAME_DIR ${PACKAGE_PREFIX}/lib/games/redkora)
set(DATA_DIR ${PACKAGE_PREFIX}/share/games/redkora/data)
set(GAME_BINARY ${GAME_DIR}/redkora)
set(PACKAGED ${CMAKE_BINARY_DIR}/packaging)
configure_file(${CMAKE_CURRENT_LIST_DIR}/redkora.sh ${PACKAGED}/redkora @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/redkora.6 ${PACKAGED}/redkora.6 @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/redkora.metainfo.xml ${PACKAGED}/net.tarnik.redkora.metainfo.xml @ONLY)

install(TARGETS redkora RUNTIME DESTINATION lib/games/redkora)
install(PROGRAMS ${PACKAGED}/redkora DESTINATION games)
install(FILES ${DATA_FILE} DESTINATION share/games/redkora/data)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/redkora.desktop DESTINATION share/applications)
foreach(size ${ICON_SIZES})
  install(FILES ${ICON_DIR}/redkora-${size}.png DESTINATION share/icons/hicolor/${size}x${size}/apps
          RENAME redkora.png)
endforeach()
install(FILES ${PACKAGED}/net.tarnik.redkora.metainfo.xml DESTINATION share/metainfo)
