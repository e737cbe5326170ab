#include "base/proc_stat.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>

namespace rovu {
namespace {

// "/proc/PID/stat" or "/proc/self/stat" into `path`, by hand: no formatting functions here.
void stat_path(pid_t pid, char (&path)[40]) noexcept {
    const char* head = "/proc/";
    std::size_t at = 0;
    while (*head) path[at++] = *head++;
    if (pid <= 0) {
        for (const char* self = "self"; *self;) path[at++] = *self++;
    } else {
        char digits[16];
        int count = 0;
        for (unsigned long value = static_cast<unsigned long>(pid); value; value /= 10)
            digits[count++] = static_cast<char>('0' + value % 10);
        while (count) path[at++] = digits[--count];
    }
    for (const char* tail = "/stat"; *tail;) path[at++] = *tail++;
    path[at] = '\0';
}

// The number at `text`, moving past it.
std::uint64_t number_at(const char*& text, const char* end) noexcept {
    std::uint64_t value = 0;
    while (text < end && *text >= '0' && *text <= '9') value = value * 10 + (*text++ - '0');
    return value;
}

}  // namespace

// The fields of /proc/PID/stat from the third (the state) to `count`: the state's letter in
// `state`, the numbers in `fields` (indexed by field number), and the name into `name` (of
// `name_size` bytes, NUL-terminated) when it is given.
bool read_stat_fields(pid_t pid, char& state, std::uint64_t* fields, int count,
                      char* name = nullptr, std::size_t name_size = 0) noexcept {
    char path[40];
    stat_path(pid, path);
    int fd;
    do {
        fd = ::open(path, O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    char buffer[1024];
    ssize_t n;
    do {
        n = ::read(fd, buffer, sizeof buffer);
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    if (n <= 0) return false;
    const char* end = buffer + n;
    // The name may hold anything, spaces and parentheses too; the fields follow its last ')'.
    const char* text = end;
    while (text > buffer && *(text - 1) != ')') --text;
    if (text == buffer || end - text < 3) return false;
    if (name && name_size > 0) {
        const char* first = buffer;
        while (first < text && *first != '(') ++first;
        std::size_t length = 0;
        for (const char* at = first + 1; at < text - 1 && length + 1 < name_size; ++at)
            name[length++] = *at;
        name[length] = '\0';
    }
    state = text[1];
    text += 2;
    int field = 3;
    while (text < end && field < count) {
        while (text < end && *text == ' ') ++text;
        ++field;
        if (text < end && *text == '-') ++text;  // negative numbers are none of ours
        fields[field] = number_at(text, end);
        while (text < end && *text != ' ' && *text != '\n') ++text;
    }
    return field == count;
}

bool read_proc_stat(pid_t pid, ProcStat& out) noexcept {
    std::uint64_t fields[23] = {};
    if (!read_stat_fields(pid, out.state, fields, 22, out.name, sizeof out.name)) return false;
    out.parent = static_cast<pid_t>(fields[4]);
    out.group = static_cast<pid_t>(fields[5]);
    out.session = static_cast<pid_t>(fields[6]);
    out.start = fields[22];
    return true;
}

bool read_own_argument_area(std::uintptr_t& begin, std::uintptr_t& end) noexcept {
    char state;
    std::uint64_t fields[50] = {};
    if (!read_stat_fields(0, state, fields, 49)) return false;
    begin = static_cast<std::uintptr_t>(fields[48]);
    end = static_cast<std::uintptr_t>(fields[49]);
    return begin != 0 && end > begin;
}

std::vector<pid_t> children_of(pid_t pid) {
    const std::string base = pid > 0 ? "/proc/" + std::to_string(pid) : std::string("/proc/self");
    std::vector<pid_t> children;
    DIR* tasks = ::opendir((base + "/task").c_str());
    if (!tasks) return children;
    while (const dirent* task = ::readdir(tasks)) {
        if (task->d_name[0] == '.') continue;
        std::ifstream listed(base + "/task/" + task->d_name + "/children");
        for (pid_t child; listed >> child;) children.push_back(child);
    }
    ::closedir(tasks);
    return children;
}

std::vector<pid_t> tree_of(pid_t root) {
    constexpr std::size_t MOST_LOOKED_AT = 4096;
    std::vector<pid_t> tree{root};
    for (std::size_t i = 0; i < tree.size() && tree.size() < MOST_LOOKED_AT; ++i)
        for (const pid_t child : children_of(tree[i])) tree.push_back(child);
    return tree;
}

}  // namespace rovu
