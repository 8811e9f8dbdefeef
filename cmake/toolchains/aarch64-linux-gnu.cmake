# Cross build for 64-bit ARM Linux with Debian's g++-aarch64-linux-gnu, run under Debian's
# qemu-user. The arm64 libraries (GoogleTest) come from the multiarch package
# libgtest-dev:arm64, which installs beside the host's under /usr/lib/aarch64-linux-gnu.
#
#   cmake -S . -B build/aarch64 --toolchain cmake/toolchains/aarch64-linux-gnu.cmake \
#         -DQUORVALE_SDL=OFF -DQUORVALE_BENCH=OFF
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

# ctest and gtest_discover_tests start every test binary through the emulator; the machine
# needs no binfmt_misc registration. -L points it at the C library and loader of Debian's
# cross compiler, and LD_LIBRARY_PATH makes that loader take the C library beside it: another
# build of the C library for the same processor (a multiarch libc6, as SDL's arm64 packages
# bring, or amd64's libc6-i386) may be found first, and mixing the two hangs pthread_create.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64;-L;/usr/aarch64-linux-gnu;-E;LD_LIBRARY_PATH=/usr/aarch64-linux-gnu/lib)
