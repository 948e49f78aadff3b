/*
 * Passes the arguments on and returns the start-up code's result as exit status.
 */
#include "zelnar2/startup/ui/Zelnar2Main.h"

int main(int argc, char** argv) { return startup::Zelnar2Main(argc, argv); }
