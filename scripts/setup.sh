#!/usr/bin/env bash
# Installs everything Tamberlo needs to build, run and test on Debian 12.
# Idempotent: packages already present and files already fetched are skipped.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
deps="$root/third_party"
mkdir -p "$deps"

# patch applies the framework's patches at configuration (cmake/juce_patches/).
packages=(
  build-essential cmake ninja-build ccache pkg-config git ca-certificates curl clang-format patch
  juce-modules-source
  libpng-dev libjpeg-dev libflac-dev libvorbis-dev libogg-dev zlib1g-dev
  libcurl4-openssl-dev libasound2-dev libfreetype-dev libfontconfig1-dev
  libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev libxrender-dev libxcomposite-dev
  libgtest-dev libgmock-dev libebur128-dev
  librubberband-dev libfftw3-dev
  libsimdjson-dev nlohmann-json3-dev
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev libavdevice-dev ffmpeg
  libsdl2-dev
  libsecret-1-dev libsecret-tools gnome-keyring dbus dbus-x11
  libjack-jackd2-dev jackd2
  xvfb xdotool x11-utils x11-xserver-utils imagemagick openbox
  python3-onnx flac
  libxml2-utils id3v2 eyed3
  fonts-inter fonts-jetbrains-mono
  mda-lv2
  icecast2 nginx libnginx-mod-rtmp stunnel4
)
# npm fetches the ONNX Runtime library; the base image ships Node.js, Debian's is the fallback.
command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "[setup] installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  # jackd2 asks about real-time priority; answer once, non-interactively.
  echo "jackd2 jackd/tweak_rt_limits boolean false" | debconf-set-selections 2>/dev/null || true
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# ONNX Runtime: the shared library from the npm package, the C API headers from
# Debian 13's libonnxruntime-dev, fetched through a private apt configuration so
# nothing from that suite is installed on the system.
ort="$deps/onnxruntime"
if [ ! -f "$ort/lib/libonnxruntime.so.1" ]; then
  echo "[setup] fetching the ONNX Runtime library"
  tmp="$(mktemp -d)"
  (cd "$tmp" && npm pack --silent onnxruntime-node >/dev/null && tar xzf onnxruntime-node-*.tgz)
  so="$(find "$tmp/package/bin" -path '*linux/x64/libonnxruntime.so.1' | head -n 1)"
  [ -n "$so" ] || { echo "[setup] libonnxruntime.so.1 not found in onnxruntime-node" >&2; exit 1; }
  mkdir -p "$ort/lib"
  cp "$so" "$ort/lib/libonnxruntime.so.1"
  ln -sf libonnxruntime.so.1 "$ort/lib/libonnxruntime.so"
  rm -rf "$tmp"
fi
if [ ! -f "$ort/include/onnxruntime_c_api.h" ]; then
  echo "[setup] fetching the ONNX Runtime C API headers"
  apt_dir="$deps/apt-trixie"
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/sources.list.d"
  echo "deb http://deb.debian.org/debian trixie main" > "$apt_dir/sources.list"
  opts=(-o Dir::Etc::sourcelist="$apt_dir/sources.list"
        -o Dir::Etc::sourceparts="$apt_dir/sources.list.d"
        -o Dir::State::Lists="$apt_dir/lists"
        -o Dir::Cache="$apt_dir/cache"
        -o APT::Get::List-Cleanup=0)
  apt-get "${opts[@]}" update -q >/dev/null
  tmp="$(mktemp -d)"
  (cd "$tmp" && apt-get "${opts[@]}" -o APT::Sandbox::User=root download libonnxruntime-dev >/dev/null)
  deb="$(ls "$tmp"/libonnxruntime-dev_*.deb | head -n 1)"
  dpkg -x "$deb" "$tmp/x"
  hdr="$(dirname "$(find "$tmp/x" -name onnxruntime_c_api.h | head -n 1)")"
  mkdir -p "$ort/include"
  cp "$hdr"/*.h "$ort/include/"
  rm -rf "$tmp" "$apt_dir"
fi
echo "[setup] dependencies ready"
