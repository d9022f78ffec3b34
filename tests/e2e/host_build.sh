#!/bin/sh
# Builds what the Windows end-to-end comparison needs of the Linux test build (its
# tavrel-server and e2e_wire_scenario), configuring that build first when it does not exist:
#   host_build.sh SOURCE_DIR HOST_BUILD_DIR
# A fixture of the Windows tests, so that `ctest --preset windows` works on a fresh tree.
set -eu
src=$1 host=$2
# The Windows tests' environment is a cross build's: the Linux build wants its own.
unset CC CXX CFLAGS CXXFLAGS LDFLAGS
if [ ! -f "$host/CMakeCache.txt" ]; then
    if [ "$host" = "$src/build-test" ]; then
        (cd "$src" && cmake --preset test)
    else
        cmake -S "$src" -B "$host" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTAVREL_WERROR=ON \
            -DTAVREL_SANITIZE=ON -DTAVREL_BUILD_TESTS=ON
    fi
fi
cmake --build "$host" --target tavrel-server e2e_wire_scenario
