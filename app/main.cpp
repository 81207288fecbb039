// quorvel: the operator's window.
#include "app/QuorvelApp.h"
#include "app/StandardStreams.h"

CQuorvelApp theApp;

int main(int argc, char** argv)
{
    OpenMissingStandardStreams();
    return AfxWinMain(argc, argv);
}
