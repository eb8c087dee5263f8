#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package from this build (cpack) and checks it: its control data, its file
# list, and the verdicts of lintian, desktop-file-validate and appstreamcli.
#   package_contents.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build_dir="$1"
source_dir="$2"

fail() { echo "FAIL: $*" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cpack --config "$build_dir/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; fail "cpack"; }
deb="$(ls "$work"/out/dazi_*.deb)"
echo "== $(basename "$deb")"
# The build's version (the project's VERSION), which the package, its file name, the metainfo
# and the manual pages all carry.
version="$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build_dir/CPackConfig.cmake")"
[ -n "$version" ] || fail "no version in $build_dir/CPackConfig.cmake"
[[ "$(basename "$deb")" == "dazi_${version}-1_"*.deb ]] || fail "file name $(basename "$deb")"

echo "== control data"
dpkg-deb --info "$deb" >"$work/info"
field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = dazi ] || fail "Package"
[ "$(field Section)" = education ] || fail "Section"
[ "$(field Version)" = "${version}-1" ] || fail "Version $(field Version), not ${version}-1"
depends="$(field Depends)"
recommends="$(field Recommends)"
# Qt SQL's drivers are plugins that no library check finds: SQLite for the histories, PostgreSQL
# for the school's results server (the README says it comes with the program).
for package in libqt6widgets6 libqt6network6 libqt6multimedia6 libjpeg62-turbo libc6 \
    qt6-qpa-plugins qt6-translations-l10n libzip4 libqt6sql6-sqlite libqt6sql6-psql; do
    grep -q "\b$package\b" <<<"$depends" || fail "Depends lacks $package: $depends"
done
for package in fonts-noto-cjk xchm fcitx5 fcitx5-chinese-addons fcitx5-frontend-qt6; do
    grep -q "\b$package\b" <<<"$recommends" || fail "Recommends lacks $package: $recommends"
done

echo "== file list"
dpkg-deb --contents "$deb" | sed -E 's/^([^ ]+ +){5}//; s|/$||' | sort >"$work/files"
required=(
    ./usr/bin/dazi ./usr/bin/dazi-classroom ./usr/bin/dazi-upload-results
    ./usr/bin/dazi-school-server
    ./usr/share/dazi/default.txt ./usr/share/dazi/wbhelp.txt ./usr/share/dazi/wbwords.txt
    ./usr/share/dazi/pinyin.txt
    ./usr/share/dazi/dazi.ini
    ./usr/share/dazi/help.chm ./usr/share/dazi/qvsource ./usr/share/dazi/pictures/logo.jpg
    ./usr/share/applications/dazi.desktop ./usr/share/metainfo/dazi.metainfo.xml
    ./usr/share/icons/hicolor/scalable/apps/dazi.svg
    ./usr/share/icons/hicolor/48x48/apps/dazi.png ./usr/share/icons/hicolor/256x256/apps/dazi.png
    ./usr/share/man/man1/dazi.1.gz ./usr/share/man/man1/dazi-classroom.1.gz
    ./usr/share/man/man1/dazi-upload-results.1.gz ./usr/share/man/man1/dazi-school-server.1.gz
    ./usr/share/doc/dazi/copyright ./usr/share/doc/dazi/changelog.Debian.gz
    ./usr/share/doc/dazi/README.md
)
for file in "${required[@]}"; do
    grep -qx -- "$file" "$work/files" || fail "missing $file"
done
# The beep's sound module, in the private folder of the architecture's libraries.
grep -qE '^\./usr/lib/[a-z0-9_]+-linux-gnu/dazi/dazi-beep\.so$' "$work/files" ||
    fail "missing the sound module dazi/dazi-beep.so"
grep -qE '^\./usr/lib/[a-z0-9_]+-linux-gnu/dazi/dazi-roles\.so$' "$work/files" ||
    fail "missing the roles' module dazi/dazi-roles.so"
for text in "$source_dir"/data/qvsource/*.txt; do
    grep -qx -- "./usr/share/dazi/qvsource/$(basename "$text")" "$work/files" ||
        fail "missing qvsource/$(basename "$text")"
done
# Nothing a run leaves behind, no score folder, nothing outside /usr.
if grep -E 'yangwen|denglu|qv30cj|\.dazi-|/build/' "$work/files"; then fail "run-time files shipped"; fi
if grep -v -E '^\./usr(/|$)|^\.$' "$work/files"; then fail "files outside /usr"; fi

echo "== the shipped folder is the build's program folder"
# Every file of the build's program folder is in the package, but for the programs (installed in
# their own places) and what running the program adds (the sign-in and sample files, the scores,
# the histories, the program's working files); and the package ships nothing the build lacks.
program="$build_dir/program"
[ -d "$program" ] || fail "no program folder in $build_dir"
(cd "$program" && find . -type f | sed 's|^\./||' |
    grep -v -E '^(dazi|dazi-[a-z]+\.so)$' |
    grep -v -E '(^|/)\.dazi-|^qv30cj/|^(yangwen|shouyang|denglu|name|fayang|dzcj)\.txt$' |
    grep -v -E '\.sqlite(-wal|-shm|-journal)?$|\.bat$|\.新版本$' | sort) >"$work/built"
mkdir "$work/root"
dpkg-deb --extract "$deb" "$work/root"
(cd "$work/root/usr/share/dazi" && find . -type f | sed 's|^\./||' | sort) >"$work/shipped"
if ! diff -u "$work/built" "$work/shipped"; then
    fail "the package's /usr/share/dazi differs from $program (- only built, + only shipped)"
fi

echo "== version and licence"
metainfo="$work/root/usr/share/metainfo/dazi.metainfo.xml"
grep -q "<release version=\"$version\" date=\"[0-9-]*\"/>" "$metainfo" ||
    fail "the metainfo's release is not $version"
grep -q '<project_license>GPL-3.0-or-later</project_license>' "$metainfo" ||
    fail "the metainfo states no project_license"
for page in dazi dazi-classroom dazi-upload-results; do
    head="$(zcat "$work/root/usr/share/man/man1/$page.1.gz" | head -1)"
    grep -qE "^\.TH [A-Z-]+ 1 \"[0-9]{4}-[0-9]{2}-[0-9]{2}\" \"dazi $version\"" <<<"$head" ||
        fail "$page(1) is not of version $version: $head"
done
# The copyright file in Debian's machine-readable form, naming the licence that Debian ships.
copyright="$work/root/usr/share/doc/dazi/copyright"
grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$copyright" ||
    fail "copyright is not machine-readable"
grep -qx 'License: GPL-3+' "$copyright" || fail "copyright names no GPL-3+"
grep -q '/usr/share/common-licenses/GPL-3' "$copyright" || fail "copyright does not point to GPL-3"
cmp -s "$work/root/usr/share/doc/dazi/README.md" "$source_dir/README.md" ||
    fail "the installed README.md is not the sources'"
# The manual page names every option that --help lists, every key the settings read, the
# machine-wide settings file and the school's view.
manual="$(zcat "$work/root/usr/share/man/man1/dazi.1.gz" | sed 's/\\-/-/g')"
mapfile -t options < <("$work/root/usr/bin/dazi" --help | grep -oE -- '--[a-z][a-z-]+' | sort -u)
[ "${#options[@]}" -ge 5 ] || fail "dazi --help lists too few options: ${options[*]}"
# The keys are the capitalised names the settings' code spells out.
mapfile -t keys < <(grep -ohE 'QStringLiteral\("[A-Z][A-Za-z]+"\)' "$source_dir"/src/platform/settings*.cpp |
    sed -E 's/.*"([A-Za-z]+)".*/\1/' | sort -u)
[ "${#keys[@]}" -ge 3 ] || fail "no settings keys found in src/platform/settings*.cpp"
for name in "${options[@]}" "${keys[@]}" RoomKey /etc/dazi/dazi.ini 全校成绩; do
    grep -qF -- "$name" <<<"$manual" || fail "dazi(1) does not mention $name"
done

echo "== validators"
desktop-file-validate "$work/root/usr/share/applications/dazi.desktop" || fail "desktop-file-validate"
# The component id is the plain name "dazi": the project has no domain of its own for a
# reverse-DNS id. That warning and the informational notes are the only ones allowed.
appstreamcli validate --no-net "$work/root/usr/share/metainfo/dazi.metainfo.xml" \
    >"$work/appstream" 2>&1 || true
cat "$work/appstream"
if grep -E '^[EW]:' "$work/appstream" | grep -v 'cid-desktopapp-is-not-rdns'; then
    fail "appstreamcli"
fi
# Allowed: initial-upload-closes-no-bugs (the package is not uploaded to Debian, so no
# intent-to-package bug exists to close) and bogus-mail-host* while the maintainer is the
# placeholder address (set DAZI_PACKAGE_MAINTAINER when publishing).
allowed='initial-upload-closes-no-bugs|bogus-mail-host'
lintian --tag-display-limit 0 "$deb" >"$work/lintian" 2>&1 || true
cat "$work/lintian"
if grep -E '^[EW]:' "$work/lintian" | grep -v -E "$allowed"; then fail "lintian"; fi
echo "PASS"
