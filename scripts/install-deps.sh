#!/usr/bin/env bash
# Installs every Debian 12 package that Groovra's build, the program and its tests need.
# This is the one list of packages. Idempotent: only missing packages are installed.
set -euo pipefail

packages=(
  # toolchain
  build-essential      # g++ 12, make
  cmake                # build system (>= 3.25)
  ninja-build          # generator used by the presets
  pkg-config           # finds the C libraries below
  ccache               # keeps rebuilds short
  lld                  # links faster than the default linker
  clang                # libFuzzer for the fuzz targets
  # libraries
  qt6-base-dev         # Core, Network, Gui, Widgets
  qt6-base-dev-tools   # moc, rcc
  qt6-websockets-dev   # WebSocket client (OBS, chat, relay)
  qt6-webengine-dev    # embedded web view
  qt6-webchannel-dev   # script message channel of the web view
  qt6-svg-dev          # SVG icons and images (bundled icon fallbacks, logos)
  qt6-qpa-plugins      # offscreen and xcb platforms
  qcoro-qt6-dev        # C++20 coroutines over Qt
  nlohmann-json3-dev   # JSON
  libicu-dev           # Unicode rules (case, normalisation, regex)
  libsamplerate0-dev   # benchmarks: reference conversion of their clips
  libsndfile1-dev      # audio files
  libsqlite3-dev       # SQLite with FTS5
  libsecret-1-dev      # system keyring
  libqrencode-dev      # QR codes
  librtmidi-dev        # MIDI input over ALSA
  libpulse-dev         # audio devices and capture, reconnecting after a sound server restart
  libxcb1-dev          # global hotkeys (X11 key grabs)
  libxcb-keysyms1-dev  # key symbol to key code for hotkeys
  libgtest-dev         # unit tests
  libgmock-dev         # unit tests
  libbenchmark-dev     # benchmarks
  # tools the tests and benchmarks drive
  pulseaudio           # null sink for capture tests
  pulseaudio-utils     # pactl, paplay
  dbus                 # session bus for the keyring test
  gnome-keyring        # Secret Service implementation
  libsecret-tools      # secret-tool, checks the keyring from outside
  xvfb                 # X server for hotkeys, OBS and windows
  xauth                # needed by xvfb-run
  curl                 # real HTTP client in server tests
  python3-websockets   # independent WebSocket client in tests
  sqlite3              # builds fixture databases
  openssl              # independent digests in tests
  zbar-tools           # zbarimg reads back the QR codes we draw
  sox                  # test tones and benchmark variants
  libsox-fmt-mp3       # MP3 variants in the recognition benchmark
  wrk                  # HTTP benchmark
  chromium             # browser tests of the pages
  xdotool              # drives the windows in the window tests
  at-spi2-core         # the accessibility bus the window tests find controls through
  python3-pyatspi      # reads that bus: controls by role and name, their actions and places
  python3-dbus         # the fake desktop portal of the global-keys test
  python3-gi           # its main loop
  xclip                # reads the clipboard the panel fills
  imagemagick          # `import` takes window screenshots and pixel samples
  trayer               # a system tray host for the tray tests
  xdg-utils            # xdg-open hands links and folders to the desktop's browser and file manager
  fonts-inter          # the interface typeface
  fonts-dejavu-core    # the monospace face
  fonts-noto-cjk       # other scripts on tracklist cards
  obs-studio           # real OBS (with obs-websocket) for the OBS link test
  iproute2             # network namespaces for access tests
  util-linux           # unshare
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
