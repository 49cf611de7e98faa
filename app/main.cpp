// marlin: runs the compiled application this runtime is bound to, or the one
// whose .APD, .OVL and .MSG files lie beside the name it was started by.
#include <iostream>

#include "app/entry.h"

int main(int argc, char** argv) { return marlin::marlin_main(argc, argv, std::cerr); }
