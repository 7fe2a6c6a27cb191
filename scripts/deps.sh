# Installs the Debian packages that a set of project tasks needs, when any is
# missing. Sourced by the other scripts: `ensure_deps build qt test`.

_sudo() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

_packages_for() {
  case "$1" in
    # Every preset configures the tests and the benchmarks too.
    build)   echo cmake g++ make pkg-config googletest libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev nlohmann-json3-dev ;;
    qt)      echo qt6-base-dev libgl-dev fonts-dejavu-core qt6-wayland ;;
    test)    echo gdb locales xvfb xauth xdotool x11-utils imagemagick libx11-dev weston python3 python3-jsonschema python3-scipy python3-prometheus-client util-linux prometheus prometheus-node-exporter systemd systemd-container debootstrap chromium ;;
    windows) echo g++-mingw-w64-x86-64-posix mingw-w64 wine wine64 ;;
    clang)   echo clang-14 clang-tidy-14 clang-format-14 ;;
    arm64)   echo g++-aarch64-linux-gnu qemu-user ;;
    install) echo desktop-file-utils appstream dpkg-dev file lintian man-db devscripts ;;
    # dpkg-buildpackage's needs: debian/control's Build-Depends and the tools.
    package) echo dpkg-dev debhelper fakeroot apt-utils cmake g++ libcli11-dev nlohmann-json3-dev qt6-base-dev libgl-dev ;;
    icon)    echo librsvg2-bin imagemagick ;;
    release) echo piuparts debootstrap ;;
    bench)   echo libx11-dev xvfb xauth xdotool x11-apps rt-tests stress-ng python3 ;;
    *) echo "deps.sh: unknown task '$1'" >&2; return 1 ;;
  esac
}

ensure_deps() {
  local wanted=() missing=() task pkg list
  for task in "$@"; do
    list=$(_packages_for "$task") || return 1
    read -r -a _pk <<<"$list"
    wanted+=("${_pk[@]}")
  done
  for pkg in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing Debian packages: ${missing[*]}"
  _sudo apt-get update -q
  _sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
}

# A foreign architecture's own runtime packages, which dpkg-shlibdeps reads
# when dpkg-buildpackage cross-builds for it: `ensure_foreign_runtime arm64`.
ensure_foreign_runtime() {
  local arch=$1 pkg missing=()
  for pkg in libc6 libgcc-s1 libstdc++6; do
    dpkg-query -W -f='${Status}' "$pkg:$arch" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg:$arch")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Adding the architecture $arch and installing ${missing[*]}"
  dpkg --print-foreign-architectures | grep -qx "$arch" || _sudo dpkg --add-architecture "$arch"
  _sudo apt-get update -q
  _sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
}

# The decimal-comma locale that the text tests run under.
ensure_test_locale() {
  locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$' && return 0
  _sudo localedef -i de_DE -f UTF-8 de_DE.UTF-8
}
