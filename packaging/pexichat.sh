#!/bin/sh
# Starts the client by its full path: it finds its folder, and in it its modules, the web-view
# program and the updater, from the path it is started by, which a name on the search path is not.
here=$(dirname "$(readlink -f "$0")")
exec "$here/../lib/pexichat/pexichat" "$@"
