#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what a user, the desktop and the shell
# get from it: both programs, the desktop entry, the icons, the manual pages, the completions,
# the udev rule and the copyright. The manual pages and completions are held against what the
# installed programs say in --help, so a command or option added to one is missed in the others.
# Usage: check_install.sh BUILD_DIR [CMAKE]
set -uo pipefail
build=$1
cmake=${2:-cmake}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

if ! "$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
    cat "$work/install.log"
    echo "FAIL: cmake --install"
    exit 1
fi
# Nothing may land outside the prefix (a rule once went to /etc whatever the prefix).
while read -r path; do
    [[ $path == "$prefix"/* ]] || fail "installed outside the prefix: $path"
done < <(sed -n 's/^-- \(Installing\|Up-to-date\): //p' "$work/install.log")

for program in calibrator-setup calsetup; do
    [ -f "$prefix/bin/$program" ] && [ -x "$prefix/bin/$program" ] ||
        fail "bin/$program missing or not executable"
done
for file in \
    share/applications/calibrator-setup.desktop \
    share/icons/hicolor/scalable/apps/calibrator-setup.svg \
    share/man/man1/calibrator-setup.1.gz \
    share/man/man1/calsetup.1.gz \
    share/bash-completion/completions/calsetup \
    share/zsh/vendor-completions/_calsetup \
    lib/udev/rules.d/60-calibrator-setup-ftdi.rules \
    share/doc/calibrator-setup/copyright \
    share/doc/calibrator-setup/changelog.gz; do
    [ -s "$prefix/$file" ] || fail "$file missing or empty"
done

# Each PNG icon is a PNG of the size its folder names.
for size in 16 32 48 64 128 256; do
    png=$prefix/share/icons/hicolor/${size}x${size}/apps/calibrator-setup.png
    if [ ! -f "$png" ]; then
        fail "icon ${size}x${size} missing"
        continue
    fi
    signature=$(od -An -tx1 -N8 "$png" | tr -d ' \n')
    read -r width height < <(od -An -tu4 --endian=big -j16 -N8 "$png")
    [ "$signature" = 89504e470d0a1a0a ] || fail "icon ${size}x${size} is not a PNG"
    [ "$width" = "$size" ] && [ "$height" = "$size" ] ||
        fail "icon ${size}x${size} is ${width}x${height}"
done

# The installed programs run from the prefix; the window program only as far as --help.
if ! "$prefix/bin/calsetup" --help >"$work/calsetup.help" 2>&1; then
    fail "calsetup --help from the prefix"
fi
grep -q '^Usage: calsetup' "$work/calsetup.help" || fail "calsetup --help shows no usage"
if ! QT_QPA_PLATFORM=offscreen "$prefix/bin/calibrator-setup" --help >"$work/gui.help" 2>/dev/null; then
    fail "calibrator-setup --help from the prefix"
fi
grep -q -- '--simulate' "$work/gui.help" || fail "calibrator-setup --help names no --simulate"

desktop=$prefix/share/applications/calibrator-setup.desktop
if ! desktop-file-validate "$desktop" >"$work/desktop.log" 2>&1 || [ -s "$work/desktop.log" ]; then
    cat "$work/desktop.log"
    fail "desktop-file-validate"
fi
grep -qx 'Name=Calibrator Setup' "$desktop" || fail "desktop entry: Name"
grep -qx 'Exec=calibrator-setup' "$desktop" || fail "desktop entry: Exec"
grep -qx 'Icon=calibrator-setup' "$desktop" || fail "desktop entry: Icon"
grep -q '^Categories=.*Utility;' "$desktop" && grep -q '^Categories=.*Electronics;' "$desktop" ||
    fail "desktop entry: Categories"

# What --help names: long options, short options, and (for calsetup) the command words.
long_options() { grep -oE -- '--[a-z][a-z-]*' "$1" | sort -u; }
short_options() { grep -oE -- '(^|[[:space:]])-[a-z],' "$1" | tr -d ' ,' | sort -u; }
# "  factors restore FILE [--dry-run]" -> "factors restore"; the description after two blanks
# and the arguments in capitals are left out.
command_words() {
    sed -n '/^Commands:/,/^$/p' "$1" | grep '^  [a-z]' | sed 's/^  //; s/  .*//' |
        awk '{ w = ""; for (i = 1; i <= NF && $i ~ /^[a-z]+$/; i++) w = w (i > 1 ? " " : "") $i; print w }'
}

for page in calibrator-setup calsetup; do
    file=$prefix/share/man/man1/$page.1.gz
    [ -f "$file" ] || continue
    if ! LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$file" >"$work/$page.txt" 2>"$work/$page.err" ||
        [ -s "$work/$page.err" ]; then
        cat "$work/$page.err"
        fail "man -l $page.1.gz"
    fi
    grep -q "^NAME" "$work/$page.txt" && grep -q "^SYNOPSIS" "$work/$page.txt" ||
        fail "man page $page renders without NAME or SYNOPSIS"
    gzip -dc "$file" | sed 's/\\-/-/g' >"$work/$page.roff"
done
# An option as a word of its own: -h is not found in --help, nor --help in --help-all.
names_option() { grep -qE -- "(^|[^a-z-])$1([^a-z-]|\$)" "$2"; }
for option in $(long_options "$work/gui.help") $(short_options "$work/gui.help"); do
    names_option "$option" "$work/calibrator-setup.roff" ||
        fail "calibrator-setup.1 does not describe $option"
done
for option in $(long_options "$work/calsetup.help") $(short_options "$work/calsetup.help"); do
    names_option "$option" "$work/calsetup.roff" || fail "calsetup.1 does not describe $option"
done
while read -r words; do
    grep -q "$words" "$work/calsetup.roff" || fail "calsetup.1 does not describe \"$words\""
done < <(command_words "$work/calsetup.help")

# Bash: what the completion offers after "calsetup", after a first command word and for "-"
# is exactly what --help lists.
complete_words() {
    bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _calsetup
             printf "%s\n" "${COMPREPLY[@]}"' bash \
        "$prefix/share/bash-completion/completions/calsetup" calsetup "$@" | sort -u
}
expect_same() {
    if [ "$2" != "$3" ]; then
        fail "bash completion for \"calsetup $1\": offers [$(echo $2)], --help lists [$(echo $3)]"
    fi
}
expect_same "" "$(complete_words "")" "$(command_words "$work/calsetup.help" | cut -d' ' -f1 | sort -u)"
for first in $(command_words "$work/calsetup.help" | awk 'NF > 1 { print $1 }' | sort -u); do
    expect_same "$first " "$(complete_words "$first" "")" \
        "$(command_words "$work/calsetup.help" | awk -v f="$first" '$1 == f { print $2 }' | sort -u)"
done
expect_same "-" "$(complete_words "-")" \
    "$( (long_options "$work/calsetup.help"; short_options "$work/calsetup.help") | sort -u)"
expect_same "--simulate " "$(complete_words --simulate "")" "$(printf '%s\n' 2600 2650 4718)"
expect_same "--simulate 2650 factors diff a.cal " \
    "$(complete_words --simulate 2650 factors diff a.cal li)" "live"

# Zsh: the completion names every command word and option of --help and parses.
zsh_file=$prefix/share/zsh/vendor-completions/_calsetup
for word in $(command_words "$work/calsetup.help") $(long_options "$work/calsetup.help") \
    $(short_options "$work/calsetup.help"); do
    names_option "$word" "$zsh_file" || fail "zsh completion does not name $word"
done
if command -v zsh >/dev/null && ! zsh -n "$zsh_file"; then
    fail "zsh completion does not parse"
fi

if [ "$failures" -gt 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "installation checked under a temporary prefix"
