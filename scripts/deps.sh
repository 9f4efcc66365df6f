#!/usr/bin/env bash
# The one list of Debian packages that building, running and testing need.
# Sourced by run.sh and test.sh; installs only what is missing.

KESTRUNE_PACKAGES=(
  cmake ninja-build g++ pkg-config clang-format
  # a rebuild compiles only what changed, in every build folder
  ccache
  qt6-base-dev qt6-svg-dev libxkbcommon-dev fonts-dejavu-core fontconfig
  # Qt's own texts (standard buttons, the file dialog) in the languages the program speaks
  qt6-translations-l10n
  libavformat-dev libavcodec-dev libavutil-dev libswresample-dev
  # loudness measurement (integrated loudness and true peak) for normalised conversions
  libebur128-dev
  libgtest-dev
  # test media generator and benchmark peer; the program never calls it
  ffmpeg
  # runs shards of the command line at once in its tests, and is a benchmark peer
  parallel
  # libFuzzer targets
  clang libclang-rt-dev
  # looking at the window without a display
  xvfb xauth imagemagick x11-utils
  # a private session bus for the test of the task-bar progress and the notification
  dbus-daemon
  # the desktop entry's media types are checked against the shared MIME database; the desktop
  # files are validated; the Debian package's dependencies are computed
  shared-mime-info desktop-file-utils appstream dpkg-dev
)

kestrune_missing_packages() {
  local pkg missing=()
  for pkg in "${KESTRUNE_PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$pkg")
    fi
  done
  echo "${missing[@]}"
}

kestrune_install_deps() {
  local missing
  missing=$(kestrune_missing_packages)
  [[ -z $missing ]] && return 0
  if [[ $(id -u) -ne 0 ]]; then
    echo "Some packages this project needs are missing. Install them with:" >&2
    echo "  sudo apt-get update && sudo apt-get install -y $missing" >&2
    return 1
  fi
  echo "Installing: $missing"
  apt-get update -qq
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing
}
