#!/usr/bin/env bash
# kelvane-cli on a picture desk of several machines, as the README shows it:
# GNU parallel hands one folder to each job and spreads the jobs over two
# sshlogins, collects every job's exit status (--joblog) and closing line
# (--tag), and each host keeps the journal of the runs it made, so that
# "undo" on each host (--nonall) takes back that host's runs and no other.
# The two hosts are local stand-ins (localssh): GNU parallel's own ":" is
# the local machine once, however often it is named.
#   parallel_hosts.sh KELVANE_CLI WORK_DIR
set -uo pipefail
cli=$1 work=$2
command -v parallel >/dev/null || { echo "SKIP: GNU parallel is not installed"; exit 77; }
here=$(cd "$(dirname "$0")" && pwd)

rm -rf "$work"
mkdir -p "$work/shoot/hafen" "$work/shoot/dom" "$work/shoot/defekt" "$work/bin"
trap 'rm -rf "$work"' EXIT
# kelvane-cli by its name on every host's PATH, as an installed program.
ln -s "$cli" "$work/bin/kelvane-cli"
export PATH="$work/bin:$PATH" LOCALSSH_HOMES="$work/hosts"
export HOME="$work/home"  # GNU parallel keeps its own files there

jpeg() { printf '\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00\xFF\xDB\x00\x04\x00\x01\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00\x12\x34\xFF\x00\x56\xFF\xD9' >"$1"; }
for f in hafen/1 hafen/2 dom/1 dom/2 dom/3 defekt/1; do jpeg "$work/shoot/$f.jpg"; done
printf 'kein JPEG' >"$work/shoot/defekt/2.jpg"
before=$(cd "$work/shoot" && md5sum */*.jpg)

status=0
fail() { echo "FAIL: $*"; status=1; }

# One command per folder, on whichever host has a free slot.
parallel --will-cite --ssh "$here/localssh" -S 1/desk1,1/desk2 --joblog "$work/joblog" --tag \
  kelvane-cli tag --city Köln --keyword Hafen {} ::: "$work"/shoot/*/ >"$work/out" 2>"$work/err"
failed=$?
cat "$work/out" "$work/err"
((failed == 1)) || fail "parallel's status is the number of failed jobs: 1, not $failed"

# Every job's exit status, by folder; both hosts took part.
exits=$(awk -F'\t' 'NR > 1 { n = split($9, w, " "); print w[n] " " $7 }' "$work/joblog" | sort)
expected=$(printf '%s\n' "$work/shoot/defekt/ 1" "$work/shoot/dom/ 0" "$work/shoot/hafen/ 0")
[[ $exits == "$expected" ]] || fail "exit statuses by folder: $exits"
hosts=$(awk -F'\t' 'NR > 1 { print $2 }' "$work/joblog" | sort -u | tr '\n' ' ')
[[ $hosts == "desk1 desk2 " ]] || fail "hosts used: $hosts"

# Every folder's closing line, tagged with its folder.
grep -qxF "$work/shoot/hafen/	Es wurden 2 Dateien bearbeitet: 2 geschrieben, 0 unverändert, 0 übersprungen, 0 fehlgeschlagen." "$work/out" ||
  fail "closing line of hafen"
grep -qxF "$work/shoot/dom/	Es wurden 3 Dateien bearbeitet: 3 geschrieben, 0 unverändert, 0 übersprungen, 0 fehlgeschlagen." "$work/out" ||
  fail "closing line of dom"
grep -qxF "$work/shoot/defekt/	Es wurden 2 Dateien bearbeitet: 1 geschrieben, 0 unverändert, 0 übersprungen, 1 fehlgeschlagen." "$work/out" ||
  fail "closing line of defekt"
grep -q "defekt/2.jpg" "$work/err" || fail "the failed picture is named"

# Each host has the journals of its own runs, one per folder it took.
runs=0
for host in desk1 desk2; do
  n=$(XDG_CONFIG_HOME="$work/hosts/$host" kelvane-cli undo --list | grep -c '^Lauf ')
  ((n >= 1)) || fail "no journal on $host"
  runs=$((runs + n))
done
((runs == 3)) || fail "3 runs journaled over both hosts, not $runs"

# undo on every host takes back that host's newest run; once more for the
# host that made two.
for round in 1 2; do
  parallel --will-cite --ssh "$here/localssh" -S desk1,desk2 --nonall --tag kelvane-cli undo >>"$work/undo" 2>&1
done
cat "$work/undo"
after=$(cd "$work/shoot" && md5sum */*.jpg)
[[ $after == "$before" ]] || fail "undo on both hosts restores every picture"

((status == 0)) && echo "OK"
exit $status
