// The population log file: opened and closed here, its records written by the screen's
// dumphist through the descriptor pophfd.
#include <fcntl.h>
#include <unistd.h>

#include "platform/messages.h"
#include "world/map.h"

namespace {

constexpr char POPLOG_HEADER[24] = {'K', 'i', 'n', 'e', 't', 'a', ' ', 'p', 'o', 'p',  'u',  'l',
                                    'a', 't', 'i', 'o', 'n', ' ', 'l', 'o', 'g', '\r', '\n', 0x1A};

}  // namespace

Boolean map::pophist(const char* tablefile)
{
    if (pophfd != -1) {
        ::close(pophfd);
        pophfd = -1;
        return True;
    }
    int fd = tablefile && *tablefile ? ::open(tablefile, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666) : -1;
    if (fd < 0) {
        showMessage("Cannot create population log file.");
        return False;
    }
    pophfd = fd;
    // A failed header write goes unreported here: the first record write that fails
    // closes the log and tells the user.
    (void)!::write(fd, POPLOG_HEADER, sizeof POPLOG_HEADER);
    return True;
}
