# The programs are laid out as the application bundle the desktop application expects:
# Pylune.app/Contents/MacOS/Pylune, Contents/Helpers/PyluneEngineHost, Contents/Resources/.
set(PYLUNE_BUNDLE_DIR ${CMAKE_BINARY_DIR}/Pylune.app/Contents)
set(PYLUNE_MACOS_DIR ${PYLUNE_BUNDLE_DIR}/MacOS)
set(PYLUNE_HELPERS_DIR ${PYLUNE_BUNDLE_DIR}/Helpers)
set(PYLUNE_RESOURCES_DIR ${PYLUNE_BUNDLE_DIR}/Resources)
file(MAKE_DIRECTORY ${PYLUNE_MACOS_DIR} ${PYLUNE_HELPERS_DIR} ${PYLUNE_RESOURCES_DIR})
