# Shows where the built programs and the libraries they load live.
set -euo pipefail
echo "programs and libraries in $DEMO_BIN:"
ls "$DEMO_BIN" | sed 's/^/  /'
