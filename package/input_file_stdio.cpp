// Input files through stdio streams, for any platform.
#include "input_file.h"

#include "dos_path.h"
#include "large_file.h"

#include <filesystem>
#include <system_error>

void open_input_file(const std::string& path, input_file& input)
{
    std::error_code error;
    std::string found = std::filesystem::exists(path, error) ? path : find_dos_path(path);
    // fopen would wait for a FIFO's writer: only a regular file is opened,
    // and the open stream is checked again.
    if (found.empty() || !std::filesystem::is_regular_file(found, error))
        return;
    input.file = std::fopen(found.c_str(), "rb");
    if (input.file == nullptr)
        return;
    if (!stream_is_regular_file(input.file)) {
        close_input_file(input);
        return;
    }
    std::int64_t length = -1;
    if (seek_end(input.file))
        length = current_position(input.file);
    if (length < 0 || !seek_absolute(input.file, 0)) {
        close_input_file(input);
        input.state = input_state::unreadable;
        return;
    }
    input.length = static_cast<std::uint64_t>(length);
    input.state = input_state::opened;
}

std::size_t read_input(input_file& input, unsigned char* bytes, std::size_t count)
{
    if (input.source != nullptr)
        return input.source->read(bytes, count);
    return std::fread(bytes, 1, count, input.file);
}

void close_input_file(input_file& input)
{
    if (input.file != nullptr)
        std::fclose(input.file);
    input.file = nullptr;
}
