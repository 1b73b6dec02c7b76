# Installation and the Debian package (CPack, DEB generator).
#
# The program goes into a folder of its own, /opt/varnel, because it reads morlan.ini and
# dbxconnections.ini beside its executable and writes FormPointPack.ini there. The package
# ships no settings file: the maintainer scripts (packaging/postinst, postrm) give the folder
# to the operators' group and keep or purge the settings. scripts/package.sh builds the package.

set(VARNEL_PACKAGE_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(VARNEL_INSTALL_DIR opt/varnel)
set(VARNEL_DOC_DIR usr/share/doc/varnel)

install(TARGETS varnel RUNTIME DESTINATION ${VARNEL_INSTALL_DIR})
install(FILES ${VARNEL_PACKAGE_DIR}/varnel.desktop DESTINATION usr/share/applications)
install(FILES ${VARNEL_PACKAGE_DIR}/varnel.svg DESTINATION usr/share/icons/hicolor/scalable/apps)
install(FILES ${VARNEL_PACKAGE_DIR}/README ${VARNEL_PACKAGE_DIR}/copyright
        DESTINATION ${VARNEL_DOC_DIR})
install(DIRECTORY ${VARNEL_PACKAGE_DIR}/examples/ DESTINATION ${VARNEL_DOC_DIR}/examples)
install(FILES ${VARNEL_PACKAGE_DIR}/lintian-overrides DESTINATION usr/share/lintian/overrides
        RENAME varnel)

# Debian keeps the changelog compressed, without a time stamp in the gzip header.
set(VARNEL_CHANGELOG_GZ ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(
  OUTPUT ${VARNEL_CHANGELOG_GZ}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/packaging
  COMMAND gzip -9nc ${VARNEL_PACKAGE_DIR}/changelog > ${VARNEL_CHANGELOG_GZ}
  DEPENDS ${VARNEL_PACKAGE_DIR}/changelog
  VERBATIM)
add_custom_target(varnel_changelog ALL DEPENDS ${VARNEL_CHANGELOG_GZ})
install(FILES ${VARNEL_CHANGELOG_GZ} DESTINATION ${VARNEL_DOC_DIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME varnel)
set(CPACK_PACKAGE_VERSION 1.0.0)
set(CPACK_PACKAGE_VENDOR "Varnel developers")
set(CPACK_PACKAGE_CONTACT "Varnel developers <maintainers@users.noreply.c-seed-4e5cd87b.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "back-office corrections of sales rung up at the tills")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "A desktop tool with which an operator corrects a sale in the database of the\n"
  "point-of-sale terminal that recorded it: attach a member card, replace the\n"
  "buyer's business number, or change the invoice kind and number. Every\n"
  "correction is recorded in the central database, and the terminal sends the\n"
  "sale to head office again.")
# Installed paths are absolute in the package (/opt/varnel, /usr/share/...).
set(CPACK_PACKAGING_INSTALL_PREFIX /)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Shared libraries as dpkg-shlibdeps finds them, plus the window's font, Qt's own translations
# of its standard buttons, and groupadd for postinst (passwd is not essential).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-arphic-uming, qt6-translations-l10n, passwd")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${VARNEL_PACKAGE_DIR}/postinst ${VARNEL_PACKAGE_DIR}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
