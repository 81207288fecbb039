// quorvel: the operator's window.
#include "app/QuorvelApp.h"

CQuorvelApp theApp;

int main(int argc, char** argv)
{
    return AfxWinMain(argc, argv);
}
