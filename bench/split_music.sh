# Sourced by the benchmarks. split_music <tool> <music folder> <work folder> <seed> <holdout %>
# Most files of the folder make the catalogue (symlinks in <work>/catalogue), the rest
# (<work>/outside.txt) is music it does not hold. Files are held back by group (the name before
# "--" as --fetch-music makes them, else the folder), so that versions of one album or game never
# end up on both sides.
split_music() {
    local tool="$1" music="$2" work="$3" seed="$4" holdout="$5" total want i g
    "$tool" list "$music" > "$work/all.txt"
    total=$(wc -l < "$work/all.txt")
    [ "$total" -ge 4 ] || { echo "need at least 4 audio files in $music" >&2; return 1; }
    group() { local b; b="$(basename "$1")"; if [[ "$b" == *--* ]]; then echo "${b%%--*}"; else dirname "$1"; fi; }
    while read -r f; do printf '%s\t%s\n' "$(group "$f")" "$f"; done < "$work/all.txt" > "$work/grouped.txt"
    cut -f1 "$work/grouped.txt" | sort -u | shuf --random-source=<(yes "$seed") > "$work/groups.txt"
    want=$(( total * holdout / 100 )); [ "$want" -ge 1 ] || want=1
    : > "$work/outside.txt"
    if [ "$(wc -l < "$work/groups.txt")" -ge 2 ]; then
        while read -r g; do
            [ "$(wc -l < "$work/outside.txt")" -lt "$want" ] || break
            awk -F'\t' -v g="$g" '$1 == g { print $2 }' "$work/grouped.txt" >> "$work/outside.txt"
        done < "$work/groups.txt"
    else
        shuf --random-source=<(yes "$seed") "$work/all.txt" | head -n "$want" > "$work/outside.txt"
    fi
    rm -rf "$work/catalogue"; mkdir -p "$work/catalogue"
    i=0
    grep -vxF -f "$work/outside.txt" "$work/all.txt" | while read -r f; do
        i=$((i + 1)); ln -s "$f" "$work/catalogue/$(printf '%05d' "$i")-$(basename "$f")"
    done
}
