#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Tovel needs.
# Idempotent: packages already present are left alone. This is the one list.
set -euo pipefail

packages=(
  # toolchain and build
  g++ cmake ninja-build pkg-config git
  clang libclang-rt-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  # core libraries
  libfmt-dev zlib1g-dev libsdl2-dev libepoxy-dev libx11-dev libxtst-dev
  libglib2.0-dev
  # desktop services: dialogs and image clipboard, pen valuators, HTTP, archives (7-Zip's program for 7z with a password)
  libgtk-3-dev libxi-dev libcurl4-openssl-dev ca-certificates libarchive-dev 7zip
  # images
  libpng-dev libturbojpeg0-dev libjpeg62-turbo-dev libopenjp2-7-dev libwebp-dev libgif-dev libtiff-dev
  libopencv-dev
  # sound: Ogg Vorbis; libmpg123 and SoundTouch are opened at run time; FFmpeg for AAC, WMA and MP3 encoding
  libogg-dev libvorbis-dev libmpg123-0 libmpg123-dev libsoundtouch1
  libavformat-dev libavcodec-dev libavutil-dev libswresample-dev libswscale-dev
  # MIDI: the synthesiser and a General MIDI SoundFont
  libfluidsynth-dev timgm6mb-soundfont
  # benchmark baseline only (the mixer benchmark renders the same voices through it)
  libopenal-dev
  # vision: markers, cascades (the photo cascade is copied at build time), QR decoding; the QR encoder is loaded at run time
  libopencv-contrib-dev opencv-data libzxing-dev libqrencode4
  # 3D models
  libtinyobjloader-dev
  # HLSL shaders compiled at run time (the shader module links shaderc, glslang and SPIRV-Tools statically)
  libshaderc-dev glslang-dev spirv-tools libspirv-cross-c-shared-dev
  # shaders, display and test drivers
  glslang-tools xvfb xauth xfonts-base xdotool x11-utils
  libgl1-mesa-dri libegl-mesa0 mesa-utils
  # fonts and their libraries; the engine's typefaces are copied from the two font packages
  libfreetype-dev libfontconfig-dev fonts-mplus fonts-umeplus fonts-dejavu-core
  # benchmark-only: SFML's vertex array is the baseline of bench/sprite_ratio.sh, bsdtar that of
  # bench/ArchiveExtractBench; nothing of them is in the engine
  libsfml-dev libarchive-tools
  # benchmark-only: the curl tool is the peer of bench/DownloadBench's loopback download
  curl
  # tools the tests use to make and check files
  imagemagick webp libopenjp2-tools giflib-tools libtiff-tools ffmpeg tar binutils
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  echo "setup: installing ${#missing[@]} packages: ${missing[*]}"
  # Another install may hold the package lock for a while: wait for it rather than fail.
  lock=(-o DPkg::Lock::Timeout=600)
  $SUDO apt-get "${lock[@]}" update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get "${lock[@]}" install -y -q --no-install-recommends "${missing[@]}"
else
  echo "setup: all packages present"
fi
