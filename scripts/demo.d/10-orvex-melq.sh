# Installed-products store: makes a store from the sample fixture, changes it with the admin
# tool, and dumps it.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
admin="$DEMO_BIN/orvex-melq-admin"
export ORVEX_MELQ_STORE="$DEMO_WORK/melq.sqlite"

"$admin" import "$root/standins/orvex_melq/fixtures/sample.tsv"
before=$("$admin" mod-time)
"$admin" pcd-set 1 /orvex/hopline/kitro-7.0 DisplayName "Orvex Kitro 7.0 (demo)"
echo "store $ORVEX_MELQ_STORE, modification time $before, then $("$admin" mod-time):"
"$admin" dump | sed 's/^/  /'
