#!/usr/bin/env bash
# Builds the Debian package kineta-workshop_VERSION_ARCH.deb and the source tarball
# kineta-workshop-VERSION.tar.gz into dist/, and checks the package with lintian (any error
# fails; dist/lintian.txt keeps the whole report).
# usage: scripts/package.sh [BUILD_DIR]   (default build-package)
# BUILD_DIR is configured for the /usr prefix; an existing build folder (build) may be
# given, and only what changed is built again.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${1:-build-package}
dist=${KINETA_DIST:-$root/dist}
if [ "${KINETA_SKIP_SETUP:-0}" != 1 ]; then
  bash scripts/setup.sh
fi
jobs=$(nproc 2>/dev/null || echo 2)

# The package installs under /usr, with the Python package where Debian's python3 looks.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_INSTALL_PREFIX=/usr -DKINETA_PYTHON_INSTALL_DIR=lib/python3/dist-packages >/dev/null
# Only what the package holds (the test programs need not be built for it).
known=$(ninja -C "$build" -t targets all 2>/dev/null | sed -n 's/^\([^:]*\): .*/\1/p')
targets=()
for t in KINETA kineta-cli kineta_python tunebox kinetamm spinquad spinquad_qt library_stage packaging_compressed; do
  if grep -qxF "$t" <<<"$known"; then
    targets+=("$t")
  fi
done
cmake --build "$build" -j "$jobs" --target "${targets[@]}"

mkdir -p "$dist"
version=$(head -n 1 VERSION)
# The release notes and the package's changelog name the release being packaged.
grep -q "^## \[$version\]" CHANGELOG.md || { echo "CHANGELOG.md has no section for $version" >&2; exit 1; }
head -n 1 packaging/debian-changelog | grep -qF "kineta-workshop ($version)" ||
  { echo "packaging/debian-changelog does not begin with $version" >&2; exit 1; }
rm -f "$dist"/kineta-workshop_"$version"_*.deb "$dist/kineta-workshop-$version.tar.gz"
(cd "$build" && cpack -G DEB -B "$dist" >"$dist/cpack.log") || { cat "$dist/cpack.log"; exit 1; }
(cd "$build" && cpack --config CPackSourceConfig.cmake -B "$dist" >>"$dist/cpack.log") || { cat "$dist/cpack.log"; exit 1; }
rm -rf "$dist/_CPack_Packages"
deb=$(ls "$dist"/kineta-workshop_"$version"_*.deb)
tarball=$dist/kineta-workshop-$version.tar.gz

# The source tarball holds exactly the repository's files.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  expected=$(git ls-files --cached --others --exclude-standard | sort)
  actual=$(tar -tzf "$tarball" | grep -v '/$' | sed "s|^kineta-workshop-$version/||" | sort)
  if [ "$expected" != "$actual" ]; then
    echo "The source tarball differs from the repository's files:" >&2
    diff <(echo "$expected") <(echo "$actual") >&2 || true
    exit 1
  fi
fi

echo "=== lintian $(basename "$deb")"
lintian --display-level ">=pedantic" --display-experimental "$deb" >"$dist/lintian.txt" 2>&1 || true
cat "$dist/lintian.txt"
if grep -q '^E: ' "$dist/lintian.txt"; then
  echo "lintian reports errors" >&2
  exit 1
fi
echo "Built $deb and $tarball"
