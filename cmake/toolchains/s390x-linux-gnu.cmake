# Cross build for big-endian 64-bit IBM Z Linux (Debian's s390x) with Debian's
# g++-s390x-linux-gnu, run under Debian's qemu-user (qemu-s390x).
# long double is IEEE binary128 here: the software real; every byte the program writes is
# laid out by the file formats, not by the processor. GoogleTest comes from the multiarch
# package libgtest-dev:s390x.
#
#   cmake -S . -B build/s390x --toolchain cmake/toolchains/s390x-linux-gnu.cmake \
#         -DQUORVALE_SDL=OFF -DQUORVALE_BENCH=OFF
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)

set(CMAKE_C_COMPILER s390x-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER s390x-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE s390x-linux-gnu)

# ctest and gtest_discover_tests start every test binary through the emulator; the machine
# needs no binfmt_misc registration. -L points it at the C library and loader of Debian's
# cross compiler, and LD_LIBRARY_PATH makes that loader take the C library beside it: another
# build of the C library for the same processor (a multiarch libc6, as SDL's arm64 packages
# bring, or amd64's libc6-i386) may be found first, and mixing the two hangs pthread_create.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-s390x;-L;/usr/s390x-linux-gnu;-E;LD_LIBRARY_PATH=/usr/s390x-linux-gnu/lib)

# zlib's static library, from Debian's zlib1g-dev:s390x as scripts/install-deps unpacks it.
set(ZLIB_ROOT ${CMAKE_CURRENT_LIST_DIR}/../../build/debian-packages/s390x/usr)
set(ZLIB_USE_STATIC_LIBS ON)
