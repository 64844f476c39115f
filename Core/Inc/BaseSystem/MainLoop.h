// One pass of the main loop: the clock, the trace, the remote channels (parse what they queued,
// send what they answered) and the periodic services.
#pragma once

class Commands;

// One pass of the main loop (tests run passes one by one).
void mainLoopPass();
// The error indicator shows whether the error queue holds entries.
void monitorErrorQueue();
// The main loop's autosave step.
void autosave();

// Creates the CDC and USBTMC channels and adds them to the open channels.
void createChannels();
// The command table every channel's parser uses (built on first use when none was given).
void useCommands(Commands& table);
