#!/usr/bin/env bash
# Installs a build tree into a temporary prefix, moves the installed tree elsewhere, and uses it
# as a host developer would, with nothing of the source or build tree in reach:
#   - builds and runs the C example host with pkg-config,
#   - builds and runs a C++ host with find_package(velmora),
#   - runs the installed velmora-conference (it must find libvelmora.so by itself),
#   - checks the installed documentation.
# Usage: check_install.sh BUILD_DIR SOURCE_DIR WORK_DIR
set -euo pipefail
build=$1
source=$2
work=$3
unset LD_LIBRARY_PATH PKG_CONFIG_PATH CMAKE_PREFIX_PATH

rm -rf "$work"
mkdir -p "$work"
cmake --install "$build" --prefix "$work/staged" > "$work/install.log"
# Relocatable: the package must work wherever the installed tree ends up.
mv "$work/staged" "$work/prefix"
prefix=$work/prefix

pc_file=$(find "$prefix" -name velmora.pc)
echo "== C host with pkg-config ($pc_file)"
export PKG_CONFIG_PATH=$(dirname "$pc_file")
libdir=$(pkg-config --variable=libdir velmora)
cc -std=c11 -pedantic -Wall -Wextra -Werror -o "$work/telephone_bridge" \
  "$prefix/share/doc/velmora/examples/telephone_bridge.c" \
  $(pkg-config --cflags --libs velmora) -lm -Wl,-rpath,"$libdir"
"$work/telephone_bridge" | tail -n 1 | grep -qx "telephone_bridge: all checks passed"

echo "== C++ host with find_package"
cmake -S "$source/tests/install/cxx_host" -B "$work/cxx_host" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_BUILD_TYPE=Release > "$work/cxx_host.log"
grep -q "velmora found in $prefix/" "$work/cxx_host.log"
cmake --build "$work/cxx_host" >> "$work/cxx_host.log"
"$work/cxx_host/cxx_host" | tail -n 1 | grep -qx "cxx_host: ok"

echo "== installed velmora-conference"
"$prefix/bin/velmora-conference" --help | grep -q "^Usage: velmora-conference"
clip=/usr/share/sounds/alsa/Front_Center.wav
if [ -r "$clip" ]; then
  "$prefix/bin/velmora-conference" --quiet --tail 0 --output "$work/out" --talker "$clip" \
    > "$work/conference.log"
  test -s "$work/out/02-Listener.wav"
else
  echo "($clip missing: the demo's scene is not run)"
fi

echo "== installed documentation"
for file in README.md LICENSE room_layout.json room_layout.md; do
  test -s "$prefix/share/doc/velmora/$file"
done
rm -rf "$work"
echo "installed tree works"
