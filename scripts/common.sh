# Shared by the build and test scripts: paths, package installation, Wine environment.
# Source it; it defines functions and variables only.

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${MORVANTIS_BUILD:-$ROOT/build}

PACKAGES_I386="wine32:i386"
PACKAGES="wine wine64 g++-mingw-w64-i686 binutils-mingw-w64-i686 googletest libz-mingw-w64-dev
  xvfb xauth cmake make dosfstools mtools ntfs-3g fusefat fonts-liberation fonts-wqy-microhei python3 imagemagick
  locales xdotool"

# Installs what is missing (Debian 12, as root); a second run only checks.
install_packages() {
  local missing=()
  local p
  for p in $PACKAGES $PACKAGES_I386; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  dpkg --print-foreign-architectures | grep -qx i386 || $sudo dpkg --add-architecture i386
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# Configures and builds everything into $BUILD.
build_all() {
  local type=${1:-RelWithDebInfo}
  cmake -S "$ROOT" -B "$BUILD" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/toolchain-mingw32.cmake" \
        -DCMAKE_BUILD_TYPE="$type" >/dev/null
  cmake --build "$BUILD" -j "$(nproc)" -- --no-print-directory
}

# The private Wine environment of a run (a prefix inside the build tree).
wine_env() {
  export WINEPREFIX=$BUILD/wineprefix
  export WINEARCH=win32
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
  export HOME=$BUILD/home
  export LANG=C.UTF-8
  mkdir -p "$HOME"
}

STARTED_PIDS=()

# Creates the prefix once, starts Xvfb when there is no display, and keeps one
# persistent wineserver for the run. Everything started is stopped by stop_services.
start_services() {
  wine_env
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "Creating Wine prefix (first run only)..."
    wineboot -i >/dev/null 2>&1 || true
    wineserver -w
  fi
  if [ -z "${DISPLAY:-}" ]; then
    local n
    for n in $(seq 90 140); do
      [ -e /tmp/.X11-unix/X$n ] || [ -e /tmp/.X$n-lock ] || break
    done
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    STARTED_PIDS+=($!)
    export DISPLAY=":$n"
    for _ in $(seq 50); do [ -e /tmp/.X11-unix/X$n ] && break; sleep 0.1; done
  fi
  wineserver -f -p >/dev/null 2>&1 </dev/null &
  STARTED_PIDS+=($!)
  # Start Wine's own services now, detached from any test's output pipes
  # (ctest waits until every holder of a test's pipe has closed it).
  wine cmd.exe /c exit >/dev/null 2>&1 </dev/null || true
  # Unmanaged X11 windows: without a window manager, Wine otherwise waits on every show and hide.
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1 </dev/null || true
  use_cjk_font
}

# The Japanese and Chinese tables name fonts the prefix does not have: they are drawn with
# the distribution's CJK font (fonts-wqy-microhei), which Wine finds through fontconfig.
use_cjk_font() {
  local reg=$BUILD/cjk-fonts.reg face
  {
    printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\Replacements]\r\n'
    for face in "MS UI Gothic" "MS Gothic" "MS PGothic" "MS Mincho" "SimSun" "NSimSun" "PMingLiU" "MingLiU"; do
      printf '"%s"="WenQuanYi Micro Hei"\r\n' "$face"
    done
  } >"$reg"
  wine reg import "$(winepath -w "$reg" 2>/dev/null)" >/dev/null 2>&1 </dev/null || true
}

stop_services() {
  local pid
  if [ -n "${WINEPREFIX:-}" ]; then wineserver -k >/dev/null 2>&1 || true; fi
  for pid in "${STARTED_PIDS[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${STARTED_PIDS[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  STARTED_PIDS=()
}
