// The installer program: runs the setup application's entry.
#include "setup/program_entry.h"

int main(int argc, char** argv) { EndSetupProcess(RunSetupProgram(argc, argv)); }
