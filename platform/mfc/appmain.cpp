// The process entry point of a program written on the class library: the
// program defines only its application object. Kept in its own library
// (kl_mfc_main) so that test programs with their own main can use kl_mfc.
#include "platform/mfc/mfc.h"

int main(int argc, char** argv) { return AfxWinMain(argc, argv); }
