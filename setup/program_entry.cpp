#include "setup/program_entry.h"

namespace lumenix {
int RunSetupProgram(int, char**) { return 0; }
}
