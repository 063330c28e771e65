#!/usr/bin/env bash
# Builds the Debian package with CPack into a temporary folder, checks its control fields and
# contents, and runs lintian on it: any error (a line starting with "E:") fails.
# Usage: check_deb.sh BUILD_DIR [CPACK]
set -uo pipefail
build=$1
cpack=${2:-cpack}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

if ! "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"
    echo "FAIL: cpack"
    exit 1
fi
debs=("$work"/out/*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
    cat "$work/cpack.log"
    echo "FAIL: cpack made ${#debs[@]} packages: ${debs[*]}"
    exit 1
fi
deb=${debs[0]}
echo "package: $(basename "$deb")"

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = calibrator-setup ] || fail "Package is \"$(field Package)\""
[ "$(field Section)" = electronics ] || fail "Section is \"$(field Section)\""
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
# dpkg-shlibdeps found the libraries the programs link.
depends=$(field Depends)
echo "Depends: $depends"
for library in libc6 libqt6core6 libqt6widgets6 libqt6serialport6 libqt6charts6 libqt6svg6; do
    [[ $depends == *"$library"* ]] || fail "Depends names no $library"
done

dpkg-deb --contents "$deb" | awk '{ print $6 }' >"$work/contents"
for path in \
    ./usr/bin/calibrator-setup \
    ./usr/bin/calsetup \
    ./usr/share/applications/calibrator-setup.desktop \
    ./usr/share/icons/hicolor/scalable/apps/calibrator-setup.svg \
    ./usr/share/icons/hicolor/48x48/apps/calibrator-setup.png \
    ./usr/share/man/man1/calsetup.1.gz \
    ./usr/share/man/man1/calibrator-setup.1.gz \
    ./usr/share/bash-completion/completions/calsetup \
    ./usr/share/zsh/vendor-completions/_calsetup \
    ./usr/lib/udev/rules.d/60-calibrator-setup-ftdi.rules \
    ./usr/share/doc/calibrator-setup/copyright \
    ./usr/share/doc/calibrator-setup/changelog.gz; do
    grep -qx -- "$path" "$work/contents" || fail "the package holds no $path"
done

# --fail-on none: the status then says only whether lintian itself ran; the tags are read here.
if ! lintian --fail-on none "$deb" >"$work/lintian.log" 2>"$work/lintian.err"; then
    cat "$work/lintian.err"
    fail "lintian did not run"
fi
echo "lintian:"
sed 's/^/  /' "$work/lintian.log"
grep -q '^E:' "$work/lintian.log" && fail "lintian reports errors"

if [ "$failures" -gt 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "package checked"
