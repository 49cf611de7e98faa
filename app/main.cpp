// marlin: runs the compiled application this runtime is bound to, or the one
// whose .APD, .OVL and .MSG files lie beside the name it was started by.
#include <iostream>

#include "app/entry.h"
#include "platform/file_size_limit.h"

int main(int argc, char** argv) {
  marlin::platform::treat_file_size_limit_as_write_error();
  return marlin::marlin_main(argc, argv, std::cerr);
}
