// Input files through POSIX descriptors: one open, one fstat (kind and
// length at once), large reads straight into the copy buffer, one close.
#include "input_file.h"

#include "descriptor_io.h"
#include "dos_path.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

void open_input_file(const std::string& path, input_file& input)
{
    // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused below.
    input.descriptor = open_dos_path(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (input.descriptor < 0)
        return;
    struct stat status;
    if (fstat(input.descriptor, &status) != 0) {
        close_input_file(input);
        input.state = input_state::unreadable;
        return;
    }
    if (!S_ISREG(status.st_mode)) {
        close_input_file(input);
        return;
    }
    input.length = static_cast<std::uint64_t>(status.st_size);
    input.state = input_state::opened;
}

std::size_t read_input(input_file& input, unsigned char* bytes, std::size_t count)
{
    if (input.source != nullptr)
        return input.source->read(bytes, count);
    std::size_t got = 0;
    read_all(input.descriptor, bytes, count, got);
    return got;
}

void close_input_file(input_file& input)
{
    if (input.descriptor >= 0)
        close(input.descriptor);
    input.descriptor = -1;
}
