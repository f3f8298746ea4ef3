#!/bin/sh
# Checks that every relative link of the Markdown files found below ROOT
# leads to a file below ROOT (ROOT itself without symbolic links): run over an unpacked package, a document it
# installs never points at one it does not ship.
#
#   sh packaging/check_document_links.sh ROOT
# Prints each link that leads nowhere; exit 1 if there is one, 2 if ROOT
# holds no Markdown file at all.
set -eu
root=$(realpath "$1")
documents=$(find "$root" -name '*.md' | sort)
[ -n "$documents" ] || { echo "no Markdown file below $root" >&2; exit 2; }
broken=0
links=0
for document in $documents; do
  folder=$(dirname "$document")
  # Every "](target)" of the file; web and mail links and anchors of the same
  # file lead nowhere on disk.
  for target in $(grep -o '](\([^)]*\))' "$document" | sed 's/^](\(.*\))$/\1/'); do
    case "$target" in
      http://* | https://* | mailto:* | '#'*) continue ;;
    esac
    links=$((links + 1))
    path=$(realpath -m "$folder/${target%%#*}")
    if [ ! -f "$path" ] || [ "${path#"$root"/}" = "$path" ]; then
      echo "${document#"$root"/}: '$target' leads to no file of the package" >&2
      broken=$((broken + 1))
    fi
  done
done
[ "$broken" -eq 0 ] || exit 1
echo "documents: $(echo "$documents" | wc -l) files, $links links, each to a file shipped"
