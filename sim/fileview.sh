#!/bin/sh
# File-level view of a simulated volume: a Wine drive letter backed by a real file system
# implementation on the same image bytes. Started by the simulated dock (a Wine process
# cannot wait on a Unix child, so completion is signalled through a marker file).
#
#   fileview.sh attach <ntfs|fat> <image> <offset> <length> <view dir> <letter> <marker>
#   fileview.sh detach <ntfs|fat> <image> <offset> <length> <view dir> <letter> <marker>
#   fileview.sh drop   ... (as detach, but a busy NTFS mount is unmounted lazily)
#   fileview.sh sync   ... (FAT: writes the changes back into the image; the view stays)
#
# attach: NTFS mounts the partition with ntfs-3g through a loop device; FAT fills the view
#         folder (a staging copy) from the image with mtools. Then the drive letter of the
#         Wine prefix points at the view folder.
# detach: the drive letter goes; NTFS is unmounted (busy: "busy") and the ntfs-3g process
#         is waited for; FAT writes what changed in the staging folder back into the image:
#         entries gone are deleted, new folders made, and every file written since the last
#         sync (its inode change time is after the sync's mark, whatever its size and times)
#         or new is copied; the rest of the image is not touched.
# The marker file receives "ok", "busy" or "error <text>".
set -u
op=$1 fs=$2 image=$3 offset=$4 length=$5 view=$6 letter=$7 marker=$8
prefix=${WINEPREFIX:-$HOME/.wine}
link="$prefix/dosdevices/$(echo "$letter" | tr 'A-Z' 'a-z'):"
state="$view.state"
export MTOOLS_SKIP_CHECK=1

# The view folder is emptied on attach: never anything near the root.
case "$view" in
  /*/*) ;;
  *) printf 'error unsafe view folder\n' > "$marker"; exit 0 ;;
esac

answer() {
  printf '%s\n' "$1" > "$marker.tmp" && mv -f "$marker.tmp" "$marker"
  exit 0
}

# One line per entry of the staging folder: type, size, modification time, path (tabs).
snapshot() { (cd "$view" && find . -mindepth 1 -printf '%y\t%s\t%T@\t%P\n' | LC_ALL=C sort -t "$tab" -k4); }
tab=$(printf '\t')

# Writes the staging folder's changes since the last mark into the image and sets a new mark.
fat_sync() {
  img="$image@@$offset"
  # The new mark comes first: a file written from here on is newer than it at the next sync.
  touch "$state.mark.new"
  snapshot > "$state.snap.new"
  cut -f1,4 "$state.snap" 2>/dev/null | LC_ALL=C sort > "$state.keys.old"
  cut -f1,4 "$state.snap.new" | LC_ALL=C sort > "$state.keys.new"
  # Entries gone (or of the other kind now), parents before children.
  LC_ALL=C comm -23 "$state.keys.old" "$state.keys.new" | LC_ALL=C sort -t "$tab" -k2 |
    while IFS="$tab" read -r type path; do
      if [ "$type" = d ]; then mdeltree -i "$img" "::/$path" >/dev/null 2>&1
      else mdel -i "$img" "::/$path" >/dev/null 2>&1; fi
    done
  # New folders, parents first.
  LC_ALL=C comm -13 "$state.keys.old" "$state.keys.new" | LC_ALL=C sort -t "$tab" -k2 |
    while IFS="$tab" read -r type path; do
      [ "$type" = d ] || continue
      mmd -i "$img" "::/$path" >/dev/null 2>&1 || { echo "mmd $path" > "$state.failed"; break; }
    done
  # New files and files written since the mark.
  { LC_ALL=C comm -13 "$state.keys.old" "$state.keys.new" | awk -F "$tab" '$1 == "f" { print $2 }'
    if [ -f "$state.mark" ]; then
      (cd "$view" && find . -type f -cnewer "$state.mark" -printf '%P\n')
    else
      (cd "$view" && find . -type f -printf '%P\n')
    fi; } | LC_ALL=C sort -u | while IFS= read -r path; do
      [ -f "$view/$path" ] || continue
      mcopy -o -p -m -i "$img" "$view/$path" "::/$path" >/dev/null 2>&1 ||
        { echo "mcopy $path" > "$state.failed"; break; }
    done
  rm -f "$state.keys.old" "$state.keys.new"
  mv -f "$state.snap.new" "$state.snap"
  mv -f "$state.mark.new" "$state.mark"
  if [ -f "$state.failed" ]; then
    failed=$(cat "$state.failed"); rm -f "$state.failed"
    answer "error $failed"
  fi
}

case "$op" in
attach)
  mkdir -p "$view" || answer "error cannot make $view"
  if [ "$fs" = ntfs ]; then
    loop=$(losetup -f --show -o "$offset" --sizelimit "$length" "$image") || answer "error losetup"
    echo "$loop" > "$state.loop"
    ntfs-3g -o big_writes "$loop" "$view" || { losetup -d "$loop"; answer "error ntfs-3g"; }
  else
    find "$view" -mindepth 1 -delete
    mcopy -s -p -m -n -i "$image@@$offset" '::*' "$view/" 2>/dev/null
    snapshot > "$state.snap"
    touch "$state.mark"
  fi
  rm -f "$link"
  ln -s "$view" "$link" || answer "error link"
  answer ok
  ;;
detach|drop)
  if [ "$fs" = ntfs ]; then
    if mountpoint -q "$view"; then
      pid=$(pgrep -f "ntfs-3g .* $view\$" | head -n 1)
      if ! umount "$view" 2>/dev/null; then
        [ "$op" = drop ] || answer busy
        umount -l "$view" 2>/dev/null
        pid=""
      fi
      # umount returns before ntfs-3g has written its last blocks.
      while [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; do sleep 0.02; done
    fi
    [ -f "$state.loop" ] && losetup -d "$(cat "$state.loop")" 2>/dev/null
    rm -f "$state.loop"
  else
    fat_sync
    rm -f "$state.snap" "$state.mark"
  fi
  rm -f "$link"
  answer ok
  ;;
sync)
  [ "$fs" = fat ] && fat_sync
  answer ok
  ;;
*)
  answer "error unknown operation $op"
  ;;
esac
