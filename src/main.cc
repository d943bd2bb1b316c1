// SPDX-License-Identifier: MIT
#include "driver/program.h"

int main(int argc, char** argv) { return run_program(argc, argv); }
