# shellcheck shell=bash disable=SC2154
# Shared by scripts/sanitize.d/fuzz-stage and scripts/fuzz-campaign (sourced, not run): the fuzz
# build, and one run of a fuzz target with what its folder asks for. The caller sets root (the
# checkout) and out (the folder that holds build-fuzz); it may set fuzz_environment to the
# arguments of env(1) that the targets run under, fuzz_launcher to a command that starts them, and
# fuzz_option_files to the files of libFuzzer flags that the targets' folders may hold and the runs
# take: options (flags a target needs on every run), and for the fixed stage fixed-run-options as
# well (flags that trade the search for repeatable runs).

fuzz_build="$out/build-fuzz"
# A finding's reproducer is kept in a folder of its own under the build folder, named after the
# target, wherever the script runs from.
fuzz_artifacts="$fuzz_build/fuzz-artifacts"
fuzz_environment=()
fuzz_launcher=()
fuzz_option_files=(options)

# fuzz_targets [names...]: the named targets (fuzz_<folder> or <folder>), or every target; folders
# without a build list (shared harness code) are no targets.
fuzz_targets() {
    local name
    if [ "$#" -eq 0 ]; then
        for name in "$root"/fuzz/*/; do
            [ -e "$name/CMakeLists.txt" ] && echo "fuzz_$(basename "$name")"
        done
        return 0
    fi
    for name in "$@"; do
        name=fuzz_${name#fuzz_}
        if [ ! -e "$root/fuzz/${name#fuzz_}/CMakeLists.txt" ]; then
            echo "no fuzz target $name (no folder fuzz/${name#fuzz_} with a CMakeLists.txt)" >&2
            return 1
        fi
        echo "$name"
    done
}

# fuzz_build_targets <targets...>: configures the fuzz build (clang, libFuzzer) and builds them.
fuzz_build_targets() {
    cmake -S "$root" -B "$fuzz_build" -G Ninja -DKITRO_WERROR=ON -DKITRO_DEBUG_INFO=OFF \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKITRO_FUZZ=ON \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
    cmake --build "$fuzz_build" --parallel "$(nproc)" --target "$@"
}

# fuzz_place <target> <place>: makes place afresh a folder from which the target runs under the
# same names wherever the checkout and the build lie: the program and the build's libraries,
# corpus (its seed corpus), artifacts (where its reproducers are kept), dictionary, options,
# fixed-run-options and *.supp when its folder has them, and an empty grown/ for the inputs it
# adds.
fuzz_place() {
    local target=$1 place=$2 folder="$root/fuzz/${1#fuzz_}" supp file
    rm -rf "$place"
    mkdir -p "$place/grown" "$fuzz_artifacts/$target"
    # The program and the libraries beside it are linked hard or copied, not linked by name: a
    # program's own path reaches its memory (the loader's search path, files it finds beside
    # itself), and so would where the build lies.
    for file in "$fuzz_build/bin/$target" "$fuzz_build/bin"/*.so*; do
        [ -e "$file" ] && { ln -f "$file" "$place/" 2>/dev/null || cp "$file" "$place/"; }
    done
    ln -s "$folder/corpus" "$place/corpus"
    ln -s "$fuzz_artifacts/$target" "$place/artifacts"
    # A dictionary of the format's tokens lets mutations get past the format's own reader.
    [ -e "$folder/dictionary" ] && ln -s "$folder/dictionary" "$place/dictionary"
    # libFuzzer flags of the target's own, one a line: in options those it needs to run
    # correctly, in fixed-run-options those that keep its runs the same when its code's coverage
    # would otherwise follow the clock or the scheduler.
    for file in options fixed-run-options; do
        [ -e "$folder/$file" ] && ln -s "$folder/$file" "$place/$file"
    done
    for supp in "$folder"/*.supp; do
        [ -e "$supp" ] && ln -s "$supp" "$place/"
    done
    return 0
}

# fuzz_run <target> <place> <log> <libFuzzer arguments...>: runs the target from its place (see
# fuzz_place), paths relative to it, with the flags of its fuzz_option_files; writes into log the
# command line, run in the place ("$ ..."), then the whole output (a finding's sanitizer report
# and stack come before the statistics); answers the target's exit status.
fuzz_run() {
    local target=$1 place=$2 log=$3 supp
    shift 3
    local options=() dictionary=()
    for supp in "$place"/*.supp; do
        # Suppressions name frames inside outside libraries, which only the slow unwinder reaches.
        [ -e "$supp" ] && options+=("LSAN_OPTIONS=suppressions=$(basename "$supp")"
                                    "ASAN_OPTIONS=fast_unwind_on_malloc=0")
    done
    [ -e "$place/dictionary" ] && dictionary=(-dict=dictionary)
    local flags=() file
    for file in "${fuzz_option_files[@]}"; do
        [ -e "$place/$file" ] &&
            mapfile -t -O "${#flags[@]}" flags < <(grep -v '^[[:space:]]*$' "$place/$file")
    done
    local command=(env "${fuzz_environment[@]}" "${options[@]}" "${fuzz_launcher[@]}"
                   "./$target" -timeout=10 -rss_limit_mb=2048 -artifact_prefix=artifacts/
                   "${dictionary[@]}" "${flags[@]}" "$@")
    (
        printf '$'
        printf ' %q' "${command[@]}"
        printf '\n'
        cd "$place" && "${command[@]}"
    ) >"$log" 2>&1
}

# fuzz_fail <target> <log>: prints the whole output of a failed run and where its reproducer is.
fuzz_fail() {
    cat "$2"
    echo "-- $1 failed; its reproducer is in $fuzz_artifacts/$1/"
}
