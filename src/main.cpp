/*
 * Passes the process arguments to RunFromMain, whose result becomes the exit status.
 */
#include "app/driver.h"

int main(int argc, char** argv) { return kestal::RunFromMain(argc, argv); }
