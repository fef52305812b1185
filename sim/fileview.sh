#!/bin/sh
# File-level view of a simulated volume: a Wine drive letter backed by a real file system
# implementation on the same image bytes. Started by the simulated dock (a Wine process
# cannot wait on a Unix child, so completion is signalled through a marker file).
#
#   fileview.sh attach <ntfs|fat> <image> <offset> <length> <view dir> <letter> <marker>
#   fileview.sh detach <ntfs|fat> <image> <offset> <length> <view dir> <letter> <marker>
#   fileview.sh drop   ... (as detach, but a busy NTFS mount is unmounted lazily)
#
# attach: NTFS mounts the partition with ntfs-3g through a loop device; FAT fills the view
#         folder (a staging copy) from the image with mtools. Then the drive letter of the
#         Wine prefix points at the view folder.
# detach: the drive letter goes; NTFS is unmounted (busy: "busy") and the ntfs-3g process
#         is waited for; FAT writes a changed staging folder back into the image.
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

snapshot() { (cd "$view" && find . -mindepth 1 -printf '%P %s %T@ %y\n' | sort); }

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
    if [ "$(snapshot)" != "$(cat "$state.snap" 2>/dev/null)" ]; then
      # The staging folder changed: the image gets its content back, whole.
      img="$image@@$offset"
      mdir -i "$img" -b :: 2>/dev/null | while IFS= read -r entry; do
        case "$entry" in
          */) mdeltree -i "$img" "${entry%/}" >/dev/null 2>&1 ;;
          *) mdel -i "$img" "$entry" >/dev/null 2>&1 ;;
        esac
      done
      if [ -n "$(ls -A "$view")" ]; then
        mcopy -s -p -m -i "$img" "$view"/* '::/' || answer "error mcopy"
      fi
    fi
  fi
  rm -f "$link"
  answer ok
  ;;
*)
  answer "error unknown operation $op"
  ;;
esac
