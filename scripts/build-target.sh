#!/usr/bin/env bash
# Builds the STM32F446 image (build/target/velir.elf, .bin, .hex) and checks it against its budget:
# at most half of the part's flash (256 KiB) and half of its RAM as static data (64 KiB), leaving
# the rest for the GUI's fonts and images still to come. Prints the use and the largest symbols.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
cmake --preset target >/dev/null
cmake --build --preset target -j "$jobs" >/dev/null

elf=build/target/velir.elf
flash_budget=$((256 * 1024))
ram_budget=$((64 * 1024))

read -r flash data bss < <(arm-none-eabi-size -A "$elf" | awk '
  $1 == ".data" { data = $2 }
  $1 == ".bss" { bss = $2 }
  $1 ~ /^\.(isr_vector|text|ARM\.extab|ARM\.exidx|preinit_array|init_array|fini_array)$/ { code += $2 }
  END { print code + data, data, bss }')
symbol() { echo $((16#$(arm-none-eabi-nm "$elf" | awk -v s="$1" '$3 == s { print $1 }'))); }
heap=$(symbol _heap_reserve)
stack=$(symbol _stack_reserve)
static_ram=$((data + bss))

kib() { awk -v b="$1" 'BEGIN { printf "%.1f KiB", b / 1024 }'; }
percent() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.0f %%", 100 * a / b }'; }
echo "image: $elf (.bin, .hex beside it; map build/target/velir.map)"
echo "flash:      $(kib "$flash") of $(kib "$flash_budget") budget ($(percent "$flash" "$flash_budget")): text+rodata $(kib $((flash - data))), data $(kib "$data")"
echo "static RAM: $(kib "$static_ram") of $(kib "$ram_budget") budget ($(percent "$static_ram" "$ram_budget")): data $(kib "$data"), bss $(kib "$bss")"
echo "reserves:   heap $(kib "$heap"), stack $(kib "$stack") (the link fails when they do not fit)"
echo "largest symbols:"
arm-none-eabi-nm --size-sort -S -C "$elf" | tail -10 | tac | while read -r _ size kind name; do
  printf "  %6d  %s  %.90s\n" $((16#$size)) "$kind" "$name"
done

status=0
if [ "$flash" -gt "$flash_budget" ]; then echo "FAIL: flash above budget" >&2; status=1; fi
if [ "$static_ram" -gt "$ram_budget" ]; then echo "FAIL: static RAM above budget" >&2; status=1; fi
exit $status
