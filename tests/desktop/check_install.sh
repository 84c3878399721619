#!/usr/bin/env bash
# Installs the build into a fresh prefix, as a user's `cmake --install` does,
# and checks that the installation is complete and hangs together: both
# programs, the help where the installed program looks for it (the same
# files the build made), the menu entry with what it names, the icon in each
# size, the metainfo, and nothing else.
#   check_install.sh CMAKE BUILD PREFIX APP_ID BINDIR DATADIR HELP_FROM_PROGRAM BUILT_HELP SIZE...
set -uo pipefail
cmake=$1 build=$2 prefix=$3 id=$4 bindir=$5 datadir=$6 helprel=$7 builthelp=$8
shift 8
sizes=("$@")

rm -rf "$prefix"
if ! env -u DESTDIR "$cmake" --install "$build" --prefix "$prefix" >"$prefix.log" 2>&1; then
  cat "$prefix.log"
  echo "FAIL: cmake --install"
  exit 1
fi

status=0
problem() { echo "FAIL: $*"; status=1; }
need() { [[ -f "$prefix/$1" ]] || problem "not installed: $1"; }

for program in kelvane kelvane-cli; do
  [[ -x "$prefix/$bindir/$program" ]] || problem "not installed: $bindir/$program"
done

# The help, where the installed program looks for it.
help="$prefix/$bindir/$helprel"
[[ -f "$help/html/index.html" ]] || problem "no HTML start page in $help"
diff -r "$builthelp" "$help" || problem "the installed help is not the help the build made"

desktop="$datadir/applications/$id.desktop"
need "$desktop"
value() { sed -n "s/^$1=//p" "$prefix/$desktop" 2>/dev/null | head -n1; }
exec=$(value Exec)
[[ "$exec" == "kelvane %F" ]] || problem "Exec=$exec"
[[ -x "$prefix/$bindir/${exec%% *}" ]] || problem "the entry starts ${exec%% *}, which is not installed"
icon=$(value Icon)
[[ "$icon" == "$id" ]] || problem "Icon=$icon"
need "$datadir/icons/hicolor/scalable/apps/$icon.svg"
for size in "${sizes[@]}"; do
  png="$datadir/icons/hicolor/${size}x${size}/apps/$icon.png"
  [[ -f "$prefix/$png" ]] || { problem "not installed: $png"; continue; }
  # PNG: width and height are the big-endian numbers at bytes 16 and 20.
  read -r width height < <(od -An -tu1 -j16 -N8 "$prefix/$png" |
                           awk '{ print $1*16777216 + $2*65536 + $3*256 + $4, $5*16777216 + $6*65536 + $7*256 + $8 }')
  [[ "$width $height" == "$size $size" ]] || problem "$png is $width by $height pixels"
done

metainfo="$datadir/metainfo/$id.metainfo.xml"
need "$metainfo"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$prefix/$metainfo" 2>/dev/null ||
  problem "$metainfo does not launch $id.desktop"

unexpected=$(cd "$prefix" && find . -type f | sed 's|^\./||' |
             grep -v -E "^($bindir/kelvane|$bindir/kelvane-cli|$datadir/(applications|metainfo|icons/hicolor|kelvane/help)/.*)$")
[[ -z "$unexpected" ]] || problem "installed, but not part of Kelvane: $unexpected"

((status == 0)) && echo "installed tree in $prefix is complete"
exit $status
