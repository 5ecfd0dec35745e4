#!/usr/bin/env bash
# Runs shellcheck over the project's shell files: every *.sh and every file that starts with a
# sh or bash line under scripts/, tests/e2e/, bench/ and .ci/, each checked on its own (a
# sourced file too, since shellcheck reports nothing of a file it only follows). .shellcheckrc
# lets a "source" directive name its file relative to the script. What a file leaves to the
# one that sources it is silenced line by line, with the reason, where shellcheck reports it.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
need_packages shellcheck
cd "$ROOT"

files=()
while IFS= read -r -d '' file; do
    if [[ "$file" == *.sh ]] || head -n 1 "$file" | grep -q -E '^#!(/usr)?/bin/(env )?(ba)?sh\b'; then
        files+=("$file")
    fi
done < <(find scripts tests/e2e bench .ci -type f -print0 | sort -z)
shellcheck "${files[@]}"
echo "shellcheck: ok (${#files[@]} files)"
