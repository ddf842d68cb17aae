# Extension tool: makes a package with kitro-core-pack, installs it, lists it as XML, disables,
# enables and removes it, with the core library's stores and the messaging inbox in $DEMO_WORK.
set -euo pipefail
work="$DEMO_WORK/kitrocmd"
mkdir -p "$work"
export KITRO_CORE_USER_STORE="$work/user-store"
export KITRO_CORE_ALL_USERS_STORE="$work/all-users-store"
export KITRO_CORE_FEED="$work/feed"
export KITRO_CORE_LOG="$work/KitroCoreLib.log"
export OSTREL_INBOX="$work/inbox.txt"
export SELVRA_ACCOUNTS_FILE="$work/accounts.json"
export KITRO_SETTINGS="$work/kitro.properties"
: > "$KITRO_SETTINGS"
mkdir -p "$KITRO_CORE_FEED"

cat > "$work/manifest.json" <<'JSON'
{"name": "Hello", "version": "1.2.0", "id": "com.example.hello", "storeName": "Example & Co",
 "product": {"name": "KTZQ", "displayName": "Kitro ZQ", "version": "7.0"}}
JSON
echo "hello from the demo" > "$work/readme.txt"
"$DEMO_BIN/kitro-core-pack" "$work/hello.qpak" "$work/manifest.json" "README.txt=$work/readme.txt"

step() {
    echo "\$ KitroCmd $*"
    local output status=0
    output=$("$DEMO_BIN/KitroCmd" "$@") || status=$?
    if [ -n "$output" ]; then
        printf '%s\n' "$output" | sed 's/^/  /'
    fi
    echo "  (exit code $status)"
}

step /install "$work/hello.qpak"
step /list_as_xml all
step /disable Hello
step /list "Kitro ZQ"
step /enable Hello
step /remove Hello
step /remove Hello
echo "result notifications sent to the desktop application:"
"$DEMO_BIN/ostrel-inbox" --inbox "$OSTREL_INBOX" | sed 's/^/  /'
