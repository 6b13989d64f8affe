#!/usr/bin/env bash
# Installs into a staging folder and checks what a desktop needs; then builds
# the Debian package, checks its metadata and runs the program from it.
# Usage: install_test.sh BUILD_DIR
set -euo pipefail
build=$1
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

DESTDIR="$stage/root" cmake --install "$build" --prefix /usr >/dev/null
share="$stage/root/usr/share"

[ -x "$stage/root/usr/bin/zelt" ] || fail "usr/bin/zelt missing"
desktop-file-validate "$share/applications/zelt.desktop" || fail "desktop entry invalid"
grep -qx 'Exec=zelt %f' "$share/applications/zelt.desktop" || fail "desktop entry Exec"
grep -qx 'MimeType=application/x-zelt;' "$share/applications/zelt.desktop" || fail "desktop entry MimeType"
grep -qx 'StartupWMClass=zelt' "$share/applications/zelt.desktop" || fail "desktop entry StartupWMClass"

# A PNG's width and height are the big-endian words at bytes 16 and 20.
for size in 16 22 24 32 48 64 128 256; do
  png="$share/icons/hicolor/${size}x${size}/apps/zelt.png"
  [ -f "$png" ] || fail "icon $size missing"
  read -r width height < <(od -An -tu1 -j16 -N8 "$png" |
    awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
  [ "$width $height" = "$size $size" ] || fail "icon $size is ${width}x${height}"
done

xmllint --noout "$share/mime/packages/zelt.xml" || fail "MIME definition is not well-formed XML"
XDG_DATA_DIRS="$share" update-mime-database "$share/mime" || fail "update-mime-database refused the definition"
type_of() {
  XDG_DATA_HOME="$stage/none" XDG_DATA_DIRS="$share" gio info -a standard::content-type "$1" |
    sed -n 's/^ *standard::content-type: //p'
}
printf 'ZELT\003\r\n\032rest' > "$stage/by-magic"
printf '\000\001\002 not an archive' > "$stage/by-name.zelt"
[ "$(type_of "$stage/by-magic")" = application/x-zelt ] || fail "magic not recognised: $(type_of "$stage/by-magic")"
[ "$(type_of "$stage/by-name.zelt")" = application/x-zelt ] || fail "glob not recognised: $(type_of "$stage/by-name.zelt")"

# The manual page must format without a single warning.
manual="$stage/root/usr/share/man/man1/zelt.1.gz"
[ -f "$manual" ] || fail "manual page missing"
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$manual" 2>&1 >/dev/null | grep -v 'root privileges' || true)
[ -z "$warnings" ] || fail "manual page warnings: $warnings"
LC_ALL=C.UTF-8 MANWIDTH=80 man -E UTF-8 -l "$manual" 2>/dev/null | grep -q '^EXIT STATUS' || fail "manual page has no exit statuses"
[ -f "$share/doc/zelt/copyright" ] || fail "copyright missing"
zcat "$share/doc/zelt/changelog.gz" | head -1 | grep -q '^zelt (' || fail "changelog.gz is not a Debian changelog"

# Completion as bash-completion loads it, in a folder with an archive, a
# file and a folder. Prints the candidates for the words given, sorted.
completion="$share/bash-completion/completions/zelt"
[ -f "$completion" ] || fail "bash completion missing"
mkdir "$stage/completing" "$stage/completing/sub"
touch "$stage/completing/a.zelt" "$stage/completing/b.txt"
candidates() {
  (cd "$stage/completing" && bash -c '
    source /usr/share/bash-completion/bash_completion
    source "$0"
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
    _zelt zelt "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf "%s\n" "${COMPREPLY[@]}" | sort | paste -sd " "' "$completion" "$@")
}
check_candidates() {
  local expected=$1; shift
  local got; got=$(candidates "$@")
  [ "$got" = "$expected" ] || fail "completion of '$*': '$got', expected '$expected'"
}
check_candidates "a.zelt b.txt extract list pack sub test" zelt ""  # a single path opens the window
check_candidates "test" zelt te
check_candidates "a.zelt sub" zelt list ""
check_candidates "--help --version" zelt --
check_candidates "a.zelt sub" zelt test ""
check_candidates "a.zelt sub" zelt extract ""
check_candidates "sub" zelt extract a.zelt ""
check_candidates "a.zelt b.txt sub" zelt pack out.zelt ""
check_candidates "" zelt test a.zelt ""
check_candidates "" zelt extract a.zelt sub ""  # no archive: no names
# Entry names come from the installed program's listing of the archive.
mkdir -p "$stage/named/Проект"
echo text >"$stage/named/Проект/readme.txt"
"$stage/root/usr/bin/zelt" pack "$stage/named.zelt" "$stage/named/Проект" >/dev/null || fail "pack for completion"
PATH="$stage/root/usr/bin:$PATH" check_candidates "Проект/ Проект/readme.txt" zelt extract "$stage/named.zelt" sub ""
PATH="$stage/root/usr/bin:$PATH" check_candidates "Проект/readme.txt" zelt extract "$stage/named.zelt" sub "Проект/r"

# The version the program prints is the package's, "~" aside.
version=$("$stage/root/usr/bin/zelt" --version)

(cd "$build" && cpack -G DEB -B "$stage/package" >/dev/null) || fail "cpack"
deb=$(ls "$stage"/package/zelt_*.deb)
info=$(dpkg-deb -I "$deb")
[ "$version" = "zelt $(sed -n 's/^ Version: //p' <<<"$info" | tr '~' '.')" ] || fail "version: $version"
# Debian's checker: no error and no warning.
lintian --fail-on error,warning "$deb" || fail "lintian"
depends=$(sed -n 's/^ Depends: //p' <<<"$info")
for library in libc6 liblzma5 libssl3 libicu72 zlib1g libglfw3 libgtk-3-0; do
  grep -q "\b$library\b" <<<"$depends" || fail "Depends lacks $library: $depends"
done
grep -q '^ Architecture: amd64' <<<"$info" || fail "architecture"

dpkg-deb -x "$deb" "$stage/unpacked"
mkdir "$stage/data"
echo "hello" > "$stage/data/a.txt"
"$stage/unpacked/usr/bin/zelt" pack "$stage/data.zelt" "$stage/data" >/dev/null || fail "packaged zelt pack"
"$stage/unpacked/usr/bin/zelt" test "$stage/data.zelt" >/dev/null || fail "packaged zelt test"
echo "installation and package checked"
