# Cross build for 32-bit ARM Linux with hardware floating point (Debian's armhf) with
# Debian's g++-arm-linux-gnueabihf, run under Debian's qemu-user (qemu-arm).
# long double is double here and there is no 128-bit integer: the software real's portable
# path. GoogleTest comes from the multiarch package libgtest-dev:armhf.
#
#   cmake -S . -B build/armhf --toolchain cmake/toolchains/arm-linux-gnueabihf.cmake \
#         -DQUORVALE_SDL=OFF -DQUORVALE_BENCH=OFF
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)

# ctest and gtest_discover_tests start every test binary through the emulator; the machine
# needs no binfmt_misc registration. -L points it at the C library and loader of Debian's
# cross compiler, and LD_LIBRARY_PATH makes that loader take the C library beside it: another
# build of the C library for the same processor (a multiarch libc6, as SDL's arm64 packages
# bring, or amd64's libc6-i386) may be found first, and mixing the two hangs pthread_create.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm;-L;/usr/arm-linux-gnueabihf;-E;LD_LIBRARY_PATH=/usr/arm-linux-gnueabihf/lib)
