#pragma once

namespace lumenix {
// The program entry: log, switches, the setup dialog; returns the exit code.
int RunSetupProgram(int argc, char** argv);
}
