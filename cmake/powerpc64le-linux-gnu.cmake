# Cross-compiling for Linux on ppc64el (64-bit POWER, little-endian) with Debian's
# g++-powerpc64le-linux-gnu; qemu-ppc64le runs the results for the tests, as with arm64
# (cmake/aarch64-linux-gnu.cmake).
include(${CMAKE_CURRENT_LIST_DIR}/CrossCompiler.cmake)
debian_cross_target(ppc64le powerpc64le-linux-gnu ppc64el qemu-ppc64le)
