#!/bin/sh
# Starts the installed game in the player's own folder, where it keeps its
# highscores; the data file stays where the package put it.
set -u
game=@GAME_BINARY@
data=@DATA_DIR@

# The version and the help need no folder: the game prints them first.
for arg in "$@"; do
  case $arg in
    -version | -help) exec "$game" "$@" ;;
  esac
done

# The player's folder: $XDG_DATA_HOME/redkora, or ~/.local/share/redkora. A
# relative XDG_DATA_HOME does not count; nor does a HOME that is not a
# folder, where the password database names the home.
data_home=${XDG_DATA_HOME:-}
case $data_home in
  /*) ;;
  *) data_home= ;;
esac
if [ -z "$data_home" ]; then
  home=${HOME:-}
  if [ -z "$home" ] || [ ! -d "$home" ]; then
    home=$(getent passwd "$(id -u)" 2>/dev/null | cut -d: -f6)
  fi
  data_home=${home:-${HOME:-}}/.local/share
fi
dir=$data_home/redkora
if ! mkdir -p "$dir" 2>/dev/null || ! cd "$dir" 2>/dev/null; then
  echo "redkora: cannot make the folder $dir for the highscores" >&2
  exit 1
fi

# The link to the game's data: made where it is missing or leads nowhere;
# one that leads to the player's own pictures, or a folder of theirs, stays.
if [ ! -e data ]; then
  ln -sfn "$data" data 2>/dev/null || {
    echo "redkora: cannot link the game's data into $dir" >&2
    exit 1
  }
elif [ ! -d data ]; then
  echo "redkora: $dir/data is not a folder: move it away, and the game links its own data there" >&2
  exit 1
fi
exec "$game" "$@"
