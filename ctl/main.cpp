// tavrelctl: the command line for the accounts of a Tavrel server.
#include "ctl/ctl.h"

int main(int argc, char** argv) {
    return ctl::Run(argc, argv);
}
