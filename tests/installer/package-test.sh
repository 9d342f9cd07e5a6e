#!/usr/bin/env bash
# The Debian package of this build: CPack makes it, lintian checks it (no error, no warning),
# dpkg-deb unpacks it into a scratch root and its layout, documents and declared dependencies are
# checked, programs from it run, then dpkg installs and removes it in a scratch root of its own (the
# removal runs the uninstall hook, which runs TALVOwbD /Uninstall when the package has it).
#   package-test.sh BUILD-DIR HAVE-TALVOWBD(0|1)
set -euo pipefail
build=$1
have_gui=$2
for tool in dpkg-deb dpkg cpack; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed; the package test needs it"
    exit 77
  fi
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack"; }
deb=$(ls "$work"/out/*.deb)
echo "package: $(basename "$deb")"

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for dep in libc6 libstdc++6 libinih1 libgit2-1.5; do
  grep -q "$dep" <<<"$depends" || fail "Depends lacks $dep"
done
if [ "$have_gui" = 1 ]; then
  # Qt Widgets from the NEEDED entries; the SVG plugin and the report's font are loaded at run time.
  for dep in libqt6widgets6 libqt6svg6 fonts-dejavu-core; do
    grep -q "$dep" <<<"$depends" || fail "Depends lacks $dep"
  done
fi
control=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t)
grep -q '^./prerm$' <<<"$control" || fail "no prerm script"
# The libraries are private (no ldconfig), so there is nothing for a postinst or postrm to do.
! grep -Eq '^./(postinst|postrm|triggers)$' <<<"$control" || fail "maintainer scripts or triggers for ldconfig"
maintainer=$(dpkg-deb -f "$deb" Maintainer)
! grep -Eq '@(localhost|[^>]*\.localdomain)' <<<"$maintainer" || fail "a local maintainer address: $maintainer"

if command -v lintian >/dev/null; then
  # Errors and warnings fail the test; informational notes are shown only.
  lintian --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 || true
  grep -v 'running with root privileges' "$work/lintian.log" || true
  ! grep -Eq '^[EW]: ' "$work/lintian.log" || fail "lintian reports errors or warnings"
  echo "lintian: no errors, no warnings"
else
  echo "lintian is not installed (scripts/deps installs it): the lintian check is skipped"
fi

root=$work/root
dpkg-deb -x "$deb" "$root"
lib=$root/usr/lib/talvo-workbench
"$(dirname "$0")/../project/runpath-check.sh" "$root" || fail "search paths of the package's ELF files"
for f in usr/bin/talvo-uninstall-hook usr/bin/talvo usr/bin/talvo-sim; do
  [ -x "$root/$f" ] || fail "missing program $f"
done
for f in libTalvoWB.so libzei32_3.so libInstTLV.so libUnTALVO.so libtalvo_platform.so; do
  [ -e "$lib/$f" ] || fail "missing library $f"
done
for f in m5-talvo/M5TALVO.CEB m7-talvo/M7TALVO.CEB n1m-talvo/N1MTALVO.CEB; do
  [ -s "$lib/images/$f" ] || fail "missing firmware file images/$f"
done
for f in talvo-watch.service talvo-watch.timer; do
  [ -s "$root/usr/lib/systemd/user/$f" ] || fail "missing systemd user unit $f"
done
doc=$root/usr/share/doc/talvo-workbench
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$doc/copyright" ||
  fail "no machine-readable copyright file"
zcat "$doc/changelog.gz" | head -1 | grep -q "^talvo-workbench ($(dpkg-deb -f "$deb" Version))" ||
  fail "the changelog's latest entry is not this version"
for program in "$root"/usr/bin/*; do
  [ -s "$root/usr/share/man/man1/$(basename "$program").1.gz" ] || fail "no manual page for $(basename "$program")"
done
if [ "$have_gui" = 1 ]; then
  [ -x "$root/usr/bin/TALVOwbD" ] || fail "missing TALVOwbD"
  ls "$root"/usr/share/applications/*.desktop >/dev/null 2>&1 || fail "missing desktop entry"
  # .twb files open with the workbench: their MIME type is registered and the entry takes it.
  grep -q 'glob pattern="\*.twb"' "$root/usr/share/mime/packages/talvowbd.xml" || fail "no MIME type for .twb"
  grep -q '^MimeType=application/x-talvo-workbench;$' "$root"/usr/share/applications/talvowbd.desktop ||
    fail "the desktop entry takes no .twb files"
  [ -n "$(find "$root/usr/share/icons" -type f 2>/dev/null)" ] || fail "missing icon"
fi

# Programs from the package run from where it put them (their libraries found beside them).
"$root/usr/bin/talvo-uninstall-hook" --version
if [ "$have_gui" = 1 ]; then
  QT_QPA_PLATFORM=offscreen "$root/usr/bin/TALVOwbD" --version || fail "TALVOwbD --version"
fi
exports=$(nm -D --defined-only "$lib/libInstTLV.so")
grep -q ' T FindOmbrix$' <<<"$exports" || fail "libInstTLV.so lacks FindOmbrix"
grep -q ' T ZEIReadSharedRAM$' <<<"$exports" || fail "libInstTLV.so lacks the ZEI API"

# Installed and removed by dpkg in a scratch root; the maintainer scripts run outside a chroot.
admin=$work/dpkg
mkdir -p "$admin/var/lib/dpkg/info" "$admin/var/lib/dpkg/updates" "$admin/var/lib/dpkg/triggers"
touch "$admin/var/lib/dpkg/status" "$admin/var/lib/dpkg/available"
opts=(--root="$admin" --force-script-chrootless --force-depends --force-not-root --log=/dev/null)
# The host program's clean-up removes the settings of the user who runs it: a scratch user here,
# whose settings file shows whether the removal's hook really ran TALVOwbD /Uninstall.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
settings=$XDG_CONFIG_HOME/TALVO/TALVOwbD.conf
mkdir -p "$(dirname "$settings")"
printf '[mainWindow]\ngeometry=@ByteArray()\n' >"$settings"
dpkg "${opts[@]}" -i "$deb" >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail "dpkg -i"; }
[ -e "$admin/usr/lib/talvo-workbench/libUnTALVO.so" ] || fail "dpkg did not install the libraries"
dpkg "${opts[@]}" -r talvo-workbench >"$work/remove.log" 2>&1 || { cat "$work/remove.log"; fail "dpkg -r"; }
cat "$work/remove.log"
[ ! -e "$admin/usr/lib/talvo-workbench/libUnTALVO.so" ] || fail "dpkg did not remove the libraries"
if [ "$have_gui" = 1 ]; then
  ! grep -q "Unable to launch" "$work/remove.log" || fail "the uninstall hook did not start TALVOwbD"
  [ ! -e "$settings" ] || fail "TALVOwbD /Uninstall did not run (the user's settings are still there)"
else
  grep -q "Unable to launch TALVOwbD.EXE to uninstall itself" "$work/remove.log" || fail "the removal did not run the uninstall hook"
fi
echo "package layout, programs, install and removal: ok"
