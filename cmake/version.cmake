# ZELT_VERSION as src/include/version.hpp states it ("1.0.19.12.26.2.beta") and
# ZELT_DEBIAN_VERSION, where a pre-release sorts before its release
# ("1.0.19.12.26.2~beta").
file(STRINGS ${PROJECT_SOURCE_DIR}/src/include/version.hpp version_line REGEX "VERSION = \"")
string(REGEX REPLACE ".*VERSION = \"([^\"]+)\".*" "\\1" ZELT_VERSION "${version_line}")
string(REGEX REPLACE "\\.(alpha|beta|rc)" "~\\1" ZELT_DEBIAN_VERSION "${ZELT_VERSION}")
