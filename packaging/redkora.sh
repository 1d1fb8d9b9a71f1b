#!/bin/sh
# Starts the installed game in the player's own folder, where it keeps its
# highscores; the data file stays where the package put it.
set -u
dir=${XDG_DATA_HOME:-${HOME:-}/.local/share}/redkora
if ! mkdir -p "$dir" 2>/dev/null || ! cd "$dir" 2>/dev/null; then
  echo "redkora: cannot make the folder $dir for the highscores" >&2
  exit 1
fi
# A link of ours is renewed; a folder the player put there is left alone.
if [ -L data ] || [ ! -e data ]; then
  ln -sfn @DATA_DIR@ data 2>/dev/null || {
    echo "redkora: cannot link the game's data into $dir" >&2
    exit 1
  }
fi
exec @GAME_BINARY@ "$@"
