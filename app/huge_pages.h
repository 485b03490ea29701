// Big tables make Qt's item views allocate tens of megabytes at once (the
// row header keeps 8 bytes per row), and touching fresh memory for the first
// time is what costs here. glibc can back such blocks with transparent huge
// pages, which makes that an order of magnitude cheaper, but it reads the
// setting only when a process starts; so the program starts itself again,
// once, with it set. Nothing of the user's reaches the command: it is the
// same program with the same arguments.
#pragma once

void RestartWithHugePages(char** argv);
