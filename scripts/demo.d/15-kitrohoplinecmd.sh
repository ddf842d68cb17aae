# KitroHoplineCmd: the installed target applications as XML from a store made from the sample
# fixture, then the running check of a target that does not run and of one that does (a small
# host application that starts the messaging library under that target's specifier).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
export ORVEX_MELQ_STORE="$DEMO_WORK/hopline-melq.sqlite"
"$DEMO_BIN/orvex-melq-admin" import "$root/standins/orvex_melq/fixtures/sample.tsv"

echo "product list:"
"$DEMO_BIN/KitroHoplineCmd" | sed 's/^/  /'

echo "running check of ulmon-2.0, which is not running:"
"$DEMO_BIN/KitroHoplineCmd" check_running ulmon-2.0 | sed 's/^/  /'

# The host pumps until its standard input closes.
coproc HOST { "$DEMO_BIN/hopline_test_host" tavrel-10.0; }
read -r -t 10 ready <&"${HOST[0]}"
echo "test host: $ready"
echo "running check of tavrel-10.0, which the host runs:"
"$DEMO_BIN/KitroHoplineCmd" check_running tavrel-10.0 | sed 's/^/  /'
exec {HOST[1]}>&-
wait "$HOST_PID"
echo "running check of tavrel-10.0 after the host ended:"
"$DEMO_BIN/KitroHoplineCmd" check_running tavrel-10.0 | sed 's/^/  /'
