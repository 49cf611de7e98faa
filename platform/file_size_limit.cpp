/*
 * Ignores SIGXFSZ for the whole process, so one call covers every thread.
 */
#include "platform/file_size_limit.h"

#include <signal.h>

namespace marlin::platform {

void treat_file_size_limit_as_write_error() { ::signal(SIGXFSZ, SIG_IGN); }

}  // namespace marlin::platform
