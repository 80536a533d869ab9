# The Debian package: `cpack -G DEB` in a build folder (scripts/build-deb.sh configures one for
# the prefix /usr, so the libraries land in Debian's multiarch folder).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zelmora)
set(CPACK_PACKAGE_VENDOR Kestrum)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
    "Zelmora finds images on the web and saves them into a folder: from a search"
    "query sent to one of seven image-search engines, or by crawling a list of"
    "start URLs breadth-first within a chosen scope. A browser engine mode renders"
    "the search page and saves its inline pictures too. zelmora-cli runs the same"
    "jobs without a window.")
set(CPACK_PACKAGE_CONTACT "Kestrum <support@${ZELMORA_MAKER_DOMAIN}>")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/license.txt)
set(CPACK_STRIP_FILES ON)
# A Debian package lives below /usr whatever prefix the build was set up for; the window finds
# its companions relative to itself, so the tree may move.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://${ZELMORA_MAKER_WEB_HOST}/")
# The shared libraries come from dpkg-shlibdeps (Qt WebEngine's bring its helper process along);
# what is loaded at run time without being linked is named here: the window system plugins, the
# image-format plugins (WebP, TIFF and more; SVG) the thumbnails are read with, and the
# certificate authorities every HTTPS request is checked against.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qt6-qpa-plugins, qt6-image-formats-plugins, libqt6svg6, ca-certificates")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")

include(CPack)
