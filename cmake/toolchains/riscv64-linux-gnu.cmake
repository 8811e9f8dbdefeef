# Cross build for 64-bit RISC-V Linux (riscv64) with Debian's g++-riscv64-linux-gnu,
# run under Debian's qemu-user (qemu-riscv64).
# long double is IEEE binary128 here: the software real. Debian 12 has no riscv64
# architecture in its main archive, so there is no libgtest-dev:riscv64: GoogleTest is built
# from Debian's source package googletest (/usr/src/googletest) with the cross compiler.
#
#   cmake -S . -B build/riscv64 --toolchain cmake/toolchains/riscv64-linux-gnu.cmake \
#         -DQUORVALE_SDL=OFF -DQUORVALE_BENCH=OFF
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR riscv64)

set(CMAKE_C_COMPILER riscv64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER riscv64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE riscv64-linux-gnu)

# ctest and gtest_discover_tests start every test binary through the emulator; the machine
# needs no binfmt_misc registration. -L points it at the C library and loader of Debian's
# cross compiler, and LD_LIBRARY_PATH makes that loader take the C library beside it: another
# build of the C library for the same processor (a multiarch libc6, as SDL's arm64 packages
# bring, or amd64's libc6-i386) may be found first, and mixing the two hangs pthread_create.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-riscv64;-L;/usr/riscv64-linux-gnu;-E;LD_LIBRARY_PATH=/usr/riscv64-linux-gnu/lib)

# GoogleTest from its sources, compiled for this processor with the project.
set(QUORVALE_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources to build with the cross compiler")
