// The two ways out of the firmware by reset.
#pragma once

// Traces "Restart" and resets the system.
[[noreturn]] void Restart();
// Traces "Bootloader", holds the bootloader-request line PB9 high and resets into the built-in
// bootloader.
[[noreturn]] void Bootloader();
