// A program started with stdin, stdout or stderr closed would hand those
// numbers to the next file it opens (the serial port), and its console text
// would go there. Call first thing in main().
#pragma once

// Opens /dev/null on each of descriptors 0-2 that is closed.
void OpenMissingStandardStreams();
