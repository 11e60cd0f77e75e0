#include "common/standard_output.h"

#include "common/report.h"

#include <fcntl.h>
#include <unistd.h>

void refuse_unusable_standard_output()
{
    int flags = fcntl(STDOUT_FILENO, F_GETFL);
    if (flags < 0)
        report_fatal("Error: Standard output is closed.\n");
    if ((flags & O_ACCMODE) == O_RDONLY)
        report_fatal("Error: Standard output is not open for writing.\n");
}
