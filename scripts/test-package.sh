#!/usr/bin/env bash
# Builds the package from the build tree BUILD and checks it as Debian would:
# its listing, lintian without errors, the AppStream and desktop files, and
# the program unpacked into a scratch root answering --version.
set -euo pipefail
build=$(cd "${1:?usage: test-package.sh BUILD}" && pwd)
top=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FALHA: $*" >&2; exit 1; }

deb=$("$top/scripts/package.sh" "$build" "$work/out")
[ -f "$deb" ] || fail "nenhum pacote gerado"
case $(basename "$deb") in
    zirassist_*_"$(dpkg --print-architecture)".deb) ;;
    *) fail "nome inesperado: $(basename "$deb")" ;;
esac

listing=$(dpkg-deb -c "$deb")
for path in ./usr/bin/zirassist ./usr/share/applications/zirassist.desktop \
    ./usr/share/icons/hicolor/scalable/apps/zirassist.svg ./usr/share/man/man1/zirassist.1.gz \
    ./usr/share/bash-completion/completions/zirassist ./usr/share/metainfo/br.com.orlenda.ZIRAssist.metainfo.xml \
    ./usr/share/doc/zirassist/copyright ./usr/share/doc/zirassist/changelog.gz; do
    grep -q " $path\$" <<<"$listing" || fail "falta $path na lista do pacote"
done

depends=$(dpkg-deb -f "$deb" Depends)
for dep in libqt6core6 libqt6sql6-sqlite libqt6sql6-mysql libqt6sql6-odbc odbc-mariadb tdsodbc qt6-translations-l10n; do
    grep -q "\b$dep\b" <<<"$depends" || fail "Depends sem $dep: $depends"
done

# Warnings are allowed; errors are not.
lintian --no-tag-display-limit "$deb" >"$work/lintian.txt" 2>&1 || true
if grep -q '^E: ' "$work/lintian.txt"; then
    cat "$work/lintian.txt" >&2
    fail "lintian encontrou erros"
fi

root="$work/root"
dpkg -x "$deb" "$root"
appstreamcli validate --no-net "$root/usr/share/metainfo/br.com.orlenda.ZIRAssist.metainfo.xml" \
    || fail "metadados AppStream inválidos"
desktop-file-validate "$root/usr/share/applications/zirassist.desktop" || fail "entrada .desktop inválida"
version=$(ZIRA_HOME="$work/home" "$root/usr/bin/zirassist" --version) || fail "--version falhou"
grep -qF "$(dpkg-deb -f "$deb" Version)" <<<"$version" || fail "versão inesperada: $version"
echo "ok: $(basename "$deb")"
