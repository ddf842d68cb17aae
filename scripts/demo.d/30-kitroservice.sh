# File-operation service: starts KitroService as the current user with a private socket
# folder, log folder and settings file, runs a few commands through kitro-service-client,
# and quits it.
set -euo pipefail
base="$DEMO_WORK/kitroservice"
mkdir -p "$base/log" "$base/work"
mkdir -m 700 -p "$base/sock"
touch "$base/log/KitroLog_Debug"
cat > "$base/kitro.properties" <<PROPERTIES
kitroservice.socketDirectory = $base/sock
kitroservice.logDirectory = $base/log
kitroservice.allowedRoots = $base/work
PROPERTIES
chmod 644 "$base/kitro.properties"

# The foundation library logs connection ends on standard error; keep that aside.
KITRO_SETTINGS="$base/kitro.properties" "$DEMO_BIN/KitroService" 2> "$base/library.log" &
service=$!
for _ in $(seq 100); do
    [ -S "$base/sock/com.orvex.kitro7_0.fileoperationserver.socket" ] && break
    sleep 0.05
done

client() {
    echo "> $*"
    "$DEMO_BIN/kitro-service-client" --socket-dir "$base/sock" "$@" | sed 's/^/  /' || true
}
echo hello > "$base/work/greeting.txt"
client TestConnection
client CreateDirectory srcPath="$base/work/a/b/c"
client CopyFile srcPath="$base/work/greeting.txt" destPath="$base/work/a/b/copy.txt"
client IsFile srcPath="$base/work/a/b/copy.txt"
client directoryIsEmpty srcPath="$base/work/a/b/c"
client Exist srcPath=/etc/hostname
client DeleteFile srcPath="$base/work/a" forceDelete:bool=true
client Exist srcPath="$base/work/a"
client copyfile
client QuitServer
wait "$service" && echo "service ended with exit code 0"
echo "service log:"
sed 's/^/  /' "$base/log/KitroEscalatedPrivilege.log"
