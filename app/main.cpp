// quorvel: the operator's window.
#include "app/QuorvelApp.h"
#include "base/StandardStreams.h"

CQuorvelApp theApp;

int main(int argc, char** argv)
{
    OpenMissingStandardStreams();
    return AfxWinMain(argc, argv);
}
