#!/usr/bin/env bash
# Instructions per message of the whole remote path (tests/bench/RemotePathBench.cpp) on the
# 12-message mix, counted by callgrind over 100 passes (1200 messages), split into its parts.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release -j 6 --target bench_RemotePathBench >/dev/null
# VELIR_CALLGRIND_OUT=FILE keeps the profile for callgrind_annotate.
if [[ -n "${VELIR_CALLGRIND_OUT:-}" ]]; then
  out=$VELIR_CALLGRIND_OUT
else
  out=$(mktemp)
  trap 'rm -f "$out"' EXIT
fi
valgrind --tool=callgrind --callgrind-out-file="$out" --toggle-collect='*remotePathMessage*' \
  build/release/tests/bench/bench_RemotePathBench --benchmark_filter=BM_RemotePathMixFixed >/dev/null 2>&1
callgrind_annotate --threshold=100 --inclusive=yes --tree=caller "$out" | /usr/bin/python3 -c '
import re, sys
MESSAGES = 1200
incl = {}    # function -> inclusive cost
callers = {} # function -> {caller: inclusive cost of the calls from there}
pending = []
for line in sys.stdin:
    m = re.match(r"\s*([\d,]+) \([^)]*\)\s+(<|\*)\s+\S*?:(.*?)(?: \([\d,]+x\))? \[", line)
    if not m:
        pending = []
        continue
    n, kind, name = int(m.group(1).replace(",", "")), m.group(2), m.group(3)
    if kind == "<":
        pending.append((name, n))
    else:
        incl[name] = incl.get(name, 0) + n
        callers.setdefault(name, {}).update(pending)
        pending = []

def cost(*prefixes):
    return sum(v for k, v in incl.items() if k.startswith(prefixes))

RELAY = ("HWSETTINGS::switchStringpattern(", "HWSETTINGS::pulseBypassCoil(", "HWSETTINGS::VccSetter::VccSetter(",
         "HWSETTINGS::VccSetter::~VccSetter(")
RELAY_INSIDE = RELAY + ("HWSETTINGS::sendChainPattern(",)
TRACE = ("TraceTrace(", "TraceRaw(", "TraceFlushMessageQueue(")
PARSE = "ScpiParser::parse(Commands&, std::span<unsigned char const, 18446744073709551615ul>, std::vector"

total = cost("(anonymous namespace)::remotePathMessage(")
relay = cost(*RELAY)
gui = cost("ScreenMgr::start(", "ErrorButton::setErrorState(")
trace_by = {}
for fn in incl:
    if fn.startswith(TRACE):
        for caller, n in callers.get(fn, {}).items():
            if not caller.startswith(TRACE):
                trace_by[caller] = trace_by.get(caller, 0) + n
trace = sum(n for c, n in trace_by.items() if not c.startswith(RELAY_INSIDE))
trace_pass = sum(n for c, n in trace_by.items() if c.startswith(("mainLoopPass(", "(anonymous namespace)::serviceChannel(")))
parse = cost(PARSE) - relay - (trace - trace_pass)
rest = total - parse - trace - gui - relay

def row(name, v):
    print(f"{name:<58}{v / MESSAGES:>12,.0f}")
print("instructions per message, by part")
row("parse+dispatch (real command table)", parse)
row("trace (command echo, error lines, flush)", trace)
row("main-loop overhead (receive, queue, pass, reply, endpoint)", rest)
row("GUI (the screen and the error indicator follow changes)", gui)
row("relay driver (supply, coils, latches, bypass pulse)", relay)
row("total", total)
print(f"remote path with the GUI pass: {(total - relay) / MESSAGES:,.0f} instructions/message (relays excluded)")
print(f"remote path: {(total - relay - gui) / MESSAGES:.0f} instructions/message (relays excluded)")
'
