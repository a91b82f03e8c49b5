# The Debian package, made by CPack (scripts/package). Its dependencies come from the shared
# libraries the programs link (dpkg-shlibdeps), never from a typed list; the two
# recommendations are data the program looks for at run time.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME talvesso-server)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Veltomar)
set(CPACK_PACKAGE_CONTACT "${TALVESSO_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "share local folders with other Veltomar members")
set(CPACK_PACKAGE_DESCRIPTION
  "The server agent of the Veltomar web-storage service. The member logs in,
registers the folders to share and starts sharing: the program lists the
folders in the service's catalogue and serves their files to the download
programs of other members, reporting every download to the service, which
keeps the members' point balances.

The program keeps its settings, shared folders and catalogue in the member's
own folder ($XDG_DATA_HOME/talvesso/).")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TALVESSO_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${TALVESSO_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Korean texts in Qt's own dialogs, and a Korean font for the window.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, fonts-nanum")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

include(CPack)
