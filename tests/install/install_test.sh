#!/usr/bin/env bash
# Installs the build tree into a temporary prefix with `cmake --install` and
# checks each installed file with the tools that desktops and distributions use:
# desktop-file-validate, appstreamcli, update-mime-database, xdg-mime (with
# both of its lookup paths that read the shared-mime-info database), groff and
# lexgrog. Needs no root and writes only below its own temporary directory
# (CMake itself leaves install_manifest.txt in the build tree).
#
# usage: install_test.sh BUILD_DIR MODULE_FILE EXPECT_GUI(0|1) [CMAKE]
set -uo pipefail

build=$1
module=$2
expect_gui=$3
cmake=${4:-cmake}

tmp=$(mktemp -d "${TMPDIR:-/tmp}/tamzel-install.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/usr
share=$prefix/share

source "$(dirname "$0")/checks.sh"

# A desktop session made of the temporary prefix alone, plus the system's own
# file types. XDG_CURRENT_DESKTOP picks xdg-mime's lookup: X-Generic runs
# `mimetype` (File::MimeInfo), GNOME runs `gio info`; both read the
# shared-mime-info caches in XDG_DATA_HOME and XDG_DATA_DIRS. Left unset,
# xdg-mime would guess the desktop from D-Bus and X properties, and without
# File::MimeInfo it would ask `file`, which knows nothing of our type.
session() {
    local desktop=$1
    shift
    env -i PATH="$PATH" HOME="$tmp/home" LANG=C.UTF-8 \
        XDG_DATA_HOME="$tmp/home/.local/share" XDG_CONFIG_HOME="$tmp/home/.config" \
        XDG_CACHE_HOME="$tmp/home/.cache" XDG_DATA_DIRS="$share:/usr/share" \
        XDG_CURRENT_DESKTOP="$desktop" GIO_USE_VFS=local "$@"
}
mkdir -p "$tmp/home"

# --- install --------------------------------------------------------------------
if out=$("$cmake" --install "$build" --prefix "$prefix" 2>&1); then
    pass "cmake --install into a temporary prefix"
else
    fail "cmake --install into a temporary prefix"
    printf '%s\n' "$out"
    exit 1
fi

programs=(bin/tamzel-cli)
[[ $expect_gui == 1 ]] && programs+=(bin/tamzel)
for file in "${programs[@]}"; do
    check "$file is installed and executable" test -x "$prefix/$file"
done
check "installed tamzel-cli runs" "$prefix/bin/tamzel-cli" --help
check "tamzel-cli --version names the MIT License" grep -q 'MIT License' <("$prefix/bin/tamzel-cli" --version)
check "the licence is installed as the copyright file" cmp -s "$(dirname "$module")/../LICENSE" "$share/doc/tamzel/copyright"
# play finds its SDL device plug-in from where the program lies.
check "installed tamzel-cli plays through its SDL plug-in" \
    env SDL_AUDIODRIVER=dummy "$prefix/bin/tamzel-cli" play --ticks 2 "$module"

desktop=$share/applications/tamzel.desktop
metainfo=$share/metainfo/org.tamzel.Tamzel.metainfo.xml
mimexml=$share/mime/packages/tamzel-velmor.xml
manuals=(tamzel-cli)
for file in "$mimexml" "$share/man/man1/tamzel-cli.1"; do
    check "${file#"$prefix"/} is installed" test -f "$file"
done

if [[ $expect_gui == 1 ]]; then
    manuals+=(tamzel)
    for file in "$desktop" "$metainfo" "$share/man/man1/tamzel.1" "$share/icons/hicolor/16x16/apps/tamzel.png" \
        "$share/icons/hicolor/32x32/apps/tamzel.png" "$share/icons/hicolor/scalable/apps/tamzel.svg"; do
        check "${file#"$prefix"/} is installed" test -f "$file"
    done

    # --- menu entry and software-centre description -------------------------------
    quiet "desktop-file-validate: tamzel.desktop" desktop-file-validate "$desktop"
    check "desktop entry opens modules with tamzel" grep -qx 'MimeType=audio/x-velmor;' "$desktop"
    check "appstreamcli validate: metainfo" appstreamcli validate --no-net "$metainfo"
    check "metainfo gives the MIT License" grep -q '<project_license>MIT</project_license>' "$metainfo"
    check "tamzel --version names the MIT License" grep -q 'MIT License' \
        <(QT_QPA_PLATFORM=offscreen "$prefix/bin/tamzel" --version 2>&1)
    # The tree check finds the desktop file and icon that the metainfo names.
    check "appstreamcli validate-tree: installed prefix" appstreamcli validate-tree --no-net "$prefix"

    # --- icons --------------------------------------------------------------------
    for size in 16 32; do
        check "hicolor ${size}x$size icon is a ${size}x$size PNG" \
            grep -q "PNG image data, $size x $size" <(file "$share/icons/hicolor/${size}x$size/apps/tamzel.png")
    done
    check "scalable icon is well-formed SVG" xmllint --noout "$share/icons/hicolor/scalable/apps/tamzel.svg"
else
    # Without the desktop program no menu entry may point at it.
    check "no menu entry without the desktop program" test ! -e "$desktop"
fi

# --- file type --------------------------------------------------------------------
check "mime XML is well-formed" xmllint --noout "$mimexml"
# update-mime-database reports unknown elements and bad rules on standard error.
quiet "update-mime-database accepts the type" session X-Generic update-mime-database "$share/mime"
check "the type's magic sits at offset 26" grep -q '^>26=' "$share/mime/magic"
if [[ $expect_gui == 1 ]]; then
    check "installing refreshed the desktop's type index" grep -qx 'audio/x-velmor=tamzel.desktop;' \
        "$share/applications/mimeinfo.cache"
fi

# Modules without the .vlm ending, one for each version tag, are known by their
# magic alone; files without the tag are not ours.
mkdir -p "$tmp/files"
cp "$module" "$tmp/files/module-v3"
cp "$module" "$tmp/files/module-v2"
printf 'V.2' | dd of="$tmp/files/module-v2" bs=1 seek=26 conv=notrunc status=none
cp "$module" "$tmp/files/module-kvrn"
printf 'KVRN' | dd of="$tmp/files/module-kvrn" bs=1 seek=26 conv=notrunc status=none
cp "$module" "$tmp/files/tag-misplaced"
printf 'V.3x' | dd of="$tmp/files/tag-misplaced" bs=1 seek=25 conv=notrunc status=none
printf 'Plain words, and V.3 is only text here.\n' >"$tmp/files/notes"
head -c 600 /dev/zero >"$tmp/files/blank.vlm"

expect_type() {
    local desktop=$1 file=$2 want=$3 got
    got=$(session "$desktop" xdg-mime query filetype "$tmp/files/$file" 2>&1)
    if [[ "$got" == "$want" ]]; then
        pass "xdg-mime ($desktop): $file is $want"
    else
        fail "xdg-mime ($desktop): $file is $want, got '$got'"
    fi
}
expect_not_type() {
    local desktop=$1 file=$2 got
    got=$(session "$desktop" xdg-mime query filetype "$tmp/files/$file" 2>&1)
    if [[ -n "$got" && "$got" != audio/x-velmor ]]; then
        pass "xdg-mime ($desktop): $file is not a module ($got)"
    else
        fail "xdg-mime ($desktop): $file is not a module, got '$got'"
    fi
}
for desktop in X-Generic GNOME; do
    for file in module-v3 module-v2 module-kvrn blank.vlm; do
        expect_type "$desktop" "$file" audio/x-velmor
    done
    expect_not_type "$desktop" tag-misplaced
    expect_not_type "$desktop" notes
    [[ $expect_gui == 1 ]] || continue
    got=$(session "$desktop" xdg-mime query default audio/x-velmor 2>&1)
    if [[ "$got" == tamzel.desktop ]]; then
        pass "xdg-mime ($desktop): modules open with tamzel.desktop"
    else
        fail "xdg-mime ($desktop): modules open with tamzel.desktop, got '$got'"
    fi
done

# --- manual pages -----------------------------------------------------------------
for page in "${manuals[@]}"; do
    source=$share/man/man1/$page.1
    quiet "groff finds no problem in $page(1)" groff -man -ww -z -Tutf8 "$source"
    # lexgrog reads the NAME line the way man-db's whatis index does.
    check "lexgrog reads the NAME of $page(1)" grep -q "^$source: \"$page - " <(lexgrog "$source" 2>&1)
    text=$(groff -man -Tascii -P-c -P-b -P-u "$source" 2>/dev/null)
    check "$page(1) has an EXIT STATUS section" grep -qx 'EXIT STATUS' <<<"$text"
    check "$page(1) names the MIT License" grep -q 'MIT License' <<<"$text"
done

# Every exit status of tamzel-cli and every option its --help shows is in the manual.
cli_text=$(groff -man -Tascii -P-c -P-b -P-u "$share/man/man1/tamzel-cli.1" 2>/dev/null)
exit_section=$(sed -n '/^EXIT STATUS$/,/^[A-Z][A-Z ]*$/p' <<<"$cli_text")
for status in 0 1 2 3; do
    check "tamzel-cli(1) explains exit status $status" grep -Eq "^ +$status( |$)" <<<"$exit_section"
done
for sub in "" info render play; do
    help=$("$prefix/bin/tamzel-cli" $sub --help 2>/dev/null)
    options=$(grep -Eo -- '--[a-z][a-z0-9-]*' <<<"$help" | sort -u)
    for option in $options; do
        check "tamzel-cli(1) documents ${sub:-the program}'s $option" grep -q -- "$option" <<<"$cli_text"
    done
    [[ -z $sub ]] && continue
    check "tamzel-cli(1) documents the $sub command" grep -Eq "^ +$sub( |$)" <<<"$cli_text"
done

# --- a package build stays inside DESTDIR --------------------------------------------
stage=$tmp/stage
if out=$(DESTDIR="$stage" "$cmake" --install "$build" --prefix /usr 2>&1); then
    pass "cmake --install with DESTDIR"
else
    fail "cmake --install with DESTDIR"
    printf '%s\n' "$out" | sed 's/^/       /'
fi
check "DESTDIR install puts the file type under DESTDIR" test -f "$stage/usr/share/mime/packages/tamzel-velmor.xml"
check "DESTDIR install leaves the caches to the package manager" test ! -e "$stage/usr/share/mime/mime.cache"

finish_checks
