/*
 * Passes the command line and the built-in update key to TorvekMain, whose result becomes the exit
 * status.
 */
#include "torvek/ui/TorvekMain.h"
#include "zelnar_settings.h"

int main(int argc, char** argv) {
  return torvek::TorvekMain(argc, argv, zelnar_settings::kUpdateKey);
}
