# Where an installed Zelmora lives, by the GNU conventions, and how the window finds its
# companions from the folder of its executable wherever the tree is installed.
include(GNUInstallDirs)

set(ZELMORA_APP_ID "com.kestrum.Zelmora")
set(ZELMORA_INSTALL_MODULEDIR "${CMAKE_INSTALL_LIBDIR}/zelmora")
set(ZELMORA_INSTALL_DATADIR "${CMAKE_INSTALL_DATADIR}/zelmora")

# Relative to the executable, so a tree installed with `cmake --install --prefix` or unpacked
# from the package works wherever it lands.
function(zelmora_path_from_bindir variable destination)
    set(full "${destination}")
    cmake_path(ABSOLUTE_PATH full BASE_DIRECTORY "${CMAKE_INSTALL_PREFIX}" NORMALIZE)
    file(RELATIVE_PATH relative "${CMAKE_INSTALL_FULL_BINDIR}" "${full}")
    set(${variable} "${relative}" PARENT_SCOPE)
endfunction()
zelmora_path_from_bindir(ZELMORA_BIN_TO_MODULES "${ZELMORA_INSTALL_MODULEDIR}")
zelmora_path_from_bindir(ZELMORA_BIN_TO_DATA "${ZELMORA_INSTALL_DATADIR}")
