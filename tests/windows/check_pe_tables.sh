#!/bin/sh
# Checks the Windows package's PE tables:
# - PELAXx64.dll exports exactly the operations its .def file lists, undecorated;
# - traffic_test.exe imports those, by name, from PELAXx64.dll, and otherwise
#   only Windows system DLLs (the C and C++ runtimes are linked in).
# Usage: check_pe_tables.sh OBJDUMP DEF_FILE PACKAGE_DIR. Exit 77: skipped.
set -eu
objdump=$1 def=$2 dir=$3
if [ -z "$objdump" ] || [ ! -f "$dir/traffic_test.exe" ]; then
  echo "no Windows build to check"; exit 77
fi
listed=$(sed -n '/^EXPORTS/,$p' "$def" | sed 1d | sed 's/;.*//; s/[[:space:]]//g' | grep . | sort)

exported=$("$objdump" -p "$dir/PELAXx64.dll" |
  sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | sed -n 's/^[[:space:]]*\[ *[0-9]*\] //p' | sort)
if [ "$exported" != "$listed" ]; then
  echo "PELAXx64.dll exports:"; echo "$exported"; echo "the .def file lists:"; echo "$listed"; exit 1
fi

imports=$("$objdump" -p "$dir/traffic_test.exe")
from_library=$(echo "$imports" | sed -n '/DLL Name: PELAXx64.dll/,/^$/p' | awk 'NF == 3 && $3 ~ /^PELAX_/ {print $3}' | sort)
if [ "$from_library" != "$listed" ]; then
  echo "traffic_test.exe imports from PELAXx64.dll:"; echo "$from_library"; exit 1
fi
others=$(echo "$imports" | sed -n 's/^[[:space:]]*DLL Name: //p' | grep -v -x -i -E 'PELAXx64\.dll|KERNEL32\.dll|msvcrt\.dll|WINMM\.dll|SHELL32\.dll|USER32\.dll|ADVAPI32\.dll|api-ms-win-[a-z0-9-]+\.dll' || true)
if [ -n "$others" ]; then
  echo "traffic_test.exe needs DLLs that are not part of Windows:"; echo "$others"; exit 1
fi
echo "exports and imports: the twelve operations; runtime linked in"
