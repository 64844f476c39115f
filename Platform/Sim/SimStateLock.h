// One velir-sim per state folder: two would share the EEPROM image and the serial port link, and
// the last to write would win. The lock is the file <state>/lock, held with flock for as long as
// velir-sim or a firmware process it started runs; it holds the pid of the velir-sim that has it.
#pragma once

#include <string>

namespace Sim::StateLock
{
// Takes the lock of the state folder dir (which must exist) for this process and the processes
// it forks. Returns the lock's descriptor, to be kept open; -1 with the reason in error when
// another process holds it or it cannot be had. Changes nothing in dir when it fails.
int acquire(const std::string& dir, std::string& error);
} // namespace Sim::StateLock
