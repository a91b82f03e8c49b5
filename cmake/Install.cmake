# Install rules: the programs, the desktop entry, the icons in the hicolor theme, the AppStream
# metadata, the manual page and the package documents. The Qt translations are not copied: the
# program finds the system's own (qt6-translations-l10n) at run time.
include(GNUInstallDirs)

set(TALVESSO_APP_ID kr.co.veltomar.TalvessoServer)
set(TALVESSO_HOMEPAGE "https://www.veltomar.co.kr/" CACHE STRING
  "Home page named in the AppStream metadata and the package")
set(TALVESSO_SCREENSHOT_BASE_URL "https://www.veltomar.co.kr/p2p/screenshots/" CACHE STRING
  "Where the pictures of docs/screenshots/ are published (ends with /)")
set(TALVESSO_PACKAGE_MAINTAINER "Veltomar P2P <p2p@veltomar.co.kr>" CACHE STRING
  "Maintainer of the Debian package")
set(TALVESSO_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/talvesso-server)

# The package version ends with the build number the program compares with the backend's
# newest build; the two must never drift apart.
file(STRINGS ${CMAKE_SOURCE_DIR}/src/common/app_constants.h talvesso_build_line
  REGEX "kBuildNumber = [0-9]+;")
string(REGEX MATCH "[0-9]+" TALVESSO_BUILD_NUMBER "${talvesso_build_line}")
if(NOT TALVESSO_BUILD_NUMBER STREQUAL PROJECT_VERSION_PATCH)
  message(FATAL_ERROR "project() VERSION ${PROJECT_VERSION} does not end with the build number "
    "${TALVESSO_BUILD_NUMBER} of src/common/app_constants.h")
endif()

# The program tells an installed copy by this desktop entry beside its bin folder.
file(STRINGS ${CMAKE_SOURCE_DIR}/src/common/install_kind.h talvesso_entry_line
  REGEX "kDesktopEntryName = ")
if(NOT talvesso_entry_line MATCHES "\"${TALVESSO_APP_ID}\\.desktop\"")
  message(FATAL_ERROR "src/common/install_kind.h does not name ${TALVESSO_APP_ID}.desktop")
endif()

set(talvesso_dist ${CMAKE_SOURCE_DIR}/dist)
set(talvesso_gen ${CMAKE_BINARY_DIR}/dist)
find_program(TALVESSO_GZIP gzip REQUIRED)

# Compressed the way Debian wants it: best compression, no name or time stamp inside.
function(talvesso_gzip_file input output)
  add_custom_command(OUTPUT ${output}
    COMMAND ${TALVESSO_GZIP} -9n -c ${input} > ${output}
    DEPENDS ${input} VERBATIM)
endfunction()

configure_file(${talvesso_dist}/changelog.in ${talvesso_gen}/changelog @ONLY)
configure_file(${talvesso_dist}/copyright ${talvesso_gen}/copyright @ONLY)
talvesso_gzip_file(${talvesso_gen}/changelog ${talvesso_gen}/changelog.gz)
set(talvesso_dist_outputs ${talvesso_gen}/changelog.gz)
install(FILES ${talvesso_gen}/copyright DESTINATION ${TALVESSO_DOC_DIR})
install(FILES ${talvesso_gen}/changelog.gz DESTINATION ${TALVESSO_DOC_DIR})

if(TARGET talvesso-server)
  install(TARGETS talvesso-server RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${talvesso_dist}/${TALVESSO_APP_ID}.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  configure_file(${talvesso_dist}/${TALVESSO_APP_ID}.metainfo.xml.in
    ${talvesso_gen}/${TALVESSO_APP_ID}.metainfo.xml @ONLY)
  install(FILES ${talvesso_gen}/${TALVESSO_APP_ID}.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

  configure_file(${talvesso_dist}/talvesso-server.1.in ${talvesso_gen}/talvesso-server.1 @ONLY)
  talvesso_gzip_file(${talvesso_gen}/talvesso-server.1 ${talvesso_gen}/talvesso-server.1.gz)
  list(APPEND talvesso_dist_outputs ${talvesso_gen}/talvesso-server.1.gz)
  install(FILES ${talvesso_gen}/talvesso-server.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

  # The icon is the program's own artwork (the one its window and tray show), rendered to the
  # theme's bitmap sizes at build time.
  # (Wherever its folder lies under src/: the desktop front-end's files may move.)
  file(GLOB_RECURSE talvesso_artwork ${CMAKE_SOURCE_DIR}/src/app.svg)
  list(FILTER talvesso_artwork INCLUDE REGEX "/resources/app\\.svg$")
  list(LENGTH talvesso_artwork talvesso_artwork_count)
  if(NOT talvesso_artwork_count EQUAL 1)
    message(FATAL_ERROR "Expected one src/.../resources/app.svg, found: ${talvesso_artwork}")
  endif()
  find_program(TALVESSO_RSVG_CONVERT rsvg-convert REQUIRED)  # Debian: librsvg2-bin
  set(talvesso_icon_theme ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
  install(FILES ${talvesso_artwork} DESTINATION ${talvesso_icon_theme}/scalable/apps
    RENAME ${TALVESSO_APP_ID}.svg)
  foreach(size 16 22 24 32 48 64 128 256)
    set(png ${talvesso_gen}/icons/${size}x${size}/${TALVESSO_APP_ID}.png)
    add_custom_command(OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${talvesso_gen}/icons/${size}x${size}
      COMMAND ${TALVESSO_RSVG_CONVERT} --width=${size} --height=${size} --format=png
              --output=${png} ${talvesso_artwork}
      DEPENDS ${talvesso_artwork} VERBATIM)
    list(APPEND talvesso_dist_outputs ${png})
    install(FILES ${png} DESTINATION ${talvesso_icon_theme}/${size}x${size}/apps)
  endforeach()
endif()

# The headless agent runs as a systemd user service; the member enables it
# (systemctl --user enable --now talvesso-agent).
if(TARGET talvesso-agent)
  install(TARGETS talvesso-agent RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  configure_file(${talvesso_dist}/talvesso-agent.1.in ${talvesso_gen}/talvesso-agent.1 @ONLY)
  talvesso_gzip_file(${talvesso_gen}/talvesso-agent.1 ${talvesso_gen}/talvesso-agent.1.gz)
  list(APPEND talvesso_dist_outputs ${talvesso_gen}/talvesso-agent.1.gz)
  install(FILES ${talvesso_gen}/talvesso-agent.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  # The unit names the program by its full path, known only when installing (--prefix, CPack).
  if(IS_ABSOLUTE "${CMAKE_INSTALL_BINDIR}")
    set(talvesso_agent_bindir "${CMAKE_INSTALL_BINDIR}")
  else()
    set(talvesso_agent_bindir "\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}")
  endif()
  install(CODE "
    set(TALVESSO_AGENT_PATH \"${talvesso_agent_bindir}/talvesso-agent\")
    configure_file(\"${talvesso_dist}/talvesso-agent.service.in\"
      \"${talvesso_gen}/talvesso-agent.service\" @ONLY)
    file(INSTALL \"${talvesso_gen}/talvesso-agent.service\"
      DESTINATION \"\${CMAKE_INSTALL_PREFIX}/lib/systemd/user\")")
endif()

add_custom_target(talvesso_dist_files ALL DEPENDS ${talvesso_dist_outputs})

include(${CMAKE_CURRENT_LIST_DIR}/Package.cmake)

# Checks of the installed tree and of the package. A sanitizer build makes no package.
if(TALVESSO_TESTS AND NOT TALVESSO_SANITIZE)
  add_subdirectory(${CMAKE_SOURCE_DIR}/tests/install ${CMAKE_BINARY_DIR}/tests/install)
endif()
