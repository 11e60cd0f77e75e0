// Refusing, before anything is opened, a standard output that cannot take
// what a program writes there: one that is closed would be taken over by
// the next file the program opens, one open only for reading fails late.
#pragma once

// Ends the process with "Error: Standard output is closed.\n" or
// "Error: Standard output is not open for writing.\n"; otherwise returns.
void refuse_unusable_standard_output();
