# The Debian package (cpack -G DEB in a build configured for the /usr prefix) and the source
# tarball (cpack --config CPackSourceConfig.cmake); scripts/package.sh makes both and checks
# the package with lintian.
set(CPACK_PACKAGE_NAME kineta-workshop)
set(CPACK_PACKAGE_VENDOR "Kineta Workshop developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(KINETA_PACKAGE_MAINTAINER "Kineta Workshop developers <developers@kineta-workshop.example>"
  CACHE STRING "The Maintainer field of the Debian package")
set(CPACK_PACKAGE_CONTACT "${KINETA_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "workbench for cellular automata with lookup-table rules")
set(CPACK_PACKAGE_DESCRIPTION "Kineta Workshop runs a world of one-byte cells (eight bit planes)
generation after generation under a rule that is a lookup table of 65,536
entries: two-dimensional, neighbour-sum and one-dimensional worlds, wrapped or
open, and worlds computed by user evaluator plug-ins.

Rules, experiments, patterns, palettes and MIDI soundtracks are loaded and
saved; bit planes are edited; a histogram, a population log and AVI movies
record what happens. Patterns and rule strings of other cellular-automaton
programs (RLE, plaintext, Life 1.06, macrocell, PNG; B3/S23 and the like) open
as they are.

The package holds the desktop program (Qt 6), the batch tool kineta-cli with
its rule explorer, the Python package kineta, the soundtrack player library,
the sample evaluator plug-in with its header, and a starter library of
experiments.")
set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_NAME}_${PROJECT_VERSION}")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Library dependencies come from the binaries; the program's own libraries are private.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# (The DEB generator installs under /usr, its default prefix.)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS /usr/${KINETA_INSTALL_PRIVLIBDIR})
# What the binaries load at run time without linking it: a General MIDI sound font for the
# soundtrack, Qt's X11 platform plug-in for the window, and the Python the module is built for.
set(depends "fluid-soundfont-gm | timgm6mb-soundfont | sf2-soundfont-gm")
if(KINETA_WITH_QT)
  string(APPEND depends ", qt6-qpa-plugins")
endif()
if(KINETA_PYTHON)
  math(EXPR next_minor "${Python3_VERSION_MINOR} + 1")
  string(APPEND depends ", python3 (>= ${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}~)"
                        ", python3 (<< ${Python3_VERSION_MAJOR}.${next_minor})")
  # The module is compiled against this NumPy's C interface, which Debian names as a package.
  execute_process(COMMAND dpkg-query -W -f=\${Provides} python3-numpy
    OUTPUT_VARIABLE numpy_provides ERROR_QUIET)
  string(REGEX MATCH "python3-numpy-abi[0-9]+" numpy_abi "${numpy_provides}")
  string(APPEND depends ", python3-numpy")
  if(numpy_abi)
    string(APPEND depends ", ${numpy_abi}")
  endif()
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${depends}")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "desktop-file-utils, shared-mime-info, xdg-utils")

# The Python package's byte code is made on installation and removed before removal, as
# Debian's own Python packages do, so that nothing of it stays behind.
set(KINETA_PACKAGE_NAME ${CPACK_PACKAGE_NAME})
configure_file(${CMAKE_CURRENT_LIST_DIR}/postinst.in ${CMAKE_BINARY_DIR}/packaging/control/postinst @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/prerm.in ${CMAKE_BINARY_DIR}/packaging/control/prerm @ONLY)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${CMAKE_BINARY_DIR}/packaging/control/postinst ${CMAKE_BINARY_DIR}/packaging/control/prerm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)

# The source tarball: what the repository holds, without build folders and local files.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_PACKAGE_FILE_NAME "${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}")
set(CPACK_SOURCE_IGNORE_FILES
  "/\\\\.git/" "/\\\\.git$" "^${CMAKE_SOURCE_DIR}/build[^/]*/" "^${CMAKE_SOURCE_DIR}/dist/" "^${CMAKE_SOURCE_DIR}/fuzz/findings/"
  "/node_modules/" "/__pycache__/" "\\\\.pyc$" "\\\\.swp$" "~$")

include(CPack)
