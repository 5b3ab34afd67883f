#!/usr/bin/env bash
# The floors of the house: main/, the composition root with the entry point,
# sits on top; every other folder (the views among them) lies below it, so
# nothing outside main/ may include main/, directly or through other
# headers. The application state and its rules (app/), the control rules
# (control/) and the remote control (remote/) sit below the views as well:
# of views/ they may reach only the headers that hold a view's state:
# "*_state.h", "*_requests.h", and the clock bar's texts and layout
# (views/info/clock_texts.h), which paint nothing.
#
#   scripts/check-floors.sh [source folder]   (default: src beside this script)
#
# Prints every breach with the chain of includes that leads to it; exit
# status 1 when there is one.
set -u
src=${1:-"$(cd "$(dirname "$0")/.." && pwd)/src"}

allowed_view() {
    case "$1" in
        views/*_state.h | views/*_requests.h | views/info/clock_texts.h) return 0 ;;
        *) return 1 ;;
    esac
}

# Every quoted include of every source, read in one pass: "file include".
declare -A includes=()
while IFS= read -r line; do
    file=${line%%:*}
    file=${file#"$src"/}
    inc=${line#*\"}
    inc=${inc%%\"*}
    includes[$file]+="$inc "
done < <(grep -rH '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$src" --include='*.h' --include='*.cpp')

# Below the views: these may not reach a view's drawing code either.
below_views() {
    case "$1" in
        app/* | control/* | remote/*) return 0 ;;
        *) return 1 ;;
    esac
}

breaches=0
for floor in "$src"/*/; do
    floor=${floor%/}
    [ "${floor##*/}" != main ] || continue
    while IFS= read -r -d '' start; do
        first=${start#"$src"/}
        declare -A via=([$first]=$first)
        queue=("$first")
        while [ ${#queue[@]} -gt 0 ]; do
            file=${queue[0]}
            queue=("${queue[@]:1}")
            for inc in ${includes[$file]:-}; do
                [ -z "${via[$inc]+x}" ] || continue
                via[$inc]="${via[$file]} > $inc"
                case "$inc" in
                    main/*)
                        echo "floor breach: ${via[$inc]}"
                        breaches=$((breaches + 1))
                        ;;
                    views/*)
                        if below_views "$first" && ! allowed_view "$inc"; then
                            echo "floor breach: ${via[$inc]}"
                            breaches=$((breaches + 1))
                        fi
                        ;;
                esac
                queue+=("$inc")
            done
        done
        unset via
    done < <(find "$floor" -type f \( -name '*.h' -o -name '*.cpp' \) -print0)
done

if [ "$breaches" -gt 0 ]; then
    echo "$breaches include(s) break the floors: nothing but main/ reaches main/, and app/, control/ and remote/ reach no view's drawing code"
    exit 1
fi
echo "floors kept"
