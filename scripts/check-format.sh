#!/usr/bin/env bash
# Fails when a C++ source under src/, tests/, bench/ or fuzz/ differs from what .clang-format
# makes of it. Only clang-format 14 (Debian 12's) is used: other versions lay code out
# differently and would report files that are fine.
set -euo pipefail
cd "$(dirname "$0")/.."

format=
for candidate in clang-format-14 clang-format; do
    if command -v "$candidate" >/dev/null &&
        "$candidate" --version | grep -qE 'clang-format version 14\.'; then
        format=$candidate
        break
    fi
done
if [ -z "$format" ]; then
    echo "Format check: clang-format 14 not found (bash scripts/install-deps.sh --test)" >&2
    exit 1
fi

mapfile -d '' files < <(find src tests bench fuzz -type f \( -name '*.cpp' -o -name '*.h' \) \
                             -print0 | sort -z)
# One run over all of them; the files come back in its complaints.
status=0
report=$("$format" --style=file --dry-run -Werror "${files[@]}" 2>&1) || status=$?
mapfile -t drifted < <(printf '%s\n' "$report" |
    sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' | sort -u)
if [ "$status" -ne 0 ] && [ ${#drifted[@]} -eq 0 ]; then
    printf 'Format check: %s failed:\n%s\n' "$format" "$report" >&2
    exit 1
fi

if [ ${#drifted[@]} -ne 0 ]; then
    echo "Format check failed: ${#drifted[@]} of ${#files[@]} files differ from .clang-format:"
    printf '  %s\n' "${drifted[@]}"
    echo "See the changes with: $format --dry-run FILE; apply them with: $format -i FILE"
    exit 1
fi
echo "Format: ${#files[@]} files as .clang-format lays them out."
