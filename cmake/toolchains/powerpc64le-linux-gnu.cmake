# Cross build for 64-bit little-endian POWER Linux (Debian's ppc64el) with Debian's
# g++-powerpc64le-linux-gnu, run under Debian's qemu-user (qemu-ppc64le).
# long double is IBM's double-double here, no x87 format: the software real. GoogleTest
# comes from the multiarch package libgtest-dev:ppc64el.
#
#   cmake -S . -B build/ppc64el --toolchain cmake/toolchains/powerpc64le-linux-gnu.cmake \
#         -DQUORVALE_SDL=OFF -DQUORVALE_BENCH=OFF
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ppc64le)

set(CMAKE_C_COMPILER powerpc64le-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER powerpc64le-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE powerpc64le-linux-gnu)

# ctest and gtest_discover_tests start every test binary through the emulator; the machine
# needs no binfmt_misc registration. -L points it at the C library and loader of Debian's
# cross compiler, and LD_LIBRARY_PATH makes that loader take the C library beside it: another
# build of the C library for the same processor (a multiarch libc6, as SDL's arm64 packages
# bring, or amd64's libc6-i386) may be found first, and mixing the two hangs pthread_create.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-ppc64le;-L;/usr/powerpc64le-linux-gnu;-E;LD_LIBRARY_PATH=/usr/powerpc64le-linux-gnu/lib)
