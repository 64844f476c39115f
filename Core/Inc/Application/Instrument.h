// Builds the whole instrument in one call: the database (version 11), the command table with all
// parameters, observers and functions, the initial broadcast that pushes every value to the
// hardware, the recall of the stored settings and one switching of every relay to the recalled
// resistance. Start calls it once the relay hardware and the
// adjustment data are initialised; tests call it for every fresh start, which begins from scratch
// (every parameter at its default, nothing registered twice) as a reset would.
#pragma once

class AppDatabase;
class Commands;

namespace Instrument
{
// Returns the command registry the parsers use. addParameters, when given, registers further
// parameters (the GUI's own) after the table and before the initial broadcast.
Commands& build(void (*addParameters)(AppDatabase& database) = nullptr);
AppDatabase& database();
// The main loop's automatic save: saves when autosave is on and the last change of a persistent
// setting is more than 5000 ms old. Returns whether it saved.
bool autosave();
} // namespace Instrument
