/*
 * Passes the arguments on and returns the run's status as a number.
 */
#include "app/run_driver.hpp"

int main(int argc, char* argv[]) {
  return static_cast<int>(kirvo::RunProgram(argc, argv));
}
