#!/usr/bin/env bash
# Mutation run: each change in the table below is made alone in a copy of
# the source tree, built, and the unit and scripted tests run on it (the
# end-to-end runs left out). A change is "caught" when a test fails. The
# working tree is never touched.
#
#   tools/mutations.sh            every row
#   tools/mutations.sh PATTERN    the rows whose name matches PATTERN (an extended regex)
#
# Each row: name | file | perl substitution applied to the whole file (-0).
# A row whose substitution changes nothing is reported as "not applied":
# the code it aims at has moved, and the row needs a new pattern.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
filter=${1:-}
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}

mutations=$(cat <<'EOF'
a rename made by the folder's path | src/bindings/safefile.cpp | s/if \(std::rename\(hidden\.name\.c_str\(\), at\.name\.c_str\(\)\) != 0\) \{/if (chdir("..") != 0 || std::rename((folder.path + hidden.name).c_str(), (folder.path + at.name).c_str()) != 0 || chdir(folder.path.c_str()) != 0) {/
an in-place open that follows a link | src/bindings/safefile.cpp | s/ \| O_NOFOLLOW//; s/if \(!missing && \(st\.st_dev != at\.dev \|\| st\.st_ino != at\.ino\)\)/if (false)/
a sticky folder's refusal not taken for append-only | src/bindings/hiddenfile.cpp | s/(\n\s*)if \(errno == EPERM\)(\n\s*)f\.keepsentries = true;/$1struct stat dir;$1if (errno == EPERM && stat(".", &dir) == 0 && (dir.st_mode & S_ISVTX) == 0)$2f.keepsentries = true;/
saving page after writeconfig | src/app/run.cpp | s/(\n\s*)updatescreen\(\);(\s*)if \(writeconfig\(\)\) \{/$1const int written = writeconfig();$1updatescreen();$2if (written) {/
no pause after Left on a Yes/No page | src/ui/menu.cpp | s/(if \(isleft\(menuevent\)\) \{\s*)SDL_Delay\(buttondelay\);/$1/
no pause after Right on a Yes/No page | src/ui/menu.cpp | s/(if \(isright\(menuevent\)\) \{\s*)SDL_Delay\(buttondelay\);/$1/
no pause after the save page's answer | src/ui/menu.cpp | s/(askyesno\(savepage\);\s*)SDL_Delay\(buttondelay\);/$1/
no fsync of the temporary files | src/bindings/safefile.cpp | s/\bfsync\(/0 * sizeof(/g
a failed fsync ignored | src/bindings/safefile.cpp | s/if \(fsync\(out\.fd\) != 0 && !nosuchoperation\(errno\)\)/if (false)/
a failed write ignored | src/bindings/safefile.cpp | s/if \(!hidden\.writeall\(bytes\) \|\| /if (/
leftover scan takes shorter suffixes | src/bindings/hiddenfile.cpp | s/entry\.size\(\) != prefix\.size\(\) \+ suffixlength/entry.size() > prefix.size() + suffixlength/
leftover scan takes longer suffixes | src/bindings/hiddenfile.cpp | s/entry\.size\(\) != prefix\.size\(\) \+ suffixlength/entry.size() < prefix.size() + suffixlength/
leftover scan takes any character | src/bindings/hiddenfile.cpp | s/return entry\.find_first_not_of\(suffixchars, prefix\.size\(\)\) == std::string::npos;/return true;/
temporary names without our mark | src/bindings/hiddenfile.cpp | s/const char tempmark\[\] = "zarizezoz-";/const char tempmark[] = "";/
leftover scan removes links and second names | src/bindings/hiddenfile.cpp | s/return S_ISREG\(st\.st_mode\) && st\.st_nlink == 1 && /return /
leftover scan without the lock | src/bindings/hiddenfile.cpp | s/f\.lock != savefolder::held \|\| //
no lock taken | src/bindings/savefolders.cpp | s/lockwaiting\(f\.fd, wait\)/lockresult::locked/
a held folder not waited for | src/bindings/folderlock.cpp | s/if \(waitedms >= lockwaitms\)/if (true)/
a busy folder saved anyway | src/bindings/bindings.cpp | s/if \(busy\) \{/if (false) {/
a held later folder found only at its stage | src/bindings/bindings.cpp | s/if \(busy\) \{/if (false) {/; s/(const savestage &s = savestages\[i\];)/$1 if (targets[i].folder != nofolder && held[targets[i].folder].lock == savefolder::heldelsewhere) { reportfailure(s, savestatus::notcreated); return 0; }/
a held folder asked for by the first path's folder | src/bindings/bindings.cpp | s/held\[targets\[i\]\.folder\]\.lock == savefolder::heldelsewhere/held[0].lock == savefolder::heldelsewhere/
locks taken in the order of the targets | src/bindings/savefolders.cpp | s/std::sort\(order\.begin\(\), order\.end\(\), before\);/(void)before;/
the lock's wait counted afresh for each folder | src/bindings/savefolders.cpp | s/(savefolder &f = folders\[order\[k\]\];)/$1 wait.started = false;/
a folder's second spelling locked again | src/bindings/savefolders.cpp | s/if \(!folders\.empty\(\)\) \{/if (false) {/
leftover suffix checked from its second character | src/bindings/hiddenfile.cpp | s/find_first_not_of\(suffixchars, prefix\.size\(\)\)/find_first_not_of(suffixchars, prefix.size() + 1)/
files not looked at again after the wait | src/bindings/bindings.cpp | s/if \(held\.waited\(\)\)/if (false)/
a folder that cannot be opened refuses the save | src/bindings/savefolders.cpp | s/savefolder::unlocked : savefolder::unlockable;/savefolder::unlocked : savefolder::heldelsewhere;/
a read-only file saved over | src/bindings/safefile.cpp | s/if \(replacing && !maywrite\(held, at\)\)/if (false)/
mode left as the umask made it | src/bindings/safefile.cpp | s/if \(!known \|\| \(st\.st_mode & 07777\) != mode\)/if (!known)/
owner left as the create made it | src/bindings/safefile.cpp | s/if \(!known \|\| st\.st_uid != old\.uid \|\| st\.st_gid != old\.gid\)/if (!known)/
owner not kept | src/bindings/safefile.cpp | s/\bfchown\(fd, old\.uid, old\.gid\)/0/
group not kept when the owner is refused | src/bindings/safefile.cpp | s/\(void\)fchown\(fd, static_cast<uid_t>\(-1\), old\.gid\);/;/
never written in place | src/bindings/safefile.cpp | s/if \(replacing && foldertakesnofile\(errno\)\)/if (false)/
written in place after any failed create | src/bindings/safefile.cpp | s/if \(replacing && foldertakesnofile\(errno\)\)/if (replacing)/
written in place without cutting away the old rest | src/bindings/safefile.cpp | s/if \(size < old && ftruncate\(out\.fd, static_cast<off_t>\(size\)\) != 0\)/if (false)/
folders met after the wait left unlocked | src/bindings/bindings.cpp | s/(targets\[i\] = held\.find\(savestages\[i\]\.path\);\n)\s*held\.lockall\(\);/$1/
every folder entered again by its path | src/bindings/savefolders.cpp | s/if \(current == j\)\n\s*return true;\n//; s/if \(f\.fd >= 0\) \{\n(\s*)if \(fchdir/if (false) {\n$1if (fchdir/; s/if \(stat\(\"\.\", &st\) == 0 && st\.st_dev == f\.dev && st\.st_ino == f\.ino\)/if (true)/
in-place writes not locked | src/bindings/safefile.cpp | s/if \(lockwaiting\(out\.fd, held\.wait\) == lockresult::keptelsewhere\)/if (false)/
the lock's wait counted in sleeps | src/bindings/folderlock.cpp | s/const long waitedms = read && w\.clocked \? long\(ms\) : /const long waitedms = /
append-only folder not noted at the rename | src/bindings/safefile.cpp | s/folder\.keepsentries = true;\n//
append-only folder not noted at a leftover | src/bindings/hiddenfile.cpp | s/(if \(errno == EPERM\)\n\s*)f\.keepsentries = true;/${1}f.keepsentries = false;/
special bits kept on a file written in place | src/bindings/safefile.cpp | s/if \(\(st\.st_mode & 07000\) != 0\)/if (false)/
lock order compared without the device | src/bindings/savefolders.cpp | s/return x\.dev != y\.dev \? x\.dev < y\.dev : x\.ino < y\.ino;/return x.ino < y.ino;/
the flight file not looked up again after the wait | src/bindings/bindings.cpp | s/for \(std::size_t i = 0; i < targets\.size\(\); \+\+i\)\n(\s*)targets\[i\] = held\.find/for (std::size_t i = 0; i + 1 < targets.size(); ++i)\n$1targets[i] = held.find/
the write check asks for read too | src/bindings/safefile.cpp | s/access\(at\.name\.c_str\(\), W_OK\)/access(at.name.c_str(), R_OK | W_OK)/; s/return \(at\.mode & S_IWUSR\) != 0;/return (at.mode & S_IWUSR) != 0 && (at.mode & S_IRUSR) != 0;/
locks: wait sleeps all that is left at once | src/bindings/folderlock.cpp | s/\(left < lockpollms \? left : lockpollms\) \* 1000/left * 1000/
locks: poll between tries counted in microseconds | src/bindings/folderlock.cpp | s/\(left < lockpollms \? left : lockpollms\) \* 1000/left < lockpollms ? left : lockpollms/
locks: tick count not less one | src/bindings/folderlock.cpp | s/long\(counted\) - 1/long(counted)/
locks: order by device or inode earlier | src/bindings/savefolders.cpp | s/return x\.dev != y\.dev \? x\.dev < y\.dev : x\.ino < y\.ino;/return x.dev < y.dev || x.ino < y.ino;/
locks: another user's look-alike taken for a leftover (a save still running loses its hidden file; a sticky folder's refusal taken for append-only) | src/bindings/hiddenfile.cpp | s/&& st\.st_uid == user;/&& (st.st_uid == user || true);/
group compared with the old owner | src/bindings/safefile.cpp | s/st\.st_gid != old\.gid\)/st.st_gid != old.uid)/
only the owner looked at for the group | src/bindings/safefile.cpp | s/ \|\| st\.st_gid != old\.gid\)/)/
special bits kept on a replaced file | src/bindings/safefile.cpp | s/const mode_t mode = replacing \? at\.mode & 0777 : 0666;/const mode_t mode = replacing ? at.mode & 07777 : 0666;/
hidden file made 0666 and narrowed afterwards | src/bindings/safefile.cpp | s/hidden\.create\(at\.name, mode\)/hidden.create(at.name, 0666)/
over quota not a reason to write in place | src/bindings/safefile.cpp | s/ \|\| error == EDQUOT//
readconfig reads any kind of file | src/bindings/bindings.cpp | s/fstat\(in\.fd, &st\) != 0 \|\| !S_ISREG\(st\.st_mode\)/fstat(in.fd, &st) != 0/
no null-font check in loadfonts | src/screen/screen.cpp | s/if \(!\*f\.font\) \{/if (false) {/
no SDL_UpdateRect | src/screen/display.cpp | s/SDL_UpdateRect\([^;]*\);//g
per-item flush on USB joystick 1, not 2 | src/ui/wizard.cpp | s/if \(joynum == 2\)(\s*flushevents)/if (joynum == 1)$1/
no null check of the screen surface | src/screen/screen.cpp | s/if \(!screen\) \{/if (false) {/
refresh before the copy to the display | src/screen/display.cpp | s/(SDL_UpperBlit\(page, 0, display, 0\);)(\s*)(SDL_UpdateRect\([^;]*\);)/$3$2$1/
part of the display refreshed | src/screen/display.cpp | s/SDL_UpdateRect\(display, 0, 0, 0, 0\)/SDL_UpdateRect(display, 0, 0, 320, 200)/g
a failed start-up keeps SDL running | src/app/startup.cpp | s/(int givenup\(\) \{\s*closejoysticks\(\);)\s*SDL_Quit\(\);/$1/
console Left takes a diagonal | src/ui/wizard.cpp | s/STICK\("Left", ("[^"]*"), left\)/TAKES("Left", $1, left)/
console Down takes a diagonal | src/ui/wizard.cpp | s/STICK\("Down", ("[^"]*"), down\)/TAKES("Down", $1, down)/
menu cursor one pixel low on "Exit and save" | src/ui/menu.cpp | s/SFont_Write\(screen, font_ye, entryx, entries\[cursorpos\]\.y, /SFont_Write(screen, font_ye, entryx, entries[cursorpos].y + (cursorpos == entry_save), /
no sync after a save | src/app/run.cpp | s/\n\s*sync\(\);[^\n]*//
sync after a failed save too | src/app/run.cpp | s/(\} else \{\s*drawbasescreen\(\);)/$1 sync();/
one-second pause shortened | src/app/run.cpp | s/SDL_Delay\(1000\)/SDL_Delay(100)/
confirmation frames 200 ms | src/ui/wizard.cpp | s/(const frame confirmation\[\] = \{\{"[^"]*", )300\}/${1}200}/
last completion frame 600 ms | src/ui/wizard.cpp | s/(const frame completion\[\] = \{[^;]*, )1000\}/${1}600}/
held axis: its other side waits for the centre | src/ui/wizard.cpp | s/if \(\(value < 0\) != \(was < 0\)\)\s*return true;//
held axis: never answers far out on its own side | src/ui/wizard.cpp | s/return magnitude\(value\) - magnitude\(was\) > fartherout;/return false;/
held axis: far out counted from the centre | src/ui/wizard.cpp | s/magnitude\(value\) - magnitude\(was\) > fartherout/magnitude(value) > fartherout/
held axis: far out by one less | src/ui/wizard.cpp | s/magnitude\(was\) > fartherout/magnitude(was) >= fartherout/
axes not sampled as the page appears | src/ui/wizard.cpp | s/run\.atprompt\[a\] = a < n \? SDL_JoystickGetAxis\(js, a\) : 0;/run.atprompt[a] = 0;/
no pause after the completion wait | src/ui/wizard.cpp | s/(getevent\(0, 1, joynum\);\s*)SDL_Delay\(buttondelay\);/$1/
cursor stops on USB 2 with two controllers | src/ui/menu.cpp | s/return numjoys >= 3;/return numjoys >= 2;/
USB 2 entry grey only below three | src/ui/menu.cpp | s/numjoys != 3\)/numjoys < 3)/
save page flushes | src/ui/menu.cpp | s/(const yesnopage savepage = [^;]*, )false\};/$1true};/
abandon page keeps queued input | src/ui/menu.cpp | s/(const yesnopage abandonpage = [^;]*, )true\};/$1false};/
no flush before the defaults message wait | src/ui/menu.cpp | s/(updatescreen\(\);\s*)flushevents\(\);(\s*getevent\(1, 1, 0\);)/$1$2/
menu key file: keyboard up line | src/bindings/keyfiles.cpp | s/"menu\.up\.1 = key Up"/"menu.up.1 = key up"/
flight key file: keypad up line | src/bindings/keyfiles.cpp | s/"keys\.1\.up\.2 = key Keypad-8"/"keys.1.up.2 = key Keypad8"/
no per-page flush of the menu | src/ui/menu.cpp | s/(while \(!wanttoexit\) \{\s*)flushevents\(\);/$1/
title line moved | src/screen/screen.cpp | s/SFont_WriteCenter\(screen, font_wh, 10,/SFont_WriteCenter(screen, font_wh, 12,/
host pad: Escape not Vol- | src/input/hostpad.cpp | s/\{SDLK_ESCAPE, btn_voldown\},//
abandon question too wide | src/ui/menu.cpp | s/(const yesnopage abandonpage = \{\s*\{\{110, "[^"]*)"/$1 Every change made in this run is lost."/
"No" drawn over "Yes" | src/ui/menu.cpp | s/SFont_Write\(screen, yes_selected \? font_bl : font_ye, 165,/SFont_Write(screen, yes_selected ? font_bl : font_ye, 145,/
wizard hint too wide | src/ui/wizard.cpp | s/"[^"]*"(, search\))/"(Default on the GP2X console is the click of its stick, pressed straight down)"$1/
layers kept under a background too short | src/screen/screen.cpp | s/ && background->h >= screen->h//
layers kept under a transparent colour | src/screen/screen.cpp | s/SDL_SRCCOLORKEY \| SDL_SRCALPHA/SDL_SRCALPHA/
menu kept with overlapping entries | src/ui/menu.cpp | s/entryheight\(\) <= entrygap\(\)/(entryheight() <= entrygap() || true)/
cursor's rows restored one short | src/ui/menu.cpp | s/restorebase\(entries\[cursorpos\]\.y, entryheight\(\)\)/restorebase(entries[cursorpos].y, entryheight() - 1)/
fresh wizard record: a hat position 0 | src/bindings/bindings.cpp | s/(&control_def::left_hat,\s*)hatfield,/$1axisfield,/
axis resting within 500 but off 0 held | src/ui/wizard.cpp | s/run\.centred\[a\] = !beyonddeadzone\(run\.atprompt\[a\]\);/run.centred[a] = run.atprompt[a] == 0;/
axes noted before the flush | src/ui/wizard.cpp | s/flushevents\(\);(\s*)sampleaxes\(run, joynum\);/sampleaxes(run, joynum);$1flushevents();/
missing-file page takes any console button | src/app/run.cpp | s/(writecentred\(font_wh, missingfile\);\s*)showandwait\(\);/$1updatescreen(); flushevents(); getevent(0, 1, 0);/
an owner's read-only file saved over | src/bindings/safefile.cpp | s/return \(at\.mode & S_IWUSR\) != 0;/return true;/
in-place file emptied before it is written | src/bindings/safefile.cpp | s/const std::size_t size = bytes\.size\(\), old = static_cast<std::size_t>\(oldsize\);/if (ftruncate(out.fd, 0) != 0) return false; const std::size_t size = bytes.size(), old = 0;/
in-place file not checked to be the one looked up | src/bindings/safefile.cpp | s/if \(!missing && \(st\.st_dev != at\.dev \|\| st\.st_ino != at\.ino\)\)/if (false)/
leftover removed without being moved aside | src/bindings/hiddenfile.cpp | s/std::string aside = hiddenname\(target\);/if (unlink(entry.c_str()) != 0 \&\& errno == EPERM) f.keepsentries = true; return; std::string aside = hiddenname(target);/
defaults message takes any console input | src/ui/menu.cpp | s/(flushevents\(\);\s*)getevent\(1, 1, 0\);/${1}getevent(0, 1, 0);/
defaults message takes USB joystick 1 | src/ui/menu.cpp | s/(flushevents\(\);\s*)getevent\(1, 1, 0\);/${1}getevent(0, 1, 1);/
skips.py note drops its verdict | scripts/skips.py | s/return judge\(argv\[1\], \[\(argv\[2\], argv\[3\]\)\]\)/judge(argv[1], [(argv[2], argv[3])]); return 0/
ctest-pass.sh keeps the skip check's status in a misspelt variable | scripts/ctest-pass.sh | s/\|\| skips=\$\?/|| skip=\$?/
pipelines check ends 0 whatever it found | scripts/pipelines.sh | s/(reader may stop early"\n\s*)exit 1/${1}exit 0/
pipelines check prunes files named build* too | scripts/pipelines.sh | s/find "\$top" -type d \\\(/find "\$top" \\(/
console's page comparison drops green's low bit | tests/console/console.py | s/if want\[i:i \+ 2\] != pixels\[i:i \+ 2\]\)/if (want[i] | 32) != (pixels[i] | 32) or want[i + 1] != pixels[i + 1])/
desktop's page comparison drops green's low bit | tests/driver/pictures.py | s/px\[1\] >> 2/px[1] >> 3/
pictures check tolerates 64 differing pixels | tests/pages/render_pages.cpp | s/if \(differ\) \{/if (differ > 64) {/
pictures check drops green's low bit | tests/pages/render_pages.cpp | s/\(want\[i \+ 1\] >> 2\) != \(got\[i \+ 1\] >> 2\)/(want[i + 1] >> 3) != (got[i + 1] >> 3)/
saved-file message names the line after the first differing one | tests/harness/filediff.h | s/std::to_string\(i \+ 1\) \+ " differs"/std::to_string(i + 2) + " differs"/
saved-file message names the next field | tests/harness/filediff.h | s/field = \(i % recordbytes\) \/ fieldbytes;/field = (i % recordbytes) \/ fieldbytes + 1;/
a test that loads SDL labelled nosdl (left out of the sdl12-compat pass) | tests/sfont/CMakeLists.txt | s/^/set_property(DIRECTORY PROPERTY LABELS nosdl)\n/
a start folder that cannot be read stops the save | src/bindings/savefolders.cpp | s/    if \(startfd < 0\) \{\n        std::vector<char> buffer/    if (false) {\n        std::vector<char> buffer/
EOF
)

# Inside the worktree (build-* is ignored), away from shared temporary folders.
work=$(mktemp -d "$top/build-mutations.XXXXXX")
# The cases that save as user nobody start the driver from here.
chmod 755 "$work"
trap 'rm -rf "$work"' EXIT
src="$work/src"
mkdir -p "$src"
# The committed tree plus the uncommitted changes, without build folders.
(cd "$top" && git ls-files -co --exclude-standard -z | xargs -0 cp --parents -t "$src")
build="$work/build"
echo "== baseline build"
cmake -S "$src" -B "$build" >/dev/null || exit 1
cmake --build "$build" -j "$jobs" >/dev/null 2>&1 || { echo "the unchanged tree does not build"; exit 1; }
if ! ctest --test-dir "$build" -LE e2e -j "$jobs" >/dev/null 2>&1; then
  echo "the unchanged tree fails its tests"; exit 1
fi

missed=0
while IFS='|' read -r name file expr; do
  name=$(echo "$name" | sed 's/ *$//'); file=$(echo "$file" | sed 's/^ *//; s/ *$//')
  expr=$(echo "$expr" | sed 's/^ //')
  [ -z "$name" ] && continue
  [[ -z "$filter" || "$name" =~ $filter ]] || continue
  cp "$src/$file" "$work/saved"
  perl -0pi -e "$expr" "$src/$file"
  if cmp -s "$src/$file" "$work/saved"; then
    result="NOT APPLIED"
    missed=$((missed + 1))
  elif ! cmake --build "$build" -j "$jobs" >"$work/buildlog" 2>&1; then
    result="does not build"
    missed=$((missed + 1))
  else
    ctest --test-dir "$build" -LE e2e -j "$jobs" >"$work/testlog" 2>&1
    failed=$(grep -c '(Failed)\|(SEGFAULT)\|(Subprocess aborted)\|(Timeout)\|(Exception)' "$work/testlog")
    if [ "$failed" -gt 0 ]; then
      result="caught ($failed failing)"
      # The failing tests by executable (the name before the first dot).
      grep '(Failed)\|(SEGFAULT)\|(Subprocess aborted)\|(Timeout)\|(Exception)' "$work/testlog" |
        sed 's/^[^-]*- //; s/\..*//' | sort | uniq -c |
        awk '{ printf "%s%s %s", (NR > 1 ? ", " : "      by "), $2, $1 } END { print "" }' \
        >"$work/which"
    else
      result="MISSED"
      missed=$((missed + 1))
      : >"$work/which"
    fi
  fi
  printf '%-45s %-28s %s\n' "$name" "$file" "$result"
  [ -s "$work/which" ] && cat "$work/which" && : >"$work/which"
  cp "$work/saved" "$src/$file"
  touch "$src/$file"
done <<<"$mutations"
cmake --build "$build" -j "$jobs" >/dev/null 2>&1
echo "rows not caught: $missed"
[ "$missed" -eq 0 ]
