#!/usr/bin/env bash
# Fuzzes each target for a bounded time with clang's libFuzzer; new inputs join the corpus in
# fuzz/corpus/<target>, crashing inputs land in fuzz/crashes/<target> (replayed by `make test`).
# usage: scripts/fuzz.sh [seconds per target] [target...]
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${1:-60}
shift || true
bash scripts/install-deps.sh
dpkg-query -W -f='${Status}' clang libclang-rt-14-dev 2>/dev/null | grep -c 'install ok installed' | grep -q 2 ||
  { SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo; $SUDO apt-get install -y -qq clang libclang-rt-14-dev; }
[ -f build-fuzz/build.ninja ] ||
  CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTVN_FUZZ=ON
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=($(sed -n 's/^set(TVN_FUZZ_TARGETS \(.*\))/\1/p' fuzz/CMakeLists.txt))
for t in "${targets[@]}"; do cmake --build build-fuzz --target "fuzz_$t"; done
for t in "${targets[@]}"; do
  mkdir -p "fuzz/corpus/$t" "fuzz/crashes/$t"
  echo "== fuzz_$t for ${secs}s"
  ./build-fuzz/fuzz/"fuzz_$t" -max_total_time="$secs" -max_len=30000 -timeout=10 \
    -artifact_prefix="fuzz/crashes/$t/" "fuzz/corpus/$t" 2>&1 | grep -E '^#[0-9]+ *DONE|ERROR|SUMMARY|Done' || true
  # Keep the corpus small: merge it into a minimal set.
  tmp=$(mktemp -d)
  ./build-fuzz/fuzz/"fuzz_$t" -merge=1 "$tmp" "fuzz/corpus/$t" >/dev/null 2>&1 || true
  if [ -n "$(ls -A "$tmp")" ]; then rm -f "fuzz/corpus/$t"/*; mv "$tmp"/* "fuzz/corpus/$t"/; fi
  rm -rf "$tmp"
done
