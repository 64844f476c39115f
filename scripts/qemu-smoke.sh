#!/usr/bin/env bash
# Boots the STM32F446 image in QEMU's netduinoplus2 board (an STM32F405 model) with USART3, the
# trace port, written to a file, and checks that the firmware starts and keeps running: the
# banner with serial number and firmware version, the start-up trace through to the main loop,
# and trace lines that keep coming. Then it makes the core fault (through QEMU's debugger port)
# and checks the fault report. Bounded in time. Builds the image first unless given one.
#
# The emulator runs with a fixed instruction count per virtual nanosecond (-icount) so that its
# SysTick and its timers keep one time base whatever the load of the host; without it the
# firmware's 1 % timer self-test can fail on a busy machine.
set -euo pipefail
cd "$(dirname "$0")/.."
elf=${1:-build/target/velir.elf}
limit_s=${QEMU_SMOKE_SECONDS:-90}
[ $# -ge 1 ] || ./scripts/build-target.sh >/dev/null

out=$(mktemp -d)
trap 'kill "$qemu" 2>/dev/null || true; rm -rf "$out"' EXIT
trace="$out/usart3.txt"
: >"$trace"
gdb_port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
qemu-system-arm -M netduinoplus2 -icount shift=4,sleep=off -display none -monitor none \
  -serial null -serial null -serial "file:$trace" -gdb "tcp:127.0.0.1:$gdb_port" \
  -kernel "$elf" 2>"$out/qemu.log" &
qemu=$!

# On the emulator the platform writes a heartbeat line every 2 s of tick time from the main loop,
# with the number of passes so far.
count_beats() { grep -c '^Emulator heartbeat: ' "$trace" || true; }
deadline=$((SECONDS + limit_s))
while [ "$(count_beats)" -lt 3 ] && [ $SECONDS -lt $deadline ] && kill -0 "$qemu" 2>/dev/null; do
  sleep 0.5
done
boot="$out/boot.txt"
cp "$trace" "$boot"

# A fault on purpose: over QEMU's debugger port the core's program counter is set into the system
# region, which never executes, as a wild jump would do. The fault handler must report it.
/usr/bin/python3 - "$gdb_port" <<'PY' || echo "(QEMU's debugger port did not take the jump)" >&2
import re, socket, sys

def command(sock, data):
    sock.sendall(b"$%s#%02x" % (data.encode(), sum(data.encode()) % 256))
    received = b""
    while True:
        received += sock.recv(8192)
        for reply in re.findall(rb"\$([^#]*)#..", received):
            if not reply.startswith(b"T"):  # stop replies come unasked
                sock.sendall(b"+")
                return reply.decode()

with socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=10) as sock:
    registers = command(sock, "g")  # r0..r15, 8 hex digits each, little-endian
    jump = "010000e0"  # 0xe0000001: Thumb state, address 0xe0000000
    assert command(sock, "G" + registers[:15 * 8] + jump + registers[16 * 8:]) == "OK"
    sock.sendall(b"$D#44")  # detach: the core runs on
PY
fault_deadline=$((SECONDS + 10))
while ! grep -q 'Fault: ' "$trace" && [ $SECONDS -lt $fault_deadline ] && kill -0 "$qemu" 2>/dev/null; do
  sleep 0.5
done
kill "$qemu" 2>/dev/null || true
wait "$qemu" 2>/dev/null || true

failed=0
expect() { # description, extended regex
  if grep -Eq -- "$2" "$boot"; then echo "ok   $1"; else echo "FAIL $1" >&2; failed=1; fi
}
expect "banner: name, serial number, firmware version" '^VELIR-[0-9]{6}, FW-Version: [0-9]+\.[0-9]+\.[0-9]+,'
expect "restart record" '^Restart: +[0-9]+,'
expect "timer self-test" 'ms \( *[0-9.]+ ms\)  Timer test passed'
expect "remote channels opened" 'Open CDC 1'
expect "remote channels opened" 'Open USBTMC 2'
if grep -Eq 'Fault:|Error_Handler|Assert:|Stopped' "$boot"; then
  echo "FAIL a fault or stop was reported" >&2
  failed=1
fi
# The heartbeats keep coming, and the passes between them grow.
passes=$(sed -n 's/^Emulator heartbeat: tick [0-9]* ms, main-loop passes \([0-9]*\).*/\1/p' "$boot" | tr -d '\r')
if [ "$(count_beats)" -ge 3 ] && echo "$passes" | awk 'NR > 1 && $1 <= last { bad = 1 } { last = $1 } END { exit bad }'; then
  echo "ok   main loop and tick keep running; last: $(grep '^Emulator heartbeat: ' "$boot" | tail -1 | tr -d '\r')"
else
  echo "FAIL main loop: $(count_beats) heartbeats within ${limit_s} s" >&2
  failed=1
fi
# An instruction access violation (CFSR bit 0) at the address jumped to: a memory management
# fault (exception 4), or a hard fault (3) when the core was running with interrupts masked.
if grep -Eq 'Fault: core exception 0x0000000[34]  CFSR 0x00000001  HFSR 0x[0-9a-f]{8}  MMFAR 0x[0-9a-f]{8}  BFAR 0x[0-9a-f]{8}  PC 0xe0000000' "$trace"; then
  echo "ok   a jump into the never-executable region ends in the fault report"
else
  echo "FAIL no fault report for a jump into the never-executable region" >&2
  failed=1
fi
if [ $failed -ne 0 ]; then
  echo "--- USART3 trace:" >&2
  cat -v "$trace" | tail -40 >&2
  echo "--- qemu:" >&2
  tail -5 "$out/qemu.log" >&2
fi
exit $failed
