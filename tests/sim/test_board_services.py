"""Board services seen from outside velir-sim: restart, bootloader request, the breathing LED."""

import time


def trace_text(sim):
    return "\n".join(sim.trace(2000))


def wait_for_boot(sim, boot, timeout=20):
    return sim.wait_ready(boot=boot, timeout=timeout)


def test_restart_command_resets_without_counting_a_watchdog_reset(sim, port):
    boot = sim.state()["boot"]
    port.write("SYST:REST\n")
    after = wait_for_boot(sim, boot + 1)
    assert after["boot"] == boot + 1
    text = trace_text(sim)
    assert "Restart:  0," in text
    assert "Watchdog reset" not in text


def test_bootloader_request_enters_the_bootloader_and_the_board_starts_again(sim, port):
    boot = sim.state()["boot"]
    port.write("SYST:BOOT\n")
    wait_for_boot(sim, boot + 1)
    text = trace_text(sim)
    assert "entered the bootloader (reset with PB9 high)" in text
    assert "Restart:  0," in text


def test_status_led_breathes(sim):
    seen = set()
    for _ in range(20):
        seen.add(sim.state()["led"]["compare"])
        time.sleep(0.05)
    assert len(seen) > 5
