#!/bin/sh
# Runs a command inside a private D-Bus session with a gnome-keyring of its
# own, kept below $HOME (the keyring file stays there between sessions).
#
#   keyring_session.sh unlocked COMMAND...   the keyring open, as after a login
#   keyring_session.sh locked COMMAND...     the default collection locked
#                                            through the Secret Service API
#
# Nothing can answer an unlock prompt here (no display): a locked keyring
# stays locked. The command's exit status is the script's.
set -eu
mode="$1"
shift
exec dbus-run-session -- sh -c '
  mode="$1"; shift
  export XDG_DATA_HOME="${XDG_DATA_HOME:-$HOME/.local/share}" XDG_RUNTIME_DIR="$HOME/run"
  mkdir -p "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"; chmod 700 "$XDG_RUNTIME_DIR"
  printf "session-keyring-password" | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
  if [ "$mode" = locked ]; then
    collection=$(gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets \
      --method org.freedesktop.Secret.Service.ReadAlias default | sed -n "s/^(objectpath .\(.*\).,)$/\1/p")
    gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets \
      --method org.freedesktop.Secret.Service.Lock "[\"$collection\"]" >/dev/null
  fi
  exec "$@"' sh "$mode" "$@"
