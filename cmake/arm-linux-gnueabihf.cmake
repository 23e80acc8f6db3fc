# Cross-compiling for Linux on armhf (32-bit ARM, hard float) with Debian's
# g++-arm-linux-gnueabihf; qemu-arm runs the results for the tests, as with arm64
# (cmake/aarch64-linux-gnu.cmake).
include(${CMAKE_CURRENT_LIST_DIR}/CrossCompiler.cmake)
debian_cross_target(arm arm-linux-gnueabihf armhf qemu-arm)
