// zelnar-release: the vendor's tool that makes a key, publishes a release and checks one.
#include "tools/release/ReleaseTool.h"

int main(int argc, char** argv) { return release::ReleaseMain(argc, argv); }
