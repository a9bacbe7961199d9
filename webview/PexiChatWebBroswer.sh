#!/bin/sh
# Starts the web-view program from its own folder, whatever folder the main program runs in.
here=$(dirname "$(readlink -f "$0")")
exec "$here/PexiChatWebBroswer" "$@"
